#include "io/mcstas_files.h"

#include <array>
#include <cmath>
#include <optional>

#include "io/error_companion.h"
#include "io/file_access.h"
#include "io/plot1d_files.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

enum Block { kIntensity, kErrors, kEvents, kBlocks };

struct Monitor2D {
  long long nx = -1, ny = -1;
  std::array<double, 4> limits{};
  bool haveLimits = false;
  std::string title, xlabel, ylabel;
  std::vector<std::pair<std::string, double>> params;
  std::array<bool, kBlocks> listed{true, false, false}; // blocks the header announces
  std::array<std::vector<double, LargeAllocator<double>>, kBlocks> blocks;
};

// nx and ny of "array_2d(nx, ny)"; false when the text is not of that form.
bool parseArray2d(std::string_view type, long long &nx, long long &ny) {
  constexpr std::string_view kPrefix = "array_2d(";
  if (type.substr(0, kPrefix.size()) != kPrefix)
    return false;
  type.remove_prefix(kPrefix.size());
  const std::size_t comma = type.find(',');
  const std::size_t close = type.find(')');
  if (comma == std::string_view::npos || close == std::string_view::npos || close < comma)
    return false;
  return ParseWholeInt(type.substr(0, comma), nx) &&
         ParseWholeInt(type.substr(comma + 1, close - comma - 1), ny);
}

// The block a "# Data/Errors/Events [...] X:" line opens, or -1.
int blockOf(std::string_view line) {
  line = TrimmedLine(line.substr(1));
  if (line.find(':') == std::string_view::npos)
    return -1;
  if (line.starts_with("Data ") || line.starts_with("Data["))
    return kIntensity;
  if (line.starts_with("Errors"))
    return kErrors;
  if (line.starts_with("Events"))
    return kEvents;
  return -1;
}

// "name=value" of a "# Param:" line; the value kept only when it is a number.
void addParam(Monitor2D &m, std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos)
    return;
  double v = 0;
  const std::string_view key = TrimmedLine(text.substr(0, eq));
  if (!key.empty() && ParseWholeReal(text.substr(eq + 1), v))
    m.params.emplace_back(std::string(key), v);
}

void readHeaderLine(TextFile &in, Monitor2D &m, std::string_view line) {
  std::string value;
  if (McStasHeaderValue(line, "type", value)) {
    if (!parseArray2d(value, m.nx, m.ny))
      in.fail("not a 2D monitor (\"" + value + "\")");
    CheckGridSize(in.file(), m.nx, m.ny, 1, 1);
    // Three blocks of a value and a separator per bin at the least.
    const auto bins = static_cast<std::uintmax_t>(m.nx) * static_cast<std::uintmax_t>(m.ny);
    CheckDataFits(in.file(), bins, 2, "bins");
    CheckMemoryBudget(in.file(), static_cast<std::size_t>(bins) * 2,
                      sizeof(specpoint) + sizeof(double), "the monitor's bins and errors");
  } else if (McStasHeaderValue(line, "xylimits", value)) {
    const std::vector<std::string_view> f = SplitFields(value);
    if (f.size() < 4)
      in.fail("\"# xylimits:\" needs xmin xmax ymin ymax");
    for (int k = 0; k < 4; ++k)
      if (!ParseWholeReal(f[static_cast<std::size_t>(k)], m.limits[static_cast<std::size_t>(k)]) ||
          !std::isfinite(m.limits[static_cast<std::size_t>(k)]))
        in.fail("\"# xylimits:\" holds a value that is not a number");
    m.haveLimits = true;
  } else if (McStasHeaderValue(line, "variables", value)) {
    for (std::string_view v : SplitFields(value)) {
      if (v == "I_err")
        m.listed[kErrors] = true;
      else if (v == "N")
        m.listed[kEvents] = true;
    }
  } else if (McStasHeaderValue(line, "Param", value)) {
    addParam(m, value);
  } else if (McStasHeaderValue(line, "title", value)) {
    m.title = value;
  } else if (McStasHeaderValue(line, "xlabel", value)) {
    m.xlabel = value;
  } else if (McStasHeaderValue(line, "ylabel", value)) {
    m.ylabel = value;
  }
}

const char *blockName(int b) {
  static constexpr const char *kNames[] = {"intensity", "error", "event"};
  return kNames[b];
}

// The values of a row appended to `row`: every field, spaces or tabs apart.
// Returns how many there are and the first field that is not a number (an
// empty view when all are).
std::size_t readRow(std::string_view t, std::vector<double, LargeAllocator<double>> &row,
                    std::string_view &bad) {
  bad = {};
  std::size_t p = 0, count = 0;
  while (p < t.size()) {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t'))
      ++p;
    if (p == t.size())
      break;
    // A field has no space or tab around it: a number when all of it is one
    // (ParseWholeReal without the trimming). No number reads past a space or
    // a tab, so the number is read first and the field's end looked for after it.
    const std::size_t start = p;
    std::size_t used = 0;
    row.push_back(NumericPrefix(t.substr(start), &used));
    ++count;
    p = start + used;
    while (p < t.size() && t[p] != ' ' && t[p] != '\t')
      ++p;
    if (p != start + used && bad.empty())
      bad = t.substr(start, p - start);
  }
  return count;
}

