/*
 * Checks the reshaping operations: building a map from numbered curve files or from two maps,
 * extracting ranges, turning curves into rows or columns, appending rows and columns, regridding
 * and resampling, setting axes, flipping, and splicing two curves at an x. Results come back
 * either as an optional or as a result plus a list of warnings. Every refusal is expected to log a
 * line naming the operation and the spectrum. ReshapeTest builds inputs with the fixture's Curve
 * and Map and inspects its log. Concat1DTest writes real text files to a per-process temporary
 * directory and reads them back with its own loader.
 */
#include "ops/reshape.h"
#include <string>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/ops/workspace_fixture.h"

namespace dravone {
namespace {

class ReshapeTest : public testing::LooseSpectraTest {
protected:
  // Returns n values starting at from and spaced by step; for example, Range(4, 2) is 2, 3, 4, 5.
  static std::vector<double> Range(int n, double from = 0, double step = 1) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
      v[i] = from + i * step;
    return v;
  }
};

// Curve files for concat1D: the loader stands in for the native reader and
// reads "n v0 v1 ..." from a text file.
class Concat1DTest : public ReshapeTest {
protected:
  void SetUp() override {
    ReshapeTest::SetUp();
    // The process id in the name keeps test processes running at the same time from sharing a
    // directory.
    dir =
        std::filesystem::temp_directory_path() / ("dravone_concat1d_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // Removes the directory before the base TearDown, so the next test starts with no files.
    std::filesystem::remove_all(dir);
    ReshapeTest::TearDown();
  }
  // Writes run<k>.1D as the point count followed by the values, the format Load reads back.
  void Write(int k, std::vector<double> vals) {
    std::ofstream f(dir / ("run" + std::to_string(k) + ".1D"));
    f << vals.size();
    for (double v : vals)
      f << ' ' << v;
  }
  // Stands in for the reader Concat1D is given. If the count can't be read, n stays 0 and the
  // curve is left empty.
  static void Load(spectre &s, const std::string &path) {
    std::ifstream f(path);
    int n = 0;
    f >> n;
    s.resize(n, 1, 1);
    s.Reset();
    for (int i = 0; i < n; ++i)
      f >> s.at(i).val;
  }
  std::string Dir() const { return dir.string() + "/"; }
  std::filesystem::path dir;
};

TEST_F(Concat1DTest, RowsAreFileNumberOffsets) {
  for (int k : {10, 12, 14, 16})
    Write(k, {k * 1.0, k + 0.5, k + 0.25});
  // Each file becomes one column. x is the file number's offset from 10 (0, 2, 4, 6) and y is the
  // point index, so (r, 1) holds 10 + 2r + 0.5.
  const auto map = Concat1D(Dir(), "run", 10, 2, 16, ".1D", "map", Load);
  ASSERT_TRUE(map);
  const spectre &m = *map;
  EXPECT_EQ(m.nom, "map");
  ASSERT_EQ(m.nx(), 4);
  ASSERT_EQ(m.ny(), 3);
  EXPECT_EQ(m.typX, "raw");
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(m.at(r, 0).x, 2 * r);
    EXPECT_EQ(m.at(r, 2).y, 2);
    EXPECT_EQ(m.at(r, 1).val, 10 + 2 * r + 0.5);
  }
  EXPECT_EQ(Count(), 0);
}

TEST_F(Concat1DTest, MissingOrShortLaterFileGivesNothing) {
  Write(1, {1, 2, 3});
  Write(3, {1, 2});
  // The range 1..2 asks for run2.1D, which does not exist, and the log names its full path.
  EXPECT_FALSE(Concat1D(Dir(), "run", 1, 1, 2, ".1D", "map", Load));
  EXPECT_TRUE(Logged("!! echec ouverture : " + Dir() + "run2.1D n'existe pas"));
  Write(2, {1, 2, 3});
  // run3.1D now holds 2 values against 3 in the first file, and this mismatch refuses the whole
  // map.
  EXPECT_FALSE(Concat1D(Dir(), "run", 1, 1, 3, ".1D", "map", Load));
  EXPECT_TRUE(Logged("!! concat1D"));
  EXPECT_FALSE(Concat1D(Dir(), "run", 1, 0, 3, ".1D", "map", Load)); // step rounds to 0
}

TEST_F(ReshapeTest, Concat2DPlacesBOverA) {
  const spectre a = Map("a", 3, 3, [](int, int) { return 1.0; });
  const spectre b = Map(
      "b", 3, 3, [](int, int) { return 2.0; }, 2);
  const auto ab = Concat2D(a, b, "ab");
  EXPECT_TRUE(ab.warnings.empty());
  ASSERT_TRUE(ab.result);
  const spectre &r = *ab.result;
  EXPECT_EQ(r.nom, "ab");
  ASSERT_EQ(r.nx(), 5);
  ASSERT_EQ(r.ny(), 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(r.at(0, j).val, 1);
    EXPECT_EQ(r.at(1, j).val, 1);
    // At the shared x = 2, b's value 2 replaces a's 1. The result spans x = 0..4 in five columns.
    EXPECT_EQ(r.at(2, j).val, 2);
    EXPECT_EQ(r.at(4, j).val, 2);
    EXPECT_EQ(r.at(4, j).x, 4);
  }
}

TEST_F(ReshapeTest, Concat2DWarnsAndGoesOn) {
  spectre a = Map("a", 3, 3, [](int, int) { return 1.0; });
  a.typX = "mm";
  spectre b = Map(
      "b", 3, 2, [](int, int) { return 2.0; }, 0, 0.5, 0, 3);
  b.typY = "deg";
  const auto ab = Concat2D(a, b, "ab");
  // Warnings come in this fixed order, types before steps, and a result is still built.
  EXPECT_EQ(ab.warnings, (std::vector<std::string>{"X coordinate types not compatible",
                                                   "Y coordinate types not compatible",
                                                   "X step sizes not compatible",
                                                   "Y step sizes not compatible"}));
  EXPECT_TRUE(ab.result);
}

TEST_F(ReshapeTest, Extract1DSnapsToTheStep) {
  // x runs 0..9 with values 100..109. Both bounds, 2 and 5, are kept, which gives four points.
  const auto e = Extract1D(Curve("c", Range(10), Range(10, 100)), 2, 5, "e");
  ASSERT_TRUE(e);
  ASSERT_EQ(e->nx(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(e->at(i).x, 2 + i);
    EXPECT_EQ(e->at(i).val, 102 + i);
  }
}

TEST_F(ReshapeTest, Extract2DSnapsBoundsToGridLines) {
  const spectre m = Map(
      "m", 10, 8, [](int i, int j) { return i * 100.0 + j; }, 0, 0.5, 10, 2);
  // Bounds are taken down to the grid and may come in either order. x from 1.1 to 3.2 at step 0.5
  // gives columns 2 to 6. For y, (13.9 − 10) / 2 = 1.95 gives row 1 and (17 − 10) / 2 = 3.5 gives
  // row 3.
  const auto e = Extract2D(m, 3.2, 1.1, 13.9, 17, "e");
  ASSERT_TRUE(e);
  // x snaps to 1.0 ... 3.0 (columns 2 ... 6), y to 12 ... 16 (rows 1 ... 3).
  ASSERT_EQ(e->nx(), 5);
  ASSERT_EQ(e->ny(), 3);
  EXPECT_EQ(e->at(0, 0).x, 1.0);
  EXPECT_EQ(e->at(0, 0).y, 12);
  // The last point is column 6, row 3, so it holds 600 + 3.
  EXPECT_EQ(e->at(4, 2).val, 6 * 100.0 + 3);
  // Bounds beyond the map keep to its edge.
  const auto all = Extract2D(m, -50, 50, -50, 50, "all");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->nx(), 10);
  EXPECT_EQ(all->ny(), 8);
}

TEST_F(ReshapeTest, CurvesBecomeRowsAndColumns) {
  spectre c = Curve("c", {1, 2, 3}, {4, 5, 6});
  c.typX = "nm";
  const auto rowR = Convert1Dto2Drow(c, "row");
  const auto rowYR = Convert1Dto2DrowY(c, "rowY", 7.5, "K");
  const auto colR = Convert1Dto2Dcol(c, "col");
  ASSERT_TRUE(rowR && rowYR && colR);
  const spectre &row = *rowR;
  const spectre &rowY = *rowYR;
  const spectre &col = *colR;
  EXPECT_EQ(row.nom, "row");
  EXPECT_EQ(row.nx(), 3);
  EXPECT_EQ(row.ny(), 1);
  EXPECT_EQ(row.typX, "nm");
  // A row keeps the curve's x and its unit and sets typY to "raw". The column form moves the x
  // values and their unit onto y.
  EXPECT_EQ(row.typY, "raw");
  EXPECT_EQ(row.at(2, 0).x, 3);
  EXPECT_EQ(row.at(2, 0).val, 6);
  // Every point of this row takes the y that was passed, 7.5, with unit K.
  EXPECT_EQ(rowY.at(1, 0).y, 7.5);
  EXPECT_EQ(rowY.typY, "K");
  EXPECT_EQ(col.nx(), 1);
  EXPECT_EQ(col.ny(), 3);
  EXPECT_EQ(col.typX, "raw");
  EXPECT_EQ(col.typY, "nm");
  EXPECT_EQ(col.at(0, 1).y, 2);
  EXPECT_EQ(col.at(0, 1).val, 5);
}

TEST_F(ReshapeTest, AppendRowAndColumn) {
  spectre m = Map("m", 5, 3, [](int i, int j) { return i + 10.0 * j; });
  m.typX = "a";
  // c5 has x 0.5..4.5 and values 70..74.
  auto grown = AppendRow(m, Curve("c5", Range(5, 0.5), Range(5, 70)));
  EXPECT_TRUE(grown.warnings.empty());
  ASSERT_TRUE(grown.result);
  m = std::move(*grown.result);
  EXPECT_EQ(m.nom, "m");
  ASSERT_EQ(m.nx(), 5);
  ASSERT_EQ(m.ny(), 4);
  // Appending a row resets typX to "raw" even though m had "a". The new row's y is its index 3,
  // and its x comes from the curve.
  EXPECT_EQ(m.typX, "raw");
  EXPECT_EQ(m.at(3, 3).y, 3);
  EXPECT_EQ(m.at(3, 3).x, 3.5);
  EXPECT_EQ(m.at(3, 3).val, 73);
  EXPECT_EQ(m.at(4, 2).val, 24);

  // The map now has 4 rows, so the column needs 4 points. It goes in at x = 5 with values 50..53.
  grown = AppendCol(m, Curve("c4", Range(4), Range(4, 50)));
  ASSERT_TRUE(grown.warnings.empty());
  ASSERT_TRUE(grown.result);
  m = std::move(*grown.result);
  EXPECT_EQ(m.nx(), 6);
  EXPECT_EQ(m.at(5, 2).x, 5);
  EXPECT_EQ(m.at(5, 2).val, 52);

  m.typY = "deg";
  // The new row's y is the given 9 rather than its index, and typY "deg" is kept.
  grown = AppendRowY(m, Curve("c6", Range(6), Range(6)), 9);
  ASSERT_TRUE(grown.warnings.empty());
  ASSERT_TRUE(grown.result);
  EXPECT_EQ(grown.result->ny(), 5);
  EXPECT_EQ(grown.result->at(1, 4).y, 9);
  EXPECT_EQ(grown.result->typY, "deg");
}

TEST_F(ReshapeTest, AppendWithWrongCurveLength) {
  const spectre m = Map("m", 5, 3, [](int, int) { return 1.0; });
  const std::vector<std::string> box{"Spectra sizes are not compatible!"};
  // A curve that is too short refuses the append, with the dialog text as a warning and a log
  // line.
  const auto shorter = AppendRow(m, Curve("c4", Range(4), Range(4)));
  EXPECT_EQ(shorter.warnings, box); // refused
  EXPECT_FALSE(shorter.result);
  EXPECT_TRUE(Logged("!! appendRow"));
  // A curve that is too long gives the same warning but uses only its first 5 points, so column 4
  // of the new row holds 4.
  const auto longer = AppendRow(m, Curve("c7", Range(7), Range(7)));
  EXPECT_EQ(longer.warnings, box); // goes on with its first points
  ASSERT_TRUE(longer.result);
  EXPECT_EQ(longer.result->ny(), 4);
  EXPECT_EQ(longer.result->at(4, 3).val, 4);
}

TEST_F(ReshapeTest, Resize1DRegridsWithoutInterpolation) {
  // The source x runs 2..5. The new grid 0..7 at step 1 takes each value at the same x and fills
  // every other point with 0.
  const auto r = Resize1D(Curve("c", Range(4, 2), {1, 2, 3, 4}), 0, 7, "r");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 8);
  const std::vector<double> want{0, 0, 1, 2, 3, 4, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r->at(i).x, i);
    EXPECT_EQ(r->at(i).val, want[i]) << i;
  }
}

