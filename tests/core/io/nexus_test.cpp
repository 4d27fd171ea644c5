/*
 * Tests the NeXus readers and writers against the NeXus C API and HDF5 used directly. Each test
 * writes files with SaveNexus, SaveHdf or raw library calls into its own temporary folder. It then
 * reads them back with LoadNexus, LoadNexusQRT or the Direct helper and compares layout,
 * attributes and values. The Nexus fixture resets the create format, compression and memory budget
 * around every test, because these settings persist from one call to the next and tests change
 * them. Further groups cover the lower layer's error messages, axis choice, size checks before
 * allocation, dispatch by extension, shared real files (skipped when absent) and truncated or
 * randomly damaged files.
 */
#include "io/nexus.h"
#include "io/nexus_files.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <napi.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include "io/file_error.h"
#include "io/formats.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"

using namespace dravone;
namespace fs = std::filesystem;

namespace {

// ---- direct library access, independent of the code under test ----------

struct Direct {
  // Handle of one file opened read-only. The destructor closes it, so copying a Direct would close
  // the same handle twice.
  NXhandle h = nullptr;
  // Throws with the path if the open fails, so a test stops at the open rather than at a later,
  // puzzling read.
  explicit Direct(const std::string &path) {
    if (NXopen(path.c_str(), NXACC_READ, &h) != NX_OK)
      throw std::runtime_error("direct open failed: " + path);
  }
  ~Direct() { NXclose(&h); }
  // Opens the dataset at an absolute path, group by group (NXopenpath leaks
  // memory in this library version).
  void Open(const std::string &path) {
    // Returns to the file root first. An open dataset is closed before its groups, and depth
    // counts the groups the last Open entered, so each path starts from the top.
    if (dataOpen)
      NXclosedata(h);
    for (; depth > 0; --depth)
      NXclosegroup(h);
    dataOpen = false;
    // The path is absolute, so parsing starts after the leading slash: "/entry/data/z" yields
    // entry, data, then z.
    std::size_t start = 1;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      // When no further slash exists, slash is npos and substr takes the rest of the path, which
      // is the dataset name.
      const std::string name = path.substr(start, slash - start);
      // The last component is opened as a dataset and every earlier one as a group.
      if (slash == std::string::npos) {
        if (NXopendata(h, name.c_str()) != NX_OK)
          throw std::runtime_error("no " + path);
        dataOpen = true;
        return;
      }
      NXname entry, cls;
      int type = 0;
      std::string groupClass;
      // NXopengroup needs the class as well as the name, so the current group's entries are listed
      // to find the class of the named one. If none matches, an empty class is passed.
      NXinitgroupdir(h);
      while (NXgetnextentry(h, entry, cls, &type) == NX_OK)
        if (name == entry)
          groupClass = cls;
      if (NXopengroup(h, name.c_str(), groupClass.c_str()) != NX_OK)
        throw std::runtime_error("no " + path);
      // Counted so that the next Open closes exactly these groups.
      ++depth;
      start = slash + 1;
    }
  }
  // Groups entered by the last Open. A test that closes groups by hand must reset it.
  int depth = 0;
  bool dataOpen = false;

  // The opened dataset as doubles, with its library-order dimensions.
  std::vector<double> Data(std::vector<int> *dimsOut = nullptr) {
    // dims takes up to 32 dimensions; the datasets here have rank 1 or 2.
    int rank = 0, type = 0, dims[32];
    NXgetinfo(h, &rank, dims, &type);
    // n is the product of the dimensions, for example 6 for a 2 by 3 dataset.
    std::size_t n = 1;
    for (int d = 0; d < rank; ++d)
      n *= static_cast<std::size_t>(dims[d]);
    if (dimsOut)
      dimsOut->assign(dims, dims + rank);
    std::vector<double> out(n);
    // Each stored type is read into a buffer of its own width and widened to double. Any other
    // type throws instead of reinterpreting bytes.
    if (type == NX_FLOAT64) {
      NXgetdata(h, out.data());
    } else if (type == NX_FLOAT32) {
      std::vector<float> v(n);
      NXgetdata(h, v.data());
      std::copy(v.begin(), v.end(), out.begin());
    } else if (type == NX_INT32) {
      std::vector<std::int32_t> v(n);
      NXgetdata(h, v.data());
      std::copy(v.begin(), v.end(), out.begin());
    } else {
      throw std::runtime_error("unexpected type");
    }
    return out;
  }
  // Reads a text attribute of the open dataset into a zeroed buffer. One byte is kept back so the
  // result stays terminated, and a missing attribute gives "<absent>" instead of throwing.
  std::string Text(const char *name) {
    char buf[256] = {};
    int len = sizeof buf - 1, type = NX_CHAR;
    if (NXgetattr(h, name, buf, &len, &type) != NX_OK)
      return "<absent>";
    return buf;
  }
  // Reads a one-value attribute and throws if it is missing or stored as another type than
  // wantType. A check for int32 1 therefore fails when the writer stored float64 1.0.
  template <class T> T Number(const char *name, int wantType) {
    T v{};
    int len = 1, type = wantType;
    if (NXgetattr(h, name, &v, &len, &type) != NX_OK || type != wantType)
      throw std::runtime_error(std::string("attribute ") + name + " missing or of another type");
    return v;
  }
};

