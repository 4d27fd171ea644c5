// Small-angle text files: the real samples compared with values read here
// straight from their text, and cut or damaged copies refused with the file named.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "io/file_error.h"
#include "io/formats.h"
#include "io/native_files.h"
#include "io/sans_text_files.h"
#include "io/text.h"
#include "model/spectlist.h"
#include "ops/small_angle.h"
#include "scratch_files.h"

using namespace dravone;
using dravone::testing::SharedData;

namespace {

std::vector<std::string> fileLines(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::vector<double> numbers(const std::string &line) {
  std::istringstream in(line);
  std::vector<double> v;
  double x;
  while (in >> x)
    v.push_back(x);
  return v;
}

// The rows of numbers after the first `skip` lines, blank lines dropped.
std::vector<std::vector<double>> rowsAfter(const std::string &path, std::size_t skip) {
  const std::vector<std::string> lines = fileLines(path);
  std::vector<std::vector<double>> rows;
  for (std::size_t i = skip; i < lines.size(); ++i)
    if (!numbers(lines[i]).empty())
      rows.push_back(numbers(lines[i]));
  return rows;
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double param(const spectre &s, std::string_view name) {
  const specparam *p = s.FindParam(name);
  return p ? p->pval : std::nan("");
}

class SansText : public dravone::testing::ScratchFilesAndWorkspaces {
protected:
  std::vector<LoadedSpectrum> read(const char *format, const std::string &path) {
    return ReadWithFormat(*FindFormat(format), path, "s");
  }
};

} // namespace

TEST_F(SansText, NistRawImageKeepsHeaderAndCountsByRow) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedData("sans/FEB18012.ASC");
  const std::vector<std::string> lines = fileLines(path);
  const std::vector<double> head = numbers(lines[3]);   // MON CNT, LAMBDA, ...
  const std::vector<double> centre = numbers(lines[5]); // BCENT(X,Y), ...
  const std::vector<double> pixels = numbers(lines[7]); // PIXELS(X), PIXELS(Y), sizes
  std::vector<double> counts;
  for (std::size_t i = lines.size() - 128 * 128; i < lines.size(); ++i)
    counts.push_back(std::stod(lines[i]));

  const auto got = read("nist", path);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].dimension, 2);
  const spectre &s = *Workspace2D().find("s");
  ASSERT_EQ(s.nx(), 128);
  ASSERT_EQ(s.ny(), 128);
  EXPECT_EQ(s.moniteur, head[0]);
  EXPECT_EQ(param(s, "lambda"), head[1] / 10); // nm
  EXPECT_EQ(param(s, "det_dist"), head[3]);
  EXPECT_EQ(param(s, "count_time"), head[6]);
  EXPECT_EQ(param(s, "beam_x"), centre[0]);
  EXPECT_EQ(param(s, "beam_y"), centre[1]);
  EXPECT_EQ(param(s, "pixels_x"), pixels[0]);
  EXPECT_EQ(param(s, "pixelsize_y"), pixels[3]);
  for (auto [x, y] : {std::pair{1, 1}, {128, 1}, {1, 128}, {60, 70}, {116, 66}}) {
    const specpoint &p = s.at(x - 1, y - 1);
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.val, counts[static_cast<std::size_t>((y - 1) * 128 + (x - 1))]);
  }
  double total = 0;
  for (const specpoint &p : s.points())
    total += p.val;
  double expected = 0;
  for (double c : counts)
    expected += c;
  EXPECT_EQ(total, expected);
}

