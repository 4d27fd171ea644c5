#include "ops/small_angle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/text.h"
#include "model/log.h"
#include "model/rounding.h"
#include "ops/op_guards.h"

namespace dravone {

namespace {

bool hasPlane(const spectre &s) { return s.nx() > 0 && s.ny() > 0 && s.nz() > 0; }

// Both radial sums run in two passes: a bin code for every pixel (the costly
// part: geometry, mask, rounding), then the accumulation of values in pixel
// order. For SansSum on large images a helper thread computes codes of blocks
// ahead while this thread accumulates. The accumulation always runs here, block after
// block, so the sums are formed in the same order, and are identical, however
// the blocks were shared out. This thread never waits for the helper: a block
// the helper has not finished is computed here again (the machine is shared,
// and the helper may get no processor for a while).
constexpr std::size_t kParallelPixels = std::size_t{1} << 16;
constexpr std::size_t kBlockPixels = std::size_t{1} << 15;
constexpr std::size_t kRing = 8; // blocks computed ahead at most
std::atomic<int> radialSumThreads{2};

// Calls f(i, j, n) for the linear pixel indexes n0 <= n < n1 of a grid with ny rows.
template <class F> void forPixels(std::size_t n0, std::size_t n1, int ny, F f) {
  int i = static_cast<int>(n0 / ny), j = static_cast<int>(n0 % ny);
  for (std::size_t n = n0; n < n1; ++n) {
    f(i, j, n);
    if (++j == ny) {
      j = 0;
      ++i;
    }
  }
}

// compute(n0, n1, out) writes the codes of pixels n0..n1-1 to out[0..];
// accumulate(n0, n1, codes) consumes them in order.
template <class Compute, class Accumulate> class BinnedPass {
public:
  BinnedPass(std::size_t pixels, bool shared, Compute &compute, Accumulate &accumulate)
      : shared_(shared), pixels_(pixels), blocks_((pixels + kBlockPixels - 1) / kBlockPixels),
        compute_(compute), accumulate_(accumulate), own_(kBlockPixels) {}

  void run() {
    if (!shared_ || pixels_ < kParallelPixels || radialSumThreads < 2 ||
        std::thread::hardware_concurrency() < 2)
      return sequential();
    for (std::size_t s = 0; s < kRing; ++s) {
      ring_[s].codes.resize(kBlockPixels);
      // Block s finds its slot's previous occupant "block s - kRing" done.
      ring_[s].claimed = static_cast<long long>(s) - static_cast<long long>(kRing);
      ring_[s].done = ring_[s].claimed.load();
    }
    std::thread helper;
    try {
      helper = std::thread([this] { helpAhead(); });
    } catch (const std::system_error &) {
      return sequential();
    }
    for (std::size_t k = 0; k < blocks_; ++k) {
      accumulate_(first(k), end(k), codesOf(k));
      consumed_.store(static_cast<long long>(k) + 1, std::memory_order_release);
      consumed_.notify_one();
    }
    stop_ = true;
    helper.join();
  }

private:
  struct Slot {
    std::vector<std::int32_t> codes;
    std::atomic<long long> claimed{0}; // last block that took this slot
    std::atomic<long long> done{0};    // last block whose codes are complete
  };

  std::size_t first(std::size_t k) const { return k * kBlockPixels; }
  std::size_t end(std::size_t k) const { return std::min(pixels_, first(k) + kBlockPixels); }

  void sequential() {
    for (std::size_t k = 0; k < blocks_; ++k) {
      compute_(first(k), end(k), own_.data());
      accumulate_(first(k), end(k), own_.data());
    }
  }

  // Takes block k's slot when its previous block is consumed and written.
  bool claim(std::size_t k) {
    Slot &s = ring_[k % kRing];
    long long previous = static_cast<long long>(k) - static_cast<long long>(kRing);
    if (consumed_.load(std::memory_order_acquire) <= previous ||
        s.done.load(std::memory_order_acquire) != previous)
      return false;
    return s.claimed.compare_exchange_strong(previous, static_cast<long long>(k));
  }

  void computeInSlot(std::size_t k) {
    Slot &s = ring_[k % kRing];
    compute_(first(k), end(k), s.codes.data());
    s.done.store(static_cast<long long>(k), std::memory_order_release);
  }

  // Codes of block k, the next to accumulate: from its slot when complete;
  // otherwise this thread computes blocks ahead that nobody took, and then
  // block k itself if the helper has still not finished it.
  const std::int32_t *codesOf(std::size_t k) {
    if (claim(k))
      computeInSlot(k);
    Slot &s = ring_[k % kRing];
    for (std::size_t ahead = k + 1;; ++ahead) {
      if (s.done.load(std::memory_order_acquire) == static_cast<long long>(k))
        return s.codes.data();
      if (ahead >= std::min(blocks_, k + kRing))
        break;
      if (claim(ahead))
        computeInSlot(ahead);
    }
    compute_(first(k), end(k), own_.data());
    return own_.data();
  }

  void helpAhead() {
    std::size_t k = 1;
    while (!stop_) {
      k = std::max<std::size_t>(k, static_cast<std::size_t>(consumed_.load()) + 1);
      if (k >= blocks_)
        return;
      if (claim(k)) {
        computeInSlot(k);
        ++k;
      } else if (const long long c = consumed_.load(); k >= static_cast<std::size_t>(c) + kRing) {
        consumed_.wait(c); // the ring is full: sleep until a block is accumulated
      } else {
        ++k; // taken by the accumulating thread
      }
    }
  }

  const bool shared_;
  const std::size_t pixels_, blocks_;
  Compute &compute_;
  Accumulate &accumulate_;
  std::vector<std::int32_t> own_;
  std::array<Slot, kRing> ring_;
  std::atomic<long long> consumed_{0};
  std::atomic<bool> stop_{false};
};

template <class Compute, class Accumulate>
void binnedPass(std::size_t pixels, bool shared, Compute compute, Accumulate accumulate) {
  BinnedPass<Compute, Accumulate>(pixels, shared, compute, accumulate).run();
}

// Rounds a non-negative real to the nearest integer, halves to even, through
// the default rounding mode of the additions (exact below 2^52).
inline double roundNonNegative(double x) { return (x + 0x1p52) - 0x1p52; }

spectre curve1D(std::string_view name, std::size_t n) {
  spectre r;
  r.nom = std::string(name);
  r.resize(static_cast<int>(n), 1, 1);
  r.Reset();
  return r;
}

// Mask of the image's shape, reset, with the image's coordinates and tags.
spectre maskLike(const spectre &image, std::string_view name) {
  spectre m;
  m.nom = std::string(name);
  m.resize(image.nx(), image.ny(), 1);
  m.Reset();
  m.typX = image.typX;
  m.typY = image.typY;
  if (image.nz() > 0)
    for (int i = 0; i < image.nx(); ++i)
      for (int j = 0; j < image.ny(); ++j) {
        m.at(i, j).x = image.at(i, j, 0).x;
        m.at(i, j).y = image.at(i, j, 0).y;
      }
  return m;
}

void setMask(specpoint &p, bool inside) { p.val = p.mon = inside ? 1.0 : 0.0; }

template <class Inside> spectre buildMask(const spectre &image, std::string_view name, Inside in) {
  spectre m = maskLike(image, name);
  for (int i = 0; i < m.nx(); ++i)
    for (int j = 0; j < m.ny(); ++j)
      setMask(m.at(i, j), in(i, j, m.at(i, j)));
  return m;
}

// Per-bin sums accumulated in pixel order (i outer), so that they do not
// depend on how the bin indexes were computed.
struct BinSums {
  std::vector<std::int64_t> count;
  std::vector<double> val, mon;
  explicit BinSums(std::size_t n) : count(n, 0), val(n, 0.0), mon(n, 0.0) {}
};

// Sums of the bin that the latest pixels fell into, held apart from the
// arrays while consecutive pixels share that bin: the same additions in the
// same order, without a store and a reload between two of them (that chain
// through memory is what limits the accumulation otherwise). A local object
// per block, flushed when it goes.
class BinRun {
public:
  explicit BinRun(BinSums &sums) : sums_(sums) {}
  ~BinRun() { close(); }
  BinRun(const BinRun &) = delete;
  BinRun &operator=(const BinRun &) = delete;

