#include "ops/remap.h"

#include <cmath>
#include <numbers>

#include "core/ops/workspace_fixture.h"

namespace dravone {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

class RemapTest : public testing::WorkspaceTest {
protected:
  static const spectre &S2(const std::string &n) { return *Workspace2D().find(n); }
};

TEST_F(RemapTest, GridSizesRoundHalvesToEven) {
  Map("src", 4, 4, [](int, int) { return 1.0; });
  struct Case {
    RemapAxes axes;
    int nx, ny;
  };
  for (const Case &c : {Case{{0, 0.01, 0.1, 0, 0.1, 1}, 11, 11},
                        Case{{0, 0.4, 1.0, 0, 1, 3.5}, 3, 5}, // 2.5 -> 2, 3.5 -> 4
                        Case{{1, 1, 1, 0, 1, 0}, 1, 1}}) {
    ASSERT_TRUE(RemapToGrid(GridRemap::TiTftoQxQz, "src", 0.6, c.axes, "r"));
    EXPECT_EQ(S2("r").nx(), c.nx);
    EXPECT_EQ(S2("r").ny(), c.ny);
    EXPECT_EQ(S2("r").typX, "nm-1");
    EXPECT_DOUBLE_EQ(S2("r").at(c.nx - 1, 0).x, c.axes.xmin + (c.nx - 1) * c.axes.xstep);
  }
}

// Source map whose value is its own x, so a remap shows where it sampled.
spectre &XRamp(const char *name, double x0, double dx, double y0, double dy, int n = 201) {
  return testing::WorkspaceTest::Map(
      name, n, n, [&](int i, int) { return x0 + i * dx; }, x0, dx, y0, dy);
}
spectre &YRamp(const char *name, double x0, double dx, double y0, double dy, int n = 201) {
  return testing::WorkspaceTest::Map(
      name, n, n, [&](int, int j) { return y0 + j * dy; }, x0, dx, y0, dy);
}

TEST_F(RemapTest, TiTftoQxQzSamplesTheSpecularLineAtQxZero) {
  const double lambda = 0.6;
  XRamp("ti", 0, 0.01, 0, 0.01);
  ASSERT_TRUE(RemapToGrid(GridRemap::TiTftoQxQz, "ti", lambda, {0, 1, 0, 0.1, 0.1, 0.5}, "q"));
  const spectre &q = S2("q");
  for (int j = 0; j < q.ny(); ++j) {
    const double qz = q.at(0, j).y;
    const double theta = lambda * (qz + 1e-6) / (4 * kPi) / kDeg;
    EXPECT_NEAR(q.at(0, j).val, theta, 1e-9) << qz;
  }
}

TEST_F(RemapTest, QxQztoTiTfGivesQxZeroOnTheDiagonal) {
  const double lambda = 0.5;
  XRamp("qx", -0.2, 0.002, 0, 0.01);
  ASSERT_TRUE(RemapToGrid(GridRemap::QxQztoTiTf, "qx", lambda, {0.1, 0.1, 1, 0.1, 0.1, 1}, "a"));
  const spectre &a = S2("a");
  for (int i = 0; i < a.nx(); ++i) {
    EXPECT_NEAR(a.at(i, i).val, 0, 1e-12);
    const double ti = a.at(i, 0).x * kDeg;
    const double tf = a.at(i, 0).y * kDeg;
    EXPECT_NEAR(a.at(i, 0).val, (std::cos(tf) - std::cos(ti)) * 2 * kPi / lambda, 1e-9);
  }
}

TEST_F(RemapTest, PiPfCopyRemapsInvertEachOther) {
  Map(
      "ang", 4, 3, [](int i, int j) { return i + 10.0 * j; }, 0.1, 0.2, 0.05, 0.3);
  ASSERT_TRUE(RemapTiTftoPiPf("ang", 0.8, "p"));
  ASSERT_TRUE(RemapPiPftoTiTf("p", 0.8, "back"));
  const spectre &p = S2("p");
  const spectre &back = S2("back");
  const spectre &ang = S2("ang");
  EXPECT_EQ(p.typX, "nm-1");
  EXPECT_EQ(back.typY, "°");
  EXPECT_NEAR(p.at(1, 0).x, 2 * kPi / 0.8 * 0.3 * kDeg, 1e-15);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(back.at(i, j).x, ang.at(i, j).x, 1e-12);
      EXPECT_NEAR(back.at(i, j).y, ang.at(i, j).y, 1e-12);
      EXPECT_EQ(back.at(i, j).val, ang.at(i, j).val);
      EXPECT_EQ(back.at(i, j).mon, 1);
    }
  ASSERT_TRUE(RemapTRVNtoPiPf("ang", 0.5, "t"));
  EXPECT_NEAR(S2("t").at(0, 0).x, 2 * kPi / 0.5 * 0.1 / 1000, 1e-15);
}

