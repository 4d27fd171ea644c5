/*
 * Builds the results of the 2D window tools from spectra. ProjectVolume, ExtractSelection and
 * RotateMap first call guards::UsableOrRefuse and then make their result with guards::NewResult,
 * so an empty source or an oversized grid is refused before any point is read. Small helpers map
 * an axis number 0, 1 or 2 to a point's coordinate or the spectrum's size along it. spanOf takes
 * an image's range and mean step from its first and last points, and ExtractSelection and
 * RotateMap size their grids from that step. SliceRange only reads z values, and DivideByMonitor
 * is the one operation that changes its argument.
 */
#include "ops/map_tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "ops/op_guards.h"

namespace dravone {

namespace {

constexpr std::string_view kProjectCommand = "ProjectVolume";
constexpr std::string_view kExtractCommand = "Extract selection";
constexpr std::string_view kRotateCommand = "Rotation";

// The enum's value is the axis number that coordinate and sizeAlong take; in both, any number
// other than 0 or 1 selects z.
int axisIndex(VolumeAxis a) { return static_cast<int>(a); }

double coordinate(const specpoint &p, int axis) {
  switch (axis) {
  case 0: return p.x;
  case 1: return p.y;
  default: return p.z;
  }
}

int sizeAlong(const spectre &s, int axis) {
  switch (axis) {
  case 0: return s.nx();
  case 1: return s.ny();
  default: return s.nz();
  }
}

// Coordinate range and mean step of an image along x or y, taken from its
// first and last points as the window's tools define them.
struct AxisSpan {
  double lo = 0, hi = 0, step = 0;
  int n = 0;
};

// Reads the points (0,0,0) and (nx-1,ny-1,0), so the image must have points. Example: x from 5
// down to 1 over nx = 5 gives lo 1, hi 5, step 1. A reversed axis still gives a positive step, but
// equal end coordinates give a step of 0.
AxisSpan spanOf(const spectre &image, int axis) {
  const specpoint &first = image.at(0, 0, 0);
  const specpoint &last = image.at(image.nx() - 1, image.ny() - 1, 0);
  const double a = coordinate(first, axis), b = coordinate(last, axis);
  AxisSpan s;
  s.lo = std::min(a, b);
  s.hi = std::max(a, b);
  s.n = sizeAlong(image, axis);
  s.step = s.n > 1 ? (s.hi - s.lo) / (s.n - 1) : 0;
  return s;
}

// Points of a box `width` wide on a grid of `span`'s step: one for an image
// of a single point along the axis; nothing when the step is not above 0.
std::optional<long long> pointsAcross(double width, const AxisSpan &span) {
  // Example: width 3.5 on step 1 gives 4.5, which RoundHalfEven takes to 4 points.
  if (span.n == 1)
    return 1;
  if (!(span.step > 0))
    return std::nullopt;
  return guards::RoundSize(width / span.step + 1);
}

std::string axisName(int axis) { return axis == 0 ? "x" : "y"; }

} // namespace

std::optional<spectre> ProjectVolume(const spectre &volume, VolumeAxis abscissa,
                                     VolumeAxis ordinate, const ProjectionRanges &ranges,
                                     std::string_view name) {
  if (abscissa == ordinate || !guards::UsableOrRefuse(kProjectCommand, volume))
    return std::nullopt;
  // a and o differ and each lies in 0..2, so summed is the third axis: a = 0 and o = 2 give summed
  // = 1.
  const int a = axisIndex(abscissa), o = axisIndex(ordinate), summed = 3 - a - o;
  const int na = sizeAlong(volume, a), no = sizeAlong(volume, o), ns = sizeAlong(volume, summed);
  std::optional<spectre> t = guards::NewResult(kProjectCommand, name, na, no, 1);
  if (!t)
    return std::nullopt;
  const std::array<std::pair<double, double>, 3> bounds = {std::pair{ranges.xmin, ranges.xmax},
                                                           std::pair{ranges.ymin, ranges.ymax},
                                                           std::pair{ranges.zmin, ranges.zmax}};
  const auto [lo, hi] = bounds[static_cast<std::size_t>(summed)];
  std::array<int, 3> idx{};
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < no; ++j) {
      idx[static_cast<std::size_t>(a)] = i;
      idx[static_cast<std::size_t>(o)] = j;
      // The cell takes its coordinates from the first plane along the summed axis.
      idx[static_cast<std::size_t>(summed)] = 0;
      specpoint &cell = t->at(i, j);
      const specpoint &corner = volume.at(idx[0], idx[1], idx[2]);
      cell.x = coordinate(corner, a);
      cell.y = coordinate(corner, o);
      double sum = 0;
      for (int k = 0; k < ns; ++k) {
        idx[static_cast<std::size_t>(summed)] = k;
        const specpoint &p = volume.at(idx[0], idx[1], idx[2]);
        const double c = coordinate(p, summed);
        // The range is closed. A NaN coordinate fails both tests, so its value is not added.
        if (lo <= c && c <= hi)
          sum += p.val;
      }
      cell.val = sum;
    }
  t->moniteur = volume.moniteur;
  return t;
}

