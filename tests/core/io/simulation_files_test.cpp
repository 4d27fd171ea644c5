/*
 * Tests the readers of simulation and grid files: TRVN, Matlab ASCII, free XYZ, XYZ columns,
 * IsGISAXS, OVF in 2D and 3D (text and binary blocks) and Surfer ASCII grids. Each test writes a
 * small file into the scratch folder from text built here and loads it under a name into the 2D or
 * 3D workspace. It then checks the grid size and the coordinates and values of chosen points
 * against numbers worked out from that text. A refused file must throw FileError and leave its
 * name absent from the workspace. Tests on shared sample files are skipped when that folder is
 * missing.
 */
#include "io/simulation_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/scratch_files.h"
#include "io/file_access.h"
#include "io/formats.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone {
namespace {

using testing::ScratchFiles;
using testing::SharedData;

// Clears the 2D and 3D workspaces before the scratch folder goes. s2 and s3 dereference the lookup
// without a check, so they are called only where a load must already have published the name.
class SimulationFiles : public ScratchFiles {
protected:
  void TearDown() override {
    Workspace2D().clear();
    Workspace3D().clear();
    ScratchFiles::TearDown();
  }
  const spectre &s2(std::string_view name) { return *Workspace2D().find(name); }
  const spectre &s3(std::string_view name) { return *Workspace3D().find(name); }
};

// Each line is printf'd with n, n + 100 and n % 3. For example, "%d %d %d\n" with count 4 gives 0
// 100 0, 1 101 1, 2 102 2 and 3 103 0.
std::string lines(int count, const char *format) {
  std::string out;
  for (int n = 0; n < count; ++n) {
    char buf[80];
    std::snprintf(buf, sizeof buf, format, n, n + 100, n % 3);
    out += buf;
  }
  return out;
}

TEST_F(SimulationFiles, TrvnSideIsRoundedSquareRootOfLineCount) {
  // Nine and ten lines both give a side of 3, since the square roots 3 and 3.16 round to 3.
  for (int count : {9, 10}) {
    LoadTrvnCalc(write("trvn.txt", lines(count, "%d %d %d\n")), "T");
    const spectre &s = s2("T");
    ASSERT_EQ(s.nx(), 3);
    ASSERT_EQ(s.ny(), 3);
    // y outer, x inner; value is 10 to the third number.
    EXPECT_EQ(s.at(2, 1).x, 5);
    EXPECT_EQ(s.at(2, 1).y, 105);
    EXPECT_DOUBLE_EQ(s.at(2, 1).val, 100); // 10^(5 % 3)
  }
  // Refused: an empty file, seven lines (whose root 2.65 rounds to a side of 3 that needs nine),
  // and a line of two numbers.
  for (const char *bad : {"", "1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n", "1 2\n"})
    EXPECT_THROW(LoadTrvnCalc(write("bad.txt", bad), "BAD"), FileError) << bad;
  // A load that throws publishes nothing under its name.
  EXPECT_EQ(Workspace2D().IndexOf("BAD"), -1);
}

TEST_F(SimulationFiles, MatlabVariesYFastestAndKeepsValues) {
  LoadMatlabAscii(write("m.txt", lines(4, "%d\t%d\t%d\r\n")), "M");
  const spectre &s = s2("M");
  ASSERT_EQ(s.nx(), 2);
  EXPECT_EQ(s.at(0, 1).x, 1); // second line
  EXPECT_EQ(s.at(1, 0).x, 2);
  EXPECT_EQ(s.at(1, 0).val, 2);
}

TEST_F(SimulationFiles, FreeXyzPlacesPointsOnGridAndSkipsOutsiders) {
  // The first two number lines span x from 0 by 0.5 to 1 and y from 0 by 1 to 2, a 3 by 3 grid.
  // (0.49, 1.0) lands in cell (1, 1) and keeps its own x. (1.5, 0) lies beyond x max and is
  // skipped. Cell (2, 0) is never given, so it keeps the grid's x of 1 and value 0.
  LoadFreeXyz(write("free.txt", "a comment\n0 0.5 1\n0 1 2\n0.49 1.0 7\n1.5 0 3\n\n1 2 9\n"), "F");
  const spectre &s = s2("F");
  ASSERT_EQ(s.nx(), 3);
  ASSERT_EQ(s.ny(), 3);
  EXPECT_EQ(s.com, "a comment");
  EXPECT_EQ(s.at(1, 1).x, 0.49);
  EXPECT_EQ(s.at(1, 1).val, 7);
  EXPECT_EQ(s.at(2, 2).val, 9);
  EXPECT_EQ(s.at(2, 0).x, 1);
  EXPECT_EQ(s.at(2, 0).val, 0);
  EXPECT_EQ(s.at(0, 2).y, 2);
  EXPECT_EQ(s.at(0, 0).mon, 1);

  // Refused: a zero x step, a y max below its min, a missing y axis line, and a point line of two
  // numbers.
  for (const char *bad :
       {"c\n0 0 1\n0 1 2\n", "c\n0 1 -5\n0 1 2\n", "c\n0 1 1\n", "c\n0 1 1\n0 1 1\n1 2\n"})
    EXPECT_THROW(LoadFreeXyz(write("bad.txt", bad), "BAD"), FileError) << bad;
  EXPECT_EQ(Workspace2D().IndexOf("BAD"), -1);
}

TEST_F(SimulationFiles, FreeXyzNeverWritesOutsideWithATinyStep) {
  // x max + 0.9e-8 passes the tolerance but rounds one cell beyond the grid.
  LoadFreeXyz(write("tiny.txt", "c\n0 1e-9 2e-9\n0 1 0\n2.9e-9 0 5\n"), "TINY");
  // A grid 3 wide proves the point past x max was placed nowhere.
  EXPECT_EQ(s2("TINY").nx(), 3);
}

TEST_F(SimulationFiles, XyzColumnsReadsYOuterAndRefusesAbsurdSizes) {
  LoadXyzColumns(write("xyz.txt", "comment\n3\n2\n" + lines(6, "%d,%d,%d\n")), "XYZ");
  const spectre &s = s2("XYZ");
  ASSERT_EQ(s.nx(), 3);
  ASSERT_EQ(s.ny(), 2);
  EXPECT_EQ(s.at(1, 1).x, 4);
  EXPECT_EQ(s.at(1, 1).val, 1);
  EXPECT_EQ(s.com, "comment");
  // Refused: a 100000 by 100000 size, fewer rows than 3 by 2, a size followed by text, zero and
  // negative sizes, and a missing second size.
  const char *bad[] = {"c\n100000\n100000\n1 2 3\n",
                       "c\n3\n2\n1 2 3\n",
                       "c\n3x\n2\n",
                       "c\n0\n2\n",
                       "c\n-3\n2\n",
                       "c\n3\n"};
  for (const char *b : bad)
    EXPECT_THROW(LoadXyzColumns(write("bad.txt", b), "BAD"), FileError) << b;
  EXPECT_EQ(Workspace2D().IndexOf("BAD"), -1);
}

std::string isgisaxsFile(int nx, int ny) {
  std::ostringstream f;
  for (int n = 1; n <= 11; ++n)
    f << "# header " << n << "\r\n";
  f << "1 2 3 4 5 6 7 " << nx << " " << ny << "\r\n";
  for (int n = 13; n <= 73; ++n)
    f << "# more " << n << "\r\n";
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      f << "0 0 " << i * 0.1 << " " << j * 0.2 << " 0 " << 10 * i + j << " " << 100 + i << " "
        << 200 + j << "\r\n";
  return f.str();
}

// A file of several read blocks, lines of varying length and every line end:
// lines cut by a block boundary (a CR LF pair among them) read whole.
TEST_F(SimulationFiles, XyzColumnsReadsLinesAcrossReadBlocks) {
  const int nx = 300, ny = 250;
  const char *const ends[] = {"\n", "\r\n", "\r"};
  // The header mixes all three line ends: CR LF after the comment, LF after nx and a lone CR after
  // ny.
  std::string text = "blocks\r\n" + std::to_string(nx) + "\n" + std::to_string(ny) + "\r";
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int n = j * nx + i;
      // Each data line has n % 7 leading spaces, a tab and a comma as separators, and a line end
      // cycling with n % 3, so line lengths and ends vary.
      text += std::string(static_cast<std::size_t>(n % 7), ' ') + std::to_string(i) + "\t" +
              std::to_string(j) + "," + std::to_string(n) + ".25e-3" + ends[n % 3];
    }
  // More than 3 * 2^18 = 786,432 bytes of text.
  ASSERT_GT(text.size(), std::size_t{3} << 18);
  LoadXyzColumns(write("blocks.xyz", text), "B");
  const spectre &s = s2("B");
  ASSERT_EQ(s.nx(), nx);
  ASSERT_EQ(s.ny(), ny);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const specpoint &p = s.at(i, j);
      ASSERT_EQ(p.x, i);
      ASSERT_EQ(p.y, j);
      const std::string value = std::to_string(j * nx + i) + ".25e-3";
      ASSERT_EQ(p.val, std::strtod(value.c_str(), nullptr)) << i << "," << j;
    }
  // Lines are parsed in blocks side by side; a failure names the first bad
  // line of the file, wherever its block lies.
  struct Case {
    std::string text, message;
  };
  std::string shortLine = text, cut = text;
  // Line n = 60017 has i = 17 and j = 200. The three characters after its tab, "200", become "x",
  // so that line holds only two numbers.
  shortLine.replace(shortLine.find("\t200,60017.") + 1, 3, "x"); // y of a line far down
  cut.resize(cut.size() / 2);
  // Half the text is kept, cut back to its last line end, so the file ends on a complete line.
  cut.resize(cut.find_last_of("\r\n"));
  for (const auto &[bad, message] :
       {Case{shortLine, "expected 3 numbers"}, Case{cut, "the file ends after line"}}) {
    const std::string file = write("bad.xyz", bad);
    const std::vector<std::string> lines = SplitTextLines(bad);
    std::size_t want = lines.size();
    // The expected line is the first data line, from index 3 after the comment and two sizes, with
    // fewer than three numbers, counted from 1. If every line is whole, as in the cut file, it is
    // the last line.
    for (std::size_t n = 3; n < lines.size(); ++n)
      if (CountNumbers(lines[n]) < 3) {
        want = n + 1;
        break;
      }
    try {
      LoadXyzColumns(file, "BAD");
      ADD_FAILURE() << message;
    } catch (const FileError &e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(" line " + std::to_string(want)), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(SimulationFiles, IsGisaxsCreatesThreeSpectraSharingCoordinates) {
  const std::vector<int> slots = LoadIsGisaxs(write("gi.out", isgisaxsFile(3, 2)), "GI");
  ASSERT_EQ(slots.size(), 3u);
  const spectre &sas = s2("GI_SAS"), &in = s2("GI_IF"), &sf = s2("GI_SF");
  ASSERT_EQ(sas.nx(), 3);
  ASSERT_EQ(sas.ny(), 2);
  for (const spectre *s : {&sas, &in, &sf}) {
    EXPECT_DOUBLE_EQ(s->at(2, 1).x, 0.2);
    EXPECT_DOUBLE_EQ(s->at(2, 1).y, 0.2);
  }
  EXPECT_EQ(sas.at(2, 1).val, 21);
  EXPECT_EQ(in.at(2, 1).val, 102);
  EXPECT_EQ(sf.at(2, 1).val, 201);

  const std::string full = isgisaxsFile(3, 2);
  // Dropping the last 20 bytes cuts into the final data line.
  EXPECT_THROW(LoadIsGisaxs(write("cut.out", full.substr(0, full.size() - 20)), "CUT"), FileError);
  // The size line "7 1 1" becomes "7 1e6 1e6", a size of a million by a million in a file holding
  // one point.
  EXPECT_THROW(LoadIsGisaxs(write("big.out", isgisaxsFile(1, 1).replace(
                                                 isgisaxsFile(1, 1).find("7 1 1"), 5, "7 1e6 1e6")),
                            "CUT"),
               FileError);
  // No spectrum from either failed load is published.
  EXPECT_EQ(Workspace2D().IndexOf("CUT_SAS"), -1);
}

TEST_F(SimulationFiles, IsGisaxsRefusesRealFitAndImageFiles) {
  SKIP_WITHOUT_SHARED_DATA();
  // Fit outputs and bare images do not carry the simulation layout's size line.
  for (const char *f : {"isgisaxs/isgi_fitexample.out", "isgisaxs/isgi_cylinder_BA.ima"})
    EXPECT_THROW(LoadIsGisaxs(SharedData(f), "REAL"), FileError) << f;
}

std::string ovfHeader(const std::string &extra, const std::string &data) {
  // Describes 3 by 2 by 2 nodes with steps of 5, 2 and 1 nm (given in metres), y from -1 nm and
  // bases 2.5, 0 and 0.5 nm. extra keys go just before the header's end, and data names the block,
  // such as "Data Text" or "Data Binary 4".
  return "# OOMMF OVF 2.0\n# Segment count: 1\n# Begin: Segment\n# Begin: Header\n"
         "# xnodes: 3\n# ynodes: 2\n# znodes: 2\n"
         "# xstepsize: 5e-9\n# ystepsize: 2e-9\n# zstepsize: 1e-9\n"
         "# xmin: 0\n# ymin: -1e-9\n# xmax: 1.5e-8\n# ymax: 3e-9\n"
         "# xbase: 2.5e-9\n# ybase: 0\n# zbase: 5e-10\n" +
         extra + "# End: Header\n# Begin: " + data + "\n";
}

std::string ovfText(int vectors) {
  std::string d;
  for (int n = 0; n < vectors; ++n)
    d += std::to_string(n) + " 0 " + std::to_string(n % 2 ? 1 : 0) + " \r\n";
  return d + "# End: Data Text\n";
}

template <typename T> std::string ovfBinary(int vectors, bool little) {
  std::string d;
  // Each value's bytes are appended in memory order when little is true and reversed otherwise.
  const auto put = [&](T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (std::size_t k = 0; k < sizeof(T); ++k)
      d += b[little ? k : sizeof(T) - 1 - k];
  };
  // A check value leads the block: 1234567.0 for 4-byte values and 123456789012345.0 for 8-byte
  // values, as OVF 2.0 binary data requires.
  put(sizeof(T) == 4 ? T(1234567.0) : T(123456789012345.0));
  for (int n = 0; n < vectors; ++n) {
    put(T(n));
    put(T(0));
    put(T(n % 2 ? 1 : 0));
  }
  return d + "\n# End: Data Binary\n";
}

TEST_F(SimulationFiles, Ovf2DConvertsLengthsToNanometres) {
  LoadOvf2D(write("f.ovf", ovfHeader("", "Data Text") + ovfText(6)), "F");
  const spectre &m = s2("F_M"), &mx = s2("F_Mx"), &mz = s2("F_Mz");
  ASSERT_EQ(m.nx(), 3);
  ASSERT_EQ(m.ny(), 2);
  EXPECT_DOUBLE_EQ(mx.at(1, 0).x - mx.at(0, 0).x, 5);
  EXPECT_DOUBLE_EQ(mx.at(0, 1).y, 1); // ymin + step
  // Vector (1, 1) is number 1 * 3 + 1 = 4, (4, 0, 0). Vector (0, 1) is number 3, (3, 0, 1), whose
  // length is sqrt(10).
  EXPECT_DOUBLE_EQ(mx.at(1, 1).val, 4);
  EXPECT_DOUBLE_EQ(mz.at(1, 1).val, 0);
  EXPECT_DOUBLE_EQ(m.at(0, 1).val, std::sqrt(9.0 + 1.0));
}

TEST_F(SimulationFiles, Ovf3DReadsTextAndBinaryBlocksInBothByteOrders) {
  const std::string files[] = {
      ovfHeader("", "Data Text") + ovfText(12),
      ovfHeader("", "Data Binary 4") + ovfBinary<float>(12, true),
      ovfHeader("", "Data Binary 8") + ovfBinary<double>(12, true),
      ovfHeader("", "Data Binary 4") + ovfBinary<float>(12, false),
  };
  for (const std::string &content : files) {
    LoadOvf3D(write("v.ovf", content), "V");
    const spectre &mx = s3("V_Mx"), &mz = s3("V_Mz");
    ASSERT_EQ(mx.nz(), 2);
    // z outer, then y, then x.
    EXPECT_DOUBLE_EQ(mx.at(2, 1, 1).val, 11);
    EXPECT_DOUBLE_EQ(mz.at(2, 1, 1).val, 1);
    EXPECT_DOUBLE_EQ(mx.at(2, 1, 1).x, 12.5);
    EXPECT_DOUBLE_EQ(mx.at(2, 1, 1).y, 2);
    EXPECT_DOUBLE_EQ(mx.at(2, 1, 1).z, 1.5);
  }
}

// Text from any system: lone CR or CR LF line ends and a leading byte-order
// mark read like LF text, in the OVF header and data and in a line reader.
TEST_F(SimulationFiles, LoneCrAndCrLfLineEndsAndAByteOrderMark) {
  const auto withEnds = [](const std::string &text, const std::string &end) {
    std::string t;
    for (std::size_t n = 0; n < text.size(); ++n) {
      // Dropping the CR of each CR LF first leaves only LF ends, and each LF then becomes end.
      if (text[n] == '\r' && n + 1 < text.size() && text[n + 1] == '\n')
        continue;
      t += text[n] == '\n' ? end : std::string(1, text[n]);
    }
    return t;
  };
  const std::string ovf = ovfHeader("", "Data Text") + ovfText(12);
  const std::string matlab = lines(4, "%d\t%d\t%d\n");
  for (const std::string end : {"\r", "\r\n"})
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE((end == "\r" ? "CR" : "CR LF") + std::string(mark.empty() ? "" : " + mark"));
      LoadOvf3D(write("v.ovf", mark + withEnds(ovf, end)), "V");
      EXPECT_DOUBLE_EQ(s3("V_Mx").at(2, 1, 1).val, 11);
      EXPECT_DOUBLE_EQ(s3("V_Mz").at(2, 1, 1).val, 1);
      LoadMatlabAscii(write("m.txt", mark + withEnds(matlab, end)), "M");
      ASSERT_EQ(s2("M").nx(), 2);
      EXPECT_EQ(s2("M").at(0, 1).x, 1);
      EXPECT_EQ(s2("M").at(1, 0).val, 2);
    }
}

// OOMMF files begin with "# OOMMF": vector fields however plain their data
// lines look. Their content chooses "ovf2d", and the column readers, which
// skip "#" lines, refuse them rather than read mx, my as Q, I.
TEST_F(SimulationFiles, OvfFilesAreChosenByContentAndNotReadAsColumns) {
  if (!std::filesystem::is_directory(DRAVONE_SHARED_DATA))
    GTEST_SKIP() << "no shared data folder";
  int samples = 0;
  for (const auto &entry : std::filesystem::directory_iterator(SharedData("oommf"))) {
    const std::string file = entry.path().string();
    SCOPED_TRACE(file);
    ++samples;
    std::string why;
    // why reports what decided the reader.
    EXPECT_EQ(ChooseReader(file, &why).name, "ovf2d");
    EXPECT_EQ(why, "by its content");
    for (const char *columns : {"columns", "qxqy"}) {
      try {
        ReadWithFormat(*FindFormat(columns), file, "C");
        ADD_FAILURE() << "read as " << columns;
      } catch (const FileError &e) {
        EXPECT_EQ(e.file(), file);
        // rfind at position 0 tests that the problem starts with this text.
        EXPECT_EQ(e.problem().rfind("line 1: \"# OOMMF", 0), 0u) << e.what();
        EXPECT_NE(e.problem().find("names an OOMMF vector field"), std::string::npos) << e.what();
      }
    }
  }
  // The folder holds exactly seven samples, so an empty or missing folder fails here instead of
  // passing with no checks.
  EXPECT_EQ(samples, 7);
  EXPECT_EQ(Workspace1D().count() + Workspace2D().count(), 0);
}

TEST_F(SimulationFiles, OvfRefusesMissingKeysShortDataAndOtherFields) {
  std::string noNodes = ovfHeader("", "Data Text") + ovfText(12);
  // The erased text is the whole ynodes line, 12 characters.
  noNodes.erase(noNodes.find("# ynodes: 2\n"), 12);
  std::string badCheck = ovfHeader("", "Data Binary 4") + ovfBinary<float>(12, true);
  // Nine characters past "Binary 4" is the first byte of the check value, and its lowest bit is
  // flipped.
  badCheck[badCheck.find("Binary 4\n") + 9] ^= 1;
  const struct {
    std::string content;
    const char *problem;
  } cases[] = {
      {noNodes, "no \"# ynodes\" key"},
      {ovfHeader("", "Data Text") + ovfText(11), "ends after 11 of 12"},
      {ovfHeader("", "Data Binary 4") + ovfBinary<float>(11, true), "does not match"},
      {ovfHeader("", "Data Binary 8") + ovfBinary<double>(12, true).substr(0, 90), "too short"},
      {badCheck, "check value"},
      {ovfHeader("", "Data Binary 2") + ovfText(12), "unsupported data block"},
      {ovfHeader("# valuedim: 1\n", "Data Text") + ovfText(12), "valuedim"},
      {ovfHeader("# meshtype: irregular\n", "Data Text") + ovfText(12), "rectangular"},
      {"# xnodes: 3\n", "no \"# Begin: Data\""},
  };
  for (const auto &c : cases) {
    try {
      LoadOvf3D(write("bad.ovf", c.content), "BAD");
      ADD_FAILURE() << c.problem;
    } catch (const FileError &e) {
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    }
  }
  std::string zeroStep = ovfHeader("", "Data Text") + ovfText(12);
  // The first "5e-9" is the x step. "0   " keeps the line's length.
  zeroStep.replace(zeroStep.find("5e-9"), 4, "0   ");
  EXPECT_THROW(LoadOvf2D(write("zero.ovf", zeroStep), "BAD"), FileError);
  EXPECT_EQ(Workspace3D().IndexOf("BAD_M"), -1);
  EXPECT_EQ(Workspace2D().IndexOf("BAD_M"), -1);
}

TEST_F(SimulationFiles, OvfReadsRealOommfAndMumaxFiles) {
  SKIP_WITHOUT_SHARED_DATA();
  LoadOvf2D(SharedData("oommf/skyrmion.omf"), "SK");
  EXPECT_EQ(s2("SK_Mz").nx(), 20);
  EXPECT_DOUBLE_EQ(s2("SK_Mz").at(0, 0).val, -1099999.91913165);
  EXPECT_NEAR(s2("SK_Mz").at(1, 0).x - s2("SK_Mz").at(0, 0).x, 5, 1e-9);

  LoadOvf2D(SharedData("oommf/colorbar.ovf"), "CB"); // OVF 1.0, lower-case data line
  EXPECT_EQ(s2("CB_Mx").ny(), 101);
  EXPECT_DOUBLE_EQ(s2("CB_Mx").at(0, 0).val, -1);

  LoadOvf3D(SharedData("oommf/mumax-txt-linux.ovf"), "MU"); // keys in another order
  const spectre &mu = s3("MU_Mx");
  EXPECT_EQ(mu.nx(), 24);
  EXPECT_EQ(mu.ny(), 12);
  EXPECT_EQ(mu.nz(), 4);
  EXPECT_DOUBLE_EQ(mu.at(0, 0, 0).val, 0.9950372);
  EXPECT_DOUBLE_EQ(mu.at(0, 0, 0).x, 1.25);

  LoadOvf3D(SharedData("oommf/Stable_AP.omf"), "AP");
  EXPECT_EQ(s3("AP_M").nz(), 8);
  for (const char *f :
       {"oommf/skyrmion-disk.omf", "oommf/oommf-ovf2-txt.omf", "oommf/spiral-x.omf"})
    EXPECT_NO_THROW(LoadOvf3D(SharedData(f), "OK")) << f;
}

// The Surfer and OVF readers write each point once, whole, in place of a
// reset grid: every field of every point is the grid's (monitor 1, z 0 on a
// 2D grid). Memory of 0xFF bytes is freed first, so that a point left
// unwritten would likely show.
void poisonFreedMemory() {
  for (std::size_t bytes : {std::size_t{1} << 12, std::size_t{1} << 16}) {
    std::vector<unsigned char> junk(bytes, 0xFF);
    // The volatile read is a use that cannot be dropped, so the filled buffer is really allocated
    // and freed.
    volatile unsigned char keep = junk[bytes / 2];
    (void)keep;
  }
}

TEST_F(SimulationFiles, SurferAndOvfWriteEveryFieldOfEveryPoint) {
  poisonFreedMemory();
  // The header gives nx 3 and ny 2, x from 0 to 10, y from 5 to 6 and values from 1 to 9. The x
  // step is 10 / (3 - 1) = 5 and the y step 1, and the blank line between rows is skipped.
  LoadSurferGrd(write("g.grd", "DSAA\n3 2\n0 10\n5 6\n1 9\n1 2 3\n\n4 5 6\n"), "G");
  const spectre &g = s2("G");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      const specpoint &p = g.at(i, j);
      EXPECT_EQ(p.mon, 1);
      EXPECT_EQ(p.x, i * 5.0);
      EXPECT_EQ(p.y, 5 + j * 1.0);
      EXPECT_EQ(p.z, 0);
      // Rows run along x, so point (i, j) holds 1 + i + 3j.
      EXPECT_EQ(p.val, 1 + i + 3 * j);
    }
  for (const std::string &content :
       {ovfHeader("", "Data Text") + ovfText(12),
        ovfHeader("", "Data Binary 8") + ovfBinary<double>(12, true)}) {
    poisonFreedMemory();
    LoadOvf3D(write("v.ovf", content), "V");
    const spectre *field[] = {&s3("V_M"), &s3("V_Mx"), &s3("V_My"), &s3("V_Mz")};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
          // Vectors in the file run with z outer, then y, then x.
          const int n = (k * 2 + j) * 3 + i; // the vector's place in the file
          // The values are M, Mx, My and Mz: the length sqrt(n^2 + (n % 2)^2), then n, 0 and n %
          // 2.
          const double m[] = {std::sqrt(n * n + (n % 2)), double(n), 0, double(n % 2)};
          for (int c = 0; c < 4; ++c) {
            const specpoint &p = field[c]->at(i, j, k);
            EXPECT_EQ(p.mon, 1);
            // Positions are base plus index times step: 2.5 + 5i, 0 + 2j and 0.5 + 1k nm.
            EXPECT_EQ(p.x, 2.5 + i * 5.0);
            EXPECT_EQ(p.y, j * 2.0);
            EXPECT_EQ(p.z, 0.5 + k * 1.0);
            EXPECT_EQ(p.val, m[c]) << c << " " << i << " " << j << " " << k;
          }
        }
  }
}

