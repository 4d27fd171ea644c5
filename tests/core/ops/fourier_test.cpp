#include "ops/fourier.h"

#include <fftw3.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>

#include "core/ops/workspace_fixture.h"
#include "ops/fft_plans.h"

namespace dravone {
namespace {

using cplx = std::complex<long double>;

// The plans' wisdom goes to a folder of the test's own, never to the user's.
std::string TestCacheHome() {
  static const std::string dir =
      ::testing::TempDir() + "/dravone_fft_cache_" + std::to_string(::getpid());
  return dir;
}

class FourierTest : public testing::LooseSpectraTest {
protected:
  static void SetUpTestSuite() { ::setenv("XDG_CACHE_HOME", TestCacheHome().c_str(), 1); }
  static void TearDownTestSuite() {
    WaitForFftPlanning();
    std::error_code ec;
    std::filesystem::remove_all(TestCacheHome(), ec);
  }
  // Estimated plans only for the life of the object: results that are
  // compared bit for bit come from plans of one kind.
  struct EstimatedPlansOnly {
    EstimatedPlansOnly() { SetFftPlanning(FftPlanning::Estimate); }
    ~EstimatedPlansOnly() { SetFftPlanning(FftPlanning::Measured); }
    EstimatedPlansOnly(const EstimatedPlansOnly &) = delete;
    EstimatedPlansOnly &operator=(const EstimatedPlansOnly &) = delete;
  };
  // FFT2 into new spectra.
  struct Transform {
    spectre res, mod;
  };
  static std::optional<Transform> Fft2(const spectre &m, int i0, int ni, int j0, int nj,
                                       std::string_view result) {
    Transform t;
    if (!Fft2D(m, i0, ni, j0, nj, result, t.res, t.mod))
      return std::nullopt;
    return t;
  }
  // A window of a grid for FFT2: the grid's size, then the window's start and
  // size along each axis.
  struct Window {
    int nx, ny, nz, i0, ni, j0, nj;
  };
  // The grid of a window, with values and monitors drawn from [-1, 1).
  static spectre RandomGrid(const char *name, const Window &c, std::mt19937 &gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    spectre m;
    m.nom = name;
    m.ResetGrid(c.nx, c.ny, c.nz);
    for (auto &p : m.points()) {
      p.val = u(gen);
      p.mon = u(gen);
    }
    return m;
  }
};

// Independent transform: a plain DFT in long double with exactly reduced phases.
std::vector<cplx> ReferenceDft(const std::vector<cplx> &x) {
  const std::size_t n = x.size();
  std::vector<cplx> out(n);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t m = 0; m < n; ++m) {
      const long double phase = -2.0L * std::numbers::pi_v<long double> *
                                static_cast<long double>((k * m) % n) / static_cast<long double>(n);
      out[k] += x[m] * cplx(std::cos(phase), std::sin(phase));
    }
  return out;
}

long double MaxAbs(const std::vector<cplx> &v) {
  long double m = 0;
  for (const auto &c : v)
    m = std::max(m, std::abs(c));
  return m;
}

TEST_F(FourierTest, Fft1DMatchesDirectDftOnAWindow) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 128, s = 5;
  spectre c = Curve("c", std::vector<double>(140, 0), std::vector<double>(140, 0));
  c.typX = "s";
  std::vector<cplx> in(n);
  for (int i = 0; i < 140; ++i) {
    c.at(i).val = u(gen);
    c.at(i).mon = u(gen);
    if (i >= s && i < s + n)
      in[i - s] = cplx(c.at(i).val, c.at(i).mon);
  }
  const auto fft = Fft1D(c, s, n, "c_FFT");
  ASSERT_TRUE(fft);
  const auto ref = ReferenceDft(in);
  const spectre &r = *fft;
  EXPECT_EQ(r.nom, "c_FFT");
  ASSERT_EQ(r.nx(), n);
  EXPECT_EQ(r.typX, "s");
  const long double scale = MaxAbs(ref);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(r.at(k).x, k);
    EXPECT_LE(std::abs(cplx(r.at(k).val, r.at(k).mon) - ref[k]) / scale, 1e-12L) << k;
  }
}

