#pragma once
// Small-angle reductions for a flat detector normal to the beam, moved
// sideways (the NIST, ISIS and ANSTO instruments): a radial sum in q with its
// errors and Q resolution, and a regular Qx-Qy map.
//
// Geometry. Pixel (i, j) lies at (δx·(i - X0), δy·(j - Y0), D) from the
// sample and the beam runs along the detector's normal through the beam
// centre (X0, Y0) (pixel indexes from 0; the centre may lie off the
// detector). With r the pixel's distance from the centre, 2θ = atan(r/D) and
// q = 4π·sin θ / λ (λ in nm gives q in nm⁻¹; δx, δy and D in one unit of
// length, mm for the NIST reader's parameters). sin θ is computed as
// r / √(2L(L + D)) with L = √(r² + D²), which keeps its accuracy next to the beam.
// The map's components are Qx = q·x/r and Qy = q·y/r (x, y the pixel's
// offsets from the centre): the azimuth of the pixel, the length q.
//
// Pixels. A pixel takes part when the mask's val is exactly 1 (every pixel
// without a mask; pixels beyond a smaller mask do not), and, with an
// efficiency image, when its efficiency is above 0. Only the first z plane
// of every image is read.
//
// Corrections and averages. A pixel of value v carries the weight
// w = Ω·E: Ω = cos³ 2θ (the solid angle relative to the beam centre) when the
// solid-angle correction is on, else 1; E its efficiency (flat field), else 1.
// A bin holds
//     I = k · Σ v / Σ w,    σ(I) = k · √(Σ σv²) / Σ w,    k = scale / (T · d),
// the mean of the corrected pixels v/w weighted by w: without corrections the
// plain mean of the pixels, as the small-angle sum forms it. σv is the
// pixel's error: the val of the image's error companion when given, else the
// Poisson error √max(|v|, 1) (a count of 0 has the error 1, as one count
// would). The efficiency is taken as exact. mon holds the mean of the pixels'
// mon (1 in an empty bin of the curve, 0 in an empty cell of the map).
//
// Q resolution of the curve's bin b, centred on q_b = b/p (p bins per unit q),
// a Gaussian standard deviation (NXcanSAS Qdev):
//     dQ² = (1/p)²/12 + (q'·δ̄)²/12 + (q_b·s / (2√(2 ln 2)))²,
// the bin width, the pixel (δ̄ = (δx + δy)/2 across a box of slope
// q' = dq/dr = (2π/λ)·cos θ·cos² 2θ / D) and the wavelength spread s = Δλ/λ
// given as a full width at half maximum (0: none).
//
// Determinism. Pixels are summed in two fixed halves of the image, each in
// pixel order, then the halves in order: the results are identical whether one
// or two threads run. The pixel-to-bin map (and the solid angles) of the last
// few geometries are kept, keyed by every argument that shapes them and the
// image's size.

#include <optional>
#include <string_view>

#include "model/spectre.h"
#include "ops/small_angle.h"

namespace dravone {

struct FlatDetector {
  double X0 = 0, Y0 = 0; // beam centre, pixel indexes
  double lambda = 0;     // nm
  double deltaX = 0, deltaY = 0;
  double D = 0;
};

struct FlatCorrections {
  bool solidAngle = false;
  const spectre *efficiency = nullptr; // divides the counts; the image's shape
  double transmission = 1, thickness = 1, scale = 1;
  double factor() const { return scale / (transmission * thickness); }
};

// A reduced curve or map with its companions: errors always, the Q
// resolution for the curve.
struct SansReduction {
  spectre result;
  spectre errors;                    // result.nom + "_err"
  std::optional<spectre> resolution; // result.nom + "_dq"
};

// Radial sum in nbins bins of equal width up to the largest corner q, as the
// small-angle sum bins them (bin b = round(q·p) with p = nbins / qmax, the
// curve cut after the last filled bin, at least 2 points). `pixelErrors`
// (nullptr: Poisson) must have the image's shape. The curve carries typX "q",
// a comment naming image and mask and the parameters of the sum. Geometry
// that gives no q (λ, δ or D not above 0, not finite) gives one reset point
// and empty companions.
SansReduction SansSumFlat(const spectre &image, const spectre *pixelErrors, std::string_view result,
                          const SansMask &mask, const FlatDetector &g, double nbins,
                          const FlatCorrections &c, double wavelengthSpread);

// Regular map of nqx x nqy cells over [qxMin, qxMax) x [qyMin, qyMax): cell
// (a, b) holds the pixels with qxMin + a·wx <= Qx < qxMin + (a+1)·wx (and
// likewise in y) and lies at the cell's centre. Nothing (after a "!! " line)
// when the ranges are empty or the counts not at least 1.
struct QxQyGrid {
  double qxMin = 0, qxMax = 0;
  int nqx = 0;
  double qyMin = 0, qyMax = 0;
  int nqy = 0;
};
std::optional<SansReduction> SansMapQxQy(const spectre &image, const spectre *pixelErrors,
                                         std::string_view result, const SansMask &mask,
                                         const FlatDetector &g, const QxQyGrid &grid,
                                         const FlatCorrections &c);

// Threads used by the flat-detector reductions: 1 or 2 (the default).
void SetFlatSumThreads(int threads);
// Drops the kept pixel-to-bin maps (tests and benchmarks).
void ClearFlatSumCache();

} // namespace dravone
