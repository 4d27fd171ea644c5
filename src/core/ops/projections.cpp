/*
 * Reduces 2D and 3D spectra to curves, sums and planes. Cuts and projections start from curve1D's
 * shell; when hasPlane finds an empty axis they return it unfilled, and the integrals return 0.
 * Cuts choose one row or column with nearestNode, from the coordinates at the grid's ends.
 * Projections and integrals scan plane z = 0 against closed bounds. CutSegment and PlaneOf3D check
 * the source through the guards first and give nullopt when refused.
 */
#include "ops/projections.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/rounding.h"
#include "model/spectlist.h"
#include "ops/op_guards.h"

namespace dravone {

namespace {

// The result has n x 1 x 1 points, reset before filling, and keeps only the source's x tag.
spectre curve1D(std::string_view name, int n, const spectre &source) {
  spectre r;
  r.nom = std::string(name);
  r.resize(n, 1, 1);
  r.Reset();
  r.typX = source.typX;
  return r;
}

bool hasPlane(const spectre &s) { return s.nx() > 0 && s.ny() > 0 && s.nz() > 0; }

// Index along an axis of n nodes taken as uniform from first to last, clamped
// into the grid; a degenerate axis (equal ends, NaN) gives 0.
int nearestNode(double q, double first, double last, int n) {
  // Example: ends 0 and 10 over 11 nodes; q = 3.4 gives 3, q = -2 gives 0, and q = 20 is clamped
  // to 10. A NaN fails the r >= 0 test and gives 0.
  const double r = RoundHalfEven((q - first) * (n - 1) / (last - first));
  if (!(r >= 0))
    return 0;
  return static_cast<int>(std::min(r, static_cast<double>(n - 1)));
}

} // namespace

spectre CutAtY(const spectre &S, std::string_view name, double y) {
  spectre R = curve1D(name, S.nx(), S);
  if (!hasPlane(S))
    return R;
  // The y range is read from column 0, in the first and last rows.
  const int r = nearestNode(y, S.at(0, 0).y, S.at(0, S.ny() - 1).y, S.ny());
  for (int i = 0; i < S.nx(); ++i) {
    const specpoint &s = S.at(i, r, 0);
    R.at(i).x = s.x;
    R.at(i).val = s.val;
    R.at(i).mon = s.mon;
  }
  return R;
}

spectre CutAtX(const spectre &S, std::string_view name, double x) {
  spectre R = curve1D(name, S.ny(), S);
  if (!hasPlane(S))
    return R;
  const int c = nearestNode(x, S.at(0, 0).x, S.at(S.nx() - 1, 0).x, S.nx());
  for (int j = 0; j < S.ny(); ++j) {
    const specpoint &s = S.at(c, j, 0);
    // The cut runs along y, so the curve's abscissa takes the source's y.
    R.at(j).x = s.y;
    R.at(j).val = s.val;
    R.at(j).mon = s.mon;
  }
  return R;
}

spectre ProjectH(const spectre &S, std::string_view name, double y1, double y2) {
  spectre R = curve1D(name, S.nx(), S);
  if (!hasPlane(S))
    return R;
  for (int i = 0; i < S.nx(); ++i) {
    specpoint &r = R.at(i);
    r.x = S.at(i, 0, 0).x;
    r.val = 0;
    r.mon = 0;
    // A band with y1 > y2 admits no point, and every column sums to 0.
    for (int j = 0; j < S.ny(); ++j) {
      const specpoint &s = S.at(i, j, 0);
      if (y1 <= s.y && s.y <= y2) {
        r.val += s.val;
        r.mon += s.mon;
      }
    }
  }
  return R;
}

spectre ProjectV(const spectre &S, std::string_view name, double x1, double x2) {
  spectre R = curve1D(name, S.ny(), S);
  if (!hasPlane(S))
    return R;
  for (int j = 0; j < S.ny(); ++j) {
    specpoint &r = R.at(j);
    r.x = S.at(0, j, 0).y;
    r.val = 0;
    r.mon = 0;
    for (int i = 0; i < S.nx(); ++i) {
      const specpoint &s = S.at(i, j, 0);
      if (x1 <= s.x && s.x <= x2) {
        r.val += s.val;
        r.mon += s.mon;
      }
    }
  }
  return R;
}

double Integral1D(const spectre &s, double x1, double x2) {
  double sum = 0;
  if (!hasPlane(s))
    return sum;
  // Only row j = 0 is read, so for a 2D source this sums its first row.
  for (int i = 0; i < s.nx(); ++i) {
    const specpoint &p = s.at(i, 0, 0);
    if (x1 <= p.x && p.x <= x2)
      sum += p.val;
  }
  return sum;
}

double Integral2D(const spectre &s, double x1, double y1, double x2, double y2) {
  double sum = 0;
  if (!hasPlane(s))
    return sum;
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j) {
      const specpoint &p = s.at(i, j, 0);
      if (x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2)
        sum += p.val;
    }
  return sum;
}

