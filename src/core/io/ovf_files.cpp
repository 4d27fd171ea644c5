// OOMMF vector field files (OVF 1.0 and 2.0, rectangular meshes). The header
// is read as "# key: value" lines in any order, keys compared without case,
// up to the "# Begin: Data ..." line; the data block may be text or binary.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "io/file_access.h"
#include "io/simulation_files.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

enum class OvfData { Text, Binary4, Binary8 };

// The header as read from the file's lines; a text data block is read on
// from the same lines, a binary one from the whole file.
struct OvfFile {
  std::string path;
  std::map<std::string, std::string> keys;
  OvfData data = OvfData::Text;
  std::uintmax_t fileBytes = 0;
  std::size_t dataStart = 0; // the byte after the "# Begin: Data" line
  int dataLine = 0;
};

std::string lower(std::string_view t) {
  std::string out(t);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Opens `path` for its lines; a folder or a file that cannot be opened fails.
std::uintmax_t openLines(const std::string &path, const BlockLineReader &in) {
  RefuseFolder(path);
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (ec || in.failed())
    throw FileError(path, "cannot open the file");
  return bytes;
}

// Reads the header lines of `in` up to and including the "# Begin: Data" line.
OvfFile readHeader(const std::string &path, BlockLineReader &in) {
  OvfFile f{path, {}, OvfData::Text, openLines(path, in), 0, 0};
  std::string_view line;
  int lineNo = 0;
  while (in.next(line)) {
    ++lineNo;
    if (line.empty() || line[0] != '#')
      continue;
    const std::string_view content = TrimmedLine(line.substr(1));
    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos)
      continue;
    const std::string key = lower(TrimmedLine(content.substr(0, colon)));
    const std::string value(TrimmedLine(content.substr(colon + 1)));
    if (key == "begin" && lower(value).rfind("data", 0) == 0) {
      const std::string kind = lower(value);
      if (kind == "data text")
        f.data = OvfData::Text;
      else if (kind == "data binary 4")
        f.data = OvfData::Binary4;
      else if (kind == "data binary 8")
        f.data = OvfData::Binary8;
      else
        throw FileError(path, "unsupported data block \"" + value + "\"");
      f.dataStart = in.consumed();
      f.dataLine = lineNo;
      return f;
    }
    f.keys.emplace(key, value); // the first occurrence counts
  }
  if (in.failed())
    throw FileError(path, "read error");
  throw FileError(path, "no \"# Begin: Data\" line");
}

const std::string &keyText(const OvfFile &f, const char *key) {
  const auto it = f.keys.find(key);
  if (it == f.keys.end())
    throw FileError(f.path, std::string("the header has no \"# ") + key + "\" key");
  return it->second;
}

double lengthKey(const OvfFile &f, const char *key) {
  double v = 0;
  if (!ParseWholeReal(keyText(f, key), v) || !std::isfinite(v))
    throw FileError(f.path, std::string("\"# ") + key + "\" is not a number");
  return v * 1e9; // metres to nanometres
}

double stepKey(const OvfFile &f, const char *key) {
  const double v = lengthKey(f, key);
  if (v == 0)
    throw FileError(f.path, std::string("\"# ") + key + "\" is zero");
  return v;
}

int nodesKey(const OvfFile &f, const char *key) {
  long long v = 0;
  if (!ParseWholeInt(keyText(f, key), v) || v < 1 || v > static_cast<long long>(kMaxSpectrumPoints))
    throw FileError(f.path, std::string("\"# ") + key + "\" is not a valid node count");
  return static_cast<int>(v);
}

void checkVectorField(const OvfFile &f) {
  if (const auto it = f.keys.find("meshtype");
      it != f.keys.end() && lower(it->second) != "rectangular")
    throw FileError(f.path, "only rectangular meshes are supported, not \"" + it->second + "\"");
  if (const auto it = f.keys.find("valuedim"); it != f.keys.end() && TrimmedLine(it->second) != "3")
    throw FileError(f.path,
                    "only 3-component vector fields are supported (valuedim " + it->second + ")");
}

