/*
 * Builds the float arrays the volume view draws from a spectre volume and derives each axis's
 * first and last coordinate and step from those arrays. It also runs three operations on the
 * spectre itself: taking one plane across the third axis, summing along that axis over a
 * coordinate window, and copying the points inside a grid-snapped box. AxesOf, Reset3D and
 * StepperCoordinate read only the index-0 edges that LoadVolume fills. ProjectVolume takes those
 * axes to turn a coordinate into a plane index. Each refusal goes through guards under a command
 * name and yields nothing.
 */
#include "ops/volume.h"

#include <algorithm>
#include <cmath>

#include "ops/op_guards.h"

namespace dravone {

std::optional<VolumeData> LoadVolume(const spectre &volume) {
  const int nx = volume.nx(), ny = volume.ny(), nz = volume.nz();
  // The product is taken in size_t after adding 1 to each count, so a large grid does not overflow
  // int; for example nx = ny = nz = 2 gives 27 cells per array.
  const auto cells = static_cast<std::size_t>(nx + 1) * static_cast<std::size_t>(ny + 1) *
                     static_cast<std::size_t>(nz + 1);
  // Both arrays are checked together (two floats per cell, 8 bytes in the message) before anything
  // is allocated.
  if (!FitsMemoryBudget(cells, 2 * sizeof(float))) {
    guards::Refuse("LoadSpectrum3D", volume.nom + ": the arrays " + BudgetProblem(cells, 8));
    return std::nullopt;
  }
  VolumeData d;
  for (VolumeArray *a : {&d.linear, &d.log}) {
    a->n1 = nx + 1;
    a->n2 = ny + 1;
    a->n3 = nz + 1;
    a->cells.assign(cells, 0.0f);
  }
  // With any axis empty, the zero-filled arrays come back without coordinates or values and the
  // range is left untouched.
  if (nx < 1 || ny < 1 || nz < 1)
    return d;
  // The coordinate of plane i along x is read from point (i, 0, 0); the y and z loops likewise
  // read from the first row along their axis.
  for (int i = 0; i < nx; ++i)
    d.linear.at(i + 1, 0, 0) = d.log.at(i + 1, 0, 0) = static_cast<float>(volume.at(i, 0, 0).x);
  for (int j = 0; j < ny; ++j)
    d.linear.at(0, j + 1, 0) = d.log.at(0, j + 1, 0) = static_cast<float>(volume.at(0, j, 0).y);
  for (int k = 0; k < nz; ++k)
    d.linear.at(0, 0, k + 1) = d.log.at(0, 0, k + 1) = static_cast<float>(volume.at(0, 0, k).z);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        const double v = volume.at(i, j, k).val;
        d.linear.at(i + 1, j + 1, k + 1) = static_cast<float>(v);
        // std::log10 gives -inf for 0 and NaN for negative values in the log array, while the
        // range still takes the linear value.
        d.log.at(i + 1, j + 1, k + 1) = static_cast<float>(std::log10(v));
        d.range.Add(v);
      }
  return d;
}

VolumeAxes AxesOf(const VolumeArray &a) {
  VolumeAxes ax;
  // An array of length 0 gives a count of -1, which the loop below skips like an empty axis.
  ax.count = {a.n1 - 1, a.n2 - 1, a.n3 - 1};
  auto coord = [&a](int axis, int index) -> double {
    // index is 1-based along the edge of that axis.
    switch (axis) {
    case 0: return a.at(index, 0, 0);
    case 1: return a.at(0, index, 0);
    default: return a.at(0, 0, index);
    }
  };
  for (int axis = 0; axis < 3; ++axis) {
    const int n = ax.count[static_cast<std::size_t>(axis)];
    if (n < 1)
      continue;
    const auto u = static_cast<std::size_t>(axis);
    ax.first[u] = coord(axis, 1);
    ax.last[u] = coord(axis, n);
    // For example, x = 1.0, 1.5, 2.0 gives a step of 0.5; a single point leaves the step at 0.
    ax.step[u] = n > 1 ? coord(axis, 2) - coord(axis, 1) : 0.0;
  }
  return ax;
}

VolumeBox Reset3D(const VolumeAxes &axes) {
  VolumeBox b;
  for (std::size_t a = 0; a < 3; ++a) {
    b.p1[a] = axes.first[a];
    b.p2[a] = axes.last[a];
    b.p3[a] = (b.p1[a] + b.p2[a]) / 2;
    // The stepper's upper end is count + 1, the array's length along that axis.
    b.stepperMax[a] = axes.count[a] + 1;
  }
  return b;
}

