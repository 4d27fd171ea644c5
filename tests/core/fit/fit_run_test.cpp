/*
 * Runs whole fits through RunFormulaFit and RunObjectFit and checks what they return and write
 * back into the FitState. Data come from Sampled and SmallMap with fixed seeds, and FitFormula
 * loads a model into the caller's FitState before running, so values written back can be checked
 * afterwards. The checks cover recovering known parameters with each of the four methods, the
 * coverage and singularity of uncertainties, progress rounds and stop requests, refusals of inputs
 * that cannot start a fit, limits and fixed letters, a kept Levenberg–Marquardt workspace,
 * residual order and exact Jacobians against differences, and the model and difference spectra
 * written into a spectlist.
 */
#include "fit/fit_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include "interp/expression_parser.h"

namespace dravone {
namespace {

// Every parameterised test and every refusal case runs once with each of these methods.
constexpr FitMethod kMethods[] = {FitMethod::Simplex, FitMethod::BFGS,
                                  FitMethod::LevenbergMarquardt, FitMethod::DFP};
// C/2.355 is used as the standard deviation, so C acts as the full width at half maximum; Gauss
// below makes data with the same shape.
const char *const kGaussian = "A*exp(-sqr(X-B)/2/sqr(C/2.355))";
const char *const kLorentzian = "A*C/(sqr(X-B)+sqr(C))";

// Samples f at x = x0, x0 + dx, ... with optional Gaussian noise of sd `noise`.
template <class F>
spectre Sampled(F f, int n, double x0, double dx, double noise = 0, unsigned seed = 1) {
  // A fixed seed makes every data set reproducible, and with noise 0 the values are exact.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0, 1);
  spectre s;
  s.resize(n, 1, 1);
  for (int i = 0; i < n; ++i) {
    const double x = x0 + i * dx;
    s.at(i) = specpoint{1.0, x, 0, 0, f(x) + noise * gauss(rng)};
  }
  return s;
}

// A 13 x 11 map with values i * j on axes 0.9 i and 1.1 j; `diagonalMonitor`
// on the diagonal (0 there marks points a fit leaves out), 1 elsewhere.
spectre SmallMap(double diagonalMonitor = 1) {
  spectre m;
  m.resize(13, 11, 1);
  for (int i = 0; i < 13; ++i)
    for (int j = 0; j < 11; ++j)
      m.at(i, j) = specpoint{i == j ? diagonalMonitor : 1.0, 0.9 * i, 1.1 * j, 0, double(i * j)};
  return m;
}

double Gauss(double x, double a, double b, double c) {
  const double s = c / 2.355;
  return a * std::exp(-(x - b) * (x - b) / 2 / (s * s));
}

FitResult FitFormula(FitState &st, const char *formula, std::vector<double> start,
                     const spectre &data, FitMethod method, int iterMax = 2000) {
  FormulaModel m;
  m.formula = formula;
  m.values = std::move(start);
  ReadFormulaModel(st, m);
  FitSettings s;
  s.method = method;
  s.iterMax = iterMax;
  return RunFormulaFit(st, &data, 1, s);
}

class EachMethod : public ::testing::TestWithParam<FitMethod> {};

TEST_P(EachMethod, RecoversAGaussianAndALorentzian) {
  FitState st;
  // 241 points from x = 0 to 120 in steps of 0.5, with the start values off by up to a quarter.
  const spectre g = Sampled([](double x) { return Gauss(x, 50, 60, 12); }, 241, 0, 0.5);
  FitResult r = FitFormula(st, kGaussian, {40, 55, 15}, g, GetParam());
  ASSERT_EQ(r.values.size(), 3u);
  EXPECT_NEAR(r.values[0], 50, 1e-4) << r.reasonText;
  EXPECT_NEAR(r.values[1], 60, 1e-4);
  EXPECT_NEAR(r.values[2], 12, 1e-4);
  // NotFound means that no stop reason was reached.
  EXPECT_NE(r.reason, StopReason::NotFound);
  EXPECT_NEAR(st.ParamValue[1], 60, 1e-4); // written back

  const spectre l =
      Sampled([](double x) { return 200 * 3 / ((x - 10) * (x - 10) + 9); }, 200, -20, 0.25);
  r = FitFormula(st, kLorentzian, {150, 11, 4}, l, GetParam());
  EXPECT_NEAR(r.values[0], 200, 1e-3) << r.reasonText;
  EXPECT_NEAR(r.values[1], 10, 1e-5);
  EXPECT_NEAR(r.values[2], 3, 1e-5);
}

TEST_P(EachMethod, RecoversASphereRadiusAndItsDistribution) {
  FitState st;
  ObjectModel m;
  m.kind = "sphere";
  m.params[2].value = 20;
  // The data are made from radius 20 with width 4 on 5 points; the model is then moved to 22 and 3
  // and both are fitted.
  m.params[2].dist = {true, 4, 5, 2};
  ReadObjectModel(st, m);
  // The grid must exist before RadialIntensity samples the true model.
  BuildDistributions(st, std::span<const double>(st.ParamValue.data(), kObjectParams));
  const spectre data = Sampled([&](double q) { return RadialIntensity(st, q); }, 100, 0.02, 0.005);

  m.params[2].value = 22;
  m.params[2].dist.fwhm = 3;
  m.params[2].fitValue = m.params[2].fitWidth = true;
  ReadObjectModel(st, m);
  FitSettings s;
  s.method = GetParam();
  s.iterMax = 1000;
  const FitResult r = RunObjectFit(st, &data, 1, s);
  EXPECT_EQ(r.names, (std::vector<std::string>{"radius", "radius width"}));
  EXPECT_NEAR(r.values[0], 20, 1e-4) << ObjectStopText(r.reason);
  // The width is compared by magnitude, so either sign of the fitted width passes.
  EXPECT_NEAR(std::abs(r.values[1]), 4, 1e-3);
  EXPECT_NEAR(st.ParamValue[2], 20, 1e-4);
  EXPECT_NEAR(std::abs(st.DistFwhm[2]), 4, 1e-3);
}

TEST_P(EachMethod, AnErrorOfTheObjectiveEndsTheFit) {
  FitState st;
  ObjectModel m;
  m.kind = "sphere";
  m.params[2].fitValue = true;
  m.params[3].dist = {true, 2, 1, 2}; // one point: the grid step would be infinite
  ReadObjectModel(st, m);
  const spectre data = Sampled([](double q) { return q; }, 10, 0.01, 0.01);
  FitSettings s;
  s.method = GetParam();
  // An error of the objective escapes as a FitError instead of becoming a refused result.
  EXPECT_THROW(RunObjectFit(st, &data, 1, s), FitError);
}

INSTANTIATE_TEST_SUITE_P(Fit, EachMethod, ::testing::ValuesIn(kMethods),
                         [](const auto &info) { return std::string(MethodName(info.param)); });

// Over many noisy data sets, the true value lies within one standard
// uncertainty about 68% of the time and within two about 95%.
TEST(Uncertainty, CoversTheTruthAtTheExpectedRate) {
  FitState st;
  const double truth[] = {50, 60, 12};
  int within1 = 0, within2 = 0, total = 0;
  // 150 seeds times 3 letters give 450 z values, from noise of standard deviation 2 on 121 points.
  for (unsigned seed = 1; seed <= 150; ++seed) {
    const spectre data =
        Sampled([](double x) { return Gauss(x, 50, 60, 12); }, 121, 0, 1.0, 2.0, seed);
    const FitResult r =
        FitFormula(st, kGaussian, {45, 58, 14}, data, FitMethod::LevenbergMarquardt, 100);
    ASSERT_FALSE(r.uncertainty.singular);
    for (int k = 0; k < 3; ++k) {
      // z is the error measured in standard uncertainties.
      const double z = std::abs(r.values[k] - truth[k]) / r.uncertainty.sigma[k];
      within1 += z <= 1;
      within2 += z <= 2;
      ++total;
    }
    // The correlation matrix has ones on its diagonal and is symmetric.
    EXPECT_NEAR(r.uncertainty.correlation[0][0], 1, 1e-12);
    EXPECT_NEAR(r.uncertainty.correlation[0][2], r.uncertainty.correlation[2][0], 1e-12);
  }
  EXPECT_NEAR(double(within1) / total, 0.683, 0.06);
  EXPECT_NEAR(double(within2) / total, 0.954, 0.03);
}

TEST(Uncertainty, ADegenerateModelIsReportedAsSingular) {
  FitState st;
  const spectre data = Sampled([](double x) { return 3 * x; }, 20, 0, 1, 0.1);
  // A and B only ever act as their sum A + B, so they cannot be told apart and the matrix is
  // singular.
  const FitResult r = FitFormula(st, "A*X+B*X", {1, 1}, data, FitMethod::DFP, 100);
  EXPECT_TRUE(r.uncertainty.singular);
  EXPECT_TRUE(r.uncertainty.sigma.empty());
  EXPECT_NE(FitLogLine(r).find("singular matrix"), std::string::npos);
  EXPECT_NE(FitReportLines(r).back().find("singular"), std::string::npos);
}

TEST(FormulaFit, RunsInTenRoundsAndStopsBetweenThem) {
  // The round length is iterMax/10 rounded, with halves going to the even neighbour and at least
  // 1: 15 gives 2, 25 gives 2, 35 gives 4 and 3 gives 1.
  EXPECT_EQ(FormulaRoundIterations(100), 10);
  EXPECT_EQ(FormulaRoundIterations(15), 2);
  EXPECT_EQ(FormulaRoundIterations(25), 2);
  EXPECT_EQ(FormulaRoundIterations(35), 4);
  EXPECT_EQ(FormulaRoundIterations(3), 1);

  FitState st;
  const spectre data = Sampled([](double x) { return Gauss(x, 50, 60, 12); }, 241, 0, 0.5);
  FormulaModel m;
  m.formula = kGaussian;
  m.values = {30, 50, 25};
  ReadFormulaModel(st, m);
  st.StopRequested = true; // a stale request is cleared when the fit starts
  FitSettings s;
  s.method = FitMethod::Simplex;
  s.iterMax = 100;
  std::vector<int> positions;
  // The callback runs after each round with the iterations done so far. Setting the request in the
  // second call ends the fit at 20 iterations, between rounds.
  const FitResult r = RunFormulaFit(st, &data, 1, s, [&](const FitProgress &p) {
    positions.push_back(p.position);
    if (positions.size() == 2)
      st.StopRequested = true;
  });
  EXPECT_EQ(positions, (std::vector<int>{10, 20}));
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.iterations, 20);
  EXPECT_EQ(r.reasonText, "stopped");
}

TEST(FormulaFit, BindsXAndYOnTwoDimensionalData) {
  spectre data;
  data.resize(30, 20, 1);
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 20; ++j)
      data.at(i, j) = specpoint{1.0, double(i), 0.5 * j, 0, 3 * i - 2 * (0.5 * j) + 1};
  FitState st;
  FormulaModel m;
  m.formula = "A*X+B*Y+C";
  m.values = {1, 1, 0};
  ReadFormulaModel(st, m);
  FitSettings s;
  s.method = FitMethod::LevenbergMarquardt;
  const FitResult r = RunFormulaFit(st, &data, 2, s);
  EXPECT_NEAR(r.values[0], 3, 1e-9);
  EXPECT_NEAR(r.values[1], -2, 1e-9);
  EXPECT_NEAR(r.values[2], 1, 1e-8);
  // All 30 × 20 points count.
  EXPECT_EQ(r.points, 600);
}

