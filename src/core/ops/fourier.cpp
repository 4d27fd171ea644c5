#include "ops/fourier.h"

#include <fftw3.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "model/log.h"
#include "ops/fft_plans.h"
#include "ops/op_guards.h"

namespace dravone {

using namespace guards;

namespace {

struct FftwFree {
  void operator()(void *p) const { fftw_free(p); }
};
using ComplexBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

ComplexBuffer AllocComplex(std::size_t n) {
  ComplexBuffer b(fftw_alloc_complex(n));
  if (!b)
    throw std::bad_alloc();
  return b;
}

// Work arrays kept between calls, one set per thread, so that transforms
// repeated at one size reuse their pages instead of faulting fresh ones in.
class Scratch {
public:
  void *get(std::size_t bytes) {
    if (bytes > size_) {
      p_.reset();
      size_ = 0;
      p_.reset(fftw_malloc(bytes));
      if (!p_)
        throw std::bad_alloc();
      size_ = bytes;
    }
    return p_.get();
  }

private:
  std::unique_ptr<void, FftwFree> p_;
  std::size_t size_ = 0;
};

enum ScratchSlot { kMain, kSecond, kThird, kFourth, kSlots };

fftw_complex *ScratchComplex(ScratchSlot slot, std::size_t n) {
  thread_local std::array<Scratch, kSlots> s;
  return static_cast<fftw_complex *>(s[slot].get(n * sizeof(fftw_complex)));
}

double *ScratchReal(ScratchSlot slot, std::size_t n) {
  return reinterpret_cast<double *>(ScratchComplex(slot, (n + 1) / 2));
}

// Multi-dimensional transforms are done here one axis after the other, with
// FFTW's one-dimensional plans: each row is transformed while it is in cache
// from being read out of the points, or just before it is written into them,
// and rows known to be zero are not transformed at all. FFT2 transforms its
// columns a narrow block at a time (see ColumnBlockWidth).

// Forward transform of n complex values.
void ComplexDft(int n, fftw_complex *in, fftw_complex *out) {
  const PlanKey key{PlanKind::Complex1D,          1, n, in == out, fftw_alignment_of(&in[0][0]),
                    fftw_alignment_of(&out[0][0])};
  fftw_execute_dft(SharedPlan(key), in, out);
}

// The n1 columns of n0 complex values of a row-major n0 x n1 array, in place.
void ColumnDfts(int n0, int n1, fftw_complex *data, int sign) {
  const PlanKey key{sign == FFTW_FORWARD ? PlanKind::ColumnsForward : PlanKind::ColumnsBackward,
                    n0,
                    n1,
                    true,
                    fftw_alignment_of(&data[0][0]),
                    fftw_alignment_of(&data[0][0])};
  fftw_execute_dft(SharedPlan(key), data, data);
}

// n real values to their n/2 + 1 leading complex coefficients.
void RealToComplex(int n, double *in, fftw_complex *out) {
  const PlanKey key{PlanKind::RealToComplex1D,    1, n, false, fftw_alignment_of(in),
                    fftw_alignment_of(&out[0][0])};
  fftw_execute_dft_r2c(SharedPlan(key), in, out);
}

// The inverse; overwrites `in`, as complex-to-real transforms may.
void ComplexToReal(int n, fftw_complex *in, double *out) {
  const PlanKey key{PlanKind::ComplexToReal1D, 1, n, false, fftw_alignment_of(&in[0][0]),
                    fftw_alignment_of(out)};
  fftw_execute_dft_c2r(SharedPlan(key), in, out);
}

// |z| = sqrt(re^2 + im^2) of n values; on x86 two at a time, with the same
// IEEE operations.
void Moduli(const fftw_complex *z, std::size_t n, double *out) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 1 < n; k += 2) {
    const __m128d a = _mm_loadu_pd(z[k]);     // re0 im0
    const __m128d b = _mm_loadu_pd(z[k + 1]); // re1 im1
    const __m128d re = _mm_unpacklo_pd(a, b);
    const __m128d im = _mm_unpackhi_pd(a, b);
    _mm_storeu_pd(out + k, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im))));
  }
#endif
  for (; k < n; ++k)
    out[k] = std::sqrt(z[k][0] * z[k][0] + z[k][1] * z[k][1]);
}

