# Two commands: `make run` and `make test`. Both install what is missing and build.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build test-asan bench fuzz fuzz-run clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/dravone

# Each run gets its own scratch folder (TMPDIR), so two checkouts testing at
# once never meet in the tests' temporary files.
test: build
	scratch=$$(mktemp -d) && cd $(BUILD) && TMPDIR=$$scratch ctest --output-on-failure -j $(JOBS); \
	  status=$$?; rm -rf "$$scratch"; exit $$status
	$(MAKE) test-asan

# The core tests again under AddressSanitizer and UBSan (no GUI, no benchmarks).
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDRAVONE_SANITIZE=ON \
	  -DDRAVONE_GUI=OFF -DDRAVONE_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	scratch=$$(mktemp -d) && cd $(ASAN_BUILD) && TMPDIR=$$scratch ASAN_OPTIONS=detect_leaks=1 \
	  ctest --output-on-failure -j $(JOBS) -L core; status=$$?; rm -rf "$$scratch"; exit $$status

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done
	@bench/peers/install-deps.sh
	/usr/bin/python3 bench/peers/fit_least_squares.py $(BUILD)/bin/bench_fit
	/usr/bin/python3 bench/peers/peers.py $(BUILD)/bin
	/usr/bin/python3 bench/peers/plot_picture.py $(BUILD)/bin

fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVONE_FUZZ=ON \
	  -DDRAVONE_GUI=OFF -DDRAVONE_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

# Every harness in fork mode for FUZZ_SECONDS (600) each; findings in fuzz-findings/.
fuzz-run: fuzz
	scripts/fuzz-run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
