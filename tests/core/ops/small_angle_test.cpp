/*
 * Checks the small-angle sum, the circular sum and their helpers against simple loops in pixel
 * order. These cover pixel q from an independent angle computation, averaging that leaves out
 * masked pixels and pixels with a monitor of zero or less, the same bits with one or two threads,
 * and per-bin errors. The later tests cover the mask builders, the circle profile, monitor
 * normalisation, threshold and line masks, the refusal of empty images and the barycentre.
 * LogCapture sends log lines into a vector so that tests can compare the exact messages refused
 * calls write.
 */
#include "ops/small_angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/ops/workspace_fixture.h"
#include "model/log.h"

namespace dravone {
namespace {

using testing::MakeImage;

// Collects the log lines written during a test.
struct LogCapture {
  // Log lines in the order they were written.
  std::vector<std::string> lines;
  LogCapture() {
    // Clears the log path before the listener is installed, so during the test lines reach the
    // vector.
    SetLogPath("");
    // The lambda captures this, so the listener must not outlive the capture.
    SetLogListener([this](std::string_view l) { lines.emplace_back(l); });
  }
  // Removes the listener so that lines written after the test cannot reach the destroyed vector.
  ~LogCapture() { SetLogListener({}); }
};

// q from the angle between beam and pixel vectors, by atan2 of cross and dot
// products in extended precision.
double referenceQ(int nx, double X0, double Y0, double lambda, double delta, double D, int i,
                  int j) {
  using L = long double;
  // Distances along x are measured from the detector middle nx/2. The beam vector u has its y part
  // at 0, because the pixel vector takes its y offset from Y0. A pixel at (X0, Y0) therefore gives
  // v = u and q = 0.
  const L c = nx / 2.0L;
  const L ux = delta * (X0 - c), uy = 0, uz = D;
  const L vx = delta * (i - c), vy = delta * (j - Y0), vz = D;
  const L cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  // atan2 of the cross product's length and the dot product keeps its accuracy at tiny angles,
  // where acos of a dot product near 1 would lose digits; long double adds more margin.
  const L twoTheta =
      std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ux * vx + uy * vy + uz * vz);
  // q = 4π sin(θ)/λ, with θ half the angle between the two vectors.
  return static_cast<double>(4 * std::numbers::pi_v<L> * std::sin(twoTheta / 2) / lambda);
}

TEST(SansGeometry, PixelQMatchesAnIndependentAngleComputation) {
  struct Setup {
    int nx;
    double X0, Y0, lambda, delta, D;
  };
  const Setup setups[] = {
      {128, 60.3, 70.7, 0.6, 0.5, 500},          // usual detector, beam off the centre
      {128, 64.2, 63.9, 0.6, 0.5, 500},          // beam near the detector's centre
      {256, 10.5, 200.25, 1.2, 0.1, 10},         // short distance, large angles
      {2048, 1024.1, 1024.3, 0.5, 0.005, 20000}, // tiny angles next to the beam
  };
  for (const Setup &s : setups) {
    SCOPED_TRACE(s.nx);
    const SansGeometry g(s.nx, s.X0, s.Y0, s.lambda, s.delta, s.D);
    // Steps by 1 over the first five indices and within 3 pixels of the beam, and by 7 elsewhere,
    // so the small-angle region is sampled densely.
    for (int i = 0; i < s.nx; i += (i < 5 || std::abs(i - s.X0) < 3) ? 1 : 7)
      for (int j = 0; j < s.nx; j += (j < 5 || std::abs(j - s.Y0) < 3) ? 1 : 7) {
        const double ref = referenceQ(s.nx, s.X0, s.Y0, s.lambda, s.delta, s.D, i, j);
        // A relative tolerance of 1e-12; at the beam pixel the reference is 0, so q must be
        // exactly 0 there.
        ASSERT_NEAR(g.q(i, j), ref, 1e-12 * ref) << i << "," << j;
      }
  }
}

TEST(CircularSum, ThreeByThreeKeepsOnlyTheCentreBin) {
  spectre s = MakeImage(3, 3, [](int i, int j) { return 1.0 + 10 * i + j; });
  s.typX = "pix";
  // Centre (1, 1) with step 1: the corners give rmax = √2 ≈ 1.41, which rounds to 1 bin, so only
  // bin 0 survives and holds the centre value 1 + 10 + 1 = 12.
  const spectre r = CircularSum(s, "rad", 1, 1, 1);
  EXPECT_EQ(r.nom, "rad");
  EXPECT_EQ(r.typX, "pix");
  ASSERT_EQ(r.nx(), 1);
  EXPECT_EQ(r.at(0).val, 12);
  EXPECT_EQ(r.at(0).mon, 1);
  EXPECT_EQ(r.at(0).x, 0);
  // A centre outside the image, a negative centre or a zero step each give an empty curve.
  EXPECT_EQ(CircularSum(s, "rad", 3, 1, 1).nx(), 0);
  EXPECT_EQ(CircularSum(s, "rad", 1, -0.1, 1).nx(), 0);
  EXPECT_EQ(CircularSum(s, "rad", 1, 1, 0).nx(), 0);
}

TEST(CircularSum, PixelsWithoutMonitorAreLeftOutOfTheAverages) {
  spectre s = MakeImage(5, 5, [](int i, int j) { return 10.0 * i + j; });
  s.at(3, 2).mon = 0;  // a neighbour at r = 1
  s.at(4, 4).mon = -1; // a corner: still sets rmax
  // The farthest pixel from (2, 2) is a corner at 2√2 ≈ 2.83, and 2.83 rounds to 3 bins.
  const spectre r = CircularSum(s, "rad", 2, 2, 1);
  ASSERT_EQ(r.nx(), 3); // rmax = 2.83 -> 3 bins, bin 3 dropped
  // Bin 0 is the centre pixel alone, 10 × 2 + 2 = 22.
  EXPECT_EQ(r.at(0).val, 22);
  // Bin 1: the 8 pixels at r = 1 and 1.41 except (3, 2).
  const double bin1 = (12 + 21 + 23 + 11 + 13 + 31 + 33) / 7.0;
  EXPECT_DOUBLE_EQ(r.at(1).val, bin1);
  EXPECT_EQ(r.at(1).mon, 1);
  EXPECT_EQ(r.at(2).x, 2);
}

TEST(CircularSum, MatchesAStraightforwardSumOnALargeImage) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 100);
  spectre img = MakeImage(400, 300, [&](int, int) { return u(rng); });
  for (specpoint &p : img.points()) {
    // Monitors are drawn from [-1, 100), so some are zero or below and must be left out.
    p.mon = u(rng); // some monitors <= 0
    // Halving x makes the radius depend on coordinates rather than indices: x runs from 0 to 199.5
    // while y runs from 0 to 299.
    p.x *= 0.5;
  }
  const double x0 = 80.3, y0 = 140.6, step = 0.7;
  // The farthest possible radius over the step, plus one, bounds every bin the loop can reach.
  const int bins = static_cast<int>(std::nearbyint(std::hypot(199.5, 299.0) / step)) + 1;
  std::vector<double> v(bins), m(bins), c(bins), x(bins);
  // A bin no pixel reaches keeps x = b, its index, and the operation must give the same value.
  for (int b = 0; b < bins; ++b)
    x[b] = b;
  double rmax = 0;
  for (int i = 0; i < img.nx(); ++i)
    for (int j = 0; j < img.ny(); ++j) {
      const specpoint &p = img.at(i, j);
      const double r = std::sqrt((p.x - x0) * (p.x - x0) + (p.y - y0) * (p.y - y0));
      const int b = static_cast<int>(std::nearbyint(r / step));
      x[b] = step * b;
      // rmax includes pixels whose monitor is left out, as the corner case of the previous test
      // requires.
      rmax = std::max(rmax, r);
      if (p.mon > 0) {
        v[b] += p.val;
        m[b] += p.mon;
        c[b] += 1;
      }
    }
  const spectre r = CircularSum(img, "rad", x0, y0, step);
  ASSERT_EQ(r.nx(), static_cast<int>(std::nearbyint(rmax / step)));
  for (int b = 0; b < r.nx(); ++b) {
    EXPECT_EQ(r.at(b).x, x[b]) << b;
    // An empty bin must read value 0 and monitor 1.
    EXPECT_EQ(r.at(b).val, c[b] > 0 ? v[b] / c[b] : 0.0) << b;
    EXPECT_EQ(r.at(b).mon, c[b] > 0 ? m[b] / c[b] : 1.0) << b;
  }
}

