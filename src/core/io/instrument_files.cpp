/*
 * Readers for instrument files in three families: binary detector images (VORX/SOLK with two-byte
 * big-endian pixels, KSL with little-endian 16-bit words, Reflex with 32-bit little-endian words),
 * diffractometer scans in text (UXD, R58), and text detector dumps (LAMP D17, HADAS). Each reader
 * parses and validates into local buffers before it touches a spectrum. The fixed-size readers
 * refill a spectrum handed in by the caller, resizing it through ensureSize; the others build a
 * new spectrum and Publish it to Workspace2D. The scan readers share fillScan, and the detector
 * readers share headerField. Every public reader funnels its errors through RethrowNamingFile.
 */
#include "io/instrument_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

#include "io/code_page.h"
#include "io/file_access.h"
#include "io/text.h"

namespace dravone {

namespace {

// Copied into the first 67 bytes of every header SaveVorxDat writes. The static_assert keeps that
// length at 67, which is also where loadDetectorDat starts reading the header comment.
constexpr std::string_view kVorxTemplate =
    "XY0000titre MySample    0999991111111117/09/200419:41:4600855042300";
static_assert(kVorxTemplate.size() == 67);

// Header texts are 8-bit characters (Windows-1252).
std::string headerField(const std::vector<std::uint8_t> &b, int position, int length) {
  // Positions are 1-based, as in VorxHeader: position 7 with length 6 covers bytes 6 to 11. Every
  // call stays inside the 256-byte header.
  return TextFromFile(std::string_view(reinterpret_cast<const char *>(b.data()) + position - 1,
                                       static_cast<std::size_t>(length)));
}

// Resizes a spectrum handed to a fixed-size reader when its size differs.
void ensureSize(spectre &s, int nx, int ny, int nz) {
  // A spectrum that already has the requested size is left as it is; only a size change leads to
  // resize and Reset.
  if (s.nx() == nx && s.ny() == ny && s.nz() == nz)
    return;
  s.resize(nx, ny, nz);
  s.Reset();
}

VorxHeader loadDetectorDat(spectre &s, const std::string &file, int side) {
  // The header plus two bytes per pixel: 256 + 128 * 128 * 2 = 33024 bytes for VORX, and 256 + 64
  // * 64 * 2 = 8448 for SOLK.
  const std::size_t size = kVorxHeaderBytes + static_cast<std::size_t>(side) * side * 2;
  const std::vector<std::uint8_t> b = ReadFileBytes(file, size);
  // The initializers follow the struct's field order (title, sample, date, time, number), not the
  // order of the positions in the file.
  VorxHeader h{headerField(b, 7, 6), headerField(b, 13, 12), headerField(b, 39, 10),
               headerField(b, 49, 8), headerField(b, 25, 6)};
  const std::string monitorText = headerField(b, 31, 8);
  double monitor = 0;
  // The monitor field is parsed before `s` is resized or written, so a bad field leaves the
  // caller's spectrum untouched.
  if (!ParseWholeReal(monitorText, monitor))
    throw FileError(file,
                    "the monitor field (positions 31-38) is not a number: \"" + monitorText + "\"");
  std::string comment;
  // The comment runs from byte 67, just past the template's length, up to the first zero byte or
  // the end of the header. A header written by SaveVorxDat is zero there, so its comment reads as
  // empty.
  for (std::size_t p = 67; p < kVorxHeaderBytes && b[p] != 0; ++p)
    comment += static_cast<char>(b[p]);

  ensureSize(s, side, side, 1);
  const std::uint8_t *data = b.data() + kVorxHeaderBytes;
  // Pixels follow the header row by row, each one big-endian: bytes 0x01 0x02 give 258. The column
  // becomes x and the row becomes y.
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c, data += 2) {
      specpoint &p = s.at(c, r, 0);
      p.x = c;
      p.y = r;
      p.val = static_cast<double>((data[0] << 8) | data[1]);
    }
  s.moniteur = monitor;
  s.com = TextFromFile(comment);
  s.typX = "raw";
  s.typY = "raw";
  return h;
}

// Little-endian: bytes 0x02 0x01 give 258.
std::uint16_t le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Bytes 0x01 0x00 0x00 0x00 give 1.
std::uint32_t le32(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string noSpaces(std::string_view t) {
  std::string out;
  for (char c : t)
    if (c != ' ')
      out += c;
  return out;
}

// A real value after the first occurrence of `mark` on a line, spaces removed.
double valueAfter(TextFile &f, const std::string &line, char mark, std::string_view what) {
  // Everything after the first mark, with its spaces dropped, must parse whole: "_START= 10.5"
  // gives 10.5.
  const std::size_t p = line.find(mark);
  double v = 0;
  if (p == std::string::npos || !ParseWholeReal(noSpaces(line.substr(p + 1)), v))
    f.fail("no " + std::string(what) + " in \"" + line + "\"");
  return v;
}

double checkedStep(TextFile &f, double step) {
  // A zero step would give every scan point the same x; it also divides the range in LoadR58Dat.
  if (step == 0 || !std::isfinite(step))
    f.fail("the step is zero or not finite");
  return step;
}

void checkPointCount(TextFile &f, double n) {
  // The negated comparison also rejects NaN. The callers pass only whole numbers here, so no
  // rounding check is made.
  if (!(n >= 1) || n > static_cast<double>(kMaxSpectrumPoints))
    f.fail("invalid number of points " + FormatG15(n));
}

void fillScan(const std::string &file, spectre &s, double start, double step,
              const std::vector<double> &x, const std::vector<double> &counts) {
  // The memory budget is checked before ensureSize, so an oversized scan leaves `s` unchanged.
  CheckMemoryBudget(file, counts.size(), sizeof(specpoint),
                    "the scan of " + std::to_string(counts.size()) + " points");
  const int n = static_cast<int>(counts.size());
  ensureSize(s, n, 1, 1);
  for (int i = 0; i < n; ++i) {
    specpoint &p = s.at(i, 0, 0);
    // An explicit angle column wins; otherwise x is start + i * step. For example, start 10 and
    // step 0.02 put the third point at 10.04. A non-empty `x` has one entry per count, because
    // two-column rows are forced to exactly two fields.
    p.x = x.empty() ? start + i * step : x[static_cast<std::size_t>(i)];
    p.val = counts[static_cast<std::size_t>(i)];
  }
  s.typX = "deg";
}

// Counts written as digits followed by ".", separated by spaces.
void readDotCounts(TextFile &f, const std::string &line, std::size_t wanted,
                   std::vector<double> &counts) {
  // "12. 7." gives 12 and 7, while "12.5" fails because a digit follows the dot. The function
  // returns at the end of the line so the caller can supply the next one, and it stops once
  // `wanted` counts are held, ignoring the rest of the line.
  std::size_t p = 0;
  while (counts.size() < wanted) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
      ++p;
    if (p >= line.size())
      return;
    const std::size_t dot = line.find('.', p);
    long long v = 0;
    if (dot == std::string::npos || !ParseWholeInt(std::string_view(line).substr(p, dot - p), v))
      f.fail("a count is not written as digits followed by \".\"");
    counts.push_back(static_cast<double>(v));
    p = dot + 1;
    if (p < line.size() && line[p] != ' ' && line[p] != '\t')
      f.fail("a count is not written as digits followed by \".\"");
  }
}

// Keyword files ("_FILEVERSION=2", converted by XCH): "_KEY=value" lines, one
// range read up to its end, either a "_COUNTS" block (counts only) or a
// "_2THETACOUNTS" block (angle and count on each line).
void loadUxdKeywords(spectre &s, TextFile &f) {
  double step = 0, start = 0;
  bool haveStep = false, haveStart = false;
  std::string line;
  bool twoColumns = false, inData = false;
  std::vector<double> x, counts;
  while (f.next(line)) {
    // Before the data block, only _STEPSIZE, _START and the block header are looked at; every
    // other line is skipped.
    if (!inData) {
      if (line.rfind("_STEPSIZE=", 0) == 0)
        step = valueAfter(f, line, '=', "step"), haveStep = true;
      else if (line.rfind("_START=", 0) == 0)
        start = valueAfter(f, line, '=', "start"), haveStart = true;
      else if (line == "_COUNTS" || line == "_2THETACOUNTS")
        inData = true, twoColumns = line == "_2THETACOUNTS";
      continue;
    }
    // A comment or keyword line ends the first data block, so only that range is read.
    if (!line.empty() && (line[0] == ';' || line[0] == '_'))
      break; // next range
    const auto fields = SplitFields(line);
    // Lines with no fields pass this check and add nothing.
    if (twoColumns && !fields.empty() && fields.size() != 2)
      f.fail("expected an angle and a count");
    for (std::size_t n = 0; n < fields.size(); ++n) {
      double v = 0;
      if (!ParseWholeReal(fields[n], v))
        f.fail("\"" + std::string(fields[n]) + "\" is not a number");
      (twoColumns && n == 0 ? x : counts).push_back(v);
    }
    // The limit is checked after each line, so a single line can overshoot it before it is
    // refused.
    if (counts.size() > kMaxSpectrumPoints)
      f.fail("too many counts");
  }
  if (!inData)
    throw FileError(f.file(), "no \"_COUNTS\" or \"_2THETACOUNTS\" block");
  if (counts.empty())
    throw FileError(f.file(), "the data block holds no counts");
  // Step and start are needed only for a counts-only block; a two-column block carries its own
  // angles.
  if (!twoColumns) {
    if (!haveStep || !haveStart)
      throw FileError(f.file(), "\"_STEPSIZE\" or \"_START\" is missing");
    checkedStep(f, step);
  }
  fillScan(f.file(), s, start, step, x, counts);
}

} // namespace

