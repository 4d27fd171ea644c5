/*
 * Loads simulation and grid text exports into the 2D workspace: square maps (TRVN, Matlab), XYZ
 * triplets on a declared grid, Surfer ASCII grids and IsGISAXS outputs. Each loader reads the file
 * through one TextFile, checks the declared sizes against kMaxSpectrumPoints, CheckGridSize and
 * CheckDataFits before it makes its spectre, fills every point and hands it to Publish on
 * Workspace2D, returning what Publish returns. Each public loader is a function try block whose
 * handler calls RethrowNamingFile(file), so an error leaves through it. Only IsGISAXS gives three
 * spectra.
 */
#include "io/simulation_files.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "io/code_page.h"
#include "io/file_access.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

// Largest grid a free XYZ file may declare (16.8 million points, 670 MB).
constexpr std::size_t kMaxFreeGridPoints = std::size_t{1} << 24;

// Shortest data line that can hold three numbers: "0 0 0" and its line end.
constexpr std::uintmax_t kMinTripletLine = 6;

// The first N numbers of the next line, which must hold at least `count`
// numbers; fields beyond the line are 0 as with ParseNumbers.
template <std::size_t N>
std::array<double, N> needNumbers(TextFile &f, std::string_view what, std::size_t count) {
  const std::string_view line = f.needView(what);
  f.refuseDecimalComma(line);
  std::array<double, N> v{};
  std::size_t found = 0;
  // found counts the numbers among the first N fields only; when that falls short, CountNumbers
  // over the whole line decides. For example needNumbers<3>(f, what, 3) on "1 2" fails.
  ParseNumbersInto(line, v, &found);
  // Numbers may also stand beyond the first N fields.
  if (found < count && static_cast<std::size_t>(CountNumbers(line)) < count)
    f.fail("expected " + std::to_string(count) + " numbers");
  return v;
}

// A line of nothing but spaces and tabs.
bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Bounding the count by kMaxSpectrumPoints keeps the cast to int from overflowing and keeps a huge
// file from becoming a huge map.
int countLines(const std::string &file) {
  TextFile f(file);
  std::string_view line;
  long long n = 0;
  while (f.next(line))
    ++n;
  if (n > static_cast<long long>(kMaxSpectrumPoints))
    throw FileError(file, "too many lines");
  return static_cast<int>(n);
}

// Square maps of TRVN and Matlab exports: the side is the rounded square root of
// the line count, and the file must hold side x side lines.
int loadSquareMap(const std::string &file, std::string_view name, bool yFastest, bool logValues) {
  const int lines = countLines(file);
  // For example 10000 lines give a side of 100; 9999 lines give sqrt 99.995, rounded to 100, and
  // 10000 > 9999 throws. Only too few lines are refused: 10010 lines still make a 100 x 100 map.
  const int a = static_cast<int>(RoundHalfEven(std::sqrt(static_cast<double>(lines))));
  if (a < 1)
    throw FileError(file, "the file is empty");
  if (static_cast<long long>(a) * a > lines)
    throw FileError(file, std::to_string(lines) + " lines do not make a " + std::to_string(a) +
                              " x " + std::to_string(a) + " map");
  TextFile f(file);
  spectre s = MakeSpectrum(name, a, a, 1);
  const auto side = static_cast<std::size_t>(a);
  f.readRows(side * side, {3, 3}, "the map values",
             [&](std::size_t first, std::size_t count, const double *v) {
               // The running point index splits into outer = index / side and inner = index %
               // side; yFastest puts inner on the second (y) index, otherwise on the first, so
               // TRVN maps run over x fastest and Matlab maps over y.
               std::size_t outer = first / side, inner = first % side;
               for (; count > 0; --count, v += kMaxRowColumns) {
                 const int io = static_cast<int>(outer), ii = static_cast<int>(inner);
                 specpoint &p = yFastest ? s.at(io, ii, 0) : s.at(ii, io, 0);
                 p.x = v[0];
                 p.y = v[1];
                 p.z = 0;
                 // TRVN values are stored as base-10 logarithms and are restored here as 10^v.
                 p.val = logValues ? std::pow(10.0, v[2]) : v[2];
                 if (++inner == side)
                   inner = 0, ++outer;
               }
             });
  return Publish(Workspace2D(), std::move(s), file);
}

