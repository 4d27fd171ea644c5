/*
 * Checks the flat-detector small-angle reduction and the qx-qy map against fixed reference arrays
 * for one small fixture, and checks that unusable geometry, cells-free grids, kept pixel-to-bin
 * maps and the thread count behave as the operation promises. The thread count and the kept maps
 * are set by SetFlatSumThreads and ClearFlatSumCache rather than passed to each call, and they
 * carry over from one call to the next. For that reason each test sets the thread count and clears
 * the maps before it compares results.
 */
#include "ops/small_angle_flat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/ops/workspace_fixture.h"

namespace dravone {
namespace {

using testing::MakeImage;

// Reference values from small_angle_flat_reference.py (numpy, q from the
// scattering angle by arctan and sin) for the fixture below.
const std::vector<double> kIA = {
    0.0, 6.0, 5.230769230769231, 4.25, 4.833333333333333, 5.333333333333333, 2.0};
// Each per-bin array holds seven entries, one per result bin, while kQ holds eight; ExpectNear
// checks every array's size against the result, and the x loop reads only as many kQ entries as
// there are bins.
const std::vector<double> kErrA = {0.0,
                                   2.449489742783178,
                                   0.6389710663783135,
                                   0.5266343608235224,
                                   0.5241100628920335,
                                   0.7777777777777778,
                                   1.4142135623730951};
// kDqB begins with the same value as kDqA and then grows with q, so the extra term from the call's
// last argument (0.1) adds nothing in bin 0.
const std::vector<double> kDqA = {0.01528481571423817,  0.015284706310587797, 0.015284378108853443,
                                  0.015283831136685211, 0.015283065440165942, 0.015282081083810252,
                                  0.01528087815056306};
const std::vector<double> kIB = {0.0,
                                 112.50422556725196,
                                 111.85039336733259,
                                 89.68867645143821,
                                 102.3033162746088,
                                 110.4789348343202,
                                 46.90519611304633};
const std::vector<double> kErrB = {0.0,
                                   14.063028195906496,
                                   5.036330722050455,
                                   4.887861156931847,
                                   4.712778514542476,
                                   5.428417639149416,
                                   23.452598056523165};
const std::vector<double> kDqB = {0.01528481571423817, 0.015361653442645916, 0.015589894551873311,
                                  0.01596304606376874, 0.016471262280253987, 0.017102506819994794,
                                  0.017843727713948467};
const std::vector<double> kQ = {0.0,
                                0.03616124633967345,
                                0.0723224926793469,
                                0.10848373901902035,
                                0.1446449853586938,
                                0.18080623169836724,
                                0.2169674780380407,
                                0.25312872437771416};
// Twelve entries, one per cell of the 4 x 3 map, compared in the result's point order.
const std::vector<double> kMapI = {41.67837667302465,  173.1285298993097,  20.84445947542663,
                                   110.93022877989317, 110.13440969992071, 81.84837722954038,
                                   97.03956162678554,  116.39513109646366, 138.9386158365579,
                                   98.04546372584606,  75.71415565291133,  83.38080109495108};
const std::vector<double> kMapErr = {9.351871969919499, 11.117040979424353, 20.84445947542663,
                                     6.862028297929082, 7.253090821838247,  10.511401723209705,
                                     6.424254347269926, 6.720076027090507,  9.352591804437651,
                                     8.458823289019335, 7.04258038458568,   16.68430088836402};

// The 9 x 7 fixture: counts with zeros, a disc hole around the beam and one
// pixel of mask 0.5, an error companion and an efficiency with one dead pixel.
struct Fixture {
  // The counts are (7i + 13j) mod 11, which are integers from 0 to 10, so some pixels are zero and
  // test the rule that a zero count has the error 1.
  spectre image = MakeImage(9, 7, [](int i, int j) { return (i * 7 + j * 13) % 11; });
  spectre errors = MakeImage(9, 7, [](int i, int j) { return 0.5 + ((i * 3 + j) % 4) * 0.25; });
  // Pixel (2, 5) has efficiency 0; every other pixel lies between 0.8 and 1.0 in steps of 0.05.
  spectre efficiency = MakeImage(
      9, 7, [](int i, int j) { return i == 2 && j == 5 ? 0.0 : 0.8 + 0.05 * ((i + 2 * j) % 5); });
  spectre mask = MakeImage(9, 7, [](int i, int j) {
    // The 0.5 pixel at (7, 1) is tested first, so it keeps 0.5 whatever the disc test gives; the
    // disc of radius 1.2 has the same centre as the first two geometry values.
    return i == 7 && j == 1 ? 0.5 : std::hypot(i - 3.6, j - 2.4) <= 1.2 ? 0.0 : 1.0;
  });
  // The first two values, 3.6 and 2.4, match the centre of the mask's disc hole.
  FlatDetector g{3.6, 2.4, 0.6, 5.08, 6.0, 1500};
};

// Compares in point order with a relative tolerance. The 1e-300 floor makes an expected zero
// require an exact zero. ASSERT_EQ returns only from this helper, so the caller goes on to its
// next check.
void ExpectNear(const std::vector<double> &want, const spectre &got, double rel, const char *what) {
  ASSERT_EQ(got.nx() * got.ny(), static_cast<int>(want.size())) << what;
  for (std::size_t n = 0; n < want.size(); ++n)
    EXPECT_NEAR(got.points()[n].val, want[n], rel * std::fabs(want[n]) + 1e-300)
        << what << " " << n;
}

TEST(SansSumFlat, MatchesTheNumpyReferenceWithAndWithoutCorrections) {
  Fixture f;
  // The mask image, its name "m" and the slot 3.
  const SansMask mask{&f.mask, "m", 3};
  // The kept maps are cleared for each thread count, so each pass builds its own map and must
  // reach the same references.
  for (int threads : {1, 2}) {
    SetFlatSumThreads(threads);
    ClearFlatSumCache();
    // Plain average, Poisson errors (zero counts have the error 1).
    const SansReduction a = SansSumFlat(f.image, nullptr, "I", mask, f.g, 6, {}, 0);
    ExpectNear(kIA, a.result, 1e-12, "I");
    ExpectNear(kErrA, a.errors, 1e-9, "err");
    ASSERT_TRUE(a.resolution);
    ExpectNear(kDqA, *a.resolution, 1e-12, "dq");
    // Bin b sits at b times the first step, as the kQ entries show, for example 0.0361612... at b
    // = 1 and twice that at b = 2.
    for (int b = 0; b < a.result.nx(); ++b)
      EXPECT_NEAR(a.result.at(b).x, kQ[b], 1e-15) << b;
    EXPECT_EQ(a.errors.nom, "I_err");
    EXPECT_EQ(a.resolution->nom, "I_dq");
    // Bin 0 holds no pixel, so its value is 0 (kIA[0]) and its monitor keeps 1.
    EXPECT_EQ(a.result.at(0).mon, 1); // the empty bin, as reset
    // Solid angle, efficiency, error companion, transmission, thickness, scale, spread.
    const FlatCorrections c{true, &f.efficiency, 0.8, 0.2, 3};
    const SansReduction b = SansSumFlat(f.image, &f.errors, "I", mask, f.g, 6, c, 0.1);
    ExpectNear(kIB, b.result, 1e-12, "I corrected");
    ExpectNear(kErrB, b.errors, 1e-9, "err corrected");
    ExpectNear(kDqB, *b.resolution, 1e-12, "dq with spread");
    // The corrected result stores a delta_y parameter, and the test requires it to hold 6.
    const specparam *p = b.result.FindParam("delta_y");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pval, 6.0);
  }
}

TEST(SansMapQxQy, MatchesANumpyBinningOfTheSamePixels) {
  Fixture f;
  const FlatCorrections c{true, &f.efficiency, 0.8, 0.2, 3};
  // The qx range is -0.2 to 0.2 in 4 cells and the qy range is -0.15 to 0.25 in 3 cells. Points
  // sit at cell centres: x(0, 0) = -0.2 + 0.1/2 = -0.15, and y(3, 2) = -0.15 + 2.5 × 0.4/3 =
  // 0.18333.
  const auto r = SansMapQxQy(f.image, &f.errors, "M", {&f.mask, "m", 3}, f.g,
                             {-0.2, 0.2, 4, -0.15, 0.25, 3}, c);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->result.nx(), 4);
  ASSERT_EQ(r->result.ny(), 3);
  ExpectNear(kMapI, r->result, 1e-12, "I");
  ExpectNear(kMapErr, r->errors, 1e-9, "err");
  EXPECT_NEAR(r->result.at(0, 0).x, -0.15, 1e-15);
  EXPECT_NEAR(r->result.at(3, 2).y, 0.18333333333333335, 1e-15);
  // The map carries no resolution companion, unlike the curve reduction.
  EXPECT_FALSE(r->resolution);
  // A grid without cells is refused.
  EXPECT_FALSE(SansMapQxQy(f.image, nullptr, "M", {}, f.g, {0.2, 0.2, 4, 0, 1, 3}, {}));
  EXPECT_FALSE(SansMapQxQy(f.image, nullptr, "M", {}, f.g, {0, 1, 0, 0, 1, 3}, {}));
}