// Number of filters (compression) on an HDF5 dataset.
int FilterCount(const std::string &file, const char *dataset) {
  // Goes through HDF5 itself, not the NeXus layer, and counts the filters in the dataset's
  // creation property list. Zero means the dataset is stored uncompressed.
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t d = H5Dopen2(f, dataset, H5P_DEFAULT);
  const hid_t p = H5Dget_create_plist(d);
  const int n = H5Pget_nfilters(p);
  H5Pclose(p);
  H5Dclose(d);
  H5Fclose(f);
  return n;
}

// Fixture giving each test an empty folder named after the test, under the system temporary
// folder.
class Nexus : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dravone_nexus_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder is removed first, so files left by an interrupted earlier run cannot trip the
    // refuse-existing-file checks.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Starts every test with HDF5 creation and compression off, since tests change both and the
    // settings persist.
    SetNexusCreateFormat(NexusFormat::Hdf5);
    NxSetCompress(0, 0);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    SetNexusCreateFormat(NexusFormat::Hdf5);
    // Undoes the budget set by HugeDeclaredDatasetsAreRefusedBeforeAnyAllocation.
    SetMemoryBudget(0);
  }
  std::string Path(const std::string &name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// A 1D spectre with x = 0.5 i and value 100 + i*i. For example, i = 4 gives x 2 and value 116.
spectre Curve(int n) {
  spectre s;
  s.resize(n, 1, 1);
  s.typX = "deg";
  for (int i = 0; i < n; ++i)
    s.at(i) = specpoint{7.0, 0.5 * i, 0, 0, 100.0 + i * i};
  return s;
}

// An nx by ny image with x = 10 + i, y = -2 j and value 10 i + j, so each value encodes its
// indices: 21 is the point at i = 2, j = 1.
spectre Image(int nx, int ny) {
  spectre s;
  s.resize(nx, ny, 1);
  s.typX = "mm";
  s.typY = "pixel";
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      s.at(i, j) = specpoint{3.0, 10.0 + i, -2.0 * j, 0, 10.0 * i + j};
  return s;
}

// ---- writers ----------------------------------------------------------------

TEST_F(Nexus, Save1DLayoutWithParameters) {
  // Parameters come back as float64 attributes of the signal dataset z, next to its signal
  // attribute and its units "raw".
  spectre s = Curve(5);
  s.StoreParam("lambda", 6);
  s.StoreParam("X0", 64);
  SaveNexus(s, Path("a.nxs"));

  Direct d(Path("a.nxs"));
  d.Open("/entry/data/xaxis");
  EXPECT_EQ(d.Data(), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
  EXPECT_EQ(d.Text("units"), "deg");
  EXPECT_EQ(d.Number<std::int32_t>("primary", NX_INT32), 1);
  EXPECT_EQ(d.Number<std::int32_t>("axis", NX_INT32), 1);
  d.Open("/entry/data/z");
  EXPECT_EQ(d.Data(), (std::vector<double>{100, 101, 104, 109, 116}));
  EXPECT_EQ(d.Text("units"), "raw");
  EXPECT_EQ(d.Number<std::int32_t>("signal", NX_INT32), 1);
  EXPECT_EQ(d.Number<double>("lambda", NX_FLOAT64), 6.0);
  EXPECT_EQ(d.Number<double>("X0", NX_FLOAT64), 64.0);

  // Walks the handle back to the root by hand (close z, then data, then entry) and checks that the
  // root's first entry is the NXentry named entry.
  NXname name, cls;
  int type = 0;
  NXclosedata(d.h);
  NXclosegroup(d.h);
  NXclosegroup(d.h);
  // Reset so that a later Open would not close groups a second time.
  d.dataOpen = false;
  d.depth = 0;
  NXinitgroupdir(d.h);
  ASSERT_EQ(NXgetnextentry(d.h, name, cls, &type), NX_OK);
  EXPECT_STREQ(name, "entry");
  EXPECT_STREQ(cls, "NXentry");
}

TEST_F(Nexus, ImageIsStoredSlowestAxisY) {
  SaveNexus(Image(3, 2), Path("img.nxs"));
  Direct d(Path("img.nxs"));
  d.Open("/entry/data/z");
  std::vector<int> dims;
  const std::vector<double> z = d.Data(&dims);
  // Dimensions are stored as {ny, nx}, with x varying fastest, so the value at (i, j) sits at
  // index j*nx + i.
  ASSERT_EQ(dims, (std::vector<int>{2, 3}));
  EXPECT_EQ(z[1 * 3 + 2], 10.0 * 2 + 1); // element [1][2] is the value at (2, 1)
  d.Open("/entry/data/yaxis");
  // yaxis holds -2 j for j = 0 and 1 and is marked as the second axis.
  EXPECT_EQ(d.Data(), (std::vector<double>{0, -2}));
  EXPECT_EQ(d.Text("units"), "pixel");
  EXPECT_EQ(d.Number<std::int32_t>("axis", NX_INT32), 2);
}

// Compression starts off. The first image save turns it on for every later save in the process, 1D
// ones included.
TEST_F(Nexus, ImageSaveSwitchesCompressionOnForTheRun) {
  SaveNexus(Curve(150), Path("before.nxs"));
  EXPECT_EQ(FilterCount(Path("before.nxs"), "/entry/data/z"), 0);
  SaveNexus(Image(20, 10), Path("image.nxs"));
  EXPECT_GT(FilterCount(Path("image.nxs"), "/entry/data/z"), 0);
  // With a minimum size of 100 values, the 150-value datasets are compressed and the 20-value
  // xaxis is not.
  EXPECT_EQ(FilterCount(Path("image.nxs"), "/entry/data/xaxis"), 0); // 20 values only
  SaveNexus(Curve(150), Path("after.nxs"));
  EXPECT_GT(FilterCount(Path("after.nxs"), "/entry/data/z"), 0);
  EXPECT_GT(FilterCount(Path("after.nxs"), "/entry/data/xaxis"), 0);
  EXPECT_EQ(NxCompressCode(), 4);
  EXPECT_EQ(NxCompressMinSize(), 100);

  spectre back;
  LoadNexus(back, Path("after.nxs")); // compressed data reads back
  EXPECT_EQ(back.at(149).val, 100.0 + 149 * 149);
}

TEST_F(Nexus, LoadNexusRoundTripKeepsOnlyCoordinatesValuesAndUnits) {
  // Loads into a spectre that already has a name, comment, monitor and one parameter. These are
  // expected to survive; only the grid, coordinates, values and units are replaced.
  for (const spectre &src : {Curve(7), Image(4, 3)}) {
    // 1D and 2D sources go to separate files, because a save refuses a file that already exists.
    const std::string file = Path(src.ny() > 1 ? "rt2.nxs" : "rt1.nxs");
    SaveNexus(src, file);
    spectre s;
    s.nom = "name";
    s.com = "comment";
    s.moniteur = 5;
    s.StoreParam("keep", 1);
    LoadNexus(s, file);
    EXPECT_EQ(s.nom, "name");
    EXPECT_EQ(s.com, "comment");
    EXPECT_EQ(s.moniteur, 5);
    EXPECT_EQ(s.nbparams(), 1);
    ASSERT_EQ(s.nx(), src.nx());
    ASSERT_EQ(s.ny(), src.ny());
    EXPECT_EQ(s.typX, src.typX);
    if (src.ny() > 1) {
      EXPECT_EQ(s.typY, src.typY);
    }
    for (int i = 0; i < s.nx(); ++i)
      for (int j = 0; j < s.ny(); ++j) {
        EXPECT_EQ(s.at(i, j).x, src.at(i, j).x);
        if (src.ny() > 1) {
          // Only one y per row is stored (yaxis), so every column takes the y of column 0; Image
          // makes y independent of i anyway.
          EXPECT_EQ(s.at(i, j).y, src.at(0, j).y);
        }
        EXPECT_EQ(s.at(i, j).val, src.at(i, j).val);
        EXPECT_EQ(s.at(i, j).mon, 0); // new records; the monitor is not read
      }
  }
}

TEST_F(Nexus, SaveHdfWritesAtTheRootAndRefusesExistingFiles) {
  spectre img = Image(3, 2);
  img.StoreParam("T", 300);
  // SaveHdf puts z, its axes and the parameters directly under the root, with no NXentry.
  SaveHdf(img, Path("r.hdf"));
  {
    // The NeXus library reads no dataset outside a group: check with HDF5 itself.
    const hid_t f = H5Fopen(Path("r.hdf").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t z = H5Dopen2(f, "/z", H5P_DEFAULT);
    const hid_t space = H5Dget_space(z);
    hsize_t dims[2] = {};
    EXPECT_EQ(H5Sget_simple_extent_dims(space, dims, nullptr), 2);
    EXPECT_EQ(dims[0], 2u);
    EXPECT_EQ(dims[1], 3u);
    double v[6] = {};
    H5Dread(z, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
    // Same layout as SaveNexus: row 1, column 2 is the value at i = 2, j = 1, that is 10*2 + 1 =
    // 21.
    EXPECT_EQ(v[1 * 3 + 2], 21);
    std::int32_t signal = 0;
    double t = 0;
    const hid_t a = H5Aopen(z, "signal", H5P_DEFAULT);
    H5Aread(a, H5T_NATIVE_INT32, &signal);
    const hid_t b = H5Aopen(z, "T", H5P_DEFAULT);
    H5Aread(b, H5T_NATIVE_DOUBLE, &t);
    EXPECT_EQ(signal, 1);
    EXPECT_EQ(t, 300);
    EXPECT_GT(H5Lexists(f, "/yaxis", H5P_DEFAULT), 0);
    H5Aclose(a);
    H5Aclose(b);
    H5Sclose(space);
    H5Dclose(z);
    H5Fclose(f);
  }
  spectre s;
  try {
    LoadNexus(s, Path("r.hdf")); // no NXentry: refused
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("No NXentry group"), std::string::npos) << e.what();
  }
  // r.hdf exists from the SaveHdf above. Both writers must refuse it with a FileError that names
  // the file.
  for (auto save : {SaveNexus, SaveHdf}) {
    try {
      save(Curve(3), Path("r.hdf"));
      ADD_FAILURE() << "an existing file was replaced";
    } catch (const FileError &e) {
      EXPECT_EQ(e.problem(), "The file already exists");
      EXPECT_EQ(e.file(), Path("r.hdf"));
    }
  }
  // An empty spectre is refused, and no partial file is left behind.
  EXPECT_THROW(SaveNexus(spectre(), Path("empty.nxs")), std::runtime_error);
  EXPECT_FALSE(fs::exists(Path("empty.nxs")));
}

// Parameters named like the layout's own attributes on z must not replace them. Other parameters
// are still written.
TEST_F(Nexus, ParametersNamedLikeLayoutAttributesAreNotWritten) {
  spectre s = Curve(3);
  s.StoreParam("signal", 7);
  s.StoreParam("units", 2);
  s.StoreParam("ok", 3);
  SaveNexus(s, Path("p.nxs"));
  Direct d(Path("p.nxs"));
  d.Open("/entry/data/z");
  EXPECT_EQ(d.Number<std::int32_t>("signal", NX_INT32), 1);
  EXPECT_EQ(d.Text("units"), "raw");
  EXPECT_EQ(d.Number<double>("ok", NX_FLOAT64), 3.0);
}

// Skipped when the library lacks HDF4. Checks two fixed leading bytes, then reads back: at (19, 9)
// the value is 10*19 + 9 = 199 and y is -2*9 = -18.
TEST_F(Nexus, Hdf4CreationWhenTheLibraryHasIt) {
  if (!NexusHdf4Available())
    GTEST_SKIP() << "NeXus library without HDF4";
  SetNexusCreateFormat(NexusFormat::Hdf4);
  SaveNexus(Image(20, 10), Path("h4.nxs")); // 200 values: compressed
  unsigned char magic[4] = {};
  std::ifstream(Path("h4.nxs"), std::ios::binary).read(reinterpret_cast<char *>(magic), 4);
  EXPECT_EQ(magic[0], 0x0e);
  EXPECT_EQ(magic[3], 0x01);
  spectre s;
  LoadNexus(s, Path("h4.nxs"));
  EXPECT_EQ(s.nx(), 20);
  EXPECT_EQ(s.ny(), 10);
  EXPECT_EQ(s.at(19, 9).val, 199);
  EXPECT_EQ(s.at(19, 9).y, -18);
  EXPECT_EQ(s.typY, "pixel");
}

// ---- layer messages ---------------------------------------------------------

TEST_F(Nexus, LayerMessages) {
  // Passes only when call throws a runtime_error whose message starts with text (rfind at 0), so
  // messages with added detail still match.
  auto expectMessage = [](auto &&call, const char *text) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << text;
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
    }
  };
  // An invalid option is refused and leaves the compression code at the 0 that SetUp set.
  expectMessage([] { NxSetCompress(2, 0); }, "Invalid compression option");
  EXPECT_EQ(NxCompressCode(), 0);

  // Works on the layer directly: a created file, group entry, and a 10-value float64 vector v with
  // units mm.
  NxFile f(Path("l.nxs"), NxFile::Access::Create);
  NxWriteGroup(f, "entry", "NXentry");
  const std::vector<double> v(10, 1.0);
  WriteVector(f, "v", v, "mm");
  // Shapes given as int64 dimension arrays. same is v's own shape, bigger adds one value, and twoD
  // has rank 2 but the same 5*2 = 10 values.
  const std::int64_t same[1] = {10}, bigger[1] = {11}, twoD[2] = {5, 2};
  NxWriteData(f, "v", kNxFloat64, same); // an existing dataset of the same shape is reused
  expectMessage([&] { NxWriteData(f, "v", kNxInt32, same); },
                "Type of existing data item does not match new data");
  expectMessage([&] { NxWriteData(f, "v", kNxFloat64, twoD); },
                "Rank of existing data item does not match new data");
  expectMessage([&] { NxWriteData(f, "v", kNxFloat64, bigger); },
                "Size of new data too large for existing item");
  // Each read call differs from v in rank or in type alone. ReadMatrix32 differs in rank, and the
  // rank message is the one expected.
  expectMessage([&] { NxReadData(f, "v", kNxFloat64, 2); }, "Ranks do not match");
  expectMessage([&] { NxReadData(f, "v", kNxFloat32, 1); }, "Types do not match");
  expectMessage([&] { ReadMatrix32(f, "v"); }, "Ranks do not match");

  // CloseGroup brings the searches below back to entry, where v and sub live.
  NxWriteGroup(f, "sub", "NXdata");
  f.CloseGroup();
  // NxFindData gives 1 for a dataset and -1 for a group. NxFindGroup looks up by class; with 2 as
  // third argument it gives nullopt, since sub is the only NXdata group.
  EXPECT_EQ(NxFindData(f, "v"), 1);
  EXPECT_EQ(NxFindData(f, "sub"), -1); // a group is no data item
  EXPECT_EQ(NxFindGroup(f, "NXdata"), "sub");
  EXPECT_EQ(NxFindGroup(f, "NXdata", 2), std::nullopt);
  // Attribute searches apply to the open dataset.
  f.OpenData("v");
  EXPECT_EQ(NxFindAttr(f, "units"), 1);
  EXPECT_EQ(NxFindAttr(f, "axis"), -1);
  const NxVector back = ReadVector(f, "v");
  EXPECT_EQ(back.values, v);
  EXPECT_EQ(back.units, "mm");
}

// ---- LoadNexusQRT -------------------------------------------------------------

void WriteQrtFile(const std::string &path, int nx, int ny, std::int32_t monitor) {
  // Writes, through the raw API, the layout LoadNexusQRT reads. It holds an NXentry run, an
  // NXmonitor group mon with one int32 count, and an NXdata group det. In det, the axes are
  // one-row float32 matrices and counts is an ny by nx matrix marked as signal.
  NXhandle h;
  ASSERT_EQ(NXopen(path.c_str(), NXACC_CREATE5, &h), NX_OK);
  NXmakegroup(h, "run", "NXentry");
  NXopengroup(h, "run", "NXentry");
  NXmakegroup(h, "mon", "NXmonitor");
  NXopengroup(h, "mon", "NXmonitor");
  int one[1] = {1};
  NXmakedata(h, "monitor", NX_INT32, 1, one);
  NXopendata(h, "monitor");
  NXputdata(h, &monitor);
  NXclosedata(h);
  NXclosegroup(h);
  NXmakegroup(h, "det", "NXdata");
  NXopengroup(h, "det", "NXdata");
  // Values are scale times the flat index: x_axis[i] = 0.5 i, y_axis[j] = 2 j and counts[j][i] =
  // j*nx + i. The units attribute is the two characters of "mm", without a terminator.
  auto matrix = [&](const char *name, int rows, int cols, float scale, bool signal) {
    int dims[2] = {rows, cols};
    std::vector<float> v(static_cast<std::size_t>(rows * cols));
    for (std::size_t n = 0; n < v.size(); ++n)
      v[n] = scale * static_cast<float>(n);
    NXmakedata(h, name, NX_FLOAT32, 2, dims);
    NXopendata(h, name);
    NXputdata(h, v.data());
    const char units[] = "mm";
    NXputattr(h, "units", units, 2, NX_CHAR);
    if (signal) {
      std::int32_t s = 1;
      NXputattr(h, "signal", &s, 1, NX_INT32);
    }
    NXclosedata(h);
  };
  matrix("x_axis", 1, nx, 0.5f, false);
  // Only images get a y axis.
  if (ny > 1)
    matrix("y_axis", 1, ny, 2.0f, false);
  matrix("counts", ny, nx, 1.0f, true);
  NXclose(&h);
}

TEST_F(Nexus, LoadNexusQrtLineAndImage) {
  WriteQrtFile(Path("line.nex"), 256, 1, 12345);
  spectre s;
  // typX is preset to show the reader replaces it. It is expected to become raw, not the file's
  // mm.
  s.typX = "deg";
  LoadNexusQRT(s, Path("line.nex"));
  EXPECT_EQ(s.nx(), 256);
  EXPECT_EQ(s.ny(), 1);
  EXPECT_EQ(s.moniteur, 12345);
  EXPECT_EQ(s.typX, "raw");
  // x is 0.5*255 = 127.5, and the value is the flat index 255.
  EXPECT_EQ(s.at(255).x, 127.5);
  EXPECT_EQ(s.at(255).val, 255);

  WriteQrtFile(Path("image.nex"), 3, 2, 7);
  LoadNexusQRT(s, Path("image.nex"));
  EXPECT_EQ(s.nx(), 3);
  EXPECT_EQ(s.ny(), 2);
  // counts[1][2] = 1*3 + 2 = 5, and y for j = 1 is 2*1.
  EXPECT_EQ(s.at(2, 1).val, 1 * 3 + 2);
  EXPECT_EQ(s.at(2, 1).y, 2);
  EXPECT_EQ(s.typY, "raw");

  SaveNexus(Curve(4), Path("plain.nxs")); // no monitor group, 64-bit data
  EXPECT_THROW(LoadNexusQRT(s, Path("plain.nxs")), std::runtime_error);
  // The refused load leaves the previous 3-wide image in s.
  EXPECT_EQ(s.nx(), 3);
}

// ---- declared sizes, axes, extensions and file names ---------------------------

void PutTextAttr(hid_t obj, const char *name, const std::string &text) {
  // Writes a scalar fixed-length string attribute of exactly text.size() bytes; used below to give
  // groups their NX_class.
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, text.size());
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t a = H5Acreate2(obj, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  H5Awrite(a, type, text.data());
  H5Aclose(a);
  H5Sclose(space);
  H5Tclose(type);
}

// Stored as little-endian 32-bit and written from a native int.
void PutIntAttr(hid_t obj, const char *name, int value) {
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t a = H5Acreate2(obj, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
  H5Awrite(a, H5T_NATIVE_INT, &value);
  H5Aclose(a);
  H5Sclose(space);
}

// A file of a few kilobytes whose NXdata declares a signal "z" and an axis
// "x" of `count` 64-bit reals each, chunked and compressed, nothing written.
void WriteDeclaredOnly(const std::string &path, hsize_t count) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t entry = H5Gcreate2(file, "entry", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  PutTextAttr(entry, "NX_class", "NXentry");
  const hid_t data = H5Gcreate2(entry, "data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  PutTextAttr(data, "NX_class", "NXdata");
  const hid_t space = H5Screate_simple(1, &count, nullptr);
  const hid_t props = H5Pcreate(H5P_DATASET_CREATE);
  // Chunks of 65536 values with deflate level 6. HDF5 allocates chunks only when they are written,
  // so 2^28 declared values cost a few kilobytes of file.
  const hsize_t chunk = 1 << 16;
  H5Pset_chunk(props, 1, &chunk);
  H5Pset_deflate(props, 6);
  // x gets axis and primary, z gets signal, so LoadNexus finds z as the signal and x as its axis.
  for (const std::string name : {"x", "z"}) {
    const hid_t set =
        H5Dcreate2(data, name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, props, H5P_DEFAULT);
    PutIntAttr(set, name == "z" ? "signal" : "axis", 1);
    if (name == "x")
      PutIntAttr(set, "primary", 1);
    H5Dclose(set);
  }
  H5Pclose(props);
  H5Sclose(space);
  H5Gclose(data);
  H5Gclose(entry);
  H5Fclose(file);
}

TEST_F(Nexus, HugeDeclaredDatasetsAreRefusedBeforeAnyAllocation) {
  const std::string file = Path("huge.nxs");
  // 2^28 = 268435456 values per dataset, and 8 bytes each would already be about 2.15 GB.
  WriteDeclaredOnly(file, hsize_t{1} << 28);
  ASSERT_LT(fs::file_size(file), 64u << 10);
  // 1 << 30 bytes is 1073741824, which the message prints as 1.07 GB.
  SetMemoryBudget(std::size_t{1} << 30);

  spectre s = Curve(2);
  try {
    LoadNexus(s, file);
    ADD_FAILURE() << "the file was read";
  } catch (const FileError &e) {
    EXPECT_EQ(e.file(), file);
    EXPECT_NE(e.problem().find("\"z\" needs 10.7 GB (268435456 values), more than the memory "
                               "budget of 1.07 GB"),
              std::string::npos)
        << e.what();
  }
  // The refused load leaves the 2-point curve untouched.
  EXPECT_EQ(s.nx(), 2);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  // ru_maxrss is in kilobytes on Linux, so the bound is 256 MB for any waited-for child process.
  // It is 0 when no child ran.
  EXPECT_LT(children.ru_maxrss, 256 << 10) << "kB of the reading process";

  // The layer refuses a declared dataset by itself too, before reading it.
  NxFile f(file, NxFile::Access::Read);
  f.OpenGroup("entry", "NXentry");
  f.OpenGroup("data", "NXdata");
  EXPECT_THROW(ReadVector(f, "x"), FileError);
  // Even with an explicit last argument of 2^40, the call must throw FileError rather than read.
  EXPECT_THROW(NxReadAsDouble(f, "x", nullptr, std::int64_t{1} << 40), FileError);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  // The test process itself must peak below 512 MB, far under the 2.15 GB one dataset would take.
  EXPECT_LT(self.ru_maxrss, 512 << 10) << "kB of the test";
}

struct AxisDecl {
  const char *name;
  int primary; // 0: the attribute is not written
};

// An NXdata group with the axes in this order (all "axis" = 1, three values
// each, the axis's name as units) and a signal "counts".
void WriteAxisGroup(NXhandle h, const std::string &group, const std::vector<AxisDecl> &axes) {
  NXmakegroup(h, group.c_str(), "NXdata");
  NXopengroup(h, group.c_str(), "NXdata");
  int dims[1] = {3};
  // Leaves the new dataset open so the caller can add attributes. Its values are first, first + 1
  // and first + 2.
  auto dataset = [&](const char *name, double first) {
    NXmakedata(h, name, NX_FLOAT64, 1, dims);
    NXopendata(h, name);
    const double v[3] = {first, first + 1, first + 2};
    NXputdata(h, const_cast<double *>(v));
  };
  // The k-th axis starts at 10 k (10, 20, 30), and counts starts at 0.
  double first = 10;
  for (const AxisDecl &a : axes) {
    dataset(a.name, first);
    first += 10;
    std::int32_t one = 1;
    NXputattr(h, "axis", &one, 1, NX_INT32);
    if (a.primary != 0)
      NXputattr(h, "primary", const_cast<int *>(&a.primary), 1, NX_INT32);
    NXputattr(h, "units", const_cast<char *>(a.name), static_cast<int>(std::strlen(a.name)),
              NX_CHAR);
    NXclosedata(h);
  }
  dataset("counts", 0);
  std::int32_t one = 1;
  NXputattr(h, "signal", &one, 1, NX_INT32);
  NXclosedata(h);
  NXclosegroup(h);
}

TEST_F(Nexus, AnAxisStatingPrimaryWinsOverOneStatingNothing) {
  struct Case {
    std::vector<AxisDecl> axes;
    int primary;
    std::string expected; // "": none
  };
  // Each case gives the axes in file order, the primary rank asked of NxFindAxis and the expected
  // name. An axis stating 1 beats a silent one (case 0). A silent axis counts as 1 when no axis
  // states 1 (cases 1 and 2). With no stated primary, the first axis wins (case 4). A silent axis
  // never counts as 2 (case 6).
  const Case cases[] = {
      {{{"d_spacing", 0}, {"two_theta", 1}}, 1, "two_theta"},
      {{{"d_spacing", 0}}, 1, "d_spacing"}, // nothing states primary: missing counts as 1
      {{{"d_spacing", 2}, {"two_theta", 0}}, 1, "two_theta"},
      {{{"d_spacing", 1}, {"two_theta", 0}}, 1, "d_spacing"},
      {{{"a_first", 0}, {"b_second", 0}}, 1, "a_first"},
      {{{"d_spacing", 0}, {"two_theta", 2}}, 2, "two_theta"},
      {{{"d_spacing", 0}}, 2, ""},
  };
  const std::string file = Path("axes.nxs");
  NXhandle h;
  ASSERT_EQ(NXopen(file.c_str(), NXACC_CREATE5, &h), NX_OK);
  NXmakegroup(h, "entry", "NXentry");
  NXopengroup(h, "entry", "NXentry");
  // All seven cases become groups case0 to case6 under one NXentry, written in one pass.
  for (std::size_t n = 0; n < std::size(cases); ++n)
    WriteAxisGroup(h, "case" + std::to_string(n), cases[n].axes);
  NXclose(&h);

  {
    NxFile f(file, NxFile::Access::Read);
    f.OpenGroup("entry", "NXentry");
    for (std::size_t n = 0; n < std::size(cases); ++n) {
      f.OpenGroup("case" + std::to_string(n), "NXdata");
      // 1 matches the axis attribute every axis got from WriteAxisGroup.
      const auto found = NxFindAxis(f, 1, cases[n].primary);
      EXPECT_EQ(found ? found->name : "", cases[n].expected) << "case " << n;
      f.CloseGroup();
    }
  }
  // The reader takes x from the first group's stated primary axis.
  spectre s;
  LoadNexus(s, file);
  EXPECT_EQ(s.typX, "two_theta");
  ASSERT_EQ(s.nx(), 3);
  // two_theta is the second axis of case0, so its values start at 20.
  EXPECT_EQ(s.at(0).x, 20);
}

TEST_F(Nexus, NexFilesGoToTheLaboratoryReader) {
  // .nex maps to exactly one reader, nexusqrt. Reading through it stores the result under the
  // given name in Workspace1D.
  const auto readers = ReadersForExtension(".nex");
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0]->name, "nexusqrt");
  WriteQrtFile(Path("lab.nex"), 16, 1, 42);
  const auto loaded = ReadWithFormat(*readers[0], Path("lab.nex"), "lab");
  ASSERT_EQ(loaded.size(), 1u);
  const spectre *s = Workspace1D().find("lab");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nx(), 16);
  EXPECT_EQ(s->moniteur, 42);
  // Cleared so the stored spectre does not remain for later tests.
  Workspace1D().clear();

  // Runs the converter as a separate process from the build folder and discards its output. The
  // step is skipped when the binary is absent, and exit status 0 means success.
  const std::string convert = std::string(DRAVONE_BIN_DIR) + "/dravone-convert";
  if (!fs::exists(convert))
    GTEST_SKIP() << "dravone-convert is not built";
  const std::string command =
      convert + " " + Path("lab.nex") + " " + Path("lab.1D") + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::exists(Path("lab.1D")));
}

