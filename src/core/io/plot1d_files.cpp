/*
 * Reads 1D curves from three text layouts into a spectre, and writes a spectrum out as three
 * columns. Each loader builds its points apart from `s`. Some fill a Curve of growing vectors,
 * which storeCurve copies into `s`. Others fill a spectrum sized up front by curveGrid, which
 * adoptCurve then moves into `s` while keeping its names. In every loader, `s` changes only after
 * the whole file has been read and checked. LoadMcStas first scans the header with
 * isMcStasDetectorFile to choose between the detector layout and the summary layout.
 */
#include "io/plot1d_files.h"

#include <array>
#include <cmath>
#include <fstream>
#include <string_view>

#include "io/file_access.h"
#include "io/text.h"

namespace dravone {

namespace {

struct Curve {
  std::vector<double, LargeAllocator<double>> x, val;
};

// Fills `s` with the curve: n x 1 x 1 after Reset, no parameters.
void storeCurve(spectre &s, const Curve &c) {
  // The size comes from c.x; every caller pushes c.val alongside it, so both hold one entry per
  // point. y and z are zeroed because a 1D file gives only x and val.
  s.ResetGrid(static_cast<int>(c.x.size()), 1, 1);
  s.params.clear();
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    specpoint &p = s.at(static_cast<int>(i));
    p.x = c.x[i];
    p.y = 0;
    p.z = 0;
    p.val = c.val[i];
  }
}

// A curve of n points read straight into a spectrum of its own: n x 1 x 1
// after Reset, its x and val written as the lines come.
spectre curveGrid(long long n) {
  spectre c;
  c.ResetGrid(static_cast<int>(n), 1, 1);
  return c;
}

// Gives `s` the points of `curve` (made by curveGrid), as storeCurve would:
// its names, texts and monitor stay, its parameters go.
void adoptCurve(spectre &s, spectre &&curve) {
  // The names move from `s` into `curve` before the move-assignment. That assignment replaces
  // everything else of `s` with the new grid, parameters included.
  curve.nom = std::move(s.nom);
  curve.com = std::move(s.com);
  curve.typX = std::move(s.typX);
  curve.typY = std::move(s.typY);
  curve.typZ = std::move(s.typZ);
  curve.moniteur = s.moniteur;
  s = std::move(curve);
}

void checkCount(const std::string &file, long long n) {
  // A negative count is refused first, because the cast to uintmax_t for CheckDataFits would turn
  // it into a huge size.
  if (n < 0)
    throw FileError(file, "negative point count " + std::to_string(n));
  CheckGridSize(file, n, 1, 1, 0);
  CheckDataFits(file, static_cast<std::uintmax_t>(n), 2, "points");
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

bool isBlank(std::string_view line) { return TrimmedLine(line).empty(); }

// "# key: value" -> value when the line carries that key.
bool headerValue(std::string_view line, std::string_view key, std::string &value) {
  line = TrimmedLine(line);
  if (line.empty() || line.front() != '#')
    return false;
  line.remove_prefix(1);
  line = TrimmedLine(line);
  // The colon must follow the key directly. "# type: array_1d(50)" gives "array_1d(50)", while "#
  // types: x" and "# type : x" give nothing.
  if (!startsWith(line, key) || line.size() <= key.size() || line[key.size()] != ':')
    return false;
  value = std::string(TrimmedLine(line.substr(key.size() + 1)));
  return true;
}

// N of "array_1d(N)", or -1 when the text is not of that form.
long long array1dCount(std::string_view type) {
  constexpr std::string_view kPrefix = "array_1d(";
  if (!startsWith(type, kPrefix))
    return -1;
  type.remove_prefix(kPrefix.size());
  const std::size_t close = type.find(')');
  long long n = 0;
  // Text after the closing parenthesis is ignored; a missing ')' or a non-integer between the
  // parentheses gives -1.
  if (close == std::string_view::npos || !ParseWholeInt(type.substr(0, close), n))
    return -1;
  return n;
}

bool isMcStasDetectorFile(const std::string &file) {
  TextFile in(file);
  std::string line, type;
  while (in.next(line)) {
    // Only the first "# type:" line decides, and the first data line ends the search with false.
    if (headerValue(line, "type", type))
      return array1dCount(type) >= 0;
    if (!isBlank(line) && TrimmedLine(line).front() != '#')
      return false; // past the header
  }
  return false;
}

void loadMcStasDetector(spectre &s, const std::string &file, std::vector<double> *errors) {
  TextFile in(file);
  std::string_view line;
  std::string value, title, xlabel;
  long long n = -1, have = 0;
  spectre c;
  std::vector<double> err;
  while (in.next(line)) {
    if (isBlank(line))
      continue;
    if (TrimmedLine(line).front() == '#') {
      if (headerValue(line, "type", value)) {
        // Nothing after this line is read, so the rest of the file goes unchecked.
        if (n >= 0 && have > 0)
          break; // a further data block (I_err, N of 2D files) is not ours
        n = array1dCount(value);
        if (n < 0)
          in.fail("not a 1D detector (\"" + value + "\")");
        checkCount(file, n);
        // A type line that comes before any data row replaces the grid announced by an earlier
        // one.
        c = curveGrid(n);
        if (errors)
          err.reserve(static_cast<std::size_t>(n));
      } else if (headerValue(line, "title", value)) {
        title = value;
      } else if (headerValue(line, "xlabel", value)) {
        xlabel = value;
      }
      continue;
    }
    if (n < 0)
      in.fail("data before the \"# type: array_1d(N)\" line");
    // This check comes before c.at, which keeps the index below n.
    if (have == n)
      in.fail("more than the " + std::to_string(n) + " announced points");
    in.refuseDecimalComma(line);
    // The first three fields; the numbers counted on the whole line.
    std::array<double, 3> v{};
    std::size_t found = 0;
    ParseNumbersInto(line, v, &found);
    const int numbers = found >= 3 ? 3 : CountNumbers(line);
    if (numbers < 2)
      in.fail("expected the columns x, I, I_err, N");
    specpoint &p = c.at(static_cast<int>(have++));
    p.x = v[0];
    p.val = v[1];
    if (errors) // only kept when asked for
      err.push_back(numbers >= 3 ? v[2] : 0.0);
  }
  if (n < 0)
    throw FileError(file, "no \"# type: array_1d(N)\" line");
  if (have < n)
    throw FileError(file, "the file ends after " + std::to_string(have) + " of " +
                              std::to_string(n) + " points");
  adoptCurve(s, std::move(c));
  // The title and xlabel replace the kept com and typX, and leave them empty when the header lacks
  // those lines.
  s.com = title;
  s.typX = xlabel;
  if (errors)
    *errors = std::move(err);
}

void loadMcStasSummary(spectre &s, const std::string &file) {
  constexpr std::string_view kMarker = "Output file: 'mcstas.sci'";
  constexpr std::string_view kName = "PSD_counter_N";
  std::vector<std::string> lines;
  {
    TextFile in(file);
    std::string line;
    bool marked = false;
    while (in.next(line)) {
      if (line == kMarker) {
        marked = true;
        break;
      }
      lines.push_back(line);
    }
    if (!marked)
      throw FileError(file, "no line \"" + std::string(kMarker) + "\"");
  }
  Curve c;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    double v = 0;
    const std::size_t at = l.find(kName);
    // The value starts one character past the name and ends at the first double quote, so
    // `PSD_counter_N=42" ...` gives "42". A line without the name still adds a point, with value
    // 0.
    if (at != std::string_view::npos && at + kName.size() + 1 <= l.size()) {
      std::string_view rest = l.substr(at + kName.size() + 1);
      rest = rest.substr(0, rest.find('"'));
      v = NumericPrefix(TrimmedLine(rest));
    }
    c.x.push_back(static_cast<double>(i));
    c.val.push_back(v);
  }
  storeCurve(s, c);
  s.com.clear();
}

} // namespace

