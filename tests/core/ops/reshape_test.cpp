#include "ops/reshape.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/ops/workspace_fixture.h"

namespace dravone {
namespace {

class ReshapeTest : public testing::WorkspaceTest {
protected:
  static std::vector<double> Range(int n, double from = 0, double step = 1) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
      v[i] = from + i * step;
    return v;
  }
  static const spectre &S1(const char *n) { return *Workspace1D().find(n); }
  static const spectre &S2(const char *n) { return *Workspace2D().find(n); }
};

// Curve files for concat1D: the loader stands in for the native reader and
// reads "n v0 v1 ..." from a text file.
class Concat1DTest : public ReshapeTest {
protected:
  void SetUp() override {
    ReshapeTest::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("dravone_concat1d_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ReshapeTest::TearDown();
  }
  void Write(int k, std::vector<double> vals) {
    std::ofstream f(dir / ("run" + std::to_string(k) + ".1D"));
    f << vals.size();
    for (double v : vals)
      f << ' ' << v;
  }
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
  ASSERT_TRUE(Concat1D(Dir(), "run", 10, 2, 16, ".1D", "map", Load));
  const spectre &m = S2("map");
  ASSERT_EQ(m.nx(), 4);
  ASSERT_EQ(m.ny(), 3);
  EXPECT_EQ(m.typX, "raw");
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(m.at(r, 0).x, 2 * r);
    EXPECT_EQ(m.at(r, 2).y, 2);
    EXPECT_EQ(m.at(r, 1).val, 10 + 2 * r + 0.5);
  }
  EXPECT_EQ(Workspace1D().count(), 0);
}

TEST_F(Concat1DTest, MissingOrShortLaterFileChangesNothing) {
  Write(1, {1, 2, 3});
  Write(3, {1, 2});
  EXPECT_FALSE(Concat1D(Dir(), "run", 1, 1, 2, ".1D", "map", Load));
  EXPECT_TRUE(Logged("!! echec ouverture : " + Dir() + "run2.1D n'existe pas"));
  Write(2, {1, 2, 3});
  EXPECT_FALSE(Concat1D(Dir(), "run", 1, 1, 3, ".1D", "map", Load));
  EXPECT_TRUE(Logged("!! concat1D"));
  EXPECT_FALSE(Concat1D(Dir(), "run", 1, 0, 3, ".1D", "map", Load)); // step rounds to 0
  EXPECT_EQ(Count(), 0);
}

TEST_F(ReshapeTest, Concat2DPlacesBOverA) {
  Map("a", 3, 3, [](int, int) { return 1.0; });
  Map(
      "b", 3, 3, [](int, int) { return 2.0; }, 2);
  EXPECT_TRUE(Concat2D("a", "b", "ab").empty());
  const spectre &r = S2("ab");
  ASSERT_EQ(r.nx(), 5);
  ASSERT_EQ(r.ny(), 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(r.at(0, j).val, 1);
    EXPECT_EQ(r.at(1, j).val, 1);
    EXPECT_EQ(r.at(2, j).val, 2);
    EXPECT_EQ(r.at(4, j).val, 2);
    EXPECT_EQ(r.at(4, j).x, 4);
  }
}

TEST_F(ReshapeTest, Concat2DWarnsAndGoesOn) {
  Map("a", 3, 3, [](int, int) { return 1.0; }).typX = "mm";
  Map(
      "b", 3, 2, [](int, int) { return 2.0; }, 0, 0.5, 0, 3)
      .typY = "deg";
  const auto w = Concat2D("a", "b", "ab");
  EXPECT_EQ(w, (std::vector<std::string>{
                   "X coordinate types not compatible", "Y coordinate types not compatible",
                   "X step sizes not compatible", "Y step sizes not compatible"}));
  EXPECT_NE(Workspace2D().find("ab"), nullptr);
  EXPECT_TRUE(Concat2D("a", "zz", "r").empty());
  EXPECT_TRUE(Logged("!! concat2D: no spectrum named zz"));
  EXPECT_EQ(Workspace2D().find("r"), nullptr);
}

TEST_F(ReshapeTest, Extract1DSnapsToTheStep) {
  Curve("c", Range(10), Range(10, 100));
  ASSERT_TRUE(Extract1D("c", 2, 5, "e"));
  const spectre &e = S1("e");
  ASSERT_EQ(e.nx(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(e.at(i).x, 2 + i);
    EXPECT_EQ(e.at(i).val, 102 + i);
  }
}

TEST_F(ReshapeTest, Extract2DSnapsBoundsToGridLines) {
  Map(
      "m", 10, 8, [](int i, int j) { return i * 100.0 + j; }, 0, 0.5, 10, 2);
  ASSERT_TRUE(Extract2D("m", 3.2, 1.1, 13.9, 17, "e"));
  const spectre &e = S2("e");
  // x snaps to 1.0 ... 3.0 (columns 2 ... 6), y to 12 ... 16 (rows 1 ... 3).
  ASSERT_EQ(e.nx(), 5);
  ASSERT_EQ(e.ny(), 3);
  EXPECT_EQ(e.at(0, 0).x, 1.0);
  EXPECT_EQ(e.at(0, 0).y, 12);
  EXPECT_EQ(e.at(4, 2).val, 6 * 100.0 + 3);
  // Bounds beyond the map keep to its edge.
  ASSERT_TRUE(Extract2D("m", -50, 50, -50, 50, "all"));
  EXPECT_EQ(S2("all").nx(), 10);
  EXPECT_EQ(S2("all").ny(), 8);
}

TEST_F(ReshapeTest, CurvesBecomeRowsAndColumns) {
  Curve("c", {1, 2, 3}, {4, 5, 6}).typX = "nm";
  ASSERT_TRUE(Convert1Dto2Drow("c", "row"));
  ASSERT_TRUE(Convert1Dto2DrowY("c", "rowY", 7.5, "K"));
  ASSERT_TRUE(Convert1Dto2Dcol("c", "col"));
  const spectre &row = S2("row");
  const spectre &rowY = S2("rowY");
  const spectre &col = S2("col");
  EXPECT_EQ(row.nx(), 3);
  EXPECT_EQ(row.ny(), 1);
  EXPECT_EQ(row.typX, "nm");
  EXPECT_EQ(row.typY, "raw");
  EXPECT_EQ(row.at(2, 0).x, 3);
  EXPECT_EQ(row.at(2, 0).val, 6);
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
  Map("m", 5, 3, [](int i, int j) { return i + 10.0 * j; }).typX = "a";
  Curve("c5", Range(5, 0.5), Range(5, 70));
  EXPECT_TRUE(AppendRow("m", "c5").empty());
  const spectre &m = S2("m");
  ASSERT_EQ(m.nx(), 5);
  ASSERT_EQ(m.ny(), 4);
  EXPECT_EQ(m.typX, "raw");
  EXPECT_EQ(m.at(3, 3).y, 3);
  EXPECT_EQ(m.at(3, 3).x, 3.5);
  EXPECT_EQ(m.at(3, 3).val, 73);
  EXPECT_EQ(m.at(4, 2).val, 24);
  EXPECT_EQ(Workspace2D().count(), 1);

  Curve("c4", Range(4), Range(4, 50));
  ASSERT_TRUE(AppendCol("m", "c4").empty());
  EXPECT_EQ(S2("m").nx(), 6);
  EXPECT_EQ(S2("m").at(5, 2).x, 5);
  EXPECT_EQ(S2("m").at(5, 2).val, 52);

  Workspace2D().find("m")->typY = "deg";
  ASSERT_TRUE(AppendRowY("m", "c6", 9).empty()); // missing curve: logged, nothing done
  EXPECT_TRUE(Logged("!! appendRowY: no spectrum named c6"));
  Curve("c6", Range(6), Range(6));
  ASSERT_TRUE(AppendRowY("m", "c6", 9).empty());
  EXPECT_EQ(S2("m").ny(), 5);
  EXPECT_EQ(S2("m").at(1, 4).y, 9);
  EXPECT_EQ(S2("m").typY, "deg");
}

TEST_F(ReshapeTest, AppendWithWrongCurveLength) {
  Map("m", 5, 3, [](int, int) { return 1.0; });
  Curve("c4", Range(4), Range(4));
  Curve("c7", Range(7), Range(7));
  const std::vector<std::string> box{"Spectra sizes are not compatible!"};
  EXPECT_EQ(AppendRow("m", "c4"), box); // shorter: refused
  EXPECT_EQ(S2("m").ny(), 3);
  EXPECT_TRUE(Logged("!! appendRow"));
  EXPECT_EQ(AppendRow("m", "c7"), box); // longer: goes on with its first points
  EXPECT_EQ(S2("m").ny(), 4);
  EXPECT_EQ(S2("m").at(4, 3).val, 4);
}

TEST_F(ReshapeTest, Resize1DRegridsWithoutInterpolation) {
  Curve("c", Range(4, 2), {1, 2, 3, 4});
  ASSERT_TRUE(Resize1D("c", 0, 7, "r"));
  const spectre &r = S1("r");
  ASSERT_EQ(r.nx(), 8);
  const std::vector<double> want{0, 0, 1, 2, 3, 4, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r.at(i).x, i);
    EXPECT_EQ(r.at(i).val, want[i]) << i;
  }
}

TEST_F(ReshapeTest, Resample1DConservesTheSum) {
  Curve("c", Range(11), std::vector<double>(11, 1));
  ASSERT_TRUE(Resample1D("c", 2, "r"));
  const spectre &r = S1("r");
  ASSERT_EQ(r.nx(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.at(i).x, 2 * i);
    EXPECT_DOUBLE_EQ(r.at(i).val, 2);
  }
  EXPECT_FALSE(Resample1D("c", 0, "r0"));
  EXPECT_FALSE(Resample1D("c", -1, "r0"));
  EXPECT_EQ(Workspace1D().find("r0"), nullptr);
}

TEST_F(ReshapeTest, ResampleInterpolatesAndRoundsTheCount) {
  Curve("c", {0, 1, 2}, {10, 20, 40});
  ASSERT_TRUE(Resample("c", 0.5, "r"));
  const spectre &r = S1("r");
  ASSERT_EQ(r.nx(), 5);
  EXPECT_EQ(r.at(3).val, 30);
  // 2 / 0.8 = 2.5 steps rounds to 2, so 3 points.
  ASSERT_TRUE(Resample("c", 0.8, "r3"));
  EXPECT_EQ(S1("r3").nx(), 3);
  EXPECT_FALSE(Resample("missing", 1, "r"));
  EXPECT_TRUE(log.empty());
}

TEST_F(ReshapeTest, Resample2DInterpolates) {
  Map("m", 3, 3, [](int i, int j) { return i + 10.0 * j; });
  ASSERT_TRUE(Resample2D("m", 0.5, 1, "r"));
  const spectre &r = S2("r");
  ASSERT_EQ(r.nx(), 5);
  ASSERT_EQ(r.ny(), 3);
  EXPECT_DOUBLE_EQ(r.at(3, 2).val, 1.5 + 20);
}

// A step that places no finite point is refused with a log line; a one-point
// curve resamples to itself.
TEST_F(ReshapeTest, ResampleRefusesStepsThatPlaceNoFinitePoint) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  Curve("c", {0, 1, 2}, {10, 20, 40});
  Curve("one", {3}, {7});
  Map("m", 3, 3, [](int i, int j) { return i + 10.0 * j; });
  for (const char *source : {"c", "one"})
    for (double step : {nan, inf, -inf, 0.0}) {
      log.clear();
      EXPECT_FALSE(Resample(source, step, "r")) << source << " step " << step;
      EXPECT_EQ(Workspace1D().find("r"), nullptr);
      EXPECT_EQ(log.size(), 1u);
      EXPECT_FALSE(Resample2D("m", step, 1, "r2")) << step;
      EXPECT_FALSE(Resample2D("m", 1, step, "r2")) << step;
      EXPECT_EQ(Workspace2D().find("r2"), nullptr);
    }
  ASSERT_TRUE(Resample("one", 0.5, "r"));
  ASSERT_EQ(S1("r").nx(), 1);
  EXPECT_EQ(S1("r").at(0).x, 3);
  EXPECT_EQ(S1("r").at(0).val, 7);
}