TEST_F(FourierTest, Fft1DOfOnes) {
  spectre ones = Curve("ones", std::vector<double>(10, 0), std::vector<double>(10, 1));
  for (int i = 0; i < 10; ++i)
    ones.at(i).mon = 0;
  const auto fft = Fft1D(ones, 0, 8, "ones_FFT");
  ASSERT_TRUE(fft);
  const spectre &r = *fft;
  ASSERT_EQ(r.nx(), 8);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(r.at(k).val, k == 0 ? 8 : 0, 1e-12);
    EXPECT_NEAR(r.at(k).mon, 0, 1e-12);
  }
  ASSERT_NE(r.FindParam("Complex"), nullptr);
  EXPECT_EQ(r.FindParam("Complex")->pval, 1);
}

TEST_F(FourierTest, Refusals) {
  const spectre c = Curve("c", std::vector<double>(8, 0), std::vector<double>(8, 1));
  const spectre m = Map("m", 8, 8, [](int, int) { return 1.0; });
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *message; // nullptr: any error text
  };
  const std::vector<Case> cases = {
      {"length 6", [&] { Fft1D(c, 0, 6, "r"); }, "Length is not power of two!"},
      {"length 0", [&] { Fft1D(c, 0, 0, "r"); }, "Length is not power of two!"},
      {"2D rows 6", [&] { Fft2(m, 0, 6, 0, 8, "r"); }, "IsPowerOfTwo = False"},
      {"2D columns 3", [&] { Fft2(m, 0, 8, 0, 3, "r"); }, "IsPowerOfTwo = False"},
      {"1D past the end", [&] { Fft1D(c, 1, 8, "r"); }, nullptr},
      {"1D negative start", [&] { Fft1D(c, -1, 4, "r"); }, nullptr},
      {"2D past the right edge", [&] { Fft2(m, 4, 8, 0, 8, "r"); }, nullptr},
      {"2D past the top edge", [&] { Fft2(m, 0, 8, 1, 8, "r"); }, nullptr},
  };
  for (const auto &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::runtime_error &e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.what;
      }
    }
  }
  // Empty sources are refused naming the command and the spectrum.
  spectre e = Map("e", 0, 8, [](int, int) { return 0.0; });
  EXPECT_FALSE(Fft1D(e, 0, 8, "r"));
  EXPECT_TRUE(Logged("!! FFT: e is empty"));
  EXPECT_FALSE(Fft2(e, 0, 8, 0, 8, "r"));
  EXPECT_TRUE(Logged("!! FFT2: e is empty"));
  spectre out;
  EXPECT_FALSE(ConvolveImage(e, m, "r", out));
  EXPECT_TRUE(Logged("!! Convolve: e is empty"));
  EXPECT_FALSE(Modulus1D(e, "r"));
  EXPECT_TRUE(Logged("!! Module1D: e is empty"));
  EXPECT_FALSE(Modulus2D(e, "r"));
  EXPECT_TRUE(Logged("!! Module2D: e is empty"));
}

TEST_F(FourierTest, Fft2DOfConstantImage) {
  // Monitors are the imaginary parts: a real image has them at 0.
  spectre m = Map("m", 8, 8, [](int, int) { return 1.0; });
  for (auto &p : m.points())
    p.mon = 0;
  const auto t = Fft2(m, 0, 8, 0, 8, "m_FFT");
  ASSERT_TRUE(t);
  const spectre &r = t->res;
  const spectre &mod = t->mod;
  EXPECT_EQ(r.nom, "m_FFT");
  EXPECT_EQ(mod.nom, "m_FFTmod");
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      EXPECT_NEAR(r.at(i, j).val, (i == 4 && j == 4) ? 64 : 0, 1e-12);
      EXPECT_NEAR(r.at(i, j).mon, 0, 1e-12);
      EXPECT_NEAR(mod.at(i, j).val, 0, 1e-12);
      EXPECT_EQ(r.at(i, j).x, i);
      EXPECT_EQ(r.at(i, j).y, j);
    }
  EXPECT_NE(r.FindParam("Complex"), nullptr);
  EXPECT_EQ(mod.FindParam("Complex"), nullptr);
}

