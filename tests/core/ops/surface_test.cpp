/*
 * Checks surface preparation and the helpers around it. LoadSurface packs a map into a matrix with
 * x in column 0, y in row 0 and points from (1, 1) on, together with a log10 copy and the data
 * range; later tests read that matrix to find height lines. The remaining tests check pure
 * functions on their own: light and aspect controls, palette interpolation, cross sections, cursor
 * cuts and projections, snapped extraction, lookup of a name by number, block decimation, scale
 * labels and round ticks.
 */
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
  // One more row than x points and one more column than y points, since row 0 and column 0 hold
  // the axes.
  ASSERT_EQ(m.rows, 3);
  ASSERT_EQ(m.cols, 4);
  EXPECT_EQ((std::vector<float>{m.at(0, 0), m.at(1, 0), m.at(2, 0)}),
            (std::vector<float>{0, 10, 20}));
  EXPECT_EQ((std::vector<float>{m.at(0, 0), m.at(0, 1), m.at(0, 2), m.at(0, 3)}),
            (std::vector<float>{0, 1, 2, 3}));
  // Point (i, j) sits at matrix cell (i + 1, j + 1), so point (1, 2) = 100 + 2 sits at (2, 3).
  EXPECT_EQ(m.at(2, 3), 102.0f); // point (1, 2)
  // The log matrix keeps its x axis at 20 and does not take the log of it; only the data cells are
  // converted.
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
  // log10 of -2 is NaN and log10 of 0 is negative infinity; the range still spans -2 to 7.
  EXPECT_TRUE(std::isnan(mixed->log.at(1, 1)));
  EXPECT_EQ(mixed->linear.at(3, 1), 0.0f);
  EXPECT_TRUE(std::isinf(mixed->log.at(3, 1)) && mixed->log.at(3, 1) < 0);
}

TEST(SurfaceControls, LightArrowsWrapAndStop) {
  // The azimuth moves in steps of 5 degrees and wraps at 360 in both directions.
  EXPECT_EQ(TurnLightAzimuth(355, true), 0);
  EXPECT_EQ(TurnLightAzimuth(0, false), 355);
  EXPECT_EQ(TurnLightAzimuth(105, true), 110);
  int up = 80, down = -80;
  for (int k = 0; k < 10; ++k) {
    up = TiltLightElevation(up, true);
    down = TiltLightElevation(down, false);
  }
  // Ten steps of the elevation stop at ±90 instead of running past it.
  EXPECT_EQ(up, 90);
  EXPECT_EQ(down, -90);
}

TEST(SurfaceControls, AspectFactorOfTheSlider) {
  EXPECT_DOUBLE_EQ(AspectFactor(0), 1);
  EXPECT_DOUBLE_EQ(AspectFactor(110), 11);
  EXPECT_DOUBLE_EQ(AspectFactor(-51), 0);
  // The slider values 0, 110 and -51 give the factors 1, 11 and 0.
  EXPECT_NEAR(AspectFactor(1000), 91.9, 0.01);
  // Below -51 the factor would turn the map over; the drawing keeps a thin map.
  EXPECT_DOUBLE_EQ(DrawnAspectFactor(-100), 0.04);
  EXPECT_DOUBLE_EQ(DrawnAspectFactor(110), 11);
}

TEST(SurfaceControls, PaletteRowsAndInterpolation) {
  const auto rainbow = SurfacePalette(2);
  // Palette entries fall at eighths of the scale, so 3/8 returns entry 3 exactly and 1/16 lies
  // half-way between entries 0 and 1; a NaN position returns entry 0.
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
  // The values equal i on 4 × 3 points, so level 1.5 crosses between columns 1 and 2 once in each
  // of the 2 cells along y.
  const auto segs = HeightLine(d->linear, 1.5);
  ASSERT_EQ(segs.size(), 2u); // two cells along y
  for (const LineSegment &s : segs) {
    EXPECT_DOUBLE_EQ(s.x1, 1.5);
    EXPECT_DOUBLE_EQ(s.x2, 1.5);
    EXPECT_DOUBLE_EQ(std::fabs(s.y2 - s.y1), 1);
  }
  // A level above every value crosses no cell.
  EXPECT_TRUE(HeightLine(d->linear, 10).empty());
  // A saddle gives two segments in its cell.
  const auto saddle =
      LoadSurface(LooseMap("S", 2, 2, [](int i, int j) { return i == j ? 1.0 : 0.0; }));
  EXPECT_EQ(HeightLine(saddle->linear, 0.5).size(), 2u);
}

TEST(CrossSection, OneSampleMakesNoCurve) {
  const spectre s = LooseMap("S", 5, 5, [](int i, int) { return double(i); });
  // A section sampled only once makes no curve.
  const auto one = CrossSection(s, 1, 1, 3, 1, 1);
  EXPECT_FALSE(CrossSectionCurve(one));
  // From (0, 0) to (4, 3) is a 3-4-5 triangle, so the last of the six samples lies at distance 5
  // and reads val = i = 4.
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
  // Cursor 2 at x = 1, y = 2. The horizontal cut runs along i at j = 2, so point 3 reads 10 × 3 +
  // 2 = 32; the vertical cut runs along j at i = 1, so point 2 reads 12.
  const auto cuts = CursorCuts(s, 2, 1, 2);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].nom, "C2H");
  EXPECT_EQ(cuts[0].typX, "tx");
  EXPECT_EQ(cuts[0].at(3).val, 32);
  EXPECT_EQ(cuts[1].nom, "C2V");
  EXPECT_EQ(cuts[1].typX, "ty");
  EXPECT_EQ(cuts[1].at(2).val, 12);
  // y = 3.5 beyond the last row, or y = -0.1 before the first, gives no cut.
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
  // The selection widens outward: 2.4 and 3.6 go down to column 2 and row 3, while 5.2 and 7.9 go
  // up to 6 and 8. The last point (4, 5) is therefore (6, 8) = 608.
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
  // a177.2D sorts before b77.nxs and is returned for 77, so the digits may be part of a longer
  // number; c.2D has none.
  EXPECT_EQ(FirstNameWithNumber({"b77.nxs", "a177.2D", "c.2D"}, 77), "a177.2D");
  EXPECT_FALSE(FirstNameWithNumber({"a1.2D"}, 77));
}

