// Every reader's errors name the file: a folder or a missing file given as
// input, a declared size beyond the memory budget, an allocation that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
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
