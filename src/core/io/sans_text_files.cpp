#include "io/sans_text_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <unistd.h>

#include "io/error_companion.h"
#include "io/file_access.h"
#include "io/text.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

// The lines of a text file, read once in large blocks: the header's lines
// are kept as they are asked for by index, the data rows after them are
// read on without being kept. The file must fit the memory budget, as every
// reader of these files asks.
class FileLines {
public:
  explicit FileLines(const std::string &file)
      : path_(file), bytes_(SizeOfFileToRead(file)), in_(file) {
    if (in_.failed()) // a folder or a missing file was refused by SizeOfFileToRead
      throw FileError(file, "cannot open the file");
  }
  // Whether line n (from 0) exists.
  bool has(std::size_t n) {
    std::string_view line;
    while (kept_.size() <= n && !ended_) {
      if (in_.next(line))
        kept_.emplace_back(line);
      else
        ended_ = true;
    }
    return n < kept_.size();
  }
  // Line n, which has(n) found.
  std::string_view operator[](std::size_t n) const { return kept_[n]; }
  // Every line of the file.
  std::size_t count() const {
    if (ended_)
      return kept_.size();
    BlockLineReader again(path_);
    std::size_t lines = 0;
    for (std::string_view line; again.next(line);)
      ++lines;
    return lines;
  }
  std::uintmax_t bytes() const { return bytes_; }
  // Bytes read from the file so far, and the file cut at a line start for
  // forEachFrom (see BlockLineReader::stopAt).
  std::uint64_t readPosition() const { return in_.readPosition(); }
  bool stopAt(std::uint64_t offset) { return in_.stopAt(offset); }
  // Calls each(n, line) for every line n from `from` on, in order.
  template <class Each> void forEachFrom(std::size_t from, Each each) {
    if (from > 0 && !has(from - 1))
      return;
    std::size_t n = from;
    for (; n < kept_.size(); ++n)
      each(n, std::string_view(kept_[n]));
    std::string_view line;
    for (; !ended_ && in_.next(line); ++n)
      each(n, line);
    ended_ = true;
  }

private:
  std::string path_;
  std::uintmax_t bytes_;
  BlockLineReader in_;
  std::vector<std::string> kept_;
  bool ended_ = false;
};