TEST(SansSum, BeamCentreOutsideGivesOnePointWithParameters) {
  spectre img = MakeImage(16, 16, [](int, int) { return 1.0; });
  // X0 = -1 puts the beam outside the image; the mask has no image, is named "nomask" and has slot
  // -1.
  const spectre r = SansSum(img, "curve", {nullptr, "nomask", -1}, -1, 8, 20, 0.6, 0.5, 100);
  ASSERT_EQ(r.nx(), 1);
  EXPECT_EQ(r.at(0).val, 0);
  EXPECT_EQ(r.at(0).mon, 1);
  EXPECT_EQ(r.typX, "q");
  EXPECT_EQ(r.com, "Somme PA de : img, masque : nomask");
  // The parameters must be stored in this order with these values, the slot included.
  const char *names[] = {"X0", "Y0", "dist Ech/detect", "Masque", "lambda", "delta"};
  const double values[] = {-1, 8, 100, -1, 0.6, 0.5};
  ASSERT_EQ(r.nbparams(), 6);
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(r.params[n].name(), names[n]);
    EXPECT_EQ(r.params[n].pval, values[n]);
  }
  // A wavelength of zero, below zero or NaN also yields the single reset point.
  for (double bad : {0.0, -3.0, std::nan("")}) // no usable q scale either
    EXPECT_EQ(SansSum(img, "c", {}, 8, 8, 20, bad, 0.5, 100).nx(), 1);
}

