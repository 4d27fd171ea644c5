#pragma once
// Operations behind the tools of the 2D plot window: the projection of a
// volume onto two of its axes, the slice range of one plane, the extraction
// of a box of an image, a rotated copy of an image and the division of an
// image by a monitor.
//
// They take spectra and return free-standing results (or change the image
// they are given); the window publishes them. Only the first z plane of an
// image is read. An image or volume with no point along an axis, or a result
// beyond the memory budget, is refused with a "!! " log line naming the
// command.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/spectre.h"
#include "ops/volume_axis.h"

namespace dravone {

// Closed ranges of the coordinate summed over by ProjectVolume: x, y and the
// third coordinate z.
struct ProjectionRanges {
  double xmin = 1, xmax = 128;
  double ymin = 1, ymax = 128;
  double zmin = 0, zmax = 30;
};

// Projection of a volume onto the abscissa and ordinate axes: cell (i, j)
// takes its coordinates from the source point of those axis indexes and the
// sum of val over the third axis, counting the points whose coordinate on
// that axis lies in its range. The result has the sizes of the two axes
// (abscissa first), monitor 1 on every point and the volume's moniteur.
// Nothing when both axes are the same.
std::optional<spectre> ProjectVolume(const spectre &volume, VolumeAxis abscissa,
                                     VolumeAxis ordinate, const ProjectionRanges &ranges,
                                     std::string_view name);

// Range of the third coordinate that selects plane `slice` (1-based) of a
// volume whose z grows by more than 0.01 per plane: (z(m-1) + 0.01, z(m)) for
// m = slice - 1 > 0, (0, z(0)) for the first. A slice outside 1..nz is taken
// as the nearest plane. Nothing for a volume with no point.
std::optional<std::pair<double, double>> SliceRange(const spectre &volume, int slice);

// The box between two corners (x1, y1), (x2, y2) of an image as a spectrum of
// round(width/dx + 1) x round(height/dy + 1) points, dx and dy being the mean
// steps of the image; every point of the image inside the box (bounds
// included) goes to its cell by its coordinates, the other cells keep their
// reset values. The result has the image's type tags.
std::optional<spectre> ExtractSelection(const spectre &image, double x1, double y1, double x2,
                                        double y2, std::string_view name);

// The image rotated by `degrees` about the centre of its coordinate range, on
// a grid of the image's steps covering the rotated corners (bounds rounded to
// integers); values interpolated with Interp2D, 0 outside the image.
std::optional<spectre> RotateMap(const spectre &image, double degrees, std::string_view name);

// val := val / monitor on every point, then moniteur := 1. A monitor of 0 or
// one that is not a finite number is refused and the image left as it was:
// the returned text says why (nothing on success).
std::optional<std::string> DivideByMonitor(spectre &image, double monitor);

} // namespace dravone