TEST_F(ReshapeTest, Resample1DConservesTheSum) {
  const spectre c = Curve("c", Range(11), std::vector<double>(11, 1));
  // Pairs of points are summed: 11 ones give five points of 2 at x = 0, 2, 4, 6, 8, and the
  // unpaired last point is dropped.
  const auto r = Resample1D(c, 2, "r");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r->at(i).x, 2 * i);
    EXPECT_DOUBLE_EQ(r->at(i).val, 2);
  }
  // A zero or negative factor is refused.
  EXPECT_FALSE(Resample1D(c, 0, "r0"));
  EXPECT_FALSE(Resample1D(c, -1, "r0"));
}

TEST_F(ReshapeTest, ResampleInterpolatesAndRoundsTheCount) {
  const spectre c = Curve("c", {0, 1, 2}, {10, 20, 40});
  // Step 0.5 over a span of 2 gives 5 points, and x = 1.5 interpolates linearly between 20 and 40
  // to give 30.
  const auto r = Resample(c, 0.5, "r");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 5);
  EXPECT_EQ(r->at(3).val, 30);
  // 2 / 0.8 = 2.5 steps rounds to 2, so 3 points.
  const auto r3 = Resample(c, 0.8, "r3");
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->nx(), 3);
  // Neither call logs anything.
  EXPECT_TRUE(log.empty());
}