double StepperCoordinate(const VolumeAxes &axes, VolumeAxis axis, int position) {
  const auto a = static_cast<std::size_t>(axis);
  // Position 0 gives the first coordinate; with a step of 0, every position gives the first
  // coordinate.
  return axes.first[a] + position * axes.step[a];
}

namespace {

int CountAlong(const spectre &v, int axis) {
  // Any axis other than 0 or 1 counts as z.
  return axis == 0 ? v.nx() : axis == 1 ? v.ny() : v.nz();
}

double CoordAlong(const specpoint &p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// The point of v with index `idx[a]` along each axis a.
const specpoint &PointAt(const spectre &v, const std::array<int, 3> &idx) {
  return v.at(idx[0], idx[1], idx[2]);
}

// The point at index i along axes[0], j along axes[1] and k along axes[2].
const specpoint &SlicePoint(const spectre &v, const std::array<int, 3> &axes, int i, int j, int k) {
  std::array<int, 3> idx{};
  idx[static_cast<std::size_t>(axes[0])] = i;
  idx[static_cast<std::size_t>(axes[1])] = j;
  idx[static_cast<std::size_t>(axes[2])] = k;
  return PointAt(v, idx);
}

// The axes of a slice: a1, a2 and the third one; nothing when a1 equals a2.
std::optional<std::array<int, 3>> SliceAxes(VolumeAxis a1, VolumeAxis a2,
                                            std::string_view command) {
  if (a1 == a2) {
    guards::Refuse(command, "axis 1 and axis 2 must differ");
    return std::nullopt;
  }
  const int u = static_cast<int>(a1), w = static_cast<int>(a2);
  // The indices 0, 1 and 2 sum to 3, so the remaining axis is 3 - u - w; for example X and Z leave
  // Y (1).
  return std::array<int, 3>{u, w, 3 - u - w};
}

} // namespace

std::optional<spectre> ProjectVolume(const spectre &volume, const VolumeAxes &axes, VolumeAxis a1,
                                     VolumeAxis a2, double at) {
  const auto ax = SliceAxes(a1, a2, "Project");
  if (!ax || !guards::UsableOrRefuse("Project", volume))
    return std::nullopt;
  const int c = (*ax)[2];
  const int nc = CountAlong(volume, c);
  const auto uc = static_cast<std::size_t>(c);
  int m = 0;
  // With a single plane, m stays 0 and `at` is ignored.
  if (nc > 1) {
    // For example, first 0, step 0.5 and at 1.2 give 2.4, which rounds to plane 2; a missing
    // rounding result is refused like an out-of-range index.
    const auto r = guards::RoundToInt((at - axes.first[uc]) / axes.step[uc]);
    if (!r || *r < 0 || *r >= nc) {
      guards::Refuse("Project",
                     "the plane at " + std::to_string(at) + " lies outside " + volume.nom);
      return std::nullopt;
    }
    m = *r;
  }
  const int n1 = CountAlong(volume, (*ax)[0]), n2 = CountAlong(volume, (*ax)[1]);
  auto out = guards::NewResult("Project", volume.nom + "_p", n1, n2, 1);
  if (!out)
    return std::nullopt;
  for (int i = 0; i < n1; ++i)
    for (int j = 0; j < n2; ++j) {
      // The image's coordinates are read at index 0 along the third axis, and the value at plane
      // m.
      const specpoint &q = SlicePoint(volume, *ax, i, j, 0);
      specpoint &p = out->at(i, j);
      p.x = CoordAlong(q, (*ax)[0]);
      p.y = CoordAlong(q, (*ax)[1]);
      p.val = SlicePoint(volume, *ax, i, j, m).val;
    }
  out->moniteur = volume.moniteur;
  return out;
}

std::optional<spectre> IntegrateVolume(const spectre &volume, VolumeAxis a1, VolumeAxis a2,
                                       double from, double to, const std::string &name) {
  const auto ax = SliceAxes(a1, a2, "Integrate");
  if (!ax || !guards::UsableOrRefuse("Integrate", volume))
    return std::nullopt;
  const int c = (*ax)[2];
  const int n1 = CountAlong(volume, (*ax)[0]), n2 = CountAlong(volume, (*ax)[1]);
  const int nc = CountAlong(volume, c);
  auto out = guards::NewResult("Integrate", name, n1, n2, 1);
  if (!out)
    return std::nullopt;
  for (int i = 0; i < n1; ++i)
    for (int j = 0; j < n2; ++j) {
      const specpoint &q = SlicePoint(volume, *ax, i, j, 0);
      specpoint &p = out->at(i, j);
      p.x = CoordAlong(q, (*ax)[0]);
      p.y = CoordAlong(q, (*ax)[1]);
      double sum = 0;
      // Each point along the third axis is tested by its coordinate, so from and to need not lie
      // on grid points.
      for (int k = 0; k < nc; ++k) {
        const specpoint &r = SlicePoint(volume, *ax, i, j, k);
        const double t = CoordAlong(r, c);
        if (t >= from && t <= to)
          sum += r.val;
      }
      p.val = sum;
    }
  out->moniteur = volume.moniteur;
  return out;
}

std::optional<spectre> ExtractVolume(const spectre &volume, const std::array<double, 3> &p1,
                                     const std::array<double, 3> &p2) {
  if (!guards::UsableOrRefuse("Extract", volume))
    return std::nullopt;
  const specpoint &f = volume.at(0, 0, 0);
  const specpoint &l = volume.at(volume.nx() - 1, volume.ny() - 1, volume.nz() - 1);
  std::array<double, 3> lo{}, step{}, b{}, e{};
  std::array<long long, 3> size{};
  for (int a = 0; a < 3; ++a) {
    const auto u = static_cast<std::size_t>(a);
    const int n = CountAlong(volume, a);
    lo[u] = std::min(CoordAlong(f, a), CoordAlong(l, a));
    const double hi = std::max(CoordAlong(f, a), CoordAlong(l, a));
    // The step is spread evenly between the smaller and larger corner coordinate; a single point
    // gives a step of 0 and snaps to index 0.
    step[u] = n > 1 ? (hi - lo[u]) / (n - 1) : 0.0;
    // Snapped coordinate of a corner: the grid point at the truncated index,
    // bounded to the grid.
    auto snap = [&](double p) {
      int t = 0;
      if (step[u] > 0) {
        // Truncation goes toward zero; for example lo 0, step 0.5 and p 1.3 give 2.6, so index 2
        // and coordinate 1.0. NaN becomes index 0, and the clamp bounds the index to 0..n-1.
        const double r = std::trunc((p - lo[u]) / step[u]);
        t = static_cast<int>(std::clamp(std::isnan(r) ? 0.0 : r, 0.0, static_cast<double>(n - 1)));
      }
      std::array<int, 3> idx{};
      idx[u] = t;
      // The snapped coordinate is read back from the volume point at that index, with the other
      // two indices at 0.
      return CoordAlong(PointAt(volume, idx), a);
    };
    const double s1 = snap(p1[u]), s2 = snap(p2[u]);
    b[u] = std::min(s1, s2);
    e[u] = std::max(s1, s2);
    const auto count =
        step[u] > 0 ? guards::PointsOver((e[u] - b[u]) / step[u]) : std::optional(1LL);
    if (!count)
      return std::nullopt;
    size[u] = *count;
  }
  auto out = guards::NewResult("Extract", volume.nom + "_e", size[0], size[1], size[2]);
  if (!out)
    return std::nullopt;
  out->typX = volume.typX;
  out->typY = volume.typY;
  out->typZ = volume.typZ;
  for (int i = 0; i < volume.nx(); ++i)
    for (int j = 0; j < volume.ny(); ++j)
      for (int k = 0; k < volume.nz(); ++k) {
        const specpoint &p = volume.at(i, j, k);
        std::array<int, 3> t{};
        bool inside = true;
        for (int a = 0; a < 3 && inside; ++a) {
          const auto u = static_cast<std::size_t>(a);
          const double c = CoordAlong(p, a);
          if (!(c >= b[u] && c <= e[u])) {
            inside = false;
            break;
          }
          // The point's place in the box rounds half to even; for example b 1.0, step 0.5 and c
          // 1.5 give index 1. An index at or past the size is skipped.
          const double r = step[u] > 0 ? RoundHalfEven((c - b[u]) / step[u]) : 0.0;
          inside = r >= 0 && r < static_cast<double>(size[u]);
          t[u] = inside ? static_cast<int>(r) : 0;
        }
        if (!inside)
          continue;
        // A later point mapped to the same cell overwrites an earlier one.
        specpoint &q = out->at(t[0], t[1], t[2]);
        q.x = p.x;
        q.y = p.y;
        q.z = p.z;
        q.val = p.val;
      }
  return out;
}

} // namespace dravone