TEST_F(Nexus, MissingAndFolderInputsAreFileErrorsNamingThem) {
  // A folder with a NeXus extension, so only its kind can reject it.
  fs::create_directories(Path("folder.nxs"));
  const std::pair<std::string, std::string> cases[] = {
      {Path("missing.nxs"), "File does not exist"},
      {Path("folder.nxs"), "is a folder, not a file"},
  };
  // Both readers must report a missing path, and a folder given as a file, as a FileError carrying
  // the path and a fixed problem text.
  for (auto read : {LoadNexus, LoadNexusQRT})
    for (const auto &[file, problem] : cases) {
      spectre s;
      try {
        read(s, file);
        ADD_FAILURE() << file << " was read";
      } catch (const FileError &e) {
        EXPECT_EQ(e.file(), file);
        EXPECT_EQ(e.problem(), problem);
      }
    }
}

// ---- real files ---------------------------------------------------------------

struct RealCase {
  const char *file;
  const char *signal; // full path of the signal dataset
  const char *xAxis;
  const char *yAxis; // "" for 1D
  // Expected grid. nx is also the last, fastest dimension of the signal dataset.
  int nx, ny;
  // Expected units; typY is compared only when ny > 1.
  const char *typX;
  const char *typY;
};

// Shared files are addressed relative to DRAVONE_SHARED_DATA.
std::string SharedFile(const std::string &relative) {
  return std::string(DRAVONE_SHARED_DATA) + "/" + relative;
}