// Results larger than this are written with non-temporal stores: they would
// not stay in cache anyway, and ordinary stores first read every line of the
// old result only to overwrite it.
constexpr std::size_t kStreamedResultBytes = std::size_t{8} << 20;

// Copies n points to `to` past the caches. A non-temporal store needs 16-byte
// alignment: a point starting at an odd multiple of 8 bytes has its first
// double stored as usual.
void StreamPoints(specpoint *to, const specpoint *from, std::size_t n) {
#if defined(__SSE2__)
  auto *dst = reinterpret_cast<unsigned char *>(to);
  const auto *src = reinterpret_cast<const unsigned char *>(from);
  std::size_t bytes = n * sizeof(specpoint);
  if (bytes >= sizeof(double) && reinterpret_cast<std::uintptr_t>(dst) % 16 != 0) {
    std::memcpy(dst, src, sizeof(double));
    dst += sizeof(double);
    src += sizeof(double);
    bytes -= sizeof(double);
  }
  for (; bytes >= 16; bytes -= 16, dst += 16, src += 16)
    _mm_stream_pd(reinterpret_cast<double *>(dst),
                  _mm_loadu_pd(reinterpret_cast<const double *>(src)));
  std::memcpy(dst, src, bytes);
#else
  std::copy_n(from, n, to);
#endif
}

// Orders the non-temporal stores before whatever follows them.
void FinishStreaming() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void CheckWindow(const char *command, std::string_view name, const char *axis, long long start,
                 long long count, int size) {
  if (start < 0 || start + count > size)
    throw std::runtime_error(std::string(command) + ": the window " + axis + " = " +
                             std::to_string(start) + " ... " + std::to_string(start + count - 1) +
                             " runs past the edge of " + std::string(name) + " (" +
                             std::to_string(size) + " points)");
}

std::vector<double> DirectFilter(std::span<const double> a, int nx, int ny,
                                 std::span<const double> h, int mx, int my) {
  const int cp = (mx - 1) / 2;
  const int cq = (my - 1) / 2;
  std::vector<double> y(a.size(), 0.0);
  for (int i = 0; i < nx; ++i) {
    double *out = y.data() + static_cast<std::size_t>(i) * ny;
    for (int p = 0; p < mx; ++p) {
      const int ia = i + cp - p;
      if (ia < 0 || ia >= nx)
        continue;
      const double *row = a.data() + static_cast<std::size_t>(ia) * ny;
      for (int q = 0; q < my; ++q) {
        const double w = h[static_cast<std::size_t>(p) * my + q];
        // Output j reads row[j + cq - q], kept inside 0 ... ny-1.
        const int shift = cq - q;
        const int jlo = std::max(0, -shift);
        const int jhi = std::min(ny, ny - shift);
        for (int j = jlo; j < jhi; ++j)
          out[j] += w * row[j + shift];
      }
    }
  }
  return y;
}

// The 2D transform of nx rows of ny real values zero-padded to px x py, into
// the px x (py/2 + 1) array `out`: each row with data is read into `row`
// (py values, padded) and transformed at once, the padding rows transform to
// zeros, then the columns.
template <class ReadRow>
void PaddedRealDft(int nx, int ny, int px, int py, ReadRow readRow, double *row,
                   fftw_complex *out) {
  const std::size_t pyc = static_cast<std::size_t>(py) / 2 + 1;
  for (int i = 0; i < nx; ++i) {
    readRow(i, row);
    std::fill(row + ny, row + py, 0.0);
    RealToComplex(py, row, out + static_cast<std::size_t>(i) * pyc);
  }
  std::fill(&out[static_cast<std::size_t>(nx) * pyc][0],
            &out[static_cast<std::size_t>(px) * pyc][0], 0.0);
  ColumnDfts(px, static_cast<int>(pyc), out, FFTW_FORWARD);
}