TEST(FormulaFit, RefusesWhatCannotStart) {
  FitState st;
  FormulaModel m;
  m.formula = "A*X";
  m.values = {1};
  ReadFormulaModel(st, m);
  const spectre data = Sampled([](double x) { return x; }, 5, 0, 1);
  FitSettings s;
  // Missing data, a third dimension and data without any monitor are refused before fitting.
  EXPECT_THROW(RunFormulaFit(st, nullptr, 1, s), FitError);
  EXPECT_THROW(RunFormulaFit(st, &data, 3, s), FitError);
  spectre silent = data;
  for (specpoint &p : silent.points())
    p.mon = 0;
  EXPECT_THROW(RunFormulaFit(st, &silent, 1, s), FitError);
  m.fixed = {true};
  ReadFormulaModel(st, m);
  try {
    RunFormulaFit(st, &data, 1, s);
    FAIL();
  } catch (const FitError &e) {
    EXPECT_STREQ(e.what(), "You need to fit at least 1 parameter");
  }
  m.fixed.clear();
  m.formula = "A*(X";
  ReadFormulaModel(st, m);
  // A bad formula surfaces as a ParserError, not a FitError.
  EXPECT_THROW(RunFormulaFit(st, &data, 1, s), ParserError);
}

TEST(FormulaFit, HonoursFixedLettersLimitsAndTheRange) {
  FitState st;
  spectre data = Sampled([](double x) { return 2 * x + 5; }, 21, 0, 1);
  // At x = 20 this point lies beyond xmax = 19.5, leaving 20 points.
  data.at(20).val = 1e6; // outside the range below
  FormulaModel m;
  m.formula = "A*X+B";
  m.values = {1, 5};
  m.fixed = {false, true};
  // B is fixed at 5 and A is capped at 1.5, below its best value of 2.
  m.upper = {std::optional<double>(1.5)};
  ReadFormulaModel(st, m);
  FitSettings s;
  s.method = FitMethod::LevenbergMarquardt;
  s.range.xmax = 19.5;
  FitResult r = RunFormulaFit(st, &data, 1, s);
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(r.names[0], "A");
  EXPECT_DOUBLE_EQ(r.values[0], 1.5); // held at its upper limit
  EXPECT_EQ(r.points, 20);
  m.upper.clear();
  ReadFormulaModel(st, m);
  r = RunFormulaFit(st, &data, 1, s);
  EXPECT_NEAR(r.values[0], 2, 1e-8);
  // A fixed letter keeps its value in the state after the fit.
  EXPECT_EQ(st.ParamValue[1], 5);
}

