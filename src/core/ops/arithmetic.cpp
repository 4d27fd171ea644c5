#include "ops/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "io/text.h"
#include "model/log.h"
#include "model/rounding.h"
#include "ops/op_guards.h"

namespace dravone {

namespace {

bool sameShape(const spectre &a, const spectre &b) {
  return a.nx() == b.nx() && a.ny() == b.ny() && a.nz() == b.nz();
}

struct TypeTags {
  std::string x, y, z;
  explicit TypeTags(const spectre &s) : x(s.typX), y(s.typY), z(s.typZ) {}
  void applyTo(spectre &s) const {
    s.typX = x;
    s.typY = y;
    s.typZ = z;
  }
};

// The result of an updating operation: the existing spectrum of that name
// resized to the first operand's grid, or a new one. Never frees a spectrum,
// so pointers to the operands stay valid.
spectre *updatingResult(spectlist &ws, std::string_view name, const spectre &first) {
  const int nx = first.nx(), ny = first.ny(), nz = first.nz();
  if (spectre *r = ws.find(name)) {
    r->resize(nx, ny, nz);
    return r;
  }
  return ws.slot(ws.NewSpectre(name, nx, ny, nz));
}

void copyCoordinates(specpoint &to, const specpoint &from) {
  to.x = from.x;
  to.y = from.y;
  to.z = from.z;
}

// What an updating operation does with the result's whole-spectrum monitor.
enum class Monitor { FromFirst, Kept, Times, Over };

// Both operands when they exist and have points; a missing one does nothing,
// an empty one is refused.
bool operands(spectlist &ws, std::string_view a, std::string_view b, std::string_view op,
              const spectre *&A, const spectre *&B) {
  A = ws.find(a);
  B = ws.find(b);
  if (!A || !B)
    return false;
  return guards::UsableOrRefuse(op, *A) && guards::UsableOrRefuse(op, *B) && sameShape(*A, *B);
}

template <class PointOp>
bool binaryUpdate(spectlist &ws, std::string_view a, std::string_view b, std::string_view c,
                  std::string_view name, PointOp op) {
  const spectre *A = nullptr, *B = nullptr;
  if (!operands(ws, a, b, name, A, B))
    return false;
  const TypeTags tags(*A);
  const double monitor = A->moniteur;
  spectre *R = updatingResult(ws, c, *A);
  if (!R)
    return false;
  const auto pa = A->points(), pb = B->points();
  const auto pr = R->points();
  for (std::size_t n = 0; n < pr.size(); ++n) {
    const specpoint sa = pa[n], sb = pb[n];
    copyCoordinates(pr[n], sa);
    op(pr[n], sa, sb);
  }
  tags.applyTo(*R);
  R->moniteur = monitor;
  return true;
}

template <class PointOp>
bool unaryUpdate(spectlist &ws, std::string_view source, std::string_view result,
                 std::string_view name, Monitor monitorRule, double k, PointOp op) {
  const spectre *S = guards::FindIfUsable(ws, source, name);
  if (!S)
    return false;
  const TypeTags tags(*S);
  const double monitor = S->moniteur;
  spectre *R = updatingResult(ws, result, *S);
  if (!R)
    return false;
  const auto ps = S->points();
  const auto pr = R->points();
  for (std::size_t n = 0; n < pr.size(); ++n) {
    const specpoint s = ps[n];
    copyCoordinates(pr[n], s);
    op(pr[n], s);
  }
  tags.applyTo(*R);
  switch (monitorRule) {
  case Monitor::FromFirst: R->moniteur = monitor; break;
  case Monitor::Times: R->moniteur = k * monitor; break;
  case Monitor::Over: R->moniteur = monitor / k; break;
  case Monitor::Kept: break;
  }
  return true;
}

} // namespace

bool AddSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c) {
  const spectre *A = nullptr, *B = nullptr;
  if (!operands(ws, a, b, "AddSpectra", A, B))
    return false;
  const int nx = A->nx(), ny = A->ny(), nz = A->nz();
  // The sum is computed before any slot changes: an operand may itself be
  // named like the scratch spectrum or like the result.
  std::vector<specpoint> sum(A->points().begin(), A->points().end());
  const auto pb = B->points();
  for (std::size_t n = 0; n < sum.size(); ++n) {
    sum[n].val += pb[n].val;
    sum[n].mon += pb[n].mon;
  }
  const double monitor = A->moniteur + B->moniteur;
  const TypeTags tags(*A);

  const int scratch = ws.NewSpectre(kSumScratchName, nx, ny, nz);
  if (scratch < 1)
    return false;
  spectre &tmp = *ws.slot(scratch);
  std::copy(sum.begin(), sum.end(), tmp.points().begin());
  tmp.moniteur = monitor;

  const int slot = ws.NewSpectre(c, nx, ny, nz);
  if (slot < 1) {
    ws.FreeSlot(scratch);
    return false;
  }
  spectre &R = *ws.slot(slot);
  tags.applyTo(R);
  std::copy(sum.begin(), sum.end(), R.points().begin());
  R.moniteur = monitor;
  // A result named like the scratch spectrum has taken its place.
  if (slot != scratch)
    ws.FreeSlot(scratch);
  return true;
}

