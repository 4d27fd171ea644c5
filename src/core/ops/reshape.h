#pragma once
// Operations that change the shape or the grid of spectra rather than their
// values. They take spectra and return free-standing results named as asked,
// which the caller publishes (curves in Workspace1D, maps in Workspace2D), or
// change the spectrum they are given. An operation that cannot run (empty
// spectrum, sizes that would read outside a spectrum, a result beyond the
// memory budget) writes a "!! " log line, changes nothing and returns nothing
// (false). Warnings that let the operation go on are returned for the caller
// to show.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectre.h"

namespace dravone {

// A result, when there is one, with the warnings met on the way.
struct ResultWithWarnings {
  std::optional<spectre> result;
  std::vector<std::string> warnings;
};

// Reads one spectrum file into `target` (the native reader); throws on failure.
using SpectrumFileLoader = std::function<void(spectre &target, const std::string &path)>;

// 2D map whose row r holds the curve of file dir + base + k + suffix,
// k = first + r*round(step), each row's x being k - first.
std::optional<spectre> Concat1D(const std::string &dir, const std::string &base, double first,
                                double step, double last, const std::string &suffix,
                                std::string_view result, const SpectrumFileLoader &load);

// Two maps placed on one grid, b over a, with the incompatibility warnings.
ResultWithWarnings Concat2D(const spectre &a, const spectre &b, std::string_view result);

std::optional<spectre> Extract1D(const spectre &source, double x1, double x2,
                                 std::string_view result);
std::optional<spectre> Extract2D(const spectre &source, double x1, double x2, double y1, double y2,
                                 std::string_view result);

std::optional<spectre> Convert1Dto2Drow(const spectre &source, std::string_view result);
std::optional<spectre> Convert1Dto2DrowY(const spectre &source, std::string_view result, double y,
                                         std::string_view ytype);
std::optional<spectre> Convert1Dto2Dcol(const spectre &source, std::string_view result);

// A map grown by one column or row taken from a curve, named as the map (it
// replaces it). A curve of another length gives the warning "Spectra sizes
// are not compatible!"; a shorter one also stops the operation.
ResultWithWarnings AppendCol(const spectre &map, const spectre &curve);
ResultWithWarnings AppendRow(const spectre &map, const spectre &curve);
ResultWithWarnings AppendRowY(const spectre &map, const spectre &curve, double y);

std::optional<spectre> Resize1D(const spectre &source, double x1, double x2,
                                std::string_view result);
std::optional<spectre> Resample1D(const spectre &source, double step, std::string_view result);
std::optional<spectre> Resample(const spectre &source, double step, std::string_view result);
std::optional<spectre> Resample2D(const spectre &source, double stepx, double stepy,
                                  std::string_view result);

// These change the spectrum in place.
bool SetX1D(spectre &curve, double origin, double step, std::string_view type);
bool SetX2D(spectre &map, double origin, double step, std::string_view type);
bool SetY2D(spectre &map, double origin, double step, std::string_view type);

bool FlipUD(spectre &map);
bool FlipLR(spectre &map);

std::optional<spectre> Raboutage(const spectre &a, const spectre &b, double x,
                                 std::string_view result);

} // namespace dravone
