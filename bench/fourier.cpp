// "FFT2" of a 2048 x 2048 image and "Convolve" of a 1024 x 1024 image by a
// 31 x 31 kernel, each beside the bare FFTW calls on the same data with
// measured plans made once, and beside the writing of their results alone:
// the operations are to be compared with the sum of the two. The operations
// are timed once their measured plans are ready, as in any run after the
// first on a machine.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "model/spectre.h"
#include "ops/fft_plans.h"
#include "ops/fourier.h"

namespace {

using namespace dravone;

struct FftwFree {
  void operator()(void *p) const { fftw_free(p); }
};

std::vector<double> RandomValues(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> v(n);
  for (auto &d : v)
    d = u(gen);
  return v;
}

spectre MakeImage(const char *name, int nx, int ny, const std::vector<double> &val,
                  const std::vector<double> *mon) {
  spectre s;
  s.nom = name;
  s.ResetGrid(nx, ny, 1);
  for (std::size_t n = 0; n < val.size(); ++n) {
    s.points()[n].val = val[n];
    s.points()[n].mon = mon ? (*mon)[n] : 0;
  }
  return s;
}

constexpr int kFft = 2048;
constexpr int kImg = 1024;
constexpr int kKer = 31;

void BM_FFT2_Dravone(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(kFft) * kFft;
  const auto re = RandomValues(n, 1);
  const auto im = RandomValues(n, 2);
  const spectre big = MakeImage("big", kFft, kFft, re, &im);
  // Steady state: the results exist already, as when a sequence repeats the
  // command. The first call also faults in 2 x 160 MB of fresh spectra.
  spectre res, mod;
  Fft2D(big, 0, kFft, 0, kFft, "big_FFT", res, mod);
  WaitForFftPlanning();
  Fft2D(big, 0, kFft, 0, kFft, "big_FFT", res, mod);
  for (auto _ : state) {
    Fft2D(big, 0, kFft, 0, kFft, "big_FFT", res, mod);
    benchmark::ClobberMemory();
  }
}

// Planning may overwrite the arrays: the data is put in afterwards.
void BM_FFT2_BareFftw(benchmark::State &state) {
  WaitForFftPlanning(); // the planner is not to be called from two threads
  const std::size_t n = static_cast<std::size_t>(kFft) * kFft;
  const auto re = RandomValues(n, 1);
  const auto im = RandomValues(n, 2);
  std::unique_ptr<fftw_complex[], FftwFree> in(fftw_alloc_complex(n));
  std::unique_ptr<fftw_complex[], FftwFree> out(fftw_alloc_complex(n));
  fftw_plan p = fftw_plan_dft_2d(kFft, kFft, in.get(), out.get(), FFTW_FORWARD, FFTW_MEASURE);
  for (std::size_t k = 0; k < n; ++k) {
    in[k][0] = re[k];
    in[k][1] = im[k];
  }
  for (auto _ : state) {
    fftw_execute(p);
    benchmark::DoNotOptimize(out[0][0]);
  }
  fftw_destroy_plan(p);
}

// What FFT2 writes besides the transform: the re-centred values and their
// moduli into two existing 2048 x 2048 images, by plain loops.
void BM_FFT2_WriteResults(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(kFft) * kFft;
  const auto re = RandomValues(n, 1);
  const auto im = RandomValues(n, 2);
  spectre res = MakeImage("res", kFft, kFft, re, &im);
  spectre mod = MakeImage("mod", kFft, kFft, re, nullptr);
  const int h = kFft / 2;
  for (auto _ : state) {
    for (int r = 0; r < kFft; ++r) {
      const int i = (r + h) % kFft;
      for (int c = 0; c < kFft; ++c) {
        const int j = (c + h) % kFft;
        const std::size_t k = static_cast<std::size_t>(r) * kFft + c;
        res.at(i, j) = specpoint{im[k], double(i), double(j), 0.0, re[k]};
        mod.at(i, j) =
            specpoint{1.0, double(i), double(j), 0.0, std::sqrt(re[k] * re[k] + im[k] * im[k])};
      }
    }
    benchmark::ClobberMemory();
  }
}

void BM_Convolve_Dravone(benchmark::State &state) {
  const spectre img =
      MakeImage("img", kImg, kImg, RandomValues(static_cast<std::size_t>(kImg) * kImg, 3), nullptr);
  const spectre ker =
      MakeImage("ker", kKer, kKer, RandomValues(static_cast<std::size_t>(kKer) * kKer, 4), nullptr);
  spectre filtered;
  ConvolveImage(img, ker, "imgC", filtered);
  WaitForFftPlanning();
  ConvolveImage(img, ker, "imgC", filtered);
  for (auto _ : state) {
    ConvolveImage(img, ker, "imgC", filtered);
    benchmark::ClobberMemory();
  }
}

// The same FFT filtering written straight on FFTW: zero-padded real
// transforms of image and kernel, their product, the inverse transform.
void BM_Convolve_BareFftw(benchmark::State &state) {
  WaitForFftPlanning();
  const auto a = RandomValues(static_cast<std::size_t>(kImg) * kImg, 3);
  const auto h = RandomValues(static_cast<std::size_t>(kKer) * kKer, 4);
  const int px = FastFftLength(kImg + kKer - 1);
  const int py = px;
  const int pyc = py / 2 + 1;
  const std::size_t nreal = static_cast<std::size_t>(px) * py;
  const std::size_t ncplx = static_cast<std::size_t>(px) * pyc;
  std::unique_ptr<double[], FftwFree> ra(fftw_alloc_real(nreal)), rh(fftw_alloc_real(nreal));
  std::unique_ptr<fftw_complex[], FftwFree> fa(fftw_alloc_complex(ncplx)),
      fh(fftw_alloc_complex(ncplx));
  fftw_plan p1 = fftw_plan_dft_r2c_2d(px, py, ra.get(), fa.get(), FFTW_MEASURE);
  fftw_plan p2 = fftw_plan_dft_r2c_2d(px, py, rh.get(), fh.get(), FFTW_MEASURE);
  fftw_plan p3 = fftw_plan_dft_c2r_2d(px, py, fa.get(), ra.get(), FFTW_MEASURE);
  for (auto _ : state) {
    std::fill_n(ra.get(), nreal, 0.0);
    std::fill_n(rh.get(), nreal, 0.0);
    for (int i = 0; i < kImg; ++i)
      std::copy_n(a.data() + static_cast<std::size_t>(i) * kImg, kImg,
                  ra.get() + static_cast<std::size_t>(i) * py);
    for (int i = 0; i < kKer; ++i)
      std::copy_n(h.data() + static_cast<std::size_t>(i) * kKer, kKer,
                  rh.get() + static_cast<std::size_t>(i) * py);
    fftw_execute(p1);
    fftw_execute(p2);
    for (std::size_t k = 0; k < ncplx; ++k) {
      const double re = fa[k][0] * fh[k][0] - fa[k][1] * fh[k][1];
      const double im = fa[k][0] * fh[k][1] + fa[k][1] * fh[k][0];
      fa[k][0] = re;
      fa[k][1] = im;
    }
    fftw_execute(p3);
    benchmark::DoNotOptimize(ra[0]);
  }
  fftw_destroy_plan(p1);
  fftw_destroy_plan(p2);
  fftw_destroy_plan(p3);
}

// What Convolve writes besides the filtering: the values into an existing
// 1024 x 1024 image, by a plain loop.
void BM_Convolve_WriteResult(benchmark::State &state) {
  const auto y = RandomValues(static_cast<std::size_t>(kImg) * kImg, 5);
  spectre r = MakeImage("imgC", kImg, kImg, y, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kImg; ++i)
      for (int j = 0; j < kImg; ++j)
        r.at(i, j) =
            specpoint{1.0, double(i), double(j), 0.0, y[static_cast<std::size_t>(i) * kImg + j]};
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FFT2_Dravone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FFT2_BareFftw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FFT2_WriteResults)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Convolve_Dravone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Convolve_BareFftw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Convolve_WriteResult)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