// A 5 x 4 matrix with x = 0..4, y = 10..13 and value 10*i + j, into 2 x 2 points.
SurfaceMatrix Grid5x4() {
  SurfaceMatrix m;
  // Rows count the 5 x points plus the axis row, and columns count the 4 y points plus the axis
  // column.
  m.rows = 6;
  m.cols = 5;
  m.cells.assign(30, 0.0f);
  for (int i = 0; i < 5; ++i)
    m.at(i + 1, 0) = float(i);
  for (int j = 0; j < 4; ++j)
    m.at(0, j + 1) = float(10 + j);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j)
      m.at(i + 1, j + 1) = float(10 * i + j);
  return m;
}

TEST(DecimateSurface, BlocksTakeMeanCoordinatesAndMeanOrExtremeValues) {
  SurfaceMatrix m = Grid5x4();
  // Blocks of 3 x 2 points; the last column block holds 2 columns.
  const SurfaceMatrix mean = DecimateSurface(m, 2, 2, Decimation::Mean);
  ASSERT_EQ(mean.nx(), 2);
  ASSERT_EQ(mean.ny(), 2);
  EXPECT_EQ((std::vector<float>{mean.at(1, 0), mean.at(2, 0)}), (std::vector<float>{1, 3.5}));
  EXPECT_EQ((std::vector<float>{mean.at(0, 1), mean.at(0, 2)}), (std::vector<float>{10.5, 12.5}));
  EXPECT_FLOAT_EQ(mean.at(1, 1), 10.5f); // i 0..2, j 0..1
  EXPECT_FLOAT_EQ(mean.at(2, 2), 37.5f); // i 3..4, j 2..3

  // A single-pixel spike keeps its height with Extremes, and so does a hole.
  m.at(2, 2) = 1000; // point (1, 1)
  m.at(5, 4) = -50;  // point (4, 3)
  // With no mode given, the spike and the hole keep their heights (1000 and -50) instead of being
  // averaged away.
  const SurfaceMatrix peak = DecimateSurface(m, 2, 2);
  EXPECT_EQ(peak.at(1, 1), 1000.0f);
  EXPECT_EQ(peak.at(2, 2), -50.0f);

  // Non-finite values are left out; a block of them gives NaN.
  for (int i = 1; i <= 3; ++i)
    for (int j = 3; j <= 4; ++j)
      m.at(i, j) = i == 1 ? -INFINITY : NAN;
  const SurfaceMatrix gaps = DecimateSurface(m, 2, 2, Decimation::Mean);
  EXPECT_TRUE(std::isnan(gaps.at(1, 2)));
  EXPECT_TRUE(std::isfinite(gaps.at(1, 1)));

  // A matrix that fits comes back unchanged; a huge one is bounded.
  EXPECT_EQ(DecimateSurface(m, 5, 4).cells.size(), m.cells.size());
  SurfaceMatrix big;
  big.rows = big.cols = 2049;
  big.cells.assign(2049u * 2049u, 1.0f);
  // 2048 × 2048 points must come out no larger than 256 in each direction.
  const SurfaceMatrix small = DecimateSurface(big, 256, 256);
  EXPECT_LE(small.nx(), 256);
  EXPECT_LE(small.ny(), 256);
}

TEST(ScaleLabels, NeighboursReadApartAndEndsReadAsTheirValues) {
  struct Case {
    std::vector<double> values;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      // A data range ending at 0.989 reads 0.989, not 1 or 0.9.
      {{0.00319, 0.2, 0.4, 0.6, 0.8, 0.989}, {"0.00319", "0.2", "0.4", "0.6", "0.8", "0.989"}},
      // Tiny values keep their exponent.
      {{3.51904e-42, 5e-42, 1e-41}, {"3.52e-42", "5e-42", "1e-41"}},
      // Close values get the digits that tell them apart.
      {{1000.25, 1000.5, 1000.75}, {"1000.25", "1000.5", "1000.75"}},
      {{2.899, 2.8991}, {"2.899", "2.8991"}},
      {{-1.5e6, 0, 1.5e6}, {"-1.5e+06", "0", "1.5e+06"}},
      {{42.123456789}, {"42.1235"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScaleLabels(c.values), c.labels) << c.labels.front();
}

TEST(RoundTicks, StepsOfOneTwoFiveWithoutDrift) {
  // Ticks lie strictly inside the range, with round steps of 0.2 and 2 and no drift from summing,
  // since exact equality is required. Equal ends or an infinite end give no ticks.
  EXPECT_EQ(RoundTicks(0.00319, 0.989, 5), (std::vector<double>{0.2, 0.4, 0.6, 0.8}));
  EXPECT_EQ(RoundTicks(-3, 7, 5), (std::vector<double>{-2, 0, 2, 4, 6}));
  EXPECT_TRUE(RoundTicks(1, 1, 5).empty());
  EXPECT_TRUE(RoundTicks(0, INFINITY, 5).empty());
}

} // namespace
} // namespace dravone
