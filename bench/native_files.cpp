// Writing and reading a 2300 x 2300 grid file, beside a plain read of the same
// file into memory (open, allocate, read, close) as the reference speed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "io/native_files.h"
#include "model/log.h"

namespace {

// 2300 × 2300 = 5,290,000 points.
constexpr int kSide = 2300;

const std::string &GridFile() {
  // The process id in the name keeps two runs at once from sharing a file. The name is computed
  // once and the file is removed at the end of main.
  static const std::string name = (std::filesystem::temp_directory_path() /
                                   ("dravone-bench-" + std::to_string(::getpid()) + ".2D"))
                                      .string();
  return name;
}

const dravone::spectre &Source() {
  static const dravone::spectre s = [] {
    dravone::spectre t;
    t.resize(kSide, kSide, 1);
    t.com = "benchmark grid";
    t.typX = "x";
    t.typY = "y";
    // The last member of each point is i × 0.5 + j. For example, i = 2 and j = 3 give 4.
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j)
        t.at(i, j) = {1.0, 0.01 * i, 0.02 * j, 0.0, i * 0.5 + j};
    t.StoreParam("lambda", 0.6);
    return t;
  }();
  return s;
}

// Reads the size on disk at each call, so the file must already exist.
std::int64_t FileBytes() {
  return static_cast<std::int64_t>(std::filesystem::file_size(GridFile()));
}

// Because the name holds this process's id, an existing file can only come from this run. The file
// is written only when missing, so the read benchmarks still work when BM_WriteGrid is filtered
// out.
void EnsureFile() {
  if (!std::filesystem::exists(GridFile()))
    dravone::SaveSpectreFile(Source(), GridFile());
}

void BM_WriteGrid(benchmark::State &state) {
  const dravone::spectre &s = Source();
  for (auto _ : state)
    dravone::SaveSpectreFile(s, GridFile());
  // The size is read after the loop, so it is the size of the last file written.
  state.SetBytesProcessed(state.iterations() * FileBytes());
}

void BM_PlainRead(benchmark::State &state) {
  EnsureFile();
  const auto size = static_cast<std::size_t>(FileBytes());
  for (auto _ : state) {
    std::FILE *f = std::fopen(GridFile().c_str(), "rb");
    // The allocation is inside the loop on purpose, because the reference counts it. With
    // _for_overwrite the buffer is not zero-filled, so no fill time is added.
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
    // A short read marks the run as failed, and its timing is then not reported as valid.
    if (std::fread(buffer.get(), 1, size, f) != size)
      state.SkipWithError("short read");
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}

// Reloading into a spectrum that already has the file's sizes.
void BM_ReadGrid(benchmark::State &state) {
  EnsureFile();
  dravone::spectre target;
  // This untimed first load gives target the file's sizes before the loop starts.
  dravone::LoadSpectreFile(target, GridFile());
  for (auto _ : state) {
    dravone::LoadSpectreFile(target, GridFile());
    benchmark::DoNotOptimize(target.points().data());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}

// The decoding part alone, from a file image already in memory.
void BM_DecodeGrid(benchmark::State &state) {
  EnsureFile();
  const auto size = static_cast<std::size_t>(FileBytes());
  auto image = std::make_unique_for_overwrite<unsigned char[]>(size);
  std::FILE *f = std::fopen(GridFile().c_str(), "rb");
  if (std::fread(image.get(), 1, size, f) != size)
    state.SkipWithError("short read");
  std::fclose(f);
  dravone::spectre target;
  // The file is read into memory once, outside the timing, and decoded once so that target already
  // has its sizes. Each iteration then decodes the same bytes.
  dravone::LoadSpectreBytes(target, {image.get(), size}, GridFile());
  for (auto _ : state) {
    dravone::LoadSpectreBytes(target, {image.get(), size}, GridFile());
    benchmark::DoNotOptimize(target.points().data());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}

// Loading into a new 1x1x1 spectrum: includes allocating the 211 MB of point records.
void BM_ReadGridNewTarget(benchmark::State &state) {
  EnsureFile();
  for (auto _ : state) {
    dravone::spectre target;
    // Every iteration starts from a 1 × 1 × 1 spectrum, so each load has to grow it. The target is
    // also destroyed inside the loop, so freeing is timed as well.
    target.resize(1, 1, 1);
    dravone::LoadSpectreFile(target, GridFile());
    benchmark::DoNotOptimize(target.points().data());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}

// Wall-clock time is used because time spent waiting on the disk is not processor time.
BENCHMARK(BM_WriteGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadGridNewTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  dravone::SetLogPath("");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the grid file once all benchmarks have run.
  std::filesystem::remove(GridFile());
  return 0;
}