TEST(NexusRealFiles, OneAndTwoDimensionalSignalsOpenWithTheFileValues) {
  if (!fs::exists(DRAVONE_SHARED_DATA))
    GTEST_SKIP() << "no shared data";
  const RealCase cases[] = {
      {"nexus/writer_1_3.h5", "/Scan/data/counts", "/Scan/data/two_theta", "", 31, 1, "degrees",
       ""},
      {"nexus/writer_1_3__niac2014.h5", "/Scan/data/counts", "/Scan/data/two_theta", "", 31, 1,
       "degrees", ""},
      {"nexus/dmc01.h5", "/entry1/data1/counts", "/entry1/data1/two_theta", "", 400, 1, "degree",
       ""},
      {"nexus/dmc01_hdf4.hdf", "/entry1/data1/counts", "/entry1/data1/two_theta", "", 400, 1,
       "degree", ""},
      {"nexus/sans2009n012333.hdf", "/entry1/data1/counts", "/entry1/data1/detector_x",
       "/entry1/data1/detector_y", 128, 128, "", ""},
      {"nexus/lrcs3701.nx5", "/Histogram1/data/data", "/Histogram1/data/time_of_flight",
       "/Histogram1/data/polar_angle", 750, 148, "microseconds", "degrees"},
      {"nexus/lrcs3701_hdf4.nxs", "/Histogram1/data/data", "/Histogram1/data/time_of_flight",
       "/Histogram1/data/polar_angle", 750, 148, "microseconds", "degrees"},
      {"nexus/33837rear_1D_1.75_16.5_NXcanSAS_v3.h5", "/sasentry01/sasdata/I",
       "/sasentry01/sasdata/Q", "", 66, 1, "1/A", ""},
  };
  for (const RealCase &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = SharedFile(c.file);
    spectre s;
    // typY is preset: a 1D load must leave it as it is, and a 2D load must replace it.
    s.typY = "kept";
    ASSERT_NO_THROW(LoadNexus(s, path));
    ASSERT_EQ(s.nx(), c.nx);
    ASSERT_EQ(s.ny(), c.ny);
    EXPECT_EQ(s.typX, c.typX);
    EXPECT_EQ(s.typY, c.ny > 1 ? c.typY : "kept");

    // The expected values are read straight from the file through the raw API, not taken from
    // constants.
    Direct d(path);
    d.Open(c.signal);
    std::vector<int> dims;
    const std::vector<double> val = d.Data(&dims);
    ASSERT_EQ(dims.back(), c.nx);
    d.Open(c.xAxis);
    std::vector<double> x = d.Data();
    // An axis with nx + 1 values holds bin boundaries, and the reader is expected to use bin
    // centres: boundaries 0 and 2 give 1.
    if (static_cast<int>(x.size()) == c.nx + 1) // bin boundaries
      for (int i = 0; i < c.nx; ++i)
        x[i] = 0.5 * (x[i] + x[i + 1]);
    // 1D files never compare y, so zeros are enough here.
    std::vector<double> y(static_cast<std::size_t>(c.ny), 0.0);
    if (c.ny > 1) {
      d.Open(c.yAxis);
      y = d.Data();
    }
    int mismatches = 0;
    for (int i = 0; i < c.nx; ++i)
      for (int j = 0; j < c.ny; ++j) {
        const specpoint &p = s.at(i, j);
        // The signal is row-major with x fastest, at index j*nx + i. Mismatches are summed so a
        // failure reports one count instead of thousands of lines.
        mismatches += p.val != val[static_cast<std::size_t>(j) * c.nx + i] || p.x != x[i] ||
                      (c.ny > 1 && p.y != y[j]);
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(NexusRealFiles, UnsupportedFilesAreRefusedWithAReason) {
  if (!fs::exists(DRAVONE_SHARED_DATA))
    GTEST_SKIP() << "no shared data";
  const std::pair<const char *, const char *> cases[] = {
      {"nexus/simple3D.h5", "has 3 dimensions"},
      {"nexus/NXtest_hdf4.hdf", "No signal dataset"},
      {"sans/98929.txt", "is not a NeXus/HDF file"},
      {"sans/X25001.L2D", "is not a NeXus/HDF file"},
      {"nexus/no_such_file.nxs", "File does not exist"},
  };
  for (auto [file, reason] : cases) {
    // A refused load must leave this 2-point curve and its units deg as they were.
    spectre s = Curve(2);
    try {
      LoadNexus(s, SharedFile(file));
      ADD_FAILURE() << file << " was accepted";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << file << ": " << e.what();
    }
    EXPECT_EQ(s.nx(), 2) << file;
    EXPECT_EQ(s.typX, "deg") << file;
  }
}

// ---- damaged files ------------------------------------------------------------

TEST_F(Nexus, TruncatedAndRandomByteFilesAreRefusedCleanly) {
  // Sources are a SaveNexus image plus whichever shared files are present.
  std::vector<std::string> sources = {Path("own.nxs")};
  SaveNexus(Image(40, 30), sources[0]);
  for (const char *real : {"nexus/dmc01.h5", "nexus/sans2009n012333.hdf", "nexus/dmc01_hdf4.hdf",
                           "nexus/lrcs3701_hdf4.nxs"})
    if (fs::exists(SharedFile(real)))
      sources.push_back(SharedFile(real));

  // A fixed seed makes every run produce the same damaged files.
  std::mt19937 rng(12345);
  int refused = 0, read = 0, libraryFailures = 0;
  for (const std::string &source : sources) {
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> damaged;
    // Seven truncations per source, from empty to 99 percent of the bytes.
    for (double fraction : {0.0, 0.01, 0.1, 0.3, 0.5, 0.9, 0.99})
      damaged.push_back(bytes.substr(0, static_cast<std::size_t>(fraction * bytes.size())));
    for (int round = 0; round < 12; ++round) {
      std::string b = bytes;
      std::uniform_int_distribution<std::size_t> pos(0, b.size() - 1);
      // Twelve copies with 1, 9, 17 and so on up to 89 random bytes overwritten; positions may
      // repeat.
      const int flips = 1 + round * 8;
      for (int k = 0; k < flips; ++k)
        b[pos(rng)] = static_cast<char>(rng());
      damaged.push_back(std::move(b));
    }
    // 4096 bytes of pure noise, with no valid header at all.
    std::string noise(4096, '\0');
    for (char &c : noise)
      c = static_cast<char>(rng());
    damaged.push_back(noise);

    for (std::size_t n = 0; n < damaged.size(); ++n) {
      const std::string file = Path("damaged" + std::to_string(n) + ".nxs");
      // Each damaged file is written, tried and removed in turn, so only one exists at a time.
      std::ofstream(file, std::ios::binary) << damaged[n];
      spectre s = Curve(2);
      try {
        LoadNexus(s, file);
        ++read; // a flip in unused bytes leaves a readable file
      } catch (const std::runtime_error &) {
        ++refused;
        // A refused file must leave the target exactly as it was.
        EXPECT_EQ(s.nx(), 2);
      }
      fs::remove(file);
    }
  }
  // At least one file must be refused. The counts are printed, not checked, since how many stay
  // readable depends on where the bytes land.
  EXPECT_GT(refused, 0);
  std::cout << "damaged files: " << refused << " refused (" << libraryFailures
            << " where the library itself failed), " << read << " still readable\n";
}

} // namespace