// The first `count` lines (fewer when the file is shorter), for content
// tests: only the first 64 kB are looked at, whatever the file's size.
std::vector<std::string> firstLines(const std::string &file, int count) {
  std::ifstream in(file, std::ios::binary);
  std::string head(std::size_t{1} << 16, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  std::vector<std::string> lines = SplitTextLines(WithoutByteOrderMark(head));
  if (lines.size() > static_cast<std::size_t>(count))
    lines.resize(static_cast<std::size_t>(count));
  return lines;
}

// The numbers of a line whose every field is one (see AppendNumberFields).
bool numericLine(std::string_view line, std::vector<double> &values) {
  values.clear();
  return AppendNumberFields(line, values);
}

[[noreturn]] void failAt(const std::string &file, std::size_t index, const std::string &problem) {
  throw FileError(file, "line " + std::to_string(index + 1) + ": " + problem);
}

// Refuses line `index` of a file read as columns when it names another
// format: the numbers of such a file are not columns of Q and I.
void refuseOtherFormat(const std::string &file, std::size_t index, std::string_view line) {
  if (const std::string_view other = FormatNamedByLine(line); !other.empty())
    failAt(file, index,
           "\"" + std::string(line.substr(0, 40)) + "\" names " + std::string(other) +
               ", not columns");
}

// Rows of numbers, one after the other, `width` numbers each: in one part,
// or two when the file was read in two parts side by side (the second
// part's rows follow the first's).
struct Columns {
  using Values = std::vector<double, LargeAllocator<double>>;
  Values values, rest;
  std::size_t width = 0;
  std::size_t first = 0; // index of the line of the first row
  std::size_t rows() const { return width == 0 ? 0 : (values.size() + rest.size()) / width; }
  const double *row(std::size_t n) const {
    const std::size_t at = n * width;
    return at < values.size() ? values.data() + at : rest.data() + (at - values.size());
  }
};

// Appends the rows of the lines handed to it to `values`: each line blank,
// a comment ("#", when `comments`) or a row of at least `minColumns`
// numbers, all rows as wide as the first; anything else fails, naming the
// line by the index it was handed with. `bytes` bounds the text of the rows.
class RowReader {
public:
  RowReader(const std::string &file, std::size_t minColumns, bool comments, std::size_t bytes,
            Columns::Values &values)
      : file_(file), minColumns_(minColumns), comments_(comments), bytes_(bytes), values_(values) {}
  void operator()(std::size_t i, std::string_view line) {
    const std::string_view t = TrimmedLine(line);
    if (t.empty())
      return;
    if (comments_ && t.front() == '#') {
      refuseOtherFormat(file_, i, t);
      return;
    }
    if (const std::string_view field = DecimalCommaField(t); !field.empty())
      failAt(file_, i, DecimalCommaProblem(field));
    const std::size_t before = values_.size();
    if (!AppendNumberFields(t, values_))
      failAt(file_, i, "\"" + std::string(t.substr(0, 40)) + "\" is not a row of numbers");
    const std::size_t count = values_.size() - before;
    if (count < minColumns_)
      failAt(file_, i,
             std::to_string(count) + " values where " + std::to_string(minColumns_) +
                 " columns are expected");
    if (width_ == 0) {
      // Room for as many rows as the text could hold (each number takes a
      // digit and a separator at the least): only the rows read are touched.
      width_ = count;
      const std::size_t most = bytes_ / (2 * count) + 1;
      if (FitsMemoryBudget(most, sizeof(double) * count))
        values_.reserve(count * most);
    } else if (count != width_) {
      failAt(file_, i,
             std::to_string(count) + " values in a file of " + std::to_string(width_) + " columns");
    }
  }
  std::size_t width() const { return width_; }

private:
  const std::string &file_;
  std::size_t minColumns_;
  bool comments_;
  std::size_t bytes_;
  Columns::Values &values_;
  std::size_t width_ = 0;
};

// Where the rows of a large file are cut in two parts read side by side: just
// after the first LF from the middle of the bytes left on, 0 when the file is
// small, the processor alone, or no LF lies near the middle (a file of
// lone-CR line ends is read in one part).
std::uint64_t rowsSplit(const std::string &file, std::uint64_t from, std::uint64_t size) {
  constexpr std::uint64_t kSmallestSplit = std::uint64_t{4} << 20;
  if (size < from + kSmallestSplit || std::thread::hardware_concurrency() < 2)
    return 0;
  const std::uint64_t middle = from + (size - from) / 2;
  char near[4096];
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  const ssize_t got = ::pread(fd, near, sizeof near, static_cast<off_t>(middle));
  ::close(fd);
  const void *lf = got > 0 ? std::memchr(near, '\n', static_cast<std::size_t>(got)) : nullptr;
  if (!lf)
    return 0;
  const auto after = middle + static_cast<std::uint64_t>(static_cast<const char *>(lf) - near) + 1;
  return after < size ? after : 0;
}

// The numeric rows from line `from` on, read by RowReader. A large file is
// read in two parts side by side when it can be: a fault in the second
// part, or rows of another width there, make the file read again in one
// part, for the message naming the first faulty line of the file.
Columns numericRows(const std::string &file, FileLines &lines, std::size_t from,
                    std::size_t minColumns, bool comments, bool inParts = true) {
  Columns c;
  c.first = from;
  // The file has no more lines than bytes, and counting them is only needed
  // when these many would not fit.
  const std::size_t itemBytes = sizeof(double) * (minColumns + 4);
  const auto bytes = static_cast<std::size_t>(lines.bytes());
  if (!FitsMemoryBudget(bytes + 1, itemBytes)) {
    const std::size_t all = lines.count();
    CheckMemoryBudget(file, all - std::min(from, all), itemBytes, "the data rows");
  }
  const std::uint64_t split = inParts && (from == 0 || lines.has(from - 1))
                                  ? rowsSplit(file, lines.readPosition(), bytes)
                                  : 0;
  if (split == 0 || !lines.stopAt(split)) {
    RowReader read(file, minColumns, comments, bytes, c.values);
    lines.forEachFrom(from, std::ref(read));
    c.width = read.width();
  } else {
    std::size_t restWidth = 0;
    bool restRead = false;
    {
      // A fault in the first part ends the second one early (the thread is
      // asked to stop as it is destroyed).
      std::jthread second([&](std::stop_token stop) {
        try {
          BlockLineReader in(file);
          if (!in.startAt(split))
            return;
          // Its own vector until the end: the two parts' vectors side by
          // side in `c` would share the cache line every append writes.
          Columns::Values rest;
          RowReader read(file, minColumns, comments, bytes - split, rest);
          std::size_t n = 0;
          for (std::string_view line; !stop.stop_requested() && in.next(line);)
            read(n++, line);
          restWidth = read.width();
          restRead = !in.failed() && !stop.stop_requested();
          c.rest = std::move(rest);
        } catch (...) {
          // found again below, with its line
        }
      });
      RowReader read(file, minColumns, comments, static_cast<std::size_t>(split), c.values);
      lines.forEachFrom(from, std::ref(read));
      c.width = read.width();
      second.join();
    }
    if (!restRead || (restWidth != 0 && c.width != 0 && restWidth != c.width)) {
      FileLines again(file);
      return numericRows(file, again, from, minColumns, comments, false);
    }
    if (c.width == 0)
      c.width = restWidth;
  }
  if (c.width == 0)
    throw FileError(file, "no data rows");
  if (c.rows() > kMaxSpectrumPoints)
    throw FileError(file, "too many points");
  return c;
}

// The index of the line that holds row n of `c`, read by numericRows with
// the same `comments`: blank (and comment) lines among the rows are counted.
// Only a message needs it, so the lines are read again.
std::size_t rowLine(const std::string &file, const Columns &c, std::size_t n, bool comments) {
  FileLines lines(file);
  std::size_t row = 0, found = c.first + n;
  bool done = false;
  lines.forEachFrom(c.first, [&](std::size_t i, std::string_view line) {
    const std::string_view t = TrimmedLine(line);
    if (done || t.empty() || (comments && t.front() == '#'))
      return;
    if (row++ == n) {
      found = i;
      done = true;
    }
  });
  return found;
}

// The error companion of `main` (see ErrorCompanion) on a grid of nx x ny
// points, reset, for a reader that writes its points together with those of
// `main`: each point block is then made and filled once.
spectre companionGrid(const spectre &main, int nx, int ny) {
  spectre names; // main's names without its points
  names.nom = main.nom;
  names.com = main.com;
  names.typX = main.typX;
  names.typY = main.typY;
  names.typZ = main.typZ;
  spectre e = ErrorCompanion(names, {});
  e.AllocateGrid(nx, ny, 1); // every caller writes each point
  return e;
}

// A 1D curve from rows Q, I [, dI]; the errors, when the rows have them, in the companion.
// NIST and ANSTO reductions, and the Q, I [, dI] and Qx-Qy columns of the
// programs that write these layouts, give Q, Qx and Qy in inverse angstrom.
constexpr const char *kNistQUnit = "1/A";

std::vector<LoadedSpectrum> publishCurve(const std::string &file, const std::string &name,
                                         const Columns &rows, spectre &&header) {
  const auto n = static_cast<long long>(rows.rows());
  CheckGridSize(file, n, 1, 1, 1);
  spectre s = std::move(header);
  s.nom = name;
  if (s.typX.empty())
    s.typX = kNistQUnit;
  const bool haveErrors = rows.width >= 3;
  std::optional<spectre> err;
  if (haveErrors)
    err = companionGrid(s, static_cast<int>(n), 1);
  s.AllocateGrid(static_cast<int>(n), 1, 1); // each point is written below
  const std::span<specpoint> points = s.points();
  const std::span<specpoint> errors = haveErrors ? err->points() : std::span<specpoint>();
  for (std::size_t i = 0; i < rows.rows(); ++i) {
    const double *r = rows.row(i);
    points[i] = specpoint{1.0, r[0], 0.0, 0.0, r[1]};
    if (haveErrors)
      errors[i] = specpoint{1.0, r[0], 0.0, 0.0, r[2]};
  }
  std::vector<LoadedSpectrum> out;
  for (int slot : PublishWithErrors(Workspace1D(), std::move(s), std::move(err), file))
    out.push_back({1, Workspace1D().slot(slot)->nom});
  return out;
}

std::vector<LoadedSpectrum> loaded(int dimension, const std::vector<int> &slots) {
  std::vector<LoadedSpectrum> out;
  for (int slot : slots)
    out.push_back({dimension, Workspace(dimension)->slot(slot)->nom});
  return out;
}

// ---------------------------------------------------------------- NIST header

// Labels of a label line: runs of text two or more spaces (or a tab) apart.
std::vector<std::string> splitLabels(std::string_view line) {
  std::vector<std::string> labels;
  std::string current;
  int spaces = 0;
  for (char c : TrimmedLine(line)) {
    if (c == ' ' || c == '\t') {
      spaces += c == '\t' ? 2 : 1;
      continue;
    }
    if (spaces >= 2 && !current.empty()) {
      labels.push_back(current);
      current.clear();
    } else if (spaces == 1 && !current.empty()) {
      current += ' ';
    }
    spaces = 0;
    current += c;
  }
  if (!current.empty())
    labels.push_back(current);
  return labels;
}

// "LAMBDA(A)" -> "lambda", "PIXELS(X)" -> "pixels_x", "DL/L" -> "dl_l".
std::string parameterName(std::string_view label) {
  if (label == "MON CNT")
    return "monitor";
  std::string axis;
  const std::size_t open = label.find('(');
  if (open != std::string_view::npos) {
    const std::size_t close = label.find(')', open);
    const std::string_view inside = label.substr(open + 1, close - open - 1);
    if (inside == "X" || inside == "Y")
      axis = inside == "X" ? "_x" : "_y";
    label = label.substr(0, open);
  }
  std::string name;
  for (char c : TrimmedLine(label)) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name + axis;
}

// Number of values a label takes: two for the beam centre "BCENT(X,Y)".
std::size_t valuesOf(const std::vector<std::string> &labels) {
  std::size_t n = 0;
  for (const std::string &l : labels)
    n += l.starts_with("BCENT") ? 2 : 1;
  return n;
}

// Whether `label` is a line of labels whose values are the line `values`:
// text without ":", as many labels as values, the first value a number.
bool labelsAndValues(std::string_view label, std::string_view values) {
  label = TrimmedLine(label);
  std::vector<double> v;
  if (label.empty() || label.find(':') != std::string_view::npos || numericLine(label, v))
    return false;
  const std::vector<std::string_view> f = SplitFields(TrimmedLine(values));
  double first = 0;
  return !f.empty() && ParseWholeReal(f[0], first) && valuesOf(splitLabels(label)) == f.size();
}

// Unit of a label, in its last parentheses: "DET_DIST(m)" -> "m".
std::string_view unitOf(std::string_view label) {
  const std::size_t open = label.rfind('('), close = label.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return {};
  return TrimmedLine(label.substr(open + 1, close - open - 1));
}

// Millimetres in one unit of length, or nothing for another unit.
std::optional<double> millimetres(std::string_view unit) {
  if (unit == "m")
    return 1000.0;
  if (unit == "cm")
    return 10.0;
  if (unit == "mm")
    return 1.0;
  return std::nullopt;
}

// Values of the header's label lines stored on `s`. The geometry of the
// small-angle sum comes first, under the names and in the units of the sum:
// the beam centre as pixel indexes from 0 ("X0", "Y0"; the file numbers
// pixels from 1), the distance and the pixel size in mm ("dist Ech/detect",
// "delta") and the wavelength "lambda" in nm, the program's unit. Then come
// the header's values in its order, so that a format holding fewer
// parameters (grid files keep 21) loses the file's last values, never the
// geometry. A value line holding a decimal comma is refused.
void readNistHeader(const std::string &file, FileLines &lines, std::size_t end, spectre &s) {
  std::vector<std::pair<std::string, double>> values; // the header's, in its order
  std::optional<double> beamX, beamY, distance, pixelSize, lambda;
  for (std::size_t i = 0; i + 1 < end; ++i) {
    if (!labelsAndValues(lines[i], lines[i + 1]))
      continue;
    if (const std::string_view field = DecimalCommaField(lines[i + 1]); !field.empty())
      failAt(file, i + 1, DecimalCommaProblem(field));
    const std::vector<std::string_view> fields = SplitFields(TrimmedLine(lines[i + 1]));
    std::size_t v = 0;
    // Keeps the next value divided by `divisor`; returns it as read.
    const auto take = [&](const std::string &key, double divisor = 1) -> std::optional<double> {
      double x = 0;
      const bool ok = v < fields.size() && ParseWholeReal(fields[v], x) && std::isfinite(x);
      ++v;
      if (!ok)
        return std::nullopt;
      values.emplace_back(key, x / divisor);
      return x;
    };
    for (const std::string &l : splitLabels(TrimmedLine(lines[i]))) {
      if (l.starts_with("BCENT")) {
        beamX = take("beam_x");
        beamY = take("beam_y");
        continue;
      }
      const std::string key = parameterName(l);
      const std::string_view unit = unitOf(l);
      // NIST headers give the wavelength in angstrom, with or without "(A)".
      const bool angstrom = key == "lambda" && (unit == "A" || unit.empty());
      const std::optional<double> x = take(key, angstrom ? 10 : 1);
      const std::optional<double> mm = millimetres(unit);
      if (x && mm && key == "det_dist")
        distance = *x * *mm;
      if (x && mm && key == "pixelsize_x")
        pixelSize = *x * *mm;
      if (x && key == "lambda")
        lambda = values.back().second;
    }
    ++i; // the value line
  }
  if (beamX && beamY) {
    s.StoreParam("X0", *beamX - 1);
    s.StoreParam("Y0", *beamY - 1);
  }
  if (distance)
    s.StoreParam("dist Ech/detect", *distance);
  if (pixelSize)
    s.StoreParam("delta", *pixelSize);
  if (lambda)
    s.StoreParam("lambda", *lambda);
  for (const auto &[key, value] : values)
    s.StoreParam(key, value); // "lambda" keeps its place
  if (const specparam *m = s.FindParam("monitor"))
    s.moniteur = m->pval;
}

// Index of the first data line: the first line of numbers that is not the
// value line of a label line. Every later line must hold numbers, so a line
// of text among the data is refused rather than taken for more header.
std::size_t nistDataStart(FileLines &lines) {
  std::vector<double> v;
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t previous = kNone; // the last line that was not blank
  for (std::size_t i = 0; lines.has(i); ++i) {
    const std::string_view t = TrimmedLine(lines[i]);
    if (t.empty())
      continue;
    if (numericLine(t, v) &&
        !(previous != kNone && previous + 1 == i && labelsAndValues(lines[previous], t)))
      return i;
    previous = i;
  }
  return lines.count();
}

bool headerMentions(FileLines &lines, std::size_t end, std::string_view word) {
  for (std::size_t i = 0; i < end; ++i)
    if (lines[i].find(word) != std::string_view::npos)
      return true;
  return false;
}

int paramInt(const spectre &s, std::string_view key) {
  const specparam *p = s.FindParam(key);
  if (!p || !(p->pval >= 1 && p->pval <= 1e8) || p->pval != std::floor(p->pval))
    return -1;
  return static_cast<int>(p->pval);
}

std::vector<LoadedSpectrum> nistImage(const std::string &file, const std::string &name,
                                      const Columns &c, spectre &&header) {
  const auto count = static_cast<long long>(c.rows());
  long long nx = paramInt(header, "pixels_x"), ny = paramInt(header, "pixels_y");
  if (nx < 0 || ny < 0) {
    nx = ny = std::llround(std::sqrt(static_cast<double>(count)));
    if (nx * ny != count)
      throw FileError(file, std::to_string(count) +
                                " pixel counts without \"PIXELS(X) PIXELS(Y)\" and not a square");
  }
  if (nx * ny != count)
    throw FileError(file, "the header declares " + std::to_string(nx) + " x " + std::to_string(ny) +
                              " pixels, the file holds " + std::to_string(count) +
                              " counts (the file is incomplete)");
  CheckGridSize(file, nx, ny, 1, 1);
  spectre s = std::move(header);
  s.nom = name;
  s.resize(static_cast<int>(nx), static_cast<int>(ny), 1);
  s.Reset();
  s.typX = "X pixel";
  s.typY = "Y pixel";
  // Written by row: Y = 1 first, X running 1..nx within it.
  for (long long n = 0; n < count; ++n) {
    specpoint &p = s.at(static_cast<int>(n % nx), static_cast<int>(n / nx));
    p.x = static_cast<double>(n % nx + 1);
    p.y = static_cast<double>(n / nx + 1);
    p.val = c.row(static_cast<std::size_t>(n))[0];
  }
  return loaded(2, {Publish(Workspace2D(), std::move(s), file)});
}

// Qx, Qy, I rows of a detector: a row of the image ends where Qx falls.
std::vector<LoadedSpectrum> nistQxQy(const std::string &file, const std::string &name,
                                     const Columns &c, spectre &&header) {
  const std::size_t count = c.rows();
  const auto qx = [&c](std::size_t n) { return c.row(n)[0]; };
  std::size_t nx = 1;
  while (nx < count && qx(nx) > qx(nx - 1))
    ++nx;
  if (count % nx != 0)
    throw FileError(file, std::to_string(count) + " points do not make rows of " +
                              std::to_string(nx) + " (the file is incomplete)");
  const std::size_t ny = count / nx;
  for (std::size_t n = 1; n < count; ++n)
    if ((qx(n) > qx(n - 1)) != (n % nx != 0))
      failAt(file, rowLine(file, c, n, false),
             "the rows of the detector are not all " + std::to_string(nx) + " points long");
  CheckGridSize(file, static_cast<long long>(nx), static_cast<long long>(ny), 1, 1);
  spectre s = std::move(header);
  s.nom = name;
  s.resize(static_cast<int>(nx), static_cast<int>(ny), 1);
  s.Reset();
  s.typX = kNistQUnit; // Qx
  s.typY = kNistQUnit; // Qy
  for (std::size_t n = 0; n < count; ++n) {
    specpoint &p = s.at(static_cast<int>(n % nx), static_cast<int>(n / nx));
    const double *r = c.row(n);
    p.x = r[0];
    p.y = r[1];
    p.val = r[2];
  }
  return loaded(2, {Publish(Workspace2D(), std::move(s), file)});
}

// ---------------------------------------------------------------- COLETTE

// "Wav  2.20 >  10.00 Phi ... Scaled* 0.970": a label, then a value or a "min > max" range.
void readColetteRanges(std::string_view line, spectre &s) {
  const std::vector<std::string_view> f = SplitFields(line);
  std::string label;
  for (std::size_t i = 0; i < f.size(); ++i) {
    double v = 0;
    if (!ParseWholeReal(f[i], v)) {
      label = parameterName(f[i]);
      continue;
    }
    if (label.empty())
      continue;
    double hi = 0;
    if (i + 2 < f.size() && f[i + 1] == ">" && ParseWholeReal(f[i + 2], hi)) {
      s.StoreParam(label + "_min", v);
      s.StoreParam(label + "_max", hi);
      i += 2;
    } else {
      s.StoreParam(label, v);
    }
    label.clear();
  }
}

// "3 (F12.5,2E16.6)": the column count before a parenthesised format.
bool coletteFormatLine(std::string_view line, long long &columns) {
  line = TrimmedLine(line);
  const std::size_t open = line.find('(');
  return open != std::string_view::npos && line.back() == ')' &&
         ParseWholeInt(line.substr(0, open), columns);
}

bool coletteCountLine(std::string_view line, long long &count) {
  const std::vector<std::string_view> f = SplitFields(line);
  if (f.empty())
    return false;
  for (std::string_view x : f) {
    long long v = 0;
    if (!ParseWholeInt(x, v))
      return false;
  }
  return ParseWholeInt(f[0], count);
}

// ---------------------------------------------------------------- Qx-Qy grid

// Distinct values, equal within a relative 1e-9 counted as one; sorted.
std::vector<double> distinctValues(const Columns &c, std::size_t column) {
  const std::size_t count = c.rows();
  const auto v = [&c, column](std::size_t n) { return c.row(n)[column]; };
  // The walk below treats every copy of a value as it treats the first, so
  // exact repeats can go before the sort. The columns of a grid repeat in
  // runs (the slow axis) or row after row (the fast axis: the same values
  // again one period on, the period being where the first value comes back).
  std::size_t period = 0;
  for (std::size_t n = 1; n < count && period == 0; ++n)
    if (v(n) == v(0))
      period = n;
  std::vector<double> values;
  for (std::size_t n = 0; n < count; ++n) {
    const bool repeat =
        (n > 0 && v(n) == v(n - 1)) || (period > 0 && n >= period && v(n) == v(n - period));
    if (!repeat)
      values.push_back(v(n));
  }
  std::sort(values.begin(), values.end());
  std::vector<double> out;
  for (double x : values)
    if (out.empty() ||
        std::abs(x - out.back()) > 1e-9 * std::max(std::abs(x), std::abs(out.back())))
      out.push_back(x);
  return out;
}

// The index of the axis value nearest `v`. `hint` (the index found for the
// point before) saves the search when the first value from v on is at it or
// just after it, as on the rows of a grid.
std::size_t indexOf(const std::vector<double> &axis, double v, std::size_t hint) {
  const auto firstFrom = [&](std::size_t i) { // whether axis[i] is the first value >= v
    return i < axis.size() && axis[i] >= v && (i == 0 || axis[i - 1] < v);
  };
  std::size_t i = hint;
  if (!firstFrom(i) && !firstFrom(++i))
    i = static_cast<std::size_t>(std::lower_bound(axis.begin(), axis.end(), v) - axis.begin());
  // v lies within the tolerance of axis[i] or of axis[i - 1].
  if (i == axis.size() || (i > 0 && std::abs(v - axis[i - 1]) < std::abs(axis[i] - v)))
    --i;
  return i;
}

// indexOf for the rows of a grid file, which step through both axes in
// order: v is most often exactly the value at `at`, the next one, or the
// first (a new row), and then no nearer value can exist.
std::size_t stepIndex(const std::vector<double> &axis, double v, std::size_t at) {
  if (axis[at] == v)
    return at;
  if (at + 1 < axis.size() && axis[at + 1] == v)
    return at + 1;
  if (axis[0] == v)
    return 0;
  return indexOf(axis, v, at);
}

} // namespace

