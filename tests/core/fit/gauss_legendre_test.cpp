/*
 * Tests the Gauss–Legendre quadrature: which point counts have a rule, how an interval is cut into
 * panels from an oscillation frequency, and that every rule integrates polynomials of degree 2n−1
 * exactly, in one panel or in many.
 */
#include "fit/gauss_legendre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dravone {
namespace {

TEST(GaussLegendre, RefusesOrdersWithoutARule) {
  // Each of these orders must throw with the order named in the message; reaching FAIL means
  // nothing was thrown.
  for (int order : {0, 1, 7, 8, 20}) {
    try {
      GaussLegendreIntegrate(
          order, [](double) { return 1.0; }, 0, 1, 1);
      FAIL() << order;
    } catch (const EQuadratureError &e) {
      EXPECT_EQ(e.what(),
                "GaussLegendre:  " + std::to_string(order) + "-point formula not implemented.");
    }
  }
  EXPECT_EQ(GaussLegendrePanels(0, 1, 0).size(), 1u); // no oscillation: one panel
  EXPECT_THROW(GaussLegendrePanels(0, 1, -1), EQuadratureError);
}

TEST(GaussLegendre, CutsTheIntervalIntoPanelsOfTheHalfPeriod) {
  using P = std::vector<std::pair<double, double>>;
  // Frequency 2π gives a half period of 0.5, so [0, 1] makes two panels, and 1.2/0.5 = 2.4 needs
  // three.
  EXPECT_EQ(GaussLegendrePanels(0, 1, 2 * std::numbers::pi), (P{{0, 0.5}, {0.5, 1}}));
  EXPECT_EQ(GaussLegendrePanels(0, 1, 1), (P{{0, 1}}));
  EXPECT_EQ(GaussLegendrePanels(0, 1.2, 2 * std::numbers::pi).size(), 3u);
}

TEST(GaussLegendre, EveryRuleIsExactForItsPolynomialDegree) {
  for (int n : {2, 3, 4, 5, 6, 10, 15}) {
    const int degree = 2 * n - 1;
    auto f = [degree](double x) { return std::pow(x, degree) + 1; };
    // Over [-1, 2] in one panel and in panels of 0.25.
    const double exact = (std::pow(2.0, degree + 1) - 1) / (degree + 1) + 3;
    EXPECT_NEAR(GaussLegendreIntegrate(n, f, -1, 2, 1) / exact, 1, 1e-13) << n;
    EXPECT_NEAR(GaussLegendreIntegrate(n, f, -1, 2, 4 * std::numbers::pi) / exact, 1, 1e-13) << n;
  }
  EXPECT_NEAR(GaussLegendreIntegrate(
                  10, [](double x) { return std::sin(x); }, 0, std::numbers::pi, 3),
              2, 1e-14);
}

} // namespace
} // namespace dravone
