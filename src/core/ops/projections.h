#pragma once
// Reductions of 2D and 3D spectra: line cuts, band projections, sums of
// values inside bounds ("integrals"), profiles along a segment and one plane
// of a volume.
//
// Cuts and projections return a free-standing 1D spectrum (empty comment,
// no parameters, monitor 0, points reset before filling, the source's typX)
// that the caller publishes with CopySpectre. Only the first z plane of a 2D
// source is read.

#include <optional>
#include <string_view>

#include "model/spectre.h"

namespace dravone {

// Row of the image nearest to y (the y axis taken as uniform between its
// ends); a y outside the image takes the nearest edge row.
spectre CutAtY(const spectre &source, std::string_view name, double y);
// Column nearest to x, along y; the result's x holds the source's y.
spectre CutAtX(const spectre &source, std::string_view name, double x);

// Sums of val and mon over the points with y1 <= y <= y2, for every column.
spectre ProjectH(const spectre &source, std::string_view name, double y1, double y2);
// Sums of val and mon over the points with x1 <= x <= x2, for every row.
spectre ProjectV(const spectre &source, std::string_view name, double x1, double x2);

// Plain sums of the values inside closed bounds (no step factor).
double Integral1D(const spectre &s, double x1, double x2);
double Integral2D(const spectre &s, double x1, double y1, double x2, double y2);

// Profile of an image along the segment, sampled every L/(round(L/step)+1),
// as a curve named `result` whose abscissa is the sample's x. Nothing for a
// step that is not above 0; nothing, after a "!! " log line, for an image
// with no point along an axis or more samples than the memory budget allows.
std::optional<spectre> CutSegment(const spectre &image, double x1, double y1, double x2, double y2,
                                  double step, std::string_view result);

// Monitor modes of PlaneOf3D.
inline constexpr std::string_view kPlaneNormByCount = "norm/nombre";
inline constexpr std::string_view kPlaneNormByInterval = "norm/inter";

// Plane round(plane) (1-based) of a volume as an image named `result` with
// the volume's comment, tags and parameters, plus "lt" (the plane's z) and
// "NormMoniteur" (1, 2 or 0 by the mode). Nothing for a plane outside 1..nz;
// nothing, after a "!! " log line, for a volume with no point along an axis.
std::optional<spectre> PlaneOf3D(const spectre &volume, std::string_view result, double plane,
                                 std::string_view mode);

} // namespace dravone
