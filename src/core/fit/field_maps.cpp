/*
 * Simulations on a 3D magnetisation field given as three spectra of the same shape, holding the x,
 * y and z components. FieldOf checks that the three components are present, match in size and are
 * not empty; CellsOf flattens them into parallel position and moment arrays; DipoleSum adds up the
 * unscaled dipole field of every cell at one point. RadialCut copies one z layer into four 2D
 * maps. Induction builds seven 2D maps on a grid scaled by the volume multiplier. DipoleTest
 * averages the dipole sum over a small lattice around the central cell and sends it to the log.
 * Maps go to the job through Add with dimension 2; DipoleTest writes only a log line.
 */
#include "fit/field_maps.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace dravone {

namespace {

using sim::Job;
using sim::StopPoll;

constexpr double kPi = std::numbers::pi;

// References into the job's inputs, valid for as long as the job is.
struct Field {
  const spectre &X, &Y, &Z;
};

// The three components, or a refusal naming what is missing or mismatched.
Field FieldOf(const Job &job) {
  const std::string &b = job.s.fieldBase;
  std::string missing;
  const std::optional<spectre> *parts[] = {&job.in.fieldX, &job.in.fieldY, &job.in.fieldZ};
  const char *suffix[] = {"x", "y", "z"};
  // All missing components are collected so one message names them all: base "m" with only mx
  // present reports "missing: my, mz".
  for (int c = 0; c < 3; ++c)
    if (!*parts[c])
      missing += (missing.empty() ? "" : ", ") + b + suffix[c];
  if (!missing.empty())
    throw FitError("The magnetisation field needs the 3D spectra " + b + "x, " + b + "y and " + b +
                   "z; missing: " + missing);
  const spectre &X = *job.in.fieldX, &Y = *job.in.fieldY, &Z = *job.in.fieldZ;
  // All three extents are compared so that point indices line up across components, which CellsOf
  // relies on.
  if (X.nx() != Y.nx() || X.nx() != Z.nx() || X.ny() != Y.ny() || X.ny() != Z.ny() ||
      X.nz() != Y.nz() || X.nz() != Z.nz())
    throw FitError("The field components " + b + "x, " + b + "y and " + b +
                   "z do not have the same size");
  if (X.pointCount() == 0)
    throw FitError("The field " + b + " has no points");
  return {X, Y, Z};
}

// Uses 15 significant digits with no trailing zeros, so 0.1 prints as "0.1" and 2.0 as "2".
std::string Text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// A step read from the field's positions: cells of no size (positions left
// at 0) or of an infinite one give a map of zeros or NaN.
void CheckGridStep(double step, const std::string &base, const char *axis) {
  if (step == 0 || !std::isfinite(step))
    throw FitError("The field " + base + " has a step of " + Text(step) + " along its " + axis +
                   " axis; give its positions or a cell step cellStep");
}

} // namespace

// Positions come from X only, and each moment takes point s of all three components, which is
// valid because FieldOf has already matched their sizes.
FieldCells CellsOf(const spectre &X, const spectre &Y, const spectre &Z) {
  FieldCells c;
  const std::size_t n = X.pointCount();
  for (auto *v : {&c.x, &c.y, &c.z, &c.mx, &c.my, &c.mz})
    v->resize(n);
  for (std::size_t s = 0; s < n; ++s) {
    const specpoint &p = X.points()[s];
    c.x[s] = p.x;
    c.y[s] = p.y;
    c.z[s] = p.z;
    c.mx[s] = p.val;
    c.my[s] = Y.points()[s].val;
    c.mz[s] = Z.points()[s].val;
  }
  return c;
}

// For each cell, r runs from the point to the cell and the term is (3(u·m)u − m)/|r|³ with u =
// r/|r|. A cell at the point itself is skipped to avoid dividing by zero. The sum is unscaled:
// Induction multiplies it by P and DipoleTest divides it by n. Example: m = (0,0,1) at the origin
// and the point at (0,0,−2) give r = (0,0,2), u = (0,0,1), dot = 1, f = 1/8, so s3 = (3 − 1)/8 =
// 0.25.
std::array<double, 3> DipoleSum(const FieldCells &cells, double px, double py, double pz) {
  double s1 = 0, s2 = 0, s3 = 0;
  const std::size_t n = cells.x.size();
  for (std::size_t s = 0; s < n; ++s) {
    const double rx = cells.x[s] - px, ry = cells.y[s] - py, rz = cells.z[s] - pz;
    const double d2 = rx * rx + ry * ry + rz * rz;
    if (d2 == 0)
      continue;
    const double d = std::sqrt(d2);
    const double inv = 1 / d;
    const double ux = rx * inv, uy = ry * inv, uz = rz * inv;
    const double dot = ux * cells.mx[s] + uy * cells.my[s] + uz * cells.mz[s];
    const double f = inv * inv * inv;
    s1 += (3 * dot * ux - cells.mx[s]) * f;
    s2 += (3 * dot * uy - cells.my[s]) * f;
    s3 += (3 * dot * uz - cells.mz[s]) * f;
  }
  return {s1, s2, s3};
}

