// A command line a program cannot take ends it with status 2, the reason and
// the usage on standard error and nothing on standard output, before any file
// is touched (none of the files named below exists).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "cli/program_run.h"

namespace {

namespace fs = std::filesystem;

TEST(Usage, ARefusedCommandLineExitsWithTwoAndTheUsage) {
  const struct {
    const char *program, *args, *reason;
  } cases[] = {
      {"dravone-convert", "--bogus in.dat result.txt", "unknown option --bogus"},
      {"dravone-convert", "in.dat", "expected an input and an output file"},
      {"dravone-convert", "in.dat result.txt --from", "--from needs a format name"},
      {"dravone-plot", "--bogus in.dat out.png", "unknown option --bogus"},
      {"dravone-plot", "in.dat out.png --size 10", "--size wants WxH"},
      {"dravone-plot", "in.dat out.png --zmin x", "--zmin wants a number"},
      {"dravone-model", "fit m.json d.1D --bogus", "unknown option --bogus"},
      {"dravone-model", "fit m.json d.1D --method newton", "unknown method \"newton\""},
      {"dravone-model", "fit m.json d.1D --iterations 0", "--iterations needs a positive"},
      {"dravone-model", "solve m.json d.1D", "unknown command \"solve\""},
      {"dravone-model", "simulate m.json dwba result.txt", "unknown simulation \"dwba\""},
      {"dravone-model", "simulate m.json sqpy result.txt --threads x",
       "--threads needs a positive"},
  };
  const fs::path dir = fs::temp_directory_path() / ("dravone_usage_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const auto &c : cases) {
    const fs::path program = fs::path(DRAVONE_BIN_DIR) / c.program;
    if (!fs::exists(program))
      continue; // dravone-plot is built with the GUI only
    const std::string what = std::string(c.program) + " " + c.args;
    const auto r = dravone::testing::RunSeparately(
        "cd '" + dir.string() + "' && '" + program.string() + "' " + c.args, dir);
    EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(c.program) + ": " + c.reason), std::string::npos)
        << what << "\n"
        << r.err;
    EXPECT_NE(r.err.find(std::string("usage: ") + c.program), std::string::npos) << what;
    EXPECT_EQ(r.out, "") << what;
  }
  fs::remove_all(dir);
}

} // namespace
