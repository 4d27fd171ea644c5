/*
 * Reduces a small-angle image from a flat detector, whose x and y pixel sizes may differ, either
 * to a radial curve in q with error and resolution companions or to a 2D map over a Qx-Qy grid.
 * Both paths first get a pixel map that gives every pixel's bin (or kOut) and, optionally, its
 * cos³ 2θ weight. These maps live in a two-entry most-recently-used cache, shared under a mutex
 * and keyed on detector shape and geometry. The image is then summed by halves of its columns, on
 * a helper thread for large images. The bin sums become values, monitors and errors scaled by the
 * corrections' factor. Masks and efficiencies are applied during summing, so one cached map serves
 * any of them.
 */
#include "ops/small_angle_flat.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "io/error_companion.h"
#include "model/rounding.h"
#include "ops/op_guards.h"

namespace dravone {

namespace {

constexpr std::int32_t kOut = -1;                             // a pixel in no bin
// 2^16 = 65536 pixels, so a 256×256 image is the smallest square one that is split across two
// threads.
constexpr std::size_t kParallelPixels = std::size_t{1} << 16; // below: one thread
// Number of pixel maps the cache holds; a third distinct key evicts the least recently used one.
constexpr std::size_t kKeptMaps = 2;
// Read by sumPixels on every call and set by SetFlatSumThreads; being atomic, it may be changed
// while another thread sums.
std::atomic<int> flatSumThreads{2};

// An image with no point along some axis has no first plane to read, and both reductions treat it
// as unusable.
bool hasPlane(const spectre &s) { return s.nx() > 0 && s.ny() > 0 && s.nz() > 0; }

// Rounds a non-negative real to the nearest integer, halves to even (exact below 2^52).
inline double roundNonNegative(double x) { return (x + 0x1p52) - 0x1p52; }

// Per-pixel terms of the flat geometry: x², y² of the offsets and q from them.
class FlatGeometry {
public:
  // Keeps its own copy of the geometry, with D² and 4π/λ precomputed; callers check usable()
  // before relying on any result, since λ = 0 makes k_ infinite.
  explicit FlatGeometry(const FlatDetector &g)
      : g_(g), D2_(g.D * g.D), k_(4 * std::numbers::pi / g.lambda) {}
  bool usable() const {
    // A NaN in lambda, deltaX, deltaY or D fails its > 0 test, so these checks reject NaN as well
    // as zero or negative sizes.
    return std::isfinite(g_.X0) && std::isfinite(g_.Y0) && g_.lambda > 0 && g_.deltaX > 0 &&
           g_.deltaY > 0 && g_.D > 0 && std::isfinite(k_) && std::isfinite(D2_) &&
           std::isfinite(g_.deltaX) && std::isfinite(g_.deltaY);
  }
  // Offsets from the beam centre in physical units: with deltaX = 0.5 and X0 = 64, pixel 70 lies
  // at x = 3.
  double x(int i) const { return g_.deltaX * (i - g_.X0); }
  double y(int j) const { return g_.deltaY * (j - g_.Y0); }
  // q/r: 4π/λ · 1/√(2L(L + D)), L the pixel's distance from the sample.
  double qPerR(double L) const { return k_ / std::sqrt(2 * L * (L + g_.D)); }
  // Takes squared offsets so that buildMap can reuse the x² and y² it computes once per column and
  // row.
  double L(double xx, double yy) const { return std::sqrt(xx + yy + D2_); }
  double q(double x, double y) const {
    const double r2 = x * x + y * y;
    // q = 4π/λ·sinθ with sinθ = √((L − D)/2L); since L − D = r²/(L + D), q = r·qPerR(L), which
    // avoids a subtraction that would cancel for pixels near the beam.
    return qPerR(L(x * x, y * y)) * std::sqrt(r2);
  }
  double cosCube(double L) const {
    // D/L is cos 2θ; its cube is the weight applied when the solid-angle correction is on.
    const double c = g_.D / L;
    return c * c * c;
  }

private:
  FlatDetector g_;
  double D2_, k_;
};

// What shapes a pixel-to-bin map.
struct MapKey {
  int kind = 0; // 1: radial bins, 2: Qx-Qy cells
  int nx = 0, ny = 0;
  bool solidAngle = false;
  // Geometry and binning numbers, zero-padded: the radial key fills 7 and the Qx-Qy key 12. The
  // defaulted == compares them exactly, so any changed parameter builds a new map.
  std::array<double, 13> numbers{};
  bool operator==(const MapKey &) const = default;
};

// A built map, shared as const so that a caller can keep using it after the cache has dropped it.
struct PixelMap {
  MapKey key;
  // Bins (radial) or cells (nqx·nqy) that Sums is sized to; every code other than kOut is below
  // this.
  std::size_t bins = 0;
  std::vector<std::int32_t> codes; // bin of every pixel, kOut for none (pixel order)
  std::vector<double> solid;       // cos³ 2θ of every pixel, empty when not asked
};

// Guards cache(). It is taken only for lookup and insertion, never while a map is being built.
std::mutex cacheMutex;
// Front of the list is the most recently used map.
std::list<std::shared_ptr<const PixelMap>> &cache() {
  static std::list<std::shared_ptr<const PixelMap>> kept;
  return kept;
}

// Returns the map for key, building it with build() on a miss; the returned pointer keeps the map
// alive after eviction or ClearFlatSumCache.
template <class Build> std::shared_ptr<const PixelMap> cachedMap(const MapKey &key, Build build) {
  {
    const std::lock_guard lock(cacheMutex);
    auto &kept = cache();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if ((*it)->key == key) {
        // A hit moves to the front, which makes eviction least-recently-used.
        kept.splice(kept.begin(), kept, it);
        return kept.front();
      }
  }
  // Built without the lock, so other threads' lookups are not held up while a large map is
  // computed.
  auto fresh = std::make_shared<PixelMap>(build());
  fresh->key = key;
  const std::lock_guard lock(cacheMutex);
  auto &kept = cache();
  kept.push_front(fresh);
  // Trims from the back, the least recently used end, down to kKeptMaps entries.
  while (kept.size() > kKeptMaps)
    kept.pop_back();
  return fresh;
}

// Fills codes (and solid angles) column by column: code(q or Qx, Qy) per pixel.
template <class Code>
PixelMap buildMap(int nx, int ny, const FlatGeometry &geo, bool solidAngle, std::size_t bins,
                  Code code) {
  // Codes are stored in pixel order i·ny + j, the order in which accumulate reads them.
  PixelMap m;
  m.bins = bins;
  const std::size_t pixels = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  m.codes.resize(pixels);
  if (solidAngle)
    m.solid.resize(pixels);
  std::vector<double> ys(ny), yys(ny);
  for (int j = 0; j < ny; ++j) {
    ys[j] = geo.y(j);
    yys[j] = ys[j] * ys[j];
  }
  for (int i = 0; i < nx; ++i) {
    const double x = geo.x(i), xx = x * x;
    const std::size_t row = static_cast<std::size_t>(i) * static_cast<std::size_t>(ny);
    for (int j = 0; j < ny; ++j) {
      const double L = geo.L(xx, yys[j]);
      // The callback gets x, y, r = √(x² + y²) and q/r, which is enough to form q or Qx and Qy.
      m.codes[row + j] = code(x, ys[j], std::sqrt(xx + yys[j]), geo.qPerR(L));
      if (solidAngle)
        m.solid[row + j] = geo.cosCube(L);
    }
  }
  return m;
}

// Sums of the bins over a range of pixels.
struct Sums {
  // Per bin: raw values, weights (solid angle times efficiency, or 1), squared errors, monitors
  // and pixel counts.
  std::vector<double> v, w, e2, mon;
  std::vector<std::int64_t> n;
  explicit Sums(std::size_t bins) : v(bins), w(bins), e2(bins), mon(bins), n(bins) {}
  // Adds o bin by bin; both must have been built with the same bin count.
  void add(const Sums &o) {
    for (std::size_t b = 0; b < v.size(); ++b) {
      v[b] += o.v[b];
      w[b] += o.w[b];
      e2[b] += o.e2[b];
      mon[b] += o.mon[b];
      n[b] += o.n[b];
    }
  }
};

// A null pointer means that input is not used.
struct Inputs {
  const spectre &image;
  const spectre *errors;
  const spectre *mask;
  const spectre *efficiency;
};

// Value of `s`'s first plane at pixel (i, j), `fallback` beyond its grid (an
// efficiency of 0 leaves the pixel out).
double valueAt(const spectre *s, int i, int j, double fallback) {
  if (!s || i >= s->nx() || j >= s->ny() || s->nz() < 1)
    return fallback;
  return s->at(i, j, 0).val;
}

// Sums columns i0 to i1 − 1 into s, reading only the first z plane of each pixel.
void accumulate(const Inputs &in, const PixelMap &map, int i0, int i1, Sums &s) {
  const spectre &S = in.image;
  const int ny = S.ny();
  const std::size_t nz = static_cast<std::size_t>(S.nz());
  const specpoint *pts = S.points().data();
  const bool solid = !map.solid.empty();
  for (int i = i0; i < i1; ++i) {
    const std::size_t row = static_cast<std::size_t>(i) * static_cast<std::size_t>(ny);
    // Rows summed in column i: all of them without a mask; none when the column lies beyond the
    // mask or the mask has no plane; otherwise only rows the mask also covers. Pixels outside a
    // smaller mask are therefore left out.
    const int maskEnd =
        !in.mask ? ny : (i < in.mask->nx() && in.mask->nz() > 0 ? std::min(ny, in.mask->ny()) : 0);
    for (int j = 0; j < maskEnd; ++j) {
      const std::int32_t code = map.codes[row + j];
      if (code == kOut)
        continue;
      // Only a mask value of exactly 1 selects the pixel; 0.5 or 2 leave it out.
      if (in.mask && in.mask->at(i, j, 0).val != 1)
        continue;
      double w = solid ? map.solid[row + j] : 1.0;
      if (in.efficiency) {
        const double e = valueAt(in.efficiency, i, j, 0.0);
        // The negated test also skips a NaN efficiency.
        if (!(e > 0))
          continue;
        w *= e;
      }
      const specpoint &p = pts[(row + j) * nz];
      double e2;
      if (in.errors) {
        const double e = valueAt(in.errors, i, j, 0.0);
        e2 = e * e;
      } else {
        // Poisson variance: a pixel of 9 counts adds 9, and one of 0 or 0.4 adds 1.
        e2 = std::max(std::fabs(p.val), 1.0);
      }
      const auto b = static_cast<std::size_t>(code);
      // The value is summed without weights while w collects the weights, so Σval/Σw divides out
      // solid angle and efficiency; with neither, Σw equals n and the result is the mean.
      s.v[b] += p.val;
      s.w[b] += w;
      s.e2[b] += e2;
      s.mon[b] += p.mon;
      ++s.n[b];
    }
  }
}

// The two halves of the image (by columns i), each summed in pixel order, then
// added in order: the same additions on one thread or two.
Sums sumPixels(const Inputs &in, const PixelMap &map) {
  const int nx = in.image.nx();
  // Columns below half go to first, the rest to second; for nx = 5, columns 0–1 and 2–4.
  const int half = nx / 2;
  Sums first(map.bins), second(map.bins);
  const std::size_t pixels = static_cast<std::size_t>(nx) * static_cast<std::size_t>(in.image.ny());
  bool done = false;
  // Two threads are used only when allowed, when the image has at least kParallelPixels pixels,
  // and when more than one hardware thread is reported.
  if (flatSumThreads >= 2 && pixels >= kParallelPixels && std::thread::hardware_concurrency() > 1) {
    // If starting the helper throws, neither Sums has been touched yet, and the serial path below
    // does all the work.
    try {
      // The helper writes only second and the caller only first, so the two share no mutable
      // state.
      std::thread helper([&] { accumulate(in, map, half, nx, second); });
      accumulate(in, map, 0, half, first);
      helper.join();
      done = true;
    } catch (const std::system_error &) {
    }
  }
  if (!done) {
    accumulate(in, map, 0, half, first);
    accumulate(in, map, half, nx, second);
  }
  // first + second is added in this order on both paths, which keeps the floating-point results
  // identical whatever the thread count.
  first.add(second);
  return first;
}

// Uses SansSum's parameter names, so delta holds deltaX; delta_y is added for the y pixel size.
void storeGeometry(spectre &R, const SansMask &mask, const FlatDetector &g) {
  R.StoreParam("X0", g.X0);
  R.StoreParam("Y0", g.Y0);
  R.StoreParam("dist Ech/detect", g.D);
  R.StoreParam("Masque", mask.slot);
  R.StoreParam("lambda", g.lambda);
  R.StoreParam("delta", g.deltaX);
  R.StoreParam("delta_y", g.deltaY);
}

void storeCorrections(spectre &R, const FlatCorrections &c) {
  R.StoreParam("solid angle", c.solidAngle ? 1 : 0);
  R.StoreParam("transmission", c.transmission);
  R.StoreParam("thickness", c.thickness);
  R.StoreParam("scale", c.scale);
}

// A companion of `main` named main.nom + suffix whose val are `values`.
spectre companion(const spectre &main, std::string_view suffix, const std::vector<double> &values) {
  spectre e = ErrorCompanion(main, values);
  e.nom = main.nom + std::string(suffix);
  return e;
}

spectre curve(std::string_view name, int n) {
  spectre r;
  r.nom = std::string(name);
  r.resize(n, 1, 1);
  r.Reset();
  return r;
}

} // namespace

// Out-of-range requests are clamped: 0 gives one thread and 8 gives two.
void SetFlatSumThreads(int threads) { flatSumThreads = std::clamp(threads, 1, 2); }

// Maps still held by callers stay alive through their shared pointers; only the cache's references
// are dropped.
void ClearFlatSumCache() {
  const std::lock_guard lock(cacheMutex);
  cache().clear();
}

SansReduction SansSumFlat(const spectre &S, const spectre *pixelErrors, std::string_view result,
                          const SansMask &mask, const FlatDetector &g, double nbins,
                          const FlatCorrections &c, double wavelengthSpread) {
  const FlatGeometry geo(g);
  const int nx = S.nx(), ny = S.ny();
  double qmax = 0;
  // q grows with distance from the beam, so a rectangular detector's largest q is at a corner,
  // even when the beam centre is off the image.
  if (hasPlane(S) && geo.usable())
    for (int i : {0, nx - 1})
      for (int j : {0, ny - 1})
        qmax = std::max(qmax, geo.q(geo.x(i), geo.y(j)));
  // Bins per unit of q. qmax = 0 makes this infinite, or NaN when nbins = 0, and the usable check
  // refuses both.
  const double p = nbins / qmax;

  spectre R = curve(result, 1);
  R.typX = "1/nm"; // q in nm⁻¹ from λ in nm: NXcanSAS and QUnits read the unit here
  R.com = "Somme PA plane de : " + S.nom + ", masque : " + std::string(mask.name);
  storeGeometry(R, mask, g);
  storeCorrections(R, c);
  R.StoreParam("dlambda/lambda", wavelengthSpread);

  // Bin b is centred on q = b/p, so the farthest corner falls in bin round(nbins), and bins 0 to
  // size − 1 hold every pixel with one to spare; nbins = 100 and qmax = 2 give p = 50 and size =
  // 102.
  const double size = RoundHalfEven(qmax * p) + 2;
  const bool usable = hasPlane(S) && geo.usable() && qmax > 0 && std::isfinite(p) && p > 0 &&
                      size >= 2 && std::isfinite(c.factor());
  // The clamp to 2^62 keeps the conversion to long long defined for a huge size.
  if (!usable ||
      !guards::ResultFits("SANSsumFlat", static_cast<long long>(std::min(size, 0x1p62)), 1, 1)) {
    // A refused input still returns a one-point curve carrying the parameters, with companions of
    // error 0 and dq 0.
    spectre err = companion(R, kErrorSuffix, {0.0});
    spectre dq = companion(R, "_dq", {0.0});
    return {std::move(R), std::move(err), std::move(dq)};
  }
  const std::size_t bins = static_cast<std::size_t>(size);
  const double binCount = static_cast<double>(bins);

  // The key holds nbins rather than p or the bin count, because qmax, and so both of these, follow
  // from the other entries and the image shape.
  MapKey key{1, nx, ny, c.solidAngle, {g.X0, g.Y0, g.lambda, g.deltaX, g.deltaY, g.D, nbins}};
  const auto map = cachedMap(key, [&] {
    return buildMap(nx, ny, geo, c.solidAngle, bins,
                    [&](double, double, double r, double qPerR) -> std::int32_t {
                      // Rounds q·p to the nearest bin, with halves going to even: p = 50 and q =
                      // 0.25 give 12.5 and bin 12.
                      const double b = roundNonNegative(qPerR * r * p);
                      return b < binCount ? static_cast<std::int32_t>(b) : kOut;
                    });
  });
  const Sums s = sumPixels({S, pixelErrors, mask.image, c.efficiency}, *map);

  // The curve ends at the highest bin holding a pixel but keeps at least two points; empty bins
  // keep their reset values and error 0.
  std::size_t last = 1;
  for (std::size_t b = 0; b < bins; ++b)
    if (s.n[b] > 0)
      last = std::max(last, b);
  R.resize(static_cast<int>(last + 1), 1, 1);
  R.Reset();
  std::vector<double> errors(last + 1, 0.0), dq(last + 1, 0.0);
  const double k = c.factor();
  // σ = FWHM/(2√(2 ln 2)) ≈ 0.4247·FWHM, so wavelengthSpread is treated as a relative full width
  // at half maximum.
  const double sigmaOfFwhm = 1 / (2 * std::sqrt(2 * std::numbers::ln2));
  const double meanDelta = (g.deltaX + g.deltaY) / 2;
  for (std::size_t b = 0; b <= last; ++b) {
    specpoint &r = R.at(static_cast<int>(b));
    const double q = static_cast<double>(b) / p;
    r.x = q;
    if (s.n[b] > 0) {
      // n > 0 implies Σw > 0, because each counted pixel adds a positive cos³ 2θ times a positive
      // efficiency.
      r.val = k * s.v[b] / s.w[b];
      r.mon = s.mon[b] / static_cast<double>(s.n[b]);
      errors[b] = k * std::sqrt(s.e2[b]) / s.w[b];
    }
    // dq/dr = (2π/λ)·cos θ·cos² 2θ / D, θ from q.
    const double sinTheta = std::min(1.0, q * g.lambda / (4 * std::numbers::pi));
    const double cosTheta = std::sqrt(1 - sinTheta * sinTheta);
    const double cos2Theta = 1 - 2 * sinTheta * sinTheta;
    const double slope = 2 * std::numbers::pi / g.lambda * cosTheta * cos2Theta * cos2Theta / g.D;
    const double width = 1 / p, pixel = slope * meanDelta,
                 spread = q * wavelengthSpread * sigmaOfFwhm;
    // Bin width and pixel width each add a uniform spread of variance w²/12, and the wavelength
    // adds a Gaussian σ; p = 50 gives a width of 0.02 and a term of 0.02²/12 ≈ 3.3e-5.
    dq[b] = std::sqrt((width * width + pixel * pixel) / 12 + spread * spread);
  }
  spectre err = companion(R, kErrorSuffix, errors);
  spectre res = companion(R, "_dq", dq);
  return {std::move(R), std::move(err), std::move(res)};
}

std::optional<SansReduction> SansMapQxQy(const spectre &S, const spectre *pixelErrors,
                                         std::string_view result, const SansMask &mask,
                                         const FlatDetector &g, const QxQyGrid &grid,
                                         const FlatCorrections &c) {
  const FlatGeometry geo(g);
  // Computed before the counts are checked, so a zero count gives inf or NaN here, which the test
  // below refuses.
  const double wx = (grid.qxMax - grid.qxMin) / grid.nqx, wy = (grid.qyMax - grid.qyMin) / grid.nqy;
  if (!hasPlane(S) || !geo.usable() || grid.nqx < 1 || grid.nqy < 1 || !(wx > 0) || !(wy > 0) ||
      !std::isfinite(wx) || !std::isfinite(wy) || !std::isfinite(c.factor())) {
    guards::Refuse("SANSmapQxQy", "the geometry or the Qx-Qy grid of " + S.nom +
                                      " gives no cell (wavelength, pixel sizes and distance "
                                      "above 0, ranges with max above min, at least one cell)");
    return std::nullopt;
  }
  // The result's size is checked before a map of nqx·nqy cells is built.
  if (!guards::ResultFits("SANSmapQxQy", grid.nqx, grid.nqy, 1))
    return std::nullopt;
  const int nx = S.nx(), ny = S.ny(), nqx = grid.nqx, nqy = grid.nqy;
  MapKey key{2,
             nx,
             ny,
             c.solidAngle,
             {g.X0, g.Y0, g.lambda, g.deltaX, g.deltaY, g.D, grid.qxMin, grid.qxMax,
              static_cast<double>(nqx), grid.qyMin, grid.qyMax, static_cast<double>(nqy)}};
  const std::size_t cells = static_cast<std::size_t>(nqx) * static_cast<std::size_t>(nqy);
  const auto map = cachedMap(key, [&] {
    return buildMap(nx, ny, geo, c.solidAngle, cells,
                    [&](double x, double y, double, double qPerR) -> std::int32_t {
                      // qPerR·x is Qx, with Qx² + Qy² = q²; floor gives half-open cells: qxMin =
                      // −1, qxMax = 1 and nqx = 4 give wx = 0.5, and Qx = 0.3 lands in cell 2,
                      // which covers [0, 0.5).
                      const double a = std::floor((qPerR * x - grid.qxMin) / wx);
                      const double b = std::floor((qPerR * y - grid.qyMin) / wy);
                      if (!(a >= 0 && a < nqx && b >= 0 && b < nqy))
                        return kOut;
                      // Cell index a·nqy + b matches the order in which the result's cells are
                      // filled below.
                      return static_cast<std::int32_t>(a) * nqy + static_cast<std::int32_t>(b);
                    });
  });
  const Sums s = sumPixels({S, pixelErrors, mask.image, c.efficiency}, *map);

  spectre R;
  R.nom = std::string(result);
  R.ResetGrid(nqx, nqy, 1);
  R.typX = "1/nm"; // Qx and Qy in nm⁻¹, the unit NXcanSAS and QUnits read
  R.typY = "1/nm";
  R.com = "Carte Qx-Qy de : " + S.nom + ", masque : " + std::string(mask.name);
  storeGeometry(R, mask, g);
  storeCorrections(R, c);
  std::vector<double> errors(cells, 0.0);
  const double k = c.factor();
  for (int a = 0; a < nqx; ++a)
    for (int b = 0; b < nqy; ++b) {
      const std::size_t n = static_cast<std::size_t>(a) * nqy + b;
      specpoint &r = R.at(a, b);
      // Each cell is reported at its centre, so cell 2 above is at 0.25.
      r.x = grid.qxMin + (a + 0.5) * wx;
      r.y = grid.qyMin + (b + 0.5) * wy;
      r.val = 0;
      r.mon = 0;
      if (s.n[n] > 0) {
        r.val = k * s.v[n] / s.w[n];
        r.mon = s.mon[n] / static_cast<double>(s.n[n]);
        errors[n] = k * std::sqrt(s.e2[n]) / s.w[n];
      }
    }
  spectre err = companion(R, kErrorSuffix, errors);
  // The map has no q-resolution companion, so dq is left empty.
  return SansReduction{std::move(R), std::move(err), std::nullopt};
}

} // namespace dravone
