#pragma once
// Empty workspaces and a captured log for each test of an operation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/log.h"
#include "model/spectlist.h"

namespace dravone::testing {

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
  static void Clear() {
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
  }
  static int Count() {
    return Workspace1D().count() + Workspace2D().count() + Workspace3D().count();
  }

  // Curve of Workspace1D with the given x and values.
  static spectre &Curve(const std::string &name, const std::vector<double> &x,
                        const std::vector<double> &val) {
    spectlist &ws = Workspace1D();
    spectre &s = *ws.slot(ws.NewSpectre(name, static_cast<int>(x.size()), 1, 1));
    for (std::size_t i = 0; i < x.size(); ++i) {
      s.at(static_cast<int>(i)).x = x[i];
      s.at(static_cast<int>(i)).val = val[i];
    }
    return s;
  }

  // Map of Workspace2D with x = x0 + i*dx, y = y0 + j*dy and val = f(i, j).
  template <typename F>
  static spectre &Map(const std::string &name, int nx, int ny, F &&f, double x0 = 0, double dx = 1,
                      double y0 = 0, double dy = 1) {
    spectlist &ws = Workspace2D();
    spectre &s = *ws.slot(ws.NewSpectre(name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        specpoint &p = s.at(i, j);
        p.x = x0 + i * dx;
        p.y = y0 + j * dy;
        p.val = f(i, j);
      }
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

} // namespace dravone::testing