  void add(std::size_t b, const specpoint &p) {
    if (b != bin_) {
      close();
      bin_ = b;
      count_ = sums_.count[b];
      val_ = sums_.val[b];
      mon_ = sums_.mon[b];
    }
    ++count_;
    val_ += p.val;
    mon_ += p.mon;
  }

private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  void close() {
    if (bin_ == kNone)
      return;
    sums_.count[bin_] = count_;
    sums_.val[bin_] = val_;
    sums_.mon[bin_] = mon_;
  }

  BinSums &sums_;
  std::size_t bin_ = kNone;
  std::int64_t count_ = 0;
  double val_ = 0, mon_ = 0;
};

constexpr std::int32_t kSkipped = -1;

} // namespace

void SetRadialSumThreads(int threads) { radialSumThreads = threads < 2 ? 1 : 2; }

SansGeometry::SansGeometry(int nx, double X0, double Y0, double lambda, double delta, double D)
    : centre_(nx / 2.0), X0_(X0), Y0_(Y0), delta_(delta), D2_(D * D), zFactor_(D * delta * delta) {
  const double bx = delta * (X0 - centre_);
  beamNorm_ = std::sqrt(bx * bx + D2_);
  beamX_ = bx / beamNorm_;
  zFactor_ /= beamNorm_;
  qFactor_ = 2 * std::numbers::pi / lambda;
}

void SansGeometry::qColumn(const Column &c, const double *b, const double *bb, const double *t,
                           int count, double *out) const {
  int k = 0;
#if defined(__SSE2__)
  // The operations of q(c, row) in the same order, two pixels at a time:
  // every step is correctly rounded, so the values are identical.
  const __m128d d2 = _mm_set1_pd(D2_), beamNorm = _mm_set1_pd(beamNorm_);
  const __m128d one = _mm_set1_pd(1.0), beamX = _mm_set1_pd(beamX_);
  const __m128d ca = _mm_set1_pd(c.a), caa = _mm_set1_pd(c.aa), ct = _mm_set1_pd(c.t);
  const __m128d zFactor = _mm_set1_pd(zFactor_), qFactor = _mm_set1_pd(qFactor_);
  for (; k + 2 <= count; k += 2) {
    const __m128d vb = _mm_loadu_pd(b + k), vbb = _mm_loadu_pd(bb + k);
    const __m128d vt = _mm_loadu_pd(t + k);
    const __m128d vNorm = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(caa, vbb), d2));
    const __m128d sumNorms = _mm_add_pd(beamNorm, vNorm);
    const __m128d w = _mm_div_pd(one, _mm_mul_pd(vNorm, sumNorms));
    const __m128d inv = _mm_mul_pd(sumNorms, w);
    const __m128d dx = _mm_sub_pd(beamX, _mm_mul_pd(ca, inv));
    const __m128d dy = _mm_mul_pd(vb, inv);
    const __m128d dz = _mm_mul_pd(_mm_mul_pd(zFactor, _mm_add_pd(ct, vt)), w);
    const __m128d sum =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
    _mm_storeu_pd(out + k, _mm_mul_pd(qFactor, _mm_sqrt_pd(sum)));
  }
