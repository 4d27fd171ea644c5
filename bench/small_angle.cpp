// Radial sums on a 2048 x 2048 detector image with a mask, beside a plain pass
// over the same image (sum of all values) as the memory-bound reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/sans_text_files.h"
#include "model/spectlist.h"
#include "ops/small_angle.h"
#include "ops/small_angle_flat.h"

namespace {

using namespace dravone;

constexpr int kSide = 2048;

// The detector image.
const spectre &Image() {
  static const spectre image = [] {
    spectre s;
    s.nom = "det";
    s.ResetGrid(kSide, kSide, 1);
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) {
        const double r2 = (i - 1000.5) * (i - 1000.5) + (j - 1030.5) * (j - 1030.5);
        s.at(i, j).val = 1e4 / (1 + r2 / 400) + (i * 7 + j * 13) % 5;
      }
    return s;
  }();
  return image;
}

// Its mask "beamstop", a disc hole around the beam.
const spectre &Mask() {
  static const spectre mask = CircleHoleMask(Image(), "beamstop", 1000.5, 1030.5, 1020, 1030.5);
  return mask;
}

void SetPixelRate(benchmark::State &state) {
  state.counters["Mpixel/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}

void BM_PlainSum(benchmark::State &state) {
  const spectre &s = Image();
  for (auto _ : state) {
    double sum = 0;
    for (const specpoint &p : s.points())
      sum += p.val;
    benchmark::DoNotOptimize(sum);
  }
  SetPixelRate(state);
}

// Argument: threads (1 or 2).
void BM_SansSum(benchmark::State &state) {
  const spectre &s = Image();
  const SansMask mask{&Mask(), "beamstop", 2};
  SetRadialSumThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    spectre r = SansSum(s, "I(q)", mask, 1000.5, 1030.5, 500, 0.6, 0.0075, 5000);
    benchmark::DoNotOptimize(r.points().data());
  }
  SetPixelRate(state);
}

void BM_CircularSum(benchmark::State &state) {
  const spectre &s = Image();
  for (auto _ : state) {
    spectre r = CircularSum(s, "I(r)", 1000.5, 1030.5, 1);
    benchmark::DoNotOptimize(r.points().data());
  }
  SetPixelRate(state);
}

// The case given to pyFAI by bench/peers/peers.py: the beam at normal incidence
// on the detector (X0 = nx/2), so that both programs describe the same geometry.
constexpr double kPeerX0 = kSide / 2.0, kPeerY0 = 1030.5;
constexpr double kPeerBins = 500, kPeerLambda = 0.6, kPeerDelta = 0.0075, kPeerD = 5000;

const spectre &PeerMask() {
  static const spectre mask =
      CircleHoleMask(Image(), "beamstop", kPeerX0, kPeerY0, kPeerX0 + 19.5, kPeerY0);
  return mask;
}

spectre PeerSum() {
  return SansSum(Image(), "I(q)", SansMask{&PeerMask(), "beamstop", 2}, kPeerX0, kPeerY0, kPeerBins,
                 kPeerLambda, kPeerDelta, kPeerD);
}

// Argument: threads (1 or 2).
void BM_SansSumPeerCase(benchmark::State &state) {
  PeerMask();
  SetRadialSumThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    spectre r = PeerSum();
    benchmark::DoNotOptimize(r.points().data());
  }
  SetPixelRate(state);
}

// Writes the peer case for the side-by-side script: image.f64 and mask.f64
// (row-major nx x ny doubles, y fastest) and curve.txt (q, I of every bin).
bool DumpPeerCase(const std::string &folder) {
  const auto writeValues = [&](const spectre &s, const char *name) {
    std::vector<double> v;
    v.reserve(s.points().size());
    for (const specpoint &p : s.points())
      v.push_back(p.val);
    std::FILE *f = std::fopen((folder + "/" + name).c_str(), "wb");
    const bool ok = f && std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
    return (f ? std::fclose(f) == 0 : false) && ok;
  };
  if (!writeValues(Image(), "image.f64") || !writeValues(PeerMask(), "mask.f64"))
    return false;
  const spectre r = PeerSum();
  std::FILE *f = std::fopen((folder + "/curve.txt").c_str(), "w");
  if (!f)
    return false;
  for (const specpoint &p : r.points())
    std::fprintf(f, "%.17g %.17g\n", p.x, p.val);
  return std::fclose(f) == 0;
}

