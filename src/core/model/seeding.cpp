#include "model/seeding.h"

#include <cmath>
#include <random>
#include <string_view>
#include <vector>

namespace dravone {

namespace {

spectre &seed(spectlist &ws, std::string_view name, int nx, int ny, int nz, std::string_view com,
              std::string_view tx, std::string_view ty, std::string_view tz) {
  spectre &s = *ws.slot(ws.NewSpectre(name, nx, ny, nz));
  s.com = com;
  s.typX = tx;
  s.typY = ty;
  s.typZ = tz;
  return s;
}

double gauss(double d, double width) { return std::exp(-d * d / width); }

// Values of one axis, f(0) .. f(n - 1). The seeds are separable products, so
// each transcendental call is made once per axis index instead of once per
// point; a point multiplies table entries in the order the per-point formula
// multiplied the calls, so every value is the same to the last bit.
template <class F> std::vector<double> axisTable(int n, F f) {
  std::vector<double> t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    t[static_cast<std::size_t>(i)] = f(i);
  return t;
}

// Points (1, i, j, 0, value(i, j)) written in storage order.
template <class F> void fill2D(spectre &s, F value) {
  specpoint *p = s.points().data();
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j)
      *p++ = specpoint{1.0, double(i), double(j), 0.0, value(i, j)};
}

template <class F> void fill3D(spectre &s, F value) {
  specpoint *p = s.points().data();
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j)
      for (int k = 0; k < s.nz(); ++k)
        *p++ = specpoint{1.0, double(i), double(j), double(k), value(i, j, k)};
}

} // namespace

void SeedWorkspaces(spectlist &w1, spectlist &w2, spectlist &w3, std::uint32_t seedValue) {
  std::mt19937 gen(seedValue);
  auto uniform = [&gen] { return static_cast<double>(gen()) / 4294967296.0; };

  // (100 * gx) * gy: the factor goes into the first table, as it was applied first.
  const auto upX = axisTable(128, [](int i) { return 100 * gauss(i - 64, 10000); });
  const auto upY = axisTable(128, [](int j) { return gauss(j - 64, 10000); });
  fill2D(seed(w2, "ACUP", 128, 128, 1, "spectre upup", "raw", "raw", ""),
         [&](int i, int j) { return upX[i] * upY[j]; });
  const auto downX = axisTable(128, [](int i) { return 40 * gauss(i - 128, 10000); });
  const auto downY = axisTable(128, [](int j) { return gauss(j - 32, 10000); });
  fill2D(seed(w2, "ACDOWN", 128, 128, 1, "spectre updown", "raw", "raw", ""),
         [&](int i, int j) { return downX[i] * downY[j]; });
  fill2D(seed(w2, "RAND", 128, 128, 1, "spectre updown", "raw", "raw", ""),
         [&](int, int) { return uniform(); });

  struct Curve {
    const char *name;
    const char *com;
    const char *tx;
    const char *ty;
  };
  for (const Curve &c : {Curve{"C1H", "curseur 1, coupe horizontale", "reflec", "single"},
                         Curve{"C1V", "réflectivité downdown", "reflec", "single"},
                         Curve{"C2H", "réflectivité downdown", "reflec", "single"},
                         Curve{"C2V", "réflectivité downdown", "reflec", "single"},
                         Curve{"PH", "projection horizontale", "raw", "raw"},
                         Curve{"PV", "projection verticale", "raw", "raw"}}) {
    spectre &s = seed(w1, c.name, 512, 1, 1, c.com, c.tx, c.ty, "");
    for (specpoint &p : s.points())
      p.val = 1e-5;
  }

  const auto cubeX = axisTable(64, [](int i) { return gauss(i - 32, 2000); });
  const auto cubeY = axisTable(64, [](int j) { return gauss(j - 32, 1000); });
  const auto cubeZ = axisTable(64, [](int k) { return std::cos((k - 31) / 5.0) + 1; });
  fill3D(seed(w3, "data3D", 64, 64, 64, "spectre updown", "raw", "raw", "lambda"),
         [&](int i, int j, int k) { return cubeX[i] * cubeY[j] * cubeZ[k]; });
  fill3D(seed(w3, "rand", 16, 16, 16, "spectre updown", "raw", "raw", "raw"),
         [&](int, int, int) { return uniform(); });
}

void SeedWorkspaces(std::uint32_t seedValue) {
  SeedWorkspaces(Workspace1D(), Workspace2D(), Workspace3D(), seedValue);
}

} // namespace dravone