VorxHeader LoadVorxDat(spectre &s, const std::string &file) try {
  return loadDetectorDat(s, file, kVorxSide);
} catch (...) {
  RethrowNamingFile(file);
}

VorxHeader LoadSolkDat(spectre &s, const std::string &file) try {
  return loadDetectorDat(s, file, kSolkSide);
} catch (...) {
  RethrowNamingFile(file);
}

void SaveVorxDat(const spectre &s, const std::string &file) {
  // Points beyond 128 in x or y, and planes beyond the first, are not written.
  if (s.nx() < kVorxSide || s.ny() < kVorxSide || s.nz() < 1)
    throw FileError(file, "a VORX image needs at least 128 x 128 points, the spectrum has " +
                              std::to_string(s.nx()) + " x " + std::to_string(s.ny()));
  // The buffer is zero-filled, so every header byte past the template is zero.
  std::vector<char> out(kVorxHeaderBytes + kVorxSide * kVorxSide * 2, 0);
  std::copy(kVorxTemplate.begin(), kVorxTemplate.end(), out.begin());
  char *p = out.data() + kVorxHeaderBytes;
  for (int r = 0; r < kVorxSide; ++r)
    for (int c = 0; c < kVorxSide; ++c) {
      // Row r of the file takes y = 127 - r, so the top y index is written first.
      const double val = s.at(c, kVorxSide - 1 - r, 0).val;
      if (!std::isfinite(val))
        throw FileError(file, "the value at (" + std::to_string(c) + ", " +
                                  std::to_string(kVorxSide - 1 - r) + ") is not finite");
      // Truncation towards zero, then the two low bytes of v div 256 and v mod 256.
      constexpr double kLimit = 9.2e18;
      // Clamping keeps the conversion within the range of int64. Two examples: 258 gives the bytes
      // 1 and 2, and -1 gives 0 (from 0 div 256) and 0xFF (from -1 mod 256).
      const auto v = static_cast<std::int64_t>(std::trunc(std::clamp(val, -kLimit, kLimit)));
      *p++ = static_cast<char>((v / 256) & 0xFF);
      *p++ = static_cast<char>((v % 256) & 0xFF);
    }
  WriteFileBytes(file, std::string_view(out.data(), out.size()));
}