std::vector<LoadedSpectrum> LoadNistSans(const std::string &file, const std::string &name) try {
  FileLines lines(file);
  if (!lines.has(0) || !TrimmedLine(lines[0]).starts_with("FILE:"))
    throw FileError(file, "no NIST header (\"FILE: ...\" on the first line)");
  const std::size_t start = nistDataStart(lines);
  spectre header;
  header.com = std::string(TrimmedLine(lines.has(1) && lines[1].starts_with("LABEL:")
                                           ? std::string_view(lines[1]).substr(6)
                                           : std::string_view(lines[0])));
  readNistHeader(file, lines, start, header);
  const Columns c = numericRows(file, lines, start, 1, false);
  const std::size_t columns = c.width;
  if (columns == 1)
    return nistImage(file, name, c, std::move(header));
  if (columns < 3)
    failAt(file, start, "2 columns: neither a detector image nor Q, I, dI");
  if (headerMentions(lines, start, "Qx"))
    return nistQxQy(file, name, c, std::move(header));
  header.typX = kNistQUnit;
  return publishCurve(file, name, c, std::move(header));
} catch (...) {
  RethrowNamingFile(file);
}

std::vector<LoadedSpectrum> LoadColette(const std::string &file, const std::string &name) try {
  FileLines lines(file);
  if (!lines.has(4))
    throw FileError(file, "the COLETTE header needs five lines, the file has " +
                              std::to_string(lines.count()));
  long long count = 0, columns = 0;
  if (!coletteCountLine(lines[2], count) || count < 1)
    failAt(file, 2, "expected the point count");
  if (!coletteFormatLine(lines[4], columns) || columns < 2)
    failAt(file, 4, "expected the column count and format, as \"3 (F12.5,2E16.6)\"");
  CheckDataFits(file, static_cast<std::uintmax_t>(count), 4, "points");
  spectre header;
  header.com = std::string(TrimmedLine(lines[0]));
  if (const std::string_view field = DecimalCommaField(lines[1]); !field.empty())
    failAt(file, 1, DecimalCommaProblem(field));
  readColetteRanges(lines[1], header);
  header.typX = "1/A"; // COLETTE gives Q in inverse angstrom
  const Columns c = numericRows(file, lines, 5, static_cast<std::size_t>(columns), false);
  if (static_cast<long long>(c.rows()) != count)
    throw FileError(file, "the header announces " + std::to_string(count) +
                              " points, the file holds " + std::to_string(c.rows()) +
                              " (the file is incomplete)");
  return publishCurve(file, name, c, std::move(header));
} catch (...) {
  RethrowNamingFile(file);
}

