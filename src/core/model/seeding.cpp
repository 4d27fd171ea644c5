#include "model/seeding.h"

#include <cmath>
#include <random>
#include <string_view>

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

template <class F> void fill2D(spectre &s, F value) {
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j)
      s.at(i, j) = specpoint{1.0, double(i), double(j), 0.0, value(i, j)};
}

template <class F> void fill3D(spectre &s, F value) {
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j)
      for (int k = 0; k < s.nz(); ++k)
        s.at(i, j, k) = specpoint{1.0, double(i), double(j), double(k), value(i, j, k)};
}

double gauss(double d, double width) { return std::exp(-d * d / width); }

} // namespace

void SeedWorkspaces(spectlist &w1, spectlist &w2, spectlist &w3, std::uint32_t seedValue) {
  std::mt19937 gen(seedValue);
  auto uniform = [&gen] { return static_cast<double>(gen()) / 4294967296.0; };

  fill2D(seed(w2, "ACUP", 128, 128, 1, "spectre upup", "raw", "raw", ""),
         [](int i, int j) { return 100 * gauss(i - 64, 10000) * gauss(j - 64, 10000); });
  fill2D(seed(w2, "ACDOWN", 128, 128, 1, "spectre updown", "raw", "raw", ""),
         [](int i, int j) { return 40 * gauss(i - 128, 10000) * gauss(j - 32, 10000); });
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

  fill3D(seed(w3, "data3D", 64, 64, 64, "spectre updown", "raw", "raw", "lambda"),
         [](int i, int j, int k) {
           return gauss(i - 32, 2000) * gauss(j - 32, 1000) * (std::cos((k - 31) / 5.0) + 1);
         });
  fill3D(seed(w3, "rand", 16, 16, 16, "spectre updown", "raw", "raw", "raw"),
         [&](int, int, int) { return uniform(); });
}

void SeedWorkspaces(std::uint32_t seedValue) {
  SeedWorkspaces(Workspace1D(), Workspace2D(), Workspace3D(), seedValue);
}

} // namespace dravone
