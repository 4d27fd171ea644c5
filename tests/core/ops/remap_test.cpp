/*
 * Checks the reciprocal-space remaps. RemapToGrid resamples a source map onto a regular grid set
 * by RemapAxes for each GridRemap kind, and separate functions convert angle maps to and from
 * Pi/Pf and a wavelength curve to q. Most sources are ramps whose value equals their own x or y,
 * so each remapped value shows which source coordinate was read, and the tests recompute that
 * coordinate from the grid point. Refusals are checked through the fixture's Logged.
 */
#include "ops/remap.h"

#include <cmath>
#include <numbers>

#include "core/ops/workspace_fixture.h"

namespace dravone {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

class RemapTest : public testing::WorkspaceTest {
public:
  // A free-standing map with x = x0 + i*dx, y = y0 + j*dy and val = f(i, j).
  template <typename F>
  static spectre Map(const std::string &name, int nx, int ny, F &&f, double x0 = 0, double dx = 1,
                     double y0 = 0, double dy = 1) {
    // MakeImage only fills the values; the loops then overwrite x and y with the requested origin
    // and step.
    spectre s = testing::MakeImage(nx, ny, [&](int i, int j) { return f(i, j); });
    s.nom = name;
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        s.at(i, j).x = x0 + i * dx;
        s.at(i, j).y = y0 + j * dy;
      }
    return s;
  }
};

TEST_F(RemapTest, GridSizesRoundHalvesToEven) {
  const spectre src = Map("src", 4, 4, [](int, int) { return 1.0; });
  struct Case {
    RemapAxes axes;
    int nx, ny;
  };
  // Axes are read as min, step and max for x, then for y, and each side gets span / step + 1
  // points. 0.1 / 0.01 gives 11; 1.0 / 0.4 = 2.5 rounds to 2, giving 3 points; 3.5 / 1 rounds to
  // 4, giving 5; a zero span gives 1.
  for (const Case &c : {Case{{0, 0.01, 0.1, 0, 0.1, 1}, 11, 11},
                        Case{{0, 0.4, 1.0, 0, 1, 3.5}, 3, 5}, // 2.5 -> 2, 3.5 -> 4
                        Case{{1, 1, 1, 0, 1, 0}, 1, 1}}) {
    const auto r = RemapToGrid(GridRemap::TiTftoQxQz, src, 0.6, c.axes, "r");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->map.nom, "r");
    // This kind produces no horizon companion.
    EXPECT_FALSE(r->horizon);
    EXPECT_EQ(r->map.nx(), c.nx);
    EXPECT_EQ(r->map.ny(), c.ny);
    EXPECT_EQ(r->map.typX, "nm-1");
    EXPECT_DOUBLE_EQ(r->map.at(c.nx - 1, 0).x, c.axes.xmin + (c.nx - 1) * c.axes.xstep);
  }
}

// Source map whose value is its own x, so a remap shows where it sampled.
spectre XRamp(const char *name, double x0, double dx, double y0, double dy, int n = 201) {
  return RemapTest::Map(
      name, n, n, [&](int i, int) { return x0 + i * dx; }, x0, dx, y0, dy);
}
spectre YRamp(const char *name, double x0, double dx, double y0, double dy, int n = 201) {
  return RemapTest::Map(
      name, n, n, [&](int, int j) { return y0 + j * dy; }, x0, dx, y0, dy);
}

TEST_F(RemapTest, TiTftoQxQzSamplesTheSpecularLineAtQxZero) {
  const double lambda = 0.6;
  // xmin = xmax = 0 leaves a single column at qx = 0, with qz from 0.1 to 0.5.
  const auto r = RemapToGrid(GridRemap::TiTftoQxQz, XRamp("ti", 0, 0.01, 0, 0.01), lambda,
                             {0, 1, 0, 0.1, 0.1, 0.5}, "q");
  ASSERT_TRUE(r);
  const spectre &q = r->map;
  for (int j = 0; j < q.ny(); ++j) {
    const double qz = q.at(0, j).y;
    // The expected incident angle is λ(qz + 1e-6)/(4π), turned into degrees. Because the source
    // value equals its x, the remapped value is the angle it read.
    const double theta = lambda * (qz + 1e-6) / (4 * kPi) / kDeg;
    EXPECT_NEAR(q.at(0, j).val, theta, 1e-9) << qz;
  }
}