TEST(SansSum, MaskOfHalvesExcludesEveryPixel) {
  spectre img = MakeImage(16, 16, [](int i, int) { return i; });
  const spectre half = MakeImage(16, 16, [](int, int) { return 0.5; });
  const int slot = 7;
  // Every mask value is 0.5 and only pixels whose mask value is exactly 1 are kept, so no pixel
  // counts. Bins 0 and 1 still come back reset, just as the reference's start of last = 1 gives.
  const spectre r = SansSum(img, "curve", {&half, "half", slot}, 8, 8, 20, 0.6, 0.5, 100);
  ASSERT_EQ(r.nx(), 2);
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(r.at(b).val, 0);
    EXPECT_EQ(r.at(b).mon, 1);
    EXPECT_EQ(r.at(b).x, b);
  }
  // The Masque parameter records the slot passed with the mask.
  EXPECT_EQ(r.FindParam("Masque")->pval, slot);
}

// Straightforward accumulation in pixel order, to compare the operation with.
spectre referenceSansSum(const spectre &S, const spectre *mask, double X0, double Y0, double nbins,
                         double lambda, double delta, double D) {
  const SansGeometry g(S.nx(), X0, Y0, lambda, delta, D);
  // qmax is the largest q over the four corners.
  double qmax = 0;
  for (int i : {0, S.nx() - 1})
    for (int j : {0, S.ny() - 1})
      qmax = std::max(qmax, g.q(i, j));
  // p turns q into a bin number, so that qmax lands on bin nbins.
  const double p = nbins / qmax;
  // qmax × p equals nbins, so with nbins = 120 the vectors hold 122 entries, leaving room for
  // rounding.
  const int n = static_cast<int>(std::nearbyint(qmax * p)) + 2;
  std::vector<double> v(n), m(n), c(n);
  // The curve spans at least bins 0 and 1, even when no pixel is kept.
  int last = 1;
  for (int i = 0; i < S.nx(); ++i)
    for (int j = 0; j < S.ny(); ++j) {
      // Only a mask value of exactly 1 keeps a pixel.
      if (mask && mask->at(i, j).val != 1)
        continue;
      const int b = static_cast<int>(std::nearbyint(g.q(i, j) * p));
      last = std::max(last, b);
      v[b] += S.at(i, j).val;
      m[b] += S.at(i, j).mon;
      c[b] += 1;
    }
  spectre R;
  R.resize(last + 1, 1, 1);
  R.Reset();
  for (int b = 0; b <= last; ++b)
    if (c[b] > 0)
      R.at(b) = specpoint{m[b] / c[b], b / p, 0, 0, v[b] / c[b]};
  return R;
}

