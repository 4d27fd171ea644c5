#include "ops/corrections.h"

#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <set>

#include "core/ops/workspace_fixture.h"

namespace dravone {
namespace {

using Pixels = std::set<std::pair<int, int>>;

class CorrectionsTest : public testing::WorkspaceTest {
protected:
  static spectre &Binary(const char *name, int nx, int ny, const Pixels &set) {
    return Map(name, nx, ny, [&](int i, int j) { return set.count({i, j}) ? 1.0 : 0.0; });
  }
  static Pixels Block(int ci, int cj, int half = 1) {
    Pixels p;
    for (int i = ci - half; i <= ci + half; ++i)
      for (int j = cj - half; j <= cj + half; ++j)
        p.insert({i, j});
    return p;
  }
  static Pixels Marks(const std::string &name) {
    Pixels p;
    const spectre &s = *Workspace2D().find(name);
    for (int i = 0; i < s.nx(); ++i)
      for (int j = 0; j < s.ny(); ++j)
        if (s.at(i, j).val != 0)
          p.insert({i, j});
    return p;
  }
  static const spectre &S2(const std::string &n) { return *Workspace2D().find(n); }
  static const spectre &S1(const std::string &n) { return *Workspace1D().find(n); }
};

TEST_F(CorrectionsTest, FindCentresCases) {
  struct Case {
    const char *what;
    Pixels set;
    Pixels marks;
  };
  Pixels two = Block(10, 10);
  two.merge(Block(14, 10));
  Pixels far = Block(10, 10);
  far.merge(Block(30, 10));
  const std::vector<Case> cases = {
      {"3x3 block", Block(10, 10), {{10, 10}}},
      {"isolated pixel", {{10, 10}}, {}},
      {"two near blocks merge", two, {{12, 10}}},
      {"two far blocks", far, {{10, 10}, {30, 10}}},
      {"5x5 block peels to its centre", Block(20, 20, 2), {{20, 20}}},
  };
  for (const auto &c : cases) {
    Binary("img", 40, 40, c.set);
    ASSERT_TRUE(FindCentres("img", "cent")) << c.what;
    EXPECT_EQ(Marks("cent"), c.marks) << c.what;
    EXPECT_EQ(Workspace2D().find("aux"), nullptr);
    EXPECT_EQ(Workspace2D().find("auxB"), nullptr);
  }
  EXPECT_FALSE(FindCentres("missing", "cent2"));
  EXPECT_EQ(Workspace2D().find("cent2"), nullptr);
}

TEST_F(CorrectionsTest, FindCentres2MarksClusterMeans) {
  Pixels set = Block(20, 20);
  set.merge(Block(40, 30, 2)); // peels to its inner 3x3, mean (40, 30)
  Binary("img", 64, 64, set);
  ASSERT_TRUE(FindCentres2("img", "cent"));
  EXPECT_EQ(Marks("cent"), (Pixels{{20, 20}, {40, 30}}));
  EXPECT_EQ(Marks("auxB"), (Pixels{{20, 20},
                                   {39, 29},
                                   {40, 29},
                                   {41, 29},
                                   {39, 30},
                                   {40, 30},
                                   {41, 30},
                                   {39, 31},
                                   {40, 31},
                                   {41, 31}}));
}

TEST_F(CorrectionsTest, FindCentres3ComponentsHistogramAndPower) {
  Pixels set{{10, 10}, {11, 10}, {10, 11}, {11, 11}}; // 2x2 block
  set.merge(Pixels{{20, 20}, {21, 21}, {22, 20}});    // joined through (21, 21)
  set.merge(Pixels{{0, 30}, {1, 30}, {1, 31}});       // touches column 0
  Binary("img", 40, 40, set);
  ASSERT_TRUE(FindCentres3("img", "cent"));
  EXPECT_EQ(Marks("cent"), (Pixels{{10, 10}, {21, 20}}));
  const spectre &hist = S1("img_hist");
  ASSERT_EQ(hist.nx(), 2048);
  EXPECT_EQ(hist.at(4).val, 1);
  EXPECT_EQ(hist.at(3).val, 1);
  EXPECT_EQ(hist.Total(), 2);
  // Summed shapes around the rounded centres.
  const spectre &h = S2("Histogramme");
  ASSERT_EQ(h.nx(), 256);
  EXPECT_EQ(h.at(128, 128).val, 1); // only the block covers its rounded centre
  EXPECT_EQ(h.Total(), 7);
  // Power: |FFT|^2 summed, zero frequency at (128, 128) cleared; the value
  // next to it equals the sum over components of |sum of phases|^2.
  const spectre &p = S2("P");
  EXPECT_EQ(p.at(128, 128).val, 0);
  double expect = 0;
  for (const auto &comp : {std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                           std::vector<std::pair<int, int>>{{-1, 0}, {0, 1}, {1, 0}}}) {
    std::complex<double> s = 0;
    for (auto [di, dj] : comp) {
      const double phase = -2 * std::numbers::pi * (128 + di) * 1 / 256.0;
      s += std::polar(1.0, phase);
      (void)dj;
    }
    expect += std::norm(s);
  }
  EXPECT_NEAR(p.at(129, 128).val, expect, 1e-9);
  EXPECT_EQ(Workspace2D().find("temp"), nullptr);
  EXPECT_NE(Workspace2D().find("auxB"), nullptr);
}

TEST_F(CorrectionsTest, FindCentres3RefusesAComponentTooWide) {
  Pixels line;
  for (int i = 1; i < 300; ++i)
    line.insert({i, 5});
  Binary("img", 302, 10, line);
  EXPECT_THROW(FindCentres3("img", "cent"), std::runtime_error);
  EXPECT_EQ(Workspace2D().find("cent"), nullptr);
}

TEST_F(CorrectionsTest, CorrectionDetecteurMovesLowColumnsUp) {
  Map("d", 128, 128, [](int i, int j) { return i == 0 && j == 5 ? 7.0 : (i >= 64 ? 3.0 : 0.0); });
  ASSERT_TRUE(CorrectionDetecteur("d"));
  const spectre &r = S2("dc");
  EXPECT_EQ(r.at(0, 6).val, 7);
  EXPECT_EQ(r.at(0, 5).val, 0);
  EXPECT_EQ(r.at(0, 0).val, 0);
  EXPECT_EQ(r.at(100, 0).val, 3);
  Map("small", 32, 128, [](int, int) { return 0.0; });
  EXPECT_THROW(CorrectionDetecteur("small"), std::runtime_error);
  EXPECT_EQ(Workspace2D().find("smallc"), nullptr);
}

TEST_F(CorrectionsTest, Correct3ShiftsColumns) {
  const double k24 = 16777216.0;
  Map("d", 128, 128, [&](int i, int j) { return (i + 1) * k24 + j; });
  struct Case {
    int k;
    std::vector<std::pair<int, double>> columns; // result column -> source column (+1), 0 = empty
  };
  for (const Case &c : {Case{0, {{0, 1}, {127, 128}}},
                        Case{2, {{0, 3}, {125, 128}, {124, 127}, {126, 0}, {127, 0}}},
                        Case{5, {{123, 3}, {124, 4}, {125, 5}, {122, 128}, {126, 0}}}}) {
    ASSERT_TRUE(Correct3("d", c.k));
    const spectre &r = S2("dcc");
    for (auto [col, src] : c.columns)
      EXPECT_EQ(r.at(col, 0).val, src) << "k " << c.k << " column " << col;
    EXPECT_EQ(r.at(10, 3).y, 3);
  }
  ASSERT_TRUE(CorrectionDetecteur2("d"));
  EXPECT_EQ(S2("dcc").at(9, 0).val, 10);
  EXPECT_THROW(Correct3("d", 127), std::runtime_error);
  EXPECT_THROW(Correct3("d", -1), std::runtime_error);
}

TEST_F(CorrectionsTest, CurveTools) {
  Curve("c", {1, 2, 3}, {5, 6, 7});
  ASSERT_TRUE(Kratky("c"));
  EXPECT_EQ(S1("ck").at(2).val, 63);
  ASSERT_TRUE(SetTOFaxisQz("c", 1, 1000, 90, "90"));
  const spectre &q = S1("c_Q");
  EXPECT_DOUBLE_EQ(q.at(2).x, 4 * std::numbers::pi / 0.059);
  EXPECT_EQ(q.at(2).val, 5);
  EXPECT_EQ(q.typX, "90");
  ASSERT_TRUE(SetTOFaxisLambda("c", 2, 10, "A"));
  EXPECT_DOUBLE_EQ(S1("c").at(1).x, 12 * 0.00059);
  EXPECT_EQ(S1("c").typX, "A");
  EXPECT_FALSE(Kratky("missing"));
}

TEST_F(CorrectionsTest, GridLines) {
  Grid("g", 0, 1, 10, 5, 0, 1, 10, 5);
  const spectre &g = S2("g");
  ASSERT_EQ(g.nx(), 10);
  ASSERT_EQ(g.ny(), 10);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      EXPECT_EQ(g.at(i, j).val, (i % 5 == 0 || j % 5 == 0) ? 1 : 0);
  EXPECT_THROW(Grid("z", 0, 1, 10, 0.4, 0, 1, 10, 5), std::runtime_error);
  EXPECT_EQ(Workspace2D().find("z"), nullptr);
}

class FileTest : public CorrectionsTest {
protected:
  void TearDown() override {
    std::filesystem::remove(path);
    CorrectionsTest::TearDown();
  }
  void Write(const std::string &text) {
    path = (std::filesystem::temp_directory_path() /
            ("dravone_ops_" + std::to_string(::getpid()) + ".txt"))
               .string();
    std::ofstream(path) << text;
  }
  std::string path;
};

TEST_F(FileTest, RemapHklMeansLinesAndSmooths) {
  Write("0 0 0 2\n0 0 0 4\n\n1 0 0 6\n5 5 5 100\n");
  Remap_HKL_7K3(path, 0, 1, 0, 1, 0, 1, 1, 1, "v");
  const spectre &v = *Workspace3D().find("v");
  const spectre &w = *Workspace3D().find("vr");
  EXPECT_EQ(v.at(0, 0, 0).val, 3);
  EXPECT_EQ(v.at(0, 0, 0).mon, 2);
  EXPECT_EQ(v.at(1, 0, 0).val, 6);
  EXPECT_EQ(v.at(1, 1, 1).val, 0); // no line: 0, monitor 0
  EXPECT_EQ(v.at(1, 1, 1).mon, 0);
  EXPECT_EQ(v.at(1, 1, 1).z, 1);
  EXPECT_EQ(w.at(0, 0, 0).val, 9);
  EXPECT_DOUBLE_EQ(w.at(1, 1, 1).val, 3 / std::sqrt(3.0) + 6);
  EXPECT_THROW(Remap_HKL_7K3("/nonexistent/file", 0, 1, 0, 1, 0, 1, 1, 1, "x"), std::runtime_error);
}

// A radius beyond the grid reaches the whole grid, however large it is given:
// each cell sums the other reached cell, divided by the distance when they
// differ in all three indexes.
TEST_F(FileTest, RemapHklRadiusBeyondTheGridReachesEveryCell) {
  Write("0 0 0 2\n1 1 1 4\n");
  const double corner = 2 + 4 / std::sqrt(3.0), far = 4 + 2 / std::sqrt(3.0);
  for (int radius : {1, 5, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(radius);
    Remap_HKL_7K3(path, 0, 1, 0, 1, 0, 1, 1, radius, "v");
    const spectre &w = *Workspace3D().find("vr");
    EXPECT_DOUBLE_EQ(w.at(0, 0, 0).val, corner);
    EXPECT_DOUBLE_EQ(w.at(1, 1, 1).val, far);
    EXPECT_EQ(w.at(1, 0, 0).val, 6); // shares an index with both reached cells
    EXPECT_EQ(w.at(0, 1, 1).val, 6);
    EXPECT_NEAR(w.Total(), 45.464, 5e-4);
  }
  Remap_HKL_7K3(path, 0, 1, 0, 1, 0, 1, 1, -3, "v"); // no neighbourhood at all
  EXPECT_EQ(Workspace3D().find("vr")->Total(), 0);
}

TEST_F(FileTest, RemapHklRefusesAGridBeyondTheMemoryBudget) {
  Write("0 0 0 2\n");
  Remap_HKL_7K3(path, 0, 999, 0, 999, 0, 999, 1, 1, "v"); // 10^9 cells
  EXPECT_EQ(Workspace3D().find("v"), nullptr);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("!! Remap_HKL_7K3: a result of 1000 x 1000 x 1000 points", 0), 0u)
      << log.back();
}

TEST_F(FileTest, ReadSpnColumnsFromTheTop) {
  std::string text = "header\nheader\n";
  text += "11 12 13\n21 22\n";
  Write(text);
  Read_SPN(path, "spn");
  const spectre &s = S2("spn");
  ASSERT_EQ(s.nx(), 2048);
  ASSERT_EQ(s.ny(), 256);
  EXPECT_EQ(s.at(0, 255).val, 11);
  EXPECT_EQ(s.at(0, 253).val, 13);
  EXPECT_EQ(s.at(1, 254).val, 22);
  EXPECT_EQ(s.at(5, 100).val, 0);
  EXPECT_EQ(s.at(5, 100).x, 5);
  EXPECT_THROW(Read_SPN("/nonexistent/file", "x"), std::runtime_error);
  EXPECT_EQ(Workspace2D().find("x"), nullptr);
}

} // namespace
} // namespace dravone
