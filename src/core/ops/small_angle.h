#pragma once
// Small-angle reductions of detector images: radial averages in pixel
// distance or in momentum transfer q, the masks that choose the pixels taking
// part, the centre of mass, a profile around a circle and monitor
// normalisation.
//
// A mask is a 2D spectrum of the image's shape whose val is 1 for a pixel that
// takes part and 0 otherwise. Only the first z plane of an image is read.
// Free-standing results are published by the caller with CopySpectre.
// NormMonitor, Threshold and the line masks refuse an image with no point
// along an axis: nothing, after a "!! " log line naming the command and the
// image (the command routines refuse such images for the other reductions).

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/spectre.h"

namespace dravone {

// Geometry of the small-angle sum. Pixel (i, j) lies at
// (delta·(i - nx/2), delta·(j - Y0), D) from the sample and the direct beam
// points to (delta·(X0 - nx/2), 0, D); q = 4π·sin(θ)/λ with 2θ the angle
// between the two. Computed through the chord between the unit vectors, which
// stays accurate for pixels next to the beam.
class SansGeometry {
public:
  SansGeometry(int nx, double X0, double Y0, double lambda, double delta, double D);

  // Terms of one detector column and one row, so that a scan over the image
  // computes them once.
  struct Column {
    double a, aa, t; // delta·(i - nx/2), its square, (i - X0)(i + X0 - nx)
  };
  struct Row {
    double b, bb, t; // delta·(j - Y0), its square, (j - Y0)²
  };
  Column column(int i) const {
    const double a = delta_ * (i - centre_);
    return {a, a * a, (i - X0_) * (i + X0_ - 2 * centre_)};
  }
  Row row(int j) const {
    const double b = delta_ * (j - Y0_);
    return {b, b * b, (j - Y0_) * (j - Y0_)};
  }

  double q(const Column &c, const Row &r) const {
    // |û - v̂| = 2 sin θ. The z difference D/|u| - D/|v| is written as
    // D(|v|² - |u|²) / (|u||v|(|u| + |v|)) so that it does not cancel near the beam.
    // One division serves both 1/|v| and 1/(|v|(|u| + |v|)).
    const double vNorm = std::sqrt(c.aa + r.bb + D2_);
    const double sumNorms = beamNorm_ + vNorm;
    const double w = 1 / (vNorm * sumNorms);
    const double inv = sumNorms * w;
    const double dx = beamX_ - c.a * inv;
    const double dy = r.b * inv;
    const double dz = zFactor_ * (c.t + r.t) * w;
    return qFactor_ * std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  double q(int i, int j) const { return q(column(i), row(j)); }

  // q of `count` pixels of one column whose row terms are given as separate
  // arrays (b, bb, t): the same values as q(c, row), two at a time where the
  // processor allows.
  void qColumn(const Column &c, const double *b, const double *bb, const double *t, int count,
               double *out) const;

private:
  double centre_, X0_, Y0_, delta_, D2_;
  double zFactor_;  // D·delta²/|u|
  double beamX_;    // x component of the beam's unit vector
  double beamNorm_; // length of the beam vector
  double qFactor_;  // 2π/λ
};

// Radial average around (x0, y0) in the image's coordinates with bins of
// width `step`. Pixels of monitor <= 0 are left out of the averages; the bin
// of the farthest pixels is dropped; a centre outside the image (or a step
// that is not above 0) gives an empty curve.
spectre CircularSum(const spectre &image, std::string_view name, double x0, double y0, double step);

// The mask of a small-angle sum as the caller found it: the spectrum
// (nullptr when there is none of that name), the name asked for and its
// workspace slot (-1 when missing), both recorded in the result.
struct SansMask {
  const spectre *image = nullptr;
  std::string_view name;
  int slot = -1;
};

// Radial average in q of the pixels whose value in the mask is exactly 1
// (every pixel without a mask; pixels outside a smaller mask are left out),
// in nbins bins up to the largest corner q. The curve carries typX "q", a
// comment naming image and mask and the parameters X0, Y0,
// "dist Ech/detect", "Masque" (the mask's slot), "lambda", "delta". A beam
// centre outside the image gives one reset point.
//
// With `errors`, also the error of every point of the curve (resized to its
// length): √(Σ σ²)/n over the bin's n pixels, σ the val of `pixelErrors` at
// the pixel (0 beyond its grid) or, without it, √max(|val|, 1) (Poisson, a
// count of 0 having the error of one count). The values do not change.
spectre SansSum(const spectre &image, std::string_view result, const SansMask &mask, double X0,
                double Y0, double nbins, double lambda, double delta, double D,
                const spectre *pixelErrors = nullptr, std::vector<double> *errors = nullptr);

// Threads used by SansSum on large images: 1 or 2 (the default). The
// results are identical either way.
void SetRadialSumThreads(int threads);

// Rectangle and disc masks. Rectangles test coordinates (the hole strictly
// inside, the slit closed); discs test pixel indexes against the radius
// |(xr, yr) - (xc, yc)|.
spectre RectHoleMask(const spectre &image, std::string_view name, double x1, double y1, double x2,
                     double y2);
spectre RectSlitMask(const spectre &image, std::string_view name, double x1, double y1, double x2,
                     double y2);
spectre CircleHoleMask(const spectre &image, std::string_view name, double xc, double yc, double xr,
                       double yr);
spectre CircleMask(const spectre &image, std::string_view name, double xc, double yc, double xr,
                   double yr);
// Pixels whose azimuth around (xc, yc) (pixel indexes; 0° toward decreasing
// j, 90° toward increasing i) lies within angle ± opening/2; the sector may
// cross 0°. The centre pixel itself gets val 0 and mon 1.
spectre SectorMask(const spectre &image, std::string_view name, double xc, double yc, double angle,
                   double opening);

// 360 values interpolated on the circle of radius r around (xc, yc), one per degree.
spectre CircleProfile(const spectre &image, std::string_view name, double xc, double yc, double r);

// Centre of mass (X0, Y0) in pixel indexes; the raw weighted sums when the
// values sum to 0.
std::pair<double, double> Barycentre(const spectre &image);

// Image normalised to the monitor `target`: values and point monitors times
// target/moniteur, monitor = target, the image's coordinates and type tags.
// Nothing, after the log line "!! echec normalisation :<name> moniteur nul",
// when the image's monitor is 0.
std::optional<spectre> NormMonitor(const spectre &image, double target, std::string_view result);

// val = 1 where the image's val >= level, else 0; coordinates are indexes.
std::optional<spectre> Threshold(const spectre &image, double level, std::string_view result);
// Line masks of value v on the image's coordinates: points within half a grid
// step of x = x0, of y = y0, or of the segment from (x1, y1) to (x2, y2) (for
// x1 <= x <= x2).
std::optional<spectre> LineXMask(const spectre &image, double x0, double v,
                                 std::string_view result);
std::optional<spectre> LineYMask(const spectre &image, double y0, double v,
                                 std::string_view result);
std::optional<spectre> LineMask(const spectre &image, double x1, double y1, double x2, double y2,
                                double v, std::string_view result);

// The log line "barycentre <name> : X0=… Y0=…" of an image.
std::string BarycentreLine(const spectre &image, std::string_view name);

} // namespace dravone
