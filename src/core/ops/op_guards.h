#pragma once
// Small helpers shared by the reshaping, remapping and correction operations:
// rounding as the operations define it, guarded sizes and indexes, result
// creation and the "!! " log line of a refused command.

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/log.h"
#include "model/rounding.h"
#include "model/spectlist.h"

namespace dravone::guards {

// round(v) as an int, or nothing when v is not finite or leaves the int range.
inline std::optional<int> RoundToInt(double v) {
  const double r = RoundHalfEven(v);
  if (!std::isfinite(r) || r < std::numeric_limits<int>::min() ||
      r > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(r);
}

// Same for a grid size: nothing unless 1 <= round(v) and the grid stays sane.
inline std::optional<int> RoundSize(double v) {
  const auto n = RoundToInt(v);
  if (!n || *n < 1 || static_cast<std::size_t>(*n) > kMaxSpectrumPoints)
    return std::nullopt;
  return n;
}

// round(v) + 1 points, as grids spanning v steps are sized.
inline std::optional<int> PointsOver(double v) {
  const auto n = RoundToInt(v);
  if (!n || *n < 0 || *n >= std::numeric_limits<int>::max())
    return std::nullopt;
  return RoundSize(*n + 1.0);
}

inline void Refuse(std::string_view command, std::string_view problem) {
  LogLine("!! " + std::string(command) + ": " + std::string(problem));
}

// The spectrum `name` of `ws`, or nullptr after a "!! " log line.
inline const spectre *FindOrRefuse(const spectlist &ws, std::string_view name,
                                   std::string_view command) {
  const spectre *s = ws.find(name);
  if (!s)
    Refuse(command, "no spectrum named " + std::string(name));
  return s;
}

// NewSpectre that fails loudly when the workspace has no free slot.
inline spectre &CreateResult(spectlist &ws, std::string_view name, int nx, int ny, int nz) {
  spectre *s = ws.slot(ws.NewSpectre(name, nx, ny, nz));
  if (!s)
    throw std::runtime_error("The workspace is full: cannot create " + std::string(name));
  return *s;
}

// A result that the caller overwrites point by point, every field of every
// point. A spectrum of that name and size is reused in place (its name,
// texts, parameters and monitor start afresh, as after NewSpectre), which
// spares allocating and resetting large grids that are computed again and
// again; otherwise it is made by NewSpectre.
inline spectre &ResultForOverwrite(spectlist &ws, std::string_view name, int nx, int ny, int nz) {
  spectre *s = ws.find(name);
  if (!s || s->nx() != nx || s->ny() != ny || s->nz() != nz)
    return CreateResult(ws, name, nx, ny, nz);
  s->nom = std::string(name);
  s->com.clear();
  s->typX.clear();
  s->typY.clear();
  s->typZ.clear();
  s->moniteur = 0;
  s->curI = s->curJ = s->curK = 0;
  s->params.clear();
  return *s;
}

inline bool InRange(int i, int n) { return i >= 0 && i < n; }

} // namespace dravone::guards
