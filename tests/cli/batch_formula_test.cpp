// dravone-batch -f: spectrum formulas on a workspace, in order with -e.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/program_run.h"
#include "io/native_files.h"
#include "model/seeding.h"

namespace fs = std::filesystem;

namespace {

using dravone::testing::Result;

// Each test gets its own folder under the system temporary directory, holding a "config" folder
// that serves as the settings home for the program run, so the real user's settings are neither
// read nor changed.
class BatchFormulaTest : public ::testing::Test {
protected:
  fs::path dir;

  void SetUp() override {
    // The folder name joins the test name and the process id, so tests running at the same time
    // never share a folder.
    dir = fs::temp_directory_path() /
          ("dravone_batch_formula_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(::getpid()));
    // Leftovers from an earlier test with the same name and process id are removed first.
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Run(const std::string &args) {
    // HOME and XDG_CONFIG_HOME both point into the test folder, and --workdir is that folder too,
    // so a file saved under a relative name such as "c.2D" lands where Load looks for it.
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                            "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" +
                            DRAVONE_BIN_DIR + "/dravone-batch' --workdir '" + dir.string() +
                            "' --log runlog " + args;
    return dravone::testing::RunSeparately(cmd, dir);
  }

  // Reads a spectrum the run saved, by its name relative to the test folder.
  dravone::spectre Load(const char *name) {
    dravone::spectre s;
    dravone::LoadSpectreFile(s, (dir / name).string());
    return s;
  }
};

TEST_F(BatchFormulaTest, FormulaOnTheStartUpImagesMatchesTheirSum) {
  const Result r = Run(R"(-f "2:C=ACUP+ACDOWN" -e 'SaveSpectre2D[C,"c.2D"]')");
  ASSERT_EQ(r.status, 0) << r.err;
  dravone::spectlist w1, w2, w3;
  // The start-up workspaces are built again in this process, so the saved sum can be compared with
  // the same ACUP and ACDOWN the program started with.
  dravone::SeedWorkspaces(w1, w2, w3);
  const dravone::spectre &up = *w2.find("ACUP"), &down = *w2.find("ACDOWN");
  const dravone::spectre c = Load("c.2D");
  ASSERT_EQ(c.nx(), 128);
  ASSERT_EQ(c.ny(), 128);
  // Only a grid of sample pixels is checked, every 17th column and every 13th row of the 128 by
  // 128 image.
  for (int i = 0; i < c.nx(); i += 17)
    for (int j = 0; j < c.ny(); j += 13)
      EXPECT_DOUBLE_EQ(c.at(i, j).val, up.at(i, j).val + down.at(i, j).val) << i << "," << j;
}

TEST_F(BatchFormulaTest, StepsRunInTheOrderGiven) {
  // The formula sees the image the statement before it made, and the save
  // after it sees what the formula computed; a second formula then doubles it.
  const Result r = Run(R"(-e 'addspectre[2,"IMG",4,3,1]' -f "2:IMG=IMG+10*i+j" )"
                       R"(-e 'SaveSpectre2D[IMG,"once.2D"]' -f "2:IMG=IMG*2" )"
                       R"(-e 'SaveSpectre2D[IMG,"twice.2D"]')");
  ASSERT_EQ(r.status, 0) << r.err;
  const dravone::spectre once = Load("once.2D"), twice = Load("twice.2D");
  ASSERT_EQ(once.nx(), 4);
  ASSERT_EQ(once.ny(), 3);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      // The expected values show that addspectre creates the image filled with zeros: at i=2, j=1
      // the first formula gives 0+20+1=21, and the second doubles it to 42.
      EXPECT_DOUBLE_EQ(once.at(i, j).val, 10 * i + j);
      EXPECT_DOUBLE_EQ(twice.at(i, j).val, 2 * (10 * i + j));
    }
}

TEST_F(BatchFormulaTest, BadFormulasEndTheRun) {
  // Status 2 marks an argument refused before anything runs, and status 1 marks a failure during
  // the run.
  struct Case {
    const char *args;
    int status;
    const char *message;
  } cases[] = {
      // The evaluator's own message, as for a sequence line.
      {R"(-f "2:C=ACUP+" -e 'addcomment["never"]')", 1, "Error parsing expression:"},
      {R"(-f "2:C=NOSUCH*2")", 1, "-f 2:C=NOSUCH*2: nothing computed"},
      {R"(-f "4:C=ACUP")", 2, "dravone-batch: -f 4:C=ACUP: expected DIM:FORMULA"},
      {R"(-f "2ACUP")", 2, "dravone-batch: -f 2ACUP: expected DIM:FORMULA"},
      {R"(-f "2:ACUP")", 2, "dravone-batch: -f 2:ACUP: the formula must read NAME=EXPRESSION"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    // rfind(message, 0) returns 0 only when the error output starts with the message.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // In the first case the -e after the failing formula must never run, so "never" must not
    // appear in the output.
    EXPECT_EQ(r.out.find("never"), std::string::npos);
  }
}

} // namespace
