#pragma once
// Small helpers shared by the operations: rounding as the operations define
// it, guarded sizes and indexes, the two rules every operation applies before
// it reads or allocates anything (a source with points, a result within the
// memory budget), result creation and the "!! " log line of a refused command.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "model/log.h"
#include "model/memory_budget.h"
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

// A grid size: round(v) when it is at least 1, or nothing when v is not
// finite or rounds below 1. Sizes beyond what a spectrum holds come back as
// they are (up to 2^62) so that the result's creation refuses them naming
// the size and the memory budget.
inline std::optional<long long> RoundSize(double v) {
  const double r = RoundHalfEven(v);
  if (!(r >= 1) || !(r <= 0x1p62))
    return std::nullopt;
  return static_cast<long long>(r);
}

// round(v) + 1 points, as grids spanning v steps are sized.
inline std::optional<long long> PointsOver(double v) {
  const double r = RoundHalfEven(v);
  if (!(r >= 0) || !(r < 0x1p62))
    return std::nullopt;
  return static_cast<long long>(r) + 1;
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

// A spectrum may have no point along one of its axes (a radial sum around a
// centre outside the image gives such a curve, "addspectre" accepts a size
// of 0). Every operation treats that alike: it refuses the spectrum with a
// "!! " line naming the command and the spectrum, and reads and writes
// nothing. True when `s` has points.
inline bool UsableOrRefuse(std::string_view command, const spectre &s) {
  if (s.nx() > 0 && s.ny() > 0 && s.nz() > 0)
    return true;
  Refuse(command, s.nom + " is empty (" + std::to_string(s.nx()) + " x " + std::to_string(s.ny()) +
                      " x " + std::to_string(s.nz()) + " points)");
  return false;
}

// The spectrum `name` of `ws` when it exists and has points; nullptr after a
// "!! " line otherwise.
inline const spectre *FindUsable(const spectlist &ws, std::string_view name,
                                 std::string_view command) {
  const spectre *s = FindOrRefuse(ws, name, command);
  return s && UsableOrRefuse(command, *s) ? s : nullptr;
}
inline spectre *FindUsable(spectlist &ws, std::string_view name, std::string_view command) {
  return const_cast<spectre *>(FindUsable(std::as_const(ws), name, command));
}

// The same for operations whose missing source does nothing: nullptr without
// a message when there is no such spectrum, after a "!! " line when it is empty.
inline const spectre *FindIfUsable(const spectlist &ws, std::string_view name,
                                   std::string_view command) {
  const spectre *s = ws.find(name);
  return s && UsableOrRefuse(command, *s) ? s : nullptr;
}
inline spectre *FindIfUsable(spectlist &ws, std::string_view name, std::string_view command) {
  return const_cast<spectre *>(FindIfUsable(std::as_const(ws), name, command));
}

// Whether a result of nx x ny x nz records of itemBytes each may be made:
// sizes not negative, the grid within what a spectrum holds (counting an
// empty axis as 1, so that no loop over the axes of an empty result runs
// long either) and the bytes within the memory budget. Otherwise a "!! "
// line names the command and the size. Checked before anything is
// allocated, so that absurd arguments cost nothing; the sizes are taken as
// 64-bit integers so that callers need not narrow them first.
inline bool ResultFits(std::string_view command, long long nx, long long ny, long long nz,
                       std::size_t itemBytes = sizeof(specpoint)) {
  const std::string size =
      std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz);
  if (nx < 0 || ny < 0 || nz < 0) {
    Refuse(command, "the size " + size + " is negative");
    return false;
  }
  const auto limit = static_cast<long double>(kMaxSpectrumPoints);
  long double grid = 1;
  for (long long n : {nx, ny, nz})
    grid *= static_cast<long double>(std::max(n, 1LL));
  if (grid > limit) {
    Refuse(command, "a result of " + size + " points is larger than the " +
                        std::to_string(kMaxSpectrumPoints) + " points a spectrum may hold");
    return false;
  }
  const auto count =
      static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
  if (!FitsMemoryBudget(count, itemBytes)) {
    Refuse(command, "a result of " + size + " points " + BudgetProblem(count, itemBytes));
    return false;
  }
  return true;
}

// NewSpectre after the size check: nullptr when the result was refused;
// throws when the workspace has no free slot.
inline spectre *CreateResult(std::string_view command, spectlist &ws, std::string_view name,
                             long long nx, long long ny, long long nz) {
  if (!ResultFits(command, nx, ny, nz))
    return nullptr;
  spectre *s = ws.slot(
      ws.NewSpectre(name, static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz)));
  if (!s)
    throw std::runtime_error("The workspace is full: cannot create " + std::string(name));
  return s;
}

// A free-standing result named `name` of nx x ny x nz points, reset as
// NewSpectre leaves it, after the size check; nothing when it was refused.
inline std::optional<spectre> NewResult(std::string_view command, std::string_view name,
                                        long long nx, long long ny, long long nz) {
  if (!ResultFits(command, nx, ny, nz))
    return std::nullopt;
  std::optional<spectre> s(std::in_place);
  s->nom = std::string(name);
  s->ResetGrid(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz));
  return s;
}

// A result that the caller overwrites point by point, every field of every
// point. A spectrum of that name and size is reused in place (its name,
// texts, parameters and monitor start afresh, as after NewSpectre), which
// spares allocating and resetting large grids that are computed again and
// again; otherwise it is made by CreateResult.
inline spectre *ResultForOverwrite(std::string_view command, spectlist &ws, std::string_view name,
                                   int nx, int ny, int nz) {
  spectre *s = ws.find(name);
  if (!s || s->nx() != nx || s->ny() != ny || s->nz() != nz)
    return CreateResult(command, ws, name, nx, ny, nz);
  s->nom = std::string(name);
  s->com.clear();
  s->typX.clear();
  s->typY.clear();
  s->typZ.clear();
  s->moniteur = 0;
  s->curI = s->curJ = s->curK = 0;
  s->params.clear();
  return s;
}

// Prepares a free-standing or published spectrum to be overwritten point by
// point, every field of every point, as `name`. Its storage is kept when it
// already has that size, which spares allocating and resetting large grids
// that are computed again and again; otherwise it is resized after the size
// check. Its texts, parameters and monitor start afresh, as after
// NewSpectre. False when the size was refused.
inline bool ReadyForOverwrite(std::string_view command, spectre &s, std::string_view name, int nx,
                              int ny, int nz) {
  if (s.nx() != nx || s.ny() != ny || s.nz() != nz) {
    if (!ResultFits(command, nx, ny, nz))
      return false;
    s.ResetGrid(nx, ny, nz);
  }
  s.nom = std::string(name);
  s.com.clear();
  s.typX.clear();
  s.typY.clear();
  s.typZ.clear();
  s.moniteur = 0;
  s.curI = s.curJ = s.curK = 0;
  s.params.clear();
  return true;
}

inline bool InRange(int i, int n) { return i >= 0 && i < n; }

} // namespace dravone::guards