TEST_F(ReshapeTest, SetAxes) {
  Curve("c", Range(3), Range(3));
  Map("m", 3, 2, [](int, int) { return 0.0; });
  ASSERT_TRUE(SetX1D("c", 5, 0.5, "ms"));
  ASSERT_TRUE(SetX2D("m", -1, 2, "mm"));
  ASSERT_TRUE(SetY2D("m", 3, -1, "deg"));
  EXPECT_EQ(S1("c").at(2).x, 6);
  EXPECT_EQ(S1("c").typX, "ms");
  EXPECT_EQ(S2("m").at(2, 1).x, 3);
  EXPECT_EQ(S2("m").at(2, 1).y, 2);
  EXPECT_EQ(S2("m").typX, "mm");
  EXPECT_EQ(S2("m").typY, "deg");
  EXPECT_FALSE(SetX1D("missing", 0, 1, ""));
}

TEST_F(ReshapeTest, FlipsMirrorValuesNotCoordinates) {
  spectre &m = Map("m", 3, 4, [](int i, int j) { return i * 10.0 + j; });
  m.at(0, 0).mon = 7;
  const spectre before = m;
  ASSERT_TRUE(FlipLR("m"));
  EXPECT_EQ(S2("m").at(0, 1).val, 21);
  EXPECT_EQ(S2("m").at(2, 0).mon, 7);
  EXPECT_EQ(S2("m").at(0, 1).x, 0);
  ASSERT_TRUE(FlipLR("m"));
  ASSERT_TRUE(FlipUD("m"));
  EXPECT_EQ(S2("m").at(1, 0).val, 13);
  EXPECT_EQ(S2("m").at(0, 3).mon, 7);
  ASSERT_TRUE(FlipUD("m"));
  for (std::size_t n = 0; n < before.pointCount(); ++n) {
    EXPECT_EQ(S2("m").points()[n].val, before.points()[n].val);
    EXPECT_EQ(S2("m").points()[n].mon, before.points()[n].mon);
  }
}