TEST(SansSumFlat, UnusableGeometryGivesOneResetPoint) {
  Fixture f;
  // Each geometry spoils one field of the fixture's kind: third value 0, fifth value 0, sixth
  // value -1, or first value NaN.
  for (FlatDetector g : {FlatDetector{3, 2, 0, 5, 5, 1000}, FlatDetector{3, 2, 0.6, 5, 0, 1000},
                         FlatDetector{3, 2, 0.6, 5, 5, -1}, FlatDetector{NAN, 2, 0.6, 5, 5, 1}}) {
    const SansReduction r = SansSumFlat(f.image, nullptr, "I", {}, g, 6, {}, 0);
    ASSERT_EQ(r.result.nx(), 1);
    EXPECT_EQ(r.result.at(0).val, 0);
    EXPECT_EQ(r.errors.nx(), 1);
    // Even the single reset point keeps its parameters, here lambda.
    EXPECT_NE(r.result.FindParam("lambda"), nullptr);
  }
}

// The kept pixel-to-bin maps must not serve another image size or geometry,
// and one or two threads give the same bits.
TEST(SansSumFlat, KeptMapsAndThreadsDoNotChangeResults) {
  // A fixed seed keeps the random images the same on every run.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 50);
  const spectre a = MakeImage(300, 260, [&](int, int) { return std::floor(u(rng)); });
  // b has a's pixel count with the sizes swapped, so a map kept for a would fit its length and
  // would still be wrong.
  const spectre b = MakeImage(260, 300, [&](int, int) { return std::floor(u(rng)); });
  // g2 differs from g only in its last value, so a map kept for g must not serve g2.
  const FlatDetector g{120.5, 140.2, 0.5, 5, 5, 4000}, g2{120.5, 140.2, 0.5, 5, 5, 4100};
  const auto run = [&](const spectre &s, const FlatDetector &geo, bool fresh, int threads) {
    if (fresh)
      ClearFlatSumCache();
    SetFlatSumThreads(threads);
    // No efficiency image and unit factors, with the first correction switched on, so the kept
    // maps are what the comparison tests.
    return SansSumFlat(s, nullptr, "I", {}, geo, 150, {true, nullptr, 1, 1, 1}, 0);
  };
  const auto same = [](const SansReduction &x, const SansReduction &y) {
    ASSERT_EQ(x.result.nx(), y.result.nx());
    for (int n = 0; n < x.result.nx(); ++n) {
      EXPECT_EQ(x.result.at(n).val, y.result.at(n).val) << n;
      EXPECT_EQ(x.errors.at(n).val, y.errors.at(n).val) << n;
    }
  };
  // The reference run: cleared maps and one thread.
  const SansReduction a1 = run(a, g, true, 1);
  same(a1, run(a, g, false, 2)); // kept map, two threads
  // The result is dropped; this call only replaces the kept map with one for g2 before g is used
  // again.
  run(a, g2, false, 2);
  // The kept map from g2 or from a must not be used for b's size, so this run must agree with a
  // run on freshly cleared maps.
  same(run(b, g, false, 2), run(b, g, true, 1)); // same geometry, other size
  // After the g2 and b runs, a and g again give a1's bits.
  same(run(a, g, false, 2), a1);
  // Sets the thread count back to 2 before the test ends, since the setting outlasts the test.
  SetFlatSumThreads(2);
}

} // namespace
} // namespace dravone