// min, step and max come from a range line; count is derived by readAxis.
struct Axis {
  double min, step, max;
  int count;
};

Axis readAxis(TextFile &f, const char *what) {
  const auto v = needNumbers<3>(f, std::string("the ") + what + " range", 3);
  Axis a{v[0], v[1], v[2], 0};
  if (a.step == 0 || !std::isfinite(a.step))
    f.fail(std::string("the ") + what + " step is zero or not finite");
  // The step must land on max: min 0, step 0.1, max 1 gives 10 + 1 = 11 points. The test !(n >= 1)
  // also refuses a NaN count.
  const double n = RoundHalfEven((a.max - a.min) / a.step) + 1;
  if (!(n >= 1) || n > static_cast<double>(kMaxSpectrumPoints))
    f.fail(std::string("the ") + what + " range gives " + FormatG15(n) + " points");
  a.count = static_cast<int>(n);
  return a;
}

} // namespace

int LoadTrvnCalc(const std::string &file, std::string_view name) try {
  return loadSquareMap(file, name, false, true);
} catch (...) {
  RethrowNamingFile(file);
}

int LoadMatlabAscii(const std::string &file, std::string_view name) try {
  return loadSquareMap(file, name, true, false);
} catch (...) {
  RethrowNamingFile(file);
}

