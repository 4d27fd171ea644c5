// Projection of volumes, slice ranges, box extraction, rotation and monitor
// division of images.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ops/workspace_fixture.h"
#include "ops/map_tools.h"

using namespace dravone;
using namespace dravone::testing;

namespace {

using MapToolsTest = LooseSpectraTest;

// A volume with x = i, y = j, z = k and val = 100 i + 10 j + k.
spectre Volume(int nx, int ny, int nz) {
  spectre v;
  v.nom = "vol";
  v.ResetGrid(nx, ny, nz);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        v.at(i, j, k).val = 100 * i + 10 * j + k;
  v.moniteur = 7;
  return v;
}

TEST_F(MapToolsTest, ProjectionSizesCoordinatesAndSumsForEveryAxisPair) {
  const spectre vol = Volume(4, 5, 6);
  // The summed coordinate is tested against its range: x 1..2, y 1..3, z 2..4.
  const ProjectionRanges ranges{1, 2, 1, 3, 2, 4};
  using A = VolumeAxis;
  struct Case {
    A abscissa, ordinate;
    int nx, ny, i, j;
    double x, y, val;
  };
  for (const Case c : {Case{A::X, A::Y, 4, 5, 1, 2, 1, 2, 3 * 120 + 2 + 3 + 4},
                       Case{A::X, A::Z, 4, 6, 1, 2, 1, 2, 3 * 102 + 10 + 20 + 30},
                       Case{A::Y, A::X, 5, 4, 2, 1, 2, 1, 3 * 120 + 2 + 3 + 4},
                       Case{A::Y, A::Z, 5, 6, 2, 3, 2, 3, 2 * 23 + 100 + 200},
                       Case{A::Z, A::X, 6, 4, 3, 1, 3, 1, 3 * 103 + 10 + 20 + 30},
                       Case{A::Z, A::Y, 6, 5, 3, 2, 3, 2, 2 * 23 + 100 + 200}}) {
    SCOPED_TRACE(static_cast<int>(c.abscissa) * 10 + static_cast<int>(c.ordinate));
    const auto t = ProjectVolume(vol, c.abscissa, c.ordinate, ranges, "T");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->nom, "T");
    EXPECT_EQ(t->nx(), c.nx);
    EXPECT_EQ(t->ny(), c.ny);
    EXPECT_EQ(t->nz(), 1);
    EXPECT_EQ(t->at(c.i, c.j).x, c.x);
    EXPECT_EQ(t->at(c.i, c.j).y, c.y);
    EXPECT_EQ(t->at(c.i, c.j).val, c.val);
    EXPECT_EQ(t->at(c.i, c.j).mon, 1);
    EXPECT_EQ(t->moniteur, 7);
  }
  EXPECT_FALSE(ProjectVolume(vol, A::Z, A::Z, ranges, "T"));
}

TEST_F(MapToolsTest, SliceRangeSelectsOnePlane) {
  spectre vol = Volume(1, 1, 4);
  struct Case {
    double z0;
    int slice;
    double lo, hi;
  };
  for (const Case c : {Case{0, 1, 0, 0}, Case{0, 3, 1.01, 2}, Case{5, 1, 0, 5}, Case{5, 2, 5.01, 6},
                       Case{5, 9, 7.01, 8}, Case{5, 0, 0, 5}}) {
    for (int k = 0; k < 4; ++k)
      vol.at(0, 0, k).z = c.z0 + k;
    const auto r = SliceRange(vol, c.slice);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->first, c.lo) << c.z0 << " slice " << c.slice;
    EXPECT_DOUBLE_EQ(r->second, c.hi) << c.z0 << " slice " << c.slice;
  }
  // Slice 3 of z = 0..3 keeps exactly plane 2 in a projection.
  const auto [lo, hi] = *SliceRange(Volume(2, 2, 4), 3);
  const auto t = ProjectVolume(Volume(2, 2, 4), VolumeAxis::X, VolumeAxis::Y,
                               ProjectionRanges{1, 128, 1, 128, lo, hi}, "T");
  EXPECT_EQ(t->at(1, 1).val, 112);
}

TEST_F(MapToolsTest, ExtractionCopiesTheBoxBetweenTheCursors) {
  struct Case {
    double dx, dy;
    double x1, y1, x2, y2; // cursors, in either order
  };
  // Index coordinates, then steps 0.5 and 2: both give the 3 x 3 box of
  // columns 2..4 and rows 3..5.
  for (const Case c : {Case{1, 1, 4, 5, 2, 3}, Case{0.5, 2, 1, 6, 2, 10}}) {
    spectre img = Map(
        "I", 6, 7, [](int i, int j) { return 10 * i + j; }, 0, c.dx, 0, c.dy);
    img.typX = "q";
    img.typY = "lambda";
    const auto e = ExtractSelection(img, c.x1, c.y1, c.x2, c.y2, "I_e");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nom, "I_e");
    ASSERT_EQ(e->nx(), 3);
    ASSERT_EQ(e->ny(), 3);
    EXPECT_EQ(e->typX, "q");
    EXPECT_EQ(e->typY, "lambda");
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(e->at(i, j).val, 10 * (i + 2) + j + 3);
        EXPECT_EQ(e->at(i, j).x, (i + 2) * c.dx);
        EXPECT_EQ(e->at(i, j).y, (j + 3) * c.dy);
      }
  }
}