#endif
  for (; k < count; ++k)
    out[k] = q(c, Row{b[k], bb[k], t[k]});
}

spectre CircularSum(const spectre &S, std::string_view name, double x0, double y0, double step) {
  spectre empty = curve1D(name, 0);
  empty.typX = S.typX;
  if (!hasPlane(S) || !(step > 0))
    return empty;
  const specpoint &firstPoint = S.at(0, 0, 0);
  const specpoint &lastPoint = S.at(S.nx() - 1, S.ny() - 1, 0);
  const double xmin = std::min(firstPoint.x, lastPoint.x);
  const double xmax = std::max(firstPoint.x, lastPoint.x);
  const double ymin = std::min(firstPoint.y, lastPoint.y);
  const double ymax = std::max(firstPoint.y, lastPoint.y);
  const double w = RoundHalfEven(
      std::sqrt((xmax - xmin) * (xmax - xmin) + (ymax - ymin) * (ymax - ymin)) / step);
  if (!(w >= 0) || !(x0 >= xmin && x0 <= xmax && y0 >= ymin && y0 <= ymax))
    return empty;
  if (!guards::ResultFits("CircularSum", static_cast<long long>(std::min(w, 0x1p62)) + 1, 1, 1))
    return empty;
  const std::size_t bins = static_cast<std::size_t>(w) + 1;
  const int ny = S.ny();
  // Codes: b for a pixel averaged into bin b, -2 - b for a pixel of monitor
  // <= 0 that only marks bin b, kSkipped beyond the last bin (coordinates that
  // are not monotonic can put a pixel farther than the diagonal).
  const auto compute = [&](std::size_t n0, std::size_t n1, std::int32_t *out) {
    forPixels(n0, n1, ny, [&](int i, int j, std::size_t n) {
      const specpoint &p = S.at(i, j, 0);
      const double r = std::sqrt((p.x - x0) * (p.x - x0) + (p.y - y0) * (p.y - y0));
      const double b = roundNonNegative(r / step);
      if (!(b <= w)) {
        out[n - n0] = kSkipped;
        return;
      }
      const auto code = static_cast<std::int32_t>(b);
      out[n - n0] = p.mon > 0 ? code : -2 - code;
    });
  };
  spectre R = curve1D(name, bins);
  R.typX = S.typX;
  BinSums sums(bins);
  std::size_t kept = 0; // round(rmax/step): rounding keeps the order of radii
  const auto accumulate = [&](std::size_t n0, std::size_t n1, const std::int32_t *codes) {
    BinRun run(sums);
    forPixels(n0, n1, ny, [&](int i, int j, std::size_t n) {
      const std::int32_t code = codes[n - n0];
      if (code == kSkipped)
        return;
      const std::size_t b = static_cast<std::size_t>(code >= 0 ? code : -2 - code);
      R.at(static_cast<int>(b)).x = step * static_cast<double>(b);
      kept = std::max(kept, b);
      if (code >= 0)
        run.add(b, S.at(i, j, 0));
    });
  };
  // One thread: the codes come from the image's own records, which the
  // accumulation then finds in this core's cache; a helper on the other core
  // made the sum slower.
  binnedPass(static_cast<std::size_t>(S.nx()) * static_cast<std::size_t>(ny), false, compute,
             accumulate);
  for (std::size_t b = 0; b < kept; ++b)
    if (sums.count[b] > 0) {
      const double c = static_cast<double>(sums.count[b]);
      R.at(static_cast<int>(b)).val = sums.val[b] / c;
      R.at(static_cast<int>(b)).mon = sums.mon[b] / c;
    }
  R.resize(static_cast<int>(kept), 1, 1);
  return R;
}