// The header's geometry under the names of the small-angle sum, in its units
// (beam centre in pixel indexes from 0, mm, nm): a sum of the image with
// those values puts the far corner at the q computed here from the header.
TEST_F(SansText, NistRawImageCarriesTheGeometryOfTheSmallAngleSum) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedData("sans/FEB18012.ASC");
  const std::vector<std::string> lines = fileLines(path);
  const double lambdaNm = numbers(lines[3])[1] / 10, distanceMm = numbers(lines[3])[3] * 1000;
  const double beamX = numbers(lines[5])[0], beamY = numbers(lines[5])[1];
  const double pixelMm = numbers(lines[7])[2];
  read("nist", path);
  const spectre &s = *Workspace2D().find("s");
  EXPECT_EQ(param(s, "X0"), beamX - 1);
  EXPECT_EQ(param(s, "Y0"), beamY - 1);
  EXPECT_EQ(param(s, "dist Ech/detect"), distanceMm);
  EXPECT_EQ(param(s, "delta"), pixelMm);
  EXPECT_EQ(param(s, "lambda"), lambdaNm);

  constexpr int kBins = 100;
  const spectre r =
      SansSum(s, "I(q)", SansMask{nullptr, "", -1}, param(s, "X0"), param(s, "Y0"), kBins,
              param(s, "lambda"), param(s, "delta"), param(s, "dist Ech/detect"));
  for (const char *name : {"X0", "Y0", "dist Ech/detect", "lambda", "delta"})
    EXPECT_EQ(param(r, name), param(s, name)) << name;
  // The beam is near pixel (116, 66): pixel (1, 1), index (0, 0), is the farthest.
  const double cx = pixelMm * (0 - 64), cy = pixelMm * (0 - (beamY - 1));
  const double bx = pixelMm * (beamX - 1 - 64);
  const double cosine = (cx * bx + distanceMm * distanceMm) / std::hypot(cx, cy, distanceMm) /
                        std::hypot(bx, distanceMm);
  const double qmax = 4 * std::numbers::pi * std::sin(std::acos(cosine) / 2) / lambdaNm;
  ASSERT_EQ(r.nx(), kBins + 1);
  EXPECT_NEAR(r.at(kBins).x, qmax, 1e-9 * qmax);
  // About 0.65 per angstrom: 6 angstrom, 1 m, the beam near one side of the detector.
  EXPECT_GT(qmax, 6.0);
  EXPECT_LT(qmax, 7.0);
}

// A raw image has 22 parameters and grid files hold 21: the geometry the
// small-angle sum needs comes first, so that a grid file keeps it and loses
// the header's last value, which the writers name.
TEST_F(SansText, NistGeometryComesFirstAndSurvivesAGridFile) {
  SKIP_WITHOUT_SHARED_DATA();
  read("nist", SharedData("sans/FEB18012.ASC"));
  const spectre &s = *Workspace2D().find("s");
  ASSERT_EQ(s.nbparams(), 22);
  const char *first[] = {"X0", "Y0", "dist Ech/detect", "delta", "lambda", "monitor"};
  for (std::size_t n = 0; n < std::size(first); ++n)
    EXPECT_EQ(s.params[n].name(), first[n]) << n;
  EXPECT_EQ(s.params.back().name(), "pixelsize_y");

  const ParametersLeftOut grid = ParametersNotWritten(*FindFormat("grid"), s);
  EXPECT_EQ(grid.names, std::vector<std::string>{"pixelsize_y"});
  EXPECT_EQ(ParametersNotWritten(*FindFormat("ascii"), s).names.size(), 22u);
  EXPECT_TRUE(ParametersNotWritten(*FindFormat("nexus"), s).names.empty());
  for (const FileFormat &f : FileFormats())
    EXPECT_TRUE(!f.write || f.leftOut) << f.name << " does not say which parameters it leaves out";

  SaveSpectreFile(s, path("image.2D"));
  spectre back;
  LoadSpectreFile(back, path("image.2D"));
  for (const char *name : {"X0", "Y0", "dist Ech/detect", "delta", "lambda"})
    EXPECT_EQ(param(back, name), param(s, name)) << name;
}