KslOptions &KslReadingOptions() {
  // One shared instance, holding the struct's defaults until the options window changes it.
  static KslOptions options;
  return options;
}

// The file holds S + 1 rows of S little-endian 16-bit words. In the spectrum, x runs over file
// rows and y over the words within a row. Each sampled pixel is the last of its group of `a`.
int LoadKslImage(const std::string &file, std::string_view name, const KslOptions &o) try {
  const int S = o.imageSize;
  if (S != 1200 && S != 1600 && S != 2300 && S != 2400)
    throw FileError(file, kKslSizeMessage);
  const int a = o.sampling;
  if (a < 1)
    throw FileError(file, "the KSL sampling must be at least 1");
  if (o.xmin < 1 || o.xmax > S + 1 || o.ymin < 1 || o.ymax > S)
    throw FileError(file, "the KSL window must lie within 1 to " + std::to_string(S + 1) +
                              " in x and 1 to " + std::to_string(S) + " in y");
  // A partial last step is dropped: a window 10 wide with a = 4 gives 2 samples.
  const int nxOut = (o.xmax - o.xmin + 1) / a;
  const int nyOut = (o.ymax - o.ymin + 1) / a;
  if (nxOut < 1 || nyOut < 1)
    throw FileError(file, "the KSL window is smaller than one sampling step");
  const std::size_t words = static_cast<std::size_t>(S) * static_cast<std::size_t>(S + 1);
  std::ifstream in = OpenBinaryFile(file, words * 2);

  // The rows from the window's first to its last sampled one are read in
  // chunks of whole rows; the sampled pixels are kept in spectrum order.
  const std::size_t rowBytes = static_cast<std::size_t>(S) * 2;
  const int firstRow = o.xmin - 1;         // 0-based
  // This is a 0-based row. With xmin = 1 and a = 4, rows 3, 7, 11 and so on are sampled, and
  // lastRow is 3 + 4 * (nxOut - 1).
  const int firstSampled = o.xmin + a - 2; // row of t = 0
  const int lastRow = firstSampled + a * (nxOut - 1);
  // Chunks hold about 256 KiB of whole rows: with S = 2300, rowBytes is 4600, which gives 56 rows
  // per chunk.
  const int rowsPerChunk = std::max(1, static_cast<int>((std::size_t{1} << 18) / rowBytes));
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(rowsPerChunk) * rowBytes);
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(nxOut) * nyOut);
  // Rows from firstRow up to firstSampled are read but skipped by the check below.
  in.seekg(static_cast<std::streamoff>(static_cast<std::size_t>(firstRow) * rowBytes));
  for (int r = firstRow; r <= lastRow;) {
    const int rows = std::min(rowsPerChunk, lastRow - r + 1);
    if (!in.read(reinterpret_cast<char *>(chunk.data()),
                 static_cast<std::streamsize>(static_cast<std::size_t>(rows) * rowBytes)))
      throw FileError(file, "read error");
    for (int k = 0; k < rows; ++k, ++r) {
      if (r < firstSampled || (r - firstSampled) % a != 0)
        continue;
      const std::uint8_t *row = chunk.data() + static_cast<std::size_t>(k) * rowBytes;
      // Each sampled row fills one column of nyOut pixels, stored reversed. Word index ymin + a *
      // w + a - 2 picks 3, 7 and so on when ymin = 1 and a = 4.
      std::uint16_t *column = &pixels[static_cast<std::size_t>((r - firstSampled) / a) * nyOut];
      for (int w = 0; w < nyOut; ++w)
        column[nyOut - 1 - w] = le16(row + 2 * (o.ymin + a * w + a - 2));
    }
  }

  // Everything is read: the spectrum of that name is replaced, its memory
  // released before the new one is made.
  Workspace2D().DeleteSpectre(name);
  spectre s;
  s.nom = std::string(name);
  s.resize(nxOut, nyOut, 1); // every field of every point is set below
  s.typX = "raw";
  s.typY = "raw";
  const std::uint16_t *pixel = pixels.data();
  for (int t = 0; t < nxOut; ++t)
    for (int j = 0; j < nyOut; ++j)
      s.at(t, j, 0) = specpoint{1.0, double(a * t + o.xmin), double(a * (nyOut - 1 - j) + o.ymin),
                                0.0, double(*pixel++)};
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

