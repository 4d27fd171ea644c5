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

#include "cli/program_run.h"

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
        "--from text1d " + in + " " + path("o.bmp"), "--from nosuch " + in + " " + path("o.png"),
        "--from text1d " + in + " " + path("o.png") + " --size 10", in,
        "--from text1d " + in + " " + path("o.png") + " --size 0x0"}) {
    const Outcome r = plot(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.output.find("dravone-plot: "), std::string::npos) << args;
  }
  EXPECT_FALSE(fs::exists(path("o.png")));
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

} // namespace
