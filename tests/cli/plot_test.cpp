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

#include "cli/program_run.h"
#include "io/native_files.h"
#include "model/seeding.h"
#include "ops/colour_map.h"

namespace {

namespace fs = std::filesystem;

using dravone::testing::Outcome;

std::string program() { return std::string(DRAVONE_BIN_DIR) + "/dravone-plot"; }

Outcome plot(const std::string &args) {
  const std::string command = "QT_QPA_PLATFORM=offscreen " + program() + " " + args;
  return dravone::testing::RunMerged(command);
}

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
  fs::path dir_;
};

TEST_F(Plot, WritesPngPdfAndSvgOfACurve) {
  const std::string in = write("curve.txt", "a curve\n4\n1 10\n2 40\n3 90\n4 160\n");
  struct Case {
    const char *file;
    const char *magic;
  };
  for (const Case c : {Case{"c.png", "\x89PNG"}, Case{"c.pdf", "%PDF"}, Case{"c.svg", "<?xml"}}) {
    const Outcome r = plot("--from text1d " + in + " " + path(c.file) + " --log-y --size 640x480");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(head(path(c.file), std::string(c.magic).size()), c.magic) << c.file;
  }
  std::ifstream svg(path("c.svg"));
  std::stringstream ss;
  ss << svg.rdbuf();
  EXPECT_NE(ss.str().find("viewBox=\"0 0 640 480\""), std::string::npos)
      << "SVG of the chosen size";
}

TEST_F(Plot, ErrorsGoToStderrWithExitOne) {
  const std::string in = write("curve.txt", "a curve\n1\n1 10\n");
  for (const std::string &args :
       {std::string("--from text1d ") + path("missing.txt") + " " + path("o.png"),
        "--from text1d " + in + " " + path("o.bmp"), "--from nosuch " + in + " " + path("o.png")}) {
    const Outcome r = plot(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.output.find("dravone-plot: "), std::string::npos) << args;
  }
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
  EXPECT_NE(r.output.find("dravone-plot: the picture of 20000x20000 pixels needs 1.6 GB"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("memory budget of 50 MB"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("p.png")));
}

TEST_F(Plot, RealMcStasAndCanSasFiles) {
  const std::string data = DRAVONE_SHARED_DATA;
  if (!fs::is_directory(data))
    GTEST_SKIP() << "no shared data folder";
  Outcome r = plot("--from mcstas " + data + "/mcstas/L_mon.dat " + path("l.png"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_GT(fs::file_size(path("l.png")), 2000u);
  r = plot(data + "/nexus/33837rear_1D_1.75_16.5_NXcanSAS_v3.h5 " + path("q.svg") +
           " --from nexus --log-y --log-x");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_GT(fs::file_size(path("q.svg")), 2000u);
}

QRgb Colour(const dravone::Palette &p, int level) { return p[static_cast<std::size_t>(level)]; }

TEST_F(Plot, ImageOfAGridFileInThePaletteAtOnePixelPerCell) {
  using namespace dravone;
  spectlist w1, w2, w3;
  SeedWorkspaces(w1, w2, w3);
  const spectre &acup = *w2.find("ACUP");
  SaveSpectreFile(acup, path("ACUP.2D"));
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
  EXPECT_GT(img.width(), 128);
  EXPECT_EQ(img.height(), 160);
  const Palette red = BuildPalette(PaletteKind::Red, false);
  EXPECT_EQ(img.pixel(peakI, peakJ), Colour(red, 255));
  EXPECT_EQ(img.pixel(lowI, lowJ), Colour(red, 0));
  EXPECT_EQ(img.pixel(64, 140), qRgb(255, 255, 255)) << "below the map";

  // Palette by number, typed limits, a chosen size (the map keeps its shape).
  r = plot(path("ACUP.2D") + " " + path("gray.png") + " --palette 0 --zmin 0 --zmax 1e-300" +
           " --size 400x200");
  ASSERT_EQ(r.status, 0) << r.output;
  img = QImage(QString::fromStdString(path("gray.png")));
  EXPECT_EQ(img.size(), QSize(400, 200));
  EXPECT_EQ(img.pixel(100, 100), qRgb(255, 255, 255)) << "every value above the limits";

  r = plot(path("ACUP.2D") + " " + path("bad.png") + " --palette 9");
  EXPECT_EQ(r.status, 1) << r.output;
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
      p.val = std::pow(10.0, 4.0 * i / (n - 1)); // 1 .. 1e4 along x
    }
  s.at(100, 50).val = -3; // no logarithm: level 0
  SaveSpectreFile(s, path("big.2D"));
  const Outcome r = plot(path("big.2D") + " " + path("big.png") + " --zlog --palette Rainbow");
  ASSERT_EQ(r.status, 0) << r.output;
  const QImage img(QString::fromStdString(path("big.png")));
  ASSERT_EQ(img.height(), n);
  const Palette rainbow = BuildPalette(PaletteKind::Rainbow, false);
  // The automatic range on a log scale: a minimum <= 0 becomes (max - min) / 100.
  const double zmin = (1e4 + 3) / 100, zmax = 1e4;
  for (int i : {0, 700, 1024, 1500, n - 1})
    EXPECT_EQ(img.pixel(i, 1000), Colour(rainbow, ZLevel(s.at(i, 1000).val, zmin, zmax, true)))
        << i;
  EXPECT_EQ(img.pixel(n - 1, 7), Colour(rainbow, 255));
  EXPECT_EQ(img.pixel(100, 50), Colour(rainbow, 0));
}

} // namespace