TEST_F(SimulationFiles, SurferRowsSeparatedByEmptyLines) {
  LoadSurferGrd(write("g.grd", "DSAA\r\n3 2\r\n0 10\r\n5 6\r\n1 9\r\n1 2 3\r\n\r\n4 5 6\r\n"), "G");
  const spectre &s = s2("G");
  ASSERT_EQ(s.nx(), 3);
  ASSERT_EQ(s.ny(), 2);
  // The first line, "DSAA", becomes the comment.
  EXPECT_EQ(s.com, "DSAA");
  EXPECT_EQ(s.at(0, 0).val, 1);
  EXPECT_EQ(s.at(2, 0).val, 3);
  EXPECT_EQ(s.at(0, 1).val, 4);
  EXPECT_EQ(s.at(2, 1).val, 6);
  EXPECT_EQ(s.at(1, 1).x, 5);
  EXPECT_EQ(s.at(1, 1).y, 6);

  // Refused: a grid one point wide, a missing second row, a short first row, a header that stops
  // after the x range, and a 99999 by 99999 size with one short row.
  for (const char *bad : {"DSAA\n1 2\n0 1\n0 1\n0 1\n1\n\n2\n", "DSAA\n3 2\n0 1\n0 1\n0 1\n1 2 3\n",
                          "DSAA\n3 2\n0 1\n0 1\n0 1\n1 2\n\n4 5 6\n", "DSAA\n3 2\n0 1\n",
                          "DSAA\n99999 99999\n0 1\n0 1\n0 1\n1 2\n"})
    EXPECT_THROW(LoadSurferGrd(write("bad.grd", bad), "BAD"), FileError) << bad;
  EXPECT_EQ(Workspace2D().IndexOf("BAD"), -1);
}

