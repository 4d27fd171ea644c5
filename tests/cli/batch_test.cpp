// Runs dravone-batch on sequences and checks its files, log, output and status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/program_run.h"

namespace fs = std::filesystem;

namespace {

using dravone::testing::ReadAll;
using dravone::testing::Result;
using dravone::testing::WriteAll;

class BatchTest : public ::testing::Test {
protected:
  fs::path dir;
  fs::path work;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dravone_batch_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    work = dir / "work";
    fs::create_directories(work);
    fs::create_directories(dir / "config");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the program with the settings store kept inside the test folder.
  Result Run(const std::string &args) {
    return RunWithStoredSettings("--workdir '" + work.string() + "' --log runlog " + args);
  }
  // The same, the working directory and log name left to the settings.
  Result RunWithStoredSettings(const std::string &args) {
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                            "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" +
                            DRAVONE_BIN_DIR + "/dravone-batch' " + args;
    return dravone::testing::RunSeparately(cmd, dir);
  }
};

// Three runs are built point by point, saved as grid and ASCII files, read
// back in a second loop and saved again; a missing run is logged.
constexpr const char *kReduction = R"(; reduction of three runs
i=1;
LA:addspectre[1,"RUN",3,1,1];
k=0;
LB:addpoint1D[RUN,k,i*10+k,1];
k=k+1;
if k<2 then LB;
SetExpCond[1,RUN,"Temp",290+i];
setString[@f,"run",i,".1D"];
SaveSpectre1D[RUN,f$];
i=i+1;
if i<=3 then LA;
pause;
delay[0.01];
; read them back
i=1;
LC:setString[@f,"run",i,".1D"];
openspectre[1,f$,"BACK"];
setString[@g,"back",i,".txt"];
saveToASCII1D[BACK,g$,"read ",i];
inc=lastline;
i=i+1;
if i<4 then LC;
openspectre[1,"run9.1D","BACK"];
openspectre[4,"run1.1D","OTHER"];
addcomment["done after ",i-1," files"];
)";

TEST_F(BatchTest, RealisticReductionGivesFilesAndLog) {
  WriteAll(dir / "reduce.seq", kReduction);
  fs::create_directories(dir / "seq");
  WriteAll(dir / "seq" / "lastline.seq", "addcomment[\"lu \",f$];\r\n");
  const Result r = Run("--sequences '" + (dir / "seq").string() + "' reduce.seq");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(fs::exists(work / ("run" + std::to_string(i) + ".1D"))) << i;
  // ASCII form of the second run as read back from its grid file.
  EXPECT_EQ(ReadAll(work / "back2.txt"), "read 2\r\n3\r\n0\t0\r\n0\t20\r\n1\t21\r\n");
  const std::string log = ReadAll(work / "runlog.txt");
  EXPECT_NE(log.find("ouverture de " + (work / "runlog.txt").string()), std::string::npos);
  const std::string tail = "lu run3.1D\r\n"
                           "!! echec ouverture : run9.1D n existe pas\r\n"
                           "done after 3 files\r\n";
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), tail.size())), tail);
  // Every log line is also printed on standard output.
  EXPECT_NE(r.out.find("lu run1.1D\nlu run2.1D\nlu run3.1D\n!! echec ouverture : run9.1D n existe "
                       "pas\ndone after 3 files\n"),
            std::string::npos)
      << r.out;
}

TEST_F(BatchTest, FirstErrorEndsWithStatusOneAndItsMessage) {
  struct Case {
    const char *sequence;
    const char *message;
  } cases[] = {
      {"a=1;\nLB: x=3;\naddcomment[\"never\"];\n", "variable non valide à la ligne 1: x=3;\n"},
      {"; c\nnosuch[1];\n", "fonction non valide à la ligne 1:nosuch[1];\n"},
      {"if a>0 LA;\n", "if sans then0:if a>0 LA;\n"},
      {"x=2+;\naddcomment[\"never\"];\n", "Error parsing expression:"},
      {"inc=missing;\n", "Cannot open file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sequence);
    WriteAll(dir / "bad.seq", c.sequence);
    const Result r = Run("bad.seq");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("never"), std::string::npos);
  }
}

