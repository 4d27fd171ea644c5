// Runs the dravone-convert binary on files in a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "cli/program_run.h"

#include "io/error_companion.h"
#include "io/file_access.h"
#include "io/instrument_files.h"
#include "io/native_files.h"
#include "io/nxcansas_files.h"
#include "model/spectlist.h"

namespace {

namespace fs = std::filesystem;

using dravone::testing::Outcome;

// The arguments are appended to the command unquoted, so tests pass paths without spaces. Status
// is the program's exit code, and output holds what it printed.
Outcome convert(const std::string &args) {
  const std::string command = std::string(DRAVONE_BIN_DIR) + "/dravone-convert " + args;
  return dravone::testing::RunMerged(command);
}

class Convert : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test gets a folder named by test name and process id. Removing it first clears anything
    // left by an earlier run with the same name.
    dir_ = fs::temp_directory_path() /
           (std::string("dravone_convert_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  std::string write(const std::string &name, const std::string &content) const {
    // Binary mode writes the content byte for byte, with no line-end translation.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  // A VORX file whose count at (x, y) is x + 3y.
  std::string vorx(const std::string &name) const {
    dravone::spectre s;
    s.resize(128, 128, 1);
    for (int x = 0; x < 128; ++x)
      for (int y = 0; y < 128; ++y)
        s.at(x, y).val = x + 3 * y;
    dravone::SaveVorxDat(s, path(name)); // written flipped in y
    return path(name);
  }
  fs::path dir_;
};

TEST_F(Convert, ListsFormats) {
  const Outcome r = convert("--formats");
  EXPECT_EQ(r.status, 0);
  for (const char *name : {"vorx", "ksl", "uxd", "ovf3d", "surfer", "isgisaxs"})
    EXPECT_NE(r.output.find(name), std::string::npos) << name;
}

TEST_F(Convert, VorxToVorxFlipsY) {
  const std::string in = vorx("XY0001.dat");
  const Outcome r = convert("--from vorx --to vorx " + in + " " + path("out.dat"));
  ASSERT_EQ(r.status, 0) << r.output;
  dravone::spectre s;
  dravone::LoadVorxDat(s, path("out.dat"));
  // The value at (5, 0) is 5 and the value at (5, 7) is 26, the same as in the source. This holds
  // only if reading and writing flip y alike.
  EXPECT_EQ(s.at(5, 0).val, 5); // two flips
  EXPECT_EQ(s.at(5, 7).val, 5 + 21);
}

TEST_F(Convert, VorxThroughGridNexusAndSpeFilesAndBack) {
  const std::string in = vorx("XY0003.dat");
  const struct {
    std::string middle;
    std::string fromMiddle; // "" when the extension tells the format
  } routes[] = {{"mid.2D", ""}, {"mid.nxs", ""}, {"mid.spe", "spe"}, {"mid.msk", ""}};
  for (const auto &r : routes) {
    const Outcome there = convert("--from vorx " + in + " " + path(r.middle));
    ASSERT_EQ(there.status, 0) << r.middle << there.output;
    // VORX images have x type "raw", which the native writer stores as ".raw".
    const std::string middle = r.middle == "mid.spe" ? path("mid.raw") : path(r.middle);
    if (r.middle == "mid.spe") {
      // The converter reports the name it actually wrote.
      EXPECT_NE(there.output.find("written as " + middle), std::string::npos) << there.output;
    }
    const std::string from = r.fromMiddle.empty() ? "" : "--from " + r.fromMiddle + " ";
    const Outcome back = convert(from + "--to vorx " + middle + " " + path("back.dat"));
    ASSERT_EQ(back.status, 0) << r.middle << back.output;
    dravone::spectre s;
    dravone::LoadVorxDat(s, path("back.dat"));
    EXPECT_EQ(s.at(5, 7).val, 5 + 21) << r.middle; // two flips
    // (127, 0) holds 127 + 0 = 127. This checks that the last column survives the round trip.
    EXPECT_EQ(s.at(127, 0).val, 127) << r.middle;
    // An existing output is refused, as FolderInputsAndExistingOutputsAreNamed shows. back.dat is
    // removed so the next route can write it.
    fs::remove(path("back.dat"));
  }
}

TEST_F(Convert, ScanToGridAndAsciiByExtension) {
  std::string uxd;
  for (int line = 1; line <= 30; ++line)
    uxd += line == 16   ? "_STEPSIZE 0.5\n"
           : line == 18 ? "_START=2\n"
           : line == 29 ? "_N=3\n"
                        : ";\n";
  uxd += " 10. 20. 30.\n";
  const std::string in = write("scan.uxd", uxd);
  // Neither --from nor --to is given. Both formats come from the .uxd and .1D extensions.
  ASSERT_EQ(convert(in + " " + path("scan.1D")).status, 0);
  dravone::spectre s;
  dravone::LoadSpectreFile(s, path("scan.1D"));
  ASSERT_EQ(s.nx(), 3);
  EXPECT_EQ(s.at(2).x, 3);
  EXPECT_EQ(s.at(2).val, 30);

  const Outcome text = convert(in + " " + path("scan.txt"));
  ASSERT_EQ(text.status, 0) << text.output;
  std::ifstream t(path("scan.txt"));
  std::string all((std::istreambuf_iterator<char>(t)), {});
  // The text output holds tab-separated x and value per point.
  EXPECT_NE(all.find("3\t30"), std::string::npos) << all;
}

TEST_F(Convert, SeveralSpectraGetTheirSuffixes) {
  // The OVF header declares 128 by 128 nodes, each with the vector (3, 0, 4). M is its length,
  // sqrt(9 + 0 + 16) = 5, and Mz is 4.
  std::string ovf = "# OOMMF OVF 2.0\n# Begin: Header\n# xnodes: 128\n# ynodes: 128\n"
                    "# xstepsize: 1e-9\n# ystepsize: 1e-9\n# xmin: 0\n# ymin: 0\n"
                    "# End: Header\n# Begin: Data Text\n";
  for (int n = 0; n < 128 * 128; ++n)
    ovf += "3 0 4\n";
  const Outcome r =
      convert("--from ovf2d --to vorx " + write("field.ovf", ovf) + " " + path("img.dat"));
  ASSERT_EQ(r.status, 0) << r.output;
  dravone::spectre m, mz;
  dravone::LoadVorxDat(m, path("img_M.dat"));
  dravone::LoadVorxDat(mz, path("img_Mz.dat"));
  EXPECT_EQ(m.at(9, 9).val, 5);
  EXPECT_EQ(mz.at(9, 9).val, 4);
  EXPECT_TRUE(fs::exists(path("img_Mx.dat")));
  EXPECT_TRUE(fs::exists(path("img_My.dat")));
}

TEST_F(Convert, ErrorsGoToStandardErrorWithStatusOne) {
  const std::string in = vorx("XY0002.dat");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--from nosuch " + in + " " + path("o.dat"), "unknown format \"nosuch\""},
      {in + " " + path("o.dat"), "give --from FORMAT"},
      {"--from vorx " + in + " " + path("o.unknown"), "give --to FORMAT"},
      {"--from vorx --to solk " + in + " " + path("o.dat"), "\"solk\" cannot be written"},
      {"--from vorx --to vorx " + path("missing.dat") + " " + path("o.dat"),
       path("missing.dat") + ": cannot open"},
      {"--from solk --to vorx " + in + " " + path("o.dat"), "33024 bytes, 8448 expected"},
      {"--from uxd --to vorx " + write("s.uxd", "x\n") + " " + path("o.dat"), "ends after line 1"},
  };
  // Each case must exit with status 1 and print its message, which the fixture reads from the
  // merged output.
  for (const auto &c : cases) {
    const Outcome r = convert(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  // No failing case leaves o.dat behind.
  EXPECT_FALSE(fs::exists(path("o.dat")));
}

TEST_F(Convert, TheMemoryBudgetSettingLimitsWhatIsRead) {
  dravone::spectre curve;
  // The curve has 100000 points, about 4 MB as the refusal message below reports.
  curve.resize(100000, 1, 1);
  dravone::SaveSpectreFile(curve, path("big.1D"));
  const std::string config = path("config");
  fs::create_directories(config);
  // XDG_CONFIG_HOME points at a folder the test controls, so the budget is set by the file written
  // below.
  const std::string run = "XDG_CONFIG_HOME=" + config + " HOME=" + path("home") + " " +
                          std::string(DRAVONE_BIN_DIR) + "/dravone-convert " + path("big.1D") +
                          " " + path("big.txt") + " 2>&1";
  // WEXITSTATUS turns the system() wait status into the exit code. The output is discarded.
  auto status = [&] { return WEXITSTATUS(std::system((run + " >/dev/null").c_str())); };
  EXPECT_EQ(status(), 0); // the default budget holds 4 MB
  // The first output is removed, otherwise the second run could fail only because big.txt already
  // exists.
  fs::remove(path("big.txt"));

  // A 1 MB budget is smaller than the curve's 4 MB, so the read must be refused.
  std::ofstream(config + "/QRT_programs.conf") << "[General]\nMemoryBudgetMB=1\n";
  Outcome r;
  FILE *p = popen(run.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
    r.output.append(buf.data(), n);
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 1);
  EXPECT_NE(r.output.find(path("big.1D") + ": the spectrum of 100000x1x1 points needs 4 MB "
                                           "(100000 values), more than the memory budget of 1 MB"),
            std::string::npos)
      << r.output;
  // A refused read writes no output file.
  EXPECT_FALSE(fs::exists(path("big.txt")));
}

TEST_F(Convert, FolderInputsAndExistingOutputsAreNamed) {
  // The folder has a .1D extension, so a reader is chosen by name, yet the input is a directory.
  fs::create_directories(path("folder.1D"));
  const std::string in = vorx("XY0004.dat");
  // An empty file is enough to make the output name already taken.
  write("taken.nxs", "");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {path("folder.1D") + " " + path("o.txt"), path("folder.1D") + ": is a folder, not a file"},
      {"--from vorx " + in + " " + path("taken.nxs"),
       path("taken.nxs") + ": The file already exists"},
  };
  for (const auto &c : cases) {
    const Outcome r = convert(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

} // namespace

TEST_F(Convert, ReaderChosenByContentIsNamedOnStandardError) {
  // A McStas 2D monitor without a telling extension, and a file no reader fits.
  const std::string monitor = write("monitor.out", "# Format: McCode with text headers\n"
                                                   "# type: array_2d(2, 1)\n"
                                                   "# xylimits: 0 2 0 1\n"
                                                   "# variables: I I_err N\n"
                                                   "# Data [m] I:\n3 4\n"
                                                   "# Errors [m] I_err:\n1 2\n"
                                                   "# Events [m] N:\n9 16\n");
  // No --from is given and the .out extension tells nothing, so the reader must be chosen by
  // content. The converter names that choice in its output.
  const Outcome r = convert(monitor + " " + path("m.txt"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("as \"mcstas2d\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("by its content"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(path("m.txt")));
  // The Errors block of the monitor goes to a companion file with the _err suffix.
  EXPECT_TRUE(fs::exists(path("m_err.txt")));

  // Plain words match no reader, so the conversion exits with status 1 and names the file.
  const std::string odd = write("odd.out", "some words\nand more words\n");
  const Outcome refused = convert(odd + " " + path("o.txt"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find(odd + ": no reader recognises the file"), std::string::npos)
      << refused.output;
}

namespace {
// Tests that need the shared data skip when DRAVONE_SHARED_DATA is not a folder.
bool sharedData() { return fs::is_directory(DRAVONE_SHARED_DATA); }
std::string shared(const std::string &relative) {
  return std::string(DRAVONE_SHARED_DATA) + "/" + relative;
}
} // namespace

// Every OOMMF sample is read by its content as "ovf2d", giving the very files
// `--from ovf2d` gives, never as Q-I columns.
TEST_F(Convert, OommfFilesAreReadAsVectorFieldsByTheirContent) {
  if (!sharedData())
    GTEST_SKIP() << "no shared data folder";
  int samples = 0;
  for (const auto &entry : fs::directory_iterator(shared("oommf"))) {
    const std::string in = entry.path().string();
    SCOPED_TRACE(in);
    ++samples;
    // Each sample is converted once by content guessing and once with --from ovf2d. The outputs
    // are then compared.
    const Outcome guessed = convert(in + " " + path("guessed.2D"));
    ASSERT_EQ(guessed.status, 0) << guessed.output;
    EXPECT_NE(guessed.output.find("as \"ovf2d\""), std::string::npos) << guessed.output;
    EXPECT_NE(guessed.output.find("by its content"), std::string::npos) << guessed.output;
    const Outcome named = convert("--from ovf2d " + in + " " + path("named.2D"));
    ASSERT_EQ(named.status, 0) << named.output;
    for (const char *suffix : {"_M", "_Mx", "_My", "_Mz"}) {
      const std::string a =
          dravone::testing::ReadAll(path(std::string("guessed") + suffix + ".2D"));
      // Each of the four suffixed files must be non-empty and byte-identical between the guessed
      // and named runs.
      EXPECT_FALSE(a.empty()) << suffix;
      EXPECT_EQ(a, dravone::testing::ReadAll(path(std::string("named") + suffix + ".2D")))
          << suffix;
    }
    // No _err file may appear.
    EXPECT_FALSE(fs::exists(path("guessed_err.2D")));
    // The folder is emptied after each sample, because the next sample writes the same names and
    // existing outputs are refused.
    for (const auto &f : fs::directory_iterator(dir_))
      fs::remove(f.path());
  }
  // Exactly 7 files must be found in the oommf folder.
  EXPECT_EQ(samples, 7);
}

// A raw image has 22 parameters, a grid file holds 21: the file keeps the
// geometry of the small-angle sum and the one left out is named.
TEST_F(Convert, ParametersAGridFileCannotHoldAreNamed) {
  if (!sharedData())
    GTEST_SKIP() << "no shared data folder";
  // RunSeparately keeps standard error apart, so the dropped-parameter notice can be checked even
  // though the status is 0.
  const dravone::testing::Result r =
      dravone::testing::RunSeparately(std::string(DRAVONE_BIN_DIR) + "/dravone-convert " +
                                          shared("sans/FEB18012.ASC") + " " + path("f.2D"),
                                      dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(path("f.2D") + ": 1 parameter not written (grid files hold at most 21 "
                                      "parameters): \"pixelsize_y\""),
            std::string::npos)
      << r.err;
  dravone::spectre s;
  dravone::LoadSpectreFile(s, path("f.2D"));
  ASSERT_NE(s.FindParam("delta"), nullptr);
  EXPECT_EQ(s.FindParam("delta")->pval, 5.08);
  // delta is kept with its value, and the file holds exactly the 21-parameter limit.
  EXPECT_EQ(s.nbparams(), 21);
}

TEST_F(Convert, DecimalCommasAreRefusedNamingFileAndLine) {
  if (!sharedData())
    GTEST_SKIP() << "no shared data folder";
  std::string text = dravone::testing::ReadAll(shared("sans/AUSANS_run3_2_no_buffer.ABS"));
  // The data from line 12 on, written with decimal commas.
  std::size_t at = 0;
  for (int line = 1; line < 12; ++line)
    at = text.find('\n', at) + 1;
  std::replace(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '.', ',');
  const std::string in = write("comma.ABS", text);
  const Outcome r = convert(in + " " + path("c.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(in + ": line 12: \"0,01943\" is written with a decimal comma"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(path("c.txt")));
}

// An NXcanSAS curve with its errors and resolutions converted to NXcanSAS
// again: one file holding all three, recording the command line; a curve
// whose Q axis names no unit is refused with a hint.
TEST_F(Convert, NxCanSasCurveKeepsErrorsAndResolutionsInOneFile) {
  dravone::spectre c;
  c.nom = "c";
  c.typX = "1/nm";
  c.resize(4, 1, 1);
  for (int i = 0; i < 4; ++i) {
    // The curve has x = 0.1 + i/3 and value 7/(i+1), giving values of 7, 3.5, 2.33… and 1.75.
    c.at(i).x = 0.1 + i / 3.0;
    c.at(i).val = 7.0 / (i + 1);
  }
  const std::vector<double> err{0.1, 0.2, 0.3, 0.4}, dq{0.01, 0.02, 0.03, 0.05};
  // e and d are companion spectra holding err and dq, tagged with the error and resolution
  // suffixes. SaveNxCanSas stores them with c in one file.
  const dravone::spectre e = dravone::Companion(c, err, dravone::kErrorSuffix);
  const dravone::spectre d = dravone::Companion(c, dq, dravone::kResolutionSuffix);
  dravone::SaveNxCanSas(c, &e, &d, path("in.h5"), {});

  // Only --to is given, so the input format is decided without --from.
  const Outcome r = convert("--to nxcansas " + path("in.h5") + " " + path("out.h5"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(path("out_err.h5")));
  EXPECT_FALSE(fs::exists(path("out_dq.h5")));
  const auto loaded = dravone::LoadNxCanSas(path("out.h5"), "r");
  // Loading under the name "r" yields three spectra, r, r_err and r_dq, looked up below in
  // Workspace1D.
  ASSERT_EQ(loaded.size(), 3u);
  const dravone::spectre &back = *dravone::Workspace1D().find("r");
  EXPECT_EQ(back.typX, "1/nm");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back.at(i).x, c.at(i).x);
    EXPECT_EQ(back.at(i).val, c.at(i).val);
    EXPECT_EQ(dravone::Workspace1D().find("r_err")->at(i).val, err[i]);
    EXPECT_EQ(dravone::Workspace1D().find("r_dq")->at(i).val, dq[i]);
  }
  std::ifstream in(path("out.h5"), std::ios::binary);
  // The raw bytes are searched for the recorded command line.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("dravone-convert --to nxcansas"), std::string::npos);
  // Workspace1D keeps the loaded spectra between calls, so it is cleared for the next part of the
  // test.
  dravone::Workspace1D().clear();

  c.typX = "q"; // as the small-angle sum tags its result: no unit
  dravone::SaveSpectreFile(c, path("sum.1D"));
  // A Q axis without a unit is refused. The message mentions QUnits, and no output file is
  // written.
  const Outcome refused = convert("--to nxcansas " + path("sum.1D") + " " + path("plain.h5"));
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("QUnits"), std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(path("plain.h5")));
}