// The flat-detector sum of the same image and the peer case's mask, errors
// included (Poisson), the beam at (1000.5, 1030.5); given to pyFAI by
// bench/peers/peers.py with the solid-angle correction off and on.
constexpr double kFlatX0 = 1000.5, kFlatY0 = 1030.5, kFlatBins = 500;
const FlatDetector kFlat{kFlatX0, kFlatY0, 0.6, 0.0075, 0.0075, 5000};

SansReduction FlatSum(bool solidAngle) {
  return SansSumFlat(Image(), nullptr, "I(q)", SansMask{&PeerMask(), "beamstop", 2}, kFlat,
                     kFlatBins, FlatCorrections{solidAngle, nullptr, 1, 1, 1}, 0);
}

// Arguments: threads (1 or 2), solid angle (0 or 1). Warm: the pixel-to-bin
// map is kept from the first call.
void BM_SansSumFlat(benchmark::State &state) {
  PeerMask();
  SetFlatSumThreads(static_cast<int>(state.range(0)));
  FlatSum(state.range(1) != 0);
  for (auto _ : state) {
    SansReduction r = FlatSum(state.range(1) != 0);
    benchmark::DoNotOptimize(r.errors.points().data());
  }
  SetPixelRate(state);
}

// The first call for a geometry: the pixel-to-bin map is built.
void BM_SansSumFlatCold(benchmark::State &state) {
  PeerMask();
  SetFlatSumThreads(2);
  for (auto _ : state) {
    ClearFlatSumCache();
    SansReduction r = FlatSum(false);
    benchmark::DoNotOptimize(r.errors.points().data());
  }
  SetPixelRate(state);
}

bool WriteCurve(const std::string &path, const SansReduction &r) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f)
    return false;
  for (int b = 0; b < r.result.nx(); ++b)
    std::fprintf(f, "%.17g %.17g %.17g %.17g\n", r.result.at(b).x, r.result.at(b).val,
                 r.errors.at(b).val, r.resolution->at(b).val);
  return std::fclose(f) == 0;
}

// The flat cases: flat_off.txt and flat_on.txt (q, I, err, dq of every bin)
// for the image and mask of DumpPeerCase, and, when the NIST raw file is
// given, nist_off.txt, nist_on.txt and nist_geometry.txt (X0 Y0 lambda delta
// D, from its header) with 100 bins and no mask.
bool DumpFlatCases(const std::string &folder, const std::string &nist) {
  if (!WriteCurve(folder + "/flat_off.txt", FlatSum(false)) ||
      !WriteCurve(folder + "/flat_on.txt", FlatSum(true)))
    return false;
  if (nist.empty())
    return true;
  LoadNistSans(nist, "nist");
  const spectre &raw = *Workspace2D().find("nist");
  const auto param = [&](const char *name) { return raw.FindParam(name)->pval; };
  const FlatDetector g{param("X0"),    param("Y0"),    param("lambda"),
                       param("delta"), param("delta"), param("dist Ech/detect")};
  for (bool on : {false, true})
    if (!WriteCurve(folder + (on ? "/nist_on.txt" : "/nist_off.txt"),
                    SansSumFlat(raw, nullptr, "nist", {}, g, 100, {on, nullptr, 1, 1, 1}, 0)))
      return false;
  std::FILE *f = std::fopen((folder + "/nist_geometry.txt").c_str(), "w");
  if (!f)
    return false;
  std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g\n", g.X0, g.Y0, g.lambda, g.deltaX, g.D);
  return std::fclose(f) == 0;
}

BENCHMARK(BM_SansSumFlat)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SansSumFlatCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SansSumPeerCase)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SansSum)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CircularSum)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// --peers-dump=FOLDER [NIST_RAW_FILE] writes the peer cases and ends; any
// other arguments go to Google Benchmark.
int main(int argc, char **argv) {
  constexpr const char *kDump = "--peers-dump=";
  if (argc >= 2 && std::strncmp(argv[1], kDump, std::strlen(kDump)) == 0) {
    const std::string folder = argv[1] + std::strlen(kDump);
    return DumpPeerCase(folder) && DumpFlatCases(folder, argc > 2 ? argv[2] : "") ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