bool SubSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c) {
  return binaryUpdate(
      ws, a, b, c, "SubSpectra",
      [](specpoint &r, const specpoint &pa, const specpoint &pb) { r.val = pa.val - pb.val; });
}

bool MulSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c) {
  return binaryUpdate(ws, a, b, c, "MulSpectra",
                      [](specpoint &r, const specpoint &pa, const specpoint &pb) {
                        r.val = pa.val * pb.val;
                        r.mon = pa.mon * pb.mon;
                      });
}

bool DivSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c) {
  return binaryUpdate(ws, a, b, c, "DivSpectra",
                      [](specpoint &r, const specpoint &pa, const specpoint &pb) {
                        r.val = pb.val == 0 ? 0.0 : pa.val / pb.val;
                      });
}

bool ScalAdd(spectlist &ws, std::string_view source, std::string_view result, double k) {
  return unaryUpdate(ws, source, result, "ScalAdd", Monitor::FromFirst, k,
                     [k](specpoint &r, const specpoint &s) {
                       r.val = s.val + k;
                       r.mon = s.mon;
                     });
}

bool ScalSub(spectlist &ws, std::string_view source, std::string_view result, double k) {
  return unaryUpdate(ws, source, result, "ScalSub", Monitor::Kept, k,
                     [k](specpoint &r, const specpoint &s) {
                       r.val = s.val - k;
                       r.mon = s.mon;
                     });
}

bool ScalMul(spectlist &ws, std::string_view source, std::string_view result, double k) {
  return unaryUpdate(ws, source, result, "ScalMul", Monitor::Times, k,
                     [k](specpoint &r, const specpoint &s) {
                       r.val = k * s.val;
                       r.mon = k * s.mon;
                     });
}

bool ScalDiv(spectlist &ws, std::string_view source, std::string_view result, double k) {
  if (k == 0)
    return false;
  return unaryUpdate(ws, source, result, "ScalDiv", Monitor::Over, k,
                     [k](specpoint &r, const specpoint &s) {
                       r.val = s.val / k;
                       r.mon = s.mon / k;
                     });
}

bool SqrtSpectre(spectlist &ws, std::string_view source, std::string_view result) {
  return unaryUpdate(ws, source, result, "SqrtSpectre", Monitor::Kept, 0,
                     [](specpoint &r, const specpoint &s) {
                       r.val = std::sqrt(s.val);
                       r.mon = s.mon;
                     });
}

bool PosSpectre(spectlist &ws, std::string_view source, std::string_view result) {
  return unaryUpdate(ws, source, result, "PosSpectre", Monitor::Kept, 0,
                     [](specpoint &r, const specpoint &s) {
                       r.val = s.val >= 0 ? s.val : 0.0;
                       r.mon = s.mon;
                     });
}