using Vectors = std::vector<double, LargeAllocator<double>>;

// The first `count` vectors of a text data block, three values each, read
// on from `in` standing at the block's first line.
Vectors readTextVectors(const OvfFile &f, BlockLineReader &in, std::size_t count) {
  const std::uintmax_t remaining = f.fileBytes - std::min<std::uintmax_t>(f.fileBytes, f.dataStart);
  if (count > remaining / 6)
    throw FileError(f.path, "the file is too short for " + std::to_string(count) + " vectors");
  Vectors out(count * 3);
  double *v = out.data();
  std::string_view line;
  int lineNo = f.dataLine;
  for (std::size_t n = 0; n < count; ++n) {
    if (!in.next(line) || (!line.empty() && line[0] == '#')) {
      if (in.failed())
        throw FileError(f.path, "read error");
      throw FileError(f.path, "the data ends after " + std::to_string(n) + " of " +
                                  std::to_string(count) + " vectors");
    }
    ++lineNo;
    if (const std::string_view field = DecimalCommaField(line); !field.empty())
      throw FileError(f.path, "line " + std::to_string(lineNo) + ": " + DecimalCommaProblem(field));
    // The first three fields; fields beyond them may hold the numbers a
    // short start lacks.
    std::fill_n(v, 3, 0.0);
    std::size_t found = 0;
    ParseNumbersInto(line, {v, 3}, &found);
    if (found < 3 && CountNumbers(line) < 3)
      throw FileError(f.path, "line " + std::to_string(lineNo) + ": expected 3 numbers");
    v += 3;
  }
  return out;
}

// The first `count` vectors of a binary data block.
Vectors readBinaryVectors(const OvfFile &f, std::size_t count) {
  const WholeFile file(f.path);
  const std::string_view bytes = file.bytes();
  const std::size_t remaining = bytes.size() - std::min(bytes.size(), f.dataStart);
  const std::size_t width = f.data == OvfData::Binary4 ? 4 : 8;
  if (remaining / width < 1 || count > (remaining / width - 1) / 3)
    throw FileError(f.path,
                    "the binary data block is too short for " + std::to_string(count) + " vectors");
  const auto *d = reinterpret_cast<const std::uint8_t *>(bytes.data()) + f.dataStart;
  // The first value is a check value that also tells the byte order.
  const auto value = [width](const std::uint8_t *p, bool little) {
    std::array<std::uint8_t, 8> b{};
    for (std::size_t k = 0; k < width; ++k)
      b[k] = little ? p[k] : p[width - 1 - k];
    if (width == 4) {
      float v;
      std::memcpy(&v, b.data(), 4);
      return static_cast<double>(v);
    }
    double v;
    std::memcpy(&v, b.data(), 8);
    return v;
  };
  const double check = width == 4 ? 1234567.0 : 123456789012345.0;
  bool little = true;
  if (value(d, true) != check) {
    little = false;
    if (value(d, false) != check)
      throw FileError(f.path, "the binary data block does not start with its check value");
  }
  // Only line ends and the closing "# End: Data" line may follow the values.
  std::size_t after = f.dataStart + width * (count * 3 + 1);
  while (after < bytes.size() && (bytes[after] == '\n' || bytes[after] == '\r'))
    ++after;
  if (after < bytes.size() && bytes[after] != '#')
    throw FileError(f.path, "the binary data block does not match the header's node counts");
  Vectors out(count * 3);
  for (std::size_t n = 0; n < out.size(); ++n)
    out[n] = value(d + width * (n + 1), little);
  return out;
}

Vectors readVectors(const OvfFile &f, BlockLineReader &in, std::size_t count) {
  return f.data == OvfData::Text ? readTextVectors(f, in, count) : readBinaryVectors(f, count);
}