void LoadUxd(spectre &s, const std::string &file) try {
  TextFile f(file);
  std::vector<std::string> head;
  std::string line;
  while (head.size() < 30 && f.next(line)) {
    if (line == "_FILEVERSION=2") {
      // The file is reopened so the keyword parser also sees the lines that came before the
      // version line.
      TextFile again(file);
      loadUxdKeywords(s, again);
      return;
    }
    head.push_back(line);
  }
  if (head.size() < 30)
    throw FileError(file, "the file ends after line " + std::to_string(head.size()) +
                              ", before the counts");
  const auto at = [&](int n) -> const std::string & {
    return head[static_cast<std::size_t>(n - 1)];
  };
  double step = 0, start = 0, count = 0;
  {
    const std::size_t sp = at(16).find(' ');
    if (sp == std::string::npos || !ParseWholeReal(noSpaces(at(16).substr(sp + 1)), step))
      throw FileError(file, "line 16: no step in \"" + at(16) + "\"");
    const auto after = [&](int n, double &v, const char *what) {
      const std::size_t eq = at(n).find('=');
      if (eq == std::string::npos || !ParseWholeReal(noSpaces(at(n).substr(eq + 1)), v))
        throw FileError(file,
                        "line " + std::to_string(n) + ": no " + what + " in \"" + at(n) + "\"");
    };
    after(18, start, "start");
    after(29, count, "number of points");
  }
  if (step == 0 || !std::isfinite(step))
    throw FileError(file, "line 16: the step is zero or not finite");
  // The count must be whole: 1200 passes and 1200.5 is refused.
  if (!(count >= 1) || count > static_cast<double>(kMaxSpectrumPoints) ||
      count != std::floor(count))
    throw FileError(file, "line 29: invalid number of points " + FormatG15(count));
  const auto n = static_cast<std::size_t>(count);
  std::vector<double> counts;
  while (counts.size() < n) {
    const std::string &l = f.need("all " + std::to_string(n) + " counts were read");
    readDotCounts(f, l, n, counts);
  }
  fillScan(file, s, start, step, {}, counts);
} catch (...) {
  RethrowNamingFile(file);
}