TEST(SansSum, AveragesMatchAStraightforwardSumOnALargeMaskedImage) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 100);
  const int n = 300; // large enough for the two-thread path
  spectre img = MakeImage(n, n, [&](int, int) { return u(rng); });
  for (specpoint &p : img.points())
    p.mon = u(rng);
  const spectre mask = MakeImage(n, n, [](int i, int j) {
    // Leaves out a disc of radius 20 (squared distance below 400) around (140, 150) and every
    // column where j mod 17 is 3.
    return (i - 140) * (i - 140) + (j - 150) * (j - 150) < 400 || j % 17 == 3 ? 0.0 : 1.0;
  });
  for (const spectre *m : {&mask, static_cast<const spectre *>(nullptr)}) {
    SCOPED_TRACE(m ? "mask" : "no mask");
    const spectre r = SansSum(img, "c", {m, "m", 1}, 140.4, 150.6, 120, 0.6, 0.5, 2000);
    const spectre ref = referenceSansSum(img, m, 140.4, 150.6, 120, 0.6, 0.5, 2000);
    ASSERT_EQ(r.nx(), ref.nx());
    for (int b = 0; b < r.nx(); ++b) {
      EXPECT_EQ(r.at(b).x, ref.at(b).x) << b;
      EXPECT_EQ(r.at(b).val, ref.at(b).val) << b;
      EXPECT_EQ(r.at(b).mon, ref.at(b).mon) << b;
    }
  }
  // A mask smaller than the image leaves the pixels beyond it out, as zeros would.
  const spectre small = MakeImage(10, 10, [](int, int) { return 1.0; });
  // The small mask stretched to the image size with zeros, which is how the operation must treat
  // pixels beyond the small mask.
  const spectre padded = MakeImage(n, n, [](int i, int j) { return i < 10 && j < 10 ? 1.0 : 0.0; });
  const spectre r = SansSum(img, "c", {&small, "small", 2}, 5, 5, 120, 0.6, 0.5, 2000);
  const spectre ref = referenceSansSum(img, &padded, 5, 5, 120, 0.6, 0.5, 2000);
  ASSERT_EQ(r.nx(), ref.nx());
  for (int b = 0; b < r.nx(); ++b)
    EXPECT_EQ(r.at(b).val, ref.at(b).val) << b;
}

TEST(SansSum, OneAndTwoThreadsGiveIdenticalCurves) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 100);
  spectre img = MakeImage(700, 500, [&](int, int) { return u(rng); });
  for (specpoint &p : img.points())
    p.mon = u(rng);
  auto same = [](const spectre &a, const spectre &b) {
    ASSERT_EQ(a.nx(), b.nx());
    for (int n = 0; n < a.nx(); ++n) {
      EXPECT_EQ(a.at(n).x, b.at(n).x) << n;
      EXPECT_EQ(a.at(n).val, b.at(n).val) << n;
      EXPECT_EQ(a.at(n).mon, b.at(n).mon) << n;
    }
  };
  SetRadialSumThreads(1);
  // This image gives more than 250 bins, so the bins get split when two threads are used.
  const spectre s1 = SansSum(img, "c", {}, 321.7, 260.2, 300, 0.6, 0.5, 3000);
  SetRadialSumThreads(2);
  same(s1, SansSum(img, "c", {}, 321.7, 260.2, 300, 0.6, 0.5, 3000));
  EXPECT_GT(s1.nx(), 250);
}

