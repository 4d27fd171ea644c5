#pragma once
// What the volume view computes apart from drawing: the volume arrays handed
// to the view, their axes, the panel's reset values and the three volume
// operations (a slice, a sum through the volume, a grid-snapped sub-volume).
//
// A volume array has (nx + 1) x (ny + 1) x (nz + 1) single-precision
// elements: the coordinates along the three axes stand in the index-0 edges
// (A[i+1][0][0] = x of plane i, A[0][j+1][0] = y, A[0][0][k+1] = z), the
// values at A[i+1][j+1][k+1]; the rest of the index-0 faces is 0. The
// logarithmic array holds log10 of the values.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/spectre.h"
#include "ops/surface.h"
#include "ops/volume_axis.h"

namespace dravone {

struct VolumeArray {
  int n1 = 0, n2 = 0, n3 = 0; // nx + 1, ny + 1, nz + 1
  std::vector<float> cells;

  std::size_t offset(int i, int j, int k) const {
    return (static_cast<std::size_t>(i) * n2 + static_cast<std::size_t>(j)) * n3 +
           static_cast<std::size_t>(k);
  }
  float &at(int i, int j, int k) { return cells[offset(i, j, k)]; }
  float at(int i, int j, int k) const { return cells[offset(i, j, k)]; }
};

struct VolumeData {
  VolumeArray linear;
  VolumeArray log;
  ZRange range;
};

// Both arrays and the range of a volume; nothing, after a "!! " log line,
// when they would exceed the memory budget.
std::optional<VolumeData> LoadVolume(const spectre &volume);

// First and last coordinate, origin and step along each axis of a loaded
// array (the step from the first two coordinates; 0 with a single point).
struct VolumeAxes {
  std::array<double, 3> first{}, last{}, step{};
  std::array<int, 3> count{};
};
VolumeAxes AxesOf(const VolumeArray &a);

// The panel after "Reset": P1 the first coordinates, P2 the last, P3 their
// middle, and the steppers' upper ends (the arrays' lengths).
struct VolumeBox {
  std::array<double, 3> p1{}, p2{}, p3{};
  std::array<int, 3> stepperMax{};
};
VolumeBox Reset3D(const VolumeAxes &axes);
// Cut-point coordinate of a stepper position along an axis.
double StepperCoordinate(const VolumeAxes &axes, VolumeAxis axis, int position);

// The plane of V across the third axis (the one neither a1 nor a2) at the
// index round((at - origin)/step), as an image "<V>_p" spanned by a1 and a2
// with V's monitor. Nothing, after a "!! " line, when a1 equals a2 or the
// plane lies outside the volume.
std::optional<spectre> ProjectVolume(const spectre &volume, const VolumeAxes &axes, VolumeAxis a1,
                                     VolumeAxis a2, double at);

// The sum of V across the third axis over the points whose coordinate along
// it lies in [from, to], as an image named `name` spanned by a1 and a2 with
// V's monitor (all 0 when from > to). Nothing, after a "!! " line, when a1
// equals a2.
std::optional<spectre> IntegrateVolume(const spectre &volume, VolumeAxis a1, VolumeAxis a2,
                                       double from, double to, const std::string &name);

// The box between p1 and p2 snapped to the grid of V, as a volume "<V>_e"
// holding V's points inside it (indexes bounded to the grid).
std::optional<spectre> ExtractVolume(const spectre &volume, const std::array<double, 3> &p1,
                                     const std::array<double, 3> &p2);

} // namespace dravone
