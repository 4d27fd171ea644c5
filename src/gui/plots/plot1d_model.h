#pragma once
// What the 1D plot window computes, apart from any widget: which points of a
// spectrum go into which series, the scale factor of a curve slot, the cursor
// texts and the integral between the cursors, the X zoom stack, the file the
// "Get" command picks, the delete rules and the formula box.
//
// The window keeps four curve slots A to D. Slot s (0..3) draws its curve in
// series s and, for a complex spectrum, the imaginary part in series s + 4.

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/spectlist.h"

namespace dravone::gui {

inline constexpr int kSlots = 4;
inline constexpr int kScaleMin = 1;
inline constexpr int kScaleMax = 31;
inline constexpr int kScaleDefault = 6;

// Points of one series in the order they were added.
struct Series {
  std::string name;
  std::vector<double> x, y;
  std::size_t size() const { return x.size(); }
};

// The series of one curve slot: the curve and, for complex spectra, the
// imaginary part (empty otherwise).
struct CurveSeries {
  Series curve;
  Series imaginary;
  bool complex = false;
};

// Plotted factor 2^(v-6) of scale exponent v.
double ScaleFactor(int v);
// v clamped to min..max.
int ClampScale(int v, int min = kScaleMin, int max = kScaleMax);
// The four-character factor label of v ("1/32" ... "   1" ... " 32M").
std::string ScaleLabel(int v);

// The series a slot shows for `s` at scale exponent v. Axis types "raw",
// "RMNdir", "RMN" and "FFT" plot every point of the first row (with a
// logarithmic X axis only x > 0) and split complex spectra into name + "_re"
// and name + "_im" (mon); "reflec" plots the points 1..curI appended so far;
// any other type plots every point of the first row.
CurveSeries BuildCurve(const spectre &s, int v, bool logX);
// The same into `out`, reusing its storage: replotting large curves then
// allocates nothing.
void BuildCurve(const spectre &s, int v, bool logX, CurveSeries &out);

// Text of a read-out box (cursor positions and values, integral, monitor):
// the shortest form that reads back as `value`, at most 15 significant
// digits, without padding zeros, so that a box narrower than a padded text
// never hides the leading digits.
std::string ReadoutText(double value);
// Number read back from a text box ("." or "," as decimal mark); 0 when none.
double ReadNumber(std::string_view text);

// Extent of the finite values of some series; on a logarithmic axis only
// the positive ones count. An infinite or NaN value never widens an axis.
struct ValueSpan {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(const std::vector<double> &values, bool positiveOnly);
  bool empty() const { return !(lo <= hi); }
};
// The automatic range of an axis over `span` (not empty): `margin` of the
// span on each side on a linear axis, a factor 1 + `margin` on a logarithmic
// one. A flat span is widened by 5 % of its value (by 1 around 0) so that a
// single point sits inside the chart. The result depends on the data only:
// replotting any number of times gives the same range.
std::pair<double, double> AutoAxisRange(const ValueSpan &span, bool log, double margin);

// Sum of the plotted y of the points with x1 < x <= x2, in x order.
double CursorIntegral(const Series &series, double x1, double x2);
// Index of the point of `series` nearest to x (-1 for an empty series).
int NearestPoint(const Series &series, double x);

// X zoom history: entry 0 holds the view before the first zoom, entries 1..15
// the zooms; the oldest zoom is forgotten when a sixteenth comes.
class ZoomStack {
public:
  static constexpr int kEntries = 16;
  struct Entry {
    double xmin = 0, xmax = 0, cursor1 = 0, cursor2 = 0;
  };
  // Zooms to [a, b] (the cursor positions); `current` is the view now. False
  // (nothing changes) when b <= a.
  bool zoomIn(const Entry &current, double a, double b);
  // The view one level out, or nothing at level 0.
  std::optional<Entry> zoomOut();
  int level() const { return level_; }
  const Entry &entry(int n) const { return entries_[static_cast<std::size_t>(n)]; }

private:
  std::array<Entry, kEntries> entries_{};
  int level_ = 0;
};

// First name, in alphabetical order, that contains `number` in decimal.
std::optional<std::string> ChooseNumberedFile(std::vector<std::string> names, int number);
// The same over the regular files of a folder; the full path.
std::optional<std::string> FindNumberedFile(const std::string &folder, int number);

// The cut spectra the 2D window rewrites; Delete All keeps them.
inline constexpr std::array<std::string_view, 6> kCutNames = {"C1H", "C1V", "C2H",
                                                              "C2V", "PH",  "PV"};
// Deletes every spectrum except the cuts. A selector text naming a deleted
// spectrum becomes "C1H", "C1V", "C2H" or "C2V" (A..D).
void DeleteAllButCuts(spectlist &list, std::array<std::string, kSlots> &selectors);
// Deletes the spectrum `name`; returns what the selector shows afterwards:
// the name of the spectrum in slot 1, or "" when slot 1 is empty. Nothing
// (and no change) when no spectrum has that name.
std::optional<std::string> DeleteCurve(spectlist &list, std::string_view name);

// Names for the selector lists: the spectra of slots 1..999 in slot order.
std::vector<std::string> SpectrumNames(const spectlist &list);
// Selector tooltip: com, then one line "pname : pval" per parameter.
std::string CurveTooltip(const spectre &s);

// The formula box: EvalFormula on `list`; with `autoSave`, a result named by
// the text before the first "=" is written with SaveAscii1D to
// folder/<name>.txt. Returns the file written, if any. Formula errors
// propagate to the caller.
std::optional<std::string> RunFormulaBox(spectlist &list, std::string_view formula, bool autoSave,
                                         const std::string &folder = ".");

} // namespace dravone::gui
