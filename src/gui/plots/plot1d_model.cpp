/*
 * The 1D plot window's computations, with no widget involved. BuildCurve turns the first row of a
 * spectrum into scaled series. ValueSpan and AutoAxisRange turn those series into axis ranges, and
 * CursorIntegral and NearestPoint read them back for the cursors. ZoomStack is the only type with
 * state: it keeps the X view history between calls. The remaining functions pick the file for
 * "Get", delete spectra from a spectlist and report what the selectors should show, and run the
 * formula box.
 */
#include "plots/plot1d_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>

#include "interp/formula.h"
#include "io/ascii_files.h"
#include "io/text.h"

namespace dravone::gui {

// ldexp gives the exact power 2^(v-6): v = 6 gives 1, v = 1 gives 1/32, v = 31 gives 2^25.
double ScaleFactor(int v) { return std::ldexp(1.0, v - kScaleDefault); }

// The inner max keeps std::clamp valid when max < min; the result is then min.
int ClampScale(int v, int min, int max) { return std::clamp(v, min, std::max(min, max)); }

// Exponents below 6 take a fraction. Larger ones give 2^(power % 10) with a "k" or "M" suffix,
// padded to four characters. For example, v = 22 gives power 16, value 2^6 = 64 and the text "
// 64k"; v = 6 gives "   1".
std::string ScaleLabel(int v) {
  static constexpr std::array<const char *, 5> kFractions = {"1/32", "1/16", " 1/8", " 1/4",
                                                             " 1/2"};
  v = ClampScale(v);
  if (v < kScaleDefault)
    return kFractions[static_cast<std::size_t>(v - 1)];
  const int power = v - kScaleDefault; // 0..25
  const char *unit = power >= 20 ? "M" : power >= 10 ? "k" : "";
  const long value = 1L << (power % 10);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*ld%s", *unit ? 3 : 4, value, unit);
  return buf;
}

namespace {

bool plotsEveryPoint(std::string_view typX) {
  return typX == "raw" || typX == "RMNdir" || typX == "RMN" || typX == "FFT";
}

// Complex only when the spectrum has exactly one parameter and that parameter is named "Complex".
bool isComplex(const spectre &s) { return s.nbparams() == 1 && s.params[0].name() == "Complex"; }

void reserve(Series &series, std::size_t n) {
  series.x.reserve(n);
  series.y.reserve(n);
}

} // namespace

CurveSeries BuildCurve(const spectre &s, int v, bool logX) {
  CurveSeries out;
  BuildCurve(s, v, logX, out);
  return out;
}

void BuildCurve(const spectre &s, int v, bool logX, CurveSeries &out) {
  // Everything is reset first, the names included, so a reused CurveSeries never keeps points, a
  // part name or the complex flag from an earlier spectrum.
  for (Series *series : {&out.curve, &out.imaginary}) {
    series->name.clear();
    series->x.clear();
    series->y.clear();
  }
  out.complex = false;
  out.curve.name = s.nom;
  // With no row or no plane there is no point to read, and the curve keeps only its name.
  if (s.ny() < 1 || s.nz() < 1)
    return;
  const double f = ScaleFactor(v);
  const int nx = s.nx();
  // Points of the first row are nz records apart.
  const std::span<const specpoint> all = s.points();
  const std::size_t stride = static_cast<std::size_t>(s.ny()) * static_cast<std::size_t>(s.nz());
  // point(i) reads record i * ny * nz. For example, with ny = 3 and nz = 2, point 2 is record 12.
  const auto point = [&](int i) -> const specpoint & {
    return all[static_cast<std::size_t>(i) * stride];
  };
  if (plotsEveryPoint(s.typX)) {
    reserve(out.curve, static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i) {
      const specpoint &p = point(i);
      // Only the curve drops points with x <= 0 on a log axis; the imaginary loop below adds all
      // nx points.
      if (logX && p.x <= 0)
        continue;
      out.curve.x.push_back(p.x);
      out.curve.y.push_back(f * p.val);
    }
    if (isComplex(s)) {
      out.complex = true;
      out.curve.name = s.nom + "_re";
      out.imaginary.name = s.nom + "_im";
      reserve(out.imaginary, static_cast<std::size_t>(nx));
      for (int i = 0; i < nx; ++i) {
        out.imaginary.x.push_back(point(i).x);
        out.imaginary.y.push_back(f * point(i).mon);
      }
    }
  } else if (s.typX == "reflec") {
    // Points appended one by one: 1..curI are the filled ones.
    const int last = std::min(s.curI, nx - 1);
    // Index 0 is never plotted. Capping at nx - 1 keeps a large curI inside the row, and curI < 1
    // leaves the curve empty.
    for (int i = 1; i <= last; ++i) {
      out.curve.x.push_back(point(i).x);
      out.curve.y.push_back(f * point(i).val);
    }
  } else {
    reserve(out.curve, static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i) {
      out.curve.x.push_back(point(i).x);
      out.curve.y.push_back(f * point(i).val);
    }
  }
}

std::string ReadoutText(double value) { return FormatG15(value); }

// lo and hi start at +inf and -inf, so a span that accepts no value keeps lo > hi and reports
// empty().
void ValueSpan::add(const std::vector<double> &values, bool positiveOnly) {
  for (double v : values) {
    if (!std::isfinite(v) || (positiveOnly && v <= 0))
      continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

std::pair<double, double> AutoAxisRange(const ValueSpan &span, bool log, double margin) {
  double lo = span.lo, hi = span.hi;
  // A flat span is widened: on a log axis 10 becomes 5..20; on a linear one 10 becomes 9.5..10.5
  // and 0 becomes -1..1.
  if (lo == hi) {
    if (log)
      return {lo / 2, hi * 2};
    const double d = lo == 0 ? 1.0 : 0.05 * std::fabs(lo);
    return {lo - d, hi + d};
  }
  if (log)
    return {lo / (1 + margin), hi * (1 + margin)};
  // Scaled before subtracting: spans near the largest doubles stay finite.
  const double d = margin * hi - margin * lo;
  return {lo - d, hi + d};
}

// Commas become dots and leading blanks and tabs are dropped before NumericPrefix reads, so "
// 3,5e2" is read as "3.5e2".
double ReadNumber(std::string_view text) {
  std::string t(text);
  std::replace(t.begin(), t.end(), ',', '.');
  std::string_view v = t;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
    v.remove_prefix(1);
  return NumericPrefix(v);
}

// The interval is open at x1 and closed at x2, so x1 >= x2 sums nothing. Unsorted points are
// summed in ascending x through a stable index sort, with equal x kept in insertion order; the
// order only affects floating-point rounding.
double CursorIntegral(const Series &series, double x1, double x2) {
  const std::size_t n = series.size();
  double sum = 0;
  auto add = [&](std::size_t i) {
    if (x1 < series.x[i] && series.x[i] <= x2)
      sum += series.y[i];
  };
  if (std::is_sorted(series.x.begin(), series.x.end())) {
    for (std::size_t i = 0; i < n; ++i)
      add(i);
    return sum;
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return series.x[a] < series.x[b]; });
  for (std::size_t i : order)
    add(i);
  return sum;
}

int NearestPoint(const Series &series, double x) {
  int best = -1;
  double distance = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const double d = std::fabs(series.x[i] - x);
    // The strict < keeps the first of two equally distant points.
    if (best < 0 || d < distance) {
      best = static_cast<int>(i);
      distance = d;
    }
  }
  return best;
}

bool ZoomStack::zoomIn(const Entry &current, double a, double b) {
  // Entry 0 is refreshed whenever the stack is at level 0, even if the zoom is then rejected.
  if (level_ == 0)
    entries_[0] = current;
  if (b <= a)
    return false;
  // At level 15 the zooms in 2..15 move down to 1..14, dropping entry 1. The level stays 15 and
  // the new zoom overwrites entry 15.
  if (level_ + 1 >= kEntries)
    std::move(entries_.begin() + 2, entries_.end(), entries_.begin() + 1); // forget the oldest zoom
  else
    ++level_;
  // The zoom range also becomes the cursor positions of the new entry.
  entries_[static_cast<std::size_t>(level_)] = Entry{a, b, a, b};
  return true;
}

std::optional<ZoomStack::Entry> ZoomStack::zoomOut() {
  if (level_ < 1)
    return std::nullopt;
  // The result is the entry one level below, which becomes the current level; from level 1 that is
  // the saved pre-zoom view.
  const double xmin = entries_[static_cast<std::size_t>(level_ - 1)].xmin;
  --level_;
  Entry e = entries_[static_cast<std::size_t>(level_)];
  e.xmin = xmin;
  return e;
}

std::optional<std::string> ChooseNumberedFile(std::vector<std::string> names, int number) {
  // Names are sorted by plain byte order, and a match is any substring. For number 1, "run1" and
  // "run12" both match, and "run1" wins because it sorts first.
  std::sort(names.begin(), names.end());
  const std::string key = std::to_string(number);
  for (const std::string &n : names)
    if (n.find(key) != std::string::npos)
      return n;
  return std::nullopt;
}

std::optional<std::string> FindNumberedFile(const std::string &folder, int number) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // An error opening or walking the folder ends the listing quietly, so a missing folder yields
  // nothing. is_regular_file follows symbolic links.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec))
      names.push_back(it->path().filename().string());
  const auto chosen = ChooseNumberedFile(std::move(names), number);
  if (!chosen)
    return std::nullopt;
  return (fs::path(folder) / *chosen).string();
}

