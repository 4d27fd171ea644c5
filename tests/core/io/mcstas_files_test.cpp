// McStas monitors: the real 2D files compared with values read here straight
// from their text, and damaged copies refused with the file named.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/mcstas_files.h"
#include "model/spectlist.h"
#include "scratch_files.h"

using namespace dravone;
using dravone::testing::SharedData;

namespace {

// The file's own numbers, found with plain string handling.
struct Expected {
  int nx = 0, ny = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // One vector is opened at each "# Data", "# Errors" or "# Events" header, in file order; number
  // rows met before the first header are ignored.
  std::vector<std::vector<double>> blocks; // I, I_err, N, row by row
  std::string paramName;
  double paramValue = 0;
};

// Scans the file line by line and tells lines apart by prefix only, using rfind(prefix, 0) == 0.
// Header lines fill the sizes, limits and the single parameter, and every other non-comment line
// feeds the newest block. Fields left unmatched keep their zero defaults.
Expected readDirectly(const std::string &path) {
  Expected e;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# type: array_2d(", 0) == 0)
      std::sscanf(line.c_str(), "# type: array_2d(%d, %d)", &e.nx, &e.ny);
    else if (line.rfind("# xylimits:", 0) == 0)
      std::sscanf(line.c_str(), "# xylimits: %lf %lf %lf %lf", &e.xmin, &e.xmax, &e.ymin, &e.ymax);
    else if (line.rfind("# Param: ", 0) == 0) {
      // The name runs from just past the 9-character "# Param: " prefix up to '=', and the value
      // is what follows it: "# Param: lambda=4.5" gives "lambda" and 4.5.
      const std::size_t eq = line.find('=');
      e.paramName = line.substr(9, eq - 9);
      e.paramValue = std::stod(line.substr(eq + 1));
    } else if (line.rfind("# Data", 0) == 0 || line.rfind("# Errors", 0) == 0 ||
               line.rfind("# Events", 0) == 0)
      e.blocks.emplace_back();
    else if (!line.empty() && line[0] != '#' && !e.blocks.empty()) {
      std::istringstream row(line);
      double v;
      // Reading stops at the first token that does not parse as a double, so the rest of that line
      // is dropped.
      while (row >> v)
        e.blocks.back().push_back(v);
    }
  }
  return e;
}

class McStas2D : public dravone::testing::ScratchFilesAndWorkspaces {};

std::string contents(const std::string &path) {
  // Binary mode returns the bytes as stored, so the cut-and-splice cases below work on exact
  // offsets.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST_F(McStas2D, RealMonitorsMatchTheirText) {
  SKIP_WITHOUT_SHARED_DATA();
  // Both shared files go through the same checks; SCOPED_TRACE puts the file in any failure
  // message.
  for (const char *rel : {"mcstas/PSD.dat", "mcstas/He3.psd"}) {
    SCOPED_TRACE(rel);
    const std::string path = SharedData(rel);
    const Expected e = readDirectly(path);
    // Three blocks (intensity, errors, events) are required, and the intensity block must hold
    // exactly nx * ny values.
    ASSERT_EQ(e.blocks.size(), 3u);
    ASSERT_EQ(e.blocks[0].size(), static_cast<std::size_t>(e.nx * e.ny));

    // The "mcstas2d" reader, given base name "m", must produce two spectra, the second being the
    // error companion "m_err"; both are then looked up in Workspace2D.
    const std::vector<LoadedSpectrum> got = ReadWithFormat(*FindFormat("mcstas2d"), path, "m");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].name, "m_err");
    const spectre &s = *Workspace2D().find("m");
    const spectre &err = *Workspace2D().find("m_err");
    ASSERT_EQ(s.nx(), e.nx);
    ASSERT_EQ(s.ny(), e.ny);
    // Bin width from the limits: xylimits 0 3 with nx = 3 gives dx = 1 and centres 0.5, 1.5, 2.5.
    const double dx = (e.xmax - e.xmin) / e.nx, dy = (e.ymax - e.ymin) / e.ny;
    // Row j of each block is y_j; its column i is x_i.
    for (auto [i, j] : {std::pair{0, 0}, {e.nx / 2, e.ny / 3}, {e.nx - 1, e.ny - 1}, {7, 9}}) {
      // Row-major index: each text row holds nx values, so point (i, j) is value j * nx + i of its
      // block.
      const std::size_t n = static_cast<std::size_t>(j * e.nx + i);
      EXPECT_DOUBLE_EQ(s.at(i, j).x, e.xmin + (i + 0.5) * dx);
      EXPECT_DOUBLE_EQ(s.at(i, j).y, e.ymin + (j + 0.5) * dy);
      // Exact equality: the loader and readDirectly parse the same decimal text.
      EXPECT_EQ(s.at(i, j).val, e.blocks[0][n]);
      EXPECT_EQ(err.at(i, j).val, e.blocks[1][n]);
      EXPECT_EQ(s.at(i, j).mon, e.blocks[2][n]);
      EXPECT_EQ(err.at(i, j).x, s.at(i, j).x);
    }
    // Summation order may differ, so the totals are compared with a relative tolerance of 1e-12.
    double total = 0, expected = 0;
    for (const specpoint &p : s.points())
      total += p.val;
    for (double v : e.blocks[0])
      expected += v;
    EXPECT_NEAR(total, expected, 1e-12 * expected);
    ASSERT_NE(s.FindParam(e.paramName), nullptr);
    EXPECT_EQ(s.FindParam(e.paramName)->pval, e.paramValue);
    EXPECT_EQ(s.com, "PSD monitor");
    EXPECT_EQ(s.typX, "X position [cm]");
  }
}

