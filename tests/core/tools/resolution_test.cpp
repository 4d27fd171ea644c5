/*
 * Checks the detector resolution profile: the default settings give a trapezoid of counts sampled
 * in 1 mm steps, the point count and first abscissa follow from the span and step, and settings
 * that give no usable profile throw std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "tools/resolution.h"

namespace {

using dravone::ResolutionProfile;
using dravone::ResolutionSettings;

TEST(ResolutionProfile, DefaultsGiveTheTrapezoidOfTheTwoSlits) {
  const dravone::spectre p = ResolutionProfile({});
  EXPECT_EQ(p.nom, "resolution");
  ASSERT_EQ(p.nx(), 41);
  EXPECT_EQ(p.ny(), 1);
  // Every count is scaled by the same factor; at the top, 21 counts give 21 * 10000 / 37680 ≈
  // 5.573, the value checked after the loop.
  const double perRay = 10000 / (6000 * 6.28);
  for (int i = 0; i < p.nx(); ++i) {
    const double m = -20 + i;
    EXPECT_DOUBLE_EQ(p.at(i).x, m);
    // Counts rise by 2 per mm from 1 at -12 mm to 21 on the top from -2 to 2 mm.
    const double a = std::fabs(m);
    // For example, at m = 5 mm a - 2 = 3 and the count is 21 - 6 = 15; at 12 mm it is 1, and
    // beyond that 0.
    const int count = a <= 2 ? 21 : a <= 12 ? 21 - 2 * static_cast<int>(a - 2) : 0;
    EXPECT_NEAR(p.at(i).val, count * perRay, 1e-12) << "at " << m << " mm";
  }
  EXPECT_NEAR(p.at(20).val, 5.573, 5e-4);
}

TEST(ResolutionProfile, PointCountAndStartRoundHalvesToEven) {
  struct Case {
    double span, step;
    int points;
    double first;
  } cases[] = {{41, 1, 42, -20}, {43, 1, 44, -22}, {40, 0.5, 81, -20}, {0, 1, 1, 0}};
  for (const Case &c : cases) {
    ResolutionSettings s;
    s.detectorHalfSpan = c.span;
    s.step = c.step;
    const dravone::spectre p = ResolutionProfile(s);
    EXPECT_EQ(p.nx(), c.points) << "Y=" << c.span;
    EXPECT_DOUBLE_EQ(p.at(0).x, c.first) << "Y=" << c.span;
  }
}

TEST(ResolutionProfile, RefusesSettingsThatGiveNoProfile) {
  const auto with = [](auto change) {
    ResolutionSettings s;
    change(s);
    return s;
  };
  // Each entry changes one default: a zero or negative step, a NaN span, both distances 0, and a
  // span or step that would need an enormous number of points.
  const ResolutionSettings bad[] = {
      with([](ResolutionSettings &s) { s.step = 0; }),
      with([](ResolutionSettings &s) { s.step = -1; }),
      with([](ResolutionSettings &s) { s.detectorHalfSpan = NAN; }),
      with([](ResolutionSettings &s) { s.collimationDistance = s.detectorDistance = 0; }),
      with([](ResolutionSettings &s) { s.detectorHalfSpan = 1e300; }),
      with([](ResolutionSettings &s) { s.step = 1e-9; }),
  };
  for (const ResolutionSettings &s : bad)
    EXPECT_THROW(ResolutionProfile(s), std::invalid_argument);
}

} // namespace
