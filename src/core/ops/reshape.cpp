/*
 * Builds reshaped spectra: maps assembled from files or from two maps, sub-ranges cut out, curves
 * turned into map rows or columns, maps grown by one row or column, curves re-gridded or
 * resampled, axes rewritten, maps mirrored in place, and two curves spliced. Each operation first
 * checks its inputs with the guards. It then sizes a new spectrum with NewResult under the asked
 * name. The copying operations fill it by turning each source coordinate into the grid index
 * round(offset / step) and dropping points that land off the grid. A refusal returns an empty
 * optional or false before any result exists, and warnings travel beside the result in
 * ResultWithWarnings.
 */
#include "ops/reshape.h"

#include <algorithm>
#include <cmath>

#include "io/text.h"
#include "model/log.h"
#include "ops/op_guards.h"

namespace dravone {

using namespace guards;

namespace {

const char *const kSizesNotCompatible = "Spectra sizes are not compatible!";

std::string IntText(int k) { return std::to_string(k); }

// Regular step inferred from the ends of the first axis.
double StepFromEnds(const spectre &s) { return (s.at(s.nx() - 1).x - s.at(0).x) / (s.nx() - 1); }

} // namespace

// Each number k from first to last, stepping by the rounded step, names one file, dir + base + k +
// suffix, and its curve becomes row round((k - first) / step). For first 10, step 2 and last 16,
// files 10, 12, 14 and 16 fill rows 0 to 3, and those rows get x values 0, 2, 4 and 6. The map has
// as many columns as the first curve has points.
std::optional<spectre> Concat1D(const std::string &dir, const std::string &base, double first,
                                double step, double last, const std::string &suffix,
                                std::string_view result, const SpectrumFileLoader &load) {
  const char *cmd = "concat1D";
  const auto k0 = RoundToInt(first);
  const auto kl = RoundToInt(last);
  const auto advance = RoundToInt(step);
  // An empty RoundToInt result stops the command. So does a step that rounds below 1, such as 0.4,
  // since k could then never advance.
  if (!k0 || !kl || !advance || *advance < 1) {
    Refuse(cmd, "the numbers must be finite and the step at least 1");
    return std::nullopt;
  }
  if (*kl < *k0) {
    Refuse(cmd, "the last number comes before the first");
    return std::nullopt;
  }
  // Rows in 64 bits: the numbers may span the whole int range.
  const auto span = PointsOver((static_cast<double>(*kl) - *k0) / step);
  if (!span || !ResultFits(cmd, *span, 1, 1))
    return std::nullopt;
  const int rows = static_cast<int>(*span);
  if (!load) {
    Refuse(cmd, "no spectrum file reader is available");
    return std::nullopt;
  }

  // Every curve is read before the map is made, so that a missing or short
  // file leaves the workspaces as they were.
  struct Row {
    int row;
    long long number;
    spectre curve;
  };
  std::vector<Row> curves;
  // k is 64-bit, so adding the step after a last number near the top of the int range cannot
  // overflow before the loop test.
  for (long long k = *k0; k <= *kl; k += *advance) {
    const std::string name = base + IntText(static_cast<int>(k)) + suffix;
    const std::string file = dir + name;
    if (!FileIsReadable(file)) {
      LogLine("!! echec ouverture : " + file + " n'existe pas");
      return std::nullopt;
    }
    spectre c;
    c.nom = name;
    // The loader fills a fresh one-point spectrum named after the file, not the spectrum left by
    // the previous file.
    c.resize(1, 1, 1);
    c.Reset();
    load(c, file);
    if (!UsableOrRefuse(cmd, c))
      return std::nullopt;
    // The row uses the unrounded step while k advances by the rounded one, so the row is checked
    // against the map rather than assumed to fit.
    const auto row = RoundToInt(static_cast<double>(k - *k0) / step);
    if (!row || !InRange(*row, rows)) {
      Refuse(cmd, "row of " + file + " falls outside the map");
      return std::nullopt;
    }
    // Later curves may be longer, and only their first m points are copied; a shorter curve would
    // be read past its end, so it is refused.
    if (!curves.empty() && c.nx() < curves.front().curve.nx()) {
      Refuse(cmd, file + " holds fewer points than the first file");
      return std::nullopt;
    }
    curves.push_back({*row, k, std::move(c)});
  }

  // Rows that no file lands on keep the values NewResult gave them.
  const int m = curves.front().curve.nx();
  auto r = NewResult(cmd, result, rows, m, 1);
  if (!r)
    return std::nullopt;
  r->typX = "raw";
  r->typY = "raw";
  // The row coordinate is the number's offset from the first one, not the number.
  for (const Row &c : curves)
    for (int i = 0; i < m; ++i) {
      specpoint &p = r->at(c.row, i);
      p.x = static_cast<double>(c.number - *k0);
      // The column coordinate is the point's index in the curve, not its original x.
      p.y = i;
      p.val = c.curve.at(i).val;
    }
  return r;
}

// Puts a and b on one grid with a's steps, spanning from the lower of their first points to the
// higher of their last points. Every point of a and then of b is written at round((coordinate -
// minimum) / step), and points that round outside the grid are skipped. Mismatched types or steps
// only add warnings. For example, a at x 0 to 4 and b at x 3 to 7, both on step 1, give 8 columns.
ResultWithWarnings Concat2D(const spectre &a, const spectre &b, std::string_view result) {
  const char *cmd = "concat2D";
  ResultWithWarnings out;
  std::vector<std::string> &warnings = out.warnings;
  if (!UsableOrRefuse(cmd, a) || !UsableOrRefuse(cmd, b))
    return out;
  const spectre *sa = &a;
  const spectre *sb = &b;
  struct Frame {
    double x0, y0, xl, yl, dx, dy;
  };
  auto frame = [](const spectre &s) {
    const specpoint &f = s.at(0, 0);
    const specpoint &l = s.at(s.nx() - 1, s.ny() - 1);
    // A single column or row gets step 1, so the division by nx - 1 or ny - 1 never divides by
    // zero.
    return Frame{f.x,
                 f.y,
                 l.x,
                 l.y,
                 s.nx() == 1 ? 1.0 : (l.x - f.x) / (s.nx() - 1),
                 s.ny() == 1 ? 1.0 : (l.y - f.y) / (s.ny() - 1)};
  };
  const Frame fa = frame(*sa);
  const Frame fb = frame(*sb);
  if (sa->typX != sb->typX)
    warnings.emplace_back("X coordinate types not compatible");
  if (sa->typY != sb->typY)
    warnings.emplace_back("Y coordinate types not compatible");
  // Steps differing by more than 1e-8 are only reported; the grid still uses a's steps, so b's
  // points land on the nearest of a's grid lines.
  if (std::abs(fa.dx - fb.dx) > 1e-8)
    warnings.emplace_back("X step sizes not compatible");
  if (std::abs(fa.dy - fb.dy) > 1e-8)
    warnings.emplace_back("Y step sizes not compatible");

  const double xmin = std::min(fa.x0, fb.x0);
  const double ymin = std::min(fa.y0, fb.y0);
  const double xmax = std::max(fa.xl, fb.xl);
  const double ymax = std::max(fa.yl, fb.yl);
  const auto nx = RoundSize((xmax - xmin) / fa.dx + 1);
  const auto ny = RoundSize((ymax - ymin) / fa.dy + 1);
  if (!nx || !ny) {
    Refuse(cmd, "the steps of " + a.nom + " give no usable grid");
    return out;
  }
  out.result = NewResult(cmd, result, *nx, *ny, 1);
  if (!out.result)
    return out;
  spectre &r = *out.result;
  r.typX = sa->typX;
  r.typY = sa->typY;
  // a is written first, so where the maps share a cell b's value replaces a's.
  for (const spectre *s : {sa, sb})
    for (int i = 0; i < s->nx(); ++i)
      for (int j = 0; j < s->ny(); ++j) {
        const specpoint &p = s->at(i, j);
        const auto ci = RoundToInt((p.x - xmin) / fa.dx);
        const auto cj = RoundToInt((p.y - ymin) / fa.dy);
        if (!ci || !cj || !InRange(*ci, r.nx()) || !InRange(*cj, r.ny()))
          continue;
        specpoint &q = r.at(*ci, *cj);
        q.x = p.x;
        q.y = p.y;
        q.val = p.val;
      }
  return out;
}

// Copies the points of a curve with x in [x1, x2] into a new curve on the source's step, which is
// taken from the curve's ends. A point goes to index round((x - x1) / step). For x at 0, 0.5, ...,
// 10 and the range 2 to 3, the result has 3 points, and x values 2, 2.5 and 3 land at indexes 0, 1
// and 2. Slots that no source point reaches keep NewResult's values.
std::optional<spectre> Extract1D(const spectre &source, double x1, double x2,
                                 std::string_view result) {
  const char *cmd = "extract1D";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre *s = &source;
  if (s->nx() < 2) {
    Refuse(cmd, source.nom + " has fewer than 2 points");
    return std::nullopt;
  }
  const double dxs = StepFromEnds(*s);
  const auto n = RoundSize((x2 - x1) / dxs + 1);
  if (!n) {
    Refuse(cmd, "the range gives no points on the step of " + source.nom);
    return std::nullopt;
  }
  auto rp = NewResult(cmd, result, *n, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = s->typX;
  for (int i = 0; i < s->nx(); ++i) {
    const specpoint &p = s->at(i);
    if (p.x < x1 || p.x > x2)
      continue;
    const auto k = RoundToInt((p.x - x1) / dxs);
    if (!k || !InRange(*k, r.nx()))
      continue;
    r.at(*k).x = p.x;
    r.at(*k).val = p.val;
  }
  return rp;
}

// Cuts a rectangle out of a map on the map's own grid, with the steps taken from its first and
// last points. Each bound is first snapped to a grid line of the map. The result is then sized
// from the snapped bounds, and every source point inside them is copied to round((coordinate - low
// bound) / step). The bounds may be given in either order.
std::optional<spectre> Extract2D(const spectre &source, double x1, double x2, double y1, double y2,
                                 std::string_view result) {
  const char *cmd = "extract2D";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre *s = &source;
  if (s->nx() < 2 || s->ny() < 2) {
    Refuse(cmd, source.nom + " needs at least 2 x 2 points");
    return std::nullopt;
  }
  const double xmin = s->at(0, 0).x;
  const double ymin = s->at(0, 0).y;
  const double dx = (s->at(s->nx() - 1, s->ny() - 1).x - xmin) / (s->nx() - 1);
  const double dy = (s->at(s->nx() - 1, s->ny() - 1).y - ymin) / (s->ny() - 1);
  // Bounds snap to the nearest grid line at or below them, kept on the map.
  auto column = [&](double x) {
    // trunc goes toward zero. With x starting at 0 and step 0.5, a bound of 1.3 gives column
    // trunc(2.6) = 2 and snaps to that column's x, 1.0. Bounds off the map clamp to its edges, and
    // a non-finite quotient gives 0.
    const double t = std::trunc((x - xmin) / dx);
    return std::isfinite(t) ? static_cast<int>(std::clamp(t, 0.0, s->nx() - 1.0)) : 0;
  };
  auto row = [&](double y) {
    const double t = std::trunc((y - ymin) / dy);
    return std::isfinite(t) ? static_cast<int>(std::clamp(t, 0.0, s->ny() - 1.0)) : 0;
  };
  const double X1 = s->at(column(x1), 0).x;
  const double X2 = s->at(column(x2), 0).x;
  const double Y1 = s->at(0, row(y1)).y;
  const double Y2 = s->at(0, row(y2)).y;
  const double xlo = std::min(X1, X2), xhi = std::max(X1, X2);
  const double ylo = std::min(Y1, Y2), yhi = std::max(Y1, Y2);
  const auto nx = RoundSize((xhi - xlo) / dx + 1);
  const auto ny = RoundSize((yhi - ylo) / dy + 1);
  if (!nx || !ny) {
    Refuse(cmd, "the range gives no points on the grid of " + source.nom);
    return std::nullopt;
  }
  auto rp = NewResult(cmd, result, *nx, *ny, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = s->typX;
  r.typY = s->typY;
  for (int i = 0; i < s->nx(); ++i)
    for (int j = 0; j < s->ny(); ++j) {
      const specpoint &p = s->at(i, j);
      if (p.x < xlo || p.x > xhi || p.y < ylo || p.y > yhi)
        continue;
      const auto ci = RoundToInt((p.x - xlo) / dx);
      const auto cj = RoundToInt((p.y - ylo) / dy);
      if (!ci || !cj || !InRange(*ci, r.nx()) || !InRange(*cj, r.ny()))
        continue;
      specpoint &q = r.at(*ci, *cj);
      q.x = p.x;
      q.y = p.y;
      q.val = p.val;
    }
  return rp;
}

namespace {
// Turns a curve of n points into an n-by-1 map. Each point keeps its x and val, every y is set to
// the given value, and the y type becomes ytype; Convert1Dto2Drow passes y 0 and type "raw".
std::optional<spectre> CurveAsRow(const spectre &source, std::string_view result, double y,
                                  std::string ytype, const char *cmd) {
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre *c = &source;
  auto rp = NewResult(cmd, result, c->nx(), 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = c->typX;
  r.typY = std::move(ytype);
  for (int i = 0; i < c->nx(); ++i) {
    specpoint &p = r.at(i, 0);
    p.x = c->at(i).x;
    p.y = y;
    p.val = c->at(i).val;
  }
  return rp;
}
} // namespace

std::optional<spectre> Convert1Dto2Drow(const spectre &source, std::string_view result) {
  return CurveAsRow(source, result, 0, "raw", "Convert1Dto2Drow");
}

std::optional<spectre> Convert1Dto2DrowY(const spectre &source, std::string_view result, double y,
                                         std::string_view ytype) {
  return CurveAsRow(source, result, y, std::string(ytype), "Convert1Dto2DrowY");
}

// Turns a curve of n points into a 1-by-n map: the curve's x values and their type move to the y
// axis, and every x is 0.
std::optional<spectre> Convert1Dto2Dcol(const spectre &source, std::string_view result) {
  const char *cmd = "Convert1Dto2Dcol";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre *c = &source;
  auto rp = NewResult(cmd, result, 1, c->nx(), 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = "raw";
  r.typY = c->typX;
  for (int i = 0; i < c->nx(); ++i) {
    specpoint &p = r.at(0, i);
    p.x = 0;
    p.y = c->at(i).x;
    p.val = c->at(i).val;
  }
  return rp;
}

namespace {

enum class Grow { Column, Row, RowY };

// Builds a copy of the map, under the map's own name, with one more column or row, and writes the
// curve into the new column or row. The new column gets x = nx and the curve's y values. A new row
// takes the curve's x values and a y of either ny or the given y. A curve longer than the side
// only raises the warning and its extra points are ignored; a shorter one is refused after the
// warning. The types become "raw" except with Grow::RowY, which keeps the map's types.
ResultWithWarnings GrowMap(const spectre &map, const spectre &curve, Grow how, double y,
                           const char *cmd) {
  ResultWithWarnings out;
  std::vector<std::string> &warnings = out.warnings;
  if (!UsableOrRefuse(cmd, map) || !UsableOrRefuse(cmd, curve))
    return out;
  const spectre *m = &map;
  const spectre *c = &curve;
  const int nx = m->nx();
  const int ny = m->ny();
  // A new column has one point per row, so it needs ny points; a new row needs nx.
  const int side = how == Grow::Column ? ny : nx;
  if (c->nx() != side) {
    warnings.emplace_back(kSizesNotCompatible);
    if (c->nx() < side) {
      Refuse(cmd, curve.nom + " has " + IntText(c->nx()) + " points, fewer than the " +
                      IntText(side) + " of " + map.nom);
      return out;
    }
  }
  const spectre &old = map;
  // The grown size is counted in 64 bits, so nx + 1 cannot overflow int.
  const long long tx = how == Grow::Column ? nx + 1LL : nx;
  const long long ty = how == Grow::Column ? ny : ny + 1LL;
  out.result = NewResult(cmd, map.nom, tx, ty, 1);
  if (!out.result)
    return out;
  spectre *t = &*out.result;
  t->typX = how == Grow::RowY ? old.typX : "raw";
  t->typY = how == Grow::RowY ? old.typY : "raw";
  // Only x, y and val are copied; other point fields stay as NewResult made them.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const specpoint &p = old.at(i, j);
      specpoint &q = t->at(i, j);
      q.x = p.x;
      q.y = p.y;
      q.val = p.val;
    }
  if (how == Grow::Column) {
    for (int j = 0; j < ny; ++j) {
      specpoint &q = t->at(nx, j);
      q.x = nx;
      q.y = c->at(j).y;
      q.val = c->at(j).val;
    }
  } else {
    for (int i = 0; i < nx; ++i) {
      specpoint &q = t->at(i, ny);
      q.x = c->at(i).x;
      q.y = how == Grow::RowY ? y : ny;
      q.val = c->at(i).val;
    }
  }
  return out;
}

} // namespace

ResultWithWarnings AppendCol(const spectre &map, const spectre &curve) {
  return GrowMap(map, curve, Grow::Column, 0, "appendCol");
}
ResultWithWarnings AppendRow(const spectre &map, const spectre &curve) {
  return GrowMap(map, curve, Grow::Row, 0, "appendRow");
}
ResultWithWarnings AppendRowY(const spectre &map, const spectre &curve, double y) {
  return GrowMap(map, curve, Grow::RowY, y, "appendRowY");
}

// Lays a curve on the source step starting at x1, with result point i at x1 + i * step. A point
// stays 0 unless it falls within the source's x range. The source index read is i minus the number
// of result points lying below the source's first x. For a source at x 10 to 14 on step 1 and a
// five-point result from 8, the points at 8 and 9 stay 0, and those at 10, 11 and 12 take source
// points 0, 1 and 2.
std::optional<spectre> Resize1D(const spectre &source, double x1, double x2,
                                std::string_view result) {
  const char *cmd = "resize1D";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre *s = &source;
  const int n = s->nx();
  if (n < 2) {
    Refuse(cmd, source.nom + " has fewer than 2 points");
    return std::nullopt;
  }
  const double x0 = s->at(0).x;
  const double xl = s->at(n - 1).x;
  const double dxs = (xl - x0) / (n - 1);
  const auto f = PointsOver((x2 - x1) / dxs);
  if (!f) {
    Refuse(cmd, "the range gives no points on the step of " + source.nom);
    return std::nullopt;
  }
  auto rp = NewResult(cmd, result, *f, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = s->typX;
  r.typY = "raw";
  int below = 0;
  for (int i = 0; i < r.nx(); ++i) {
    specpoint &p = r.at(i);
    const double xi = x1 + i * dxs;
    p.x = xi;
    p.y = 0;
    p.val = 0;
    if (xi < x0)
      ++below;
    else if (xi <= xl && InRange(i - below, n))
      p.val = s->at(i - below).val;
  }
  return rp;
}

// Sums a curve into round((xl - x0) / step) bins of width step, each centred on x0 + i * step. For
// each bin, the code adds a partial share at each edge and the trapezoid of every whole source
// interval inside it, all divided by the source step. For a constant curve of 1 on step 1, a full
// bin sums to 2 for step 2 and to 4 for step 4, which is step / source step.
std::optional<spectre> Resample1D(const spectre &source, double step, std::string_view result) {
  const char *cmd = "resample1D";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre *s = &source;
  const int n = s->nx();
  if (n < 2 || !(step > 0)) {
    Refuse(cmd, "needs a curve of at least 2 points and a positive step");
    return std::nullopt;
  }
  const double x0 = s->at(0).x;
  const double xl = s->at(n - 1).x;
  const double dxs = (xl - x0) / (n - 1);
  const auto e = RoundSize((xl - x0) / step);
  // A curve whose last x is not above its first gives a source step that is not positive, and is
  // refused.
  if (!e || !(dxs > 0)) {
    Refuse(cmd, "the step gives no bins over " + source.nom);
    return std::nullopt;
  }
  auto rp = NewResult(cmd, result, *e, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  r.typX = s->typX;
  r.typY = "raw";
  auto x = [&](int k) { return s->at(k).x; };
  auto v = [&](int k) { return s->at(k).val; };
  // On a rising axis the first point above a bin's lower edge never moves
  // back, so the search resumes where the previous bin found it: one pass
  // over the curve instead of one per bin.
  bool rising = true;
  // One step backward anywhere turns off the resumed search for every bin.
  for (int k = 1; k < n && rising; ++k)
    rising = x(k) >= x(k - 1);
  int from = 0;
  for (int i = 0; i < r.nx(); ++i) {
    const double c = x0 + i * step;
    const double lo = c - step / 2;
    const double hi = c + step / 2;
    int k = rising ? from : 0;
    // k becomes the first point strictly above the bin's lower edge; if there is none, the bin
    // stays 0.
    while (k < n && !(x(k) > lo))
      ++k;
    from = k;
    double sum = 0;
    if (k < n) {
      sum = (x(k) - lo) * v(k) / dxs;
      for (;;) {
        // Once the next source point would reach the upper edge, the bin closes with the share
        // from x(k) to that edge, valued at v(k).
        if (x(k) + dxs >= hi) {
          sum += (hi - x(k)) * v(k) / dxs;
          break;
        }
        sum += 0.5 * v(k);
        if (++k >= n)
          break; // the bin runs past the curve's end
        sum += 0.5 * v(k);
      }
    }
    specpoint &p = r.at(i);
    p.x = c;
    p.y = 0;
    p.val = sum;
  }
  return rp;
}

// Builds a curve that starts at x0 with a point every step, each value read from Interp1DLookup of
// the source. The count comes from PointsOver of the span in steps. A count PointsOver rejects, or
// a non-finite step, is refused.
std::optional<spectre> Resample(const spectre &source, double step, std::string_view result) {
  const char *cmd = "Resample";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre &s = source;
  const double x0 = s.at(0).x;
  const double xl = s.at(s.nx() - 1).x;
  // An infinite step fits one point over any curve, but would place it at
  // x0 + 0 * inf, which is NaN.
  const auto n = PointsOver((xl - x0) / step);
  if (!n || !std::isfinite(step)) {
    Refuse(cmd, "the step gives no points over " + source.nom);
    return std::nullopt;
  }
  auto rp = NewResult(cmd, result, *n, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  const Interp1DLookup interp(s);
  for (int i = 0; i < r.nx(); ++i) {
    const double x = i == 0 ? x0 : x0 + i * step; // 0 * inf is no abscissa
    r.at(i).x = x;
    r.at(i).val = interp(x);
  }
  return rp;
}

// Builds a map on a regular grid that starts at the source's first point, with steps stepx and
// stepy and values from the source's Interp2D. The x span is read at j = 0 and the y span at i =
// 0.
std::optional<spectre> Resample2D(const spectre &source, double stepx, double stepy,
                                  std::string_view result) {
  const char *cmd = "Resample2D";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre &s = source;
  const double x0 = s.at(0, 0).x;
  const double xl = s.at(s.nx() - 1, 0).x;
  const double y0 = s.at(0, 0).y;
  const double yl = s.at(0, s.ny() - 1).y;
  const auto nx = PointsOver((xl - x0) / stepx);
  const auto ny = PointsOver((yl - y0) / stepy);
  if (!nx || !ny || !std::isfinite(stepx) || !std::isfinite(stepy)) {
    Refuse(cmd, "the steps give no usable grid over " + source.nom);
    return std::nullopt;
  }
  auto rp = NewResult(cmd, result, *nx, *ny, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  for (int i = 0; i < r.nx(); ++i)
    for (int j = 0; j < r.ny(); ++j) {
      specpoint &p = r.at(i, j);
      p.x = x0 + i * stepx;
      p.y = y0 + j * stepy;
      p.val = s.Interp2D(p.x, p.y);
    }
  return rp;
}

// Rewrites every x as origin + i * step and sets the x type, leaving y and the values as they are;
// a refused curve returns false unchanged.
bool SetX1D(spectre &curve, double origin, double step, std::string_view type) {
  if (!UsableOrRefuse("setX1D", curve))
    return false;
  spectre *s = &curve;
  for (int i = 0; i < s->nx(); ++i)
    s->at(i).x = origin + i * step;
  s->typX = std::string(type);
  return true;
}

namespace {
// Calls f on every point of every plane together with its i and j; a refused map returns false
// before f runs.
template <typename F> bool ForEachMapPoint(spectre &map, const char *cmd, F &&f) {
  if (!UsableOrRefuse(cmd, map))
    return false;
  spectre *s = &map;
  for (int i = 0; i < s->nx(); ++i)
    for (int j = 0; j < s->ny(); ++j)
      for (int k = 0; k < s->nz(); ++k)
        f(s->at(i, j, k), i, j);
  return true;
}
} // namespace

bool SetX2D(spectre &map, double origin, double step, std::string_view type) {
  if (!ForEachMapPoint(map, "setX2D", [&](specpoint &p, int i, int) { p.x = origin + i * step; }))
    return false;
  map.typX = std::string(type);
  return true;
}

bool SetY2D(spectre &map, double origin, double step, std::string_view type) {
  if (!ForEachMapPoint(map, "setY2D", [&](specpoint &p, int, int j) { p.y = origin + j * step; }))
    return false;
  map.typY = std::string(type);
  return true;
}

namespace {
// Only val and mon move, so each point keeps its coordinates: the data is mirrored while the axes
// stay in place.
void SwapValues(specpoint &a, specpoint &b) {
  std::swap(a.val, b.val);
  std::swap(a.mon, b.mon);
}
} // namespace

// Mirrors a map top to bottom in place, on every plane. Rows j and ny - 1 - j swap for each j
// below ny / 2, so with ny = 5 rows 0 and 4 swap, rows 1 and 3 swap, and row 2 stays.
bool FlipUD(spectre &map) {
  if (!UsableOrRefuse("FlipUD", map))
    return false;
  spectre *s = &map;
  const int ny = s->ny();
  for (int i = 0; i < s->nx(); ++i)
    for (int j = 0; j < ny / 2; ++j)
      for (int k = 0; k < s->nz(); ++k)
        SwapValues(s->at(i, j, k), s->at(i, ny - 1 - j, k));
  return true;
}

// Mirrors columns the same way: with nx = 4, columns 0 and 3 swap and columns 1 and 2 swap.
bool FlipLR(spectre &map) {
  if (!UsableOrRefuse("FlipLR", map))
    return false;
  spectre *s = &map;
  const int nx = s->nx();
  for (int i = 0; i < nx / 2; ++i)
    for (int j = 0; j < s->ny(); ++j)
      for (int k = 0; k < s->nz(); ++k)
        SwapValues(s->at(i, j, k), s->at(nx - 1 - i, j, k));
  return true;
}

// Splices two curves at abscissa x. The result takes a's leading points at or below x, then b's
// points from the first at or above x, searched from b's second point. It stops before b's last
// point. For a at x 0 to 5, b at x 3 to 9, both on step 1, and x = 3.5, a gives 0 to 3 and b gives
// 4 to 8, nine points in all.
std::optional<spectre> Raboutage(const spectre &a, const spectre &b, double x,
                                 std::string_view result) {
  const char *cmd = "Raboutage";
  if (!UsableOrRefuse(cmd, a) || !UsableOrRefuse(cmd, b))
    return std::nullopt;
  const spectre *sa = &a;
  const spectre *sb = &b;
  const int na = sa->nx();
  const int nb = sb->nx();
  int J = 0;
  // The walk stops at a's first point above x, so later points of a are never kept.
  while (J < na && sa->at(J).x <= x)
    ++J;
  if (J == na) {
    Refuse(cmd, "every point of " + a.nom + " lies at or below the splice abscissa");
    return std::nullopt;
  }
  int t = 1;
  // The search starts at index 1, so b's first point is never used.
  while (t < nb && sb->at(t).x < x)
    ++t;
  if (t >= nb) {
    Refuse(cmd, "no point of " + b.nom + " lies at or above the splice abscissa");
    return std::nullopt;
  }
  const int fromB = std::max(0, nb - 1 - t); // b's last point is not used
  // J is 0 when a's first point already lies above x, and fromB is 0 when the match is b's last
  // point.
  if (J + fromB == 0) {
    Refuse(cmd, "no point of " + a.nom + " or " + b.nom + " is kept");
    return std::nullopt;
  }
  auto rp = NewResult(cmd, result, J + fromB, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  for (int i = 0; i < J; ++i) {
    r.at(i).x = sa->at(i).x;
    r.at(i).val = sa->at(i).val;
  }
  for (int i = 0; i < fromB; ++i) {
    r.at(J + i).x = sb->at(t + i).x;
    r.at(J + i).val = sb->at(t + i).val;
  }
  return rp;
}

} // namespace dravone