std::vector<LoadedSpectrum> LoadColumns1D(const std::string &file, const std::string &name) try {
  FileLines lines(file);
  const Columns c = numericRows(file, lines, 0, 2, true);
  if (c.width > 3)
    throw FileError(file, std::to_string(c.width) + " columns: expected Q, I and optionally dI");
  return publishCurve(file, name, c, spectre{});
} catch (...) {
  RethrowNamingFile(file);
}

namespace {
// Places the rows of `c` on the grid of axes xs, ys when they list it as a
// detector image is written, row by row with Qx running fastest, each Qx and
// Qy exactly an axis value; false when they do not (what was written then is
// to be written again). The grid's points are read in their own order, so
// the rows are read with a stride and the points written one after the
// other, rather than the other way round.
bool placeRowsQxFastest(const Columns &c, const std::vector<double> &xs,
                        const std::vector<double> &ys, std::span<specpoint> points,
                        std::span<specpoint> errors) {
  const std::size_t nx = xs.size(), ny = ys.size();
  const bool haveErrors = !errors.empty();
  std::size_t at = 0;
  for (std::size_t i = 0; i < nx; ++i)
    for (std::size_t j = 0; j < ny; ++j, ++at) {
      const double *r = c.row(j * nx + i);
      if (r[0] != xs[i] || r[1] != ys[j])
        return false;
      points[at] = specpoint{1.0, xs[i], ys[j], 0.0, r[2]};
      if (haveErrors)
        errors[at] = specpoint{1.0, xs[i], ys[j], 0.0, r[3]};
    }
  return true;
}
} // namespace