// Errors of the small-angle sum: √(Σσ²)/n per bin, σ from the error image
// or Poisson (a zero count counting as one); the values stay those without errors.
TEST(SansSum, ErrorsFromPoissonOrTheErrorImageLeaveTheValues) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> u(0, 6);
  const int n = 300;
  const spectre img = MakeImage(n, n, [&](int, int) { return u(rng); });
  const spectre err = MakeImage(n, n, [](int i, int j) { return 0.1 + (i + j) % 7; });
  const spectre mask = MakeImage(n, n, [](int i, int) { return i % 5 == 0 ? 0.0 : 1.0; });
  const SansGeometry g(n, 140.4, 150.6, 0.6, 0.5, 2000);
  double qmax = 0;
  for (int i : {0, n - 1})
    for (int j : {0, n - 1})
      qmax = std::max(qmax, g.q(i, j));
  // The same bin scale as referenceSansSum uses, with 120 bins up to qmax.
  const double p = 120 / qmax;
  const spectre plain = SansSum(img, "c", {&mask, "m", 1}, 140.4, 150.6, 120, 0.6, 0.5, 2000);
  for (const spectre *e : {static_cast<const spectre *>(nullptr), &err}) {
    SCOPED_TRACE(e ? "error image" : "Poisson");
    std::vector<double> count(plain.nx()), squares(plain.nx()), got;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (mask.at(i, j).val == 1) {
          const auto b = static_cast<std::size_t>(std::nearbyint(g.q(i, j) * p));
          // The Poisson error is √max(v, 1), so a zero count contributes σ = 1; with an error
          // image, σ is read per pixel.
          const double v = img.at(i, j).val, s = e ? e->at(i, j).val : std::sqrt(std::max(v, 1.0));
          count[b] += 1;
          squares[b] += s * s;
        }
    const spectre r =
        SansSum(img, "c", {&mask, "m", 1}, 140.4, 150.6, 120, 0.6, 0.5, 2000, e, &got);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(plain.nx()));
    for (int b = 0; b < plain.nx(); ++b) {
      EXPECT_EQ(r.at(b).val, plain.at(b).val) << b;
      // An empty bin must give an error of exactly 0, since a zero tolerance allows nothing else.
      const double want = count[b] > 0 ? std::sqrt(squares[b]) / count[b] : 0;
      EXPECT_NEAR(got[b], want, 1e-12 * want) << b;
    }
  }
}

