/*
 * Checks the 3D volume operations on the seeded 64-point cube "data3D": the loaded view arrays,
 * the default box, and projection, integration and extraction of planes and sub-boxes, plus
 * one-plane and empty volumes. The fixture seeds the workspaces and loads the view once for the
 * whole suite, so every test reads the same shared volume and view, and no test may change them.
 */
#include "ops/volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/seeding.h"
#include "model/spectlist.h"

namespace dravone {
namespace {

// The seeded volume "data3D" (64 x 64 x 64, coordinates = indexes) and its view arrays.
class Data3D : public ::testing::Test {
protected:
  // Runs once before the suite's tests; volume_ points into w3_, so the workspaces stay alive as
  // static members for as long as any test uses it.
  static void SetUpTestSuite() {
    SeedWorkspaces(w1_, w2_, w3_);
    volume_ = w3_.find("data3D");
    view_ = LoadVolume(*volume_);
  }
  static VolumeAxes axes() { return AxesOf(view_->linear); }

  static inline spectlist w1_, w2_, w3_;
  static inline const spectre *volume_ = nullptr;
  static inline std::optional<VolumeData> view_;
};

TEST_F(Data3D, ArraysHoldAxesInTheirEdgesAndTheRange) {
  const VolumeArray &a = view_->linear;
  // Each axis gets one extra slot for its coordinates: 64 points plus 1 gives 65, and index 64
  // along each axis holds the last coordinate, 63.
  ASSERT_EQ(a.n1, 65);
  EXPECT_EQ(a.at(0, 0, 0), 0);
  EXPECT_EQ(a.at(64, 0, 0), 63);
  EXPECT_EQ(a.at(0, 64, 0), 63);
  EXPECT_EQ(a.at(0, 0, 64), 63);
  EXPECT_EQ(a.at(1, 1, 0), 0); // rest of the faces stays 0
  // Interior cells hold the volume's values, and the log array holds the base-10 logarithm of the
  // same cell.
  EXPECT_FLOAT_EQ(a.at(33, 33, 32), 2.0f);
  EXPECT_FLOAT_EQ(view_->log.at(33, 33, 32), std::log10(2.0f));
  // The range is checked against a plain minimum and maximum over every point of the volume.
  double lo = 1e300, hi = -1e300;
  for (const specpoint &p : volume_->points()) {
    lo = std::min(lo, p.val);
    hi = std::max(hi, p.val);
  }
  EXPECT_DOUBLE_EQ(view_->range.lo, lo);
  EXPECT_DOUBLE_EQ(view_->range.hi, hi);
}

TEST_F(Data3D, ResetAndSteppers) {
  const VolumeBox b = Reset3D(axes());
  EXPECT_EQ(b.p1, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(b.p2, (std::array<double, 3>{63, 63, 63}));
  // The third corner is the centre of the first two: (0 + 63) / 2 = 31.5 on each axis.
  EXPECT_EQ(b.p3, (std::array<double, 3>{31.5, 31.5, 31.5}));
  EXPECT_EQ(b.stepperMax, (std::array<int, 3>{65, 65, 65}));
  EXPECT_EQ(StepperCoordinate(axes(), VolumeAxis::X, 5), 5);
}

TEST_F(Data3D, ProjectTakesTheRoundedPlane) {
  const auto p = ProjectVolume(*volume_, axes(), VolumeAxis::X, VolumeAxis::Y, 31);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->nom, "data3D_p");
  EXPECT_EQ(p->nx(), 64);
  EXPECT_EQ(p->ny(), 64);
  EXPECT_DOUBLE_EQ(p->at(32, 32).val, 2);
  // A fractional plane is accepted and picks a single plane, whose value here differs from that of
  // plane 31.
  const auto q = ProjectVolume(*volume_, axes(), VolumeAxis::X, VolumeAxis::Y, 30.4);
  EXPECT_DOUBLE_EQ(q->at(32, 32).val, 1 + std::cos(0.2));
  // Spanned by the third and the first axis.
  const auto zx = ProjectVolume(*volume_, axes(), VolumeAxis::Z, VolumeAxis::X, 32);
  ASSERT_TRUE(zx);
  // The result's first index runs along the first named axis (Z) and its second along the second
  // (X); the cut is taken at index 32 of the remaining axis, Y.
  EXPECT_EQ(zx->at(7, 3).x, volume_->at(0, 0, 7).z);
  EXPECT_EQ(zx->at(7, 3).y, volume_->at(3, 0, 0).x);
  EXPECT_DOUBLE_EQ(zx->at(7, 3).val, volume_->at(3, 32, 7).val);
  // Refused: the same axis twice, a plane outside the volume.
  EXPECT_FALSE(ProjectVolume(*volume_, axes(), VolumeAxis::X, VolumeAxis::X, 3));
  // Planes run from 0 to 63, so 64 lies past the end and -0.6 lies before plane 0.
  EXPECT_FALSE(ProjectVolume(*volume_, axes(), VolumeAxis::X, VolumeAxis::Y, 64));
  EXPECT_FALSE(ProjectVolume(*volume_, axes(), VolumeAxis::X, VolumeAxis::Y, -0.6));
}

TEST_F(Data3D, IntegrateSumsBetweenBothEnds) {
  const auto s = IntegrateVolume(*volume_, VolumeAxis::X, VolumeAxis::Y, 0, 63, "ACUP");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->nom, "ACUP");
  EXPECT_EQ(s->nx(), 64);
  double sum = 0;
  for (int k = 0; k < 64; ++k)
    sum += volume_->at(20, 40, k).val;
  // The tolerance is relative to the sum because the 64 values may be added in another order.
  EXPECT_NEAR(s->at(20, 40).val, sum, 1e-12 * std::fabs(sum));
  const auto partial = IntegrateVolume(*volume_, VolumeAxis::X, VolumeAxis::Y, 10, 11, "T");
  // Both bounds are inclusive: 10 to 11 adds two planes along Z.
  EXPECT_DOUBLE_EQ(partial->at(5, 6).val, volume_->at(5, 6, 10).val + volume_->at(5, 6, 11).val);
  // A lower bound above the upper one gives an empty sum, so every value is 0 rather than a
  // refusal.
  const auto none = IntegrateVolume(*volume_, VolumeAxis::X, VolumeAxis::Y, 10, 9, "T");
  for (const specpoint &p : none->points())
    ASSERT_EQ(p.val, 0);
}

TEST_F(Data3D, ExtractSnapsTheBoxWhicheverCornerComesFirst) {
  const auto e = ExtractVolume(*volume_, {10, 10, 10}, {20, 20, 20});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nom, "data3D_e");
  // Corners 10 and 20 are both included, giving 20 - 10 + 1 = 11 points per axis.
  EXPECT_EQ(e->nx(), 11);
  EXPECT_EQ(e->ny(), 11);
  EXPECT_EQ(e->nz(), 11);
  EXPECT_EQ(e->typZ, "lambda");
  const specpoint &p = e->at(0, 0, 0);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 10);
  EXPECT_EQ(p.z, 10);
  EXPECT_EQ(p.val, volume_->at(10, 10, 10).val);
  // Fractional corners given high-first still give the 11-point box whose last point is volume
  // point 20.
  const auto swapped = ExtractVolume(*volume_, {20, 20, 20}, {10.7, 10.2, 10.9});
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->nx(), 11);
  EXPECT_EQ(swapped->at(10, 10, 10).val, volume_->at(20, 20, 20).val);
  // Corners beyond the grid are bounded to it.
  const auto all = ExtractVolume(*volume_, {-50, -50, -50}, {500, 500, 500});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->nx(), 64);
}