TEST_F(RemapTest, QxQztoTiTfGivesQxZeroOnTheDiagonal) {
  const double lambda = 0.5;
  // ti and tf both run from 0.1 to 1 degree in 0.1 steps, so each diagonal point has ti = tf and
  // must give qx = 0.
  const auto r = RemapToGrid(GridRemap::QxQztoTiTf, XRamp("qx", -0.2, 0.002, 0, 0.01), lambda,
                             {0.1, 0.1, 1, 0.1, 0.1, 1}, "a");
  ASSERT_TRUE(r);
  const spectre &a = r->map;
  for (int i = 0; i < a.nx(); ++i) {
    EXPECT_NEAR(a.at(i, i).val, 0, 1e-12);
    // Grid x holds ti and grid y holds tf. Row 0 expects qx = (cos tf − cos ti) · 2π / λ.
    const double ti = a.at(i, 0).x * kDeg;
    const double tf = a.at(i, 0).y * kDeg;
    EXPECT_NEAR(a.at(i, 0).val, (std::cos(tf) - std::cos(ti)) * 2 * kPi / lambda, 1e-9);
  }
}

TEST_F(RemapTest, PiPfCopyRemapsInvertEachOther) {
  const spectre ang = Map(
      "ang", 4, 3, [](int i, int j) { return i + 10.0 * j; }, 0.1, 0.2, 0.05, 0.3);
  // With the same λ both ways, the round trip must restore the coordinates to 1e-12, copy each
  // value and set every mon to 1.
  const auto pr = RemapTiTftoPiPf(ang, 0.8, "p");
  ASSERT_TRUE(pr);
  const auto backr = RemapPiPftoTiTf(*pr, 0.8, "back");
  ASSERT_TRUE(backr);
  const spectre &p = *pr;
  const spectre &back = *backr;
  EXPECT_EQ(back.nom, "back");
  EXPECT_EQ(p.typX, "nm-1");
  EXPECT_EQ(back.typY, "°");
  // Point (1, 0) has x = 0.3 degrees, so its Pi is 2π / 0.8 times 0.3 degrees in radians.
  EXPECT_NEAR(p.at(1, 0).x, 2 * kPi / 0.8 * 0.3 * kDeg, 1e-15);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(back.at(i, j).x, ang.at(i, j).x, 1e-12);
      EXPECT_NEAR(back.at(i, j).y, ang.at(i, j).y, 1e-12);
      EXPECT_EQ(back.at(i, j).val, ang.at(i, j).val);
      EXPECT_EQ(back.at(i, j).mon, 1);
    }
  const auto t = RemapTRVNtoPiPf(ang, 0.5, "t");
  ASSERT_TRUE(t);
  // Here the source x of 0.1 is divided by 1000 rather than converted from degrees.
  EXPECT_NEAR(t->at(0, 0).x, 2 * kPi / 0.5 * 0.1 / 1000, 1e-15);
}

TEST_F(RemapTest, HorizonCompanionKeepsOnlyExitAnglesAboveZero) {
  // TOF map: x = wavelength 1 ... 21 A, y = exit angle -2 ... 2 degrees, value 1.
  const spectre tof = Map(
      "tof", 201, 201, [](int, int) { return 1.0; }, 1, 0.1, -2, 0.02);
  const double ti = 1.0;
  // qx runs from -0.02 to 0.02 in 0.002 steps and qz from 0 to 0.4 in 0.02 steps, at an incidence
  // of 1 degree.
  const auto r =
      RemapToGrid(GridRemap::TOFtoQxQz, tof, ti, {-0.02, 0.002, 0.02, 0, 0.02, 0.4}, "q");
  ASSERT_TRUE(r && r->horizon);
  const spectre &q = r->map;
  const spectre &ah = *r->horizon;
  EXPECT_EQ(ah.nom, "q_AH");
  EXPECT_EQ(ah.typX, "");
  int below = 0, above = 0;
  for (int i = 0; i < q.nx(); ++i)
    for (int j = 0; j < q.ny(); ++j) {
      const double qx = q.at(i, j).x, qz = q.at(i, j).y;
      // The origin has no direction, and it stays 0.
      if (qx == 0 && qz == 0) {
        EXPECT_EQ(q.at(i, j).val, 0);
        continue;
      }
      const double s = std::sin(ti * kDeg);
      const double d = qz * s - qx * std::cos(ti * kDeg);
      // This recovers the sine of the exit angle for (qx, qz) at the fixed incidence. Outside [-1,
      // 1] no exit angle exists, and the map must be 0 there.
      const double arg = 2 * qz * d / (qx * qx + qz * qz) - s;
      if (arg < -1 || arg > 1) {
        EXPECT_EQ(q.at(i, j).val, 0);
        continue;
      }
      if (q.at(i, j).val == 0)
        continue; // outside the measured wavelengths
      // A negative exit angle must read 0 in the companion; any other exit angle must carry the
      // map's value unchanged.
      if (std::asin(arg) < 0) {
        ++below;
        EXPECT_EQ(ah.at(i, j).val, 0);
      } else {
        ++above;
        EXPECT_EQ(ah.at(i, j).val, q.at(i, j).val);
      }
    }
  // Both counts must be positive, so the grid really straddles the horizon.
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
  for (auto kind : {GridRemap::TOFtoPiPf, GridRemap::TOFtoPmPp, GridRemap::TiTftoPmPp})
    EXPECT_TRUE(HasHorizonCompanion(kind));
  EXPECT_FALSE(HasHorizonCompanion(GridRemap::QxQztoTOF));
}