// Data, start values or a model that are not finite at the start: every
// method refuses before its first iteration, names the cause, keeps the
// start values and reports the objective there (never an unset cost).
TEST(FormulaFit, RefusesWhatIsNotFiniteAtTheStart) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const char *const kRoot = "A*sqrt(X-B)+C";
  const spectre root = Sampled([](double x) { return 2 * std::sqrt(x - 1) + 3; }, 20, 1, 0.5);
  spectre nanValue = root, infX = root, map = SmallMap();
  nanValue.at(3).val = kNaN;
  nanValue.nom = "roots";
  infX.at(5).x = kInf;
  map.at(2, 4).y = kNaN;
  map.nom = "map";
  struct Case {
    const char *formula;
    std::vector<double> start;
    const spectre &data;
    int dimension;
    std::string message;
  };
  const Case cases[] = {
      {kRoot,
       {2, 0.5, 3},
       nanValue,
       1,
       "the data spectrum \"roots\" has a point that is not a finite number, at i = 3 (x = 2.5, "
       "val = nan)"},
      {kRoot, {2, 0.5, 3}, infX, 1, "at i = 5 (x = inf, val = "},
      {"A*X+B*Y", {1, 1}, map, 2, "at i = 2, j = 4 (x = 1.8, y = nan, val = 8)"},
      {kRoot, {2, kNaN, 3}, root, 1, "the start value of B is not a finite number (nan)"},
      {kRoot,
       {1, 5, 0},
       root,
       1,
       "the model is not finite at the start values A = 1, B = 5, C = 0 (first at X = 1)"},
      {"A*X+B/C", {1, 1, 0}, root, 1, "at the start values A = 1, B = 1, C = 0 (first at X = 1)"},
  };
  for (const Case &c : cases)
    for (FitMethod method : kMethods) {
      SCOPED_TRACE(c.message + " " + std::string(MethodName(method)));
      FitState st;
      FormulaModel m;
      m.formula = c.formula;
      m.values = c.start;
      ReadFormulaModel(st, m);
      FitSettings s;
      s.method = method;
      const FitResult r = RunFormulaFit(st, &c.data, c.dimension, s);
      ASSERT_TRUE(r.refused);
      EXPECT_EQ(r.refusal.rfind("The fit cannot start: ", 0), 0u) << r.refusal;
      EXPECT_NE(r.refusal.find(c.message), std::string::npos) << r.refusal;
      EXPECT_EQ(r.reason, StopReason::NotFound);
      EXPECT_EQ(r.iterations, 0);
      // The cost is the objective at the start values, which is NaN or infinite here.
      EXPECT_TRUE(std::isnan(r.cost) || std::isinf(r.cost)) << r.cost;
      for (std::size_t k = 0; k < c.start.size(); ++k)
        EXPECT_TRUE(r.values[k] == c.start[k] ||
                    (std::isnan(r.values[k]) && std::isnan(c.start[k])));
      // A refused fit reports only its refusal, and its log line begins with "!! ".
      EXPECT_EQ(FitReportLines(r), std::vector<std::string>{r.refusal});
      EXPECT_EQ(FitLogLine(r), "!! " + r.refusal);
    }
  // The object fit refuses data the same way.
  FitState st;
  ObjectModel m;
  m.kind = "sphere";
  m.params[2].fitValue = true;
  ReadObjectModel(st, m);
  spectre q = Sampled([](double x) { return x; }, 10, 0.01, 0.01);
  q.at(0).val = -kInf;
  q.nom = "q";
  // The object fit returns a refused result rather than throwing.
  const FitResult r = RunObjectFit(st, &q, 1, FitSettings{});
  EXPECT_TRUE(r.refused);
  EXPECT_NE(r.refusal.find("\"q\" has a point that is not a finite number, at i = 0"),
            std::string::npos)
      << r.refusal;
}

