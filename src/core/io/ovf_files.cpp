// OOMMF vector field files (OVF 1.0 and 2.0, rectangular meshes). The header
// is read as "# key: value" lines in any order, keys compared without case,
// up to the "# Begin: Data ..." line; the data block may be text or binary.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "io/file_access.h"
#include "io/simulation_files.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

enum class OvfData { Text, Binary4, Binary8 };

struct OvfFile {
  std::string path;
  WholeFile file;
  std::string_view bytes; // the whole file
  std::map<std::string, std::string> keys;
  OvfData data = OvfData::Text;
  std::size_t dataStart = 0;
  int dataLine = 0;
};

std::string lower(std::string_view t) {
  std::string out(t);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Next line of a byte block, without its end; false at the end.
bool nextLine(std::string_view b, std::size_t &pos, std::string_view &line) {
  return NextTextLine(b, pos, line);
}

OvfFile readHeader(const std::string &path) {
  OvfFile f{path, WholeFile(path), {}, {}, OvfData::Text, 0, 0};
  f.bytes = f.file.bytes();
  std::size_t pos = f.bytes.size() - WithoutByteOrderMark(f.bytes).size();
  std::string_view line;
  int lineNo = 0;
  while (nextLine(f.bytes, pos, line)) {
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
      f.dataStart = pos;
      f.dataLine = lineNo;
      return f;
    }
    f.keys.emplace(key, value); // the first occurrence counts
  }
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

// The first `count` vectors of the data block, three values each.
Vectors readVectors(const OvfFile &f, std::size_t count) {
  Vectors out;
  const std::size_t remaining = f.bytes.size() - f.dataStart;
  if (f.data == OvfData::Text) {
    if (count > remaining / 6)
      throw FileError(f.path, "the file is too short for " + std::to_string(count) + " vectors");
    out.resize(count * 3);
    double *v = out.data();
    std::size_t pos = f.dataStart;
    std::string_view line;
    int lineNo = f.dataLine;
    for (std::size_t n = 0; n < count; ++n) {
      if (!nextLine(f.bytes, pos, line) || (!line.empty() && line[0] == '#'))
        throw FileError(f.path, "the data ends after " + std::to_string(n) + " of " +
                                    std::to_string(count) + " vectors");
      ++lineNo;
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
  const std::size_t width = f.data == OvfData::Binary4 ? 4 : 8;
  if (remaining / width < 1 || count > (remaining / width - 1) / 3)
    throw FileError(f.path,
                    "the binary data block is too short for " + std::to_string(count) + " vectors");
  const auto *d = reinterpret_cast<const std::uint8_t *>(f.bytes.data()) + f.dataStart;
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
  while (after < f.bytes.size() && (f.bytes[after] == '\n' || f.bytes[after] == '\r'))
    ++after;
  if (after < f.bytes.size() && f.bytes[after] != '#')
    throw FileError(f.path, "the binary data block does not match the header's node counts");
  out.resize(count * 3);
  for (std::size_t n = 0; n < out.size(); ++n)
    out[n] = value(d + width * (n + 1), little);
  return out;
}

struct FieldSpectra {
  std::array<spectre, 4> s; // _M, _Mx, _My, _Mz

  FieldSpectra(std::string_view name, int nx, int ny, int nz) {
    const char *suffix[] = {"_M", "_Mx", "_My", "_Mz"};
    for (int n = 0; n < 4; ++n)
      s[static_cast<std::size_t>(n)] = MakeSpectrum(std::string(name) + suffix[n], nx, ny, nz);
  }
  void set(int i, int j, int k, double x, double y, double z, const double *m) {
    const double v[4] = {std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), m[0], m[1], m[2]};
    for (int n = 0; n < 4; ++n) {
      specpoint &p = s[static_cast<std::size_t>(n)].at(i, j, k);
      p.x = x;
      p.y = y;
      p.z = z;
      p.val = v[n];
    }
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
  const OvfFile f = readHeader(file);
  checkVectorField(f);
  const double xstep = stepKey(f, "xstepsize"), ystep = stepKey(f, "ystepsize");
  const int nx = nodesKey(f, "xnodes"), ny = nodesKey(f, "ynodes");
  const double xmin = lengthKey(f, "xmin"), ymin = lengthKey(f, "ymin");
  CheckGridSize(file, nx, ny, 1);
  const Vectors m = readVectors(f, static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  FieldSpectra out(name, nx, ny, 1);
  // The file runs over i fastest, the spectra over c: the points are written
  // in their own order, the vectors looked up.
  for (int i = 0; i < nx; ++i)
    for (int c = 0; c < ny; ++c)
      out.set(i, c, 0, xmin + i * xstep, ymin + c * ystep, 0,
              m.data() + 3 * (static_cast<std::size_t>(c) * static_cast<std::size_t>(nx) +
                              static_cast<std::size_t>(i)));
  return out.publish(Workspace2D(), file);
} catch (...) {
  RethrowNamingFile(file);
}

std::vector<int> LoadOvf3D(const std::string &file, std::string_view name) try {
  const OvfFile f = readHeader(file);
  checkVectorField(f);
  const double xbase = lengthKey(f, "xbase"), ybase = lengthKey(f, "ybase"),
               zbase = lengthKey(f, "zbase");
  const double xstep = stepKey(f, "xstepsize"), ystep = stepKey(f, "ystepsize"),
               zstep = stepKey(f, "zstepsize");
  const int nx = nodesKey(f, "xnodes"), ny = nodesKey(f, "ynodes"), nz = nodesKey(f, "znodes");
  CheckGridSize(file, nx, ny, nz);
  const Vectors m = readVectors(f, static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
                                       static_cast<std::size_t>(nz));
  FieldSpectra out(name, nx, ny, nz);
  // The file runs over i fastest and k slowest, the spectra the other way
  // round: the points are written in their own order, the vectors looked up.
  const auto sx = static_cast<std::size_t>(nx), sy = static_cast<std::size_t>(ny);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        out.set(i, j, k, xbase + i * xstep, ybase + j * ystep, zbase + k * zstep,
                m.data() +
                    3 * ((static_cast<std::size_t>(k) * sy + static_cast<std::size_t>(j)) * sx +
                         static_cast<std::size_t>(i)));
  return out.publish(Workspace3D(), file);
} catch (...) {
  RethrowNamingFile(file);
}

} // namespace dravone