// The four spectra of a field, their points unwritten until set() writes
// each of them once, whole.
struct FieldSpectra {
  std::array<spectre, 4> s; // _M, _Mx, _My, _Mz
  std::array<specpoint *, 4> points{};

  FieldSpectra(std::string_view name, int nx, int ny, int nz) {
    const char *suffix[] = {"_M", "_Mx", "_My", "_Mz"};
    for (std::size_t n = 0; n < 4; ++n) {
      s[n] = MakeUnwrittenSpectrum(std::string(name) + suffix[n], nx, ny, nz);
      points[n] = s[n].points().data();
    }
  }
  // The point of index `point` (in the spectra's order) of every spectrum.
  void set(std::size_t point, double x, double y, double z, const double *m) {
    points[0][point] = specpoint{1.0, x, y, z, std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2])};
    points[1][point] = specpoint{1.0, x, y, z, m[0]};
    points[2][point] = specpoint{1.0, x, y, z, m[1]};
    points[3][point] = specpoint{1.0, x, y, z, m[2]};
  }
  std::vector<int> publish(spectlist &ws, const std::string &file) {
    std::vector<int> slots;
    for (spectre &one : s)
      slots.push_back(Publish(ws, std::move(one), file));
    return slots;
  }
};

} // namespace

std::vector<int> LoadOvf2D(const std::string &file, std::string_view name) try {
  BlockLineReader in(file);
  const OvfFile f = readHeader(file, in);
  checkVectorField(f);
  const double xstep = stepKey(f, "xstepsize"), ystep = stepKey(f, "ystepsize");
  const int nx = nodesKey(f, "xnodes"), ny = nodesKey(f, "ynodes");
  const double xmin = lengthKey(f, "xmin"), ymin = lengthKey(f, "ymin");
  CheckGridSize(file, nx, ny, 1);
  const Vectors m = readVectors(f, in, static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  FieldSpectra out(name, nx, ny, 1);
  // The file runs over i fastest, the spectra over c: the points are written
  // in their own order, the vectors looked up.
  std::size_t point = 0;
  for (int i = 0; i < nx; ++i)
    for (int c = 0; c < ny; ++c)
      out.set(point++, xmin + i * xstep, ymin + c * ystep, 0,
              m.data() + 3 * (static_cast<std::size_t>(c) * static_cast<std::size_t>(nx) +
                              static_cast<std::size_t>(i)));
  return out.publish(Workspace2D(), file);
} catch (...) {
  RethrowNamingFile(file);
}

std::vector<int> LoadOvf3D(const std::string &file, std::string_view name) try {
  BlockLineReader in(file);
  const OvfFile f = readHeader(file, in);
  checkVectorField(f);
  const double xbase = lengthKey(f, "xbase"), ybase = lengthKey(f, "ybase"),
               zbase = lengthKey(f, "zbase");
  const double xstep = stepKey(f, "xstepsize"), ystep = stepKey(f, "ystepsize"),
               zstep = stepKey(f, "zstepsize");
  const int nx = nodesKey(f, "xnodes"), ny = nodesKey(f, "ynodes"), nz = nodesKey(f, "znodes");
  CheckGridSize(file, nx, ny, nz);
  const Vectors m = readVectors(f, in,
                                static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
                                    static_cast<std::size_t>(nz));
  FieldSpectra out(name, nx, ny, nz);
  // The file runs over i fastest and k slowest, the spectra the other way
  // round: the points are written in their own order, the vectors looked up.
  const auto sx = static_cast<std::size_t>(nx), sy = static_cast<std::size_t>(ny);
  std::size_t point = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        out.set(point++, xbase + i * xstep, ybase + j * ystep, zbase + k * zstep,
                m.data() +
                    3 * ((static_cast<std::size_t>(k) * sy + static_cast<std::size_t>(j)) * sx +
                         static_cast<std::size_t>(i)));
  return out.publish(Workspace3D(), file);
} catch (...) {
  RethrowNamingFile(file);
}

} // namespace dravone
