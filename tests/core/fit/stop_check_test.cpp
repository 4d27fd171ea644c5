// A stop asked for between two evaluations of the objective ends the run
// before the next evaluation, whatever the method and wherever the
// iteration is, and leaves the minimiser at its last completed iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "fit/fit_model.h"
#include "fit/fit_run.h"
#include "fit/minimiser.h"
#include "model/spectre.h"

namespace dravone {
namespace {

// y = a·exp(−b·t) at 40 points; `calls` counts the residual evaluations.
LeastSquares CountedDecay(long &calls, bool exact) {
  LeastSquares p;
  p.residualCount = 40;
  const auto model = [](std::span<const double> x, std::span<double> r, std::span<double> j) {
    for (int i = 0; i < 40; ++i) {
      const double t = 0.1 * i, e = std::exp(-x[1] * t);
      r[i] = 5 * std::exp(-1.5 * t) + 0.01 * std::sin(7 * t) - x[0] * e;
      if (!j.empty()) {
        j[i] = -e;
        j[40 + i] = x[0] * t * e;
      }
    }
  };
  p.residuals = [&calls, model](std::span<const double> x, std::span<double> r) {
    ++calls;
    model(x, r, {});
  };
  if (exact)
    p.residualsWithJacobian = [&calls, model](std::span<const double> x, std::span<double> r,
                                              std::span<double> j) {
      ++calls;
      model(x, r, j);
    };
  return p;
}

TEST(StopCheck, EndsTheRunBeforeTheNextEvaluation) {
  struct Case {
    FitMethod method;
    bool exact;
  };
  for (const Case c :
       {Case{FitMethod::Simplex, false}, Case{FitMethod::BFGS, false}, Case{FitMethod::DFP, false},
        Case{FitMethod::LevenbergMarquardt, false}, Case{FitMethod::LevenbergMarquardt, true}})
    for (int after : {1, 2, 3, 5, 8}) {
      SCOPED_TRACE(std::string(MethodLabel(c.method)) + (c.exact ? " exact" : "") + ", after " +
                   std::to_string(after));
      long calls = 0;
      const LeastSquares problem = CountedDecay(calls, c.exact);
      Minimiser m(c.method, problem, {0.5, 4}, 1e-14); // far: no method ends early
      ASSERT_EQ(m.Run(2), StopReason::MaxIterations);
      int asked = 0;
      std::optional<long> callsAtStop;
      m.setStopCheck([&] {
        if (++asked < after)
          return false;
        if (!callsAtStop)
          callsAtStop = calls;
        return true;
      });
      EXPECT_EQ(m.Run(1000), StopReason::Stopped);
      ASSERT_TRUE(callsAtStop);
      EXPECT_EQ(calls, *callsAtStop);       // nothing evaluated once the stop was seen
      EXPECT_LE(m.iterations(), 2 + after); // the abandoned one may count
      // x and cost belong together: those of the last completed iteration.
      std::vector<double> r(40);
      problem.residuals(m.x(), r);
      double cost = 0;
      for (double v : r)
        cost += v * v;
      EXPECT_NEAR(m.cost(), cost, 1e-12 * cost);
      // Final: no more runs, and no half-made Jacobian for the uncertainties.
      const long before = calls;
      EXPECT_EQ(m.Run(10), StopReason::Stopped);
      EXPECT_EQ(calls, before);
      EXPECT_FALSE(m.jacobianAt(m.x()));
    }
  EXPECT_EQ(FormulaStopText(StopReason::Stopped), "stopped");
  EXPECT_EQ(ObjectStopText(StopReason::Stopped), "stopped");
}

// The formula driver: a stop from the progress report ends the fit at once,
// says "stopped" and leaves the values of the last iteration in the state.
TEST(StopCheck, AStoppedFormulaFitSaysStopped) {
  spectre data;
  data.resize(200, 1, 1);
  for (int i = 0; i < 200; ++i) {
    specpoint &p = data.at(i);
    p.x = 0.5 * i;
    p.val = 80 * std::exp(-std::pow(p.x - 50, 2) / 50);
    p.mon = 1;
  }
  FitState st;
  FormulaModel m;
  m.formula = "A*exp(-sqr(X-B)/C)";
  m.values = {60, 45, 40};
  ReadFormulaModel(st, m);
  FitSettings s;
  s.method = FitMethod::Simplex;
  s.iterMax = 1000;
  std::vector<FitProgress> reports;
  const FitResult r = RunFormulaFit(st, &data, 1, s, [&](const FitProgress &p) {
    reports.push_back(p);
    st.StopRequested = true;
  });
  ASSERT_EQ(reports.size(), 1u); // the first round's end, then nothing
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.reason, StopReason::Stopped);
  EXPECT_EQ(r.reasonText, "stopped");
  EXPECT_EQ(r.iterations, reports[0].interim ? r.iterations : 100);
  EXPECT_TRUE(r.uncertainty.singular); // not a minimum
  EXPECT_EQ(st.ParamValue[1], r.values[1]);
  EXPECT_NE(FitLogLine(r).find("\tstopped"), std::string::npos);
  EXPECT_EQ(FitLogLine(r).find("singular"), std::string::npos);
}

} // namespace
} // namespace dravone
