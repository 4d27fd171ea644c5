// Throughput of dravone-batch --each: one reduction sequence over 200 small
// detector images, one process per image, with one and with two at once,
// beside a shell loop running the same command lines one after another (what
// --each saves a user from writing). The results of all three must be
// identical; the program fails otherwise.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "io/file_access.h"
#include "io/native_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 200;

constexpr const char *kReduce = "openspectre[2,file$,\"IMG\"];\n"
                                "Smooth2D[IMG,3,\"SMOOTH\"];\n"
                                "scalMult2D[2.5,SMOOTH,\"RED\"];\n"
                                "saveToASCII2D[RED,base$,\"reduced \",base$];\n";

std::string ReadAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The images, their list and the sequence, made once.
const fs::path &Inputs() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "dravone_bench_each";
    fs::remove_all(d);
    fs::create_directories(d / "images");
    fs::create_directories(d / "config");
    std::ofstream list(d / "files.txt");
    for (int k = 0; k < kFiles; ++k) {
      dravone::spectre s = dravone::MakeSpectrum("IMG", 32, 32, 1);
      for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
          s.at(i, j, 0).val = (k * 37 + i * 11 + j * 5) % 23 + 0.25 * k;
      const fs::path image = d / "images" / ("det" + std::to_string(k) + ".2D");
      dravone::SaveSpectreFile(s, image.string());
      list << image.string() << "\n";
    }
    std::ofstream(d / "reduce.seq") << kReduce;
    return d;
  }();
  return dir;
}

// Every result of the last run of each way, in list order: --jobs 1 and 2
// under 1 and 2, the shell loop under 0.
std::map<long, std::string> &Results() {
  static std::map<long, std::string> results;
  return results;
}

// Files per second of each way, same keys.
std::map<long, double> &Rates() {
  static std::map<long, double> rates;
  return rates;
}

const fs::path &Batch() {
  static const fs::path batch = fs::read_symlink("/proc/self/exe").parent_path() / "dravone-batch";
  return batch;
}

// Runs `command` (in the folder of the inputs, with its own settings) once
// per iteration into `work`, then keeps its rate and results under `key`.
void TimeWholeList(benchmark::State &state, long key, const fs::path &work,
                   const std::string &command) {
  const fs::path &dir = Inputs();
  const std::string cmd = "cd '" + dir.string() + "' && export HOME='" + dir.string() +
                          "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' && " + command +
                          " 2>each.err";
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::create_directories(work / "logs"); // --each makes it itself; the loop cannot
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int raw = std::system(cmd.c_str());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
      state.SkipWithError(("dravone-batch failed: " + ReadAll(dir / "each.err")).c_str());
      return;
    }
  }
  const double files = static_cast<double>(kFiles) * static_cast<double>(state.iterations());
  state.counters["files/s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
  Rates()[key] = files / seconds;
  std::string all;
  for (int k = 0; k < kFiles; ++k)
    all += ReadAll(work / ("det" + std::to_string(k)));
  Results()[key] = std::move(all);
}

void BM_EachFile(benchmark::State &state) {
  const long jobs = state.range(0);
  const fs::path work = Inputs() / ("work" + std::to_string(jobs));
  TimeWholeList(state, jobs, work,
                "'" + Batch().string() + "' --workdir '" + work.string() + "' --jobs " +
                    std::to_string(jobs) + " --each files.txt reduce.seq");
}
BENCHMARK(BM_EachFile)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The command lines --each runs, from a shell loop.
void BM_ShellLoop(benchmark::State &state) {
  const fs::path work = Inputs() / "work-loop";
  TimeWholeList(state, 0, work,
                "while read -r f; do b=$(basename \"$f\" .2D); '" + Batch().string() +
                    "' --workdir '" + work.string() +
                    "' --log logs/$b --set file=text:\"$f\" --set base=text:$b reduce.seq "
                    ">/dev/null || exit 1; done <files.txt");
}
BENCHMARK(BM_ShellLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto &r = Results();
  if (r.count(0) == 0 || r.count(1) == 0 || r.count(2) == 0)
    return 0; // a filter left one of them out
  const bool same = !r.at(1).empty() && r.at(1) == r.at(2) && r.at(1) == r.at(0);
  const auto &rate = Rates();
  std::printf("files/s over %d files: shell loop %.1f, --jobs 1 %.1f (%.2f x the loop), "
              "--jobs 2 %.1f (%.2f x the loop)\n",
              kFiles, rate.at(0), rate.at(1), rate.at(1) / rate.at(0), rate.at(2),
              rate.at(2) / rate.at(0));
  std::printf("results of the shell loop, --jobs 1 and --jobs 2: %s\n",
              same ? "identical" : "DIFFERENT");
  fs::remove_all(Inputs());
  return same ? 0 : 1;
}