// A row is judged whole: its count first, then its place in the block, then
// its fields, each reported on the row's line.
TEST_F(McStas2D, RowsAreJudgedCountFirstOnTheirLine) {
  const std::string head = "# type: array_2d(3, 2)\n# xylimits: 0 3 0 2\n# Data [m/m.dat] I:\n";
  // Tabs and runs of spaces between values are both accepted.
  LoadMcStas2D(write("ok.dat", head + "1 2 3\n4\t5  6\n"), "m");
  const spectre &s = *Workspace2D().find("m");
  // Column 0 of row 1 holds the fourth value, 4; column 2 of row 0 holds the third, 3.
  EXPECT_EQ(s.at(0, 1).val, 4);
  EXPECT_EQ(s.at(2, 0).val, 3);
  Workspace2D().clear();
  // Row 5 "4 x" has the wrong count and a bad field, and the count is reported. A trailing comma
  // makes "6," no number. Row 6 "7 8" is reported for its count, while "7 8 x", of right count, is
  // reported as an extra row before its field is read.
  const std::pair<std::string, std::string> cases[] = {
      {"1 2 3\n4 x\n", "line 5: a row of 2 values where 3 are expected"},
      {"1 2 3\n4 x 6,\n", "line 5: \"x\" is not a number"},
      {"1 2 3\n4 5 6,\n", "line 5: \"6,\" is not a number"},
      {"1 2 3\n4 5 6\n7 8\n", "line 6: a row of 2 values where 3 are expected"},
      {"1 2 3\n4 5 6\n7 8 x\n", "line 6: more than 2 rows in the intensity block"},
  };
  for (const auto &[rows, message] : cases) {
    SCOPED_TRACE(rows);
    try {
      LoadMcStas2D(write("bad.dat", head + rows), "m");
      ADD_FAILURE() << "accepted";
    } catch (const FileError &e) {
      // Only a fragment is matched, so the message may carry more text such as the path.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// The monitor and its error companion are written point by point, each
// point whole: without an events block every monitor is 1, z is 0.
TEST_F(McStas2D, EveryFieldOfEveryPointIsWritten) {
  {
    // Fills a heap block with 0xFF and frees it, so a point field the loader forgets to set is
    // likely to read as non-zero instead of a lucky zero.
    std::vector<unsigned char> junk(1 << 16, 0xFF); // freed memory that is not zero
    // The volatile read keeps the filled buffer from being optimised away.
    volatile unsigned char keep = junk[100];
    (void)keep;
  }
  // No events block. Limits 0..6 and -2..2 over 3 x 2 bins give width 2 in both axes, so centres
  // are x = 1, 3, 5 and y = -1, 1.
  LoadMcStas2D(write("m.dat", "# type: array_2d(3, 2)\n# xylimits: 0 6 -2 2\n"
                              "# variables: I I_err\n# Data [m/m.dat] I:\n1 2 3\n4 5 6\n"
                              "# Errors [m/m.dat] I_err:\n0.5 1.5 2.5\n3.5 4.5 5.5\n"),
               "m");
  const spectre &s = *Workspace2D().find("m");
  const spectre &err = *Workspace2D().find("m_err");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      // Fields in order mon, x, y, z, val; the value is row j, column i of the data, so (2, 1)
      // gives x 5, y 1, val 6.
      const specpoint want{1, 1 + 2.0 * i, -1 + 2.0 * j, 0, 1.0 + i + 3 * j};
      for (const specpoint &p : {s.at(i, j), err.at(i, j)}) {
        EXPECT_EQ(p.mon, want.mon);
        EXPECT_EQ(p.x, want.x);
        EXPECT_EQ(p.y, want.y);
        EXPECT_EQ(p.z, want.z);
      }
      EXPECT_EQ(s.at(i, j).val, want.val);
      // The errors block was written as each value minus 0.5.
      EXPECT_EQ(err.at(i, j).val, want.val - 0.5);
    }
}

TEST_F(McStas2D, DamagedFilesAreRefusedNamingThem) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string text = contents(SharedData("mcstas/He3.psd"));
  const std::size_t errorsAt = text.find("# Errors");
  // Just after the first line that starts with "0 ", which is taken as a data row.
  const std::size_t firstRow = text.find("\n0 ") + 1;
  // Cases: the file cut in half, cut before its events block, an extra short row spliced in,
  // header only, the three characters before "# Errors" replaced by "x\n", sizes of two billion
  // each, and a negative width.
  const std::string cases[][2] = {
      {"half.psd", text.substr(0, text.size() / 2)},
      {"no_events.psd", text.substr(0, text.find("# Events"))},
      {"short_row.psd", text.substr(0, firstRow) + "1 2 3\n" + text.substr(firstRow)},
      {"header_only.psd", text.substr(0, text.find("# Data"))},
      {"bad_number.psd", text.substr(0, errorsAt - 3) + "x\n" + text.substr(errorsAt)},
      {"huge.psd", "# type: array_2d(2000000000, 2000000000)\n# xylimits: 0 1 0 1\n"},
      {"negative.psd", "# type: array_2d(-5, 3)\n"},
  };
  for (const auto &[name, body] : cases) {
    SCOPED_TRACE(name);
    const std::string path = write(name, body);
    try {
      LoadMcStas2D(path, "m");
      ADD_FAILURE() << "accepted";
    } catch (const FileError &e) {
      // The refusal must carry the full path written for this case.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // A refused file must leave no spectrum behind in the workspace.
    EXPECT_EQ(Workspace2D().count(), 0);
  }
}

class McStas1D : public dravone::testing::ScratchFilesAndWorkspaces {};

// 1D detector files keep their I_err column as 2D monitors do: in the
// companion name + "_err", on the same x.
TEST_F(McStas1D, DetectorsKeepTheirErrorsInTheCompanion) {
  // Columns are L, I, I_err, N; the last row has a zero error, which must come through as 0.
  const std::string file = write("L_mon.dat", "# Format: McCode with text headers\n"
                                              "# type: array_1d(3)\n"
                                              "# variables: L I I_err N\n"
                                              "0.5 10 1.5 4\n0.6 20 2.5 9\n0.7 30 0 0\n");
  // ChooseReader picks the reader from the file itself; base name "L" gives the companion "L_err"
  // in Workspace1D.
  const std::vector<LoadedSpectrum> got = ReadWithFormat(ChooseReader(file), file, "L");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, "L_err");
  const spectre &s = *Workspace1D().find("L");
  const spectre &e = *Workspace1D().find("L_err");
  ASSERT_EQ(e.nx(), 3);
  const double x[] = {0.5, 0.6, 0.7}, val[] = {10, 20, 30}, err[] = {1.5, 2.5, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.at(i).x, x[i]);
    EXPECT_EQ(s.at(i).val, val[i]);
    EXPECT_EQ(e.at(i).x, x[i]);
    EXPECT_EQ(e.at(i).val, err[i]);
  }
}