TEST_F(ReshapeTest, Resample2DInterpolates) {
  // An x step of 0.5 doubles the columns to 5, and a y step of 1 keeps 3 rows. Point (3, 2) sits
  // at x = 1.5, y = 2.
  const auto r = Resample2D(Map("m", 3, 3, [](int i, int j) { return i + 10.0 * j; }), 0.5, 1, "r");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 5);
  ASSERT_EQ(r->ny(), 3);
  EXPECT_DOUBLE_EQ(r->at(3, 2).val, 1.5 + 20);
}

// A step that places no finite point is refused with a log line; a one-point
// curve resamples to itself.
TEST_F(ReshapeTest, ResampleRefusesStepsThatPlaceNoFinitePoint) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const spectre c = Curve("c", {0, 1, 2}, {10, 20, 40});
  const spectre one = Curve("one", {3}, {7});
  const spectre m = Map("m", 3, 3, [](int i, int j) { return i + 10.0 * j; });
  // Each bad step gives exactly one log line from the curve call. Resample2D is checked with the
  // bad step on each axis in turn.
  for (const spectre *source : {&c, &one})
    for (double step : {nan, inf, -inf, 0.0}) {
      log.clear();
      EXPECT_FALSE(Resample(*source, step, "r")) << source->nom << " step " << step;
      EXPECT_EQ(log.size(), 1u);
      EXPECT_FALSE(Resample2D(m, step, 1, "r2")) << step;
      EXPECT_FALSE(Resample2D(m, 1, step, "r2")) << step;
    }
  // A single point has no span, so a positive finite step returns it unchanged.
  const auto r = Resample(one, 0.5, "r");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 1);
  EXPECT_EQ(r->at(0).x, 3);
  EXPECT_EQ(r->at(0).val, 7);
}