TEST(Masks, RectanglesAndDiscs) {
  const spectre img = MakeImage(5, 5, [](int, int) { return 0.0; });
  struct Case {
    const char *name;
    spectre mask;
    int ones;
  };
  // The circle and circle-hole masks with equal arguments complement each other on this 5 x 5
  // image: 5 + 20 = 25.
  const Case cases[] = {
      {"rect hole", RectHoleMask(img, "m", 1, 1, 3, 3), 24},
      {"rect slit", RectSlitMask(img, "m", 3, 3, 1, 1), 9},
      {"circle hole", CircleHoleMask(img, "m", 2, 2, 3, 2), 20},
      {"circle", CircleMask(img, "m", 2, 2, 3, 2), 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int ones = 0;
    for (const specpoint &p : c.mask.points()) {
      // Every mask writes the same number into val and mon.
      EXPECT_EQ(p.val, p.mon);
      ones += p.val == 1;
    }
    EXPECT_EQ(ones, c.ones);
    EXPECT_EQ(c.mask.nom, "m");
  }
}

TEST(Masks, SectorsIncludingThoseCrossingZero) {
  const spectre img = MakeImage(21, 21, [](int, int) { return 0.0; });
  struct Case {
    double angle, opening;
    int i, j;
    bool inside;
  };
  // Centre (10, 10); azimuth 0 points to decreasing j, 90 to increasing i.
  const Case cases[] = {
      {0, 20, 10, 0, true},    {0, 20, 11, 0, true},    // 5.7°
      {0, 20, 12, 0, false},   {0, 20, 9, 0, true},     // 354.3°
      {0, 20, 8, 0, false},    {0, 20, 10, 20, false},  // 348.7°, 180°
      {350, 40, 10, 0, true},  {350, 40, 5, 0, true},   // 333.4°
      {350, 40, 4, 0, false},  {350, 40, 12, 0, false}, // 329°, 11.3°
      {90, 20, 20, 10, true},  {90, 20, 10, 0, false},
      {180, 10, 10, 20, true}, {270, 10, 0, 10, true},
  };
  for (const Case &c : cases) {
    const spectre m = SectorMask(img, "sec", 10, 10, c.angle, c.opening);
    const specpoint &p = m.at(c.i, c.j);
    EXPECT_EQ(p.val, c.inside ? 1 : 0)
        << c.angle << "/" << c.opening << " at " << c.i << "," << c.j;
    EXPECT_EQ(p.mon, p.val);
    // Whatever the angle, the centre pixel is outside the sector (val 0) but keeps monitor 1.
    EXPECT_EQ(m.at(10, 10).val, 0);
    EXPECT_EQ(m.at(10, 10).mon, 1);
  }
}

TEST(CircleProfile, SamplesOneValuePerDegree) {
  const spectre img = MakeImage(11, 11, [](int i, int j) { return 2.0 * i + j; });
  // Radius 3 around (5, 5). Here 0° samples (8, 5) = 21, 90° samples (5, 8) = 18 and 180° samples
  // (2, 5) = 9, so the profile's angle 0 lies along increasing i.
  const spectre r = CircleProfile(img, "prof", 5, 5, 3);
  ASSERT_EQ(r.nx(), 360);
  EXPECT_EQ(r.at(90).x, 90);
  EXPECT_NEAR(r.at(0).val, 2 * 8 + 5, 1e-12);
  EXPECT_NEAR(r.at(90).val, 2 * 5 + 8, 1e-12);
  EXPECT_NEAR(r.at(180).val, 2 * 2 + 5, 1e-12);
}

TEST(Monitors, NormMonitorScalesToTheTarget) {
  LogCapture log;
  spectre s = MakeImage(2, 2, [](int i, int) { return 1.0 + i; });
  s.moniteur = 500;
  s.typX = "tx";
  s.com = "source comment";
  s.StoreParam("p", 1);
  // The target 1000 over the monitor 500 gives a factor of 2: pixel (1, 1) goes from val 2 to 4
  // and from mon 1 to 2, while x is unchanged.
  const auto r = NormMonitor(s, 1000, "norm");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->nom, "norm");
  EXPECT_EQ(r->at(1, 1).val, 4);
  EXPECT_EQ(r->at(1, 1).mon, 2);
  EXPECT_EQ(r->at(1, 1).x, 1);
  EXPECT_EQ(r->moniteur, 1000);
  EXPECT_EQ(r->typX, "tx");
  // The result drops the source comment and parameters but keeps typX.
  EXPECT_EQ(r->com, "");
  EXPECT_EQ(r->nbparams(), 0);
  spectre zero = MakeImage(2, 2, [](int, int) { return 1.0; });
  zero.nom = "zero";
  // This spectrum is refused, and the refusal writes exactly the single log line below.
  EXPECT_FALSE(NormMonitor(zero, 1000, "n2"));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"!! echec normalisation :zero moniteur nul"}));
}

