/*
 * Remaps reflectometry maps between angle, wave-vector and time-of-flight coordinates. The table
 * kGridRemaps ties each grid remap to its command name, its axis tag and whether it writes a
 * horizon companion; InfoOf and the name and companion lookups read it. RemapToGrid walks a
 * regular grid from RemapAxes. For each node, SourceOf gives the source coordinates and Sample
 * interpolates there. The copy remaps go through CopyRemap, which keeps the source grid and values
 * and converts both coordinates with a lambda; ConvertL2Q converts a curve and reverses its order.
 */
#include "ops/remap.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "model/spectlist.h"
#include "ops/op_guards.h"

namespace dravone {

using namespace guards;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

struct GridRemapInfo {
  GridRemap kind;
  const char *name;
  const char *type; // both axis tags of the result
  bool horizon;     // writes the "_AH" companion
};

constexpr std::array<GridRemapInfo, 9> kGridRemaps{{
    {GridRemap::TiTftoQxQz, "RemapTiTftoQxQz", "nm-1", false},
    {GridRemap::QxQztoTiTf, "RemapQxQztoTiTf", "nm-1", false},
    {GridRemap::QxQztoPiPf, "RemapQxQztoPiPf", "nm-1", false},
    {GridRemap::QxQztoPmPp, "RemapQxQztoPmPp", "nm-1", false},
    {GridRemap::QxQztoTOF, "RemapQxQztoTOF", "nm-1", false},
    {GridRemap::TOFtoQxQz, "RemapTOFtoQxQz", "nm-1", true},
    {GridRemap::TOFtoPiPf, "RemapTOFtoPiPf", "au", true},
    {GridRemap::TOFtoPmPp, "RemapTOFtoPmPp", "au", true},
    {GridRemap::TiTftoPmPp, "RemapTiTftoPmPp", "au", true},
}};

// Linear search; a value with no entry falls back to the first entry.
const GridRemapInfo &InfoOf(GridRemap kind) {
  for (const auto &info : kGridRemaps)
    if (info.kind == kind)
      return info;
  return kGridRemaps[0];
}

// Where a result point reads the source; thetaF (radians) decides the horizon.
struct SourcePoint {
  double X = 0;
  double Y = 0;
  double thetaF = 0;
  // False when the point has no source position; Sample then gives 0 and the horizon map keeps 0.
  bool valid = true;
};

// Qx, Qz of the angles (radians) at the wave vector k = 2 pi / lambda.
SourcePoint QxQzOfAngles(double ti, double tf, double lambda) {
  // Angles in radians and lambda in nm give Qx and Qz in nm-1; ti = tf = 0 gives (0, 0).
  const double k = 2 * kPi / lambda;
  return {(std::cos(tf) - std::cos(ti)) * k, (std::sin(tf) + std::sin(ti)) * k, tf};
}

// Time-of-flight source point of an exit-angle arcsine argument and a wavelength.
SourcePoint TofPoint(double asinArg, double wavelengthA) {
  // The negated range test also rejects NaN. X is the wavelength in angstrom and Y the exit angle
  // in degrees.
  if (!(asinArg >= -1 && asinArg <= 1))
    return {0, 0, 0, false};
  const double tf = std::asin(asinArg);
  return {wavelengthA, tf / kDeg, tf};
}

SourcePoint SourceOf(GridRemap kind, double p, double x, double y) {
  switch (kind) {
  case GridRemap::TiTftoQxQz: {
    // The 1e-6 offset keeps qz away from 0 on the y = 0 row, where b divides by it.
    const double qz = y + 1e-6;
    // Small-angle inversion: with sin t ≈ t and cos t ≈ 1 - t²/2, Qz ≈ k(ti + tf) and Qx ≈ Qz(ti -
    // tf)/2. So a = ti + tf and b = ti - tf, in radians.
    const double a = qz * p / (2 * kPi);
    const double b = 2 * x / qz;
    const double ti = (a + b) / 2;
    const double tf = (a - b) / 2;
    return {ti / kDeg, tf / kDeg, tf};
  }
  case GridRemap::QxQztoTiTf: return QxQzOfAngles(x * kDeg, y * kDeg, p);
  // x and y are k·angle, so dividing by k = 2π/p recovers the angles in radians.
  case GridRemap::QxQztoPiPf: return QxQzOfAngles(p * x / (2 * kPi), p * y / (2 * kPi), p);
  case GridRemap::QxQztoPmPp: {
    // The axes are the difference and the sum, x = pi - pf and y = pi + pf, so half their sum and
    // half their difference give back pi and pf.
    const double pi = (y + x) / 2;
    const double pf = (y - x) / 2;
    return QxQzOfAngles(p * pi / (2 * kPi), p * pf / (2 * kPi), p);
  }
  // The incidence angle comes from p; the wavelength x, in angstrom, is divided by 10 to give nm.
  case GridRemap::QxQztoTOF: return QxQzOfAngles(p * kDeg, y * kDeg, x / 10);
  case GridRemap::TOFtoQxQz: {
    const double q2 = x * x + y * y;
    if (q2 == 0)
      return {0, 0, 0, false};
    const double ti = p * kDeg;
    const double d = y * std::sin(ti) - x * std::cos(ti);
    // The factor 10 turns the nm result into the angstrom wavelength that the TOF map's x axis
    // holds.
    return TofPoint(2 * y * d / q2 - std::sin(ti), 10 * 4 * kPi * d / q2);
  }
  case GridRemap::TOFtoPiPf: {
    const double si = std::sin(p * kDeg);
    // At x = 0 the argument is infinite or NaN, so TofPoint marks the point invalid; the same
    // holds below at y + x = 0.
    return TofPoint(si * y / x, 10 * 2 * kPi * si / x);
  }
  case GridRemap::TOFtoPmPp: {
    const double si = std::sin(p * kDeg);
    return TofPoint(si * (y - x) / (y + x), 10 * 4 * kPi * si / (y + x));
  }
  case GridRemap::TiTftoPmPp: {
    // With x = pi - pf and y = pi + pf, each angle is its p-coordinate divided by k.
    const double ti = (y + x) * p / (4 * kPi);
    const double tf = (y - x) * p / (4 * kPi);
    return {ti / kDeg, tf / kDeg, tf};
  }
  }
  return {0, 0, 0, false};
}

double Sample(const spectre &s, const SourcePoint &sp) {
  if (!sp.valid || !std::isfinite(sp.X) || !std::isfinite(sp.Y))
    return 0;
  const double v = s.Interp2D(sp.X, sp.Y);
  return std::isfinite(v) ? v : 0;
}

// The result has the source's nx x ny grid with both axis tags set to `type`; only x, y and val
// are written.
template <typename F>
std::optional<spectre> CopyRemap(std::string_view command, const spectre &source,
                                 std::string_view result, const char *type, F &&convert) {
  if (!UsableOrRefuse(command, source))
    return std::nullopt;
  const spectre *s = &source;
  auto rp = NewResult(command, result, s->nx(), s->ny(), 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = type;
  r.typY = type;
  for (int i = 0; i < s->nx(); ++i)
    for (int j = 0; j < s->ny(); ++j) {
      const specpoint &p = s->at(i, j);
      specpoint &q = r.at(i, j);
      q.x = convert(p.x);
      q.y = convert(p.y);
      q.val = p.val;
    }
  return rp;
}

} // namespace

std::string_view GridRemapName(GridRemap kind) { return InfoOf(kind).name; }

std::optional<GridRemap> GridRemapByName(std::string_view command) {
  for (const auto &info : kGridRemaps)
    if (SameName(info.name, command))
      return info.kind;
  return std::nullopt;
}

bool HasHorizonCompanion(GridRemap kind) { return InfoOf(kind).horizon; }

std::optional<RemappedGrid> RemapToGrid(GridRemap kind, const spectre &source, double p,
                                        const RemapAxes &axes, std::string_view result) {
  const GridRemapInfo &info = InfoOf(kind);
  if (!UsableOrRefuse(info.name, source))
    return std::nullopt;
  const spectre *s = &source;
  // Both axes must give a point count, or the grid is refused as unusable.
  const auto nx = PointsOver((axes.xmax - axes.xmin) / axes.xstep);
  const auto ny = PointsOver((axes.ymax - axes.ymin) / axes.ystep);
  if (!nx || !ny) {
    Refuse(info.name, "the ranges and steps give no usable grid");
    return std::nullopt;
  }
  RemappedGrid out;
  auto map = NewResult(info.name, result, *nx, *ny, 1);
  if (!map)
    return std::nullopt;
  out.map = std::move(*map);
  spectre &r = out.map;
  r.typX = info.type;
  r.typY = info.type;
  spectre *ah = nullptr;
  if (info.horizon) {
    // The companion is allocated after the map; if it is refused, the map is dropped as well and
    // nothing is returned.
    out.horizon = NewResult(info.name, std::string(result) + "_AH", *nx, *ny, 1);
    if (!out.horizon)
      return std::nullopt;
    ah = &*out.horizon;
  }
  for (int i = 0; i < r.nx(); ++i)
    for (int j = 0; j < r.ny(); ++j) {
      // Node coordinates are computed from the index, not by adding steps, so rounding does not
      // accumulate across the grid.
      const double x = axes.xmin + i * axes.xstep;
      const double y = axes.ymin + j * axes.ystep;
      const SourcePoint sp = SourceOf(kind, p, x, y);
      const double v = Sample(*s, sp);
      specpoint &q = r.at(i, j);
      q.x = x;
      q.y = y;
      q.val = v;
      if (ah) {
        specpoint &h = ah->at(i, j);
        h.x = x;
        h.y = y;
        // Keeps the value only when the exit angle is at or above 0, that is, not below the
        // horizon.
        h.val = (sp.valid && sp.thetaF >= 0) ? v : 0;
      }
    }
  return out;
}

std::optional<spectre> RemapTiTftoPiPf(const spectre &source, double lambda,
                                       std::string_view result) {
  // Degrees to radians, then times k. Example: λ = 0.5 nm and 1° give 12.566 · 0.017453 ≈ 0.2193
  // nm-1.
  return CopyRemap("RemapTiTftoPiPf", source, result, "nm-1",
                   [&](double v) { return (2 * kPi / lambda) * (v * kDeg); });
}

std::optional<spectre> RemapPiPftoTiTf(const spectre &source, double lambda,
                                       std::string_view result) {
  // Inverse of the conversion above: divides by k, then converts radians to degrees.
  return CopyRemap("RemapPiPftoTiTf", source, result, "°",
                   [&](double v) { return (lambda / (2 * kPi)) * v / kDeg; });
}

std::optional<spectre> RemapTRVNtoPiPf(const spectre &source, double lambda,
                                       std::string_view result) {
  return CopyRemap("RemapTRVNtoPiPf", source, result, "nm-1",
                   [&](double v) { return (2 * kPi / lambda) * v / 1000; });
}

std::optional<spectre> ConvertL2Q(const spectre &source, double theta, std::string_view result) {
  if (!UsableOrRefuse("ConvertL2Q", source))
    return std::nullopt;
  const spectre *s = &source;
  const int n = s->nx();
  auto rp = NewResult("ConvertL2Q", result, n, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  // Every point gets x = 4π sin θ / λ, and the numerator is shared by all points.
  const double q = 4 * kPi * std::sin(theta * kDeg);
  for (int i = 0; i < n; ++i) {
    // Index i goes to n - 1 - i, so with n = 3, source point 0 lands at index 2.
    specpoint &p = r.at(n - 1 - i);
    p.x = q / s->at(i).x;
    p.val = s->at(i).val;
  }
  return rp;
}

} // namespace dravone