// A grid line gives its first fields, as many (at most 10) as it holds
// numbers on the whole line: a field without a number among them counts 0,
// numbers beyond the tenth field can make up for it.
TEST_F(SimulationFiles, SurferLinesGiveAsManyFieldsAsTheyHoldNumbers) {
  LoadSurferGrd(write("g.grd", "DSAA\n12 3\n0 11\n0 2\n0 1\n"
                               "1 2 3 4 5 6 7 8 9 10 11 12\na 20 21\n\n"
                               "1 x 3 4 5 6 7 8 9 10 11\nx y 7 8\n\n"
                               "5 x\n1,2,,4\n6 7 8 9 10 11 12 13 14 15\n"),
                "G");
  // Row 0: "1..12" gives its first ten fields, 1 to 10, and "a 20 21" holds two numbers, so it
  // gives "a" as 0 and then 20. Row 1: "1 x 3 .. 11" holds ten numbers and gives 1, 0, 3 to 10,
  // and "x y 7 8" gives two zeros. Row 2: "5 x" gives 5, "1,2,,4" gives 1, 2, 0, and the last line
  // gives eight fields, 6 to 13.
  const double rows[3][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 20},
                              {1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0},
                              {5, 1, 2, 0, 6, 7, 8, 9, 10, 11, 12, 13}};
  const spectre &s = s2("G");
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(s.at(i, j).val, rows[j][i]) << i << " " << j;
}

TEST_F(SimulationFiles, SurferReadsRealGrids) {
  SKIP_WITHOUT_SHARED_DATA();
  LoadSurferGrd(SharedData("surfer/gsg_ascii.grd"), "GSG");
  const spectre &g = s2("GSG");
  ASSERT_EQ(g.nx(), 20);
  ASSERT_EQ(g.ny(), 20);
  double lo = 0, hi = 0;
  // ValueRange fills lo and hi with the smallest and largest values of the grid.
  g.ValueRange(lo, hi);
  EXPECT_EQ(lo, 74);
  EXPECT_EQ(hi, 255);
  EXPECT_EQ(g.at(19, 19).x, 441890);
  EXPECT_EQ(g.at(19, 19).y, 3751290);

  LoadSurferGrd(SharedData("surfer/simple_surfer.grd"), "SIMPLE"); // 11 values wrap after 10
  const spectre &s = s2("SIMPLE");
  ASSERT_EQ(s.nx(), 11);
  ASSERT_EQ(s.ny(), 3);
  EXPECT_EQ(s.at(10, 0).val, -1);
  EXPECT_EQ(s.at(10, 0).x, 10);
}

} // namespace
} // namespace dravone
