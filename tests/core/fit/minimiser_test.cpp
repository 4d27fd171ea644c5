#include "fit/minimiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/fit_model.h"

namespace dravone {
namespace {

// y = a·exp(−b·t) sampled at 40 points, with a small deterministic ripple so
// that the minimum has a nonzero cost.
LeastSquares Decay(bool exact) {
  LeastSquares p;
  p.residualCount = 40;
  const auto data = [](int i) {
    const double t = 0.1 * i;
    return 5 * std::exp(-1.5 * t) + 0.01 * std::sin(7 * t);
  };
  p.residuals = [data](std::span<const double> x, std::span<double> r) {
    for (int i = 0; i < 40; ++i)
      r[i] = data(i) - x[0] * std::exp(-x[1] * 0.1 * i);
  };
  if (exact)
    p.residualsWithJacobian = [data](std::span<const double> x, std::span<double> r,
                                     std::span<double> j) {
      for (int i = 0; i < 40; ++i) {
        const double t = 0.1 * i, e = std::exp(-x[1] * t);
        r[i] = data(i) - x[0] * e;
        j[i] = -e;
        j[40 + i] = x[0] * t * e;
      }
    };
  return p;
}

// Run in slices or at once, with exact or difference Jacobians, the
// Levenberg–Marquardt minimiser reaches the same minimum, and holds the
// Jacobian there for the uncertainties.
TEST(LevenbergMarquardt, SlicesAndJacobiansReachTheSameMinimum) {
  Minimiser once(FitMethod::LevenbergMarquardt, Decay(false), {2, 0.5}, 1e-10);
  EXPECT_TRUE(IsFinal(once.Run(100)));
  EXPECT_NE(once.reason(), StopReason::NotFound);
  Minimiser sliced(FitMethod::LevenbergMarquardt, Decay(false), {2, 0.5}, 1e-10);
  while (!IsFinal(sliced.Run(1))) {
  }
  EXPECT_EQ(sliced.iterations(), once.iterations());
  EXPECT_EQ(sliced.evaluations(), once.evaluations());
  EXPECT_EQ(sliced.x()[0], once.x()[0]);
  EXPECT_EQ(sliced.x()[1], once.x()[1]);

  Minimiser exact(FitMethod::LevenbergMarquardt, Decay(true), {2, 0.5}, 1e-10);
  EXPECT_TRUE(IsFinal(exact.Run(100)));
  EXPECT_LT(exact.evaluations(), once.evaluations()); // no extra points for derivatives
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(exact.x()[k], once.x()[k], 1e-8 * std::abs(once.x()[k]));

  // The Jacobian held at the result gives the uncertainties central
  // differences give.
  for (Minimiser *m : {&once, &exact}) {
    const std::vector<double> x(m->x().begin(), m->x().end());
    ASSERT_TRUE(m->jacobianAt(x).has_value());
    EXPECT_FALSE(m->jacobianAt(std::vector<double>{x[0], x[1] + 1e-3}).has_value());
    const FitUncertainty held = EstimateUncertainty(Decay(false), x, m->jacobianAt(x));
    const FitUncertainty own = EstimateUncertainty(Decay(false), x);
    ASSERT_FALSE(held.singular);
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(held.sigma[k], own.sigma[k], 1e-5 * own.sigma[k]);
    EXPECT_NEAR(held.correlation[0][1], own.correlation[0][1], 1e-6);
  }
}

TEST(LevenbergMarquardt, FailuresOfTheProblem) {
  // A cost that is not a number at the start: nothing to do.
  LeastSquares nan = Decay(false);
  nan.residuals = [](std::span<const double>, std::span<double> r) {
    std::fill(r.begin(), r.end(), std::numeric_limits<double>::quiet_NaN());
  };
  Minimiser m(FitMethod::LevenbergMarquardt, nan, {1, 1});
  EXPECT_EQ(m.Run(10), StopReason::NotFound);
  EXPECT_EQ(m.iterations(), 0);

  // A cost that is a number at the start only (with a finite Jacobian
  // there): no step lowers it, the damping grows until the step vanishes.
  LeastSquares island = Decay(true);
  island.residualsWithJacobian =
      [inner = Decay(true).residualsWithJacobian](std::span<const double> x, std::span<double> r,
                                                  std::span<double> j) {
        inner(x, r, j);
        if (x[0] != 2 || x[1] != 0.5)
          r[0] = std::numeric_limits<double>::quiet_NaN();
      };
  Minimiser stuck(FitMethod::LevenbergMarquardt, island, {2, 0.5});
  EXPECT_EQ(stuck.Run(10), StopReason::BigLambda);
  EXPECT_EQ(stuck.x()[0], 2);
  EXPECT_EQ(stuck.iterations(), 1);

  // Errors of the residuals reach the caller, at the start or later.
  for (int failAt : {1, 3}) {
    LeastSquares throwing = Decay(false);
    throwing.residuals = [failAt, calls = 0, inner = Decay(false).residuals](
                             std::span<const double> x, std::span<double> r) mutable {
      if (++calls == failAt)
        throw std::runtime_error("model failed");
      inner(x, r);
    };
    EXPECT_THROW(
        {
          Minimiser t(FitMethod::LevenbergMarquardt, throwing, {2, 0.5});
          t.Run(10);
        },
        std::runtime_error)
        << failAt;
  }

  LeastSquares few = Decay(false);
  few.residualCount = 1;
  try {
    Minimiser f(FitMethod::LevenbergMarquardt, few, {1, 1});
    FAIL();
  } catch (const FitError &e) {
    EXPECT_STREQ(e.what(),
                 "Levenberg–Marquardt needs at least as many points as fitted parameters");
  }
}

// A cost that is not finite at the start: every method stops at once and
// holds that cost (never a value left unset), and the start.
TEST(Minimiser, EveryMethodHoldsTheCostOfANonFiniteStart) {
  for (FitMethod method :
       {FitMethod::Simplex, FitMethod::BFGS, FitMethod::LevenbergMarquardt, FitMethod::DFP}) {
    SCOPED_TRACE(MethodName(method));
    Minimiser m(method, Decay(false), {2, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_TRUE(std::isnan(m.cost())) << m.cost();
    EXPECT_EQ(m.Run(10), StopReason::NotFound);
    EXPECT_TRUE(std::isnan(m.cost())) << m.cost();
    EXPECT_EQ(m.iterations(), 0);
    EXPECT_EQ(m.x()[0], 2);
  }
}

} // namespace
} // namespace dravone