TEST_F(RemapTest, TofPiPfSamplesWavelengthAndAngle) {
  const double ti = 2.0;
  const RemapAxes axes{0.2, 0.05, 0.4, 0.1, 0.05, 0.3};
  // One source ramps wavelength along x and the other ramps exit angle along y. Both go onto the
  // same axes, so each grid point yields the wavelength and the angle it sampled.
  const auto plr =
      RemapToGrid(GridRemap::TOFtoPiPf, XRamp("lam", 1, 0.1, -1, 0.05), ti, axes, "pl");
  const auto par =
      RemapToGrid(GridRemap::TOFtoPiPf, YRamp("ang", 1, 0.1, -1, 0.05), ti, axes, "pa");
  ASSERT_TRUE(plr && par);
  const spectre &pl = plr->map;
  const spectre &pa = par->map;
  EXPECT_EQ(pl.typX, "au");
  for (int i = 0; i < pl.nx(); ++i)
    for (int j = 0; j < pl.ny(); ++j) {
      const double pi = pl.at(i, j).x, pf = pl.at(i, j).y;
      const double si = std::sin(ti * kDeg);
      // The expected wavelength is 10 · 2π · sin ti / pi, and the expected angle is asin(sin ti ·
      // pf / pi) in degrees.
      EXPECT_NEAR(pl.at(i, j).val, 10 * 2 * kPi * si / pi, 1e-9);
      EXPECT_NEAR(pa.at(i, j).val, std::asin(si * pf / pi) / kDeg, 1e-9);
    }
}

TEST_F(RemapTest, EmptySourceIsRefusedWithoutResult) {
  // ny = 0 leaves the map without points. Each call logs its own name together with the source
  // name.
  const spectre e = Map("nope", 3, 0, [](int, int) { return 0.0; });
  EXPECT_FALSE(RemapToGrid(GridRemap::TOFtoPmPp, e, 1, {0, 1, 1, 0, 1, 1}, "r"));
  EXPECT_TRUE(Logged("!! RemapTOFtoPmPp: nope is empty"));
  EXPECT_FALSE(RemapTiTftoPiPf(e, 1, "r"));
  EXPECT_TRUE(Logged("!! RemapTiTftoPiPf: nope is empty"));
  EXPECT_FALSE(ConvertL2Q(e, 1, "r"));
  EXPECT_TRUE(Logged("!! ConvertL2Q: nope is empty"));
}

TEST_F(RemapTest, ConvertL2QReversesTheOrder) {
  spectre l;
  l.nom = "l";
  l.ResetGrid(3, 1, 1);
  for (int i = 0; i < 3; ++i) {
    // Wavelengths 0.2, 0.4 and 0.8 carry the values 1, 2 and 3.
    l.at(i).x = 0.2 * (1 << i);
    l.at(i).val = i + 1;
  }
  const auto r = ConvertL2Q(l, 1, "q");
  ASSERT_TRUE(r);
  const spectre &q = *r;
  EXPECT_EQ(q.nom, "q");
  // q = 4π sin(1°) / λ, so the largest wavelength gives the smallest q. The order is reversed to
  // keep q ascending, and q[0] comes from λ = 0.8 with value 3.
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
  // Lookup ignores case. The name of the separate RemapTiTftoPiPf function is not a grid kind.
  EXPECT_EQ(GridRemapByName("remaptoftoqxqz"), GridRemap::TOFtoQxQz);
  EXPECT_FALSE(GridRemapByName("RemapTiTftoPiPf"));
}

} // namespace
} // namespace dravone
