// Start-up cost of dravone-batch beside dravone-convert --formats: the
// processor time (user + system) of one empty run of each, the two run in
// turn so that both see the same machine load, best of 10. Every run of
// dravone-batch --each and every job-array task pays this once.
//
// The empty batch run reads its settings from a settings file holding every
// key it reads (in a folder of its own, as HOME and XDG_CONFIG_HOME), opens
// its log and runs an empty sequence. Fails when dravone-batch takes more
// than three times as long as dravone-convert --formats.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 10;
constexpr double kMostRatio = 3.0;

// Runs `args` with standard output and error sent to /dev/null; returns the
// processor time of the child in milliseconds, or a negative number when it
// did not end with status 0.
double ChildMilliseconds(const std::vector<std::string> &args, const fs::path &folder) {
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(folder.c_str()) != 0)
      _exit(127);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The folder of the runs: settings, the working directory and an empty sequence.
fs::path MakeFolder() {
  const fs::path dir = fs::temp_directory_path() / "dravone_bench_startup";
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "work");
  std::ofstream(dir / "config" / "QRT_programs.conf")
      << "[General]\n"
      << "MemoryBudgetMB=2000\n"
      << "RepertoireManip=" << (dir / "work").string() << "\n"
      << "RepertoireSequences=" << dir.string() << "\n"
      << "currentfile=startup\n";
  std::ofstream(dir / "empty.seq");
  return dir;
}

} // namespace

int main(int argc, char **argv) {
  // The programs sit beside this one.
  const fs::path bin = fs::absolute(fs::path(argv[0])).parent_path();
  const std::string batch = (bin / "dravone-batch").string();
  const std::string convert = (bin / "dravone-convert").string();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRounds;
  const fs::path folder = MakeFolder();

  double bestBatch = std::numeric_limits<double>::infinity();
  double bestConvert = bestBatch;
  for (int round = 0; round < rounds; ++round) {
    const double b = ChildMilliseconds({batch, "empty.seq"}, folder);
    const double c = ChildMilliseconds({convert, "--formats"}, folder);
    if (b < 0 || c < 0) {
      std::fprintf(stderr, "startup: %s failed\n", b < 0 ? batch.c_str() : convert.c_str());
      return 1;
    }
    bestBatch = std::min(bestBatch, b);
    bestConvert = std::min(bestConvert, c);
  }
  fs::remove_all(folder);

  const double ratio = bestBatch / std::max(bestConvert, 1e-3);
  std::printf("start-up, processor time, best of %d (alternating):\n", rounds);
  std::printf("  dravone-convert --formats      %6.2f ms\n", bestConvert);
  std::printf("  dravone-batch (empty sequence) %6.2f ms  (%.2fx, at most %.0fx)\n", bestBatch,
              ratio, kMostRatio);
  return ratio <= kMostRatio ? 0 : 1;
}
