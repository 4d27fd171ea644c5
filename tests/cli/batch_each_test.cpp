// Runs dravone-batch with parameters and over lists of files: one process
// per file, failures reported without stopping the others, job-array lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cli/program_run.h"
#include "io/file_access.h"
#include "io/native_files.h"

namespace fs = std::filesystem;

namespace {

using dravone::testing::ReadAll;
using dravone::testing::Result;
using dravone::testing::WriteAll;

// A small detector image in the grid format, different for every seed.
void WriteImage(const fs::path &p, int seed) {
  dravone::spectre s = dravone::MakeSpectrum("IMG", 8, 6, 1);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 6; ++j)
      s.at(i, j, 0).val = (seed * 37 + i * 11 + j * 5) % 23 + 0.25 * seed;
  dravone::SaveSpectreFile(s, p.string());
}

// Reads the file named in file$, smooths, scales by the parameter "gain" and
// writes the result under the input's base name. New spectrum names are
// quoted (unquoted, they would be evaluated).
constexpr const char *kReduce = "openspectre[2,file$,\"IMG\"];\n"
                                "Smooth2D[IMG,3,\"SMOOTH\"];\n"
                                "scalMult2D[gain,SMOOTH,\"RED\"];\n"
                                "saveToASCII2D[RED,base$,\"reduced \",base$];\n";

class BatchEachTest : public ::testing::Test {
protected:
  fs::path dir;
  fs::path work;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dravone_each_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    work = dir / "work";
    fs::create_directories(work);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "images");
    WriteAll(dir / "reduce.seq", kReduce);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Command(const std::string &args, const fs::path &workDir) const {
    return "cd '" + dir.string() + "' && HOME='" + dir.string() + "' XDG_CONFIG_HOME='" +
           (dir / "config").string() + "' '" + DRAVONE_BIN_DIR + "/dravone-batch' --workdir '" +
           workDir.string() + "' " + args;
  }

  Result Run(const std::string &args, const fs::path &workDir) {
    return dravone::testing::RunSeparately(Command(args, workDir), dir);
  }
  Result Run(const std::string &args) { return Run(args, work); }

  // n images img0..img(n-1) and their list.
  std::vector<fs::path> MakeImages(int n) {
    std::vector<fs::path> paths;
    std::string list;
    for (int k = 0; k < n; ++k) {
      paths.push_back(dir / "images" / ("img" + std::to_string(k) + ".2D"));
      WriteImage(paths.back(), k);
      list += paths.back().string() + "\n";
    }
    WriteAll(dir / "files.txt", list);
    return paths;
  }

  // The reduction of one image by a plain run, for comparison.
  std::string DirectResult(const fs::path &image) {
    const fs::path alone = dir / "alone";
    fs::create_directories(alone);
    const std::string base = image.stem().string();
    const Result r = Run("--set gain=2.5 --set file=text:'" + image.string() +
                             "' --set base=text:" + base + " reduce.seq",
                         alone);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadAll(alone / base);
  }
};

TEST_F(BatchEachTest, SetGivesNumbersAndTextsBeforeTheFirstLine) {
  // (a line holding "=" anywhere is an assignment, so the texts use ":")
  WriteAll(dir / "show.seq", "addcomment[\"n:\",n*2,\" who:\",who$,\" empty:(\",e$,\")\"];\n");
  const Result r = Run("--set n=3.5 --set who=text:a=b --set e=text: show.seq");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("n:7 who:a=b empty:()\n"), std::string::npos) << r.out;

  // Refused before anything runs, with the usage.
  for (const char *args :
       {"--set 2x=1 show.seq", "--set n=abc show.seq", "--set n show.seq", "--jobs 2 show.seq",
        "--index 0 show.seq", "--each files.txt --jobs 0 show.seq",
        "--each files.txt --index -1 show.seq", "--each files.txt --log x show.seq"}) {
    SCOPED_TRACE(args);
    const Result bad = Run(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("usage:"), std::string::npos);
  }
}

