// Showing a 2048 x 2048 image in the surface plot window: the time from
// loading the spectrum to the first picture of the 3D surface (wall clock
// and processor time), the time of a redraw after a change of view, the
// contour view's repaint, and the memory the window takes beyond the
// spectrum itself. Run it under a display with OpenGL (xvfb-run) to time the
// 3D graph; without OpenGL only the contour view and the data are timed.
//
// A plain program rather than a google-benchmark one: showing happens once.
#include <QApplication>
#include <QTabWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "model/spectlist.h"
#include "plots/graph2d3d_form.h"

using namespace dravone;

namespace {

constexpr int kSide = 2048;

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stod(line.substr(6)) / 1024;
  return 0;
}

struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  void report(const char *what) const {
    const double w =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count() * 1e3;
    const double c = double(std::clock() - cpu) / CLOCKS_PER_SEC * 1e3;
    std::printf("%-38s %9.1f ms wall %9.1f ms processor\n", what, w, c);
  }
};

void Settle() {
  for (int k = 0; k < 5; ++k)
    QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  spectlist &ws = Workspace2D();
  spectre &s = *ws.slot(ws.NewSpectre("ACUP", kSide, kSide, 1));
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      specpoint &p = s.at(i, j);
      p.x = i;
      p.y = j;
      const double r2 = (i - 1024.0) * (i - 1024.0) + (j - 900.0) * (j - 900.0);
      p.val = 1e5 * std::exp(-r2 / 2e4) + 1e3 / (1 + r2 / 1e4) + 1;
    }
  const double spectrumMiB = double(kSide) * kSide * sizeof(specpoint) / (1024.0 * 1024.0);
  const double before = ResidentMiB();

  std::printf("image %d x %d, spectrum %.0f MiB\n", kSide, kSide, spectrumMiB);
  Clock shown;
  gui::TGraph2D3DForm w;
  w.show();
  Settle();
  shown.report("contour view shown");
  w.viewTabs()->setCurrentIndex(1);
  Settle();
  (void)gui::ViewPicture(w.surfaceChart());
  shown.report("surface view shown (first picture)");
  const bool graph = w.surfaceChart()->hasGraph();
  std::printf("3D graph: %s; mesh %d x %d for %d x %d points\n", graph ? "yes" : "no (no OpenGL)",
              w.surfaceChart()->mesh().nx(), w.surfaceChart()->mesh().ny(), kSide, kSide);

  // Redraws: the light turned, then a picture of the surface.
  constexpr int kRedraws = 10;
  Clock redraw;
  for (int k = 0; k < kRedraws; ++k) {
    w.TurnLight(true);
    (void)gui::ViewPicture(w.surfaceChart());
  }
  const double perRedraw =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - redraw.wall).count() * 1e3 /
      kRedraws;
  std::printf("%-38s %9.1f ms wall per redraw\n", "surface redraw (light turned)", perRedraw);

  Clock settings;
  for (int k = 0; k < kRedraws; ++k)
    w.TurnLight(true);
  std::printf(
      "%-38s %9.1f ms wall per change\n", "  of which the change of settings",
      std::chrono::duration<double>(std::chrono::steady_clock::now() - settings.wall).count() *
          1e3 / kRedraws);
  Clock render;
  for (int k = 0; k < kRedraws; ++k)
    (void)gui::ViewPicture(w.surfaceChart());
  std::printf(
      "%-38s %9.1f ms wall per picture\n", "  of which the picture (OpenGL)",
      std::chrono::duration<double>(std::chrono::steady_clock::now() - render.wall).count() * 1e3 /
          kRedraws);

  w.viewTabs()->setCurrentIndex(0);
  Settle();
  Clock contour;
  for (int k = 0; k < kRedraws; ++k)
    (void)w.contour()->grab();
  std::printf(
      "%-38s %9.1f ms wall per repaint\n", "contour repaint",
      std::chrono::duration<double>(std::chrono::steady_clock::now() - contour.wall).count() * 1e3 /
          kRedraws);

  Clock reload;
  w.LoadSpectrum("ACUP");
  Settle();
  reload.report("reload (Redraw button)");

  const double after = ResidentMiB();
  std::printf("memory: %.0f MiB more for the window, %.2f x the spectrum\n", after - before,
              (after - before) / spectrumMiB);
  return 0;
}
