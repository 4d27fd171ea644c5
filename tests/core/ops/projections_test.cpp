/*
 * Checks cuts, band projections, integrals, segment cuts and plane extraction on small maps from
 * MakeImage, where point (i, j) sits at x = i, y = j. tenIPlusJ sets val = 10i + j, so each cut or
 * sum can be worked out by hand. The refusal test captures log lines through a listener and lowers
 * the memory budget so that an oversized cut is refused; it resets both before asserting.
 */
#include "ops/projections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ops/workspace_fixture.h"
#include "model/log.h"
#include "model/memory_budget.h"

namespace dravone {
namespace {

using testing::MakeImage;

// Flattens point values in storage order so a whole result can be compared with one literal list.
std::vector<double> vals(const spectre &s) {
  std::vector<double> v;
  for (const specpoint &p : s.points())
    v.push_back(p.val);
  return v;
}

spectre tenIPlusJ() {
  spectre s = MakeImage(3, 3, [](int i, int j) { return 10.0 * i + j; });
  s.typX = "tx";
  return s;
}

TEST(Cuts, CutAtRowAndColumnRoundHalvesToEvenAndClamp) {
  const spectre s = tenIPlusJ();
  struct Case {
    double at;
    std::vector<double> row, column;
  };
  // The coordinate selects the nearest row or column, with halves going to even: 1.4 and 0.5 go
  // down, 1.5 goes up to 2, and -7 and 99 clamp to 0 and 2. At 1.4 the row is j = 1, so 10i + 1
  // gives 1, 11, 21.
  const Case cases[] = {
      {1.4, {1, 11, 21}, {10, 11, 12}}, {1.5, {2, 12, 22}, {20, 21, 22}},
      {0.5, {0, 10, 20}, {0, 1, 2}},    {-7, {0, 10, 20}, {0, 1, 2}},
      {99, {2, 12, 22}, {20, 21, 22}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at);
    const spectre row = CutAtY(s, "C1H", c.at);
    EXPECT_EQ(vals(row), c.row);
    EXPECT_EQ(row.nom, "C1H");
    EXPECT_EQ(row.typX, "tx");
    EXPECT_EQ(row.at(2).x, 2);
    // A cut is expected to carry moniteur 0, whatever the source holds.
    EXPECT_EQ(row.moniteur, 0);
    const spectre col = CutAtX(s, "C1V", c.at);
    EXPECT_EQ(vals(col), c.column);
    EXPECT_EQ(col.typX, "tx");
  }
}

TEST(Cuts, CutAcrossADegenerateAxisTakesTheFirstRow) {
  spectre s = tenIPlusJ();
  for (specpoint &p : s.points())
    p.y = 4;
  // With every y equal to 4, no row is nearer than another, and the first row j = 0 is taken.
  EXPECT_EQ(vals(CutAtY(s, "c", 4)), (std::vector<double>{0, 10, 20}));
}

TEST(Projections, BandSumsOfValuesAndMonitors) {
  const spectre s = tenIPlusJ();
  // Sums rows y in [0, 1] for each x; for i = 1 that is 10 + 11 = 21. Each mon counts the 2 rows
  // added.
  const spectre h = ProjectH(s, "PH", 0, 1);
  EXPECT_EQ(vals(h), (std::vector<double>{1, 21, 41}));
  for (const specpoint &p : h.points())
    EXPECT_EQ(p.mon, 2);
  EXPECT_EQ(h.at(1).x, 1);

  // The band 5 to 9 lies beyond x = 0..2. The result still has one point per row, each with 0
  // value and 0 monitor.
  const spectre v = ProjectV(s, "PV", 5, 9);
  EXPECT_EQ(v.nx(), 3);
  for (const specpoint &p : v.points()) {
    EXPECT_EQ(p.val, 0);
    EXPECT_EQ(p.mon, 0);
  }
  // Sums columns x in [1, 2] for each row: 10 + 20 + 2j gives 30, 32, 34.
  EXPECT_EQ(vals(ProjectV(s, "PV", 1, 2)), (std::vector<double>{30, 32, 34}));
  // Reversed bounds are not swapped; they select nothing, so every sum is 0.
  EXPECT_EQ(vals(ProjectH(s, "PH", 2, 1)), (std::vector<double>{0, 0, 0}));
}

TEST(Integrals, ClosedBoundsPlainSums) {
  spectre line = MakeImage(5, 1, [](int i, int) { return 1.0 + i; });
  struct Case {
    double x1, x2, expected;
  };
  // Bounds are inclusive: (1, 3) adds 2 + 3 + 4 = 9. Reversed bounds give 0, and a range holding
  // no x also gives 0.
  const Case cases[] = {{2, 2, 3}, {3, 1, 0}, {1, 3, 9}, {-10, 10, 15}, {0.5, 0.7, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(Integral1D(line, c.x1, c.x2), c.expected) << c.x1 << " " << c.x2;

  const spectre ones = MakeImage(4, 4, [](int, int) { return 1.0; });
  EXPECT_EQ(Integral2D(ones, 1, 1, 2, 2), 4);
  // Bounds 0.5 and 2.5 enclose the same four points as 1 and 2.
  EXPECT_EQ(Integral2D(ones, 0.5, 0.5, 2.5, 2.5), 4);
  EXPECT_EQ(Integral2D(ones, 2, 2, 1, 1), 0);
}

TEST(Segments, CutSegmentSamplesAreSpacedByLengthOverCount) {
  const spectre img = MakeImage(5, 5, [](int i, int j) { return 2.0 * i + j; });
  // Along y = 0 from x = 0 to 4, five samples are expected, spaced 4 / 5 = 0.8. The last one stops
  // at 3.2, short of the end, and each value is 2x because j = 0.
  const auto r = CutSegment(img, 0, 0, 4, 0, 1, "seg");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->nom, "seg");
  ASSERT_EQ(r->nx(), 5);
  const double xs[] = {0, 0.8, 1.6, 2.4, 3.2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(r->at(i).x, xs[i]);
    EXPECT_DOUBLE_EQ(r->at(i).val, 2 * xs[i]);
    EXPECT_EQ(r->at(i).mon, 1);
  }
  EXPECT_FALSE(CutSegment(img, 0, 0, 4, 0, 0, "none"));
  // A step of 0 and a step of 1e-300 are both refused.
  EXPECT_FALSE(CutSegment(img, 0, 0, 4, 0, 1e-300, "none"));
}

// Empty sources and results beyond the memory budget are refused aloud,
// before anything is allocated.
TEST(Segments, EmptySourcesAndOversizedCutsAreRefused) {
  std::vector<std::string> log;
  SetLogPath("");
  SetLogListener([&](std::string_view l) { log.emplace_back(l); });
  spectre empty;
  empty.nom = "E";
  empty.ResetGrid(3, 0, 2);
  EXPECT_FALSE(CutSegment(empty, 0, 0, 1, 0, 0.5, "c"));
  EXPECT_FALSE(PlaneOf3D(empty, "p", 1, ""));
  SetMemoryBudget(std::size_t{1} << 30);
  const spectre img = MakeImage(2, 2, [](int i, int j) { return i + j; });
  // At step 2^-27 over length 1, the cut needs 134217729 samples. The refusal is logged with that
  // count, and the result is empty.
  EXPECT_FALSE(CutSegment(img, 0, 0, 1, 0, 1.0 / (1 << 27), "big")); // 2^27 + 1 samples
  SetMemoryBudget(0);
  // The budget and the listener are reset before any ASSERT can return early, so neither affects
  // later tests or writes into this local vector.
  SetLogListener({});
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "!! Cut: E is empty (3 x 0 x 2 points)");
  EXPECT_EQ(log[1], "!! Spectre3DTo2D: E is empty (3 x 0 x 2 points)");
  // rfind at position 0 checks only the start of the message.
  EXPECT_EQ(log[2].rfind("!! Cut: a result of 134217729 x 1 x 1 points needs", 0), 0u) << log[2];
}

TEST(Planes, PlaneOf3DModes) {
  spectre v;
  v.nom = "vol";
  v.ResetGrid(2, 3, 4);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k) {
        specpoint &p = v.at(i, j, k);
        p.val = 100.0 * k + 10 * i + j;
        p.z = 2.0 * (k + 1); // z = 2, 4, 6, 8
      }
  v.moniteur = 100;
  v.com = "volume";
  v.typZ = "lt";
  v.StoreParam("T", 300);
  struct Case {
    const char *mode;
    double plane, monitor, normParam;
  };
  // "norm/nombre" divides moniteur 100 by the 4 planes to give 25 and records 1. "norm/inter"
  // gives 100 × 2 / 8 = 25 and records 2. The capitalised mode matches neither, so the monitor
  // stays 100 and 0 is recorded.
  const Case cases[] = {
      {"norm/nombre", 2, 25, 1},
      {"norm/inter", 3, 100 * 2.0 / 8, 2},
      {"norm/inter", 1, 100 * 2.0 / 8, 2},
      {"Norm/Nombre", 4, 100, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    const auto plane = PlaneOf3D(v, "plane", c.plane, c.mode);
    ASSERT_TRUE(plane);
    const spectre &r = *plane;
    // Plane numbers are 1-based: plane 2 is k = 1, so its point (1, 2) holds 100 + 12 and z = 4.
    const int k = static_cast<int>(c.plane) - 1;
    EXPECT_EQ(r.nom, "plane");
    EXPECT_EQ(r.nz(), 1);
    EXPECT_EQ(r.at(1, 2).val, 100.0 * k + 12);
    EXPECT_EQ(r.at(1, 2).z, 2.0 * (k + 1));
    EXPECT_EQ(r.at(1, 2).mon, 1);
    EXPECT_EQ(r.moniteur, c.monitor);
    EXPECT_EQ(r.com, "volume");
    EXPECT_EQ(r.typZ, "lt");
    // Three parameters come out: the copied T first, then one named after typZ holding the plane's
    // z, then NormMoniteur.
    ASSERT_EQ(r.nbparams(), 3);
    EXPECT_EQ(r.params[0].name(), "T");
    EXPECT_EQ(r.FindParam("lt")->pval, 2.0 * (k + 1));
    EXPECT_EQ(r.FindParam("NormMoniteur")->pval, c.normParam);
  }
  // Planes 0 and 5 fall outside 1..4; 0.4 and -1 are refused as well.
  for (double plane : {0.0, 5.0, 0.4, -1.0})
    EXPECT_FALSE(PlaneOf3D(v, "out", plane, "")) << plane;
}

} // namespace
} // namespace dravone