// The grid is laid out from the two declared axes with every value 0; each later data triplet is
// snapped to its nearest cell and overwrites it, so cells with no line stay 0 and a repeated cell
// keeps its last line.
int LoadFreeXyz(const std::string &file, std::string_view name) try {
  TextFile f(file);
  std::string comment = f.need("the comment line");
  const Axis ax = readAxis(f, "x");
  const Axis ay = readAxis(f, "y");
  CheckGridSize(file, ax.count, ay.count, 1);
  // The declared grid is not backed by data lines, so it gets a tighter bound.
  if (static_cast<std::size_t>(ax.count) * static_cast<std::size_t>(ay.count) > kMaxFreeGridPoints)
    throw FileError(file, "the declared grid of " + std::to_string(ax.count) + " x " +
                              std::to_string(ay.count) + " points is too large");
  spectre s = MakeSpectrum(name, ax.count, ay.count, 1);
  s.com = TextFromFile(comment);
  for (int i = 0; i < ax.count; ++i)
    for (int j = 0; j < ay.count; ++j) {
      specpoint &p = s.at(i, j, 0);
      p.x = ax.min + i * ax.step;
      p.y = ay.min + j * ay.step;
      p.z = 0;
      p.val = 0;
    }
  // The tolerance is absolute, 1e-8 beyond either end of the range.
  const auto inside = [](double v, const Axis &a) {
    return v >= a.min - 1e-8 && v <= a.max + 1e-8;
  };
  std::string_view line;
  while (f.next(line)) {
    if (isBlank(line))
      continue;
    f.refuseDecimalComma(line);
    std::array<double, 3> v{};
    std::size_t found = 0;
    ParseNumbersInto(line, v, &found);
    if (found < 3 && CountNumbers(line) < 3)
      f.fail("expected x, y and a value");
    if (!inside(v[0], ax) || !inside(v[1], ay))
      continue;
    // Nearest cell: min 0, step 0.1 and x 0.34 give 3.4, rounded to cell 3.
    const double i = RoundHalfEven((v[0] - ax.min) / ax.step);
    const double j = RoundHalfEven((v[1] - ay.min) / ay.step);
    // A tiny step can put a point within the tolerance one cell beyond the grid.
    if (!(i >= 0 && i < ax.count && j >= 0 && j < ay.count))
      continue;
    specpoint &p = s.at(static_cast<int>(i), static_cast<int>(j), 0);
    // The point keeps the file's own coordinates, not the grid node it was snapped to.
    p.x = v[0];
    p.y = v[1];
    p.z = 0;
    p.val = v[2];
  }
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

int LoadXyzColumns(const std::string &file, std::string_view name) try {
  TextFile f(file);
  std::string comment = f.need("the comment line");
  long long nx = 0, ny = 0;
  // The file holds the comment line, a line with nx, a line with ny, then nx x ny lines of x, y
  // and value.
  if (!ParseWholeInt(f.need("the x size"), nx))
    f.fail("the x size is not an integer");
  if (!ParseWholeInt(f.need("the y size"), ny))
    f.fail("the y size is not an integer");
  CheckGridSize(file, nx, ny, 1);
  // The file must be long enough for nx x ny lines of at least kMinTripletLine bytes before the
  // spectrum is allocated.
  CheckDataFits(file, static_cast<std::uintmax_t>(nx * ny), kMinTripletLine, "data lines");
  spectre s = MakeSpectrum(name, static_cast<int>(nx), static_cast<int>(ny), 1);
  s.com = TextFromFile(comment);
  // Lines run over i fastest, then j.
  const auto columns = static_cast<std::size_t>(nx);
  f.readRows(columns * static_cast<std::size_t>(ny), {3, 3}, "all data lines",
             [&s, columns](std::size_t first, std::size_t count, const double *v) {
               std::size_t i = first % columns, j = first / columns;
               for (; count > 0; --count, v += kMaxRowColumns) {
                 specpoint &p = s.at(static_cast<int>(i), static_cast<int>(j), 0);
                 p.x = v[0];
                 p.y = v[1];
                 p.z = 0;
                 p.val = v[2];
                 if (++i == columns)
                   i = 0, ++j;
               }
             });
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

// Layout: a first line kept as the comment, nx ny, the x range, the y range, a value range that is
// read and dropped, then ny rows of nx values, a row possibly spread over several lines and ended
// by a blank line.
int LoadSurferGrd(const std::string &file, std::string_view name) try {
  TextFile f(file);
  std::string comment = f.need("the size line");
  const auto size = needNumbers<2>(f, "the size line", 2);
  // Sizes are rounded half to even, so 2.5 becomes 2 and 3.5 becomes 4.
  const double nxr = RoundHalfEven(size[0]), nyr = RoundHalfEven(size[1]);
  if (!(nxr >= 2 && nyr >= 2))
    f.fail("a Surfer grid needs at least 2 x 2 nodes");
  if (nxr > kMaxSpectrumPoints || nyr > kMaxSpectrumPoints)
    f.fail("the grid size is too large");
  CheckGridSize(file, static_cast<long long>(nxr), static_cast<long long>(nyr), 1, 2);
  const int nx = static_cast<int>(nxr), ny = static_cast<int>(nyr);
  // Every node needs at least one digit and a separator.
  CheckDataFits(file, static_cast<std::uintmax_t>(nx) * static_cast<std::uintmax_t>(ny), 2,
                "grid values");
  const auto xr = needNumbers<2>(f, "the x range", 2);
  const auto yr = needNumbers<2>(f, "the y range", 2);
  f.need("the value range");
  // Every point is written once, whole, as its value is read: the rows of
  // the file run over i, the point block over j fastest.
  spectre s = MakeUnwrittenSpectrum(name, nx, ny, 1);
  s.com = TextFromFile(comment);
  // Nodes sit on both ends of each range: x from 0 to 10 with nx 11 gives dx 1. nx and ny are at
  // least 2 here, so nx - 1 and ny - 1 are never zero.
  const double dx = (xr[1] - xr[0]) / (nx - 1), dy = (yr[1] - yr[0]) / (ny - 1);
  std::vector<double> xs(static_cast<std::size_t>(nx));
  for (int i = 0; i < nx; ++i)
    xs[static_cast<std::size_t>(i)] = xr[0] + i * dx;
  // Points are laid out with j fastest, at i * ny + j, so row j of the file goes to column +
  // filled * rowStride, point (filled, j).
  specpoint *const points = s.points().data();
  const auto rowStride = static_cast<std::size_t>(ny);
  std::string_view line;
  for (int j = 0; j < ny; ++j) {
    const double y = yr[0] + j * dy;
    specpoint *const column = points + j;
    int filled = 0;
    bool started = false;
    // A row starts at its first non-blank line and ends at the next blank line or at the end of
    // the file; values beyond nx are dropped.
    while (f.next(line)) {
      const bool blank = isBlank(line);
      if (blank && started)
        break;
      if (blank)
        continue; // blank lines before a row
      started = true;
      f.refuseDecimalComma(line);
      // The first `count` fields count, `count` being the numbers on the
      // whole line (at most 10): those parsed when the line has fewer than
      // 10 fields or 10 numbers among its first 10.
      std::array<double, 10> v{};
      std::size_t found = 0;
      const std::size_t fields = ParseNumbersInto(line, v, &found);
      const int count = fields < v.size() || found == v.size() ? static_cast<int>(found)
                                                               : std::min(CountNumbers(line), 10);
      for (int k = 0; k < count && filled < nx; ++k, ++filled)
        column[static_cast<std::size_t>(filled) * rowStride] = specpoint{
            1.0, xs[static_cast<std::size_t>(filled)], y, 0.0, v[static_cast<std::size_t>(k)]};
    }
    // Because a short row throws, every point of the unwritten spectrum has been written before it
    // is published. For example nx 5 and a first row of 4 values gives "row 1 of the grid holds 4
    // of 5 values".
    if (filled < nx)
      throw FileError(file, "row " + std::to_string(j + 1) + " of the grid holds " +
                                std::to_string(filled) + " of " + std::to_string(nx) + " values");
  }
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

// Layout: 11 lines skipped, a line of nine numbers whose eighth and ninth are nx and ny, 61 more
// lines skipped, then nx x ny lines of eight columns.
std::vector<int> LoadIsGisaxs(const std::string &file, std::string_view name) try {
  TextFile f(file);
  f.skip(11, "the size line");
  const auto size = needNumbers<9>(f, "the size line", 9);
  const double nxr = RoundHalfEven(size[7]), nyr = RoundHalfEven(size[8]);
  if (!(nxr >= 1 && nyr >= 1 && nxr <= kMaxSpectrumPoints && nyr <= kMaxSpectrumPoints))
    f.fail("invalid grid size " + FormatG15(nxr) + " x " + FormatG15(nyr));
  const auto nx = static_cast<long long>(nxr), ny = static_cast<long long>(nyr);
  CheckGridSize(file, nx, ny, 1);
  // Each of the nx x ny data lines is taken as at least 16 bytes when the file size is checked.
  CheckDataFits(file, static_cast<std::uintmax_t>(nx * ny), 16, "data lines");
  f.skip(61, "the data lines");
  const std::string base(name);
  spectre sas = MakeSpectrum(base + "_SAS", static_cast<int>(nx), static_cast<int>(ny), 1);
  spectre inter = MakeSpectrum(base + "_IF", static_cast<int>(nx), static_cast<int>(ny), 1);
  spectre sf = MakeSpectrum(base + "_SF", static_cast<int>(nx), static_cast<int>(ny), 1);
  // Lines run over j fastest, the order of the point blocks.
  f.readRows(static_cast<std::size_t>(nx * ny), {8, 8}, "all data lines",
             [&](std::size_t first, std::size_t count, const double *v) {
               // n indexes the points of all three spectra directly; columns 3 and 4 give x and y,
               // columns 6, 7 and 8 the values of _SAS, _IF and _SF.
               for (std::size_t n = first; n < first + count; ++n, v += kMaxRowColumns) {
                 for (spectre *s : {&sas, &inter, &sf}) {
                   specpoint &p = s->points()[n];
                   p.x = v[2];
                   p.y = v[3];
                   p.z = 0;
                 }
                 sas.points()[n].val = v[5];
                 inter.points()[n].val = v[6];
                 sf.points()[n].val = v[7];
               }
             });
  // The three results are returned in the order _SAS, _IF, _SF.
  spectlist &ws = Workspace2D();
  return {Publish(ws, std::move(sas), file), Publish(ws, std::move(inter), file),
          Publish(ws, std::move(sf), file)};
} catch (...) {
  RethrowNamingFile(file);
}

} // namespace dravone