// The FFT filtering itself. readA(i, row) and readH(p, row) write the values
// of one row of the image or the kernel; writeRow(i, row) receives the ny
// filtered values of image row i. Each value is copied once on the way in
// and once on the way out, each time while its row is in cache; only the
// rows of the result that are kept are transformed back.
template <class ReadA, class ReadH, class WriteRow>
void FourierFilterRows(int nx, int ny, int mx, int my, ReadA readA, ReadH readH,
                       WriteRow writeRow) {
  const int px = FastFftLength(nx + mx - 1);
  const int py = FastFftLength(ny + my - 1);
  const int pyc = py / 2 + 1;
  const std::size_t nreal = static_cast<std::size_t>(px) * py;
  const std::size_t ncomplex = static_cast<std::size_t>(px) * pyc;

  double *row = ScratchReal(kMain, static_cast<std::size_t>(py));
  fftw_complex *fa = ScratchComplex(kThird, ncomplex);
  fftw_complex *fh = ScratchComplex(kFourth, ncomplex);
  PaddedRealDft(nx, ny, px, py, readA, row, fa);
  PaddedRealDft(mx, my, px, py, readH, row, fh);

  const double scale = 1.0 / static_cast<double>(nreal);
  for (std::size_t n = 0; n < ncomplex; ++n) {
    const double re = fa[n][0] * fh[n][0] - fa[n][1] * fh[n][1];
    const double im = fa[n][0] * fh[n][1] + fa[n][1] * fh[n][0];
    fa[n][0] = re * scale;
    fa[n][1] = im * scale;
  }
  ColumnDfts(px, pyc, fa, FFTW_BACKWARD);

  const int cp = (mx - 1) / 2;
  const int cq = (my - 1) / 2;
  for (int i = 0; i < nx; ++i) {
    ComplexToReal(py, fa + static_cast<std::size_t>(i + cp) * pyc, row);
    writeRow(i, row + cq);
  }
}

// Reads n x m values held row after row.
auto RowsOf(std::span<const double> v, int m) {
  return [v, m](int i, double *row) {
    std::copy_n(v.data() + static_cast<std::size_t>(i) * m, m, row);
  };
}

std::vector<double> FourierFilter(std::span<const double> a, int nx, int ny,
                                  std::span<const double> h, int mx, int my) {
  std::vector<double> y(a.size());
  FourierFilterRows(nx, ny, mx, my, RowsOf(a, ny), RowsOf(h, my), [&](int i, const double *row) {
    std::copy_n(row, ny, y.data() + static_cast<std::size_t>(i) * ny);
  });
  return y;
}

bool AllFinite(std::span<const double> v) {
  for (double d : v)
    if (!std::isfinite(d))
      return false;
  return true;
}

// Width of the column blocks of FFT2. A column of the row-major work array
// strides through memory by a power of two, the worst case for the caches, so
// the columns are copied out a few at a time into a block of about 256 KB
// that stays in the core's cache, transformed there as one batch, and written
// into the results from there; a work array no larger than one block (or at
// most 8 columns wide) is transformed where it is, all its columns at once.
// For every width from 8 up, and for all the columns however few, FFTW gives
// each column exactly the values it gives when all the columns are
// transformed in one batch; the tests compare the two bit for bit.
int ColumnBlockWidth(int ni, int nj) {
  constexpr int kBlockValues = 16384;
  return std::min(nj, std::max(8, kBlockValues / ni));
}

// Writes transformed values re-centred into the results of FFT2: the real
// part in val and the imaginary part in mon of `res`, the modulus in val of
// `mod`; row r, column c of the transform lands on point
// ((r + ni/2) % ni, (c + nj/2) % nj). Every field is written: coordinates and
// monitors as a reset leaves them. Large results are streamed past the caches.
class RecentredWriter {
public:
  // Values handed over at once, at most.
  static constexpr int kPiece = 64;

  RecentredWriter(spectre &res, spectre &mod)
      : res_(res), mod_(mod), ni_(res.nx()), nj_(res.ny()),
        stream_(2 * static_cast<std::size_t>(ni_) * nj_ * sizeof(specpoint) >
                kStreamedResultBytes) {}
  RecentredWriter(const RecentredWriter &) = delete;
  RecentredWriter &operator=(const RecentredWriter &) = delete;
  ~RecentredWriter() {
    if (stream_)
      FinishStreaming();
  }

