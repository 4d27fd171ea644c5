// The level map of a 2048 x 2048 image, linear and logarithmic Z, without
// the window around it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/spectlist.h"
#include "ops/colour_map.h"

using namespace dravone;

namespace {

constexpr int kSide = 2048;

void BM_PaintLevels(benchmark::State &state) {
  spectlist ws;
  spectre &s = *ws.slot(ws.NewSpectre("ACUP", kSide, kSide, 1));
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      specpoint &p = s.at(i, j);
      p.x = i;
      p.y = j;
      // A Gaussian peak of 1e5 at (1024, 900) over a broader tail of 1e3, plus 1, so every value
      // is positive and they span about five decades. At the centre the value is 1e5 + 1e3 + 1 =
      // 101001, which suits the logarithmic case.
      const double r2 = (i - 1024.0) * (i - 1024.0) + (j - 900.0) * (j - 900.0);
      p.val = 1e5 * std::exp(-r2 / 2e4) + 1e3 / (1 + r2 / 1e4) + 1;
    }
  const bool log = state.range(0) != 0;
  // The Z range is found once, before the loop, so only PaintLevels is timed.
  const auto [zmin, zmax] = AutoZRange(s, log);
  std::vector<std::uint8_t> map(std::size_t(kSide) * kSide);
  for (auto _ : state)
    benchmark::DoNotOptimize(PaintLevels(s, zmin, zmax, log, map, kSide));
  state.counters["cells"] = double(kSide) * kSide;
}
BENCHMARK(BM_PaintLevels)->Arg(0)->Arg(1)->ArgName("logZ")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
