/*
 * Checks the ASCII writers and the mask reader against exact file bytes in a fresh temporary
 * folder per test. The fixture makes the folder in SetUp and deletes it in TearDown, and Path,
 * Contents and Write go through it. Grid fills a spectrum from its indices, so every expected
 * number can be worked out by hand. The tests cover the CRLF layout with its size header lines,
 * line order in large files against FormatG15, mask round trips, every line ending and a byte
 * order mark, and bad files that must throw while leaving the target spectrum as it was.
 */
#include "io/ascii_files.h"
#include "io/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace dravone;

namespace {

class AsciiFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The random seed and test name go into the folder name, so tests and runs with different
    // seeds never share a folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("dravone_ascii_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char *name) const { return (dir_ / name).string(); }
  static std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const std::string &path, const std::string &text) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // any reader opens it.
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path dir_;
};

// For each point x = 0.5i, y = 1.5j, z = 2k and val = 10i + j + 0.1k, as the 2D and 3D
// expectations below confirm; for example point (1,1,0) has val 11.
spectre Grid(int nx, int ny, int nz) {
  spectre s;
  s.resize(nx, ny, nz);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        s.at(i, j, k) =
            specpoint{0.25 * (i + j + k), i * 0.5, j * 1.5, k * 2.0, i * 10.0 + j + 0.1 * k};
  return s;
}

TEST_F(AsciiFiles, SaveAscii1DWritesTheFiveLineExample) {
  spectre s;
  s.resize(3, 1, 1);
  s.com = "test";
  const double x[] = {0, 0.5, 1}, v[] = {1e-7, 2, 3};
  for (int i = 0; i < 3; ++i)
    s.at(i).x = x[i], s.at(i).val = v[i];
  SaveAscii1D(s, Path("a.txt"));
  // The comment comes first, then the point count, then one "x<tab>val" line per point; 1e-7 is
  // written "1E-7", and whole numbers have no decimal point.
  EXPECT_EQ(Contents(Path("a.txt")), "test\r\n3\r\n0\t1E-7\r\n0.5\t2\r\n1\t3\r\n");
}

TEST_F(AsciiFiles, Save2DAnd3DOrderAndFirstPlane) {
  spectre s = Grid(2, 2, 2);
  s.com = "c";
  SaveAscii2D(s, Path("b.txt"));
  // Only the k = 0 plane is written, with i outer and j inner: four lines although Grid made eight
  // points.
  EXPECT_EQ(Contents(Path("b.txt")), "c\r\n2\r\n2\r\n"
                                     "0\t0\t0\r\n0\t1.5\t1\r\n0.5\t0\t10\r\n0.5\t1.5\t11\r\n");
  SaveAscii3D(s, Path("c.txt"));
  const std::string three = Contents(Path("c.txt"));
  // The 32 bytes are the 12 header bytes plus the lines for (0,0,0) and (0,0,1), so k varies
  // fastest and z comes before val.
  EXPECT_EQ(three.substr(0, 32), "c\r\n2\r\n2\r\n2\r\n0\t0\t0\t0\r\n0\t0\t2\t0.1\r\n");
  // Four header lines plus all eight points: every plane is written.
  EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 4 + 8);
}

TEST_F(AsciiFiles, CommentLineBreaksDoNotShiftTheSizes) {
  spectre s = Grid(2, 1, 1);
  // The saved comment must still take one line; otherwise the reader would take "lines" as the x
  // size.
  s.com = "two\r\nlines";
  SaveMask(s, Path("m.msk"));
  spectre back;
  LoadMask(back, Path("m.msk"));
  EXPECT_EQ(back.nx(), 2);
  EXPECT_EQ(back.ny(), 1);
}