TEST_F(FourierTest, Fft2DMatchesDirectDftRecentred) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  spectre m = Map("src", 20, 40, [&](int, int) { return u(gen); });
  m.typX = "a";
  m.typY = "b";
  for (auto &p : m.points())
    p.mon = u(gen);
  const int i0 = 3, ni = 16, j0 = 5, nj = 32;
  // Written over results of another size and over results of this size
  // holding other texts.
  Transform t;
  t.res = Map("old", 3, 3, [](int, int) { return 7.0; });
  t.mod.ResetGrid(ni, nj, 1);
  t.mod.com = "old";
  t.mod.StoreParam("Complex", 1);
  ASSERT_TRUE(Fft2D(m, i0, ni, j0, nj, "src_FFT", t.res, t.mod));
  EXPECT_EQ(t.res.nom, "src_FFT");
  EXPECT_EQ(t.mod.nom, "src_FFTmod");
  EXPECT_EQ(t.mod.com, "");
  EXPECT_EQ(t.mod.FindParam("Complex"), nullptr);

  // Separable DFT: rows then columns, in long double.
  std::vector<std::vector<cplx>> a(ni, std::vector<cplx>(nj));
  for (int r = 0; r < ni; ++r)
    for (int c = 0; c < nj; ++c)
      a[r][c] = cplx(m.at(i0 + r, j0 + c).val, m.at(i0 + r, j0 + c).mon);
  for (auto &row : a)
    row = ReferenceDft(row);
  for (int c = 0; c < nj; ++c) {
    std::vector<cplx> col(ni);
    for (int r = 0; r < ni; ++r)
      col[r] = a[r][c];
    col = ReferenceDft(col);
    for (int r = 0; r < ni; ++r)
      a[r][c] = col[r];
  }
  long double scale = 0;
  for (const auto &row : a)
    scale = std::max(scale, MaxAbs(row));

  const spectre &res = t.res;
  const spectre &mod = t.mod;
  EXPECT_EQ(res.typX, "a");
  EXPECT_EQ(res.typY, "b");
  for (int r = 0; r < ni; ++r)
    for (int c = 0; c < nj; ++c) {
      const int i = (r + ni / 2) % ni;
      const int j = (c + nj / 2) % nj;
      const specpoint &p = res.at(i, j);
      EXPECT_LE(std::abs(cplx(p.val, p.mon) - a[r][c]) / scale, 1e-12L);
      if (i != ni / 2 || j != nj / 2) {
        EXPECT_NEAR(mod.at(i, j).val, std::hypot(p.val, p.mon), 1e-12);
      }
    }
  EXPECT_EQ(mod.at(ni / 2, nj / 2).val, 0);
}

// Rows and columns are transformed one axis after the other: windows of a
// single row or column, and volumes whose plane 0 is read with a stride, must
// still give the 2D transform.
TEST_F(FourierTest, Fft2DOfThinWindowsAndVolumes) {
  std::mt19937 gen(5);
  for (const Window &c : {Window{1, 8, 1, 0, 1, 0, 8}, Window{9, 3, 1, 1, 8, 2, 1},
                          Window{5, 6, 3, 1, 4, 1, 4}, Window{2, 70, 2, 0, 2, 3, 64}}) {
    SCOPED_TRACE(std::to_string(c.ni) + "x" + std::to_string(c.nj) + " of nz " +
                 std::to_string(c.nz));
    const spectre m = RandomGrid("v", c, gen);
    Transform t;
    ASSERT_TRUE(Fft2D(m, c.i0, c.ni, c.j0, c.nj, "v_FFT", t.res, t.mod));
    // Plain 2D DFT of plane 0, in long double.
    std::vector<cplx> a(static_cast<std::size_t>(c.ni) * c.nj);
    for (int k = 0; k < c.ni; ++k)
      for (int l = 0; l < c.nj; ++l) {
        cplx sum = 0;
        for (int r = 0; r < c.ni; ++r)
          for (int q = 0; q < c.nj; ++q) {
            const specpoint &p = m.at(c.i0 + r, c.j0 + q, 0);
            const long double phase = -2.0L * std::numbers::pi_v<long double> *
                                      (static_cast<long double>((k * r) % c.ni) / c.ni +
                                       static_cast<long double>((l * q) % c.nj) / c.nj);
            sum += cplx(p.val, p.mon) * cplx(std::cos(phase), std::sin(phase));
          }
        a[static_cast<std::size_t>(k) * c.nj + l] = sum;
      }
    const long double scale = MaxAbs(a);
    for (int k = 0; k < c.ni; ++k)
      for (int l = 0; l < c.nj; ++l) {
        const specpoint &p = t.res.at((k + c.ni / 2) % c.ni, (l + c.nj / 2) % c.nj);
        EXPECT_LE(std::abs(cplx(p.val, p.mon) - a[static_cast<std::size_t>(k) * c.nj + l]) / scale,
                  1e-12L)
            << k << "," << l;
      }
  }
}

