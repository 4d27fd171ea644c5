// NXcanSAS files: the 1D and 2D samples compared with their datasets read
// here through the NeXus library layer, and a damaged copy refused naming it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/nexus.h"
#include "model/spectlist.h"
#include "scratch_files.h"

using namespace dravone;
using dravone::testing::SharedData;

namespace {

// The raw datasets of one NXdata group, each flattened into one vector.
struct Datasets {
  std::vector<std::int64_t> dims; // spectrum order: fast dimension first
  std::vector<double> I, Idev, Qx, Qy, Q;
};

Datasets readDatasets(const std::string &path, bool twoD) {
  NxFile f(path, NxFile::Access::Read);
  f.OpenGroup(*NxFindGroup(f, "NXentry"), "NXentry");
  f.OpenGroup(*NxFindGroup(f, "NXdata"), "NXdata");
  Datasets d;
  NxDataInfo info;
  d.I = NxReadAsDouble(f, "I", &info, 1 << 24);
  d.dims = info.dims;
  d.Idev = NxReadAsDouble(f, "Idev", nullptr, 1 << 24);
  if (twoD) {
    d.Qx = NxReadAsDouble(f, "Qx", nullptr, 1 << 24);
    d.Qy = NxReadAsDouble(f, "Qy", nullptr, 1 << 24);
  } else {
    d.Q = NxReadAsDouble(f, "Q", nullptr, 1 << 24);
  }
  return d;
}

// Clearing both workspaces after each test keeps the count() checks below from seeing spectra left
// by another test.
class NxCanSas : public ::testing::Test {
protected:
  void TearDown() override {
    Workspace1D().clear();
    Workspace2D().clear();
  }
};

} // namespace

TEST_F(NxCanSas, TwoDimensionalQGridWithIdev) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedData("nexus/33837rear_2D_1.75_16.5_NXcanSAS_v3.h5");
  const Datasets d = readDatasets(path, true);
  ASSERT_EQ(d.dims.size(), 2u);
  // dims[0] is the fast dimension, so it gives nx.
  const int nx = static_cast<int>(d.dims[0]), ny = static_cast<int>(d.dims[1]);
  const auto got = ReadWithFormat(*FindFormat("nexus"), path, "q");
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].dimension, 2);
  const spectre &s = *Workspace2D().find("q");
  const spectre &e = *Workspace2D().find("q_err");
  ASSERT_EQ(s.nx(), nx);
  ASSERT_EQ(s.ny(), ny);
  // Qx runs along the file's fast dimension or along its slow one.
  const bool qxFast = d.Qx[0] != d.Qx[1];
  // The samples are the four corners and one interior point.
  for (auto [i, j] :
       {std::pair{0, 0}, {nx - 1, 0}, {0, ny - 1}, {nx / 2, ny / 3}, {nx - 1, ny - 1}}) {
    // The fast index is i. For example, with nx = 4, the point (1, 2) is entry 2*4 + 1 = 9.
    const std::size_t n = static_cast<std::size_t>(j) * nx + i;
    EXPECT_EQ(s.at(i, j).x, qxFast ? d.Qx[n] : d.Qy[n]);
    EXPECT_EQ(s.at(i, j).y, qxFast ? d.Qy[n] : d.Qx[n]);
    EXPECT_EQ(s.at(i, j).val, d.I[n]);
    EXPECT_EQ(e.at(i, j).val, d.Idev[n]);
  }
}

TEST_F(NxCanSas, OneDimensionalCurveKeepsIdev) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedData("nexus/33837rear_1D_1.75_16.5_NXcanSAS_v3.h5");
  const Datasets d = readDatasets(path, false);
  const auto got = ReadWithFormat(*FindFormat("nexus"), path, "c");
  ASSERT_EQ(got.size(), 2u);
  const spectre &s = *Workspace1D().find("c");
  const spectre &e = *Workspace1D().find("c_err");
  ASSERT_EQ(static_cast<std::size_t>(s.nx()), d.I.size());
  // The samples are the first, middle and last points of the curve.
  for (std::size_t n : {std::size_t{0}, d.I.size() / 2, d.I.size() - 1}) {
    EXPECT_EQ(s.at(static_cast<int>(n)).x, d.Q[n]);
    EXPECT_EQ(s.at(static_cast<int>(n)).val, d.I[n]);
    EXPECT_EQ(e.at(static_cast<int>(n)).val, d.Idev[n]);
  }
}

TEST_F(NxCanSas, TruncatedCopyIsRefusedNamingIt) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedData("nexus/33837rear_2D_1.75_16.5_NXcanSAS_v3.h5");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The process id in the name keeps concurrent runs from sharing the file.
  const std::string cut = (std::filesystem::temp_directory_path() /
                           ("dravone_nxcansas_" + std::to_string(::getpid()) + "_cut.h5"))
                              .string();
  // Only the first half of the bytes is copied, which leaves a damaged file.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  try {
    ReadWithFormat(*FindFormat("nexus"), cut, "q");
    ADD_FAILURE() << "accepted";
  } catch (const std::exception &e) {
    // The error names the damaged copy's path.
    EXPECT_NE(std::string(e.what()).find(cut), std::string::npos) << e.what();
  }
  // A refused file leaves nothing in the 2D workspace.
  EXPECT_EQ(Workspace2D().count(), 0);
  std::filesystem::remove(cut);
}

TEST_F(NxCanSas, IrregularQGridIsRefused) {
  // Builds a small file by hand whose Qx rows differ: the second row ends at 1.5 instead of 1.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("dravone_nxcansas_" + std::to_string(::getpid()) + "_skew.h5"))
                               .string();
  // Any file left from an earlier run is removed before the file is created.
  std::filesystem::remove(path);
  {
    NxFile f(path, NxFile::Access::Create, NexusFormat::Hdf5);
    NxWriteGroup(f, "entry", "NXentry");
    NxWriteGroup(f, "data", "NXdata");
    NxPutAttr(f, "signal", "I");
    NxPutAttr(f, "I_axes", "Q,Q");
    const std::vector<double> I = {1, 2, 3, 4, 5, 6};
    const std::vector<double> qx = {-1, 0, 1, -1, 0, 1.5}; // the second row is skewed
    const std::vector<double> qy = {-2, -2, -2, 2, 2, 2};
    WriteMatrix(f, "I", I, 3, 2, "");
    // Each dataset is closed before the next one is written. The block ends before reading, so f
    // is destroyed first.
    f.CloseData();
    WriteMatrix(f, "Qx", qx, 3, 2, "1/A");
    f.CloseData();
    WriteMatrix(f, "Qy", qy, 3, 2, "1/A");
    f.CloseData();
  }
  try {
    ReadWithFormat(*FindFormat("nexus"), path, "q");
    ADD_FAILURE() << "accepted";
  } catch (const std::exception &e) {
    EXPECT_NE(std::string(e.what()).find("do not form a regular grid"), std::string::npos)
        << e.what();
  }
  // The refused grid leaves no spectrum behind.
  EXPECT_EQ(Workspace2D().count(), 0);
  std::filesystem::remove(path);
}
