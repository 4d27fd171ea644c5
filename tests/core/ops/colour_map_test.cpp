/*
 * Tests the colour-map layer. `ZLevel` turns a value into a level 0..255 on a linear or log scale,
 * and `PaintLevels` fills a byte map row by row, returning sums and the non-finite cells. Also
 * covered: automatic z range selection, the palettes built from HSL and custom gauges, and the
 * formatting and spacing of colour-scale labels. The bulk test checks `PaintLevels` cell by cell
 * against `ZLevel`, so the two must stay in agreement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ops/colour_map.h"
#include "ops/projections.h"

using namespace dravone;

namespace {

// One expectation: `value` mapped between `zmin` and `zmax`, log or linear, must give `level`.
struct LevelCase {
  double value, zmin, zmax;
  bool log;
  int level;
};

TEST(ZLevel, LinearLogAndEqualLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1.5 in 1..2 is 127.5, which rounds to 128. Values at or below zero on a log scale, NaN, and
  // values below zmin all give 0. Equal limits give the middle level 128.
  const LevelCase cases[] = {
      {0.5, 1, 2, false, 0},    {1, 1, 2, false, 0},     {1.5, 1, 2, false, 128},
      {2, 1, 2, false, 255},    {3, 1, 2, false, 255},   {1, 0, 510, false, 0}, // 0.5 to even
      {3, 0, 510, false, 2},                                                    // 1.5 to even
      {10, 1, 100, true, 128},  {0, 1, 100, true, 0},    {-5, 1, 100, true, 0},
      {100, 1, 100, true, 255}, {5.5, 5, 5, false, 128}, {nan, 0, 1, false, 0},
      {nan, 1, 10, true, 0},
  };
  for (const LevelCase &c : cases)
    EXPECT_EQ(ZLevel(c.value, c.zmin, c.zmax, c.log), c.level)
        << c.value << " in " << c.zmin << ".." << c.zmax << (c.log ? " log" : "");
}

TEST(PaintLevels, RowJHoldsThePointsOfThatRowAndAgreesWithZLevel) {
  spectre s;
  s.ResetGrid(3, 2, 2); // the second z plane is never read
  const double v[3][2] = {{1, 50}, {3, 100}, {0, 7}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      s.at(i, j, 0).val = v[i][j];
      s.at(i, j, 1).val = 1e9;
    }
  for (bool log : {false, true}) {
    // Rows are 4 bytes wide for 3 points, and the map is prefilled with 0xAB so any write into
    // padding would show.
    std::vector<std::uint8_t> map(2 * 4, 0xAB);
    PaintLevels(s, 1, 100, log, map, 4);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j)
        EXPECT_EQ(map[static_cast<std::size_t>(j * 4 + i)], ZLevel(v[i][j], 1, 100, log))
            << i << "," << j;
    EXPECT_EQ(map[3], 0xAB) << "padding of the row untouched";
  }
}

TEST(PaintLevels, WholeImagesGetTheLevelsOfZLevelAndTheSumsOfTheirOperations) {
  // Values spread over decades, exact ties of both scales, and the odd ones.
  std::vector<double> values;
  std::uint64_t seed = 12345;
  // A 64-bit linear congruential sequence, wrapping modulo 2^64. Its top 53 bits times 2^-53 give
  // a uniform u in [0, 1), and 10^(−3 + 9u) spreads values over 1e-3..1e6.
  for (int n = 0; n < 20000; ++n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    values.push_back(std::pow(10.0, -3 + 9.0 * static_cast<double>(seed >> 11) * 0x1p-53));
  }
  for (int k = -3; k < 520; ++k)
    values.push_back(k); // linear ties at the odd integers of 0..510
  for (int k = 0; k < 256; ++k)
    values.push_back(std::pow(10.0, 4.0 * (k + 0.5) / 255)); // log edges of 1..1e4
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {0.0, -5.0, -inf, inf, std::numeric_limits<double>::quiet_NaN(), 1e-300})
    values.push_back(v);
  // ny rounds up so every value fits; the last row is partly filled.
  const int nx = 7, ny = static_cast<int>((values.size() + nx - 1) / nx);
  spectre s;
  s.ResetGrid(nx, ny, 2);
  for (std::size_t n = 0; n < values.size(); ++n) {
    specpoint &p = s.at(static_cast<int>(n) % nx, static_cast<int>(n) / nx, 0);
    p.val = values[n];
    // x and y equal the grid indexes, so the box test below selects cells by coordinate.
    p.x = static_cast<int>(n) % nx;
    p.y = static_cast<int>(n) / nx;
  }
  s.at(3, 4, 1).val = 1e6; // other planes count in the total only
  const struct {
    double zmin, zmax;
    bool log;
  } scales[] = {{0, 510, false},
                {1, 1e4, true},
                {1e-3, 1e6, true},
                {5, 5, false},
                {7, 7, true},
                {100, 1, false},
                {0, 100, true},
                // Log ranges with several edges per binary octave's slice, and
                // with many octaves per level.
                {2, 2.001, true},
                {1e-300, 1e300, true},
                {0.3, 700, true}};
  s.at(6, ny - 1, 0).val = 1; // the last row's padding cells
  for (const auto &z : scales) {
    std::vector<std::uint8_t> map(static_cast<std::size_t>(ny) * nx);
    // As the check below reads it, the box takes x in 1..4 and y in 2..900.
    const BoxBounds box{1, 2, 4, 900};
    // The stride equals nx here, so the map has no padding bytes.
    const MapSums sums = PaintLevels(s, z.zmin, z.zmax, z.log, map, nx, &box);
    int wrong = 0;
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        wrong += map[static_cast<std::size_t>(j * nx + i)] !=
                 ZLevel(s.at(i, j, 0).val, z.zmin, z.zmax, z.log);
    EXPECT_EQ(wrong, 0) << z.zmin << ".." << z.zmax << (z.log ? " log" : "");
    // The sums leave the NaN and the two infinities out, in the order of Total.
    double total = 0, inBox = 0;
    // The total covers points on every plane, so the 1e6 on plane 1 is included; the box sum below
    // reads plane 0 only.
    for (const specpoint &q : s.points())
      total += std::isfinite(q.val) ? q.val : 0;
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        const specpoint &q = s.at(i, j, 0);
        if (std::isfinite(q.val) && 1 <= q.x && q.x <= 4 && 2 <= q.y && q.y <= 900)
          inBox += q.val;
      }
    EXPECT_EQ(sums.total, total);
    EXPECT_EQ(sums.box, inBox);
    EXPECT_EQ(sums.nonFinite, 3u);
  }
}

TEST(AutoZ, NonFiniteValuesAreLeftOutAndListed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  spectre s;
  s.ResetGrid(3, 2, 1);
  // Only -1, 2 and 7 are finite, so the automatic range is -1..7 and the total is 8.
  const double values[] = {nan, 2, -inf, 7, inf, -1}; // (i, j) at j * 3 + i
  for (int n = 0; n < 6; ++n)
    s.at(n % 3, n / 3).val = values[n];
  EXPECT_EQ(AutoZRange(s, false), std::make_pair(-1.0, 7.0));
  const FiniteRange r = FiniteValueRange(s);
  EXPECT_EQ(r.count, 3u);
  std::vector<std::uint8_t> map(6);
  std::vector<std::size_t> cells;
  const MapSums sums = PaintLevels(s, -1, 7, false, map, 3, nullptr, &cells);
  // The listed cells are map offsets j × 3 + i of the NaN and the two infinities.
  EXPECT_EQ(cells, (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_EQ(sums.total, 8.0);
  EXPECT_EQ(sums.nonFinite, 3u);
  EXPECT_EQ(map[1], 96); // 2 of -1..7: 255 * 3 / 8 = 95.6
  // Nothing finite: a usable range all the same, every cell listed.
  for (int n = 0; n < 6; ++n)
    s.at(n % 3, n / 3).val = nan;
  EXPECT_EQ(AutoZRange(s, false), std::make_pair(0.0, 1.0));
  EXPECT_EQ(PaintLevels(s, 0, 1, false, map, 3, nullptr, &cells).total, 0.0);
  EXPECT_EQ(cells.size(), 6u);
  // Their colour is none of the palette's levels, plain or inverted.
  for (int k = 0; k < kPaletteCount - 1; ++k)
    for (bool inverted : {false, true}) {
      // The loop stops one short of `kPaletteCount` and tries each kind both plain and inverted.
      const auto kind = static_cast<PaletteKind>(k);
      const Palette p = BuildPalette(kind, inverted);
      EXPECT_EQ(std::count(p.begin(), p.end(), NonFiniteColour(kind)), 0) << k << inverted;
    }
}

TEST(AutoZ, LogarithmicScaleLiftsAMinimumAtOrBelowZero) {
  spectre s;
  s.ResetGrid(2, 1, 1);
  s.at(0).val = 0;
  s.at(1).val = 500;
  // On a log scale the minimum of 0 is lifted; with 500 as maximum it becomes 5. A positive
  // minimum such as 2 is kept.
  EXPECT_EQ(AutoZRange(s, false), std::make_pair(0.0, 500.0));
  EXPECT_EQ(AutoZRange(s, true), std::make_pair(5.0, 500.0));
  EXPECT_EQ(LogSwitchMinimum(0, 500), 5);
  EXPECT_EQ(LogSwitchMinimum(2, 500), 2);
}

std::uint32_t Rgb(int r, int g, int b) {
  // Packs an opaque ARGB colour: alpha 0xFF in the top byte, then red, green and blue.
  return 0xFF000000u | static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

TEST(Palettes, EntriesFollowTheHslTable) {
  EXPECT_EQ(BuildPalette(PaletteKind::Gray, false)[0], Rgb(0, 0, 0));
  EXPECT_EQ(BuildPalette(PaletteKind::Gray, false)[255], Rgb(255, 255, 255));
  EXPECT_EQ(BuildPalette(PaletteKind::Gray, true)[0], Rgb(255, 255, 255));
  EXPECT_EQ(BuildPalette(PaletteKind::Rainbow, false)[0], Rgb(255, 0, 0));
  // H 0.8, S 0.7, L 0.1 worked by hand: M2 = 0.17, M1 = 0.03.
  EXPECT_EQ(BuildPalette(PaletteKind::Red, false)[0], Rgb(36, 8, 43));
  EXPECT_EQ(BuildPalette(PaletteKind::Blue, false)[0], Rgb(0, 0, 0));
  EXPECT_EQ(BuildPalette(PaletteKind::Blue, true)[0], Rgb(255, 255, 255));

  // The gauges drive the custom palette: no saturation and lightness t is gray.
  CustomGauges g;
  // With both saturations and hues at 0 and lightness running from 100 down to 0, the custom
  // palette matches the gray one entry for entry.
  g.h1 = g.h2 = g.s1 = g.s2 = g.l2 = 0;
  g.l1 = 100;
  EXPECT_EQ(BuildPalette(PaletteKind::Custom, false, g), BuildPalette(PaletteKind::Gray, false));
  // `BuildPalettes` builds every kind at once with the same inversion flag and gauges.
  const auto all = BuildPalettes(true, g);
  EXPECT_EQ(all[static_cast<int>(PaletteKind::Custom)], BuildPalette(PaletteKind::Custom, true, g));
  // Inverted custom: the saturation becomes 1 - 0, so entry 0 is red at full lightness.
  EXPECT_EQ(all[static_cast<int>(PaletteKind::Custom)][0], Rgb(255, 255, 255));
  // Every entry of every palette must carry alpha 0xFF.
  for (const Palette &p : all)
    for (std::uint32_t c : p)
      ASSERT_EQ(c >> 24, 0xFFu) << "opaque";
}

TEST(ColourScale, NumbersInTheGeneralFormatWithTheirDigits) {
  const struct {
    double v;
    int digits;
    const char *text;
  } cases[] = {{100, 1, "1E+002"},
               {75, 1, "8E+001"},
               {50, 1, "5E+001"},
               {25, 1, "3E+001"},
               {0, 1, "0"},
               {5, 1, "5"},
               {0.25, 1, "0.3"},
               {-75, 1, "-8E+001"},
               {1.2e-5, 1, "0.00001"},
               {1e-6, 1, "1E-006"},
               {9.6, 1, "1E+001"},
               {1234567, 1, "1E+006"},
               {17.5, 2, "18"},
               {12.5, 2, "13"},
               {20, 2, "20"},
               {100, 2, "1E+002"},
               {100, 3, "100"},
               {1750, 3, "1.75E+003"},
               {0.35, 1, "0.4"},
               {9.96, 2, "10"},
               {99.96, 3, "100"},
               {1.5, 3, "1.5"},
               {-0.0123456, 4, "-0.01235"},
               {3.51904e-42, 6, "3.51904E-042"},
               {123456789012345.0, 15, "123456789012345"},
               {2.5, 0, "3"}};
  // Ties round away from zero: 12.5 gives 13 and 0.25 gives 0.3. The E form appears once the
  // exponent reaches the digit count, so 100 prints as 1E+002 at 2 digits and as 100 at 3. A
  // 5-digit-below exponent still prints fixed, while 1e-6 switches to E, and 0 digits acts like 1.
  for (const auto &c : cases)
    EXPECT_EQ(ScaleNumber(c.v, c.digits), c.text) << c.v << " to " << c.digits;
}

TEST(ColourScale, NeighbouringLabelsReadDifferently) {
  using Texts = std::vector<std::string>;
  const struct {
    std::vector<double> values;
    Texts texts;
  } cases[] = {
      // The 10 to 20 scale that read "2E+001" three times.
      {{20, 17.5, 15, 12.5, 10}, {"20", "18", "15", "13", "10"}},
      {{100, 75, 50, 25, 0}, {"1E+002", "8E+001", "5E+001", "3E+001", "0"}},
      {{3.51904e-42, 2.63928e-42, 1.75952e-42, 8.7976e-43, 0},
       {"4E-042", "3E-042", "2E-042", "9E-043", "0"}},
      // A narrow range far from zero needs many digits.
      {{3.51905e-42, 3.5190475e-42, 3.519045e-42, 3.5190425e-42, 3.51904e-42},
       {"3.51905E-042", "3.519048E-042", "3.519045E-042", "3.519043E-042", "3.51904E-042"}},
      {{1001, 1000.75, 1000.5, 1000.25, 1000}, {"1001", "1000.8", "1000.5", "1000.3", "1000"}},
      // Mixed signs and magnitudes.
      {{2e6, 1.5e6 - 0.25, 1e6 - 0.5, 5e5 - 0.75, -1},
       {"2E+006", "1.5E+006", "1E+006", "5E+005", "-1"}},
      {{0.001, 0.0005, 0, -0.0005, -0.001}, {"0.001", "0.0005", "0", "-0.0005", "-0.001"}},
      // Equal values cannot differ and do not ask for digits.
      {{5, 5, 5, 5, 5}, {"5", "5", "5", "5", "5"}},
      // Only beyond 15 digits apart: 15 digits, the most a label carries.
      {{1 + 1e-15, 1}, {"1", "1"}},
  };
  // Digits are added until neighbouring labels differ, capped at 15.
  for (const auto &c : cases)
    EXPECT_EQ(DistinctScaleNumbers(c.values), c.texts) << c.values.front();
}

TEST(ColourScale, FiveLabelsTopToBottom) {
  // Five labels run from the maximum at y 0 down to the minimum at y 244 in a 256-pixel scale.
  const auto lin = ColourScaleLabels(0, 100, false, 256);
  const char *texts[] = {"1E+002", "8E+001", "5E+001", "3E+001", "0"};
  const int ys[] = {0, 55, 122, 189, 244};
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(lin[n].text, texts[n]);
    EXPECT_EQ(lin[n].y, ys[n]);
  }
  // Logarithmic: the way is taken in log10.
  const auto log = ColourScaleLabels(1, 100, true, 200);
  // Steps of 0.5 in log10: 10^1.5 ≈ 31.6 prints 3E+001, and 10^0.5 ≈ 3.16 prints 3.
  const double values[] = {100, std::pow(10, 1.5), 10, std::pow(10, 0.5), 1};
  for (int n = 0; n < 5; ++n)
    EXPECT_NEAR(log[n].value, values[n], 1e-9 * values[n]);
  EXPECT_EQ(log[1].text, "3E+001");
  EXPECT_EQ(log[3].text, "3");
}

} // namespace