// The same model from a start just inside its domain: the simplex's first
// vertices must stay where the model is finite, and the fit then runs.
TEST(FormulaFit, TheSimplexStartsInsideTheDomainOfTheModel) {
  FitState st;
  const spectre root = Sampled([](double x) { return 2 * std::sqrt(x - 1) + 3; }, 40, 1, 0.5);
  // B = 0.95 is only 0.05 below the smallest X = 1, the edge of the square root's domain.
  const FitResult r = FitFormula(st, "A*sqrt(X-B)+C", {1.5, 0.95, 2}, root, FitMethod::Simplex);
  EXPECT_FALSE(r.refused);
  EXPECT_NE(r.reason, StopReason::NotFound) << r.reasonText;
  EXPECT_NEAR(r.values[0], 2, 1e-4);
  EXPECT_NEAR(r.values[1], 1, 1e-4);
  EXPECT_NEAR(r.values[2], 3, 1e-4);
}

// An exponential decay whose amplitude, decay length and background differ
// in scale by two orders: 1000 noisy points made with numpy, and SciPy's
// curve_fit result for them, in data/exp_decay.txt. BFGS must reach that
// minimum within the window's default 100 iterations.
TEST(FormulaFit, BfgsReachesTheMinimumOfABadlyScaledDecay) {
  const auto file = std::filesystem::path(DRAVONE_TEST_FIXTURES) / "exp_decay.txt";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  std::vector<double> expected;
  std::vector<std::pair<double, double>> points;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (line.rfind("# fitted ", 0) == 0) {
      // The prefix "# fitted " is 9 characters; the three expected values follow it, and other
      // non-comment lines are x y pairs.
      words.ignore(9);
      for (double v; words >> v;)
        expected.push_back(v);
    } else if (!line.empty() && line[0] != '#') {
      double x, y;
      words >> x >> y;
      points.emplace_back(x, y);
    }
  }
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(points.size(), 1000u);
  spectre data;
  data.resize(1000, 1, 1);
  for (int i = 0; i < 1000; ++i)
    data.at(i) = specpoint{1.0, points[i].first, 0, 0, points[i].second};
  FitState st;
  const FitResult r = FitFormula(st, "A*exp(-X/B)+C", {800, 5, 5}, data, FitMethod::BFGS, 100);
  // Running out of iterations would mean the minimum was not reached within 100.
  EXPECT_NE(r.reason, StopReason::MaxIterations);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(r.values[k], expected[k], 1e-6 * expected[k]) << r.names[k];
  ASSERT_FALSE(r.uncertainty.singular);
}

