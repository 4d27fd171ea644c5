/*
 * Tests image corrections and file readers. Covered are three centre finders on binary images, the
 * detector column corrections, the Kratky and time-of-flight axis tools for curves, grid drawing,
 * refusal of empty sources, and two readers of text files. `CorrectionsTest` builds free-standing
 * images and reduces result images to the set of non-zero pixels. `FileTest` adds a temporary
 * input file removed after each test. Most operations return an optional spectre and throw
 * `std::runtime_error` for unusable sizes or files.
 */
#include "ops/corrections.h"

#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <set>

#include "core/ops/workspace_fixture.h"

namespace dravone {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Inherits `log` and `Logged` from `WorkspaceTest`, used to check refusal messages.
class CorrectionsTest : public testing::WorkspaceTest {
protected:
  // A free-standing image with val = f(i, j).
  template <typename F> static spectre Image(const char *name, int nx, int ny, F &&f) {
    spectre s = testing::MakeImage(nx, ny, f);
    s.nom = name;
    return s;
  }
  static spectre Binary(const char *name, int nx, int ny, const Pixels &set) {
    // 1 at the listed pixels and 0 elsewhere.
    return Image(name, nx, ny, [&](int i, int j) { return set.count({i, j}) ? 1.0 : 0.0; });
  }
  static spectre Curve(const char *name, const std::vector<double> &x,
                       const std::vector<double> &val) {
    return testing::LooseCurve(name, x, val);
  }
  // The (2 × half + 1)² square centred on (ci, cj).
  static Pixels Block(int ci, int cj, int half = 1) {
    Pixels p;
    for (int i = ci - half; i <= ci + half; ++i)
      for (int j = cj - half; j <= cj + half; ++j)
        p.insert({i, j});
    return p;
  }
  // An empty optional yields an empty set, so a missing result compares equal to "no marks".
  static Pixels Marks(const std::optional<spectre> &image) {
    Pixels p;
    if (!image)
      return p;
    const spectre &s = *image;
    for (int i = 0; i < s.nx(); ++i)
      for (int j = 0; j < s.ny(); ++j)
        if (s.at(i, j).val != 0)
          p.insert({i, j});
    return p;
  }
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
  // A single pixel is not marked. Two 3 x 3 blocks with centres 4 apart merge into one mark
  // halfway, at (12, 10). Blocks 20 apart keep a mark each.
  const std::vector<Case> cases = {
      {"3x3 block", Block(10, 10), {{10, 10}}},
      {"isolated pixel", {{10, 10}}, {}},
      {"two near blocks merge", two, {{12, 10}}},
      {"two far blocks", far, {{10, 10}, {30, 10}}},
      {"5x5 block peels to its centre", Block(20, 20, 2), {{20, 20}}},
  };
  for (const auto &c : cases) {
    const auto cent = FindCentres(Binary("img", 40, 40, c.set), "cent");
    ASSERT_TRUE(cent) << c.what;
    EXPECT_EQ(cent->nom, "cent");
    EXPECT_EQ(Marks(cent), c.marks) << c.what;
  }
}

TEST_F(CorrectionsTest, FindCentres2MarksClusterMeans) {
  Pixels set = Block(20, 20);
  // The 3 x 3 block peels to its single centre and the 5 x 5 block to its inner 3 x 3. The peeled
  // image lists exactly these ten pixels.
  set.merge(Block(40, 30, 2)); // peels to its inner 3x3, mean (40, 30)
  const auto found = FindCentres2(Binary("img", 64, 64, set), "cent");
  ASSERT_TRUE(found);
  EXPECT_EQ(Marks(found->centres), (Pixels{{20, 20}, {40, 30}}));
  ASSERT_TRUE(found->peeled);
  EXPECT_EQ(found->peeled->nom, "auxB");
  EXPECT_EQ(Marks(found->peeled), (Pixels{{20, 20},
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
  // The 2 x 2 block's mean is (10.5, 10.5) and is marked at (10, 10). The three-pixel shape's mean
  // is (21, 20.33), marked at (21, 20). The component touching column 0 gets no mark.
  Pixels set{{10, 10}, {11, 10}, {10, 11}, {11, 11}}; // 2x2 block
  set.merge(Pixels{{20, 20}, {21, 21}, {22, 20}});    // joined through (21, 21)
  set.merge(Pixels{{0, 30}, {1, 30}, {1, 31}});       // touches column 0
  const auto found = FindCentres3(Binary("img", 40, 40, set), "cent");
  ASSERT_TRUE(found);
  EXPECT_EQ(Marks(found->centres), (Pixels{{10, 10}, {21, 20}}));
  ASSERT_TRUE(found->sizes && found->shapes && found->power && found->peeled);
  const spectre &hist = *found->sizes;
  EXPECT_EQ(hist.nom, "img_hist");
  ASSERT_EQ(hist.nx(), 2048);
  // Size histogram: one component of 4 pixels and one of 3, total 2, so the column-0 component is
  // not counted.
  EXPECT_EQ(hist.at(4).val, 1);
  EXPECT_EQ(hist.at(3).val, 1);
  EXPECT_EQ(hist.Total(), 2);
  // Summed shapes around the rounded centres.
  const spectre &h = *found->shapes;
  EXPECT_EQ(h.nom, "Histogramme");
  ASSERT_EQ(h.nx(), 256);
  EXPECT_EQ(h.at(128, 128).val, 1); // only the block covers its rounded centre
  // The shapes are summed around their rounded centres: 4 + 3 pixels give a total of 7.
  EXPECT_EQ(h.Total(), 7);
  // Power: |FFT|^2 summed, zero frequency at (128, 128) cleared; the value
  // next to it equals the sum over components of |sum of phases|^2.
  const spectre &p = *found->power;
  EXPECT_EQ(p.nom, "P");
  EXPECT_EQ(p.at(128, 128).val, 0);
  double expect = 0;
  // Offsets from each rounded centre, for the block and then the three-pixel shape.
  for (const auto &comp : {std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                           std::vector<std::pair<int, int>>{{-1, 0}, {0, 1}, {1, 0}}}) {
    std::complex<double> s = 0;
    for (auto [di, dj] : comp) {
      // At frequency 1 along i, a pixel at 128 + di in a 256-wide frame has this phase; j does not
      // enter because the j frequency is 0.
      const double phase = -2 * std::numbers::pi * (128 + di) * 1 / 256.0;
      s += std::polar(1.0, phase);
      (void)dj;
    }
    expect += std::norm(s);
  }
  EXPECT_NEAR(p.at(129, 128).val, expect, 1e-9);
  EXPECT_EQ(found->peeled->nom, "auxB");
}

TEST_F(CorrectionsTest, FindCentres3RefusesAComponentTooWide) {
  Pixels line;
  for (int i = 1; i < 300; ++i)
    line.insert({i, 5});
  // A 299-pixel line is one component too wide, so the call throws instead of returning.
  EXPECT_THROW(FindCentres3(Binary("img", 302, 10, line), "cent"), std::runtime_error);
}

TEST_F(CorrectionsTest, CorrectionDetecteurMovesLowColumnsUp) {
  // A 128 x 128 image with 7 at (0, 5) and 3 in columns from 64 up. The 7 must move to (0, 6),
  // while column 100 stays put.
  const auto dc = CorrectionDetecteur(Image(
      "d", 128, 128, [](int i, int j) { return i == 0 && j == 5 ? 7.0 : (i >= 64 ? 3.0 : 0.0); }));
  ASSERT_TRUE(dc);
  const spectre &r = *dc;
  EXPECT_EQ(r.nom, "dc");
  EXPECT_EQ(r.at(0, 6).val, 7);
  EXPECT_EQ(r.at(0, 5).val, 0);
  EXPECT_EQ(r.at(0, 0).val, 0);
  EXPECT_EQ(r.at(100, 0).val, 3);
  EXPECT_THROW(CorrectionDetecteur(Image("small", 32, 128, [](int, int) { return 0.0; })),
               std::runtime_error);
}

TEST_F(CorrectionsTest, Correct3ShiftsColumns) {
  const double k24 = 16777216.0;
  // Each source value holds its column plus one times 2^24, plus j. The expectations read that
  // column number back from row 0, where 0 means an empty column. y is set to j to check that it
  // is kept.
  spectre d = Image("d", 128, 128, [&](int i, int j) { return (i + 1) * k24 + j; });
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j)
      d.at(i, j).y = j;
  struct Case {
    int k;
    std::vector<std::pair<int, double>> columns; // result column -> source column (+1), 0 = empty
  };
  for (const Case &c : {Case{0, {{0, 1}, {127, 128}}},
                        Case{2, {{0, 3}, {125, 128}, {124, 127}, {126, 0}, {127, 0}}},
                        Case{5, {{123, 3}, {124, 4}, {125, 5}, {122, 128}, {126, 0}}}}) {
    const auto dcc = Correct3(d, c.k);
    ASSERT_TRUE(dcc);
    const spectre &r = *dcc;
    EXPECT_EQ(r.nom, "dcc");
    for (auto [col, src] : c.columns)
      EXPECT_EQ(r.at(col, 0).val, src) << "k " << c.k << " column " << col;
    EXPECT_EQ(r.at(10, 3).y, 3);
  }
  const auto dcc = CorrectionDetecteur2(d);
  ASSERT_TRUE(dcc);
  // `CorrectionDetecteur2` puts source column 9 (read as 10) at result column 9.
  EXPECT_EQ(dcc->at(9, 0).val, 10);
  // Shifts of 127 and -1 are refused by throwing.
  EXPECT_THROW(Correct3(d, 127), std::runtime_error);
  EXPECT_THROW(Correct3(d, -1), std::runtime_error);
}

TEST_F(CorrectionsTest, CurveTools) {
  spectre c = Curve("c", {1, 2, 3}, {5, 6, 7});
  // Kratky gives val × x²: at x 3, 7 × 9 = 63.
  const auto ck = Kratky(c);
  ASSERT_TRUE(ck);
  EXPECT_EQ(ck->nom, "ck");
  EXPECT_EQ(ck->at(2).val, 63);
  const auto cq = SetTOFaxisQz(c, 1, 1000, 90, "90");
  ASSERT_TRUE(cq);
  const spectre &q = *cq;
  EXPECT_EQ(q.nom, "c_Q");
  EXPECT_DOUBLE_EQ(q.at(2).x, 4 * std::numbers::pi / 0.059);
  EXPECT_EQ(q.at(2).val, 5);
  EXPECT_EQ(q.typX, "90");
  // Unlike the other tools, `SetTOFaxisLambda` rewrites c in place and returns a bool.
  ASSERT_TRUE(SetTOFaxisLambda(c, 2, 10, "A"));
  EXPECT_DOUBLE_EQ(c.at(1).x, 12 * 0.00059);
  EXPECT_EQ(c.typX, "A");
}

TEST_F(CorrectionsTest, GridLines) {
  // Each axis spans 10 cells with a line every 5, so rows and columns 0 and 5 are 1.
  const auto grid = Grid("g", 0, 1, 10, 5, 0, 1, 10, 5);
  ASSERT_TRUE(grid);
  const spectre &g = *grid;
  EXPECT_EQ(g.nom, "g");
  ASSERT_EQ(g.nx(), 10);
  ASSERT_EQ(g.ny(), 10);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      EXPECT_EQ(g.at(i, j).val, (i % 5 == 0 || j % 5 == 0) ? 1 : 0);
  // A line step of 0.4 cannot be used, and the call throws.
  EXPECT_THROW(Grid("z", 0, 1, 10, 0.4, 0, 1, 10, 5), std::runtime_error);
}

TEST_F(CorrectionsTest, EmptySourcesAreRefused) {
  // Both sources are named e and have no points: a 0 x 128 image and a 0 x 1 x 1 curve.
  spectre e = Image("e", 0, 128, [](int, int) { return 0.0; });
  spectre c;
  c.nom = "e";
  c.ResetGrid(0, 1, 1);
  struct Case {
    const char *what;
    std::function<bool()> call;
  };
  const std::vector<Case> cases = {
      {"FindCentres", [&] { return bool(FindCentres(e, "r")); }},
      {"FindCentres2", [&] { return bool(FindCentres2(e, "r")); }},
      {"FindCentres3", [&] { return bool(FindCentres3(e, "r")); }},
      {"CorrectionDetecteur", [&] { return bool(CorrectionDetecteur(e)); }},
      {"Correct3", [&] { return bool(Correct3(e, 2)); }},
      {"Kratky", [&] { return bool(Kratky(c)); }},
      {"SetTOFaxisLambda", [&] { return SetTOFaxisLambda(c, 1, 0, "A"); }},
      {"SetTOFaxisQz", [&] { return bool(SetTOFaxisQz(c, 1, 1, 90, "90")); }},
  };
  for (const auto &k : cases) {
    // `log` is cleared before each call so `Logged` only sees that call's line.
    log.clear();
    EXPECT_FALSE(k.call()) << k.what;
    EXPECT_TRUE(Logged(std::string("!! ") + k.what + ": e is empty")) << k.what;
  }
}

class FileTest : public CorrectionsTest {
protected:
  // Removes the file before the base teardown runs.
  void TearDown() override {
    std::filesystem::remove(path);
    CorrectionsTest::TearDown();
  }
  void Write(const std::string &text) {
    // The process id in the name keeps concurrent test processes from sharing the file.
    path = (std::filesystem::temp_directory_path() /
            ("dravone_ops_" + std::to_string(::getpid()) + ".txt"))
               .string();
    std::ofstream(path) << text;
  }
  std::string path;
};

TEST_F(FileTest, RemapHklMeansLinesAndSmooths) {
  // Lines read h k l value. The blank line is skipped, and (5, 5, 5) lies outside the 0..1 grid.
  Write("0 0 0 2\n0 0 0 4\n\n1 0 0 6\n5 5 5 100\n");
  const HklVolumes vols = Remap_HKL_7K3(path, 0, 1, 0, 1, 0, 1, 1, 1, "v");
  ASSERT_TRUE(vols.mean && vols.weighted);
  const spectre &v = *vols.mean;
  const spectre &w = *vols.weighted;
  EXPECT_EQ(v.nom, "v");
  EXPECT_EQ(w.nom, "vr");
  // Two lines fall on (0, 0, 0): their mean is 3 and their count, 2, is the monitor.
  EXPECT_EQ(v.at(0, 0, 0).val, 3);
  EXPECT_EQ(v.at(0, 0, 0).mon, 2);
  EXPECT_EQ(v.at(1, 0, 0).val, 6);
  EXPECT_EQ(v.at(1, 1, 1).val, 0); // no line: 0, monitor 0
  EXPECT_EQ(v.at(1, 1, 1).mon, 0);
  EXPECT_EQ(v.at(1, 1, 1).z, 1);
  EXPECT_EQ(w.at(0, 0, 0).val, 9);
  // (1, 1, 1) adds (0, 0, 0)'s 3 over the distance √3 and (1, 0, 0)'s 6 undivided, because those
  // two differ in only two indexes.
  EXPECT_DOUBLE_EQ(w.at(1, 1, 1).val, 3 / std::sqrt(3.0) + 6);
  EXPECT_THROW(Remap_HKL_7K3("/nonexistent/file", 0, 1, 0, 1, 0, 1, 1, 1, "x"), std::runtime_error);
}

// A radius beyond the grid reaches the whole grid, however large it is given:
// each cell sums the other reached cell, divided by the distance when they
// differ in all three indexes.
TEST_F(FileTest, RemapHklRadiusBeyondTheGridReachesEveryCell) {
  Write("0 0 0 2\n1 1 1 4\n");
  // (0, 0, 0) gets its own 2 plus 4/√3 from (1, 1, 1), and (1, 1, 1) is the mirror case.
  const double corner = 2 + 4 / std::sqrt(3.0), far = 4 + 2 / std::sqrt(3.0);
  for (int radius : {1, 5, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(radius);
    const HklVolumes vols = Remap_HKL_7K3(path, 0, 1, 0, 1, 0, 1, 1, radius, "v");
    ASSERT_TRUE(vols.weighted);
    const spectre &w = *vols.weighted;
    EXPECT_DOUBLE_EQ(w.at(0, 0, 0).val, corner);
    EXPECT_DOUBLE_EQ(w.at(1, 1, 1).val, far);
    EXPECT_EQ(w.at(1, 0, 0).val, 6); // shares an index with both reached cells
    EXPECT_EQ(w.at(0, 1, 1).val, 6);
    EXPECT_NEAR(w.Total(), 45.464, 5e-4);
  }
  // A negative radius reaches no cell, so every weighted value is 0.
  const HklVolumes none = Remap_HKL_7K3(path, 0, 1, 0, 1, 0, 1, 1, -3, "v"); // no neighbourhood
  ASSERT_TRUE(none.weighted);
  EXPECT_EQ(none.weighted->Total(), 0);
}

TEST_F(FileTest, RemapHklRefusesAGridBeyondTheMemoryBudget) {
  Write("0 0 0 2\n");
  // 1000³ cells are refused up front with a logged message, and neither volume is returned.
  const HklVolumes vols = Remap_HKL_7K3(path, 0, 999, 0, 999, 0, 999, 1, 1, "v"); // 10^9 cells
  EXPECT_FALSE(vols.mean);
  EXPECT_FALSE(vols.weighted);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("!! Remap_HKL_7K3: a result of 1000 x 1000 x 1000 points", 0), 0u)
      << log.back();
}

TEST_F(FileTest, ReadSpnColumnsFromTheTop) {
  // The two header lines are skipped. Line n becomes column n, filled from row 255 downward: 11,
  // 12, 13 go to rows 255, 254, 253.
  std::string text = "header\nheader\n";
  text += "11 12 13\n21 22\n";
  Write(text);
  const auto spn = Read_SPN(path, "spn");
  ASSERT_TRUE(spn);
  const spectre &s = *spn;
  EXPECT_EQ(s.nom, "spn");
  ASSERT_EQ(s.nx(), 2048);
  ASSERT_EQ(s.ny(), 256);
  EXPECT_EQ(s.at(0, 255).val, 11);
  EXPECT_EQ(s.at(0, 253).val, 13);
  EXPECT_EQ(s.at(1, 254).val, 22);
  // Unfilled cells hold 0 but still carry their column index as x.
  EXPECT_EQ(s.at(5, 100).val, 0);
  EXPECT_EQ(s.at(5, 100).x, 5);
  EXPECT_THROW(Read_SPN("/nonexistent/file", "x"), std::runtime_error);
}

} // namespace
} // namespace dravone