namespace sim {

void RadialCut(Job &job) {
  const Field f = FieldOf(job);
  const std::string &b = job.s.fieldBase;
  // The cut is rounded to a layer index; under the default rounding mode, halves go to the even
  // neighbour, so 2.5 becomes 2.
  const double kr = std::nearbyint(job.s.cutPoint);
  const int nz = f.X.nz();
  // The range is tested on the double before the cast, so NaN or a huge cutPoint is refused
  // instead of being converted to an int.
  if (!(kr >= 0 && kr < nz))
    throw FitError("The cut position " + Text(job.s.cutPoint) + " is outside the field: it must " +
                   "lie in 0.." + std::to_string(nz - 1));
  const int k = static_cast<int>(kr);
  const int nx = f.X.nx(), ny = f.X.ny();
  spectre M, Mz, Mr, Mt;
  const std::pair<spectre *, const char *> outs[] = {
      {&M, "_M"}, {&Mz, "_Mz"}, {&Mr, "_Mr"}, {&Mt, "_Mt"}};
  for (auto [s, suffix] : outs) {
    s->nom = b + suffix;
    s->ResetGrid(nx, ny, 1);
  }
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      // Positions are always read from layer 0, while the values come from layer k.
      const double x = f.X.at(i, j, 0).x, y = f.X.at(i, j, 0).y;
      const double a = f.X.at(i, j, k).val, c2 = f.Y.at(i, j, k).val, c3 = f.Z.at(i, j, k).val;
      // The order matches outs: magnitude first, then the X, Y and Z component values.
      const double vals[] = {std::sqrt(a * a + c2 * c2 + c3 * c3), a, c2, c3};
      for (int o = 0; o < 4; ++o) {
        specpoint &p = outs[o].first->at(i, j);
        p.x = x;
        p.y = y;
        p.val = vals[o];
      }
    }
  for (auto [s, suffix] : outs)
    Add(job, 2, std::move(*s));
}

