#pragma once
// Free-standing curves and maps for the operation tests, and the point fills
// they share with the workspace fixture.

#include <string>
#include <vector>

#include "model/spectre.h"

namespace dravone::testing {

// Sets x and val of the first x.size() points of `s` from the two lists.
inline void FillCurve(spectre &s, const std::vector<double> &x, const std::vector<double> &val) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    s.at(static_cast<int>(i)).x = x[i];
    s.at(static_cast<int>(i)).val = val[i];
  }
}

// Sets x = x0 + i*dx, y = y0 + j*dy and val = f(i, j) over the nx by ny grid of `s`.
template <typename F>
void FillMap(spectre &s, int nx, int ny, F &&f, double x0, double dx, double y0, double dy) {
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      specpoint &p = s.at(i, j);
      p.x = x0 + i * dx;
      p.y = y0 + j * dy;
      p.val = f(i, j);
    }
}

// A curve outside any workspace with the given x and values, monitors 1.
inline spectre LooseCurve(const std::string &name, const std::vector<double> &x,
                          const std::vector<double> &val) {
  spectre s;
  s.nom = name;
  s.ResetGrid(static_cast<int>(x.size()), 1, 1);
  FillCurve(s, x, val);
  return s;
}

// A map outside any workspace with x = x0 + i*dx, y = y0 + j*dy and val = f(i, j).
template <typename F>
spectre LooseMap(const std::string &name, int nx, int ny, F &&f, double x0 = 0, double dx = 1,
                 double y0 = 0, double dy = 1) {
  spectre s;
  s.nom = name;
  s.ResetGrid(nx, ny, 1);
  FillMap(s, nx, ny, f, x0, dx, y0, dy);
  return s;
}

} // namespace dravone::testing
