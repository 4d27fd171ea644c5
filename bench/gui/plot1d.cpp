// Replotting the 1D plot window with four curves of a million points each:
// rebuilding the series from the workspace, then drawing the chart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <qcustomplot.h>

#include "plots/graph1d_form.h"

using namespace dravone;

namespace {

void fill(spectlist &ws, int n) {
  const char *names[] = {"A", "B", "C", "D"};
  for (int k = 0; k < 4; ++k) {
    spectre &s = *ws.slot(ws.NewSpectre(names[k], n, 1, 1));
    s.typX = "raw";
    for (int i = 0; i < n; ++i) {
      s.at(i).x = i * 1e-3;
      s.at(i).val = (k + 1) * 100 * std::exp(-std::pow((i - n / 2.0) / (n / 8.0), 2)) +
                    10 * std::sin(i * 0.01 * (k + 1));
    }
  }
}

void BM_ReplotAll(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  spectlist ws;
  fill(ws, n);
  gui::Tgraph1dform w(ws);
  w.resize(1000, 700);
  w.show();
  QApplication::processEvents();
  for (auto _ : state) {
    w.ReplotAll();
    w.chart()->replot(QCustomPlot::rpImmediateRefresh);
  }
  state.counters["points"] = 4.0 * n;
}
BENCHMARK(BM_ReplotAll)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the four curves' points from the workspace, without the chart.
void BM_BuildCurves(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  spectlist ws;
  fill(ws, n);
  for (auto _ : state)
    for (int k = 1; k <= 4; ++k)
      benchmark::DoNotOptimize(gui::BuildCurve(*ws.slot(k), 6, false));
}
BENCHMARK(BM_BuildCurves)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Drawing alone, as when the window is resized or a cursor moves.
void BM_DrawOnly(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  spectlist ws;
  fill(ws, n);
  gui::Tgraph1dform w(ws);
  w.resize(1000, 700);
  w.show();
  QApplication::processEvents();
  for (auto _ : state)
    w.chart()->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_DrawOnly)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