// The stored budget is one total for the run: a second curve of 24 MB does
// not fit 50 MB beside the first and is refused as operations refuse, with a
// "!! " line.
TEST_F(BatchTest, TheMemoryBudgetSettingHoldsForAllSpectraTogether) {
  WriteAll(dir / "config" / "QRT_programs.conf", "[General]\nMemoryBudgetMB=50\n");
  WriteAll(dir / "big.seq", "addspectre[1,\"A\",600000,1,1];\naddspectre[1,\"B\",600000,1,1];\n"
                            "addcomment[\"after\"];\n");
  const Result r = Run("big.seq");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t refused = r.out.find("!! addspectre: a result of 600000 x 1 x 1 points");
  ASSERT_NE(refused, std::string::npos) << r.out;
  EXPECT_EQ(refused, r.out.rfind("!! ")) << r.out; // A was made
  EXPECT_NE(r.out.find("left of the memory budget of 50 MB"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after"), std::string::npos) << r.out;
}

TEST_F(BatchTest, StatementsRunAfterTheFile) {
  WriteAll(dir / "set.seq", "n=6;\n");
  const Result r = Run("set.seq -e 'addcomment[\"n=\",n]' -e 'addcomment[\"twice \",2*n];'");
  // The first statement holds "=": an assignment whose expression does not compile.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error parsing expression:\n\",N]\n");
  const Result ok = Run("set.seq -e 'addcomment[\"twice \",2*n]'");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("twice 12\n"), std::string::npos);
}

// The working directory, the log name (under the spelling of earlier runs)
// and the sequence folder come from the settings file, in the forms QSettings
// writes them: quoted where a ";" would start a comment, escaped, "@" doubled.
TEST_F(BatchTest, StoredSettingsGiveTheWorkDirLogAndSequenceFolder) {
  const fs::path stored = dir / "stored;work";
  const fs::path seqs = dir / "seq \"x\"";
  fs::create_directories(seqs);
  WriteAll(seqs / "part.seq", "addcomment[\"from part\"];\n");
  WriteAll(dir / "main.seq", "inc=part;\n");
  WriteAll(dir / "config" / "QRT_programs.conf",
           "[General]\nRepertoireManip=\"" + stored.string() +
               "\"\nRepertoireSequences=" + (dir / "seq \\\"x\\\"").string() +
               "\ncurrentFile=@@older\n\n[Other]\ncurrentfile=no\n");
  const Result r = RunWithStoredSettings("main.seq");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("from part"), std::string::npos) << r.out;
  EXPECT_NE(ReadAll(stored / "@older.txt").find("from part"), std::string::npos);

  // Nothing stored: the folder MyData of the start-up directory and "logFile".
  fs::remove(dir / "config" / "QRT_programs.conf");
  EXPECT_EQ(RunWithStoredSettings("-e 'addcomment[\"bare\"]'").status, 0);
  EXPECT_NE(ReadAll(dir / "MyData" / "logFile.txt").find("bare"), std::string::npos);
}

// A folder given as the sequence or as an include fails like a missing file,
// before any line runs.
TEST_F(BatchTest, FolderAsSequenceOrIncludeFailsBeforeAnyLine) {
  fs::create_directories(dir / "folder.seq");
  const Result direct = Run("folder.seq");
  EXPECT_EQ(direct.status, 1);
  EXPECT_EQ(direct.err.rfind("Cannot open file", 0), 0u) << direct.err;
  EXPECT_NE(direct.err.find("folder.seq"), std::string::npos) << direct.err;

  fs::create_directories(dir / "seq" / "dirinc.seq");
  WriteAll(dir / "main.seq", "addcomment[\"never\"];\ninc=dirinc;\n");
  const Result inc = Run("--sequences '" + (dir / "seq").string() + "' main.seq");
  EXPECT_EQ(inc.status, 1);
  EXPECT_EQ(inc.err.rfind("Cannot open file", 0), 0u) << inc.err;
  EXPECT_EQ(inc.out.find("never"), std::string::npos);
}

// Old Mac (CR), Windows (CR LF) and Unix (LF) sequences, with or without a
// UTF-8 byte-order mark, run every statement.
TEST_F(BatchTest, EveryLineEndAndAByteOrderMarkRunEveryStatement) {
  for (const std::string end : {"\r", "\r\n", "\n"})
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(::testing::PrintToString(mark + end));
      WriteAll(dir / "ends.seq", mark + "a=2;" + end + "addcomment[\"one \",a];" + end +
                                     "addcomment[\"two \",a*2];" + end);
      const Result r = Run("ends.seq");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("one 2\ntwo 4\n"), std::string::npos) << r.out;
    }
}

TEST_F(BatchTest, UsageErrors) {
  EXPECT_EQ(Run("").status, 2);
  EXPECT_EQ(Run("--bogus x.seq").status, 2);
  const Result missing = Run("absent.seq");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("absent.seq"), std::string::npos);
}

} // namespace