std::vector<LoadedSpectrum> LoadQxQyColumns(const std::string &file, const std::string &name) try {
  FileLines lines(file);
  std::vector<double> v;
  std::size_t start = 0;
  while (lines.has(start) &&
         (TrimmedLine(lines[start]).empty() || !numericLine(TrimmedLine(lines[start]), v))) {
    refuseOtherFormat(file, start, TrimmedLine(lines[start]));
    ++start;
  }
  const Columns c = numericRows(file, lines, start, 3, true);
  const std::size_t count = c.rows();
  const std::vector<double> xs = distinctValues(c, 0), ys = distinctValues(c, 1);
  const std::size_t nx = xs.size(), ny = ys.size();
  if (nx * ny != count)
    throw FileError(file, std::to_string(count) + " points with " + std::to_string(nx) +
                              " distinct Qx and " + std::to_string(ny) +
                              " distinct Qy do not make a regular grid");
  CheckGridSize(file, static_cast<long long>(nx), static_cast<long long>(ny), 1, 1);
  spectre s;
  s.nom = name;
  s.com = std::string(start > 0 ? TrimmedLine(lines[0]) : "");
  s.typX = kNistQUnit; // Qx
  s.typY = kNistQUnit; // Qy
  const bool haveErrors = c.width >= 4;
  std::optional<spectre> err;
  if (haveErrors)
    err = companionGrid(s, static_cast<int>(nx), static_cast<int>(ny));
  // With as many points as grid places and none twice, each place is written
  // once below.
  s.AllocateGrid(static_cast<int>(nx), static_cast<int>(ny), 1);
  const std::span<specpoint> points = s.points();
  const std::span<specpoint> errors = haveErrors ? err->points() : std::span<specpoint>();
  if (!placeRowsQxFastest(c, xs, ys, points, errors)) {
    std::vector<bool> filled(count, false);
    std::size_t i = 0, j = 0;
    for (std::size_t n = 0; n < count; ++n) {
      const double *r = c.row(n);
      i = stepIndex(xs, r[0], i);
      j = stepIndex(ys, r[1], j);
      const std::size_t at = s.index(static_cast<int>(i), static_cast<int>(j));
      if (filled[at])
        failAt(file, rowLine(file, c, n, true), "a second point at the same Qx, Qy");
      filled[at] = true;
      points[at] = specpoint{1.0, xs[i], ys[j], 0.0, r[2]};
      if (haveErrors)
        errors[at] = specpoint{1.0, xs[i], ys[j], 0.0, r[3]};
    }
  }
  return loaded(2, PublishWithErrors(Workspace2D(), std::move(s), std::move(err), file));
} catch (...) {
  RethrowNamingFile(file);
}