// FFTW's values for the window of plane 0 when each row is transformed by
// itself and then all the columns in one batch, row-major.
std::vector<std::complex<double>> RowsThenAllColumns(const spectre &m, int i0, int ni, int j0,
                                                     int nj) {
  WaitForFftPlanning(); // the planner is called here directly, not from two threads at once
  const std::size_t n = static_cast<std::size_t>(ni) * nj;
  const std::unique_ptr<fftw_complex[], decltype(&fftw_free)> a(fftw_alloc_complex(n), &fftw_free);
  for (int r = 0; r < ni; ++r)
    for (int c = 0; c < nj; ++c) {
      const specpoint &p = m.at(i0 + r, j0 + c, 0);
      a[static_cast<std::size_t>(r) * nj + c][0] = p.val;
      a[static_cast<std::size_t>(r) * nj + c][1] = p.mon;
    }
  const fftw_plan rows = fftw_plan_dft_1d(nj, a.get(), a.get(), FFTW_FORWARD, FFTW_ESTIMATE);
  for (int r = 0; r < ni; ++r)
    fftw_execute_dft(rows, a.get() + static_cast<std::size_t>(r) * nj,
                     a.get() + static_cast<std::size_t>(r) * nj);
  fftw_destroy_plan(rows);
  const fftw_plan columns = fftw_plan_many_dft(1, &ni, nj, a.get(), nullptr, nj, 1, a.get(),
                                               nullptr, nj, 1, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_execute(columns);
  fftw_destroy_plan(columns);
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = {a[k][0], a[k][1]};
  return out;
}

// The coordinates and monitor bit for bit, the values to the last bits of
// the largest, `scale`: plans measured on this machine may round otherwise
// than the reference's.
bool SamePoint(const specpoint &a, const specpoint &b, double scale) {
  const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  const auto close = [scale](double u, double v) { return std::abs(u - v) <= 1e-14 * scale; };
  return close(a.mon, b.mon) && bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) &&
         bits(a.z) == bits(b.z) && close(a.val, b.val);
}

// The columns are transformed in place when the work array is small, else a
// block at a time, and written straight into the results, large ones past the
// caches. The values must be those of one batch over all the columns: on
// blocks as narrow or as wide as they get, on re-centring that wraps inside
// what is written at once, on streamed points that start off 16-byte
// boundaries; every field of results that held other values is rewritten.
// Estimated plans keep the transforms on these passes (measured ones would
// move the large windows to FFTW's own 2D plan, tested below).
TEST_F(FourierTest, Fft2DEqualsOneBatchOverAllColumns) {
  const EstimatedPlansOnly estimated;
  std::mt19937 gen(13);
  for (const Window &c :
       {Window{1, 130, 1, 0, 1, 1, 128}, Window{130, 1, 1, 1, 128, 0, 1},
        Window{16, 2, 1, 0, 16, 0, 2}, Window{4100, 20, 1, 3, 4096, 2, 16},
        Window{530, 270, 1, 9, 512, 7, 256}, Window{40, 70, 3, 4, 32, 5, 64},
        Window{131073, 1, 1, 1, 131072, 0, 1}, Window{1, 131072, 1, 0, 1, 0, 131072}}) {
    SCOPED_TRACE(std::to_string(c.ni) + "x" + std::to_string(c.nj) + " of nz " +
                 std::to_string(c.nz));
    const spectre m = RandomGrid("w", c, gen);
    Transform t;
    const double stale = std::numeric_limits<double>::quiet_NaN();
    for (spectre *s : {&t.res, &t.mod}) {
      s->ResetGrid(c.ni, c.nj, 1);
      for (auto &p : s->points())
        p = specpoint{stale, stale, stale, stale, stale};
    }
    ASSERT_TRUE(Fft2D(m, c.i0, c.ni, c.j0, c.nj, "w_FFT", t.res, t.mod));
    const auto want = RowsThenAllColumns(m, c.i0, c.ni, c.j0, c.nj);
    double scale = 0;
    for (const auto &z : want)
      scale = std::max(scale, std::abs(z));
    const int hr = c.ni / 2, hc = c.nj / 2;
    for (int i = 0; i < c.ni; ++i)
      for (int j = 0; j < c.nj; ++j) {
        const auto z =
            want[static_cast<std::size_t>((i + c.ni - hr) % c.ni) * c.nj + (j + c.nj - hc) % c.nj];
        const double modulus =
            i == hr && j == hc ? 0 : std::sqrt(z.real() * z.real() + z.imag() * z.imag());
        ASSERT_TRUE(SamePoint(t.res.at(i, j),
                              specpoint{z.imag(), double(i), double(j), 0, z.real()}, scale))
            << "transform at " << i << "," << j;
        ASSERT_TRUE(
            SamePoint(t.mod.at(i, j), specpoint{1, double(i), double(j), 0, modulus}, scale))
            << "modulus at " << i << "," << j;
      }
  }
}

