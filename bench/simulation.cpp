// The two heaviest simulations at the window's default grid sizes, on one
// thread and on every core: "DWBA surface" of smeared cylinders (radius,
// divergence and wavelength on 5-point grids) on the 100 × 201 map, and
// "Induction" of a 32 × 32 × 16 field on the 65 × 33 plane of the default
// volume multiplier. The results are the same bits on any thread count. And
// "Intensity with S" on a million q points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

#include "fit/simulation.h"

namespace {

using namespace dravone;

void BM_DwbaSurface(benchmark::State &state) {
  ObjectModel m; // cylinder, R = 25, L = 100
  m.params[2].dist = {true, 5, 5, 2};
  m.params[8].dist = {true, 0.05, 5, 2};
  m.params[9].dist = {true, 0.1, 5, 2};
  const SimulationSettings s; // 100 points of 0.005 nm⁻¹
  SimulationControl c;
  c.threads = static_cast<int>(state.range(0));
  FitState st;
  for (auto _ : state) {
    SimulationOutput out = RunSimulation(SimulationKind::DwbaSurface, st, m, s, {}, c);
    benchmark::DoNotOptimize(out.spectra.front().spectrum.at(50, 100).val);
  }
  state.counters["threads"] = SimulationThreads(c);
}

SimulationInputs Field() {
  SimulationInputs in;
  spectre c[3];
  for (int a = 0; a < 3; ++a) {
    c[a].ResetGrid(32, 32, 16);
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j)
        for (int k = 0; k < 16; ++k) {
          const double v[3] = {std::cos(0.2 * i), std::sin(0.2 * j), 0.1 * (k - 8)};
          c[a].at(i, j, k) = specpoint{0, 2.0 * i, 2.0 * j, 2.0 * (k - 8), v[a]};
        }
  }
  in.fieldX = c[0];
  in.fieldY = c[1];
  in.fieldZ = c[2];
  return in;
}

void BM_Induction(benchmark::State &state) {
  const SimulationInputs in = Field();
  const SimulationSettings s; // multiplier 2, steps from the grid
  SimulationControl c;
  c.threads = static_cast<int>(state.range(0));
  FitState st;
  for (auto _ : state) {
    SimulationOutput out = RunSimulation(SimulationKind::Induction, st, ObjectModel{}, s, in, c);
    benchmark::DoNotOptimize(out.spectra.back().spectrum.at(10, 10).val);
  }
  state.counters["threads"] = SimulationThreads(c);
}

// "Intensity with S" on the million-point q grid the model file allows: the
// structure factor is read at every point of the form factor.
void BM_IntensityMillionPoints(benchmark::State &state) {
  ObjectModel m;
  m.kind = "sphere";
  SimulationSettings s;
  s.nbPtsQr = 1000000;
  s.incQr = 2e-6;
  FitState st;
  for (auto _ : state) {
    SimulationOutput out = RunSimulation(SimulationKind::IntensityWithS, st, m, s, {}, {});
    benchmark::DoNotOptimize(out.spectra.back().spectrum.at(500000).val);
  }
}

const int kAllCores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));

BENCHMARK(BM_DwbaSurface)->Arg(1)->Arg(kAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Induction)->Arg(1)->Arg(kAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IntensityMillionPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
