#include "ops/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ops/spectrum_builders.h"

namespace dravone {
namespace {

using testing::LooseMap;

TEST(SurfaceMatrix, AxesStandInRowAndColumnZero) {
  // 2 x 3 image, x = 10, 20 and y = 1, 2, 3.
  const spectre s = LooseMap(
      "S", 2, 3, [](int i, int j) { return 100.0 * i + j; }, 10, 10, 1, 1);
  const auto d = LoadSurface(s);
  ASSERT_TRUE(d);
  const SurfaceMatrix &m = d->linear;
  ASSERT_EQ(m.rows, 3);
  ASSERT_EQ(m.cols, 4);
  EXPECT_EQ((std::vector<float>{m.at(0, 0), m.at(1, 0), m.at(2, 0)}),
            (std::vector<float>{0, 10, 20}));
  EXPECT_EQ((std::vector<float>{m.at(0, 0), m.at(0, 1), m.at(0, 2), m.at(0, 3)}),
            (std::vector<float>{0, 1, 2, 3}));
  EXPECT_EQ(m.at(2, 3), 102.0f); // point (1, 2)
  EXPECT_EQ(d->log.at(2, 0), 20.0f);
  EXPECT_FLOAT_EQ(d->log.at(2, 3), std::log10(102.0f));
}

TEST(SurfaceMatrix, DataRangeAndLogOfZeroAndNegatives) {
  const auto flat = LoadSurface(LooseMap("F", 3, 2, [](int, int) { return 5.0; }));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->range.lo, 5);
  EXPECT_EQ(flat->range.hi, 5);

  const auto mixed = LoadSurface(LooseMap("M", 3, 1, [](int i, int) {
    return std::vector{-2.0, 7.0, 0.0}[i];
  }));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->range.lo, -2);
  EXPECT_EQ(mixed->range.hi, 7);
  EXPECT_EQ(mixed->linear.at(1, 1), -2.0f);
  EXPECT_TRUE(std::isnan(mixed->log.at(1, 1)));
  EXPECT_EQ(mixed->linear.at(3, 1), 0.0f);
  EXPECT_TRUE(std::isinf(mixed->log.at(3, 1)) && mixed->log.at(3, 1) < 0);
}

TEST(SurfaceControls, LightArrowsWrapAndStop) {
  EXPECT_EQ(TurnLightAzimuth(355, true), 0);
  EXPECT_EQ(TurnLightAzimuth(0, false), 355);
  EXPECT_EQ(TurnLightAzimuth(105, true), 110);
  int up = 80, down = -80;
  for (int k = 0; k < 10; ++k) {
    up = TiltLightElevation(up, true);
    down = TiltLightElevation(down, false);
  }
  EXPECT_EQ(up, 90);
  EXPECT_EQ(down, -90);
}

TEST(SurfaceControls, AspectFactorOfTheSlider) {
  EXPECT_DOUBLE_EQ(AspectFactor(0), 1);
  EXPECT_DOUBLE_EQ(AspectFactor(110), 11);
  EXPECT_DOUBLE_EQ(AspectFactor(-51), 0);
  EXPECT_NEAR(AspectFactor(1000), 91.9, 0.01);
  // Below -51 the factor would turn the map over; the drawing keeps a thin map.
  EXPECT_DOUBLE_EQ(DrawnAspectFactor(-100), 0.04);
  EXPECT_DOUBLE_EQ(DrawnAspectFactor(110), 11);
}

TEST(SurfaceControls, PaletteRowsAndInterpolation) {
  const auto rainbow = SurfacePalette(2);
  EXPECT_EQ(rainbow[3], 0x0000FFu);
  EXPECT_EQ(SurfacePalette(5)[4], 0xFFFFFFu);
  EXPECT_EQ(PaletteColour(rainbow, 0), 0x000000u);
  EXPECT_EQ(PaletteColour(rainbow, 1), 0xE00000u);
  EXPECT_EQ(PaletteColour(rainbow, 3.0 / 8), 0x0000FFu);
  EXPECT_EQ(PaletteColour(rainbow, std::nan("")), 0x000000u);
  // Half-way between 000000 and 600000.
  EXPECT_EQ(PaletteColour(rainbow, 1.0 / 16), 0x300000u);
}