TEST_F(FourierTest, ResultMayBeItsSource) {
  spectre m = Map("m", 4, 4, [](int, int) { return 1.0; });
  for (auto &p : m.points())
    p.mon = 0;
  spectre mod;
  ASSERT_TRUE(Fft2D(m, 0, 4, 0, 4, "m", m, mod));
  EXPECT_NEAR(m.at(2, 2).val, 16, 1e-12);
  EXPECT_EQ(m.nom, "m");
  spectre img = Map("img", 4, 4, [](int i, int j) { return i * 10.0 + j; });
  const spectre kernel = Map("k", 1, 1, [](int, int) { return 2.0; });
  ASSERT_TRUE(ConvolveImage(img, kernel, "imgC", img));
  EXPECT_NEAR(img.at(2, 3).val, 46, 1e-12);
}

TEST_F(FourierTest, ModulusOfComplexValues) {
  spectre c = Curve("z", {0.5, 1.5, 2.5}, {3, 3, 3});
  c.typX = "q";
  for (int i = 0; i < 3; ++i)
    c.at(i).mon = 4;
  const auto mz = Modulus1D(c, "mz");
  ASSERT_TRUE(mz);
  const spectre &r = *mz;
  EXPECT_EQ(r.nom, "mz");
  EXPECT_EQ(r.typX, "q");
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(r.at(i).val, 5);
    EXPECT_EQ(r.at(i).x, c.at(i).x);
  }
  spectre m = Map(
      "zz", 2, 3, [](int, int) { return -3.0; }, 10, 2, 20, 3);
  for (auto &p : m.points())
    p.mon = -4;
  const auto zz = Modulus2D(m, "zz");
  ASSERT_TRUE(zz);
  const spectre &r2 = *zz;
  EXPECT_DOUBLE_EQ(r2.at(1, 2).val, 5);
  EXPECT_EQ(r2.at(1, 2).x, 12);
  EXPECT_EQ(r2.at(1, 2).y, 26);
}

// Convolution straight from its definition.
std::vector<double> NaiveFilter(const std::vector<double> &a, int nx, int ny,
                                const std::vector<double> &h, int mx, int my) {
  std::vector<double> y(a.size(), 0.0);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int p = 0; p < mx; ++p)
        for (int q = 0; q < my; ++q) {
          const int ia = i - (p - (mx - 1) / 2);
          const int ja = j - (q - (my - 1) / 2);
          if (ia >= 0 && ia < nx && ja >= 0 && ja < ny)
            y[i * ny + j] += h[p * my + q] * a[ia * ny + ja];
        }
  return y;
}