TEST_F(ReshapeTest, SetAxes) {
  spectre c = Curve("c", Range(3), Range(3));
  spectre m = Map("m", 3, 2, [](int, int) { return 0.0; });
  // The new coordinate is origin + step × index. Curve point 2 becomes 5 + 2 × 0.5 = 6, map column
  // 2 becomes -1 + 2 × 2 = 3, and map row 1 becomes 3 − 1 = 2.
  ASSERT_TRUE(SetX1D(c, 5, 0.5, "ms"));
  ASSERT_TRUE(SetX2D(m, -1, 2, "mm"));
  ASSERT_TRUE(SetY2D(m, 3, -1, "deg"));
  EXPECT_EQ(c.at(2).x, 6);
  EXPECT_EQ(c.typX, "ms");
  EXPECT_EQ(m.at(2, 1).x, 3);
  EXPECT_EQ(m.at(2, 1).y, 2);
  EXPECT_EQ(m.typX, "mm");
  EXPECT_EQ(m.typY, "deg");
}

TEST_F(ReshapeTest, FlipsMirrorValuesNotCoordinates) {
  spectre m = Map("m", 3, 4, [](int i, int j) { return i * 10.0 + j; });
  m.at(0, 0).mon = 7;
  const spectre before = m;
  ASSERT_TRUE(FlipLR(m));
  // FlipLR moves column 2 to column 0, so (0, 1) now holds 2 · 10 + 1 = 21. The monitor 7 follows
  // its point to (2, 0), while x stays 0.
  EXPECT_EQ(m.at(0, 1).val, 21);
  EXPECT_EQ(m.at(2, 0).mon, 7);
  EXPECT_EQ(m.at(0, 1).x, 0);
  ASSERT_TRUE(FlipLR(m));
  ASSERT_TRUE(FlipUD(m));
  // FlipUD moves row 3 to row 0, so (1, 0) holds 13, and the monitor goes to (0, 3).
  EXPECT_EQ(m.at(1, 0).val, 13);
  EXPECT_EQ(m.at(0, 3).mon, 7);
  ASSERT_TRUE(FlipUD(m));
  // Two flips on each axis restore every value and monitor in storage order.
  for (std::size_t n = 0; n < before.pointCount(); ++n) {
    EXPECT_EQ(m.points()[n].val, before.points()[n].val);
    EXPECT_EQ(m.points()[n].mon, before.points()[n].mon);
  }
}