  // The n (at most kPiece) values z of row r, columns c ... c+n-1.
  void write(int r, int c, const fftw_complex *z, int n) {
    Moduli(z, static_cast<std::size_t>(n), moduli_.data());
    const int i = (r + ni_ / 2) % ni_;
    const int hc = nj_ / 2;
    // The output columns run on from c + hc, wrapping to 0 after `unwrapped`.
    const int unwrapped = std::clamp(nj_ - hc - c, 0, n);
    if (unwrapped > 0)
      writeRun(i, z, 0, unwrapped, c + hc);
    if (unwrapped < n)
      writeRun(i, z, unwrapped, n - unwrapped, c + unwrapped + hc - nj_);
  }

private:
  // `count` values from z[q] on, onto columns j ... j+count-1 of row i.
  // Points to be streamed are made in cache first, the others in place.
  void writeRun(int i, const fftw_complex *z, int q, int count, int j) {
    specpoint *to = stream_ ? piece_.data() : &res_.at(i, j);
    specpoint *toMod = stream_ ? modPiece_.data() : &mod_.at(i, j);
    for (int k = 0; k < count; ++k) {
      to[k] = specpoint{z[q + k][1], double(i), double(j + k), 0.0, z[q + k][0]};
      toMod[k] = specpoint{1.0, double(i), double(j + k), 0.0, moduli_[q + k]};
    }
    if (stream_) {
      StreamPoints(&res_.at(i, j), to, static_cast<std::size_t>(count));
      StreamPoints(&mod_.at(i, j), toMod, static_cast<std::size_t>(count));
    }
  }

  spectre &res_;
  spectre &mod_;
  int ni_, nj_;
  bool stream_;
  std::array<double, kPiece> moduli_;
  std::array<specpoint, kPiece> piece_;
  std::array<specpoint, kPiece> modPiece_;
};

// The column transforms of the ni x nj array `data` (rows already
// transformed), written re-centred into `res` and `mod` of that size. `data`
// is left undefined.
void TransformColumnsInto(fftw_complex *data, spectre &res, spectre &mod) {
  const int ni = res.nx();
  const int nj = res.ny();
  const int width = ColumnBlockWidth(ni, nj);
  fftw_complex *block =
      width == nj ? data : ScratchComplex(kSecond, static_cast<std::size_t>(ni) * width);
  RecentredWriter out(res, mod);
  for (int c0 = 0; c0 < nj; c0 += width) {
    if (block != data)
      for (int r = 0; r < ni; ++r)
        std::copy_n(&data[static_cast<std::size_t>(r) * nj + c0][0], 2 * width,
                    &block[static_cast<std::size_t>(r) * width][0]);
    ColumnDfts(ni, width, block, FFTW_FORWARD);
    for (int r = 0; r < ni; ++r) {
      const fftw_complex *z = block + static_cast<std::size_t>(r) * width;
      for (int q = 0; q < width; q += RecentredWriter::kPiece)
        out.write(r, c0 + q, z + q, std::min(RecentredWriter::kPiece, width - q));
    }
  }
}

// Writes the transformed ni x nj array `data` re-centred into `res` and `mod`
// of that size.
void WriteRecentred(const fftw_complex *data, spectre &res, spectre &mod) {
  const int ni = res.nx();
  const int nj = res.ny();
  RecentredWriter out(res, mod);
  for (int r = 0; r < ni; ++r) {
    const fftw_complex *z = data + static_cast<std::size_t>(r) * nj;
    for (int q = 0; q < nj; q += RecentredWriter::kPiece)
      out.write(r, q, z + q, std::min(RecentredWriter::kPiece, nj - q));
  }
}

// Arrays from this many points on are transformed by FFTW's own 2D plan once
// it has been measured: over arrays that leave the caches, that plan beats
// the row and column passes above, which stay the quicker with estimated
// plans and so serve until the measured one is ready.
constexpr std::size_t kWholeArrayPoints = std::size_t{1} << 16;

fftw_plan WholeArrayPlan(int ni, int nj, fftw_complex *data) {
  if (ni < 2 || nj < 2 || static_cast<std::size_t>(ni) * nj < kWholeArrayPoints)
    return nullptr;
  const int align = fftw_alignment_of(&data[0][0]);
  return MeasuredPlanIfReady(PlanKey{PlanKind::Complex2D, ni, nj, true, align, align});
}

} // namespace

bool IsPowerOfTwo(long long n) { return n > 0 && (n & (n - 1)) == 0; }

int FastFftLength(int n) {
  for (int m = std::max(n, 1);; ++m) {
    int r = m;
    for (int f : {2, 3, 5, 7})
      while (r % f == 0)
        r /= f;
    if (r == 1)
      return m;
  }
}

