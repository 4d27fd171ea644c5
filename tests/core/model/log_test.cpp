/*
 * Tests the log module through its free functions: OpenLog creates the folder, returns what the
 * log already held and appends a date stamp plus an "ouverture de" line, while LogLine appends one
 * line that must reach the disk before it returns. The fixture gives each test a fresh folder made
 * by mkdtemp and a listener that copies every logged line into heard. Teardown drops the listener
 * and clears the log path before deleting the folder.
 */
#include "model/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace dravone;

namespace {

std::string ReadFile(const fs::path &p) {
  // Binary mode returns the bytes as written, so line endings reach Lines unchanged.
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Splits on '\n' and strips one trailing '\r', so the comparisons hold whether the log ends its
// lines with "\r\n" or "\n".
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r')
      l.pop_back();
    out.push_back(l);
  }
  return out;
}

class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dravone-log-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which the writable buffer of a C++17 string allows.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    SetLogListener([this](std::string_view l) { heard.emplace_back(l); });
  }
  void TearDown() override {
    SetLogListener({});
    SetLogPath("");
    fs::remove_all(root);
  }
  fs::path root;
  std::vector<std::string> heard;
};

TEST_F(LogTest, OpenLogCreatesFolderAndStampsTheLog) {
  const fs::path dir = root / "MyData";
  const std::string earlier = OpenLog(dir.string(), "logFile");
  EXPECT_EQ(earlier, "");
  EXPECT_TRUE(fs::is_directory(dir));
  const std::string path = (dir / "logFile.txt").string();
  EXPECT_EQ(LogPath(), path);
  EXPECT_EQ(WorkDir(), dir.string());

  const std::vector<std::string> lines = Lines(ReadFile(path));
  // The two lines are the stamp and the opening line.
  ASSERT_EQ(lines.size(), 2u);
  // "dd/mm/yyyy  hh:mm:ss"
  EXPECT_EQ(lines[0].size(), 20u);
  // Date and time are separated by exactly two spaces: 10 date characters, then positions 10 and
  // 11, then 8 time characters.
  EXPECT_EQ(lines[0].substr(10, 2), "  ");
  EXPECT_EQ(lines[1], "ouverture de " + path);
  EXPECT_EQ(heard, lines);
}

TEST_F(LogTest, ReopeningReturnsEarlierContentAndAppends) {
  const std::string dir = (root / "d").string();
  OpenLog(dir + "/", "run"); // a trailing separator is not doubled
  LogLine("first comment");
  const std::string before = ReadFile(root / "d" / "run.txt");

  const std::string earlier = OpenLog(dir, "run");
  EXPECT_EQ(earlier, before);
  const std::vector<std::string> lines = Lines(ReadFile(root / "d" / "run.txt"));
  // Stamp, opening line and comment from the first OpenLog, then a stamp and opening line from the
  // second: 5 in all.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "first comment");
  EXPECT_EQ(lines[4], "ouverture de " + dir + "/run.txt");
}

TEST_F(LogTest, LineIsOnDiskWhenLogLineReturns) {
  OpenLog(root.string(), "crash");
  // The child logs and aborts without any flush, so the parent reading the line proves LogLine
  // wrote it through before returning.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetLogListener({});
    LogLine("last words");
    std::abort(); // no destructor, no flush at exit
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Checks the child really ended on the abort signal rather than exiting normally.
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> lines = Lines(ReadFile(root / "crash.txt"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "last words");
}

TEST_F(LogTest, UnwritableLogThrowsAndUncreatableFolderIsIgnored) {
  const fs::path blocker = root / "file";
  std::ofstream(blocker) << "x";
  // The folder cannot be created below a plain file: OpenLog fails on its first line.
  EXPECT_THROW(OpenLog((blocker / "sub").string(), "log"), std::runtime_error);
  EXPECT_THROW(LogLine("lost"), std::runtime_error);
}

TEST(LogFileNameTest, JoinsFolderNameAndExtension) {
  // Repeated trailing separators collapse into one, and an empty folder gives the bare file name.
  EXPECT_EQ(LogFileName("/a/b", "x"), "/a/b/x.txt");
  EXPECT_EQ(LogFileName("/a/b//", "x"), "/a/b/x.txt");
  EXPECT_EQ(LogFileName("", "x"), "x.txt");
}

} // namespace
