// Painting a 2048 x 2048 image in the 2D plot window: the level map
// (PaintMap) and the coloured, displayed bitmap (ShowMap), linear and
// logarithmic Z; and a change of palette alone, which recolours the same
// level map.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/native_files.h"
#include "ops/colour_map.h"
#include "plots/graph2d_form.h"

using namespace dravone;

namespace {

constexpr int kSide = 2048;

void fill(spectlist &ws) {
  spectre &s = *ws.slot(ws.NewSpectre("ACUP", kSide, kSide, 1));
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      specpoint &p = s.at(i, j);
      p.x = i;
      p.y = j;
      const double r2 = (i - 1024.0) * (i - 1024.0) + (j - 900.0) * (j - 900.0);
      p.val = 1e5 * std::exp(-r2 / 2e4) + 1e3 / (1 + r2 / 1e4) + 1;
    }
}

struct Fixture {
  spectlist w1, w2, w3;
  std::unique_ptr<gui::Tgraph2DForm> window;
  Fixture() {
    fill(w2);
    window = std::make_unique<gui::Tgraph2DForm>(w2, w1, w3);
  }
};

void BM_PaintAndShow(benchmark::State &state) {
  Fixture f;
  f.window->setZLog(state.range(0) != 0);
  for (auto _ : state) {
    f.window->PaintMap();
    f.window->ShowMap();
  }
  state.counters["cells"] = double(kSide) * kSide;
}
BENCHMARK(BM_PaintAndShow)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("logZ")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The level map alone.
void BM_PaintMap(benchmark::State &state) {
  Fixture f;
  f.window->setZLog(state.range(0) != 0);
  for (auto _ : state)
    f.window->PaintMap();
}
BENCHMARK(BM_PaintMap)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("logZ")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A palette change: the colour table and the displayed bitmap, no level.
void BM_PaletteChange(benchmark::State &state) {
  Fixture f;
  int n = 0;
  for (auto _ : state)
    f.window->setPalette(n++ % kPaletteCount);
}
BENCHMARK(BM_PaletteChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes the picture case for the side-by-side script: image.2D (a grid
// file for dravone-plot), image.f64 (the values, nx x ny doubles row-major,
// y fastest) and palette.u8 (the 256 RGB triples of "Red") for the peer.
bool DumpPeerCase(const std::string &folder) {
  spectlist ws;
  fill(ws);
  const spectre &s = *ws.find("ACUP");
  SaveSpectreFile(s, folder + "/image.2D");
  std::vector<double> v;
  v.reserve(s.points().size());
  for (const specpoint &p : s.points())
    v.push_back(p.val);
  std::FILE *f = std::fopen((folder + "/image.f64").c_str(), "wb");
  bool ok = f && std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
  ok = (f ? std::fclose(f) == 0 : false) && ok;
  std::vector<unsigned char> rgb;
  for (std::uint32_t c : BuildPalette(PaletteKind::Red, false))
    rgb.insert(rgb.end(), {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c)});
  f = std::fopen((folder + "/palette.u8").c_str(), "wb");
  ok = ok && f && std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return (f ? std::fclose(f) == 0 : false) && ok;
}

} // namespace

// --peers-dump=FOLDER writes the picture case and ends; any other arguments
// go to Google Benchmark.
int main(int argc, char **argv) {
  constexpr const char *kDump = "--peers-dump=";
  if (argc == 2 && std::strncmp(argv[1], kDump, std::strlen(kDump)) == 0)
    return DumpPeerCase(argv[1] + std::strlen(kDump)) ? 0 : 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