TEST_F(ReshapeTest, RaboutageSplicesAtX) {
  // a covers x 0..4 with values 100..104, and b covers x 3..9 with values 200..206.
  const auto r = Raboutage(Curve("a", Range(5), Range(5, 100)),
                           Curve("b", Range(7, 3), Range(7, 200)), 3.5, "r");
  ASSERT_TRUE(r);
  const std::vector<double> xs{0, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(r->nx(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(r->at(i).x, xs[i]);
  // Below the splice at 3.5 values come from a, so x = 3 holds 103. From x = 4 they come from b,
  // whose point at x = 4 is 201. The result holds nine points at x 0..8.
  EXPECT_EQ(r->at(3).val, 103);
  EXPECT_EQ(r->at(4).val, 201);
}

TEST_F(ReshapeTest, RaboutageRefusals) {
  const spectre a = Curve("a", Range(5), Range(5));
  const spectre b = Curve("b", Range(7, 3), Range(7));
  EXPECT_FALSE(Raboutage(a, b, 10, "r"));                                   // all of a below X
  EXPECT_FALSE(Raboutage(Curve("long", Range(20), Range(20)), b, 15, "r")); // all of b below X
  EXPECT_TRUE(Logged("!! Raboutage"));
}

// Every operation refuses a spectrum without points, naming itself and the
// spectrum, and gives nothing.
TEST_F(ReshapeTest, EmptySpectraAreRefused) {
  // Zero columns and three rows give a map with no points.
  spectre empty = Map("e", 0, 3, [](int, int) { return 0.0; });
  const spectre c = Curve("c", Range(3), Range(3));
  struct Case {
    const char *what;
    std::function<bool()> call;
  };
  const std::vector<Case> cases = {
      {"extract1D", [&] { return bool(Extract1D(empty, 0, 1, "r")); }},
      {"extract2D", [&] { return bool(Extract2D(empty, 0, 1, 0, 1, "r")); }},
      {"concat2D", [&] { return bool(Concat2D(empty, empty, "r").result); }},
      {"Convert1Dto2Drow", [&] { return bool(Convert1Dto2Drow(empty, "r")); }},
      {"Convert1Dto2Dcol", [&] { return bool(Convert1Dto2Dcol(empty, "r")); }},
      {"appendCol", [&] { return bool(AppendCol(empty, c).result); }},
      {"resize1D", [&] { return bool(Resize1D(empty, 0, 1, "r")); }},
      {"resample1D", [&] { return bool(Resample1D(empty, 1, "r")); }},
      {"Resample", [&] { return bool(Resample(empty, 1, "r")); }},
      {"Resample2D", [&] { return bool(Resample2D(empty, 1, 1, "r")); }},
      {"setX1D", [&] { return SetX1D(empty, 0, 1, ""); }},
      {"setX2D", [&] { return SetX2D(empty, 0, 1, ""); }},
      {"FlipUD", [&] { return FlipUD(empty); }},
      {"FlipLR", [&] { return FlipLR(empty); }},
      {"Raboutage", [&] { return bool(Raboutage(c, empty, 0, "r")); }},
  };
  // Each message uses the operation's own spelling, which is why the names in cases differ in
  // case.
  for (const auto &k : cases) {
    log.clear();
    EXPECT_FALSE(k.call()) << k.what;
    EXPECT_TRUE(Logged(std::string("!! ") + k.what + ": e is empty")) << k.what;
  }
}

} // namespace
} // namespace dravone
