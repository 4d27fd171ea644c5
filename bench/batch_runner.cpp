// Speed of the sequence runner without the timer, as dravone-batch runs it:
// a 100000-iteration loop of assignments, a condition and a jump.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "interp/runner.h"

namespace {

constexpr int kIterations = 100000;
// Two set-up lines, then three lines per iteration.
constexpr double kLinesRun = 2 + 3.0 * kIterations;

// The loop body starts at label LA and the condition jumps back there until i reaches kIterations,
// so i runs from 1 to 100000 and the condition line runs on every pass, including the last.
std::vector<std::string> LoopProgram() {
  return {
      "; loop of assignments, a condition and a jump",    "i=0;", "s=0;", "LA:i=i+1;", "s=s+i*0.5;",
      "if i<" + std::to_string(kIterations) + " then LA;"};
}

void BM_RunnerLoop(benchmark::State &state) {
  dravone::Runner run;
  for (auto _ : state) {
    // The source is assigned and prepared again on each iteration, so the timed figure includes
    // preparation as well as the run.
    run.SourceLines() = LoopProgram();
    run.Prepare();
    run.RunToEnd();
  }
  state.counters["lines/s"] = benchmark::Counter(
      kLinesRun * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunnerLoop)->Unit(benchmark::kMillisecond);

// The same loop through the program itself, start-up included.
void BM_BatchProgram(benchmark::State &state) {
  namespace fs = std::filesystem;
  // dravone-batch is looked for beside this benchmark's own executable, found through the Linux
  // /proc link.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path batch = self.parent_path() / "dravone-batch";
  const fs::path dir = fs::temp_directory_path() / "dravone_bench_batch";
  fs::create_directories(dir / "config");
  {
    std::ofstream seq(dir / "loop.seq");
    for (const std::string &l : LoopProgram())
      seq << l << "\n";
  }
  // HOME and XDG_CONFIG_HOME point into the temporary folder, so the program reads its settings
  // from there and not from the user's.
  const std::string cmd = "HOME='" + dir.string() + "' XDG_CONFIG_HOME='" +
                          (dir / "config").string() + "' '" + batch.string() + "' --workdir '" +
                          dir.string() + "' --log bench '" + (dir / "loop.seq").string() +
                          "' >/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0)
      throw std::runtime_error("dravone-batch failed: " + cmd);
  fs::remove_all(dir);
  // The same line count as BM_RunnerLoop, so the gap between the two rates is what start-up and
  // the process add.
  state.counters["lines/s"] = benchmark::Counter(
      kLinesRun * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