TEST_F(RemapTest, HorizonCompanionKeepsOnlyExitAnglesAboveZero) {
  // TOF map: x = wavelength 1 ... 21 A, y = exit angle -2 ... 2 degrees, value 1.
  Map(
      "tof", 201, 201, [](int, int) { return 1.0; }, 1, 0.1, -2, 0.02);
  const double ti = 1.0;
  ASSERT_TRUE(
      RemapToGrid(GridRemap::TOFtoQxQz, "tof", ti, {-0.02, 0.002, 0.02, 0, 0.02, 0.4}, "q"));
  const spectre &q = S2("q");
  const spectre &ah = S2("q_AH");
  EXPECT_EQ(ah.typX, "");
  int below = 0, above = 0;
  for (int i = 0; i < q.nx(); ++i)
    for (int j = 0; j < q.ny(); ++j) {
      const double qx = q.at(i, j).x, qz = q.at(i, j).y;
      if (qx == 0 && qz == 0) {
        EXPECT_EQ(q.at(i, j).val, 0);
        continue;
      }
      const double s = std::sin(ti * kDeg);
      const double d = qz * s - qx * std::cos(ti * kDeg);
      const double arg = 2 * qz * d / (qx * qx + qz * qz) - s;
      if (arg < -1 || arg > 1) {
        EXPECT_EQ(q.at(i, j).val, 0);
        continue;
      }
      if (q.at(i, j).val == 0)
        continue; // outside the measured wavelengths
      if (std::asin(arg) < 0) {
        ++below;
        EXPECT_EQ(ah.at(i, j).val, 0);
      } else {
        ++above;
        EXPECT_EQ(ah.at(i, j).val, q.at(i, j).val);
      }
    }
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
  for (auto kind : {GridRemap::TOFtoPiPf, GridRemap::TOFtoPmPp, GridRemap::TiTftoPmPp})
    EXPECT_TRUE(HasHorizonCompanion(kind));
  EXPECT_FALSE(HasHorizonCompanion(GridRemap::QxQztoTOF));
}

TEST_F(RemapTest, TofPiPfSamplesWavelengthAndAngle) {
  const double ti = 2.0;
  XRamp("lam", 1, 0.1, -1, 0.05);
  YRamp("ang", 1, 0.1, -1, 0.05);
  const RemapAxes axes{0.2, 0.05, 0.4, 0.1, 0.05, 0.3};
  ASSERT_TRUE(RemapToGrid(GridRemap::TOFtoPiPf, "lam", ti, axes, "pl"));
  ASSERT_TRUE(RemapToGrid(GridRemap::TOFtoPiPf, "ang", ti, axes, "pa"));
  EXPECT_EQ(S2("pl").typX, "au");
  for (int i = 0; i < S2("pl").nx(); ++i)
    for (int j = 0; j < S2("pl").ny(); ++j) {
      const double pi = S2("pl").at(i, j).x, pf = S2("pl").at(i, j).y;
      const double si = std::sin(ti * kDeg);
      EXPECT_NEAR(S2("pl").at(i, j).val, 10 * 2 * kPi * si / pi, 1e-9);
      EXPECT_NEAR(S2("pa").at(i, j).val, std::asin(si * pf / pi) / kDeg, 1e-9);
    }
}

TEST_F(RemapTest, MissingSourceIsRefusedWithoutResult) {
  EXPECT_FALSE(RemapToGrid(GridRemap::TOFtoPmPp, "nope", 1, {0, 1, 1, 0, 1, 1}, "r"));
  EXPECT_FALSE(RemapTiTftoPiPf("nope", 1, "r"));
  EXPECT_FALSE(ConvertL2Q("nope", 1, "r"));
  EXPECT_TRUE(Logged("!! RemapTOFtoPmPp: no spectrum named nope"));
  EXPECT_EQ(Count(), 0);
}

TEST_F(RemapTest, ConvertL2QReversesTheOrder) {
  Curve("l", {0.2, 0.4, 0.8}, {1, 2, 3});
  ASSERT_TRUE(ConvertL2Q("l", 1, "q"));
  const spectre &q = *Workspace1D().find("q");
  const double k = 4 * kPi * std::sin(kDeg);
  EXPECT_DOUBLE_EQ(q.at(0).x, k / 0.8);
  EXPECT_DOUBLE_EQ(q.at(1).x, k / 0.4);
  EXPECT_DOUBLE_EQ(q.at(2).x, k / 0.2);
  EXPECT_EQ(q.at(0).val, 3);
  EXPECT_EQ(q.at(2).val, 1);
}

TEST_F(RemapTest, CommandNamesMapToKinds) {
  for (auto kind : {GridRemap::TiTftoQxQz, GridRemap::QxQztoTOF, GridRemap::TiTftoPmPp})
    EXPECT_EQ(GridRemapByName(GridRemapName(kind)), kind);
  EXPECT_EQ(GridRemapByName("remaptoftoqxqz"), GridRemap::TOFtoQxQz);
  EXPECT_FALSE(GridRemapByName("RemapTiTftoPiPf"));
}

} // namespace
} // namespace dravone