spectre SansSum(const spectre &S, std::string_view result, const SansMask &sansMask, double X0,
                double Y0, double nbins, double lambda, double delta, double D,
                const spectre *pixelErrors, std::vector<double> *errors) {
  if (errors)
    errors->assign(1, 0.0);
  const int nx = S.nx(), ny = S.ny();
  const SansGeometry geometry(nx, X0, Y0, lambda, delta, D);
  double qmax = 0;
  if (hasPlane(S))
    for (int i : {0, nx - 1})
      for (int j : {0, ny - 1})
        qmax = std::max(qmax, geometry.q(i, j));
  const double p = nbins / qmax;
  const spectre *mask = sansMask.image;

  spectre R = curve1D(result, 1);
  R.typX = "q";
  R.com = "Somme PA de : " + S.nom + ", masque : " + std::string(sansMask.name);
  R.StoreParam("X0", X0);
  R.StoreParam("Y0", Y0);
  R.StoreParam("dist Ech/detect", D);
  R.StoreParam("Masque", sansMask.slot);
  R.StoreParam("lambda", lambda);
  R.StoreParam("delta", delta);

  const double size = RoundHalfEven(qmax * p) + 2;
  const bool usable = hasPlane(S) && X0 >= 0 && X0 < nx && Y0 >= 0 && Y0 < ny && qmax > 0 &&
                      std::isfinite(p) && size >= 2;
  if (!usable ||
      !guards::ResultFits("SANSsum", static_cast<long long>(std::min(size, 0x1p62)), 1, 1))
    return R; // one point, as reset
  const std::size_t bins = static_cast<std::size_t>(size);

  std::vector<SansGeometry::Column> columns(nx);
  for (int i = 0; i < nx; ++i)
    columns[i] = geometry.column(i);
  std::vector<double> rowB(ny), rowBB(ny), rowT(ny);
  for (int j = 0; j < ny; ++j) {
    const SansGeometry::Row r = geometry.row(j);
    rowB[j] = r.b;
    rowBB[j] = r.bb;
    rowT[j] = r.t;
  }
  // Pixels beyond a mask smaller than the image do not take part.
  const int maskNx = mask && mask->nz() > 0 ? mask->nx() : 0;
  const int maskNy = mask ? mask->ny() : 0;
  const std::size_t maskNz = mask ? static_cast<std::size_t>(mask->nz()) : 0;
  const double scale = p, binCount = static_cast<double>(bins);
  const auto compute = [&](std::size_t n0, std::size_t n1, std::int32_t *out) {
    constexpr int kRun = 256;
    std::array<double, kRun> qs;
    for (std::size_t n = n0; n < n1;) {
      const int i = static_cast<int>(n / ny), j0 = static_cast<int>(n % ny);
      const int count =
          static_cast<int>(std::min<std::size_t>({n1 - n, std::size_t(ny - j0), kRun}));
      geometry.qColumn(columns[i], &rowB[j0], &rowBB[j0], &rowT[j0], count, qs.data());
      // Mask values of this run, read once into locals: the stores below could
      // otherwise alias the mask's sizes.
      std::array<double, kRun> maskVal;
      if (mask) {
        const int inside = i < maskNx ? std::clamp(maskNy - j0, 0, count) : 0;
        const specpoint *m = inside > 0 ? &mask->at(i, j0, 0) : nullptr;
        for (int c = 0; c < inside; ++c)
          maskVal[c] = m[c * maskNz].val;
        for (int c = inside; c < count; ++c)
          maskVal[c] = 0; // beyond a smaller mask
      }
      std::int32_t *codes = out + (n - n0);
      for (int c = 0; c < count; ++c) {
        const double b = roundNonNegative(qs[c] * scale);
        codes[c] =
            (mask && maskVal[c] != 1) || !(b < binCount) ? kSkipped : static_cast<std::int32_t>(b);
      }
      n += static_cast<std::size_t>(count);
    }
  };
  R.resize(static_cast<int>(bins), 1, 1);
  R.Reset();
  BinSums sums(bins);
  std::vector<double> squares(errors ? bins : 0, 0.0);
  const int errorNx = pixelErrors && pixelErrors->nz() > 0 ? pixelErrors->nx() : 0;
  const int errorNy = pixelErrors ? pixelErrors->ny() : 0;
  // Squared error of pixel n (i = n / ny, j = n % ny).
  const auto square = [&](std::size_t n, const specpoint &p) {
    if (!pixelErrors)
      return std::max(std::fabs(p.val), 1.0);
    const int i = static_cast<int>(n / ny), j = static_cast<int>(n % ny);
    const double e = i < errorNx && j < errorNy ? pixelErrors->at(i, j, 0).val : 0.0;
    return e * e;
  };
  std::size_t last = 1;
  const auto accumulate = [&](std::size_t n0, std::size_t n1, const std::int32_t *codes) {
    const specpoint *points = S.points().data();
    const std::size_t nz = static_cast<std::size_t>(S.nz());
    BinRun run(sums);
    std::size_t highest = last;
    for (std::size_t n = n0; n < n1; ++n) {
      const std::int32_t code = codes[n - n0];
      if (code == kSkipped)
        continue;
      const auto b = static_cast<std::size_t>(code);
      highest = std::max(highest, b);
      run.add(b, points[n * nz]);
      if (errors)
        squares[b] += square(n, points[n * nz]);
    }
    last = highest;
  };
  binnedPass(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), true, compute,
             accumulate);
  for (std::size_t b = 0; b <= last; ++b)
    if (sums.count[b] > 0) {
      const double c = static_cast<double>(sums.count[b]);
      specpoint &r = R.at(static_cast<int>(b));
      r.x = static_cast<double>(b) / p;
      r.val = sums.val[b] / c;
      r.mon = sums.mon[b] / c;
    }
  R.resize(static_cast<int>(last + 1), 1, 1);
  if (errors) {
    errors->assign(last + 1, 0.0);
    for (std::size_t b = 0; b <= last; ++b)
      if (sums.count[b] > 0)
        (*errors)[b] = std::sqrt(squares[b]) / static_cast<double>(sums.count[b]);
  }
  return R;
}