TEST_F(SansText, NistQxQyColumnsKeepEachPixelsQ) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedData("sans/SILIC010.DAT");
  const std::vector<std::string> lines = fileLines(path);
  const std::vector<double> head = numbers(lines[3]);
  const auto rows = rowsAfter(path, 19);
  ASSERT_EQ(rows.size(), 128u * 128u);

  const auto got = read("nist", path);
  ASSERT_EQ(got.size(), 1u);
  const spectre &s = *Workspace2D().find("s");
  ASSERT_EQ(s.nx(), 128); // the first row of the detector ends where Qx falls back
  ASSERT_EQ(s.ny(), 128);
  EXPECT_LT(rows[128][0], rows[127][0]);
  EXPECT_EQ(s.moniteur, head[0]);
  EXPECT_EQ(param(s, "det_dist"), head[3]);
  EXPECT_EQ(param(s, "thick"), head[5]);
  for (std::size_t n : {0u, 127u, 128u, 8000u, 16383u}) {
    const specpoint &p = s.at(static_cast<int>(n % 128), static_cast<int>(n / 128));
    EXPECT_EQ(p.x, rows[n][0]);
    EXPECT_EQ(p.y, rows[n][1]);
    EXPECT_EQ(p.val, rows[n][2]);
  }
}

TEST_F(SansText, ReducedCurvesKeepErrorsInTheCompanion) {
  SKIP_WITHOUT_SHARED_DATA();
  struct Case {
    const char *file, *format;
    std::size_t headerLines, points;
    bool errors;
  };
  for (const Case &c : {Case{"sans/AUSANS_run3_2_no_buffer.ABS", "nist", 11, 115, true},
                        Case{"sans/ISIS_98929.TXT", "colette", 5, 140, true},
                        Case{"sans/98929.txt", "columns", 0, 140, false}}) {
    SCOPED_TRACE(c.file);
    const std::string path = SharedData(c.file);
    const auto rows = rowsAfter(path, c.headerLines);
    const auto got = read(c.format, path);
    ASSERT_EQ(got.size(), c.errors ? 2u : 1u);
    const spectre &s = *Workspace1D().find("s");
    ASSERT_EQ(static_cast<std::size_t>(s.nx()), rows.size());
    EXPECT_EQ(rows.size(), c.points);
    const spectre *err = Workspace1D().find("s_err");
    EXPECT_EQ(err != nullptr, c.errors);
    for (std::size_t n : {std::size_t{0}, rows.size() / 2, rows.size() - 1}) {
      EXPECT_EQ(s.at(static_cast<int>(n)).x, rows[n][0]);
      EXPECT_EQ(s.at(static_cast<int>(n)).val, rows[n][1]);
      if (err) {
        EXPECT_EQ(err->at(static_cast<int>(n)).x, rows[n][0]);
        EXPECT_EQ(err->at(static_cast<int>(n)).val, rows[n][2]);
      }
    }
    Workspace1D().clear();
  }
}

TEST_F(SansText, HeaderValuesOfReducedCurves) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string abs = SharedData("sans/AUSANS_run3_2_no_buffer.ABS");
  const std::vector<double> head = numbers(fileLines(abs)[3]); // stops at the "C" of AVE
  read("nist", abs);
  const spectre &a = *Workspace1D().find("s");
  EXPECT_EQ(a.moniteur, head[0]);
  EXPECT_EQ(param(a, "lambda"), head[1] / 10); // nm
  EXPECT_EQ(param(a, "det_dist"), head[3]);
  EXPECT_EQ(param(a, "thick"), head[5]);
  EXPECT_EQ(a.FindParam("ave"), nullptr); // "C" is not a number

  read("colette", SharedData("sans/ISIS_98929.TXT"));
  const spectre &i = *Workspace1D().find("s");
  EXPECT_EQ(param(i, "wav_min"), 2.20);
  EXPECT_EQ(param(i, "wav_max"), 10.00);
  EXPECT_EQ(param(i, "rad_max"), 419.0);
  EXPECT_EQ(param(i, "scaled"), 0.970);
}