TEST(Masks, ThresholdAndLines) {
  spectre t = MakeImage(3, 1, [](int i, int) { return 4.0 + i; });
  for (specpoint &p : t.points())
    p.x *= 2;
  // With threshold 5, the values 4, 5 and 6 give 0, 1 and 1, so a value equal to the threshold
  // counts as 1. The result's x at point 2 is 2, not the input's doubled 4.
  const spectre r = *Threshold(t, 5, "t");
  EXPECT_EQ(r.nom, "t");
  EXPECT_EQ(r.at(0).val, 0);
  EXPECT_EQ(r.at(1).val, 1);
  EXPECT_EQ(r.at(2).val, 1);
  EXPECT_EQ(r.at(2).x, 2);

  spectre img = MakeImage(5, 5, [](int, int) { return 3.0; });
  for (specpoint &p : img.points())
    p.x *= 0.5;
  // With x = 0.5i, x = 1.0 falls on column i = 2. y is not scaled, so 3.4 selects row j = 3. The
  // line from (0, 0) to (2, 4) follows y = 2x = i, which is the diagonal i = j.
  const spectre lx = *LineXMask(img, 1.0, 7, "lx");
  const spectre ly = *LineYMask(img, 3.4, 7, "ly");
  const spectre l = *LineMask(img, 0, 0, 2, 4, 7, "l");
  EXPECT_EQ(l.nom, "l");
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(lx.at(i, j).val, i == 2 ? 7 : 0);
      EXPECT_EQ(ly.at(i, j).val, j == 3 ? 7 : 0);
      EXPECT_EQ(l.at(i, j).val, i == j ? 7 : 0);
      EXPECT_EQ(l.at(i, j).x, 0.5 * i);
    }
}

// An image with no column is refused by name before anything is read.
TEST(Masks, EmptyImagesAreRefusedNamingTheCommand) {
  spectre empty;
  empty.nom = "E";
  // Zero columns, three rows and one layer: no point to read.
  empty.ResetGrid(0, 3, 1);
  empty.moniteur = 10;
  struct Case {
    const char *command;
    std::optional<spectre> result;
  };
  LogCapture log;
  const Case cases[] = {
      {"NormMoniSpectre2D", NormMonitor(empty, 1000, "r")},
      {"threshold", Threshold(empty, 1, "r")},
      {"lineX", LineXMask(empty, 0, 1, "r")},
      {"lineY", LineYMask(empty, 0, 1, "r")},
      {"line", LineMask(empty, 0, 0, 1, 1, 1, "r")},
  };
  // Each refused call writes exactly one line, in call order.
  ASSERT_EQ(log.lines.size(), std::size(cases));
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    EXPECT_FALSE(cases[c].result) << cases[c].command;
    EXPECT_EQ(log.lines[c],
              "!! " + std::string(cases[c].command) + ": E is empty (0 x 3 x 1 points)");
  }
}

TEST(Barycentre, WeightedIndexesAndRawSumsForAZeroTotal) {
  const spectre spot = MakeImage(6, 6, [](int i, int j) { return i == 3 && j == 4 ? 5.0 : 0.0; });
  const spectre zero = MakeImage(3, 3, [](int i, int j) {
    return i == 0 && j == 0 ? -1.0 : i == 2 && j == 1 ? 1.0 : 0.0;
  });
  // A single non-zero pixel puts the barycentre on its indices (3, 4).
  const auto [x0, y0] = Barycentre(spot);
  EXPECT_EQ(x0, 3);
  EXPECT_EQ(y0, 4);
  // The weights sum to -1 + 1 = 0, so the raw sums are reported: Σ i·v = 0 × (-1) + 2 × 1 = 2 and
  // Σ j·v = 0 + 1 × 1 = 1.
  EXPECT_EQ(BarycentreLine(zero, "zero"), "barycentre zero : X0=2 Y0=1");
}

} // namespace
} // namespace dravone