void Induction(Job &job) {
  const Field f = FieldOf(job);
  const SimulationSettings &s = job.s;
  const std::string &b = s.fieldBase;
  const spectre &X = f.X;
  const int nx = X.nx(), ny = X.ny(), nz = X.nz();
  const double m = s.volMultiplier;
  if (!(m > 0) || !std::isfinite(m))
    throw FitError("The volume multiplier must be a positive number");
  // Map size: n1 = round(nx·m) + 1 and n2 = round(m·ny/2) + 1, so nx = ny = 10 with m = 2 gives 21
  // × 11. CheckGridSize checks this product before any map is allocated.
  const double n1 = std::nearbyint(nx * m) + 1, n2 = std::nearbyint(m * ny / 2) + 1;
  CheckGridSize(n1 * n2, "induction map");
  double dx = s.cellStep, dy = s.cellStep, dz = s.cellStep;
  // A cellStep of 0 means the steps come from the field's positions; with a single layer the third
  // step falls back to dy.
  if (s.cellStep == 0) {
    if (nx < 2 || ny < 2)
      throw FitError("The field " + b +
                     " needs at least two points along its first two axes to give its steps");
    dx = X.at(1, 0, 0).x - X.at(0, 0, 0).x;
    dy = X.at(0, 1, 0).y - X.at(0, 0, 0).y;
    dz = nz >= 2 ? X.at(0, 0, 1).z - X.at(0, 0, 0).z : dy;
    CheckGridStep(dx, b, "first");
    CheckGridStep(dy, b, "second");
    CheckGridStep(dz, b, "third");
  }
  // Each cell carries the moment M·(cell volume); with cubic cells this is dx·dy².
  const double P = dx * dy * dz / (4 * kPi);
  // Map x runs from xStart in steps of dx, and map y runs from 0 in steps of dy. With x0 = 0.5, dx
  // = 1 and m = 2, xStart = 0 and xp takes the values 0, 1, …, 20.
  const double xStart = (X.at(0, 0, 0).x - dx / 2) * m;
  const double x0 = X.at(0, 0, 0).x, x1 = X.at(nx - 1, 0, 0).x;
  const double y0 = X.at(0, 0, 0).y, y1 = X.at(0, ny - 1, 0).y;
  const int N1 = static_cast<int>(n1), N2 = static_cast<int>(n2);
  const char *suffixes[] = {"_Mcz", "_Mcr", "_Mct", "_B", "_Bz", "_Br", "_Bt"};
  std::array<spectre, 7> out;
  for (int o = 0; o < 7; ++o) {
    out[o].nom = b + suffixes[o];
    out[o].ResetGrid(N1, N2, 1);
  }
  const FieldCells cells = CellsOf(f.X, f.Y, f.Z);
  const StopPoll poll(job.control);
  // Rows may run on several threads, and each call writes only row i of every map.
  ForEachRow(N1, job.control, [&](int i) {
    const double xp = i * dx + xStart;
    for (int j = 0; j < N2; ++j) {
      poll(); // each point sums over every cell of the field
      const double yp = j * dy;
      double mc[3] = {0, 0, 0};
      // Inside the field's x and y range the magnetisation is interpolated at z = 0; outside that
      // range it stays zero.
      if (xp >= std::min(x0, x1) && xp <= std::max(x0, x1) && yp >= std::min(y0, y1) &&
          yp <= std::max(y0, y1)) {
        mc[0] = f.X.Interp3D(xp, yp, 0);
        mc[1] = f.Y.Interp3D(xp, yp, 0);
        mc[2] = f.Z.Interp3D(xp, yp, 0);
      }
      const std::array<double, 3> S = DipoleSum(cells, xp, yp, 0);
      // Each induction component is P times the dipole sum plus two thirds of the local
      // magnetisation component.
      const double bz = P * S[0] + 2.0 / 3.0 * mc[0];
      const double br = P * S[1] + 2.0 / 3.0 * mc[1];
      const double bt = P * S[2] + 2.0 / 3.0 * mc[2];
      const double vals[] = {mc[0], mc[1], mc[2], std::sqrt(bz * bz + br * br + bt * bt),
                             bz,    br,    bt};
      for (int o = 0; o < 7; ++o) {
        specpoint &p = out[o].at(i, j);
        p.x = xp;
        p.y = yp;
        p.val = vals[o];
      }
    }
  });
  for (spectre &o : out)
    Add(job, 2, std::move(o));
}

void DipoleTest(Job &job) {
  const Field f = FieldOf(job);
  const spectre &X = f.X;
  const int nx = X.nx(), ny = X.ny(), nz = X.nz();
  if (nx < 2)
    throw FitError("The field " + job.s.fieldBase +
                   " needs at least two points along its first axis to give its cell size");
  // The cell size comes from the first axis alone, and the central cell from the middle index
  // along each axis.
  const double d = X.at(1, 0, 0).x - X.at(0, 0, 0).x;
  CheckGridStep(d, job.s.fieldBase, "first");
  const double xc = X.at(nx / 2, 0, 0).x, yc = X.at(0, ny / 2, 0).y, zc = X.at(0, 0, nz / 2).z;
  // t = d/20 gives 21 sample positions per axis, running from the centre minus d/2 to the centre
  // plus d/2.
  const double t = d / 20;
  const FieldCells cells = CellsOf(f.X, f.Y, f.Z);
  // One partial total per a, added in order afterwards: the same sum for any
  // number of threads.
  std::vector<std::array<double, 3>> rows(21, {0, 0, 0});
  const StopPoll poll(job.control);
  // Each task fills only its own rows[a], so no two threads write the same slot.
  ForEachRow(21, job.control, [&](int a) {
    std::array<double, 3> sum{0, 0, 0};
    for (int bb = 0; bb <= 20; ++bb)
      for (int c = 0; c <= 20; ++c) {
        poll();
        const std::array<double, 3> S =
            DipoleSum(cells, xc - d / 2 + a * t, yc - d / 2 + bb * t, zc - d / 2 + c * t);
        for (int k = 0; k < 3; ++k)
          sum[k] += S[k];
      }
    rows[a] = sum;
  });
  std::array<double, 3> total{0, 0, 0};
  for (const auto &r : rows)
    for (int k = 0; k < 3; ++k)
      total[k] += r[k];
  const double n = 20.0 * 20.0 * 20.0;
  // The three averaged components form one line in the job's log, which is this simulation's only
  // output.
  job.out.logLines.push_back(Text(total[0] / n) + "  " + Text(total[1] / n) + "  " +
                             Text(total[2] / n));
}

} // namespace sim

} // namespace dravone
