// BSL/OTOKO: the sample header and its data files compared with values read
// here from the bytes, and cut copies refused with the file at fault named.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/bsl_files.h"
#include "io/file_error.h"
#include "io/formats.h"
#include "model/spectlist.h"
#include "scratch_files.h"

using namespace dravone;
using dravone::testing::SharedData;

namespace {

// Reads the whole file as raw bytes; line ends are not converted.
std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian float n of a data file's bytes.
float floatAt(const std::string &bytes, std::size_t n) {
  // The bytes are put together in little-endian order whatever the host's byte order is.
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data() + n * 4);
  // b[3] is widened before the shift by 24, because shifting a promoted int would overflow for
  // bytes of 128 or more.
  const std::uint32_t u = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

class Bsl : public dravone::testing::ScratchFilesAndWorkspaces {};

} // namespace

TEST_F(Bsl, SampleHeaderAndDataFilesMatchTheirBytes) {
  SKIP_WITHOUT_SHARED_DATA();
  // Descriptor lines 3, 5, 7: pixels, rasters, ...; names on lines 4, 6, 8.
  std::istringstream header(contents(SharedData("sans/X25000.L2D")));
  std::string line;
  // The first two header lines are skipped; the rest alternates a descriptor line and a data file
  // name.
  std::getline(header, line);
  std::getline(header, line);
  struct Expected {
    int pixels, rasters;
    std::string bytes;
  };
  std::vector<Expected> expected;
  while (std::getline(header, line)) {
    std::istringstream d(line);
    int pixels = 0, rasters = 0;
    // The first two numbers of a descriptor line are the pixels per row and the row count.
    d >> pixels >> rasters;
    std::string name;
    std::getline(header, name);
    expected.push_back({pixels, rasters, contents(SharedData("sans/" + name))});
  }
  ASSERT_EQ(expected.size(), 3u);

  const auto got = ReadWithFormat(*FindFormat("bsl"), SharedData("sans/X25000.L2D"), "b");
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    const Expected &e = expected[f];
    EXPECT_EQ(got[f].dimension, 2);
    // Each data file becomes the prefix, "_" and its 1-based position in the header.
    const spectre &s = *Workspace2D().find("b_" + std::to_string(f + 1));
    ASSERT_EQ(s.nx(), e.pixels);
    ASSERT_EQ(s.ny(), e.rasters);
    // Each data file holds exactly pixels x rasters four-byte floats.
    ASSERT_EQ(e.bytes.size(), static_cast<std::size_t>(e.pixels * e.rasters * 4));
    // The first pixel, the end of the first row and the middle of the last row; the index j *
    // pixels + i means pixels run fastest.
    for (auto [i, j] : {std::pair{0, 0}, {e.pixels - 1, 0}, {e.pixels / 2, e.rasters - 1}}) {
      EXPECT_EQ(s.at(i, j).val, floatAt(e.bytes, static_cast<std::size_t>(j * e.pixels + i)));
      // Axes are 1-based pixel and raster numbers.
      EXPECT_EQ(s.at(i, j).x, i + 1);
      EXPECT_EQ(s.at(i, j).y, j + 1);
    }
  }
  // The byte order: the second file's rows run from -0.1485 to 0.1485.
  const spectre &axes = *Workspace2D().find("b_2");
  EXPECT_FLOAT_EQ(axes.at(0, 0).val, -0.1485f);
  EXPECT_FLOAT_EQ(axes.at(99, 1).val, 0.1485f);
}

TEST_F(Bsl, CutHeaderOrDataFileIsRefusedNamingIt) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string header = contents(SharedData("sans/X25000.L2D"));
  const std::string cutHeader = write("cut.L2D", header.substr(0, header.size() / 2));
  // A whole header whose first data file is cut short.
  const std::string whole = write("X25000.L2D", header);
  for (const char *n : {"X25002.L2D", "X25003.L2D"})
    write(n, contents(SharedData(std::string("sans/") + n)));
  const std::string data = contents(SharedData("sans/X25001.L2D"));
  const std::string cutData = write("X25001.L2D", data.substr(0, data.size() / 2));
  // A header naming a data file in the parent folder must be refused, naming the header.
  const std::string escaping = write("escape.L2D", "t\nt\n 1 1 1 0 0 0 0 0 0 0\n../X25001.L2D\n");
  for (auto [file, named] :
       {std::pair{cutHeader, cutHeader}, {whole, cutData}, {escaping, escaping}}) {
    SCOPED_TRACE(file);
    try {
      LoadBsl(file, "b");
      ADD_FAILURE() << "accepted";
    } catch (const FileError &e) {
      EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    }
    // A refused load must add nothing to the 2D workspace.
    EXPECT_EQ(Workspace2D().count(), 0);
  }
}