std::optional<spectre> Fft1D(const spectre &source, int s, int n, std::string_view result) {
  if (!IsPowerOfTwo(n))
    throw std::runtime_error("Length is not power of two!");
  if (!UsableOrRefuse("FFT", source))
    return std::nullopt;
  const spectre *src = &source;
  CheckWindow("FFT", source.nom, "i", s, n, src->nx());

  ComplexBuffer data = AllocComplex(static_cast<std::size_t>(n));
  for (int m = 0; m < n; ++m) {
    const specpoint &p = src->at(s + m);
    data[m][0] = p.val;
    data[m][1] = p.mon;
  }
  const std::string typX = src->typX;
  ComplexDft(n, data.get(), data.get());

  auto rp = NewResult("FFT", result, n, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = typX;
  r.StoreParam("Complex", 1);
  for (int k = 0; k < n; ++k) {
    specpoint &p = r.at(k);
    p.x = k;
    p.val = data[k][0];
    p.mon = data[k][1];
  }
  return rp;
}

bool Fft2D(const spectre &source, int i0, int ni, int j0, int nj, std::string_view result,
           spectre &transform, spectre &modulus) {
  if (!IsPowerOfTwo(ni) || !IsPowerOfTwo(nj))
    throw std::runtime_error("IsPowerOfTwo = False");
  if (!UsableOrRefuse("FFT2", source))
    return false;
  const spectre *src = &source;
  CheckWindow("FFT2", source.nom, "i", i0, ni, src->nx());
  CheckWindow("FFT2", source.nom, "j", j0, nj, src->ny());

  const MeasureAfterwards measuring;
  const std::size_t total = static_cast<std::size_t>(ni) * nj;
  fftw_complex *data = ScratchComplex(kMain, total);
  const fftw_plan whole = WholeArrayPlan(ni, nj, data);
  // Without a measured plan for the whole array, each row is transformed as
  // soon as it is read, then the columns.
  const auto pointStride = static_cast<std::size_t>(src->nz());
  for (int r = 0; r < ni; ++r) {
    fftw_complex *row = data + static_cast<std::size_t>(r) * nj;
    const specpoint *p = &src->at(i0 + r, j0);
    for (int c = 0; c < nj; ++c, p += pointStride) {
      row[c][0] = p->val;
      row[c][1] = p->mon;
    }
    if (whole == nullptr)
      ComplexDft(nj, row, row);
  }
  if (whole != nullptr)
    fftw_execute_dft(whole, data, data);
  const std::string typX = src->typX;
  const std::string typY = src->typY;

  const std::string modName = std::string(result) + "mod";
  // The source is read: the results may be the source itself.
  if (!ReadyForOverwrite("FFT2", transform, result, ni, nj, 1))
    return false;
  spectre &res = transform;
  res.typX = typX;
  res.typY = typY;
  res.StoreParam("Complex", 1);
  if (!ReadyForOverwrite("FFT2", modulus, modName, ni, nj, 1))
    return false;
  spectre &mod = modulus;
  if (whole != nullptr)
    WriteRecentred(data, res, mod);
  else
    TransformColumnsInto(data, res, mod);
  mod.at(ni / 2, nj / 2).val = 0;
  return true;
}

std::vector<double> FilterImage(std::span<const double> a, int nx, int ny,
                                std::span<const double> h, int mx, int my, FilterMethod method) {
  if (nx < 0 || ny < 0 || mx < 0 || my < 0 ||
      a.size() != static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) ||
      h.size() != static_cast<std::size_t>(mx) * static_cast<std::size_t>(my))
    throw std::invalid_argument("FilterImage: matrix sizes do not match their data");
  if (a.empty() || h.empty())
    return std::vector<double>(a.size(), 0.0);
  const MeasureAfterwards measuring;
  if (method == FilterMethod::Automatic)
    method = (static_cast<long long>(mx) * my > 25 && AllFinite(a) && AllFinite(h))
                 ? FilterMethod::Fourier
                 : FilterMethod::Direct;
  return method == FilterMethod::Fourier ? FourierFilter(a, nx, ny, h, mx, my)
                                         : DirectFilter(a, nx, ny, h, mx, my);
}