TEST_F(FourierTest, FilterMethodsAgreeWithTheDefinition) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-2, 2);
  struct Case {
    int nx, ny, mx, my;
  };
  for (const Case &c : {Case{17, 23, 3, 3}, Case{16, 16, 4, 6}, Case{9, 5, 7, 11},
                        Case{30, 12, 1, 1}, Case{3, 4, 9, 9}}) {
    std::vector<double> a(c.nx * c.ny), h(c.mx * c.my);
    for (auto &v : a)
      v = u(gen);
    for (auto &v : h)
      v = u(gen);
    const auto ref = NaiveFilter(a, c.nx, c.ny, h, c.mx, c.my);
    double scale = 0;
    for (double v : ref)
      scale = std::max(scale, std::abs(v));
    for (FilterMethod m : {FilterMethod::Direct, FilterMethod::Fourier}) {
      const auto y = FilterImage(a, c.nx, c.ny, h, c.mx, c.my, m);
      ASSERT_EQ(y.size(), ref.size());
      for (std::size_t n = 0; n < y.size(); ++n)
        EXPECT_LE(std::abs(y[n] - ref[n]), 1e-12 * scale)
            << c.nx << "x" << c.ny << " by " << c.mx << "x" << c.my << " method "
            << static_cast<int>(m) << " at " << n;
    }
  }
}

TEST_F(FourierTest, NonFiniteValuesStayLocalInAutomaticFiltering) {
  std::vector<double> a(20 * 20, 1.0);
  a[0] = std::nan("");
  const std::vector<double> h(9 * 9, 1.0);
  const auto y = FilterImage(a, 20, 20, h, 9, 9);
  EXPECT_TRUE(std::isnan(y[0]));
  EXPECT_TRUE(std::isfinite(y[19 * 20 + 19]));
  // Convolve too, also when the kernel is the result and is replaced.
  const spectre img =
      Map("img", 20, 20, [](int i, int j) { return i == 0 && j == 0 ? std::nan("") : 1.0; });
  spectre k = Map("imgC", 9, 9, [](int, int) { return 1.0; });
  ASSERT_TRUE(ConvolveImage(img, k, "imgC", k));
  ASSERT_EQ(k.nx(), 20);
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) {
      const double v = k.at(i, j).val, want = y[static_cast<std::size_t>(i) * 20 + j];
      EXPECT_TRUE(v == want || (std::isnan(v) && std::isnan(want))) << i << "," << j;
    }
}

TEST_F(FourierTest, ConvolveNamesItsResultAfterTheImage) {
  const spectre a = Map(
      "img", 6, 5, [](int i, int j) { return i * 10.0 + j; }, 100, 0.5, -3, 2);
  const spectre k = Map("k", 3, 3, [](int i, int j) { return i == 1 && j == 1 ? 2.0 : 0.0; });
  spectre r;
  ASSERT_TRUE(ConvolveImage(a, k, "imgC", r));
  EXPECT_EQ(r.nom, "imgC");
  ASSERT_EQ(r.nx(), 6);
  ASSERT_EQ(r.ny(), 5);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(r.at(i, j).x, a.at(i, j).x);
      EXPECT_EQ(r.at(i, j).y, a.at(i, j).y);
      EXPECT_NEAR(r.at(i, j).val, 2 * a.at(i, j).val, 1e-12);
    }
  // The kernel may be the result: it is read before being replaced.
  spectre kc = Map("imgC", 3, 3, [](int i, int j) { return i == 1 && j == 1 ? 1.0 : 0.0; });
  ASSERT_TRUE(ConvolveImage(a, kc, "imgC", kc));
  EXPECT_NEAR(kc.at(2, 3).val, 23, 1e-12);
}

// Kernels over 25 points take the FFT path, which reads the points and fills
// the result directly: the values must be those FilterImage gives, also when
// the kernel carries the result's name and another shape.
TEST_F(FourierTest, ConvolveOnTheFftPathEqualsFilterImage) {
  const EstimatedPlansOnly estimated;
  const auto image = [](int i, int j) { return std::sin(i * 0.7) + 0.1 * j * j; };
  const auto kernel = [](int i, int j) { return 1.0 / (1 + i + 2 * j); };
  const spectre pic = Map("pic", 23, 17, image);
  spectre picC = Map("picC", 7, 6, kernel);
  std::vector<double> a, h;
  for (int i = 0; i < 23; ++i)
    for (int j = 0; j < 17; ++j)
      a.push_back(image(i, j));
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 6; ++j)
      h.push_back(kernel(i, j));
  const auto y = FilterImage(a, 23, 17, h, 7, 6, FilterMethod::Fourier);
  ASSERT_TRUE(ConvolveImage(pic, picC, "picC", picC));
  const spectre &r = picC;
  ASSERT_EQ(r.nx(), 23);
  ASSERT_EQ(r.ny(), 17);
  for (int i = 0; i < 23; ++i)
    for (int j = 0; j < 17; ++j)
      ASSERT_EQ(r.at(i, j).val, y[static_cast<std::size_t>(i) * 17 + j]) << i << "," << j;
}

