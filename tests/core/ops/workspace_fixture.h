#pragma once
// Empty workspaces, a captured log and small spectra for the operation tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/log.h"
#include "model/spectlist.h"

#include "core/ops/spectrum_builders.h"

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

class WorkspaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    Clear();
    SetLogPath("");
    SetLogListener([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    SetLogListener({});
    Clear();
  }

public:
  static void Clear() { CleanWorkspaces::clearAll(); }
  static int Count() {
    return Workspace1D().count() + Workspace2D().count() + Workspace3D().count();
  }

  // Curve of Workspace1D with the given x and values.
  static spectre &Curve(const std::string &name, const std::vector<double> &x,
                        const std::vector<double> &val) {
    spectlist &ws = Workspace1D();
    spectre &s = *ws.slot(ws.NewSpectre(name, static_cast<int>(x.size()), 1, 1));
    FillCurve(s, x, val);
    return s;
  }

  // Map of Workspace2D with x = x0 + i*dx, y = y0 + j*dy and val = f(i, j).
  template <typename F>
  static spectre &Map(const std::string &name, int nx, int ny, F &&f, double x0 = 0, double dx = 1,
                      double y0 = 0, double dy = 1) {
    spectlist &ws = Workspace2D();
    spectre &s = *ws.slot(ws.NewSpectre(name, nx, ny, 1));
    FillMap(s, nx, ny, f, x0, dx, y0, dy);
    return s;
  }

  bool Logged(const std::string &prefix) const {
    for (const auto &l : log)
      if (l.rfind(prefix, 0) == 0)
        return true;
    return false;
  }

  std::vector<std::string> log;
};

// The same fixture for tests whose curves and maps stand outside any workspace.
class LooseSpectraTest : public WorkspaceTest {
protected:
  static spectre Curve(const std::string &name, const std::vector<double> &x,
                       const std::vector<double> &val) {
    return LooseCurve(name, x, val);
  }
  template <typename F>
  static spectre Map(const std::string &name, int nx, int ny, F &&f, double x0 = 0, double dx = 1,
                     double y0 = 0, double dy = 1) {
    return LooseMap(name, nx, ny, f, x0, dx, y0, dy);
  }
};

} // namespace dravone::testing
