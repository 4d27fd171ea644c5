// The NeXus and HDF5 libraries are opened at their first use: a program that
// never touches a NeXus file does not pay for loading them. This program is
// built without linking them, as every program of the project is.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "io/nexus_files.h"
#include "scratch_files.h"

using namespace dravone;

namespace {

bool Mapped(std::string_view library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos)
      return true;
  return false;
}

using NexusLibrary = dravone::testing::ScratchFiles;

} // namespace

// One test in this program, so that nothing before it has opened them.
TEST_F(NexusLibrary, OpenedAtTheFirstNexusFileAndThenWorksBothWays) {
  EXPECT_FALSE(Mapped("libNeXus"));
  EXPECT_FALSE(Mapped("libhdf5"));

  spectre line;
  line.ResetGrid(3, 1, 1);
  for (int i = 0; i < 3; ++i) {
    line.points()[i].x = 0.5 * i;
    line.points()[i].val = 10.0 + i;
  }
  SaveNexus(line, path("line.nxs")); // HDF5 routines through the library's own handles
  EXPECT_TRUE(Mapped("libNeXus"));
  EXPECT_TRUE(Mapped("libhdf5"));

  spectre back;
  LoadNexus(back, path("line.nxs"));
  ASSERT_EQ(back.nx(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.points()[i].x, 0.5 * i);
    EXPECT_EQ(back.points()[i].val, 10.0 + i);
  }

  // The direct HDF5 writer creates its datasets with the library's type and
  // property-class handles, copied after the library's first H5open.
  EXPECT_NO_THROW(SaveHdf(line, path("root.h5")));
  std::ifstream root(path("root.h5"), std::ios::binary);
  std::string signature(8, '\0');
  root.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89HDF\r\n\x1a\n");
}