// Layout: a title, three skipped lines, then a line of start, step and end, followed by the
// values, spread over as many lines as needed.
void LoadR58Dat(spectre &s, const std::string &file) try {
  TextFile f(file);
  std::string comment = f.need("the title line");
  f.skip(3, "the range line");
  const auto range = SplitFields(f.need("the range line"));
  double start = 0, step = 0, end = 0;
  if (range.size() < 3 || !ParseWholeReal(range[0], start) || !ParseWholeReal(range[1], step) ||
      !ParseWholeReal(range[2], end))
    f.fail("expected start, step and end");
  checkedStep(f, step);
  // For example, start 10, step 0.05 and end 60 give 1000 points; x then runs from 10 to 59.95.
  const double count = RoundHalfEven((end - start) / step);
  checkPointCount(f, count);
  const auto n = static_cast<std::size_t>(count);
  std::vector<double> values;
  while (values.size() < n) {
    const std::string &line = f.need("all " + std::to_string(n) + " values were read");
    for (std::string_view field : SplitFields(line)) {
      if (values.size() == n)
        break;
      double v = 0;
      if (!ParseWholeReal(field, v))
        f.fail("\"" + std::string(field) + "\" is not a number");
      values.push_back(v);
    }
  }
  fillScan(file, s, start, step, {}, values);
  // The comment is set only after fillScan succeeds, so a failing file changes nothing in `s`.
  s.com = TextFromFile(comment);
} catch (...) {
  RethrowNamingFile(file);
}

