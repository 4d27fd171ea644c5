// Radial sums on a 2048 x 2048 detector image with a mask, beside a plain pass
// over the same image (sum of all values) as the memory-bound reference.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ops/small_angle.h"

namespace {

using namespace dravone;

constexpr int kSide = 2048;

// The detector image.
const spectre &Image() {
  static const spectre image = [] {
    spectre s;
    s.nom = "det";
    s.ResetGrid(kSide, kSide, 1);
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) {
        const double r2 = (i - 1000.5) * (i - 1000.5) + (j - 1030.5) * (j - 1030.5);
        s.at(i, j).val = 1e4 / (1 + r2 / 400) + (i * 7 + j * 13) % 5;
      }
    return s;
  }();
  return image;
}

// Its mask "beamstop", a disc hole around the beam.
const spectre &Mask() {
  static const spectre mask = CircleHoleMask(Image(), "beamstop", 1000.5, 1030.5, 1020, 1030.5);
  return mask;
}

void SetPixelRate(benchmark::State &state) {
  state.counters["Mpixel/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}

void BM_PlainSum(benchmark::State &state) {
  const spectre &s = Image();
  for (auto _ : state) {
    double sum = 0;
    for (const specpoint &p : s.points())
      sum += p.val;
    benchmark::DoNotOptimize(sum);
  }
  SetPixelRate(state);
}

// Argument: threads (1 or 2).
void BM_SansSum(benchmark::State &state) {
  const spectre &s = Image();
  const SansMask mask{&Mask(), "beamstop", 2};
  SetRadialSumThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    spectre r = SansSum(s, "I(q)", mask, 1000.5, 1030.5, 500, 0.6, 0.0075, 5000);
    benchmark::DoNotOptimize(r.points().data());
  }
  SetPixelRate(state);
}

void BM_CircularSum(benchmark::State &state) {
  const spectre &s = Image();
  for (auto _ : state) {
    spectre r = CircularSum(s, "I(r)", 1000.5, 1030.5, 1);
    benchmark::DoNotOptimize(r.points().data());
  }
  SetPixelRate(state);
}

BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SansSum)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CircularSum)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