std::optional<std::pair<double, double>> SliceRange(const spectre &volume, int slice) {
  if (volume.nx() < 1 || volume.ny() < 1 || volume.nz() < 1)
    return std::nullopt;
  // Out-of-range slices are clamped: 0 becomes plane 0, and 9 on nz = 4 becomes plane 3. With z =
  // 1, 2, 3, slice 2 gives (1.01, 2). Only the first row and column of each plane is read.
  const int m = std::clamp(slice, 1, volume.nz()) - 1;
  const double lo = m > 0 ? volume.at(0, 0, m - 1).z + 0.01 : 0;
  return std::pair{lo, volume.at(0, 0, m).z};
}

std::optional<spectre> ExtractSelection(const spectre &image, double x1, double y1, double x2,
                                        double y2, std::string_view name) {
  if (!guards::UsableOrRefuse(kExtractCommand, image))
    return std::nullopt;
  // Called only after the usable check, since spanOf reads the corner points.
  const std::array<AxisSpan, 2> span = {spanOf(image, 0), spanOf(image, 1)};
  const std::array<double, 2> lo = {std::min(x1, x2), std::min(y1, y2)};
  const std::array<double, 2> hi = {std::max(x1, x2), std::max(y1, y2)};
  std::array<long long, 2> size{};
  for (int axis = 0; axis < 2; ++axis) {
    const auto n = pointsAcross(hi[axis] - lo[axis], span[axis]);
    if (!n) {
      guards::Refuse(kExtractCommand, "the " + axisName(axis) + " coordinates of " + image.nom +
                                          " give no step to size the box");
      return std::nullopt;
    }
    size[axis] = *n;
  }
  std::optional<spectre> e = guards::NewResult(kExtractCommand, name, size[0], size[1], 1);
  if (!e)
    return std::nullopt;
  e->typX = image.typX;
  e->typY = image.typY;
  // The cell of a coordinate; -1 when it falls outside the box (coordinates
  // that are not evenly spaced can round past its last cell).
  const auto cellOf = [&](double c, int axis) {
    if (span[axis].n == 1)
      return 0;
    // Points reaching here lie at or above lo, so r is never negative. Example: lo 2, step 0.5, c
    // 3.25 gives 2.5, which rounds to cell 2.
    const auto r = guards::RoundToInt((c - lo[axis]) / span[axis].step);
    return r && *r < size[axis] ? *r : -1;
  };
  for (int i = 0; i < image.nx(); ++i)
    for (int j = 0; j < image.ny(); ++j) {
      const specpoint &p = image.at(i, j, 0);
      if (!(lo[0] <= p.x && p.x <= hi[0] && lo[1] <= p.y && p.y <= hi[1]))
        continue;
      const int ci = cellOf(p.x, 0), cj = cellOf(p.y, 1);
      // Two points can round to the same cell; the one later in i, j order overwrites the other.
      if (ci < 0 || cj < 0)
        continue;
      specpoint &q = e->at(ci, cj);
      q.x = p.x;
      q.y = p.y;
      q.val = p.val;
    }
  return e;
}