// A large shape's first transform runs on estimated plans while the measured
// ones are made in the background; later transforms run the measured plan of
// the whole array. Both give FFTW's values but for the last bits. What the
// measuring learnt is in the wisdom file, complete, where a later process
// finds it and plans without measuring.
TEST_F(FourierTest, MeasuredPlansAreUsedAndTheirWisdomKept) {
  std::mt19937 gen(21);
  const Window c{130, 1030, 1, 1, 128, 4, 1024}; // a shape no other test transforms
  const spectre m = RandomGrid("w", c, gen);
  const auto first = Fft2(m, c.i0, c.ni, c.j0, c.nj, "w_FFT");
  ASSERT_TRUE(first);
  WaitForFftPlanning();
  const auto later = Fft2(m, c.i0, c.ni, c.j0, c.nj, "w_FFT");
  ASSERT_TRUE(later);
  const auto want = RowsThenAllColumns(m, c.i0, c.ni, c.j0, c.nj);
  double scale = 0;
  for (const auto &z : want)
    scale = std::max(scale, std::abs(z));
  for (const Transform *t : {&*first, &*later})
    for (int i = 0; i < c.ni; ++i)
      for (int j = 0; j < c.nj; ++j) {
        const auto z =
            want[static_cast<std::size_t>((i + c.ni / 2) % c.ni) * c.nj + (j + c.nj / 2) % c.nj];
        ASSERT_TRUE(SamePoint(t->res.at(i, j),
                              specpoint{z.imag(), double(i), double(j), 0, z.real()}, scale))
            << (t == &*first ? "first" : "later") << " at " << i << "," << j;
      }

  const std::string path = FftWisdomPath();
  EXPECT_EQ(path, TestCacheHome() + "/dravone/fftw-wisdom");
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  for (const auto &f : std::filesystem::directory_iterator(TestCacheHome() + "/dravone"))
    EXPECT_EQ(f.path().filename(), "fftw-wisdom") << "left behind";

  // As a new process: only the file's wisdom. The whole array and its rows
  // were measured, a length never transformed was not.
  fftw_forget_wisdom();
  ASSERT_EQ(fftw_import_wisdom_from_filename(path.c_str()), 1);
  const std::size_t n = static_cast<std::size_t>(c.ni) * c.nj;
  const std::unique_ptr<fftw_complex[], decltype(&fftw_free)> a(fftw_alloc_complex(n), &fftw_free);
  const auto known = [](fftw_plan p) {
    if (p)
      fftw_destroy_plan(p);
    return p != nullptr;
  };
  const unsigned flags = FFTW_MEASURE | FFTW_WISDOM_ONLY;
  EXPECT_TRUE(known(fftw_plan_dft_2d(c.ni, c.nj, a.get(), a.get(), FFTW_FORWARD, flags)));
  EXPECT_TRUE(known(fftw_plan_dft_1d(c.nj, a.get(), a.get(), FFTW_FORWARD, flags)));
  EXPECT_FALSE(known(fftw_plan_dft_1d(37, a.get(), a.get(), FFTW_FORWARD, flags)));
}

TEST_F(FourierTest, WisdomPathFollowsTheEnvironment) {
  struct Case {
    const char *xdg, *home, *want;
  };
  WaitForFftPlanning(); // no wisdom is being saved while the environment changes
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case &k :
       {Case{"/c", "/h", "/c/dravone/fftw-wisdom"},
        Case{nullptr, "/h", "/h/.cache/dravone/fftw-wisdom"},
        Case{"", "/h", "/h/.cache/dravone/fftw-wisdom"},
        Case{"relative", "/h", "/h/.cache/dravone/fftw-wisdom"}, Case{nullptr, nullptr, ""}}) {
    k.xdg ? ::setenv("XDG_CACHE_HOME", k.xdg, 1) : ::unsetenv("XDG_CACHE_HOME");
    k.home ? ::setenv("HOME", k.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(FftWisdomPath(), k.want) << (k.xdg ? k.xdg : "(unset)");
  }
  ::setenv("HOME", savedHome.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", TestCacheHome().c_str(), 1);
}

} // namespace
} // namespace dravone
