// Runs the dravone-plot binary on files in a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include <QImage>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "cli/program_run.h"
#include "io/native_files.h"
#include "model/seeding.h"
#include "ops/colour_map.h"

namespace {

namespace fs = std::filesystem;

using dravone::testing::Outcome;

std::string program() { return std::string(DRAVONE_BIN_DIR) + "/dravone-plot"; }

// QT_QPA_PLATFORM=offscreen lets Qt draw the picture with no display present.
Outcome plot(const std::string &args) {
  const std::string command = "QT_QPA_PLATFORM=offscreen " + program() + " " + args;
  return dravone::testing::RunMerged(command);
}

// Returns at most the first n bytes of a file: fewer when the file is shorter, and none when it
// cannot be opened, so a missing file never matches a magic string.
std::string head(const std::string &file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

class Plot : public ::testing::Test {
protected:
  void SetUp() override {
    // The skip comes before dir_ is set, which is why TearDown checks dir_ for emptiness.
    if (!fs::exists(program()))
      GTEST_SKIP() << "dravone-plot is built with the GUI only";
    dir_ = fs::temp_directory_path() /
           (std::string("dravone_plot_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty())
      fs::remove_all(dir_);
  }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  std::string write(const std::string &name, const std::string &content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  // A grid file of an nx x ny image whose coordinates are the indexes.
  std::string saveImage(const std::string &name, int nx, int ny,
                        const std::function<double(int, int)> &value) const {
    // Coordinates are the cell indexes, so pixel (i, j) of a one-pixel-per-cell picture shows cell
    // (i, j).
    dravone::spectre s;
    s.nom = name;
    s.ResetGrid(nx, ny, 1);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        dravone::specpoint &p = s.at(i, j);
        p.x = i;
        p.y = j;
        p.val = value(i, j);
      }
    dravone::SaveSpectreFile(s, path(name + ".2D"));
    return path(name + ".2D");
  }
  fs::path dir_;
};

TEST_F(Plot, WritesPngPdfAndSvgOfACurve) {
  // The text1d layout is a title line, a point count, then x and y pairs. The y values are all
  // positive, so --log-y can draw each one.
  const std::string in = write("curve.txt", "a curve\n4\n1 10\n2 40\n3 90\n4 160\n");
  struct Case {
    const char *file;
    const char *magic;
  };
  // Each output extension picks a format, checked by its leading bytes: the PNG signature, "%PDF"
  // and an XML declaration.
  for (const Case c : {Case{"c.png", "\x89PNG"}, Case{"c.pdf", "%PDF"}, Case{"c.svg", "<?xml"}}) {
    const Outcome r = plot("--from text1d " + in + " " + path(c.file) + " --log-y --size 640x480");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(head(path(c.file), std::string(c.magic).size()), c.magic) << c.file;
  }
  std::ifstream svg(path("c.svg"));
  std::stringstream ss;
  ss << svg.rdbuf();
  // The SVG's viewBox must carry the --size given, 640 by 480.
  EXPECT_NE(ss.str().find("viewBox=\"0 0 640 480\""), std::string::npos)
      << "SVG of the chosen size";
}

TEST_F(Plot, ErrorsGoToStderrWithExitOne) {
  const std::string in = write("curve.txt", "a curve\n1\n1 10\n");
  // A missing input, an unknown extension, an unknown format, a size without a height, no output
  // path, and a size of zero must each fail.
  for (const std::string &args :
       {std::string("--from text1d ") + path("missing.txt") + " " + path("o.png"),
        "--from text1d " + in + " " + path("o.bmp"), "--from nosuch " + in + " " + path("o.png"),
        "--from text1d " + in + " " + path("o.png") + " --size 10", in,
        "--from text1d " + in + " " + path("o.png") + " --size 0x0"}) {
    const Outcome r = plot(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.output.find("dravone-plot: "), std::string::npos) << args;
  }
  // The cases share o.png, so none of them may have left it behind.
  EXPECT_FALSE(fs::exists(path("o.png")));
}

// The stored budget holds for the picture too: a size that fits is drawn,
// one that does not is refused before the file is read.
TEST_F(Plot, TheMemoryBudgetSettingRefusesAPictureTooLargeForIt) {
  const std::string in = write("curve.txt", "a curve\n3\n1 10\n2 40\n3 90\n");
  fs::create_directories(dir_ / "config");
  std::ofstream(path("config/QRT_programs.conf")) << "[General]\nMemoryBudgetMB=50\n";
  const std::string budget = "XDG_CONFIG_HOME=" + path("config") + " ";
  const std::string args = "--from text1d " + in + " " + path("p.png") + " --size ";
  Outcome r = dravone::testing::RunMerged(budget + "QT_QPA_PLATFORM=offscreen " + program() + " " +
                                          args + "1500x1000");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(path("p.png")));
  fs::remove(path("p.png"));

  r = dravone::testing::RunMerged(budget + "QT_QPA_PLATFORM=offscreen " + program() + " " + args +
                                  "20000x20000");
  EXPECT_EQ(r.status, 1) << r.output;
  // 20000 × 20000 is 4e8 pixels, which at 4 bytes each comes to 1.6 GB, far above the 50 MB
  // budget.
  EXPECT_NE(r.output.find("dravone-plot: the picture of 20000x20000 pixels needs 1.6 GB"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("memory budget of 50 MB"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("p.png")));
}

TEST_F(Plot, RealMcStasAndCanSasFiles) {
  // DRAVONE_SHARED_DATA names a folder of real instrument files. The test is skipped when that
  // folder is absent.
  const std::string data = DRAVONE_SHARED_DATA;
  if (!fs::is_directory(data))
    GTEST_SKIP() << "no shared data folder";
  Outcome r = plot("--from mcstas " + data + "/mcstas/L_mon.dat " + path("l.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  // More than 2000 bytes is taken as a sign that real content was drawn.
  EXPECT_GT(fs::file_size(path("l.png")), 2000u);
  r = plot(data + "/nexus/33837rear_1D_1.75_16.5_NXcanSAS_v3.h5 " + path("q.svg") +
           " --from nexus --log-y --log-x");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_GT(fs::file_size(path("q.svg")), 2000u);
}

// Returns the palette's colour for a level from 0 to 255.
QRgb Colour(const dravone::Palette &p, int level) { return p[static_cast<std::size_t>(level)]; }

TEST_F(Plot, ImageOfAGridFileInThePaletteAtOnePixelPerCell) {
  using namespace dravone;
  spectlist w1, w2, w3;
  SeedWorkspaces(w1, w2, w3);
  const spectre &acup = *w2.find("ACUP");
  SaveSpectreFile(acup, path("ACUP.2D"));
  // Finds the highest and lowest cells of ACUP. The strict comparisons keep the first of equal
  // cells, which is the cell whose pixel is checked.
  int peakI = 0, peakJ = 0, lowI = 0, lowJ = 0;
  for (int i = 0; i < acup.nx(); ++i)
    for (int j = 0; j < acup.ny(); ++j) {
      if (acup.at(i, j).val > acup.at(peakI, peakJ).val)
        peakI = i, peakJ = j;
      if (acup.at(i, j).val < acup.at(lowI, lowJ).val)
        lowI = i, lowJ = j;
    }

  // Default: palette "Red", automatic Z, one pixel per cell beside the colour scale.
  Outcome r = plot(path("ACUP.2D") + " " + path("acup.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  QImage img(QString::fromStdString(path("acup.png")));
  ASSERT_FALSE(img.isNull());
  // The map sits at the origin, one pixel per cell, with the colour scale beside it, so the
  // picture is wider than 128 pixels and 160 high.
  EXPECT_GT(img.width(), 128);
  EXPECT_EQ(img.height(), 160);
  const Palette red = BuildPalette(PaletteKind::Red, false);
  // Automatic Z spans the data, so the largest cell takes the top level, 255, and the smallest
  // takes level 0.
  EXPECT_EQ(img.pixel(peakI, peakJ), Colour(red, 255));
  EXPECT_EQ(img.pixel(lowI, lowJ), Colour(red, 0));
  EXPECT_EQ(img.pixel(64, 140), qRgb(255, 255, 255)) << "below the map";

  // Palette by number, typed limits, a chosen size (the map keeps its shape).
  r = plot(path("ACUP.2D") + " " + path("gray.png") + " --palette 0 --zmin 0 --zmax 1e-300" +
           " --size 400x200");
  ASSERT_EQ(r.status, 0) << r.output;
  img = QImage(QString::fromStdString(path("gray.png")));
  EXPECT_EQ(img.size(), QSize(400, 200));
  // With zmin 0 and zmax 1e-300 every positive cell is above the limits; such cells must come out
  // white, not the palette's top colour.
  EXPECT_EQ(img.pixel(100, 100), qRgb(255, 255, 255)) << "every value above the limits";

  // A palette number the program rejects and a limit that is not a number must each end with
  // status 1.
  for (const std::string &bad : {std::string(" --palette 9"), std::string(" --zmin x")}) {
    r = plot(path("ACUP.2D") + " " + path("bad.png") + bad);
    EXPECT_EQ(r.status, 1) << bad;
  }
}

TEST_F(Plot, LargeMapInLogarithmicZ) {
  using namespace dravone;
  constexpr int n = 2048;
  spectre s;
  s.nom = "big";
  s.ResetGrid(n, n, 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      specpoint &p = s.at(i, j);
      p.x = i;
      p.y = j;
      // 10^(4i/2047) runs from 1 at i = 0 to 1e4 at i = 2047, a steady climb in log Z.
      p.val = std::pow(10.0, 4.0 * i / (n - 1)); // 1 .. 1e4 along x
    }
  // A negative value has no logarithm and must show as level 0, which also makes the data minimum
  // -3.
  s.at(100, 50).val = -3; // no logarithm: level 0
  SaveSpectreFile(s, path("big.2D"));
  const Outcome r = plot(path("big.2D") + " " + path("big.png") + " --zlog --palette Rainbow");
  ASSERT_EQ(r.status, 0) << r.output;
  const QImage img(QString::fromStdString(path("big.png")));
  ASSERT_EQ(img.height(), n);
  const Palette rainbow = BuildPalette(PaletteKind::Rainbow, false);
  // The automatic range on a log scale: a minimum <= 0 becomes (max - min) / 100.
  const double zmin = (1e4 + 3) / 100, zmax = 1e4;
  // With the minimum -3, zmin is (1e4 + 3) / 100 = 100.03. Each sampled column must then show the
  // level that ZLevel gives for its value on that range.
  for (int i : {0, 700, 1024, 1500, n - 1})
    EXPECT_EQ(img.pixel(i, 1000), Colour(rainbow, ZLevel(s.at(i, 1000).val, zmin, zmax, true)))
        << i;
  // The last column holds 1e4, equal to zmax, so it must show the top level.
  EXPECT_EQ(img.pixel(n - 1, 7), Colour(rainbow, 255));
  EXPECT_EQ(img.pixel(100, 50), Colour(rainbow, 0));
}

// The rows of label text in a picture: runs of rows holding a pixel that is
// neither white nor a colour of the palette (map and strip are drawn in
// palette colours only, the labels in black on white).
struct LabelInk {
  std::vector<std::pair<int, int>> bands; // first and last row of each run
  bool onEdge = false;                    // ink in the picture's outer rows or columns
};

LabelInk FindLabelInk(const QImage &img, const dravone::Palette &palette) {
  // Map and strip colours are the palette's entries, so any other colour except white counts as
  // label ink.
  const std::set<QRgb> colours(palette.begin(), palette.end());
  LabelInk ink;
  int start = -1;
  // y runs one past the last row, where the inner loop does no work, so a run of ink that reaches
  // the bottom is still closed and counted.
  for (int y = 0; y <= img.height(); ++y) {
    bool any = false;
    for (int x = 0; y < img.height() && x < img.width(); ++x) {
      // Forces full alpha so the pixel compares equal to the opaque white from qRgb whatever alpha
      // it was read with.
      const QRgb c = img.pixel(x, y) | 0xFF000000u;
      if (c == qRgb(255, 255, 255) || colours.count(c))
        continue;
      any = true;
      if (x == 0 || x == img.width() - 1 || y == 0 || y == img.height() - 1)
        ink.onEdge = true;
    }
    if (any && start < 0)
      start = y;
    // A row without ink ends the current run, which is recorded from its first row to the row
    // above.
    if (!any && start >= 0) {
      ink.bands.emplace_back(start, y - 1);
      start = -1;
    }
  }
  return ink;
}

TEST_F(Plot, ScaleLabelsReadApartAndAreNeverClippedOrOverprinted) {
  using namespace dravone;
  // Values 10 to 20 along x: the labels once read "2E+001" three times.
  const std::string ramp = saveImage("ramp", 40, 40, [](int i, int) { return 10 + 10 * i / 39.0; });
  Outcome r = plot(ramp + " " + path("ramp.svg"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string svg = dravone::testing::ReadAll(path("ramp.svg"));
  // With values from 10 to 20 the SVG's labels must each be written as a distinct, plain number.
  for (const char *label : {">20</text>", ">18</text>", ">15</text>", ">13</text>", ">10</text>"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;

  const Palette red = BuildPalette(PaletteKind::Red, false);
  struct Case {
    std::string args;
    // Each label is one band of ink rows. On the 16x16 picture the strip has no room for any
    // label.
    std::size_t labels; // shown on a strip of that height
  } cases[] = {
      {"", 5},
      {" --size 200x60", 3},
      // Long labels: a narrow range far from zero and mixed signs.
      {" --size 200x60 --zmin 3.51904e-42 --zmax 3.51905e-42", 3},
      {" --size 200x60 --zmin -1 --zmax 2e6", 3},
      {" --size 16x16", 0},
      {" --zmin 3.51904e-42 --zmax 3.51905e-42", 5},
  };
  for (const Case &c : cases) {
    r = plot(ramp + " " + path("ramp.png") + c.args);
    ASSERT_EQ(r.status, 0) << r.output;
    const QImage img(QString::fromStdString(path("ramp.png")));
    ASSERT_FALSE(img.isNull()) << c.args;
    const LabelInk ink = FindLabelInk(img, red);
    EXPECT_FALSE(ink.onEdge) << "a label runs off the picture:" << c.args;
    EXPECT_EQ(ink.bands.size(), c.labels) << c.args;
    for (const auto &[first, last] : ink.bands)
      EXPECT_LE(last - first + 1, 10) << "one line of 7.5 point text, not two overprinted;"
                                      << c.args << " rows " << first << ".." << last;
  }
}

TEST_F(Plot, PdfCarriesTheMapLosslessly) {
  // pdfimages lists and extracts the images embedded in a PDF. Without it the test cannot look
  // inside the file, so it is skipped.
  if (std::system("command -v pdfimages >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
  // Every cell differs from its neighbours, as a noisy detector image does:
  // JPEG would shift them.
  const std::string in = saveImage("noisy", 300, 200, [](int i, int j) {
    // Values from 0 to 1008 that jump from cell to cell, so any lossy compression would change
    // many of them.
    return static_cast<double>((i * 7919 + j * 104729 + i * j * 31) % 1009);
  });
  for (const char *out : {"noisy.png", "noisy.pdf"}) {
    const Outcome r = plot(in + " " + path(out) + " --palette Rainbow");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  const Outcome list = dravone::testing::RunMerged("pdfimages -list " + path("noisy.pdf"));
  ASSERT_EQ(list.status, 0) << list.output;
  // No image listed as jpeg means the map was not stored with lossy JPEG.
  EXPECT_EQ(list.output.find("jpeg"), std::string::npos) << list.output;
  const Outcome extract =
      dravone::testing::RunMerged("pdfimages -png " + path("noisy.pdf") + " " + path("map"));
  ASSERT_EQ(extract.status, 0) << extract.output;
  const QImage fromPdf(QString::fromStdString(path("map-000.png")));
  const QImage png(QString::fromStdString(path("noisy.png")));
  ASSERT_EQ(fromPdf.size(), QSize(300, 200));
  int differing = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      differing += (fromPdf.pixel(x, y) | 0xFF000000u) != (png.pixel(x, y) | 0xFF000000u);
  EXPECT_EQ(differing, 0) << "pixels of the PDF's map unlike the PNG's";
}

TEST_F(Plot, OptionsThatDoNotApplyAreIgnoredWithAWarning) {
  const std::string image = saveImage("img", 8, 8, [](int i, int j) { return i + j; });
  const std::string curve = write("curve.txt", "a curve\n3\n1 10\n2 40\n3 90\n");
  struct Case {
    std::string args;
    std::vector<std::string> warned;
  } cases[] = {
      {image + " " + path("a.png") + " --log-x --log-y --zlog",
       {"--log-x does not apply to an image", "--log-y does not apply to an image"}},
      {"--from text1d " + curve + " " + path("b.png") + " --zlog --zmin 1 --palette Gray --log-y",
       {"--zlog does not apply to a curve", "--zmin does not apply to a curve",
        "--palette does not apply to a curve"}},
      {image + " " + path("c.png") + " --palette Gray --zmin 0 --zmax 9", {}},
  };
  for (const Case &c : cases) {
    // Run with output kept apart, so that only standard error is searched. Its out.txt and err.txt
    // stay in dir_ until TearDown.
    const auto r = dravone::testing::RunSeparately(
        "QT_QPA_PLATFORM=offscreen " + program() + " " + c.args, dir_);
    // An option that does not apply is a warning, not a failure, so the program still exits with
    // status 0.
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
    for (const std::string &w : c.warned)
      EXPECT_NE(r.err.find("dravone-plot: warning: " + w + "; ignored"), std::string::npos)
          << c.args << "\n"
          << r.err;
    std::size_t warnings = 0;
    // Counts every "warning:" by searching on from one past the last match. An extra warning, or
    // one given twice, changes the count.
    for (std::size_t at = r.err.find("warning:"); at != std::string::npos;
         at = r.err.find("warning:", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, c.warned.size()) << c.args << "\n" << r.err;
  }
}

} // namespace