std::optional<spectre> RotateMap(const spectre &image, double degrees, std::string_view name) {
  if (!guards::UsableOrRefuse(kRotateCommand, image))
    return std::nullopt;
  const AxisSpan sx = spanOf(image, 0), sy = spanOf(image, 1);
  if (!(sx.step > 0) || !(sy.step > 0)) {
    guards::Refuse(kRotateCommand,
                   image.nom + " needs at least two distinct coordinates along x and y");
    return std::nullopt;
  }
  const double cx = (sx.lo + sx.hi) / 2, cy = (sy.lo + sy.hi) / 2;
  const double theta = degrees * std::numbers::pi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  constexpr double inf = std::numeric_limits<double>::infinity();
  double xmin = inf, xmax = -inf, ymin = inf, ymax = -inf;
  // Rotates the four corners forward about (cx, cy) to get the bounding box. Example: 90° on x
  // 0..10, y 0..4 with centre (5, 2) gives x 3..7 and y -3..7, so with unit steps the grid is 5 x
  // 11.
  for (auto [x, y] : {std::pair{sx.lo, sy.lo}, std::pair{sx.hi, sy.lo}, std::pair{sx.hi, sy.hi},
                      std::pair{sx.lo, sy.hi}}) {
    const double xr = cx + c * (x - cx) - s * (y - cy);
    const double yr = cy + s * (x - cx) + c * (y - cy);
    xmin = std::min(xmin, xr);
    xmax = std::max(xmax, xr);
    ymin = std::min(ymin, yr);
    ymax = std::max(ymax, yr);
  }
  xmin = RoundHalfEven(xmin);
  xmax = RoundHalfEven(xmax);
  ymin = RoundHalfEven(ymin);
  ymax = RoundHalfEven(ymax);
  const auto n = guards::RoundSize((xmax - xmin) / sx.step + 1);
  const auto m = guards::RoundSize((ymax - ymin) / sy.step + 1);
  if (!n || !m) {
    guards::Refuse(kRotateCommand, "the angle " + std::to_string(degrees) + " gives no grid");
    return std::nullopt;
  }
  std::optional<spectre> r = guards::NewResult(kRotateCommand, name, *n, *m, 1);
  if (!r)
    return std::nullopt;
  r->typX = image.typX;
  r->typY = image.typY;
  // Each output point is mapped back with the inverse rotation (the transposed matrix) about the
  // rounded centre of the new grid, to find where it reads the source.
  const double qx = RoundHalfEven((xmax + xmin) / 2), qy = RoundHalfEven((ymax + ymin) / 2);
  for (int i = 0; i < r->nx(); ++i)
    for (int j = 0; j < r->ny(); ++j) {
      specpoint &p = r->at(i, j);
      p.x = xmin + i * sx.step;
      p.y = ymin + j * sy.step;
      const double xs = qx + c * (p.x - qx) + s * (p.y - qy);
      const double ys = qy - s * (p.x - qx) + c * (p.y - qy);
      // The bounds are closed; points outside them get 0, so Interp2D is called only inside the
      // image.
      const bool inside = sx.lo <= xs && xs <= sx.hi && sy.lo <= ys && ys <= sy.hi;
      p.val = inside ? image.Interp2D(xs, ys) : 0;
    }
  return r;
}

std::optional<std::string> DivideByMonitor(spectre &image, double monitor) {
  // 0 is tested on its own for the message. Every other non-finite value, infinities included, is
  // reported as "not a number".
  if (monitor == 0 || !std::isfinite(monitor)) {
    std::string problem = "the monitor of " + image.nom + " is " +
                          (monitor == 0 ? std::string("0") : std::string("not a number")) +
                          ": the image is not divided";
    guards::Refuse("/ Moniteur", problem);
    return problem;
  }
  // Divides every point of every z plane, not only the first.
  for (specpoint &p : image.points())
    p.val /= monitor;
  image.moniteur = 1;
  return std::nullopt;
}

} // namespace dravone