int LoadLampD17(const std::string &file, std::string_view name) try {
  constexpr int kNx = 286, kNy = 500, kLines = 14350, kPerLine = 10;
  TextFile f(file);
  long long marker = 0;
  std::string line;
  // Lines are skipped until one parses as the integer 143500. Each of the 14350 lines that follow
  // needs at least 10 integers, and only the first 10 are used.
  while (!(ParseWholeInt(line, marker) && marker == 143500))
    if (!f.next(line))
      throw FileError(file, "no line \"143500\" before the detector counts");
  std::vector<double> values;
  values.reserve(kLines * kPerLine);
  for (int n = 0; n < kLines; ++n) {
    const auto fields = SplitFields(f.need("the 14350 lines of counts"));
    if (fields.size() < kPerLine)
      f.fail("expected 10 integers");
    for (int k = 0; k < kPerLine; ++k) {
      long long v = 0;
      if (!ParseWholeInt(fields[static_cast<std::size_t>(k)], v))
        f.fail("\"" + std::string(fields[static_cast<std::size_t>(k)]) + "\" is not an integer");
      values.push_back(static_cast<double>(v));
    }
  }
  spectre s = MakeSpectrum(name, kNx, kNy, 1);
  s.typX = "raw";
  s.typY = "raw";
  // The first 286 * 500 = 143000 values fill the image with x fastest; the final 500 values read
  // are not used.
  for (int n = 0; n < kNx * kNy; ++n) {
    specpoint &p = s.at(n % kNx, n / kNx, 0);
    p.x = n % kNx;
    p.y = n / kNx;
    p.val = values[static_cast<std::size_t>(n)];
  }
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

namespace {
// One real per line; empty lines are skipped. At most `limit` values when not 0.
std::vector<double> readColumn(const std::string &file, std::size_t limit) {
  TextFile f(file);
  std::vector<double> out;
  std::string line;
  while (f.next(line)) {
    if (SplitFields(line).empty())
      continue;
    double v = 0;
    if (!ParseWholeReal(line, v))
      f.fail("\"" + line + "\" is not a number");
    if (limit != 0 && out.size() == limit)
      f.fail("more than " + std::to_string(limit) + " values");
    out.push_back(v);
  }
  return out;
}
} // namespace

int LoadHadasPsd(const std::string &file) try {
  constexpr int kSide = 256;
  TextFile f(file);
  std::vector<double> values(kSide * kSide);
  for (double &v : values) {
    // Exactly the first 65536 lines are read, 256 per row with x fastest; any later lines are
    // ignored.
    const std::string &line = f.need("the 65536 values");
    if (!ParseWholeReal(line, v))
      f.fail("\"" + line + "\" is not a number");
  }
  spectre s = MakeSpectrum(BaseName(file), kSide, kSide, 1);
  s.typX = "raw";
  s.typY = "raw";
  for (int n = 0; n < kSide * kSide; ++n) {
    specpoint &p = s.at(n % kSide, n / kSide, 0);
    p.x = n % kSide;
    p.y = n / kSide;
    p.z = 0;
    p.val = values[static_cast<std::size_t>(n)];
  }
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

int LoadHadasSmoothed(const std::string &file, std::string_view name) try {
  constexpr std::size_t kMaxAxis = 1025;
  // The base drops the extension, and three companion files are read: .x and .y (up to 1025 values
  // each) and .logz. Each error names the companion file concerned.
  const std::string base = file.substr(0, file.size() - ExtOf(file).size());
  const std::vector<double> x = readColumn(base + ".x", kMaxAxis);
  const std::vector<double> y = readColumn(base + ".y", kMaxAxis);
  if (x.empty() || y.empty())
    throw FileError(base + (x.empty() ? ".x" : ".y"), "the axis file holds no values");
  const std::vector<double> logz = readColumn(base + ".logz", 0);
  if (logz.size() < x.size() * y.size())
    throw FileError(base + ".logz", "holds " + std::to_string(logz.size()) + " values, " +
                                        std::to_string(x.size() * y.size()) + " expected");
  const int nx = static_cast<int>(x.size()), ny = static_cast<int>(y.size());
  spectre s = MakeSpectrum(name, nx, ny, 1);
  std::size_t n = 0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      specpoint &p = s.at(i, j, 0);
      p.x = x[static_cast<std::size_t>(i)];
      p.y = y[static_cast<std::size_t>(j)];
      // The .logz values run with x fastest and are stored as powers of ten: 2 becomes 100. Values
      // beyond nx * ny are ignored.
      p.val = std::pow(10.0, logz[n++]);
    }
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

int LoadReflexDat(const std::string &file, std::string_view name) try {
  constexpr int kNx = 800, kNy = 600;
  // 800 x 600 pixels, each a 4-byte little-endian word, in rows of 800.
  const std::vector<std::uint8_t> b = ReadFileBytes(file, std::size_t{kNx} * kNy * 4);
  spectre s = MakeSpectrum(name, kNx, kNy, 1);
  const std::uint8_t *d = b.data();
  for (int j = 0; j < kNy; ++j)
    for (int i = 0; i < kNx; ++i, d += 4) {
      specpoint &p = s.at(i, j, 0);
      p.x = i;
      p.y = j;
      p.val = le32(d);
    }
  return Publish(Workspace2D(), std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

} // namespace dravone