namespace {

bool isCut(std::string_view name) {
  return std::any_of(kCutNames.begin(), kCutNames.end(),
                     [&](std::string_view c) { return SameName(c, name); });
}

} // namespace

void DeleteAllButCuts(spectlist &list, std::array<std::string, kSlots> &selectors) {
  std::vector<std::string> deleted;
  // This walks every slot of the list, not the four curve slots. It records the names it frees so
  // the selectors can be checked afterwards.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre *s = list.slot(n); s && !isCut(s->nom)) {
      deleted.push_back(s->nom);
      list.FreeSlot(n);
    }
  for (std::size_t k = 0; k < selectors.size(); ++k) {
    const bool wasDeleted = std::any_of(deleted.begin(), deleted.end(), [&](const std::string &d) {
      return SameName(d, selectors[k]);
    });
    // A selector is replaced only when its name was freed and IndexOf no longer finds it. Selector
    // k = 0..3 takes the k-th cut name.
    if (wasDeleted && list.IndexOf(selectors[k]) < 0)
      selectors[k] = std::string(kCutNames[k]);
  }
}

std::optional<std::string> DeleteCurve(spectlist &list, std::string_view name) {
  if (list.IndexOf(name) < 0)
    return std::nullopt;
  list.DeleteSpectre(name);
  // Slot 1 may now hold a different spectrum; its name is what the selector shows.
  const spectre *first = list.slot(1);
  return first ? first->nom : std::string();
}