// A letter ending on its limit is held there for the uncertainties: the
// others get those of the same fit with the letter fixed at that value.
TEST(Uncertainty, ALetterAtALimitIsHeldFixedAndNamed) {
  const spectre data = Sampled([](double x) { return Gauss(x, 50, 60, 12); }, 121, 0, 1.0, 2.0, 7);
  FitState st;
  FormulaModel m;
  m.formula = kGaussian;
  m.values = {45, 58, 10};
  m.upper = {std::nullopt, std::nullopt, 11.0}; // C cannot reach its best value, near 12
  ReadFormulaModel(st, m);
  FitSettings s;
  s.method = FitMethod::DFP;
  const FitResult limited = RunFormulaFit(st, &data, 1, s);
  // The fitted C stops exactly at its upper limit of 11.
  ASSERT_EQ(limited.values[2], 11.0);
  const FitUncertainty &u = limited.uncertainty;
  ASSERT_FALSE(u.singular) << u.problem;
  EXPECT_EQ(u.atLimit, (std::vector<bool>{false, false, true}));

  m.values = {limited.values[0], limited.values[1], 11.0};
  m.upper.clear();
  // The reference is the same fit with C fixed at 11 and no limit, run by Levenberg–Marquardt.
  m.fixed = {false, false, true};
  ReadFormulaModel(st, m);
  s.method = FitMethod::LevenbergMarquardt;
  const FitResult fixed = RunFormulaFit(st, &data, 1, s);
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(u.sigma[k], fixed.uncertainty.sigma[k], 1e-4 * fixed.uncertainty.sigma[k]);
  EXPECT_NEAR(u.correlation[0][1], fixed.uncertainty.correlation[0][1], 1e-4);
  // A held letter gets uncertainty 0, 1 on its diagonal and 0 correlation with the others.
  EXPECT_EQ(u.sigma[2], 0);
  EXPECT_EQ(u.correlation[2][2], 1);
  EXPECT_EQ(u.correlation[0][2], 0);

  const std::vector<std::string> lines = FitReportLines(limited);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "At a limit, held fixed for the uncertainties: C"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "C = 11 (at a limit)"), lines.end());
  EXPECT_NE(FitLogLine(limited).find("\tat limit"), std::string::npos);
  EXPECT_EQ(FitLogLine(limited).find("singular"), std::string::npos);
}

