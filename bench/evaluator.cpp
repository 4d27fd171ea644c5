// Evaluation speed of compiled formulas, against muParser on the same
// expressions with a variable changing between evaluations, and the
// spectrum formula against the same loop written directly.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <algorithm>
#include <array>
#include <vector>

#include "interp/expression_functions.h"
#include "interp/expression_parser.h"
#include "interp/formula.h"

namespace {

using namespace dravone;

struct Case {
  const char *ours;
  const char *mu; // muParser spelling
};

constexpr std::array<Case, 3> kCases{{
    {"A*exp(-sqr(X-B)/2/sqr(C/2.355))", "A*exp(-(X-B)^2/2/(C/2.355)^2)"},
    {"2*X+50", "2*X+50"},
    {"BesJ(1.5,X)", "besj(1.5,X)"},
}};

constexpr double kA = 3, kB = 1.2, kC = 2.5;

// The X values cycled through; reading them from a table keeps the loop free
// of a floating-point dependency chain that would hide the evaluation time.
const std::array<double, 1024> &XValues() {
  static const auto values = [] {
    std::array<double, 1024> v{};
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = 0.5 + 1e-3 * static_cast<double>(i);
    return v;
  }();
  return values;
}

void Ours(benchmark::State &state) {
  const Case &c = kCases[static_cast<std::size_t>(state.range(0))];
  ExpressionParser p;
  p.assignVariable("A", kA);
  p.assignVariable("B", kB);
  p.assignVariable("C", kC);
  p.compile(c.ours);
  double *x = p.variableCell("X");
  const auto &xs = XValues();
  std::size_t i = 0;
  for (auto _ : state) {
    *x = xs[i++ & 1023];
    benchmark::DoNotOptimize(p.evaluate());
  }
  state.SetLabel(c.ours);
}

void MuParser(benchmark::State &state) {
  const Case &c = kCases[static_cast<std::size_t>(state.range(0))];
  double a = kA, b = kB, cc = kC, x = 0;
  mu::Parser p;
  p.DefineVar("A", &a);
  p.DefineVar("B", &b);
  p.DefineVar("C", &cc);
  p.DefineVar("X", &x);
  p.DefineFun("besj", exprfn::BesselJ);
  p.SetExpr(c.mu);
  p.Eval(); // the first call compiles
  const auto &xs = XValues();
  std::size_t i = 0;
  for (auto _ : state) {
    x = xs[i++ & 1023];
    benchmark::DoNotOptimize(p.Eval());
  }
  state.SetLabel(c.mu);
}

// On a shared machine the minimum over repetitions is the telling figure:
// run with --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true.
double Minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(Ours)->DenseRange(0, 2)->ComputeStatistics("min", Minimum);
BENCHMARK(MuParser)->DenseRange(0, 2)->ComputeStatistics("min", Minimum);

constexpr int kSide = 1024;

spectlist &Image() {
  static spectlist list;
  if (list.count() == 0) {
    spectre &s = *list.slot(list.NewSpectre("ACUP", kSide, kSide, 1));
    int n = 0;
    for (specpoint &p : s.points())
      p.val = n++ % 977;
  }
  return list;
}

void RunFormula(benchmark::State &state, const char *text) {
  spectlist &list = Image();
  ExpressionParser parser;
  for (auto _ : state)
    benchmark::DoNotOptimize(EvalFormula(list, text, parser));
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.SetLabel(text);
}

// What the formula does, written directly: values, and coordinates from the
// source.
template <class F> void RunDirect(benchmark::State &state, F f) {
  spectlist &list = Image();
  const spectre &source = *list.find("ACUP");
  list.NewSpectre("MyData", kSide, kSide, 1);
  spectre &target = *list.find("MyData");
  for (auto _ : state) {
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) {
        specpoint &t = target.at(i, j, 0);
        const specpoint &s = source.at(i, j, 0);
        const double v = f(s.val);
        if (v > -1e18 && v < 1e18)
          t.val = v;
        t.x = s.x;
        t.y = s.y;
        t.z = 0;
      }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void Formula(benchmark::State &state) { RunFormula(state, "MyData=2*ACUP+50"); }
void DirectLoop(benchmark::State &state) {
  RunDirect(state, [](double a) { return 2 * a + 50; });
}
// A form of several instructions, each run over whole blocks.
void FormulaSteps(benchmark::State &state) {
  RunFormula(state, "MyData=(ACUP-3)*(ACUP+2)/7-ACUP/3");
}
void DirectSteps(benchmark::State &state) {
  RunDirect(state, [](double a) { return (a - 3) * (a + 2) / 7 - a / 3; });
}

BENCHMARK(Formula)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Minimum);
BENCHMARK(DirectLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Minimum);
BENCHMARK(FormulaSteps)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Minimum);
BENCHMARK(DirectSteps)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Minimum);

} // namespace

BENCHMARK_MAIN();
