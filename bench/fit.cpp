// A three-parameter Gaussian fitted to 1000 points with each method, from the
// same start. Counters report the objective evaluations and iterations of
// one fit and the fitted values; bench/peers/fit_least_squares.py solves the
// same problem with SciPy and prints the two side by side. The time includes
// the uncertainty estimate. Levenberg–Marquardt's evaluations each bring the
// exact Jacobian of the formula with them; the other methods take differences.
#include <benchmark/benchmark.h>

#include <cmath>

#include "fit/fit_run.h"

namespace {

using namespace dravone;

constexpr int kPoints = 1000;

// Peak 50 at 60, FWHM 12, on x = 0 .. 119.88, with a smooth deterministic
// ripple so that the minimum is not the generating values.
const spectre &Data() {
  static const spectre data = [] {
    spectre s;
    s.resize(kPoints, 1, 1);
    for (int i = 0; i < kPoints; ++i) {
      const double x = 0.12 * i, sd = 12 / 2.355;
      s.at(i) =
          specpoint{1.0, x, 0, 0,
                    50 * std::exp(-(x - 60) * (x - 60) / 2 / (sd * sd)) + 0.5 * std::sin(0.3 * x)};
    }
    return s;
  }();
  return data;
}

void BM_GaussianFit(benchmark::State &state) {
  const auto method = static_cast<FitMethod>(state.range(0));
  FitState st;
  FormulaModel m;
  m.formula = "A*exp(-sqr(X-B)/2/sqr(C/2.355))";
  m.values = {40, 55, 15};
  FitSettings s;
  s.method = method;
  s.tolerance = 1e-10;
  s.iterMax = method == FitMethod::Simplex ? 5000 : 1000;
  FitResult r;
  for (auto _ : state) {
    ReadFormulaModel(st, m);
    r = RunFormulaFit(st, &Data(), 1, s);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(MethodName(method)) + ": " + r.reasonText + ", cost " +
                 std::to_string(r.cost));
  state.counters["evaluations"] = static_cast<double>(r.evaluations);
  state.counters["iterations"] = r.iterations;
  state.counters["A"] = r.values[0];
  state.counters["B"] = r.values[1];
  state.counters["C"] = r.values[2];
}

BENCHMARK(BM_GaussianFit)
    ->ArgName("method")
    ->Arg(static_cast<int>(FitMethod::Simplex))
    ->Arg(static_cast<int>(FitMethod::BFGS))
    ->Arg(static_cast<int>(FitMethod::LevenbergMarquardt))
    ->Arg(static_cast<int>(FitMethod::DFP))
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