// Levenberg–Marquardt keeps the library's workspace for the next fit of the
// same size on the thread: a fit after another must be the one a fresh
// thread (with a fresh workspace) makes.
TEST(FormulaFit, AKeptWorkspaceFitsAsAFreshOne) {
  const spectre first = Sampled([](double x) { return Gauss(x, 10, 30, 5); }, 200, 0, 0.3);
  const spectre second = Sampled([](double x) { return Gauss(x, 20, 35, 8); }, 200, 0, 0.3, 0.1);
  const auto fit = [](const spectre &data) {
    FitState st;
    return FitFormula(st, kGaussian, {15, 32, 6}, data, FitMethod::LevenbergMarquardt).values;
  };
  // The first fit leaves the workspace on this thread; the fresh thread has none, and the two
  // results must be equal bit for bit.
  fit(first);
  const std::vector<double> after = fit(second);
  std::vector<double> fresh;
  std::thread([&] { fresh = fit(second); }).join();
  EXPECT_EQ(after, fresh);
}

// The residuals come from evaluating the formula over all points at once;
// they must be, bit for bit, those of the model taken point by point.
TEST(FormulaObjective, ResidualsOverAllPointsEqualTheModelPointByPoint) {
  struct Case {
    const char *formula;
    std::vector<double> values;
    int dimension;
    std::array<Distribution, kFormulaDistRows> dist{};
  };
  const Case cases[] = {
      {kGaussian, {40, 55, 15}, 1},
      {"A*exp(-sqr(X-B)/C)*exp(-sqr(Y-B)/C)+D*Y", {50, 6, 30, 0.25}, 2},
      {"A*sin(C*X)+B/(1+X)", {2, 1, 0.3}, 1, {{{true, 0.5, 5, 2}, {}, {true, 0.1, 3, 2}}}},
      {"A+sqr(B)", {3, 2}, 1},
  };
  spectre data1 = Sampled([](double x) { return Gauss(x, 50, 60, 12); }, 300, 0, 0.4);
  // This point has no monitor, SmallMap(0) gives the diagonal monitor 0, and the range keeps only
  // 3 ≤ x ≤ 100.
  data1.at(7).mon = 0;
  const spectre data2 = SmallMap(0);
  DataRange range;
  range.xmin = 3;
  range.xmax = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.formula);
    FitState st;
    FormulaModel m;
    m.formula = c.formula;
    m.values = c.values;
    m.dist = c.dist;
    ReadFormulaModel(st, m);
    const spectre &data = c.dimension == 1 ? data1 : data2;
    FormulaObjective f(st, data, c.dimension, range);
    std::vector<double> slots = st.SlotValue, r(f.residualCount());
    // The slots are moved by 1% so the residuals are not those at the start values.
    for (double &v : slots)
      v *= 1.01;
    f.residuals(slots, r);
    std::size_t k = 0;
    for (const specpoint &p : data.points())
      if (p.mon != 0 && range.contains(p.x)) {
        ASSERT_LT(k, r.size());
        EXPECT_EQ(r[k++], p.val - f.modelAt(p.x, p.y)) << "at x = " << p.x << ", y = " << p.y;
      }
    EXPECT_EQ(k, r.size());
  }
}