spectre RectHoleMask(const spectre &image, std::string_view name, double x1, double y1, double x2,
                     double y2) {
  const double xl = std::min(x1, x2), xh = std::max(x1, x2);
  const double yl = std::min(y1, y2), yh = std::max(y1, y2);
  return buildMask(image, name, [&](int, int, const specpoint &p) {
    return !(xl < p.x && p.x < xh && yl < p.y && p.y < yh);
  });
}

spectre RectSlitMask(const spectre &image, std::string_view name, double x1, double y1, double x2,
                     double y2) {
  const double xl = std::min(x1, x2), xh = std::max(x1, x2);
  const double yl = std::min(y1, y2), yh = std::max(y1, y2);
  return buildMask(image, name, [&](int, int, const specpoint &p) {
    return xl <= p.x && p.x <= xh && yl <= p.y && p.y <= yh;
  });
}

namespace {
bool inDisc(int i, int j, double xc, double yc, double rho) {
  return std::sqrt((i - xc) * (i - xc) + (j - yc) * (j - yc)) <= rho;
}
} // namespace

spectre CircleHoleMask(const spectre &image, std::string_view name, double xc, double yc, double xr,
                       double yr) {
  const double rho = std::sqrt((xr - xc) * (xr - xc) + (yr - yc) * (yr - yc));
  return buildMask(image, name,
                   [&](int i, int j, const specpoint &) { return !inDisc(i, j, xc, yc, rho); });
}