void LoadText1D(spectre &s, const std::string &file) {
  TextFile in(file);
  const std::string com = in.need("the comment line");
  long long n = 0;
  if (!ParseWholeInt(in.need("the point count"), n))
    in.fail("the point count is not an integer");
  checkCount(file, n);
  spectre c = curveGrid(n);
  const auto points = static_cast<std::size_t>(n);
  // Each line gives x and val as its first two fields, whatever else it holds.
  constexpr RowShape kShape{2, 0};
  const RowsRead read = in.readRowsUnchecked(
      points, kShape,
      [p = c.points().data()](std::size_t first, std::size_t count, const double *v) {
        // The lambda writes through a pointer into c's points, which stay in place because c is
        // not resized while rows are read. The rows arrive kMaxRowColumns doubles apart.
        for (std::size_t i = first; i < first + count; ++i, v += kMaxRowColumns) {
          p[i].x = v[0];
          p[i].val = v[1];
        }
      });
  in.refuseShortRow(read, kShape);
  // Lines past the n points are never read; only too few lines are refused.
  if (read.lines < points)
    throw FileError(file, "the file ends after " + std::to_string(read.lines) + " of " +
                              std::to_string(n) + " points");
  adoptCurve(s, std::move(c));
  s.com = com;
}

void LoadDot00(spectre &s, const std::string &file) {
  TextFile in(file);
  std::string line;
  // The first line is skipped, so only an empty file is refused; a file of one line loads zero
  // points.
  if (!in.next(line))
    throw FileError(file, "the file is empty");
  Curve c;
  while (in.next(line)) {
    // The check comes before each push, so the curve holds at most kMaxSpectrumPoints points.
    if (c.x.size() >= kMaxSpectrumPoints)
      in.fail("too many points");
    const NumberLine v = ParseNumbers(line);
    c.x.push_back(v[0]);
    c.val.push_back(v[1]);
  }
  storeCurve(s, c);
  s.com.clear();
}

void LoadMcStas(spectre &s, const std::string &file, std::vector<double> *errors) {
  if (isMcStasDetectorFile(file)) {
    loadMcStasDetector(s, file, errors);
    return;
  }
  loadMcStasSummary(s, file);
  // The summary layout has no I_err column, so the caller's vector is emptied rather than left
  // holding values from an earlier load.
  if (errors)
    errors->clear();
}

bool McStasHeaderValue(std::string_view line, std::string_view key, std::string &value) {
  return headerValue(line, key, value);
}

void SaveXY(const spectre &s, const std::string &file) {
  // Binary mode writes the "\r\n" line ends unchanged.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out)
    throw FileError(file, "cannot create the file");
  std::string text;
  if (s.ny() > 0 && s.nz() > 0)
    for (int i = 0; i < s.nx(); ++i) {
      const specpoint &p = s.at(i);
      text += FormatG15(p.x);
      text += ' ';
      text += FormatG15(p.val);
      text += ' ';
      text += FormatG15(std::sqrt(p.val));
      text += "\r\n";
      // The text goes out in pieces of about 64 kB, so memory use does not grow with the size of
      // the spectrum.
      if (text.size() > (1 << 16)) {
        out << text;
        text.clear();
      }
    }
  out << text;
  out.flush();
  // The stream is checked after the flush, so a failure while writing any piece is reported.
  if (!out)
    throw FileError(file, "cannot write the file");
}

} // namespace dravone