std::vector<std::string> SpectrumNames(const spectlist &list) {
  std::vector<std::string> names;
  // Empty slots are skipped, so an index into the result is not a slot number.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre *s = list.slot(n))
      names.push_back(s->nom);
  return names;
}

std::string CurveTooltip(const spectre &s) {
  std::string tip = s.com;
  for (const specparam &p : s.params) {
    tip += '\n';
    tip += p.name();
    tip += " : ";
    tip += FormatG15(p.pval);
  }
  return tip;
}

std::optional<std::string> RunFormulaBox(spectlist &list, std::string_view formula, bool autoSave,
                                         const std::string &folder) {
  // Evaluation comes first, so a formula error propagates before anything is saved.
  EvalFormula(list, formula);
  if (!autoSave)
    return std::nullopt;
  const std::size_t eq = formula.find('=');
  if (eq == std::string_view::npos)
    return std::nullopt;
  std::string_view name = formula.substr(0, eq);
  // Only spaces are trimmed. "b = a*2" names b and writes folder/b.txt; a formula with no "=", a
  // blank name or no spectrum of that name writes nothing.
  while (!name.empty() && name.back() == ' ')
    name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  const spectre *s = list.find(name);
  if (!s || name.empty())
    return std::nullopt;
  const std::string path = (std::filesystem::path(folder) / (std::string(name) + ".txt")).string();
  SaveAscii1D(*s, path);
  return path;
}

} // namespace dravone::gui