spectre CircleMask(const spectre &image, std::string_view name, double xc, double yc, double xr,
                   double yr) {
  const double rho = std::sqrt((xr - xc) * (xr - xc) + (yr - yc) * (yr - yc));
  return buildMask(image, name,
                   [&](int i, int j, const specpoint &) { return inDisc(i, j, xc, yc, rho); });
}

spectre SectorMask(const spectre &image, std::string_view name, double xc, double yc, double angle,
                   double opening) {
  auto wrap = [](double a) {
    if (a < 0)
      a += 360;
    if (a > 360)
      a -= 360;
    return a;
  };
  const double lo = wrap(angle - opening / 2), hi = wrap(angle + opening / 2);
  spectre m = maskLike(image, name);
  for (int i = 0; i < m.nx(); ++i)
    for (int j = 0; j < m.ny(); ++j) {
      const double di = i - xc, dj = j - yc;
      const double r = std::sqrt(di * di + dj * dj);
      specpoint &p = m.at(i, j);
      if (r == 0) {
        p.val = 0;
        p.mon = 1;
        continue;
      }
      double phi = std::acos(std::clamp(di / r, -1.0, 1.0));
      if (-dj < 0)
        phi = -phi;
      double a = 90 - phi * 180 / std::numbers::pi;
      if (a < 0)
        a += 360;
      const bool inside = lo < hi ? (lo <= a && a <= hi) : (a >= lo || a <= hi);
      setMask(p, inside);
    }
  return m;
}

spectre CircleProfile(const spectre &image, std::string_view name, double xc, double yc, double r) {
  spectre R = curve1D(name, 360);
  R.typX = image.typX;
  for (int t = 0; t < 360; ++t) {
    const double a = t * std::numbers::pi / 180;
    R.at(t).x = t;
    R.at(t).val = image.Interp2D(xc + r * std::cos(a), yc + r * std::sin(a));
  }
  return R;
}

std::pair<double, double> Barycentre(const spectre &image) {
  double sv = 0, si = 0, sj = 0;
  if (hasPlane(image))
    for (int i = 0; i < image.nx(); ++i)
      for (int j = 0; j < image.ny(); ++j) {
        const double v = image.at(i, j, 0).val;
        sv += v;
        si += i * v;
        sj += j * v;
      }
  if (sv != 0)
    return {si / sv, sj / sv};
  return {si, sj};
}