TEST_F(MapToolsTest, ExtractionOfDegenerateImages) {
  // One column: the box is one column wide whatever the cursors.
  const spectre column = Map("C", 1, 4, [](int, int j) { return j; });
  const auto e = ExtractSelection(column, 0, 1, 0, 2, "C_e");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nx(), 1);
  EXPECT_EQ(e->ny(), 2);
  EXPECT_EQ(e->at(0, 1).val, 2);
  // Every point at the same x gives no step: refused, not a huge result.
  const spectre flat = Map(
      "F", 3, 3, [](int, int) { return 1; }, 5, 0, 0, 1);
  EXPECT_FALSE(ExtractSelection(flat, 0, 0, 10, 2, "F_e"));
  EXPECT_TRUE(Logged("!! Extract selection"));
}

TEST_F(MapToolsTest, RotationByZeroCopiesTheImage) {
  spectre img = Map("I", 10, 10, [](int i, int j) { return 1 + i * 10 + j; });
  img.typX = "x";
  const auto r = RotateMap(img, 0, "I_r");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 10);
  ASSERT_EQ(r->ny(), 10);
  EXPECT_EQ(r->typX, "x");
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      EXPECT_EQ(r->at(i, j).x, i);
      EXPECT_EQ(r->at(i, j).y, j);
      EXPECT_DOUBLE_EQ(r->at(i, j).val, img.at(i, j).val) << i << "," << j;
    }
}

TEST_F(MapToolsTest, RotationByNinetyTurnsTheGrid) {
  // 4 x 2 image: the rotated corners span x 1..2 and y -1..2 about (1.5, 0.5);
  // the centre used for the values is (2, 0).
  const spectre img = Map("I", 4, 2, [](int i, int j) { return 10 * i + j; });
  const auto r = RotateMap(img, 90, "I_r");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 2);
  ASSERT_EQ(r->ny(), 4);
  EXPECT_EQ(r->at(0, 0).x, 1);
  EXPECT_EQ(r->at(0, 0).y, -1);
  // Cell (x 1, y 0) reads the image at (2, 1); cell (x 1, y 1) at (3, 1);
  // cell (x 2, y 2) falls outside the image.
  EXPECT_NEAR(r->at(0, 1).val, 21, 1e-9);
  EXPECT_NEAR(r->at(0, 2).val, 31, 1e-9);
  EXPECT_EQ(r->at(1, 3).val, 0);
}

TEST_F(MapToolsTest, DivisionByTheMonitor) {
  spectre img = Map("I", 2, 2, [](int i, int j) { return 4 + i + 2 * j; });
  img.moniteur = 2;
  EXPECT_FALSE(DivideByMonitor(img, 2));
  EXPECT_EQ(img.at(1, 1).val, 3.5);
  EXPECT_EQ(img.moniteur, 1);
  // The monitor box then shows 1: a second use changes nothing.
  EXPECT_FALSE(DivideByMonitor(img, img.moniteur));
  EXPECT_EQ(img.at(1, 1).val, 3.5);

  for (double bad : {0.0, std::nan(""), HUGE_VAL}) {
    img.moniteur = 5;
    const auto problem = DivideByMonitor(img, bad);
    ASSERT_TRUE(problem) << bad;
    EXPECT_NE(problem->find("monitor of I"), std::string::npos) << *problem;
    EXPECT_EQ(img.at(1, 1).val, 3.5);
    EXPECT_EQ(img.moniteur, 5);
  }
  EXPECT_TRUE(Logged("!! / Moniteur"));
}

TEST_F(MapToolsTest, EmptySpectraAreRefused) {
  spectre empty;
  empty.nom = "E";
  empty.ResetGrid(0, 3, 1);
  EXPECT_FALSE(ProjectVolume(empty, VolumeAxis::X, VolumeAxis::Y, {}, "T"));
  EXPECT_FALSE(SliceRange(empty, 1));
  EXPECT_FALSE(ExtractSelection(empty, 0, 0, 1, 1, "E_e"));
  EXPECT_FALSE(RotateMap(empty, 30, "E_r"));
  EXPECT_TRUE(Logged("!! ProjectVolume"));
}

} // namespace