bool LooksLikeNistSans(const std::string &file) {
  const std::vector<std::string> l = firstLines(file, 1);
  return !l.empty() && TrimmedLine(l[0]).starts_with("FILE:") &&
         l[0].find("CREATED:") != std::string::npos;
}

bool LooksLikeColette(const std::string &file) {
  const std::vector<std::string> l = firstLines(file, 6);
  long long count = 0, columns = 0;
  std::vector<double> v;
  return l.size() == 6 && coletteCountLine(l[2], count) && coletteFormatLine(l[4], columns) &&
         numericLine(TrimmedLine(l[5]), v);
}

int PlainColumnCount(const std::string &file) {
  std::vector<double> v;
  for (const std::string &line : firstLines(file, 50)) {
    const std::string_view t = TrimmedLine(line);
    if (t.empty() || t.front() == '#')
      continue;
    return numericLine(t, v) ? static_cast<int>(v.size()) : 0;
  }
  return 0;
}

bool LooksLikeQxQyColumns(const std::string &file) {
  bool named = false;
  std::vector<double> v;
  for (const std::string &line : firstLines(file, 20)) {
    const std::string_view t = TrimmedLine(line);
    if (t.empty())
      continue;
    if (numericLine(t, v))
      return named && v.size() >= 3;
    named =
        named || (t.find("Qx") != std::string_view::npos && t.find("Qy") != std::string_view::npos);
  }
  return false;
}

} // namespace dravone