TEST(HeightLine, CrossesEveryCellOfARampOnce) {
  // val = x on a 4 x 3 grid: the line at 1.5 is the vertical x = 1.5.
  const auto d = LoadSurface(LooseMap("R", 4, 3, [](int i, int) { return double(i); }));
  ASSERT_TRUE(d);
  const auto segs = HeightLine(d->linear, 1.5);
  ASSERT_EQ(segs.size(), 2u); // two cells along y
  for (const LineSegment &s : segs) {
    EXPECT_DOUBLE_EQ(s.x1, 1.5);
    EXPECT_DOUBLE_EQ(s.x2, 1.5);
    EXPECT_DOUBLE_EQ(std::fabs(s.y2 - s.y1), 1);
  }
  EXPECT_TRUE(HeightLine(d->linear, 10).empty());
  // A saddle gives two segments in its cell.
  const auto saddle =
      LoadSurface(LooseMap("S", 2, 2, [](int i, int j) { return i == j ? 1.0 : 0.0; }));
  EXPECT_EQ(HeightLine(saddle->linear, 0.5).size(), 2u);
}

TEST(CrossSection, OneSampleMakesNoCurve) {
  const spectre s = LooseMap("S", 5, 5, [](int i, int) { return double(i); });
  const auto one = CrossSection(s, 1, 1, 3, 1, 1);
  EXPECT_FALSE(CrossSectionCurve(one));
  const auto samples = CrossSection(s, 0, 0, 4, 3, 6);
  ASSERT_EQ(samples.size(), 6u);
  EXPECT_DOUBLE_EQ(samples.back().distance, 5);
  const auto cs = CrossSectionCurve(samples);
  ASSERT_TRUE(cs);
  EXPECT_EQ(cs->nom, "CS");
  EXPECT_EQ(cs->nx(), 6);
  EXPECT_DOUBLE_EQ(cs->at(5).x, 5);
  EXPECT_NEAR(cs->at(5).val, 4, 1e-9);
}

TEST(Cursors, CutsCarryTheirAxisTagsAndNoneOutsideTheImage) {
  spectre s = LooseMap("I", 4, 3, [](int i, int j) { return 10.0 * i + j; });
  s.typX = "tx";
  s.typY = "ty";
  const auto cuts = CursorCuts(s, 2, 1, 2);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].nom, "C2H");
  EXPECT_EQ(cuts[0].typX, "tx");
  EXPECT_EQ(cuts[0].at(3).val, 32);
  EXPECT_EQ(cuts[1].nom, "C2V");
  EXPECT_EQ(cuts[1].typX, "ty");
  EXPECT_EQ(cuts[1].at(2).val, 12);
  EXPECT_TRUE(CursorCuts(s, 1, 3.5, 1).empty());
  EXPECT_TRUE(CursorCuts(s, 1, 1, -0.1).empty());

  const auto proj = CursorProjections(s, 3, 0, 2, 1);
  ASSERT_EQ(proj.size(), 2u);
  EXPECT_EQ(proj[0].nom, "PV");
  EXPECT_EQ(proj[0].typX, "tx");
  EXPECT_EQ(proj[1].nom, "PH");
  EXPECT_EQ(proj[1].typX, "ty");
}

TEST(ExtractSelection, SnapsCursorsToTheGrid) {
  const spectre s = LooseMap("I", 10, 12, [](int i, int j) { return 100.0 * i + j; });
  const auto e = ExtractSnappedSelection(s, 2.4, 3.6, 5.2, 7.9);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nom, "I_e");
  ASSERT_EQ(e->nx(), 5); // columns 2..6
  ASSERT_EQ(e->ny(), 6); // rows 3..8
  EXPECT_EQ(e->at(0, 0).x, 2);
  EXPECT_EQ(e->at(0, 0).y, 3);
  EXPECT_EQ(e->at(4, 5).val, 608);
  // Cursor 2 on the last column and row stays inside the image.
  const auto edge = ExtractSnappedSelection(s, 7, 9, 9, 11);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->nx(), 3);
  EXPECT_EQ(edge->ny(), 3);
  EXPECT_EQ(edge->at(2, 2).val, 911);
}

TEST(GetByNumber, FirstNameInAlphabeticalOrder) {
  EXPECT_EQ(FirstNameWithNumber({"b77.nxs", "a177.2D", "c.2D"}, 77), "a177.2D");
  EXPECT_FALSE(FirstNameWithNumber({"a1.2D"}, 77));
}

} // namespace
} // namespace dravone