namespace {

// Half width of the smoothing window, or -1 for a width that cannot be used.
// Widths wider than the grid are clamped: the window then fits nowhere.
long long halfWindow(double width, int extent) {
  if (!(width > 0) || !std::isfinite(width))
    return -1;
  const double h = RoundHalfEven((width - 1) / 2);
  return static_cast<long long>(std::min(h, static_cast<double>(extent)));
}

} // namespace

namespace {

// Logs the refusal of a width that cannot be used; true when usable.
bool usableWidth(std::string_view command, double width) {
  if (width > 0 && std::isfinite(width))
    return true;
  LogLine("!! " + std::string(command) + ": invalid width " + FormatG15(width) +
          " (a finite width above 0 is needed)");
  return false;
}

// A free-standing result named `name` on `source`'s grid (its first row for
// a curve, its first plane for an image) holding its coordinates, values and
// type tags.
spectre copyOfGrid(const spectre &source, std::string_view name, bool image) {
  const int ny = image ? source.ny() : 1;
  spectre r;
  r.nom = std::string(name);
  r.ResetGrid(source.nx(), ny, 1);
  r.typX = source.typX;
  if (image)
    r.typY = source.typY;
  if (source.nz() > 0 && source.ny() >= ny)
    for (int i = 0; i < source.nx(); ++i)
      for (int j = 0; j < ny; ++j) {
        const specpoint &s = source.at(i, j, 0);
        specpoint &p = r.at(i, j);
        p.x = s.x;
        if (image)
          p.y = s.y;
        p.val = s.val;
      }
  return r;
}

} // namespace

std::optional<spectre> Smooth1D(const spectre &source, double width, std::string_view result) {
  if (!guards::UsableOrRefuse("Smooth1D", source) || !usableWidth("Smooth1D", width))
    return std::nullopt;
  const int n = source.nx();
  const long long h = halfWindow(width, n);
  spectre R = copyOfGrid(source, result, false);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[i] = R.at(i).val;
  for (long long i = h; i < n - h; ++i) {
    double sum = 0;
    for (long long m = i - h; m <= i + h; ++m)
      sum += v[m];
    R.at(static_cast<int>(i)).val = sum / width;
  }
  return R;
}

std::optional<spectre> Smooth2D(const spectre &source, double width, std::string_view result) {
  if (!guards::UsableOrRefuse("Smooth2D", source) || !usableWidth("Smooth2D", width))
    return std::nullopt;
  const int nx = source.nx(), ny = source.ny();
  const long long h = halfWindow(width, std::max(nx, ny));
  spectre R = copyOfGrid(source, result, true);
  if (2 * h >= nx || 2 * h >= ny)
    return R; // the window fits nowhere
  // The square's sum in two passes, the window's columns first: the work
  // grows with the width, not with its square, so a wide window on a large
  // image stays a matter of seconds.
  const spectre &S = source;
  const int rows = ny - 2 * static_cast<int>(h);
  std::vector<double> columnSums(static_cast<std::size_t>(nx) * static_cast<std::size_t>(rows));
  for (int a = 0; a < nx; ++a)
    for (int r = 0; r < rows; ++r) {
      double sum = 0;
      for (long long b = r; b <= r + 2 * h; ++b)
        sum += S.at(a, static_cast<int>(b), 0).val;
      columnSums[static_cast<std::size_t>(a) * rows + r] = sum;
    }
  const double area = width * width;
  for (long long i = h; i < nx - h; ++i)
    for (int r = 0; r < rows; ++r) {
      double sum = 0;
      for (long long a = i - h; a <= i + h; ++a)
        sum += columnSums[static_cast<std::size_t>(a) * rows + r];
      R.at(static_cast<int>(i), static_cast<int>(h) + r).val = sum / area;
    }
  return R;
}

} // namespace dravone
