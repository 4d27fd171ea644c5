/*
 * Loads a BSL/OTOKO set in two passes. readHeader walks the header's descriptor and name lines
 * into DataFile records, checking each grid and the running point total against the memory budget.
 * readData then turns each binary file into a spectrum whose points carry 1-based pixel and raster
 * numbers. LoadBsl reads every data file before it touches a workspace, and refuses the whole set
 * when either the 2D or the 3D workspace would pass kSlots, so a full workspace is left unchanged.
 * Any exception leaves LoadBsl naming the header file.
 */
#include "io/bsl_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "io/file_access.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

// One data file named by the header: its path in the header's folder, its grid from the first
// three descriptor integers, and whether the tenth integer announced another file.
struct DataFile {
  std::string path;
  long long pixels = 0, rasters = 0, frames = 0;
  bool more = false;
};

// The ten integers of a descriptor line; false when the line is not one.
bool descriptor(std::string_view line, std::array<long long, 10> &v) {
  const std::vector<std::string_view> f = SplitFields(line);
  // Fields are runs split on spaces and tabs, so a line of nine or eleven numbers is not a
  // descriptor.
  if (f.size() != 10)
    return false;
  for (std::size_t k = 0; k < 10; ++k)
    if (!ParseWholeInt(f[k], v[k]))
      return false;
  return true;
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
    t.remove_prefix(1);
  // A trailing CR is dropped too, so a header with CR LF line ends still gives a plain name.
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

std::vector<DataFile> readHeader(const std::string &file) {
  TextFile in(file);
  in.skip(2, "the two title lines");
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  std::vector<DataFile> out;
  std::size_t total = 0;
  // The loop goes on while the last descriptor's tenth integer is 1; a header that runs out of
  // lines first throws from need.
  for (bool more = true; more;) {
    std::array<long long, 10> v{};
    if (!descriptor(in.need("the line of ten integers describing a data file"), v))
      in.fail("expected ten integers: pixels, rasters, frames, ...");
    const std::string_view name = trimmed(in.need("the name of the data file"));
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos)
      in.fail("the data file's name must be a plain name in the header's folder");
    if (v[9] != 0 && v[9] != 1)
      in.fail("the last integer must be 1 (another file follows) or 0");
    CheckGridSize(file, v[0], v[1], v[2], 1);
    // The total runs over all files, so two files that each fit the budget can still be refused
    // together.
    total += static_cast<std::size_t>(v[0] * v[1] * v[2]);
    CheckMemoryBudget(file, total, sizeof(specpoint), "the data files' points");
    if (out.size() >= 999)
      in.fail("too many data files");
    // The plain name is joined to the header's folder: a header data/run.hdr naming a1 gives
    // data/a1.
    out.push_back({(folder / std::string(name)).string(), v[0], v[1], v[2], v[9] == 1});
    more = v[9] == 1;
  }
  return out;
}

float littleEndianFloat(const std::uint8_t *b) {
  std::uint32_t u = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                    static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return std::bit_cast<float>(u);
}

spectre readData(const DataFile &d, const std::string &name) {
  const auto count = static_cast<std::size_t>(d.pixels * d.rasters * d.frames);
  // Asking for exactly count * 4 bytes refuses a file of any other size, so every read of bytes
  // below stays in bounds.
  const std::vector<std::uint8_t> bytes = ReadFileBytes(d.path, count * 4);
  spectre s = MakeSpectrum(name, static_cast<int>(d.pixels), static_cast<int>(d.rasters),
                           static_cast<int>(d.frames));
  std::size_t n = 0;
  for (int k = 0; k < d.frames; ++k)
    for (int j = 0; j < d.rasters; ++j)
      for (int i = 0; i < d.pixels; ++i, ++n) {
        specpoint &p = s.at(i, j, k);
        p.x = i + 1;
        p.y = j + 1;
        // A single frame gives z = 0, the plain 2D form; with several frames the planes are
        // numbered from 1.
        p.z = d.frames > 1 ? k + 1 : 0;
        // n follows file order, pixel fastest, then raster, then frame, the same order as the
        // loops.
        p.val = littleEndianFloat(&bytes[n * 4]);
      }
  return s;
}

} // namespace

std::vector<LoadedSpectrum> LoadBsl(const std::string &headerFile, const std::string &name) try {
  RefuseFolder(headerFile);
  const std::vector<DataFile> files = readHeader(headerFile);
  std::vector<std::pair<int, spectre>> read;
  // Every file is read before anything is published, so a bad later file leaves both workspaces
  // untouched; the spectra are name_1, name_2 and so on.
  for (std::size_t n = 0; n < files.size(); ++n)
    read.emplace_back(files[n].frames > 1 ? 3 : 2,
                      readData(files[n], name + "_" + std::to_string(n + 1)));
  int fresh2 = 0, fresh3 = 0;
  // Only names not already in their workspace are counted as needing a new slot.
  for (const auto &[dim, s] : read)
    if (Workspace(dim)->IndexOf(s.nom) < 0)
      ++(dim == 2 ? fresh2 : fresh3);
  if (Workspace2D().count() + fresh2 > spectlist::kSlots ||
      Workspace3D().count() + fresh3 > spectlist::kSlots)
    throw FileError(headerFile, "the workspace is full");
  std::vector<LoadedSpectrum> out;
  for (auto &[dim, s] : read) {
    const int slot = Publish(*Workspace(dim), std::move(s), headerFile);
    // The name is read back from the slot because Publish keeps the name the workspace gave, which
    // may differ from s.nom.
    out.push_back({dim, Workspace(dim)->slot(slot)->nom});
  }
  return out;
} catch (...) {
  RethrowNamingFile(headerFile);
}

bool LooksLikeBslHeader(const std::string &file) {
  // The header is short: its first few kilobytes decide, whatever the file's size.
  std::ifstream in(file, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  const std::vector<std::string> lines = SplitTextLines(head);
  std::array<long long, 10> v{};
  // Needs at least four lines: the third a descriptor and the fourth a single field once trimmed.
  return lines.size() >= 4 && descriptor(lines[2], v) && SplitFields(trimmed(lines[3])).size() == 1;
}

} // namespace dravone
