#pragma once
// Intensity uncertainties of files whose spectra cannot hold them. A spectrum
// point has no error field, so a reader that finds errors in a file stores
// them in a companion spectrum of the same grid and axes named after the
// main one with kErrorSuffix, its `val` being the error of the matching point.
// The Q resolution of small-angle data travels the same way, in a companion
// named with kResolutionSuffix whose `val` is the resolution (dQ) of the
// matching point, in the unit of the main spectrum's Q axis.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectlist.h"
#include "model/spectre.h"

namespace dravone {

inline constexpr std::string_view kErrorSuffix = "_err";
inline constexpr std::string_view kResolutionSuffix = "_dq";

// A spectrum with the grid and coordinates of `main`, named main.nom +
// `suffix`, whose values are `values` (one per point, in point order).
spectre Companion(const spectre &main, std::span<const double> values, std::string_view suffix);
// The companion of `main` named with `suffix` in `ws` when it has main's
// grid; nullptr when there is none. Throws std::runtime_error naming both
// when one of that name has another grid, so that a stale companion is
// never taken for this spectrum's.
const spectre *FindCompanion(const spectlist &ws, const spectre &main, std::string_view suffix);
spectre *FindCompanion(spectlist &ws, const spectre &main, std::string_view suffix);

// A spectrum with the grid and coordinates of `main`, named main.nom +
// kErrorSuffix, whose values are `errors` (one per point, in point order).
spectre ErrorCompanion(const spectre &main, std::span<const double> errors);
// The companion's name, texts and grid with its points left unwritten, for a
// reader that writes each of them once, whole ({1, x, y, z, error}).
spectre UnwrittenErrorCompanion(const spectre &main);

// Publishes `main` and, when present, its error companion into `ws`; returns
// their slots (main first). The workspace must have room for both before
// either is published, so that a full workspace leaves it unchanged.
std::vector<int> PublishWithErrors(spectlist &ws, spectre &&main, std::optional<spectre> &&errors,
                                   const std::string &file);
// The same with any number of companions, published after `main` in order.
std::vector<int> PublishWithCompanions(spectlist &ws, spectre &&main,
                                       std::vector<spectre> &&companions, const std::string &file);

} // namespace dravone