namespace {
std::vector<double> ValuesOf(const spectre &s) {
  std::vector<double> v(static_cast<std::size_t>(s.nx()) * s.ny());
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j)
      v[static_cast<std::size_t>(i) * s.ny() + j] = s.at(i, j).val;
  return v;
}
// Writes the values of row i of a 2D spectrum.
auto ValuesOfRow(const spectre &s) {
  return [&s](int i, double *row) {
    for (int j = 0; j < s.ny(); ++j)
      row[j] = s.at(i, j).val;
  };
}

bool FiniteValues(const spectre &s) {
  for (const specpoint &p : s.points())
    if (!std::isfinite(p.val))
      return false;
  return true;
}
} // namespace

bool ConvolveImage(const spectre &image, const spectre &kernel, std::string_view result,
                   spectre &filtered) {
  const char *cmd = "Convolve";
  if (!UsableOrRefuse(cmd, image) || !UsableOrRefuse(cmd, kernel))
    return false;
  // The image is read while the result is written: when the result is the
  // image itself, the image is copied first.
  if (&filtered == &image) {
    const spectre copy = image;
    return ConvolveImage(copy, kernel, result, filtered);
  }
  const spectre *sa = &image;
  const spectre *sb = &kernel;
  // The transform pads the image by the kernel: that work array must fit too.
  if (!ResultFits(cmd, sa->nx() + sb->nx(), sa->ny() + sb->ny(), 1, sizeof(fftw_complex)))
    return false;
  // The result may be the kernel: its values are read before the result is
  // prepared.
  const auto prepared = [&]() -> spectre * {
    return ReadyForOverwrite(cmd, filtered, result, sa->nx(), sa->ny(), 1) ? &filtered : nullptr;
  };
  const auto store = [sa](spectre &r, int i, const double *row) {
    for (int j = 0; j < sa->ny(); ++j) {
      const specpoint &p = sa->at(i, j);
      r.at(i, j) = specpoint{1.0, p.x, p.y, double(0), row[j]};
    }
  };
  const MeasureAfterwards measuring;
  const long long kernelPoints = static_cast<long long>(sb->nx()) * sb->ny();
  if (kernelPoints > 25 && FiniteValues(*sa) && FiniteValues(*sb)) {
    // The FFT path reads the values straight from the points and writes the
    // filtered rows straight into the result: no intermediate copies.
    spectre *r = nullptr;
    bool refused = false;
    FourierFilterRows(sa->nx(), sa->ny(), sb->nx(), sb->ny(), ValuesOfRow(*sa), ValuesOfRow(*sb),
                      [&](int i, const double *row) {
                        if (refused)
                          return;
                        if (r == nullptr && (r = prepared()) == nullptr) {
                          refused = true;
                          return;
                        }
                        store(*r, i, row);
                      });
    return !refused;
  }
  const std::vector<double> y =
      FilterImage(ValuesOf(*sa), sa->nx(), sa->ny(), ValuesOf(*sb), sb->nx(), sb->ny());
  spectre *r = prepared();
  if (!r)
    return false;
  for (int i = 0; i < sa->nx(); ++i)
    store(*r, i, y.data() + static_cast<std::size_t>(i) * sa->ny());
  return true;
}

std::optional<spectre> Modulus1D(const spectre &source, std::string_view result) {
  if (!UsableOrRefuse("Module1D", source))
    return std::nullopt;
  const spectre &copy = source;
  auto rp = NewResult("Module1D", result, copy.nx(), 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = copy.typX;
  for (int i = 0; i < copy.nx(); ++i) {
    const specpoint &p = copy.at(i);
    r.at(i).x = p.x;
    r.at(i).val = std::sqrt(p.val * p.val + p.mon * p.mon);
  }
  return rp;
}

std::optional<spectre> Modulus2D(const spectre &source, std::string_view result) {
  if (!UsableOrRefuse("Module2D", source))
    return std::nullopt;
  const spectre &copy = source;
  auto rp = NewResult("Module2D", result, copy.nx(), copy.ny(), 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = copy.typX;
  for (int i = 0; i < copy.nx(); ++i)
    for (int j = 0; j < copy.ny(); ++j) {
      const specpoint &p = copy.at(i, j);
      specpoint &q = r.at(i, j);
      q.x = p.x;
      q.y = p.y;
      q.val = std::sqrt(p.val * p.val + p.mon * p.mon);
    }
  return rp;
}

} // namespace dravone