std::optional<spectre> NormMonitor(const spectre &image, double target, std::string_view result) {
  if (!guards::UsableOrRefuse("NormMoniSpectre2D", image))
    return std::nullopt;
  if (image.moniteur == 0) {
    LogLine("!! echec normalisation :" + image.nom + " moniteur nul");
    return std::nullopt;
  }
  const double k = target / image.moniteur;
  spectre R = image;
  R.nom = std::string(result);
  R.com.clear();
  R.params.clear();
  R.curI = R.curJ = R.curK = 0;
  for (specpoint &p : R.points()) {
    p.val *= k;
    p.mon *= k;
  }
  R.moniteur = target;
  return R;
}

namespace {

// A reset image of `image`'s shape (first plane) named `name`.
spectre newImage(std::string_view name, const spectre &image) {
  spectre R;
  R.nom = std::string(name);
  R.ResetGrid(image.nx(), image.ny(), 1);
  return R;
}

// Line masks: points of `value` where inside(point) holds, else 0; the
// points take the image's coordinates.
template <class Inside>
spectre lineMask(const spectre &S, std::string_view result, double value, Inside inside) {
  spectre R = newImage(result, S);
  if (hasPlane(S))
    for (int i = 0; i < S.nx(); ++i)
      for (int j = 0; j < S.ny(); ++j) {
        const specpoint &s = S.at(i, j, 0);
        specpoint &r = R.at(i, j);
        r.x = s.x;
        r.y = s.y;
        r.val = inside(s) ? value : 0.0;
      }
  return R;
}

// Grid steps; 0 when the axis has a single node. Taken as magnitudes so that
// descending axes work as well.
double stepX(const spectre &S) {
  return S.nx() > 1 && hasPlane(S) ? std::fabs(S.at(1, 0, 0).x - S.at(0, 0, 0).x) : 0;
}
double stepY(const spectre &S) {
  return S.ny() > 1 && hasPlane(S) ? std::fabs(S.at(0, 1, 0).y - S.at(0, 0, 0).y) : 0;
}

} // namespace

std::optional<spectre> Threshold(const spectre &image, double level, std::string_view result) {
  if (!guards::UsableOrRefuse("threshold", image))
    return std::nullopt;
  spectre R = newImage(result, image);
  if (hasPlane(image))
    for (int i = 0; i < image.nx(); ++i)
      for (int j = 0; j < image.ny(); ++j)
        R.at(i, j).val = image.at(i, j, 0).val >= level ? 1.0 : 0.0;
  return R;
}

std::optional<spectre> LineXMask(const spectre &image, double x0, double v,
                                 std::string_view result) {
  if (!guards::UsableOrRefuse("lineX", image))
    return std::nullopt;
  const double half = stepX(image) / 2;
  return lineMask(image, result, v, [&](const specpoint &p) { return std::fabs(p.x - x0) < half; });
}

std::optional<spectre> LineYMask(const spectre &image, double y0, double v,
                                 std::string_view result) {
  if (!guards::UsableOrRefuse("lineY", image))
    return std::nullopt;
  const double half = stepY(image) / 2;
  return lineMask(image, result, v, [&](const specpoint &p) { return std::fabs(p.y - y0) < half; });
}

std::optional<spectre> LineMask(const spectre &image, double x1, double y1, double x2, double y2,
                                double v, std::string_view result) {
  if (!guards::UsableOrRefuse("line", image))
    return std::nullopt;
  const double half = stepY(image) / 2;
  return lineMask(image, result, v, [&](const specpoint &p) {
    return std::fabs(p.y - (y1 + (p.x - x1) * (y2 - y1) / (x2 - x1))) < half && x1 <= p.x &&
           p.x <= x2;
  });
}

std::string BarycentreLine(const spectre &image, std::string_view name) {
  const auto [x0, y0] = Barycentre(image);
  return "barycentre " + std::string(name) + " : X0=" + FormatG15(x0) + " Y0=" + FormatG15(y0);
}

} // namespace dravone