std::optional<spectre> CutSegment(const spectre &S, double x1, double y1, double x2, double y2,
                                  double step, std::string_view result) {
  const char *cmd = "Cut";
  // !(step > 0) also rejects a NaN step; unlike the guard, it returns without a log line.
  if (!guards::UsableOrRefuse(cmd, S) || !(step > 0))
    return std::nullopt;
  const double length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  const auto n = guards::PointsOver(length / step);
  if (!n || !guards::ResultFits(cmd, *n, 1, 1))
    return std::nullopt;
  const int count = static_cast<int>(*n);
  // Samples start at (x1, y1) and stop one step short of (x2, y2). Example: (0,0) to (3,4) with
  // count 6 gives steps of 0.5 and 0.667, and the last sample is at (2.5, 3.333).
  const double dx = (x2 - x1) / count, dy = (y2 - y1) / count;
  spectre R;
  R.nom = std::string(result);
  R.ResetGrid(count, 1, 1);
  for (int i = 0; i < count; ++i) {
    const double xi = x1 + i * dx, yi = y1 + i * dy;
    R.at(i).x = xi;
    // Only x and val are filled, each val interpolated from the image at the sample's (x, y).
    R.at(i).val = S.Interp2D(xi, yi);
  }
  return R;
}

std::optional<spectre> PlaneOf3D(const spectre &S, std::string_view result, double plane,
                                 std::string_view mode) {
  const char *cmd = "Spectre3DTo2D";
  if (!guards::UsableOrRefuse(cmd, S))
    return std::nullopt;
  // The plane number is rounded half to even before the range test, so 2.5 selects plane 2 (k =
  // 1); NaN fails the test.
  const double k1 = RoundHalfEven(plane);
  if (!(k1 >= 1 && k1 <= S.nz()))
    return std::nullopt;
  const int k = static_cast<int>(k1) - 1;
  const int nx = S.nx(), ny = S.ny(), nz = S.nz();
  if (!guards::ResultFits(cmd, nx, ny, 1))
    return std::nullopt;
  spectre R;
  R.nom = std::string(result);
  R.ResetGrid(nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const specpoint &s = S.at(i, j, k);
      specpoint &r = R.at(i, j);
      r.x = s.x;
      r.y = s.y;
      r.z = s.z;
      r.val = s.val;
    }
  R.com = S.com;
  R.typX = S.typX;
  R.typY = S.typY;
  R.typZ = S.typZ;
  for (const specparam &p : S.params)
    R.StoreParam(p.name(), p.pval);
  const bool hasAxis = nx > 0 && ny > 0;
  // z of plane kk, read at node (0, 0); 0 when the plane has no point.
  auto zAt = [&](int kk) { return hasAxis ? S.at(0, 0, kk).z : 0.0; };
  R.StoreParam("lt", zAt(k));
  if (mode == kPlaneNormByCount) {
    R.moniteur = S.moniteur / nz;
    R.StoreParam("NormMoniteur", 1);
  } else if (mode == kPlaneNormByInterval) {
    // Width of this plane's z interval; the first plane is measured from 0. Example: z = 1, 2, 4
    // and k = 2 give width 2, so the monitor is scaled by 2/4.
    const double width = k > 0 ? zAt(k) - zAt(k - 1) : zAt(0);
    R.moniteur = S.moniteur * width / zAt(nz - 1);
    R.StoreParam("NormMoniteur", 2);
  } else {
    R.moniteur = S.moniteur;
    R.StoreParam("NormMoniteur", 0);
  }
  return R;
}

} // namespace dravone
