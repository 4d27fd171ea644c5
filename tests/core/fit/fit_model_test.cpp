/*
 * Checks the model half of fitting without running a minimiser: the mapping between parameter
 * letters and indices, the weighted grids that BuildDistributions makes from a width and a point
 * count, sums of squared residuals of formula models, closed forms of object intensities, how
 * ticked object parameters become fit slots, the q⁴-weighted object objective, and the stop-reason
 * texts. Most tests load a model into a FitState with ReadFormulaModel or ReadObjectModel first,
 * because the later calls read only that state.
 */
#include "fit/fit_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "fit/fit_run.h"
#include "fit/minimiser.h"

namespace dravone {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(FitModel, ParameterLettersSkipTheFunctionLetters) {
  // Letters F to L are skipped, so the sixth letter is M and sixteen letters end at W.
  EXPECT_EQ(ParameterLetters(3), "ABC");
  EXPECT_EQ(ParameterLetters(6), "ABCDEM");
  EXPECT_EQ(ParameterLetters(16), "ABCDEMNOPQRSTUVW");
  // Lookup ignores case, and the skipped letters as well as X, Y and Z give −1.
  EXPECT_EQ(ParameterIndex('m'), 5);
  EXPECT_EQ(ParameterIndex('W'), 15);
  for (char c : std::string("FGHIJKLXYZ"))
    EXPECT_EQ(ParameterIndex(c), -1) << c;
}

class Grid : public ::testing::Test {
protected:
  FitState st;
  ObjectModel model;
  std::array<double, kObjectParams> centres{};