TEST_F(SansText, QxQyColumnsGatherIntoAGridInAnyOrder) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedData("sans/P123_D2O_30_percent.dat");
  const auto rows = rowsAfter(path, 2);
  std::vector<double> xs, ys;
  for (const auto &r : rows) {
    xs.push_back(r[0]);
    ys.push_back(r[1]);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  // The file, and the same lines in reverse order after its two header lines.
  const std::vector<std::string> lines = fileLines(path);
  std::string reversed = lines[0] + "\n" + lines[1] + "\n";
  for (std::size_t i = lines.size(); i-- > 2;)
    reversed += lines[i] + "\n";
  for (const std::string &file : {path, write("reversed.dat", reversed)}) {
    SCOPED_TRACE(file);
    const auto got = read("qxqy", file);
    ASSERT_EQ(got.size(), 2u);
    const spectre &s = *Workspace2D().find("s");
    const spectre &e = *Workspace2D().find("s_err");
    ASSERT_EQ(static_cast<std::size_t>(s.nx()), xs.size());
    ASSERT_EQ(static_cast<std::size_t>(s.ny()), ys.size());
    EXPECT_EQ(s.at(0, 0).x, xs.front());
    EXPECT_EQ(s.at(s.nx() - 1, 0).x, xs.back());
    EXPECT_EQ(s.at(0, s.ny() - 1).y, ys.back());
    for (std::size_t n : {std::size_t{0}, std::size_t{4321}, rows.size() - 1}) {
      const auto i = std::find(xs.begin(), xs.end(), rows[n][0]) - xs.begin();
      const auto j = std::find(ys.begin(), ys.end(), rows[n][1]) - ys.begin();
      EXPECT_EQ(s.at(static_cast<int>(i), static_cast<int>(j)).val, rows[n][2]);
      EXPECT_EQ(e.at(static_cast<int>(i), static_cast<int>(j)).val, rows[n][3]);
    }
    Workspace2D().clear();
  }
}

// The same lines with every kind of line end, with and without an end after
// the last line and a byte-order mark, read as the same rows; a bad row is
// reported on its own line (counted from 1, blank and comment lines
// included) whatever the line ends.
TEST_F(SansText, EveryLineEndReadsTheSameRowsAndNamesTheSameBadLine) {
  const std::vector<std::string> good = {
      "# Q I dI", "", "0.01 5 0.1", "0.02,4.5,0.2", "", "  0.03\t4 0.3  ", "0.04 3.5 0.4"};
  std::vector<std::string> bad = good;
  bad[5] = "0.03 4"; // two values in a file of three columns
  const auto join = [](const std::vector<std::string> &lines, const char *end, bool last,
                       bool mark) {
    std::string text = mark ? "\xEF\xBB\xBF" : "";
    for (std::size_t n = 0; n < lines.size(); ++n)
      text += lines[n] + (n + 1 < lines.size() || last ? end : "");
    return text;
  };
  for (const char *end : {"\n", "\r\n", "\r"})
    for (bool last : {true, false})
      for (bool mark : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "end "
                                          << (end[0] == '\n' ? "LF"
                                              : end[1]       ? "CRLF"
                                                             : "CR")
                                          << " last " << last << " mark " << mark);
        read("columns", write("good.txt", join(good, end, last, mark)));
        const spectre &s = *Workspace1D().find("s");
        const spectre &e = *Workspace1D().find("s_err");
        const double x[] = {0.01, 0.02, 0.03, 0.04}, val[] = {5, 4.5, 4, 3.5},
                     err[] = {0.1, 0.2, 0.3, 0.4};
        ASSERT_EQ(s.nx(), 4);
        for (int i = 0; i < 4; ++i) {
          EXPECT_EQ(s.at(i).x, x[i]);
          EXPECT_EQ(s.at(i).val, val[i]);
          EXPECT_EQ(e.at(i).val, err[i]);
        }
        Workspace1D().clear();
        try {
          read("columns", write("bad.txt", join(bad, end, last, mark)));
          ADD_FAILURE() << "accepted";
        } catch (const FileError &err) {
          EXPECT_NE(std::string(err.what()).find("line 6: 2 values in a file of 3 columns"),
                    std::string::npos)
              << err.what();
        }
      }
}