// One corrupt file among good ones fails alone; the others give the same
// result as a direct run, whatever the number of parallel runs.
TEST_F(BatchEachTest, EachRunsEveryFileAndReportsTheCorruptOne) {
  const std::vector<fs::path> images = MakeImages(5);
  const fs::path corrupt = dir / "images" / "broken.2D";
  WriteAll(corrupt, std::string(40, '\x7f'));
  // A line naming no file fails too: a sequence only logs what it cannot open.
  const fs::path absent = dir / "images" / "absent.2D";
  WriteAll(dir / "files.txt",
           ReadAll(dir / "files.txt") + "\n  " + corrupt.string() + " \r\n" + absent.string());

  for (const char *jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(work);
    const Result r =
        Run(std::string("--jobs ") + jobs + " --set gain=2.5 --each files.txt reduce.seq");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("5 passed, 2 failed\nfailed: " + corrupt.string() +
                         ": Invalid spectrum file " + corrupt.string() + ": "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nfailed: " + absent.string() + ": no such file\n"), std::string::npos);
    for (const fs::path &image : images) {
      const std::string base = image.stem().string();
      EXPECT_EQ(ReadAll(work / base), DirectResult(image)) << base;
      EXPECT_NE(ReadAll(work / "logs" / (base + ".txt")).find("ouverture de"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(work / "broken"));
    // The failed run's log ends with its error.
    const std::string log = ReadAll(work / "logs" / "broken.txt");
    EXPECT_NE(log.find("!! Invalid spectrum file"), std::string::npos) << log;
    for (const auto &entry : fs::directory_iterator(work))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

// The process of the run of `base`, found by its arguments; -1 when none.
pid_t RunOf(const std::string &base) {
  const std::string wanted = "base=text:" + base;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string cmdline = ReadAll(entry.path() / "cmdline");
    for (char &c : cmdline)
      if (c == '\0')
        c = ' ';
    if (cmdline.find(wanted + " ") != std::string::npos)
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// A run that dies is reported with its signal; the others finish their work.
// The files it was writing ("NAME.<pid>.part", here put in place for it) are
// removed, and only those.
TEST_F(BatchEachTest, CrashedRunDoesNotStopTheOthers) {
  MakeImages(2);
  const fs::path victim = dir / "images" / "victim.2D";
  WriteImage(victim, 9);
  WriteAll(dir / "files.txt", ReadAll(dir / "files.txt") + victim.string() + "\n");
  WriteAll(dir / "slow.seq", std::string("delay[2];\n") + kReduce);
  fs::create_directories(work / "sub");
  const fs::path untouched[] = {work / "other.1.part", work / "victim.part",
                                work / "sub" / "x.txt"};
  for (const fs::path &p : untouched)
    WriteAll(p, "kept");
  std::vector<fs::path> parts;
  std::thread killer([&] {
    for (int i = 0; i < 400; ++i) {
      if (const pid_t pid = RunOf("victim"); pid > 0) {
        const std::string tail = "." + std::to_string(pid) + ".part";
        parts = {work / ("victim" + tail), work / "sub" / ("victim.dat" + tail),
                 dir / "images" / ("victim.2D_red" + tail)};
        for (const fs::path &p : parts)
          WriteAll(p, "half");
        ::kill(pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const Result r = Run("--jobs 3 --set gain=1 --each files.txt slow.seq");
  killer.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("2 passed, 1 failed\nfailed: " + victim.string() + ": killed by signal 9"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(work / "img0"));
  EXPECT_TRUE(fs::exists(work / "img1"));
  EXPECT_FALSE(fs::exists(work / "victim"));
  ASSERT_EQ(parts.size(), 3u) << "the victim's run was not seen";
  for (const fs::path &p : parts)
    EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path &p : untouched)
    EXPECT_TRUE(fs::exists(p)) << p;
}

// The end of a run starts the next one at once: --jobs 1 takes about as long
// as the same runs one after another in a shell loop. The bound is loose
// (a fifth longer, plus 60 ms a run); a wait of up to a 200 ms poll interval
// after each run goes past it.
TEST_F(BatchEachTest, NextRunStartsWhenOneEnds) {
  constexpr int kRuns = 20;
  fs::create_directories(dir / "quick");
  std::string list;
  for (int k = 0; k < kRuns; ++k) {
    const fs::path input = dir / "quick" / ("q" + std::to_string(k) + ".dat");
    WriteAll(input, "");
    list += input.string() + "\n";
  }
  WriteAll(dir / "quick.txt", list);
  WriteAll(dir / "noop.seq", "addcomment[\"run \",base$];\n");
  const std::string loop =
      "cd '" + dir.string() + "' && export HOME='" + dir.string() + "' XDG_CONFIG_HOME='" +
      (dir / "config").string() + "' && mkdir -p '" + (work / "logs").string() +
      "' && while read -r f; do b=$(basename \"$f\" .dat); '" + DRAVONE_BIN_DIR +
      "/dravone-batch' --workdir '" + work.string() +
      "' --log logs/$b --set file=text:\"$f\" --set base=text:$b noop.seq >/dev/null || exit 1; "
      "done <quick.txt";
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  double each = 1e9, shell = 1e9;
  for (int round = 0; round < 2; ++round) {
    auto start = Clock::now();
    const Result r = Run("--jobs 1 --each quick.txt noop.seq");
    each = std::min(each, seconds(Clock::now() - start));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find(std::to_string(kRuns) + " passed, 0 failed"), std::string::npos);
    start = Clock::now();
    ASSERT_EQ(dravone::testing::ExitStatus(std::system(loop.c_str())), 0);
    shell = std::min(shell, seconds(Clock::now() - start));
  }
  EXPECT_LT(each, 1.2 * shell + 0.06 * kRuns) << "shell loop " << shell << " s";
}

// The indented block that follows the paragraph starting with `lead`.
std::string CodeBlockAfter(const std::string &text, const std::string &lead) {
  std::istringstream in(text.substr(std::min(text.find(lead), text.size())));
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("    ")) {
      inside = true;
      block += line.substr(4) + "\n";
    } else if (inside && !line.empty()) {
      break;
    }
  }
  return block;
}

// The demo of the README runs as written, in a fresh folder beside a build.
TEST_F(BatchEachTest, ReadmeDemoRunsAsWritten) {
  const fs::path readme = fs::path(DRAVONE_SOURCE_DIR) / "README.md";
  const std::string demo = CodeBlockAfter(ReadAll(readme), "Try it in a fresh clone");
  ASSERT_NE(demo.find("--each files.txt"), std::string::npos) << demo;
  const fs::path clone = dir / "clone";
  fs::create_directories(clone / "build");
  fs::create_directory_symlink(DRAVONE_BIN_DIR, clone / "build" / "bin");
  WriteAll(dir / "demo.sh", "set -e\n" + demo);
  const Result r = dravone::testing::RunSeparately(
      "cd '" + clone.string() + "' && HOME='" + dir.string() + "' XDG_CONFIG_HOME='" +
          (dir / "config").string() + "' bash '" + (dir / "demo.sh").string() + "'",
      dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("3 passed, 0 failed"), std::string::npos) << r.err;
  for (const char *base : {"img1", "img2", "img3"}) {
    const std::string result = ReadAll(clone / "demo" / "out" / base);
    EXPECT_NE(result.find("reduced " + std::string(base)), std::string::npos) << base;
    EXPECT_TRUE(fs::exists(clone / "demo" / "out" / "logs" / (std::string(base) + ".txt")));
  }
  // Its sequence names its result in quotes: an unquoted single letter is a
  // variable, and the result would be the spectrum "0".
  const fs::path check = dir / "check";
  fs::create_directories(check);
  const Result named =
      Run("--set gain=1 --set file=text:'" + (clone / "demo" / "img1.2D").string() +
              "' --set base=text:b -e 'SaveSpectre2D[0,\"zero.2D\"]' '" +
              (clone / "demo" / "reduce.seq").string() + "'",
          check);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_FALSE(fs::exists(check / "zero.2D"));
}

TEST_F(BatchEachTest, IndexRunsOneLineOfTheList) {
  const std::vector<fs::path> images = MakeImages(3);
  const Result r = Run("--set gain=2.5 --each - --index 1 reduce.seq <files.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1 passed, 0 failed"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(work / "img1"), DirectResult(images[1]));
  EXPECT_FALSE(fs::exists(work / "img0"));
  EXPECT_FALSE(fs::exists(work / "img2"));

  // A list saved with a UTF-8 byte-order mark (and CR LF line ends) reads the same.
  std::string marked = "\xEF\xBB\xBF";
  for (const fs::path &image : images)
    marked += image.string() + "\r\n";
  WriteAll(dir / "marked.txt", marked);
  fs::remove_all(work);
  const Result first = Run("--set gain=2.5 --each marked.txt --index 0 reduce.seq");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(ReadAll(work / "img0"), DirectResult(images[0]));

  const Result outside = Run("--each files.txt --index 3 reduce.seq");
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find("--index 3: the list holds 3 files"), std::string::npos)
      << outside.err;
}

TEST_F(BatchEachTest, ListsThatCannotBeRunAreRefused) {
  WriteAll(dir / "twice.txt", "a/run.grd\nb/run.grd\n");
  const Result same = Run("--each twice.txt reduce.seq");
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("lines 1 and 2 of the list have the same base name \"run\""),
            std::string::npos)
      << same.err;
  // A missing list or sequence fails once, before any run.
  const struct {
    const char *args, *names;
  } missing[] = {{"--each nolist.txt reduce.seq", "nolist.txt"},
                 {"--each twice.txt noseq.seq", "noseq.seq"}};
  for (const auto &m : missing) {
    const Result r = Run(m.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(m.names), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("passed"), std::string::npos) << r.err;
  }
}

// A termination signal ends the runs in progress and names every file not
// finished: SIGTERM to the program alone, or Ctrl-C, which reaches its runs too.
TEST_F(BatchEachTest, StopSignalEndsRunningChildren) {
  const std::vector<fs::path> images = MakeImages(4);
  WriteAll(dir / "slow.seq", "delay[60];\n");
  const struct {
    int sig;
    bool wholeGroup;
  } stops[] = {{SIGTERM, false}, {SIGINT, true}};
  for (const auto &stop : stops) {
    SCOPED_TRACE(stop.sig);
    fs::remove_all(work);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setpgid(0, 0);
      if (::chdir(dir.c_str()) != 0 || !::freopen((dir / "err.txt").c_str(), "w", stderr))
        _exit(127);
      ::setenv("HOME", dir.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      const std::string program = std::string(DRAVONE_BIN_DIR) + "/dravone-batch";
      execl(program.c_str(), "dravone-batch", "--workdir", work.c_str(), "--jobs", "2", "--each",
            "files.txt", "slow.seq", static_cast<char *>(nullptr));
      _exit(127);
    }
    // Wait until both runs have started (their logs appear), then stop.
    for (int i = 0; i < 200 && !(fs::exists(work / "logs" / "img1.txt")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(stop.wholeGroup ? -pid : pid, stop.sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + stop.sig);
    const std::string err = ReadAll(dir / "err.txt");
    std::string summary =
        "stopped by signal " + std::to_string(stop.sig) + ": 4 not finished\n0 passed, 0 failed\n";
    for (const fs::path &image : images)
      summary += "not finished: " + image.string() + "\n";
    EXPECT_NE(err.find(summary), std::string::npos) << err;
    // No run of the group is left behind.
    EXPECT_NE(::kill(-pid, 0), 0);
  }
}

} // namespace