  // Only row 2 is distributed, so its grid is centred at 100; every other row keeps centre 0.
  void SetUp() override { centres[2] = 100; }
  void build(int points, double fwhm, int mult = 2) {
    // The fields are the flag, the width, the point count and a multiplier that defaults to 2.
    model.params[2].dist = {true, fwhm, points, mult};
    // ReadObjectModel has to run first, since BuildDistributions reads the rows it copied into st.
    ReadObjectModel(st, model);
    BuildDistributions(st, centres);
  }
};

TEST_F(Grid, FivePointsSpanTheGaussianSymmetricallyWithUnitWeight) {
  build(5, 10);
  // The expected spacing is sqrt(2 ln 2)·mult·(width/2)/h with h = (points − 1)/2; for 5 points
  // that is 1.1774·2·5/2 = 5.887.
  const double step = std::sqrt(2 * std::log(2.0)) * 2 * 5 / 2;
  EXPECT_NEAR(step, 5.887, 1e-3);
  ASSERT_EQ(st.DistPoints[2], 5);
  for (int k = -2; k <= 2; ++k)
    EXPECT_NEAR(st.DistX[2][2 + k], 100 + k * step, 1e-12);
  EXPECT_NEAR(st.DistW[2][0], st.DistW[2][4], 1e-15);
  EXPECT_NEAR(st.DistW[2][1], st.DistW[2][3], 1e-15);
  EXPECT_GT(st.DistW[2][2], st.DistW[2][1]);
  // The five weights are normalised, so the grid averages rather than adds.
  EXPECT_NEAR(std::accumulate(&st.DistW[2][0], &st.DistW[2][5], 0.0), 1.0, 1e-15);
  // Unflagged rows are one point of weight 1 at their value.
  EXPECT_EQ(st.DistPoints[3], 1);
  EXPECT_EQ(st.DistX[3][0], 0.0);
  EXPECT_EQ(st.DistW[3][0], 1.0);
}

TEST_F(Grid, AnEvenCountUsesTheFirstPointsOfTheOddGrid) {
  build(4, 10);
  EXPECT_EQ(st.DistPoints[2], 4);
  EXPECT_LT(st.DistX[2][0], st.DistX[2][3]);
  EXPECT_NEAR(st.DistX[2][3], 100 + 5.887, 1e-3); // the highest point (+11.774) is left out
  // The fifth slot still holds the odd grid's last point and its weight, so those five weights sum
  // to one.
  EXPECT_NEAR(st.DistX[2][4], 100 + 2 * 5.887, 1e-2);
  EXPECT_NEAR(std::accumulate(&st.DistW[2][0], &st.DistW[2][5], 0.0), 1.0, 1e-15);
}

TEST_F(Grid, RefusesCountsThatCannotMakeAGrid) {
  EXPECT_THROW(build(1, 10), FitError); // h = 0 would make the step infinite
  EXPECT_THROW(build(100, 10), FitError);
  EXPECT_THROW(build(-3, 10), FitError);
  // Counts from 2 to 99 are accepted; 1, 100 and negative counts are not.
  EXPECT_NO_THROW(build(99, 10));
  // A width of 0 puts every point at the centre with equal weights.
  build(3, 0);
  EXPECT_EQ(st.DistX[2][0], 100);
  EXPECT_NEAR(st.DistW[2][0], 1.0 / 3, 1e-15);
}

// A 1D spectrum of nx points at x = i with the given values, monitors 1.
spectre Curve(std::vector<double> values) {
  spectre s;
  s.resize(static_cast<int>(values.size()), 1, 1);
  for (int i = 0; i < s.nx(); ++i)
    s.at(i) = specpoint{1.0, double(i), 0, 0, values[i]};
  return s;
}

TEST(FormulaSum, SkipsPointsWithoutMonitorAndAveragesOverDistributions) {
  FitState st;
  FormulaModel m;
  m.formula = "A*X+B";
  m.values = {2, 1};
  ReadFormulaModel(st, m);
  spectre data = Curve({1, 3, 1000, 8});
  data.at(2).mon = 0;
  // Here A = 2 and B = 1 give the model 1, 3, 5, 7 at x = 0 to 3. Point 2 has no monitor and is
  // skipped, so the residuals are 0, 0 and 8 − 7 = 1.
  EXPECT_DOUBLE_EQ(FormulaSpectrumSum(st, data, 1), 0 + 0 + 1);

  // A symmetric distribution on A leaves a linear model unchanged.
  m.dist[0] = {true, 0.5, 5, 2};
  ReadFormulaModel(st, m);
  EXPECT_TRUE(st.AnyDist);
  // Averaging A·X over points placed symmetrically about A = 2 gives back 2·X.
  EXPECT_NEAR(FormulaSpectrumSum(st, data, 1), 1, 1e-12);

  // A flagged row with no point contributes nothing: the model is 0.
  m.dist[0].points = 0;
  ReadFormulaModel(st, m);
  // With the model at 0 everywhere, the sum is 1² + 3² + 8²; the skipped 1000 stays out.
  EXPECT_DOUBLE_EQ(FormulaSpectrumSum(st, data, 1), 1 + 9 + 64);

  // A flagged formula distribution of zero width is refused.
  m.dist[0] = {true, 0, 5, 2};
  ReadFormulaModel(st, m);
  // Reading accepts the zero width; it is refused only when the sum is evaluated.
  EXPECT_THROW(FormulaSpectrumSum(st, data, 1), FitError);
  // A distribution on C is ignored by a two-parameter model.
  m.dist[0].on = false;
  m.dist[2] = {true, 0, 5, 2};
  ReadFormulaModel(st, m);
  // Rows beyond the formula's letters do not even set AnyDist.
  EXPECT_FALSE(st.AnyDist);
  EXPECT_DOUBLE_EQ(FormulaSpectrumSum(st, data, 1), 1);
}

TEST(FormulaSum, RefusesThreeDimensionsAndBadFormulas) {
  FitState st;
  FormulaModel m;
  m.formula = "A*(X";
  m.values = {1};
  ReadFormulaModel(st, m);
  spectre data = Curve({1, 2});
  // The unbalanced formula passes ReadFormulaModel and fails only on evaluation.
  EXPECT_ANY_THROW(FormulaSpectrumSum(st, data, 1));
  m.formula = "A*X";
  ReadFormulaModel(st, m);
  EXPECT_THROW(FormulaSpectrumSum(st, data, 3), FitError);
  m.values.assign(17, 0.0);
  // Seventeen values are one more than the sixteen letters that exist.
  EXPECT_THROW(ReadFormulaModel(st, m), FitError);
}

TEST(ObjectIntensity, LimitsAndConstantKinds) {
  const double R = 25;
  const double v = 4 * kPi * R * R * R / 3;
  // At q = 0 the intensity of a sphere is its volume squared, (4πR³/3)².
  EXPECT_NEAR(ObjectIntensity("sphere", 0, 0, 0, R, 0, 0, 0, 1, 1) / (v * v), 1.0, 1e-6);
  EXPECT_NEAR(ObjectIntensity("sphere", 0, 0, 1e-6, R, 0, 0, 0, 1, 1) / (v * v), 1.0, 1e-6);
  // First zero of the sphere amplitude: tan x = x at x = 4.4934.
  EXPECT_LT(ObjectIntensity("sphere", 0, 0, 4.493409457909064 / R, R, 0, 0, 0, 1, 1), 1e-6 * v);
  for (double q : {0.0, 0.01, 0.3, 7.0})
    for (const char *kind : {"cone", "point"}) {
      // Cones and points are constant 1 at any q, in both intensity and complex amplitude.
      EXPECT_EQ(ObjectIntensity(kind, q, q / 2, q / 3, R, 10, 1, 1, 1, 1), 1.0);
      EXPECT_EQ(ObjectAmplitudeComplex(kind, q, 0, 0, 10, R), std::complex<double>(1, 0));
    }
  // Cylinder at small q: (πR²L)²; disc: (πR²)².
  const double cyl = kPi * R * R * 100;
  EXPECT_NEAR(ObjectIntensity("cylinder", 0, 0, 0, R, 100, 0, 0, 1, 1) / (cyl * cyl), 1, 1e-6);
  EXPECT_NEAR(ObjectIntensity("disc", 0, 0, 0, R, 0, 0, 0, 1, 1) / std::pow(kPi * R * R, 2), 1,
              1e-6);
  // The wall is finite at qc = 0; its amplitude is R.
  EXPECT_NEAR(ObjectIntensity("wall", 0, 0, 0, 4, 0, 0, 0, 1, 1), 16, 1e-9);
  // The complex cylinder amplitude keeps the sign of J1 (negative near u = 5).
  EXPECT_LT(ObjectAmplitudeComplex("cylinder", 0, 5.0 / R, 0, 100, R).real(), 0);
  // The real-valued amplitude is positive where the complex one is negative, so it does not keep
  // that sign.
  EXPECT_GT(ObjectAmplitude("cylinder", 0, 5.0 / R, 0, R, 100, 0, 0, 1, 1), 0);
  EXPECT_THROW(ObjectIntensity("cube", 0, 0, 0, R, 0, 0, 0, 1, 1), FitError);
}

TEST(ObjectModel, SlotsAreTickedValuesThenTickedWidths) {
  FitState st;
  ObjectModel m;
  m.kind = "Sphere";
  m.params[9].fitValue = true;
  m.params[2].fitValue = true;
  m.params[2].fitWidth = true;
  m.params[2].dist.fwhm = 3;
  ReadObjectModel(st, m);
  EXPECT_EQ(st.ObjectKind, "sphere");
  // Ticked values come first in index order, then ticked widths coded as 100 + index; the kind
  // name is lowercased.
  EXPECT_EQ(st.SlotCode, (std::vector<std::uint8_t>{2, 9, 102}));
  // Untouched parameters keep their defaults: the radius is 25 and parameter 9 is 1.
  EXPECT_EQ(st.SlotValue, (std::vector<double>{25, 1, 3}));
  EXPECT_EQ(st.FitCount, 3);
  EXPECT_NEAR(st.K0, 2 * kPi, 1e-15);
  EXPECT_NEAR(st.SubstrateIndex, 1 - 5.75e-6, 1e-18);
  m.kind = "cube";
  EXPECT_THROW(ReadObjectModel(st, m), FitError);
}

TEST(ObjectObjective, WeightsResidualsByQToTheFourth) {
  FitState st;
  ObjectModel m;
  m.kind = "sphere";
  m.params[2].fitValue = true;
  ReadObjectModel(st, m);
  for (int dim : {1, 2}) {
    spectre data;
    data.resize(1, 1, 1);
    // Distributions are built before the model intensity is taken, because the intensities read
    // the grids.
    BuildDistributions(st, std::span<const double>(st.ParamValue.data(), kObjectParams));
    const double model = dim == 1 ? RadialIntensity(st, 0.1) : OrientedIntensity(st, 0.1, 0);
    data.at(0) = specpoint{1.0, 0.1, 0, 0, model + 1};
    ObjectObjective o(st, data, dim);
    const std::vector<double> slots{25};
    // At q = 0.1 the residual of 1 is weighted by q⁴ = 1e-4, and squared it gives 1e-8.
    EXPECT_NEAR(o(slots), 1e-8, 1e-14) << dim; // residual 1 weighted by 1e-4
    data.at(0).mon = 0;
    ObjectObjective none(st, data, dim);
    // A point with monitor 0 yields no residual at all.
    EXPECT_EQ(none.residualCount(), 0u);
  }
}

TEST(StopReasons, TextsOfBothFits) {
  struct Case {
    StopReason r;
    const char *formula, *object;
  };
  const Case cases[] = {
      {StopReason::GradientTolerance, "C Norm(Grad) < gradient tolerance",
       "C Norm(Grad) < grad tol."},
      {StopReason::StepTolerance, "X step < Tolerance", "Xstep < Tolerance"},
      {StopReason::ZeroStep, "Zero x step", "Zero x step"},
      {StopReason::BigLambda, "Big Lambda", "Big Lambda"},
      {StopReason::MaxIterations, "Iterations > Max. Iterations", "Iter > Max.Iter"},
      {StopReason::Converged, "Converged", "Converged"},
      {StopReason::NotFound, "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FormulaStopText(c.r), c.formula);
    // The two fits word the same reasons differently, and NotFound has empty text in both.
    EXPECT_EQ(ObjectStopText(c.r), c.object);
  }
  EXPECT_EQ(MethodLabel(FitMethod::LevenbergMarquardt), "Marquart");
  // A short name is accepted, while an unknown one returns a value that converts to false.
  EXPECT_EQ(MethodByName("LM"), FitMethod::LevenbergMarquardt);
  EXPECT_FALSE(MethodByName("newton"));
}

} // namespace
} // namespace dravone