// A file of several megabytes is read in two parts side by side: its rows
// come out whole and in order whatever the line ends and the blank and
// comment lines, and a fault in either part (a bad row, rows of another
// width from some line on) names the same line as a file read in one part.
TEST_F(SansText, LargeFilesReadInPartsKeepTheRowsAndTheFaultsInOrder) {
  constexpr int kRows = 250000; // about 7 MB of text
  const auto row = [](int n) {
    return FormatG15(n * 1e-3) + " " + FormatG15(n + 0.5) + " " + FormatG15(0.25 + n * 1e-6);
  };
  // The text and the line (from 1) of each row.
  const auto text = [&](const char *end, int changedFrom, const std::string &changed) {
    std::string t = "# Q I dI" + std::string(end);
    int line = 1;
    for (int n = 0; n < kRows; ++n) {
      if (n % 1000 == 999) {
        t += std::string(n % 2000 == 999 ? "# rows " : "") + end;
        ++line;
      }
      t += (n >= changedFrom ? changed : row(n)) + end;
      ++line;
    }
    return t;
  };
  const auto lineOfRow = [](int n) { return 2 + n + (n + 1) / 1000; };
  for (const char *end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\n' ? "LF" : "CRLF");
    read("columns", write("large.txt", text(end, kRows, "")));
    const spectre &s = *Workspace1D().find("s");
    const spectre &e = *Workspace1D().find("s_err");
    ASSERT_EQ(s.nx(), kRows);
    int wrong = 0;
    for (int n = 0; n < kRows; ++n)
      wrong += numbers(row(n)) != std::vector<double>{s.at(n).x, s.at(n).val, e.at(n).val};
    EXPECT_EQ(wrong, 0);
    Workspace1D().clear();
  }
  struct Fault {
    int from; // first changed row
    std::string changed, message;
  };
  const Fault faults[] = {{kRows / 4, "1 2 x", "is not a row of numbers"},
                          {kRows * 3 / 4, "1 2 x", "is not a row of numbers"},
                          {kRows * 3 / 4, "1 2", "2 values in a file of 3 columns"},
                          {kRows / 4, "1 2 3 4", "4 values in a file of 3 columns"}};
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.message + " from row " + std::to_string(f.from));
    try {
      read("columns", write("large.txt", text("\n", f.from, f.changed)));
      ADD_FAILURE() << "accepted";
    } catch (const FileError &err) {
      const std::string want = "line " + std::to_string(lineOfRow(f.from)) + ": ";
      EXPECT_NE(std::string(err.what()).find(want), std::string::npos) << err.what();
      EXPECT_NE(std::string(err.what()).find(f.message), std::string::npos) << err.what();
    }
  }
}

// A Qx-Qy grid given row by row, column by column or in no order at all
// fills the same points, its axes sorted: row by row with both axes rising
// (the usual detector order), with one axis falling, with the last two rows
// swapped, by column and shuffled.
TEST_F(SansText, QxQyGridInEveryOrderFillsTheSamePoints) {
  struct Point {
    double qx, qy, i;
  };
  const double qx[] = {-0.02, -0.01, 0, 0.01}, qy[] = {0.05, 0.03, 0.01};
  std::vector<Point> points;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i)
      points.push_back({qx[i], qy[j], 10.0 * i + j});
  const auto text = [](const std::vector<Point> &ps) {
    std::string t = "Qx Qy I dI\n";
    for (const Point &p : ps)
      t += FormatG15(p.qx) + " " + FormatG15(p.qy) + " " + FormatG15(p.i) + " " +
           FormatG15(p.i + 0.5) + "\n";
    return t;
  };
  std::vector<Point> byColumn, shuffled, rising, lastSwapped;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      byColumn.push_back(points[static_cast<std::size_t>(j * 4 + i)]);
  for (std::size_t n : {5, 0, 11, 3, 7, 1, 10, 4, 9, 2, 8, 6})
    shuffled.push_back(points[n]);
  for (int j = 2; j >= 0; --j)
    for (int i = 0; i < 4; ++i)
      rising.push_back(points[static_cast<std::size_t>(j * 4 + i)]);
  lastSwapped = rising;
  std::swap(lastSwapped[10], lastSwapped[11]);
  for (const auto &order : {points, rising, lastSwapped, byColumn, shuffled}) {
    read("qxqy", write("grid.txt", text(order)));
    const spectre &s = *Workspace2D().find("s");
    const spectre &e = *Workspace2D().find("s_err");
    ASSERT_EQ(s.nx(), 4);
    ASSERT_EQ(s.ny(), 3);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(s.at(i, j).x, qx[i]);
        EXPECT_EQ(s.at(i, j).y, qy[2 - j]);
        EXPECT_EQ(s.at(i, j).val, 10.0 * i + (2 - j)) << i << " " << j;
        EXPECT_EQ(e.at(i, j).y, qy[2 - j]);
        EXPECT_EQ(e.at(i, j).val, 10.0 * i + (2 - j) + 0.5) << i << " " << j;
      }
    Workspace2D().clear();
  }
}

