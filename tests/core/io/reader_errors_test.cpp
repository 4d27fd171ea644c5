// Every reader's errors name the file: a folder or a missing file given as
// input, a declared size beyond the memory budget, an allocation that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "core/io/scratch_files.h"
#include "io/ascii_files.h"
#include "io/file_error.h"
#include "io/formats.h"
#include "io/instrument_files.h"
#include "io/native_files.h"
#include "io/nexus.h"
#include "io/nexus_files.h"
#include "model/log.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"

// Allocations beyond this many bytes fail as when memory runs out.
namespace {
std::atomic<std::size_t> gAllocationLimit{std::numeric_limits<std::size_t>::max()};
}

void *operator new(std::size_t bytes) {
  if (bytes > gAllocationLimit.load(std::memory_order_relaxed))
    throw std::bad_alloc();
  if (void *p = std::malloc(bytes == 0 ? 1 : bytes))
    return p;
  throw std::bad_alloc();
}
// Not inlined: the compiler would take the free() for a mismatch with the new above.
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace dravone {
namespace {

using testing::ScratchFiles;

class ReaderErrors : public ScratchFiles {
protected:
  void SetUp() override {
    ScratchFiles::SetUp();
    SetLogPath("");
    SetNexusCreateFormat(NexusFormat::Hdf5);
  }
  void TearDown() override {
    gAllocationLimit = std::numeric_limits<std::size_t>::max();
    SetMemoryBudget(0);
    for (int d = 1; d <= 3; ++d)
      Workspace(d)->clear();
    ScratchFiles::TearDown();
  }

  // Files of 100000 points in the formats read by name below, and the name of each.
  std::vector<std::pair<std::string, std::string>> largeFiles() const {
    spectre curve;
    curve.resize(100000, 1, 1);
    for (int i = 0; i < curve.nx(); ++i)
      curve.at(i) = specpoint{1, 0.5 * i, 0, 0, double(i)};
    spectre image;
    image.resize(500, 200, 1);
    SaveSpectreFile(curve, path("big.1D"));
    SaveMask(image, path("big.msk"));
    SaveNexus(curve, path("big.nxs"));
    std::string xyz = "comment\n500\n200\n";
    for (int n = 0; n < 500 * 200; ++n)
      xyz += "0 0 1\n";
    write("big.xyz", xyz);
    return {{"grid", path("big.1D")},
            {"mask", path("big.msk")},
            {"nexus", path("big.nxs")},
            {"xyz", path("big.xyz")}};
  }
};

TEST_F(ReaderErrors, EveryReaderNamesAFolderOrMissingFileGivenAsInput) {
  const std::string folder = path("input.dat");
  std::filesystem::create_directories(folder);
  const std::string missing = path("missing.dat");
  for (const FileFormat &format : FileFormats()) {
    if (!format.read)
      continue;
    SCOPED_TRACE(std::string(format.name));
    // The smoothed HADAS map is read from the ".x", ".y" and ".logz" files beside the name.
    const bool besides = format.name == "hadassmoothed";
    try {
      ReadWithFormat(format, folder, "f");
      ADD_FAILURE() << "a folder was read";
    } catch (const FileError &e) {
      if (!besides) {
        EXPECT_EQ(e.file(), folder);
        EXPECT_EQ(e.problem(), "is a folder, not a file");
      }
    } catch (const std::exception &e) {
      ADD_FAILURE() << "not a FileError: " << e.what();
    }
    try {
      ReadWithFormat(format, missing, "m");
      ADD_FAILURE() << "a missing file was read";
    } catch (const std::runtime_error &e) {
      const std::string named = besides ? path("missing") : missing;
      EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    }
  }
}

// A sample as a program writing decimal commas would have written it: every
// "." of its lines from line `from` (counted from 1) on made a ",".
std::string commaCopy(std::string_view relative, int from) {
  std::ifstream in(testing::SharedData(relative), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int line = 1;
  for (char &c : text) {
    if (c == '\n')
      ++line;
    else if (c == '.' && line >= from)
      c = ',';
  }
  return text;
}

// "0,01943 0,3979" would read as 0 and 1943: every text reader refuses the
// line instead, naming the file and the line.
TEST_F(ReaderErrors, DecimalCommasAreRefusedNamingTheFileAndTheLine) {
  struct Case {
    const char *format; // "": chosen as dravone-convert chooses it
    std::string name, body;
    int line;
  };
  std::vector<Case> cases = {
      {"columns", "c.txt", "0.1 2\n0,2 3,5\n", 2},
      {"qxqy", "q.txt", "Qx Qy I\n0 0 1\n0,5 0 1\n", 3},
      {"text1d", "t.txt", "c\n2\n0.1 2\n0,2 3,5\n", 4},
      {"mask", "m.msk", "c\n1\n2\n0 0 1 1\n0 1,5 2 1\n", 5},
      {"xyz", "x.txt", "c\n2\n1\n0 0 1\n1 0 2,5\n", 5},
      {"freexyz", "f.txt", "c\n0 1 1\n0 1 1\n0,5 0 7\n", 4},
      {"mcstas2d", "m2.dat",
       "# type: array_2d(2, 1)\n# xylimits: 0 2 0 1\n# Data [m] I:\n3,5 4,5\n", 4},
      {"ovf2d", "v.ovf",
       "# OOMMF OVF 2.0\n# xnodes: 1\n# ynodes: 1\n# xstepsize: 1e-9\n# ystepsize: 1e-9\n"
       "# xmin: 0\n# ymin: 0\n# Begin: Data Text\n0,5 0 1\n",
       9},
      {"nist", "raw.asc", "FILE: x CREATED: y\nMON CNT   LAMBDA(A)\n1e5   6,5\n1\n2\n3\n4\n", 3},
  };
  if (std::filesystem::is_directory(DRAVONE_SHARED_DATA)) {
    cases.push_back({"", "AUSANS.ABS", commaCopy("sans/AUSANS_run3_2_no_buffer.ABS", 12), 12});
    cases.push_back({"", "AUSANS_header.ABS", commaCopy("sans/AUSANS_run3_2_no_buffer.ABS", 1), 4});
    cases.push_back({"", "ISIS_98929.TXT", commaCopy("sans/ISIS_98929.TXT", 6), 6});
    cases.push_back({"", "ISIS_ranges.TXT", commaCopy("sans/ISIS_98929.TXT", 1), 2});
    cases.push_back({"", "L_mon.dat", commaCopy("mcstas/L_mon.dat", 30), 30});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = write(c.name, c.body);
    try {
      const FileFormat &format = *c.format ? *FindFormat(c.format) : ChooseReader(file);
      ReadWithFormat(format, file, "c");
      ADD_FAILURE() << "read";
    } catch (const FileError &e) {
      EXPECT_EQ(e.file(), file);
      EXPECT_EQ(e.problem().rfind("line " + std::to_string(c.line) + ": \"", 0), 0u) << e.what();
      EXPECT_NE(e.problem().find("is written with a decimal comma"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Workspace1D().count() + Workspace2D().count(), 0);
    Workspace1D().clear();
    Workspace2D().clear();
  }
}

TEST_F(ReaderErrors, DeclaredSizesBeyondTheBudgetAreRefusedNamingFileAndSize) {
  const auto files = largeFiles();
  SetMemoryBudget(1000000); // 1 MB; each file declares 4 MB of points
  for (const auto &[format, file] : files) {
    SCOPED_TRACE(format);
    try {
      ReadWithFormat(*FindFormat(format), file, "big");
      ADD_FAILURE() << "read";
    } catch (const FileError &e) {
      EXPECT_EQ(e.file(), file);
      EXPECT_NE(e.problem().find("needs 4 MB (100000 values), more than the memory budget of 1 MB"),
                std::string::npos)
          << e.what();
    }
  }
  // Files read into memory whole are measured by their size.
  SetMemoryBudget(10000);
  const std::string vorx = write("XY0001.dat", std::string(33024, '0'));
  try {
    spectre s;
    LoadVorxDat(s, vorx);
    ADD_FAILURE() << "read";
  } catch (const FileError &e) {
    EXPECT_EQ(e.file(), vorx);
    EXPECT_EQ(e.problem(), "the file of 33 kB is larger than the memory budget of 10 kB");
  }
}

TEST_F(ReaderErrors, AFailedAllocationBecomesAFileErrorNamingTheFile) {
  const auto files = largeFiles();
  gAllocationLimit = 256 << 10; // far below any of the files' data
  for (const auto &[format, file] : files) {
    SCOPED_TRACE(format);
    try {
      ReadWithFormat(*FindFormat(format), file, "big");
      ADD_FAILURE() << "read";
    } catch (const FileError &e) {
      EXPECT_EQ(e.file(), file);
      EXPECT_EQ(e.problem(), "not enough memory to read the file");
    } catch (const std::exception &e) {
      ADD_FAILURE() << "not a FileError: " << e.what();
    }
  }
}

} // namespace
} // namespace dravone
