#pragma once
// Operations that change the shape or the grid of spectra rather than their
// values. Curves live in Workspace1D, maps in Workspace2D. An operation that
// cannot run (missing or empty spectrum, sizes that would read outside a
// spectrum, a result beyond the memory budget) writes a "!! " log line,
// changes nothing and returns false. Warnings that
// let the operation go on are returned for the caller to show.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectre.h"

namespace dravone {

// Reads one spectrum file into `target` (the native reader); throws on failure.
using SpectrumFileLoader = std::function<void(spectre &target, const std::string &path)>;

// 2D map whose row r holds the curve of file dir + base + k + suffix,
// k = first + r*round(step), each row's x being k - first.
bool Concat1D(const std::string &dir, const std::string &base, double first, double step,
              double last, const std::string &suffix, std::string_view result,
              const SpectrumFileLoader &load);

// Two maps placed on one grid, b over a. Returns the incompatibility warnings.
std::vector<std::string> Concat2D(std::string_view a, std::string_view b, std::string_view result);

bool Extract1D(std::string_view source, double x1, double x2, std::string_view result);
bool Extract2D(std::string_view source, double x1, double x2, double y1, double y2,
               std::string_view result);

bool Convert1Dto2Drow(std::string_view source, std::string_view result);
bool Convert1Dto2DrowY(std::string_view source, std::string_view result, double y,
                       std::string_view ytype);
bool Convert1Dto2Dcol(std::string_view source, std::string_view result);

// Grow a map by one column or row taken from a curve. A curve of another
// length gives the warning "Spectra sizes are not compatible!"; a shorter one
// also stops the operation.
std::vector<std::string> AppendCol(std::string_view map, std::string_view curve);
std::vector<std::string> AppendRow(std::string_view map, std::string_view curve);
std::vector<std::string> AppendRowY(std::string_view map, std::string_view curve, double y);

bool Resize1D(std::string_view source, double x1, double x2, std::string_view result);
bool Resample1D(std::string_view source, double step, std::string_view result);
bool Resample(std::string_view source, double step, std::string_view result);
bool Resample2D(std::string_view source, double stepx, double stepy, std::string_view result);

bool SetX1D(std::string_view name, double origin, double step, std::string_view type);
bool SetX2D(std::string_view name, double origin, double step, std::string_view type);
bool SetY2D(std::string_view name, double origin, double step, std::string_view type);

bool FlipUD(std::string_view name);
bool FlipLR(std::string_view name);

bool Raboutage(std::string_view a, std::string_view b, double x, std::string_view result);

} // namespace dravone