// Large files are formatted by several threads a group of lines at a time:
// the lines stay in their order, each as FormatG15 writes its numbers.
TEST_F(AsciiFiles, LargeFilesHoldEveryLineInOrder) {
  // 150 x 70 x 3 gives 31500 points, enough for the grouped formatting described above.
  spectre s = Grid(150, 70, 3);
  s.com = "large";
  for (specpoint &p : s.points())
    p.val = p.val / 7 + 1e-9 * p.x; // numbers of up to 17 digits
  using Writer = void (*)(const spectre &, const std::string &);
  struct Case {
    Writer write;
    int sizeLines;
    bool allPlanes, withZ, withMon, oneRow;
  };
  // SaveAscii1D writes one size line and only row j = 0 with no y; SaveAscii2D writes the first
  // plane; SaveAscii3D writes every plane with z; SaveMask writes the first plane and adds the mon
  // column.
  for (const Case &c : {Case{SaveAscii1D, 1, false, false, false, true},
                        Case{SaveAscii2D, 2, false, false, false, false},
                        Case{SaveAscii3D, 3, true, true, false, false},
                        Case{SaveMask, 2, false, false, true, false}}) {
    std::string want = "large\r\n150\r\n";
    if (c.sizeLines > 1)
      want += "70\r\n";
    if (c.sizeLines > 2)
      want += "3\r\n";
    for (int i = 0; i < s.nx(); ++i)
      for (int j = 0; j < (c.oneRow ? 1 : s.ny()); ++j)
        for (int k = 0; k < (c.allPlanes ? s.nz() : 1); ++k) {
          const specpoint &p = s.at(i, j, k);
          want += FormatG15(p.x) + "\t";
          if (!c.oneRow)
            want += FormatG15(p.y) + "\t";
          if (c.withZ)
            want += FormatG15(p.z) + "\t";
          want += FormatG15(p.val);
          if (c.withMon)
            want += "\t" + FormatG15(p.mon);
          want += "\r\n";
        }
    c.write(s, Path("large.txt"));
    const std::string got = Contents(Path("large.txt"));
    // The size is compared first for a short message, and the contents with EXPECT_TRUE, so a
    // failure does not print both large strings.
    ASSERT_EQ(got.size(), want.size()) << c.sizeLines;
    EXPECT_TRUE(got == want) << c.sizeLines;
  }
}

// The large mask is read in many blocks side by side.
TEST_F(AsciiFiles, MaskRoundTripKeepsFirstPlaneNotComment) {
  // 400 x 300 gives 120000 points, enough for the mask to be read in several blocks.
  for (const auto [nx, ny, nz] : {std::array{3, 4, 2}, std::array{400, 300, 1}}) {
    SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny));
    spectre s = Grid(nx, ny, nz);
    s.com = "saved comment";
    s.StoreParam("lambda", 6);
    SaveMask(s, Path("run7.msk"));

    spectre back;
    back.com = "kept";
    back.moniteur = 42;
    back.typX = "deg";
    back.StoreParam("old", 1);
    // The load must take nom from the file stem, drop every parameter and leave com, moniteur and
    // typX as they were before it.
    LoadMask(back, Path("run7.msk"));
    EXPECT_EQ(back.nom, "run7");
    EXPECT_EQ(back.com, "kept");
    EXPECT_EQ(back.moniteur, 42);
    EXPECT_EQ(back.typX, "deg");
    EXPECT_EQ(back.nbparams(), 0);
    ASSERT_EQ(back.nx(), nx);
    ASSERT_EQ(back.ny(), ny);
    ASSERT_EQ(back.nz(), 1);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        const specpoint &a = s.at(i, j, 0), &b = back.at(i, j, 0);
        ASSERT_EQ(b.x, a.x);
        ASSERT_EQ(b.y, a.y);
        ASSERT_EQ(b.val, a.val);
        ASSERT_EQ(b.mon, a.mon);
        ASSERT_EQ(b.z, 0);
      }
  }
}