// The exact Jacobian of the formula objective: its residuals are those of
// residuals() bit for bit, its columns those of central differences, and a
// letter held at its limit has none. Distributions and routines without a
// derivative leave the derivatives to differences.
TEST(FormulaObjective, ExactJacobianAgreesWithDifferences) {
  struct Case {
    const char *formula;
    std::vector<double> values;
    int dimension;
    std::vector<std::optional<double>> upper{};
    bool exact = true;
    std::array<Distribution, kFormulaDistRows> dist{};
  };
  const Case cases[] = {
      {kGaussian, {40, 55, 15}, 1},
      {kLorentzian, {150, 11, 4}, 1, {std::nullopt, 10.5}}, // B held at 10.5
      {"A*exp(-sqr(X-B)/C)*exp(-sqr(Y-B)/C)+D*Y", {50, 6, 30, 0.25}, 2},
      {"A*max(X,B)", {2, 1}, 1, {}, false},
      {kGaussian, {40, 55, 15}, 1, {}, false, {{{true, 3, 5, 2}}}},
  };
  const spectre data1 = Sampled([](double x) { return Gauss(x, 50, 60, 12); }, 300, 0, 0.4);
  const spectre data2 = SmallMap();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.formula);
    FitState st;
    FormulaModel m;
    m.formula = c.formula;
    m.values = c.values;
    m.upper = c.upper;
    m.dist = c.dist;
    ReadFormulaModel(st, m);
    FormulaObjective f(st, c.dimension == 1 ? data1 : data2, c.dimension);
    // max has no derivative and a distribution forces differences, so both cases report no exact
    // Jacobian.
    ASSERT_EQ(f.exactDerivatives(), c.exact);
    EXPECT_EQ(static_cast<bool>(f.problem().residualsWithJacobian), c.exact);
    if (!c.exact)
      continue;
    const std::size_t n = f.residualCount(), p = c.values.size();
    std::vector<double> slots = c.values, r(n), plain(n), jac(n * p), up(n), down(n);
    f.residualsWithJacobian(slots, r, jac);
    f.residuals(slots, plain);
    EXPECT_EQ(r, plain);
    for (std::size_t s = 0; s < p; ++s) {
      // The central difference step is 1e-6 relative, or 1e-6 for slots below 1, and the tolerance
      // is 1e-6·(1 + |exact|).
      const double h = 1e-6 * std::max(1.0, std::abs(slots[s]));
      std::vector<double> moved = slots;
      moved[s] = slots[s] + h;
      f.residuals(moved, up);
      moved[s] = slots[s] - h;
      f.residuals(moved, down);
      // A letter with an upper limit is held there, as B is in the Lorentzian case, where 11 lies
      // above 10.5; its exact column must be zero.
      const bool held = s < c.upper.size() && c.upper[s];
      int wrong = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // The Jacobian is stored column by column: slot s occupies entries s·n to s·n + n − 1.
        const double exact = jac[s * n + i], difference = (up[i] - down[i]) / (2 * h);
        const bool ok =
            held ? exact == 0 : std::abs(exact - difference) <= 1e-6 * (1 + std::abs(exact));
        // At most three mismatches per slot are reported; the count catches the rest.
        if (!ok && ++wrong < 4)
          ADD_FAILURE() << "slot " << s << " point " << i << ": " << exact << " vs " << difference;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Where the exact derivative is not finite (here d/dB of sqrt(abs(X-B)) at a
// point X = B), Levenberg–Marquardt takes differences instead and goes on.
TEST(FormulaFit, AKinkOnAPointFallsBackToDifferences) {
  FitState st;
  const spectre data =
      Sampled([](double x) { return 2 * std::sqrt(std::abs(x - 5)) + 1; }, 21, 0, 0.5);
  const FitResult r =
      FitFormula(st, "A*sqrt(abs(X-B))+C", {1.5, 5, 0.5}, data, FitMethod::LevenbergMarquardt, 100);
  EXPECT_NE(r.reason, StopReason::NotFound) << r.reasonText;
  EXPECT_NEAR(r.values[0], 2, 1e-6);
  EXPECT_NEAR(r.values[1], 5, 1e-6);
  EXPECT_NEAR(r.values[2], 1, 1e-6);
}

TEST(Outputs, ModelAndDifferenceSpectraSkipPointsWithoutMonitor) {
  FitState st;
  FormulaModel m;
  m.formula = "A*X";
  m.values = {2};
  ReadFormulaModel(st, m);
  spectlist ws;
  ws.NewSpectre("data", 3, 1, 1);
  spectre &d = *ws.find("data");
  d.typX = "q";
  for (int i = 0; i < 3; ++i)
    d.at(i) = specpoint{1.0, double(i + 1), 0, 0, 3.0 * (i + 1)};
  d.at(1).mon = 0;
  // The model 2x gives 2, 4 and 6 against data 3, 6 and 9. Point 1 has no monitor, so the sum is
  // 1² + 3² = 10.
  const double sum = WriteFormulaOutputs(st, d, 1, ws, "FitFunc", "DiffFunc");
  EXPECT_DOUBLE_EQ(sum, 1 + 9);
  const spectre &fit = *ws.find("FitFunc");
  const spectre &diff = *ws.find("DiffFunc");
  EXPECT_EQ(fit.typX, "q");
  EXPECT_EQ(fit.at(0).val, 2);
  // A point without monitor is written as 0 in both outputs.
  EXPECT_EQ(fit.at(1).val, 0);
  EXPECT_EQ(diff.at(1).val, 0);
  EXPECT_EQ(diff.at(2).val, 3);
  EXPECT_EQ(diff.at(2).x, 3);
  // Output names may be the data's own: the data are read before replacing.
  EXPECT_NO_THROW(WriteFormulaOutputs(st, *ws.find("data"), 1, ws, "data", "DiffFunc"));
  // The data spectrum was replaced by the model, so x = 3 now holds 2·3 = 6.
  EXPECT_EQ(ws.find("data")->at(2).val, 6);
}

} // namespace
} // namespace dravone