// A fault found only once every row is read names the row's own line, blank
// and comment lines before it counted.
TEST_F(SansText, GridFaultsNameTheLineOfTheRowAmongBlankAndCommentLines) {
  struct Case {
    const char *format, *text, *message;
  };
  const Case cases[] = {
      {"qxqy", "Qx Qy I\n0 0 1\n# comment\n1 0 2\n\n0 1 3\n0 0 4\n",
       "line 7: a second point at the same Qx, Qy"},
      {"nist",
       "FILE: x CREATED: y\nThe data columns are Qx - Qy - I(Qx,Qy)\n-0.1 -0.1 1\n0.1 -0.1 2\n\n"
       "-0.1 0.1 3\n0.1 0.1 4\n\n0.2 0.1 5\n-0.1 0.2 6\n",
       "line 9: the rows of the detector are not all 2 points long"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    try {
      read(c.format, write("grid.txt", c.text));
      ADD_FAILURE() << "accepted";
    } catch (const FileError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(SansText, CutAndDamagedFilesAreRefusedNamingThem) {
  SKIP_WITHOUT_SHARED_DATA();
  const auto half = [](const char *rel) {
    const std::string t = contents(SharedData(rel));
    return t.substr(0, t.size() / 2);
  };
  // Files that declare no point count: a cut inside a row shows, one between rows cannot.
  const auto insideRow = [](const char *rel) {
    const std::string t = contents(SharedData(rel));
    return t.substr(0, t.find('\n', t.size() / 2) + 12);
  };
  const std::string p123 = contents(SharedData("sans/P123_D2O_30_percent.dat"));
  struct Case {
    const char *format, *name;
    std::string body;
  };
  const Case cases[] = {
      {"nist", "FEB18012.ASC", half("sans/FEB18012.ASC")},
      {"nist", "SILIC010.DAT", half("sans/SILIC010.DAT")},
      {"nist", "AUSANS.ABS", insideRow("sans/AUSANS_run3_2_no_buffer.ABS")},
      {"colette", "ISIS_98929.TXT", half("sans/ISIS_98929.TXT")},
      {"qxqy", "P123.dat", half("sans/P123_D2O_30_percent.dat")},
      {"columns", "98929.txt", insideRow("sans/98929.txt")},
      {"qxqy", "P123_missing_point.dat", p123.substr(0, p123.rfind('\n', p123.size() - 2) + 1)},
      {"nist", "no_header.asc", "1\n2\n3\n4\n"},
      {"nist", "text_in_data.asc",
       "FILE: x CREATED: y\nPIXELS(X)  PIXELS(Y)\n2 2\n1\n2\nthree\n4\n"},
      {"colette", "huge.txt", "t\nr\n2000000000 0\n0\n3 (F12.5,2E16.6)\n1 2 3\n"},
      {"columns", "empty.txt", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.body);
    try {
      read(c.format, path);
      ADD_FAILURE() << "accepted";
    } catch (const FileError &e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(Workspace1D().count() + Workspace2D().count(), 0);
  }
}
