#!/usr/bin/env bash
# Runs the libFuzzer harnesses of build-fuzz (make fuzz) in fork mode, each from
# its committed corpus, and reports crashes, out-of-memory and time-out reports
# alike as findings. Exits 1 when any harness left a finding.
#
#   scripts/fuzz-run.sh [harness...]          all harnesses when none is named
#   scripts/fuzz-run.sh --merge [harness...]  after a run: minimise the committed
#                                             corpus with the inputs the run found
#
# Corpus files named finding-* are past findings: kept by every merge, replayed
# by the tests. Findings not fixed yet wait in tests/fuzz/findings-open/, which
# is not replayed. (Artifact names such as crash-* are ignored by git.)
#
# Environment: FUZZ_SECONDS (600) per harness, FUZZ_PARALLEL (2) harnesses at a
# time, FUZZ_BUILD (build-fuzz), FUZZ_OUT (fuzz-findings: logs, artifacts and
# the grown corpora; ignored by git).
set -u
cd "$(dirname "$0")/.."

BUILD=${FUZZ_BUILD:-build-fuzz}
OUT=${FUZZ_OUT:-fuzz-findings}
SECONDS_EACH=${FUZZ_SECONDS:-600}
PARALLEL=${FUZZ_PARALLEL:-2}
CORPUS=tests/fuzz/corpus

merge=0
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
fi

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do
    harnesses+=("$(basename "$src" .cpp)")
  done
fi
for h in "${harnesses[@]}"; do
  if [ ! -x "$BUILD/bin/$h" ]; then
    echo "$BUILD/bin/$h is missing: run make fuzz first" >&2
    exit 2
  fi
done

run_one() {
  local h=$1 dir="$OUT/$1"
  mkdir -p "$dir/artifacts" "$dir/corpus" "$CORPUS/$h"
  nice -n 19 "$BUILD/bin/$h" -fork=2 -ignore_crashes=1 -rss_limit_mb=2048 -timeout=10 \
    -max_total_time="$SECONDS_EACH" -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "$CORPUS/$h" >"$dir/fuzz.log" 2>&1
  echo "$h: exit $?"
}

merge_one() {
  local h=$1 fresh="$OUT/$1/merged"
  rm -rf "$fresh"
  mkdir -p "$fresh"
  # Merging replays every input; keep the new corpus only when it succeeded.
  if nice -n 19 "$BUILD/bin/$h" -merge=1 -rss_limit_mb=2048 -timeout=10 \
      "$fresh" "$CORPUS/$h" "$OUT/$h/corpus" >"$OUT/$h/merge.log" 2>&1; then
    # Past findings stay whether or not they still add coverage.
    find "$CORPUS/$h" -maxdepth 1 -name 'finding-*' -exec cp {} "$fresh/" \;
    rm -rf "${CORPUS:?}/$h"
    mv "$fresh" "$CORPUS/$h"
    echo "$h: corpus of $(ls "$CORPUS/$h" | wc -l) inputs"
  else
    echo "$h: merge failed, see $OUT/$h/merge.log" >&2
  fi
}

if [ $merge = 1 ]; then
  for h in "${harnesses[@]}"; do merge_one "$h"; done
  exit 0
fi

export -f run_one
export BUILD OUT SECONDS_EACH CORPUS
printf '%s\n' "${harnesses[@]}" | xargs -P "$PARALLEL" -I{} bash -c 'run_one {}'

status=0
for h in "${harnesses[@]}"; do
  dir="$OUT/$h"
  stats=$(grep -E '^#[0-9]+: cov:' "$dir/fuzz.log" | tail -1)
  findings=$(find "$dir/artifacts" -type f ! -name '*.log' \( -name 'crash-*' -o -name 'oom-*' \
    -o -name 'timeout-*' -o -name 'leak-*' -o -name 'slow-unit-*' \) | wc -l)
  echo "== $h: ${stats:-no statistics}; $findings artifact(s) in $dir/artifacts"
  # A time-out on a loaded machine may be the machine's: run each artifact once
  # more, alone, to tell the lasting findings from the passing ones.
  for a in "$dir"/artifacts/*; do
    [ -f "$a" ] || continue
    if "$BUILD/bin/$h" -rss_limit_mb=2048 -timeout=10 "$a" >"$a.replay.log" 2>&1; then
      echo "   $(basename "$a"): passes when run alone"
    else
      echo "   $(basename "$a"): reproduces, see $a.replay.log"
    fi
  done
  if grep -qE 'oom/timeout/crash: ([1-9][0-9]*/[0-9]+/[0-9]+|[0-9]+/[1-9][0-9]*/[0-9]+|[0-9]+/[0-9]+/[1-9][0-9]*)' \
      "$dir/fuzz.log" || [ "$findings" -gt 0 ]; then
    status=1
  fi
done
exit $status