Monitor2D readMonitor(const std::string &file) {
  TextFile in(file);
  Monitor2D m;
  std::string_view line;
  std::vector<double, LargeAllocator<double>> row;
  int current = -1;
  while (in.next(line)) {
    const std::string_view t = TrimmedLine(line);
    if (t.empty())
      continue;
    if (t.front() == '#') {
      const int b = m.nx >= 0 ? blockOf(t) : -1;
      if (b >= 0) {
        if (current >= 0 && m.blocks[static_cast<std::size_t>(current)].size() <
                                static_cast<std::size_t>(m.nx * m.ny))
          in.fail(std::string("the ") + blockName(current) + " block ends early");
        if (!m.blocks[static_cast<std::size_t>(b)].empty())
          in.fail(std::string("a second ") + blockName(b) + " block");
        current = b;
        m.blocks[static_cast<std::size_t>(b)].reserve(static_cast<std::size_t>(m.nx * m.ny));
      } else if (current < 0) {
        readHeaderLine(in, m, line);
      }
      continue;
    }
    if (current < 0)
      in.fail(m.nx < 0 ? "data before the \"# type: array_2d(nx, ny)\" line"
                       : "data before the \"# Data ... I:\" line");
    in.refuseDecimalComma(t);
    auto &block = m.blocks[static_cast<std::size_t>(current)];
    // The whole row is split before any of it is judged: a wrong count is
    // reported before a field that is no number. Rows go straight to the
    // end of their block while it has room.
    const bool full = block.size() >= static_cast<std::size_t>(m.nx * m.ny);
    std::string_view bad;
    row.clear();
    const std::size_t count = readRow(t, full ? row : block, bad);
    if (static_cast<long long>(count) != m.nx)
      in.fail("a row of " + std::to_string(count) + " values where " + std::to_string(m.nx) +
              " are expected");
    if (full)
      in.fail(std::string("more than ") + std::to_string(m.ny) + " rows in the " +
              blockName(current) + " block");
    if (!bad.empty())
      in.fail("\"" + std::string(bad) + "\" is not a number");
  }
  if (m.nx < 0)
    throw FileError(file, "no \"# type: array_2d(nx, ny)\" line");
  if (!m.haveLimits)
    throw FileError(file, "no \"# xylimits:\" line");
  const auto bins = static_cast<std::size_t>(m.nx * m.ny);
  for (int b = 0; b < kBlocks; ++b) {
    const std::size_t have = m.blocks[static_cast<std::size_t>(b)].size();
    if ((m.listed[static_cast<std::size_t>(b)] || have > 0) && have < bins)
      throw FileError(file, std::string("the ") + blockName(b) + " block holds " +
                                std::to_string(have) + " of " + std::to_string(bins) +
                                " values (the file is incomplete)");
  }
  return m;
}

} // namespace

bool IsMcStas2DFile(const std::string &file) {
  TextFile in(file);
  std::string line, type;
  while (in.next(line)) {
    const std::string_view t = TrimmedLine(line);
    if (t.empty())
      continue;
    if (t.front() != '#')
      return false;
    if (McStasHeaderValue(line, "type", type))
      return type.starts_with("array_2d(");
  }
  return false;
}

std::vector<int> LoadMcStas2D(const std::string &file, std::string_view name) try {
  const Monitor2D m = readMonitor(file);
  const int nx = static_cast<int>(m.nx), ny = static_cast<int>(m.ny);
  spectre s = MakeUnwrittenSpectrum(name, nx, ny, 1);
  s.com = m.title;
  s.typX = m.xlabel;
  s.typY = m.ylabel;
  for (const auto &[key, v] : m.params)
    s.StoreParam(key, v);
  const double dx = (m.limits[1] - m.limits[0]) / nx, dy = (m.limits[3] - m.limits[2]) / ny;
  const auto &values = m.blocks[kIntensity];
  const auto &events = m.blocks[kEvents];
  const auto &errors = m.blocks[kErrors];
  std::optional<spectre> err;
  if (!errors.empty())
    err = UnwrittenErrorCompanion(s);
  // Both spectra are written in their own order, each point once and whole;
  // the blocks run over i fastest.
  specpoint *p = s.points().data();
  specpoint *e = err ? err->points().data() : nullptr;
  const auto columns = static_cast<std::size_t>(nx);
  for (int i = 0; i < nx; ++i) {
    const double x = m.limits[0] + (i + 0.5) * dx;
    for (int j = 0; j < ny; ++j, ++p) {
      const std::size_t from = static_cast<std::size_t>(j) * columns + static_cast<std::size_t>(i);
      const double y = m.limits[2] + (j + 0.5) * dy;
      *p = specpoint{events.empty() ? 1.0 : events[from], x, y, 0.0, values[from]};
      if (e)
        *e++ = specpoint{1.0, x, y, 0.0, errors[from]};
    }
  }
  return PublishWithErrors(Workspace2D(), std::move(s), std::move(err), file);
} catch (...) {
  RethrowNamingFile(file);
}

} // namespace dravone