TEST(Volume, SinglePlaneAndEmptyVolumes) {
  spectre v;
  v.nom = "v";
  v.ResetGrid(3, 2, 1);
  v.at(2, 1, 0).val = 9;
  const auto view = LoadVolume(v);
  ASSERT_TRUE(view);
  const VolumeAxes ax = AxesOf(view->linear);
  // A single plane along Z gives that axis a step of 0.
  EXPECT_EQ(ax.step[2], 0);
  // With only one Z plane, even plane 123 is accepted and yields that plane.
  const auto p = ProjectVolume(v, ax, VolumeAxis::X, VolumeAxis::Y, 123);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->at(2, 1).val, 9);
  // Z corners 5 and -5 both lie outside the one-plane axis and still give its single plane.
  const auto e = ExtractVolume(v, {0, 0, 5}, {2, 1, -5});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nz(), 1);
  EXPECT_EQ(e->at(2, 1, 0).val, 9);
  spectre empty;
  // A volume with no grid is refused by both extraction and projection.
  EXPECT_FALSE(ExtractVolume(empty, {0, 0, 0}, {1, 1, 1}));
  EXPECT_FALSE(ProjectVolume(empty, {}, VolumeAxis::X, VolumeAxis::Y, 0));
}

} // namespace
} // namespace dravone
