/*
 * These tests cover the readers and writers of one-dimensional curves: text curves written by
 * SaveAscii1D and read by LoadText1D, McStas detector and summary files, .00 scans, and the XY
 * writer. Each test writes its input through the scratch fixture's write or path and reads it back
 * with the loader. Failures must be FileErrors naming the file, and they must leave the spectrum
 * passed in as it was.
 */
#include "io/plot1d_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "io/ascii_files.h"
#include "io/file_error.h"
#include "io/text.h"
#include "scratch_files.h"

using namespace dravone;

namespace {

class Plot1DFiles : public dravone::testing::ScratchFiles {
protected:
  static std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// Builds an n x 1 x 1 spectrum from (x, val) pairs in order.
spectre Curve(std::initializer_list<std::pair<double, double>> points) {
  spectre s;
  s.ResetGrid(static_cast<int>(points.size()), 1, 1);
  int i = 0;
  for (auto [x, v] : points) {
    s.at(i).x = x;
    s.at(i).val = v;
    ++i;
  }
  return s;
}

TEST_F(Plot1DFiles, TextCurveReadsBackWhatSaveAscii1DWrites) {
  spectre out = Curve({{0.5, 1e-7}, {1.5, 2}, {2.5, -3.25}});
  out.com = "a comment";
  SaveAscii1D(out, path("c.txt"));

  spectre in;
  // A parameter from before the load must not survive it: nbparams() is zero afterwards.
  in.StoreParam("old", 1);
  LoadText1D(in, path("c.txt"));
  ASSERT_EQ(in.nx(), 3);
  EXPECT_EQ(in.com, "a comment");
  EXPECT_EQ(in.nbparams(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(in.at(i).x, out.at(i).x);
    EXPECT_EQ(in.at(i).val, out.at(i).val);
    // The text format carries only x and val, so mon is read as 1 and y as 0.
    EXPECT_EQ(in.at(i).mon, 1);
    EXPECT_EQ(in.at(i).y, 0);
  }
}

TEST_F(Plot1DFiles, TextCurveSeparatorsAndBadFiles) {
  spectre s;
  // The first line is the comment and the second the point count. Fields may be separated by a
  // comma, spaces or a tab.
  LoadText1D(s, write("commas.txt", "c\n2\n1,10\n 2\t20\n"));
  ASSERT_EQ(s.nx(), 2);
  EXPECT_EQ(s.at(1).x, 2);
  EXPECT_EQ(s.at(1).val, 20);

  spectre kept = Curve({{7, 8}});
  for (const char *bad :
       {"c\n3\n1 2\n2 3\n", "c\nthree\n1 2\n", "c\n-1\n", "c\n999999999999\n1 2\n", ""}) {
    const std::string f = write("bad.txt", bad);
    try {
      LoadText1D(kept, f);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const FileError &e) {
      EXPECT_EQ(e.file(), f);
    }
    // After each refusal, the spectrum still holds its single point.
    ASSERT_EQ(kept.nx(), 1) << "changed by: " << bad;
  }
}

// A curve long enough to be read in several blocks: every line end, with and
// without an end after the last line, gives the same points (a line's first
// two fields, an empty line -9999 and 0), and a curve one line short names
// how many points it holds.
TEST_F(Plot1DFiles, TextCurveReadInBlocksWithEveryLineEnd) {
  constexpr int kPoints = 40000; // about 700 kB
  std::vector<std::string> lines = {"long curve", std::to_string(kPoints)};
  const auto expected = [](int i) -> std::pair<double, double> {
    // An empty line gives (-9999, 0), for example at i = 5. A line with x alone gives (x, 0), for
    // example at i = 7. Other lines carry a third field, which is ignored.
    if (i % 997 == 5)
      return {-9999, 0};
    if (i % 991 == 7)
      return {i, 0};
    return {i * 0.25, i * 0.125 - 7};
  };
  for (int i = 0; i < kPoints; ++i) {
    const auto [x, v] = expected(i);
    lines.push_back(i % 997 == 5   ? ""
                    : i % 991 == 7 ? FormatG15(x)
                                   : FormatG15(x) + "\t" + FormatG15(v) + "\tignored 3");
  }
  // Three line ends, each with and without an end after the last line, make six reads of the same
  // points.
  for (const char *end : {"\n", "\r\n", "\r"})
    for (bool last : {true, false}) {
      // A first character of '\n' means LF, a second character means CRLF, and otherwise the end
      // is CR.
      SCOPED_TRACE(::testing::Message() << "end "
                                        << (end[0] == '\n' ? "LF"
                                            : end[1]       ? "CRLF"
                                                           : "CR")
                                        << " last " << last);
      std::string text;
      for (std::size_t n = 0; n < lines.size(); ++n)
        text += lines[n] + (n + 1 < lines.size() || last ? end : "");
      spectre s;
      LoadText1D(s, write("long.txt", text));
      ASSERT_EQ(s.nx(), kPoints);
      int wrong = 0;
      for (int i = 0; i < kPoints; ++i)
        if (std::pair(s.at(i).x, s.at(i).val) != expected(i) && ++wrong < 5)
          ADD_FAILURE() << "point " << i << ": " << s.at(i).x << " " << s.at(i).val;

      // The first line end is followed by the count. "40000" and "40001" have the same length, so
      // the replacement leaves the rest of the text untouched.
      text.replace(text.find(end) + std::strlen(end), lines[1].size(), std::to_string(kPoints + 1));
      try {
        LoadText1D(s, write("short.txt", text));
        ADD_FAILURE() << "accepted";
      } catch (const FileError &e) {
        EXPECT_NE(std::string(e.what()).find("the file ends after 40000 of 40001 points"),
                  std::string::npos)
            << e.what();
      }
      // The refused short file leaves the 40000 points of the previous read.
      EXPECT_EQ(s.nx(), kPoints);
    }
}

// A detector line needs two numbers on the whole line and gives its first
// three fields; the error is the third field only when the line holds three
// numbers.
TEST_F(Plot1DFiles, McStasDetectorLinesCountTheirNumbersOnTheWholeLine) {
  struct Case {
    const char *line;
    double x, val, err;
  };
  const Case cases[] = {
      {"1 2 3 4", 1, 2, 3}, {"1 2", 1, 2, 0},  {"1 x 3", 1, 0, 0},     {"1 x 3 4", 1, 0, 3},
      {"1 2 x 4", 1, 2, 0}, {"1,,2", 1, 0, 0}, {"x 1 y 2 3", 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    spectre s;
    std::vector<double> errors;
    LoadMcStas(s, write("one.dat", std::string("# type: array_1d(1)\n") + c.line + "\n"), &errors);
    ASSERT_EQ(s.nx(), 1);
    EXPECT_EQ(s.at(0).x, c.x);
    EXPECT_EQ(s.at(0).val, c.val);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.err);
  }
  // Each of these lines holds fewer than two numbers.
  for (const char *bad : {"1 x", "x y 3", "1"}) {
    spectre s;
    try {
      LoadMcStas(s, write("bad.dat", std::string("# type: array_1d(1)\n") + bad + "\n"));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const FileError &e) {
      EXPECT_NE(std::string(e.what()).find("line 2: expected the columns"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(Plot1DFiles, Dot00SkipsTheFirstLine) {
  spectre s;
  s.com = "old";
  // The first line is skipped whatever it holds, CRLF ends are accepted, and the old comment is
  // cleared.
  LoadDot00(s, write("scan.00", "header 1 2 3\r\n0.1 5\r\n0.2 6\r\n"));
  ASSERT_EQ(s.nx(), 2);
  EXPECT_EQ(s.com, "");
  EXPECT_EQ(s.at(0).x, 0.1);
  EXPECT_EQ(s.at(1).val, 6);
  EXPECT_THROW(LoadDot00(s, write("empty.00", "")), FileError);
}

TEST_F(Plot1DFiles, McStasSummaryMarkerOnLineFiveGivesFourPoints) {
  const std::string text = "PSD_counter_N=12.5\" other\n"
                           "x PSD_counter_N:3e2\" PSD_counter_N=9\"\n"
                           "no counter here\n"
                           "PSD_counter_N= 7\n"
                           "Output file: 'mcstas.sci'\n"
                           "PSD_counter_N=99\"\n";
  spectre s;
  std::vector<double> errors{1, 2};
  LoadMcStas(s, write("mcstas.txt", text), &errors);
  ASSERT_EQ(s.nx(), 4);
  // The summary has no errors, so the two entries passed in are cleared.
  EXPECT_TRUE(errors.empty());
  // 12.5 is read up to the quote, 3e2 follows a colon, the line without a counter gives 0, and "=
  // 7" without a quote still gives 7.
  const double want[] = {12.5, 300, 0, 7};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.at(i).x, i);
    EXPECT_EQ(s.at(i).val, want[i]) << i;
  }
  EXPECT_THROW(LoadMcStas(s, write("nomarker.txt", "PSD_counter_N=1\"\n")), FileError);
}

TEST_F(Plot1DFiles, McStasDetectorFile) {
  const std::string text = "# Format: McCode with text headers\n"
                           "# type: array_1d(3)\n"
                           "# title: Wavelength monitor\n"
                           "# xlabel: Wavelength [AA]\n"
                           "# variables: L I I_err N\n"
                           "0.5 1e-6 1e-7 10\n"
                           "0.6 2e-6 2e-7 20\r\n"
                           "0.7 0 0 0\n";
  spectre s;
  std::vector<double> errors;
  LoadMcStas(s, write("L_mon.dat", text), &errors);
  ASSERT_EQ(s.nx(), 3);
  EXPECT_EQ(s.com, "Wavelength monitor");
  EXPECT_EQ(s.typX, "Wavelength [AA]");
  EXPECT_EQ(s.at(1).x, 0.6);
  EXPECT_EQ(s.at(1).val, 2e-6);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[1], 2e-7);

  // Truncated and absurd counts are refused before anything is read.
  EXPECT_THROW(LoadMcStas(s, write("short.dat", "# type: array_1d(5)\n1 2 3 4\n")), FileError);
  EXPECT_THROW(LoadMcStas(s, write("huge.dat", "# type: array_1d(900000000000)\n1 2 3 4\n")),
               FileError);
  EXPECT_THROW(LoadMcStas(s, write("2d.dat", "# type: array_2d(2, 2)\n1 2\n3 4\n")), FileError);
  EXPECT_EQ(s.nx(), 3);
}

TEST_F(Plot1DFiles, McStasRealFiles) {
  SKIP_WITHOUT_SHARED_DATA();
  struct Case {
    const char *file;
    int points;
    double firstX;
  };
  // A firstX of 0 means the first point is not checked.
  for (const Case c :
       {Case{"mcstas/L_mon.dat", 150, 0.702}, Case{"mcstas/Mean_brill_mcstas2.1.dat", 196, 0},
        Case{"mcstas/Mean_brill_mcstas1.12c.sim", 196, 0},
        Case{"mcstas/HighNESS_Mean_Brilliance_5x5.dat", 101, 0}}) {
    spectre s;
    std::vector<double> errors;
    LoadMcStas(s, dravone::testing::SharedData(c.file), &errors);
    EXPECT_EQ(s.nx(), c.points) << c.file;
    EXPECT_EQ(errors.size(), static_cast<std::size_t>(c.points)) << c.file;
    if (c.firstX != 0) {
      EXPECT_DOUBLE_EQ(s.at(0).x, c.firstX) << c.file;
    }
  }
}

TEST_F(Plot1DFiles, XYWriterHasNoHeaderAndTheSquareRoot) {
  spectre s = Curve({{1, 4}, {2.5, 2}});
  s.com = "ignored";
  SaveXY(s, path("a.XY"));
  // Each line holds x, val and the square root of val, and ends with CRLF. The comment is not
  // written. sqrt(4) = 2 and sqrt(2) is written as 1.4142135623731.
  EXPECT_EQ(contents(path("a.XY")), "1 4 2\r\n2.5 2 1.4142135623731\r\n");
}

} // namespace
