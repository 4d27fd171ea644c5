/*
 * Tests the spectre grid type: the byte layout of specpoint and specparam, Reset and resize, size
 * limits, and interpolation in one, two and three dimensions, including non-finite queries and
 * thin or broken grids. It also checks that the Interp1DLookup helper matches Interp1D bit for
 * bit, and it covers Total, ValueRange and StoreParam. Reset and resize are kept apart: resize
 * keeps surviving records and zero-fills new ones, while Reset writes mon 1, the grid coordinates
 * and val 0.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "model/spectre.h"

using namespace dravone;

namespace {
// Builds a one-row curve without Reset, so only x and val are set and the other fields keep what
// resize left (zero for new records). vals must not be longer than xs.
spectre curve(std::initializer_list<double> xs, std::initializer_list<double> vals) {
  spectre s;
  s.resize(static_cast<int>(xs.size()), 1, 1);
  int i = 0;
  for (double x : xs)
    s.at(i++).x = x;
  i = 0;
  for (double v : vals)
    s.at(i++).val = v;
  return s;
}
} // namespace

TEST(ByteImage, PointAndParamLayoutsAreTheFileLayouts) {
  specpoint p{1, 2, 3, 4, 5};
  double raw[5];
  // specpoint is five doubles in the order mon, x, y, z, val, so it can be copied to and from the
  // file records directly.
  std::memcpy(raw, &p, sizeof p);
  EXPECT_EQ(raw[0], 1); // mon
  EXPECT_EQ(raw[4], 5); // val

  specparam q;
  q.setName("lambda");
  q.pval = 0.6;
  unsigned char bytes[32];
  // specparam must fit in 32 bytes: a length byte, the name characters from offset 1, and the
  // value as a double at offset 24.
  std::memcpy(bytes, &q, sizeof q);
  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes + 1), 6), "lambda");
  double v;
  std::memcpy(&v, bytes + 24, 8);
  EXPECT_EQ(v, 0.6);
}

TEST(Spectre, ResetKeepsIdentityAndSetsGrid) {
  spectre s;
  s.nom = "A";
  s.com = "comment";
  s.StoreParam("temp", 300);
  s.resize(3, 2, 2);
  s.at(2, 1, 1).val = 7;
  s.curI = 2;
  // Reset rewrites every point and the cursor but keeps the name, comment and parameters.
  s.Reset();
  const specpoint &p = s.at(2, 1, 1);
  EXPECT_EQ(p.mon, 1);
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 1);
  EXPECT_EQ(p.z, 1);
  EXPECT_EQ(p.val, 0);
  EXPECT_EQ(s.curI, 0);
  EXPECT_EQ(s.nom, "A");
  EXPECT_EQ(s.com, "comment");
  EXPECT_EQ(s.nbparams(), 1);
}

TEST(Spectre, ResizeKeepsSurvivorsAndZeroFillsNewRecords) {
  spectre s;
  s.resize(2, 2, 2);
  s.Reset();
  s.at(1, 1, 1).val = 9;
  // Old (1,1,0) survives at its own coordinates with its reset fields, while (2,2,0) is new and
  // zero-filled.
  s.resize(3, 3, 1);
  EXPECT_EQ(s.pointCount(), 9u);
  EXPECT_EQ(s.at(1, 1, 0).x, 1);
  EXPECT_EQ(s.at(1, 1, 0).mon, 1);
  EXPECT_EQ(s.at(2, 2, 0).mon, 0); // new record: zero bytes, not the reset state
  s.resize(4, 3, 1);               // growing only the first axis
  EXPECT_EQ(s.at(1, 1, 0).x, 1);
  EXPECT_EQ(s.at(3, 0, 0).mon, 0);
  EXPECT_THROW(s.resize(-1, 1, 1), std::length_error);
  // 2^20 × 2^20 is 2^40 points, beyond what resize accepts.
  EXPECT_THROW(s.resize(1 << 20, 1 << 20, 1), std::length_error);
  // Every axis is bounded, even when another one is empty.
  EXPECT_THROW(s.resize(1 << 20, 1 << 20, 0), std::length_error);
  EXPECT_THROW(s.ResetGrid(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0),
               std::length_error);
  EXPECT_EQ(s.nx(), 4);             // a refused resize changes nothing
  // A zero-length axis gives 0 points, so even a 2^14 × 2^14 plane is accepted and ny is recorded.
  s.ResetGrid(1 << 14, 1 << 14, 0); // no points: the reset has nothing to walk
  EXPECT_EQ(s.pointCount(), 0u);
  EXPECT_EQ(s.ny(), 1 << 14);
}

TEST(Interp1D, IncreasingAndDecreasingAxes) {
  const spectre up = curve({0, 1, 2}, {10, 20, 40});
  const spectre down = curve({2, 1, 0}, {40, 20, 10});
  struct Case {
    const spectre *s;
    double x, expected;
  } cases[] = {{&up, 1.5, 30},   {&up, -5, 10},  {&up, 7, 40},    {&up, 0, 10},    {&up, 0.5, 15},
               {&down, 1.5, 30}, {&down, 2, 40}, {&down, -1, 10}, {&down, 0.5, 15}};
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(c.s->Interp1D(c.x), c.expected) << "x = " << c.x;
}

TEST(Interp1D, NonFiniteAbscissaAndOnePointCurves) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const spectre up = curve({0, 1, 2}, {10, 20, 40});
  const spectre down = curve({2, 1, 0}, {40, 20, 10});
  const spectre one = curve({3}, {7});
  const spectre oneNan = curve({nan}, {7}); // a one-point curve is constant
  struct Case {
    const spectre *s;
    double x, expected;
  } cases[] = {{&up, nan, nan},  {&up, inf, 40},    {&up, -inf, 10},  {&down, nan, nan},
               {&down, inf, 40}, {&down, -inf, 10}, {&one, nan, nan}, {&one, 3, 7},
               {&one, -inf, 7},  {&one, inf, 7},    {&oneNan, 1, 7},  {&oneNan, nan, nan}};
  for (const Case &c : cases) {
    const double v = c.s->Interp1D(c.x);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(v)) << "x = " << c.x << " gives " << v;
    else
      EXPECT_EQ(v, c.expected) << "x = " << c.x << " on " << c.s->nx() << " points";
  }
}

// The lookup bisects monotone abscissas and must give Interp1D's values bit
// for bit: on plateaus (repeated abscissas) the scan takes the first point
// that reaches the query, and curves that turn back or hold a NaN keep the scan.
TEST(Interp1DLookup, GivesInterp1DValuesOnEveryKindOfAxis) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  spectre strided; // a map: the curve is the first column, every ny-th record
  // Five rows of three with x = 2i + 7j; the curve read is column j = 0, so x = 0, 2, 4, 6, 8 and
  // val = i².
  strided.ResetGrid(5, 3, 1);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 3; ++j)
      strided.at(i, j) = specpoint{0, i * 2.0 + j * 7, 0, 0, i * i + j * 100.0};
  const struct {
    const char *name;
    spectre s;
    bool monotone;
  } curves[] = {
      {"rising", curve({0, 1, 2, 4, 8, 9}, {1, 3, -2, 5, 6, 0}), true},
      {"rising with plateaus", curve({0, 1, 1, 1, 3, 3, 5}, {1, 2, 3, 4, 5, 6, 7}), true},
      {"falling with plateaus", curve({5, 3, 3, 2, 2, 2, 0}, {1, 2, 3, 4, 5, 6, 7}), true},
      {"turning back", curve({0, 5, 1, 2, 10}, {0, 50, 10, 20, 100}), false},
      {"falling, turning back", curve({9, 2, 8, 1, 0}, {9, 2, 8, 1, 0}), false},
      {"NaN inside", curve({0, 1, nan, 3, 4}, {0, 1, 2, 3, 4}), false},
      {"NaN end", curve({0, 1, 2, nan}, {0, 1, 2, 3}), false},
      {"equal ends", curve({2, 1, 3, 2}, {1, 2, 3, 4}), false},
      {"constant", curve({2, 2, 2}, {1, 2, 3}), true},
      {"two points", curve({1, 3}, {10, 30}), true},
      {"map column", strided, true},
  };
  const double queries[] = {-inf, -1, 0, 0.5, 1,   1.5, 2,   2.5, 3,  3.5, 4,
                            4.5,  5,  6, 8,   8.5, 9,   9.5, 10,  20, inf, nan};
  for (const auto &c : curves) {
    const Interp1DLookup lookup(c.s);
    EXPECT_EQ(lookup.monotone(), c.monotone) << c.name;
    for (double x : queries) {
      const double want = c.s.Interp1D(x), got = lookup(x);
      // The results are compared as bytes, so NaN results must match exactly and -0 is not
      // accepted for 0.
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0)
          << c.name << " at " << x << ": " << got << " instead of " << want;
    }
  }
}

// One-row, one-column and one-layer grids have no cell to interpolate in: 0 for
// any query. On full grids a NaN query gives NaN, an infinite one lies outside.
TEST(Interp2D3D, NonFiniteQueriesAndThinGrids) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto grid = [](int nx, int ny, int nz) {
    spectre s;
    s.resize(nx, ny, nz);
    s.Reset();
    for (specpoint &p : s.points())
      p.val = 1 + p.x + 10 * p.y + 100 * p.z;
    return s;
  };
  const double queries[] = {nan, inf, -inf, 0, 0.5, 1e300};
  for (const auto &[nx, ny, nz] :
       {std::array{1, 1, 1}, {1, 3, 1}, {3, 1, 1}, {1, 3, 3}, {3, 1, 3}, {3, 3, 1}})
    for (double x : queries)
      for (double y : queries) {
        const spectre s = grid(nx, ny, nz);
        // With only one column or one row there is no cell, so Interp2D gives 0. Every listed
        // shape also has one axis of length 1, so Interp3D gives 0 throughout.
        if (nx < 2 || ny < 2) {
          EXPECT_EQ(s.Interp2D(x, y), 0) << nx << "x" << ny << " at " << x << ", " << y;
        }
        EXPECT_EQ(s.Interp3D(x, y, 0.5), 0) << nx << "x" << ny << "x" << nz;
      }

  const spectre full = grid(3, 3, 3);
  EXPECT_TRUE(std::isnan(full.Interp2D(nan, 1)));
  EXPECT_TRUE(std::isnan(full.Interp2D(1, nan)));
  // Unlike Interp1D, infinite queries are not clamped: they fall outside the grid and give 0.
  EXPECT_EQ(full.Interp2D(inf, 1), 0);
  EXPECT_EQ(full.Interp2D(1, -inf), 0);
  EXPECT_TRUE(std::isnan(full.Interp3D(nan, 1, 1)));
  EXPECT_TRUE(std::isnan(full.Interp3D(1, 1, nan)));
  // 1 + 0.5 + 10·0.5 + 100·0.5 = 56.5.
  EXPECT_DOUBLE_EQ(full.Interp3D(0.5, 0.5, 0.5), 1 + 0.5 + 5 + 50);

  // NaN coordinates in the grid itself: no cell is found, nothing is read outside.
  spectre holes = grid(3, 3, 3);
  for (specpoint &p : holes.points())
    p.x = p.y = p.z = nan;
  // No expectations: these calls only have to return without reading outside the points.
  for (double q : queries) {
    holes.Interp2D(q, q);
    holes.Interp3D(q, q, q);
  }
}

TEST(Interp2D, OutsideAndDegenerateGridsGiveZero) {
  spectre s;
  s.resize(3, 3, 1);
  s.Reset();
  for (specpoint &p : s.points())
    p.val = 1 + p.x + 10 * p.y;
  EXPECT_DOUBLE_EQ(s.Interp2D(1.5, 0.5), 1 + 1.5 + 5);
  // Just past the last y is outside and gives 0, with no clamping to the edge.
  EXPECT_EQ(s.Interp2D(1, 2.0001), 0);
  EXPECT_EQ(s.Interp2D(-0.1, 1), 0);

  spectre flat;
  flat.resize(3, 1, 1);
  flat.Reset();
  EXPECT_EQ(flat.Interp2D(1, 0), 0);
  spectre sameY;
  sameY.resize(3, 2, 1);
  sameY.Reset();
  for (specpoint &p : sameY.points())
    p.y = 0, p.val = 5;
  // Both rows share y = 0, so the cell has zero height and the result is 0 instead of a division
  // by zero.
  EXPECT_EQ(sameY.Interp2D(1, 0), 0);
}

TEST(Interp2D, NonUniformAxisUsesFirstStepAsCellWidth) {
  spectre s;
  s.resize(3, 2, 1);
  s.Reset();
  const double xs[] = {0, 1, 3};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      s.at(i, j).x = xs[i];
      s.at(i, j).val = i == 2 ? 10 : 0;
    }
  // Query 2.5 lies in cell [1, 3]: u = (2.5 - 1) / 1 = 1.5, not 0.75.
  EXPECT_DOUBLE_EQ(s.Interp2D(2.5, 0), 15);
}

TEST(Interp3D, ExtrapolatesFromLastCell) {
  spectre s;
  s.resize(2, 2, 3);
  s.Reset();
  for (specpoint &p : s.points())
    p.val = 2 * p.z;
  // With val = 2z, z = 1.5 gives 3; outside, the nearest cell's slope continues, so z = 4 gives 8
  // and z = -1 gives -2.
  EXPECT_DOUBLE_EQ(s.Interp3D(0.5, 0.5, 1.5), 3);
  EXPECT_DOUBLE_EQ(s.Interp3D(0, 0, 4), 8);   // beyond the last z: cell (1, 2) extended
  EXPECT_DOUBLE_EQ(s.Interp3D(0, 0, -1), -2); // below the first z: first cell extended
}

TEST(Spectre, TotalAndValueRangeOfFirstPlane) {
  spectre s;
  s.resize(2, 2, 2);
  s.Reset();
  for (specpoint &p : s.points())
    p.val = p.z == 0 ? p.x + p.y : 100;
  // Total adds every plane: 0 + 1 + 1 + 2 from z = 0, plus 4 × 100 from z = 1.
  EXPECT_EQ(s.Total(), 0 + 1 + 1 + 2 + 400);
  double lo, hi;
  // ValueRange reads only the z = 0 plane, so the 100s of z = 1 are not counted.
  s.ValueRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2);
}

TEST(StoreParam, CaseSensitiveCutAndLastMatch) {
  spectre s;
  s.StoreParam("lambda", 1);
  s.StoreParam("lambda", 2);
  ASSERT_EQ(s.nbparams(), 1);
  EXPECT_EQ(s.params[0].pval, 2);
  // Name matching is case-sensitive, so "Lambda" adds a second parameter.
  s.StoreParam("Lambda", 3);
  EXPECT_EQ(s.nbparams(), 2);

  const std::string longName = "abcdefghijklmnopqrstuvwxy"; // 25 characters
  s.StoreParam(longName, 4);
  // Names are cut to 20 characters when stored.
  EXPECT_EQ(s.params.back().name(), longName.substr(0, 20));
  // The lookup compares against the full 25-character name, so this call appends a new parameter
  // instead of updating the first one.
  s.StoreParam(longName, 5); // the stored, cut name never equals the long one
  EXPECT_EQ(s.nbparams(), 4);

  s.params.push_back(s.params[0]); // duplicate "lambda": the last one is updated
  // With two "lambda" entries, only the later one is updated.
  s.StoreParam("lambda", 9);
  EXPECT_EQ(s.params[0].pval, 2);
  EXPECT_EQ(s.params.back().pval, 9);
}