TEST_F(AsciiFiles, LoadMaskOfThreeColumnsAndLfOnly) {
  // A three-column file has no mon column, so mon reads as 0; at(1,2) has val 10*1 + 2 = 12.
  SaveAscii2D(Grid(2, 3, 1), Path("t.txt"));
  spectre back;
  LoadMask(back, Path("t.txt"));
  for (const specpoint &p : back.points())
    EXPECT_EQ(p.mon, 0);
  EXPECT_EQ(back.at(1, 2).val, 12);

  // LF line ends with no final newline; the second point line gives x = 5 and mon = 8, its fourth
  // column.
  Write(Path("lf.msk"), "c\n1\n2\n1\t2\t3\t4\n5\t6\t7\t8");
  LoadMask(back, Path("lf.msk"));
  EXPECT_EQ(back.at(0, 1).x, 5);
  EXPECT_EQ(back.at(0, 1).mon, 8);
}

TEST_F(AsciiFiles, LoadMaskReadsEveryLineEndAndSkipsAByteOrderMark) {
  const std::string lf = "c\n1\n2\n1\t2\t3\t4\n5\t6\t7\t8\n";
  auto withEnds = [&](const std::string &end) {
    std::string t;
    for (char c : lf)
      t += c == '\n' ? end : std::string(1, c);
    return t;
  };
  for (const std::string &text :
       {withEnds("\r"), withEnds("\r\n"), "\xEF\xBB\xBF" + lf, "\xEF\xBB\xBF" + withEnds("\r")}) {
    SCOPED_TRACE(text);
    Write(Path("m.msk"), text);
    spectre back;
    LoadMask(back, Path("m.msk"));
    ASSERT_EQ(back.nx(), 1);
    ASSERT_EQ(back.ny(), 2);
    EXPECT_EQ(back.at(0, 0).x, 1);
    EXPECT_EQ(back.at(0, 1).x, 5);
    EXPECT_EQ(back.at(0, 1).mon, 8);
  }
}

TEST_F(AsciiFiles, LoadMaskRefusesBadFilesAndKeepsTheSpectrum) {
  // Each file must throw a runtime_error whose message names the file, and must leave the 2 x 2
  // spectrum named "before" untouched.
  const std::pair<const char *, const char *> cases[] = {
      {"short.msk", "c\r\n2\r\n2\r\n1\t1\t1\t1\r\n"}, // fewer lines than announced
      {"word.msk", "c\r\ntwo\r\n2\r\n"},              // size is not an integer
      {"frac.msk", "c\r\n2.5\r\n2\r\n"},              // nor is this
      {"neg.msk", "c\r\n-2\r\n2\r\n"},
      {"huge.msk", "c\r\n2000000000\r\n2000000000\r\n1"}, // absurd size, nothing allocated
      {"big.msk", "c\r\n99999999999999\r\n1\r\n"},        // out of the integer range
      {"nosize.msk", "c\r\n"},
      {"empty.msk", ""},
  };
  for (auto [name, text] : cases) {
    Write(Path(name), text);
    spectre s = Grid(2, 2, 1);
    s.nom = "before";
    try {
      LoadMask(s, Path(name));
      ADD_FAILURE() << name << " was accepted";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.nom, "before") << name;
    EXPECT_EQ(s.nx(), 2) << name;
  }
  spectre s;
  EXPECT_THROW(LoadMask(s, Path("missing.msk")), std::runtime_error);
  // A save into a folder that does not exist must throw rather than fail quietly.
  EXPECT_THROW(SaveMask(s, Path("no/such/folder/x.msk")), std::runtime_error);
}

TEST_F(AsciiFiles, SizeLineErrorSaysNotAValidInteger) {
  Write(Path("w.msk"), "c\r\nabc\r\n2\r\n");
  spectre s;
  try {
    LoadMask(s, Path("w.msk"));
    FAIL();
  } catch (const std::runtime_error &e) {
    // The message quotes the offending text as it appears in the file.
    EXPECT_NE(std::string(e.what()).find("'abc' is not a valid integer value"), std::string::npos);
  }
}

} // namespace
