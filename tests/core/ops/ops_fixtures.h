#pragma once
// Small spectra for the operation tests.

#include <functional>
#include <string_view>

#include "model/spectlist.h"

namespace dravone::testing {

// Clears the three global workspaces around each test.
struct CleanWorkspaces {
  CleanWorkspaces() { clearAll(); }
  ~CleanWorkspaces() { clearAll(); }
  static void clearAll() {
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
  }
};

// A spectrum in `ws` whose points are x = i, y = j, z = k, mon = 1 and val = f(i, j, k).
inline spectre &MakeSpectre(spectlist &ws, std::string_view name, int nx, int ny, int nz,
                            const std::function<double(int, int, int)> &f) {
  spectre &s = *ws.slot(ws.NewSpectre(name, nx, ny, nz));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        s.at(i, j, k).val = f(i, j, k);
  return s;
}

// A free-standing image of the same kind.
inline spectre MakeImage(int nx, int ny, const std::function<double(int, int)> &f) {
  spectre s;
  s.nom = "img";
  s.resize(nx, ny, 1);
  s.Reset();
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      s.at(i, j).val = f(i, j);
  return s;
}

} // namespace dravone::testing
