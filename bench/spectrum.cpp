// Creating, copying and resetting a large detector image.
#include <benchmark/benchmark.h>

#include "model/spectlist.h"

using namespace dravone;

// Each iteration creates a list with an n × n spectrum, sets its centre point, copies it into a
// second list and resets the copy. Both lists are destroyed at the end of the iteration, so the
// freeing is timed too.
static void BM_CreateCopyReset(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    spectlist ws;
    spectre &s = *ws.slot(ws.NewSpectre("BIG", n, n, 1));
    s.at(n / 2, n / 2).val = 1;
    spectlist copies;
    copies.CopySpectre(s);
    copies.find("BIG")->Reset();
    benchmark::DoNotOptimize(copies.find("BIG")->at(0, 0).val);
  }
  const double points = double(n) * n;
  spectre probe;
  // The probe is untimed and only sizes the storage per point.
  probe.resize(n, n, 1);
  state.counters["points"] = points;
  state.counters["bytes_per_point"] =
      double(probe.pointCount() * sizeof(specpoint) + sizeof(spectre)) / points;
  // An inverted rate: elapsed time divided by points × iterations. For n = 2300 that is 5,290,000
  // points per iteration.
  state.counters["ns_per_point"] =
      benchmark::Counter(points * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateCopyReset)->Arg(2300)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