TEST_F(ReshapeTest, RaboutageSplicesAtX) {
  Curve("a", Range(5), Range(5, 100));
  Curve("b", Range(7, 3), Range(7, 200));
  ASSERT_TRUE(Raboutage("a", "b", 3.5, "r"));
  const spectre &r = S1("r");
  const std::vector<double> xs{0, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(r.nx(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(r.at(i).x, xs[i]);
  EXPECT_EQ(r.at(3).val, 103);
  EXPECT_EQ(r.at(4).val, 201);
}

TEST_F(ReshapeTest, RaboutageRefusals) {
  Curve("a", Range(5), Range(5));
  Curve("b", Range(7, 3), Range(7));
  EXPECT_FALSE(Raboutage("a", "b", 10, "r")); // all of a below X
  Curve("long", Range(20), Range(20));
  EXPECT_FALSE(Raboutage("long", "b", 15, "r")); // all of b below X
  EXPECT_EQ(Workspace1D().find("r"), nullptr);
  EXPECT_TRUE(Logged("!! Raboutage"));
}

TEST_F(ReshapeTest, MissingSourcesAreLoggedAndChangeNothing) {
  struct Case {
    const char *what;
    std::function<bool()> call;
  };
  const std::vector<Case> cases = {
      {"extract1D", [] { return Extract1D("x", 0, 1, "r"); }},
      {"extract2D", [] { return Extract2D("x", 0, 1, 0, 1, "r"); }},
      {"Convert1Dto2Drow", [] { return Convert1Dto2Drow("x", "r"); }},
      {"Convert1Dto2Dcol", [] { return Convert1Dto2Dcol("x", "r"); }},
      {"resize1D", [] { return Resize1D("x", 0, 1, "r"); }},
      {"resample1D", [] { return Resample1D("x", 1, "r"); }},
      {"setX2D", [] { return SetX2D("x", 0, 1, ""); }},
      {"FlipUD", [] { return FlipUD("x"); }},
      {"FlipLR", [] { return FlipLR("x"); }},
      {"Raboutage", [] { return Raboutage("x", "y", 0, "r"); }},
  };
  for (const auto &c : cases) {
    log.clear();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_TRUE(Logged(std::string("!! ") + c.what)) << c.what;
    EXPECT_EQ(Count(), 0) << c.what;
  }
}

} // namespace
} // namespace dravone
