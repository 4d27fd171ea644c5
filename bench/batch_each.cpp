// Throughput of dravone-batch --each: one reduction sequence over 200 small
// detector images, one process per image, with one and with two at once.
// The results of both must be identical; the program fails otherwise.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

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
                                "Smooth2D[IMG,3,S];\n"
                                "scalMult2D[2.5,S,R];\n"
                                "saveToASCII2D[R,base$,\"reduced \",base$];\n";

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

// Every result of the last run with `jobs` at once, in list order.
std::map<long, std::string> &Results() {
  static std::map<long, std::string> results;
  return results;
}

void BM_EachFile(benchmark::State &state) {
  const long jobs = state.range(0);
  const fs::path &dir = Inputs();
  const fs::path work = dir / ("work" + std::to_string(jobs));
  const fs::path batch = fs::read_symlink("/proc/self/exe").parent_path() / "dravone-batch";
  const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                          "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" +
                          batch.string() + "' --workdir '" + work.string() + "' --jobs " +
                          std::to_string(jobs) + " --each files.txt reduce.seq 2>each.err";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    state.ResumeTiming();
    const int raw = std::system(cmd.c_str());
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
      state.SkipWithError(("dravone-batch failed: " + ReadAll(dir / "each.err")).c_str());
      return;
    }
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(kFiles) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  std::string all;
  for (int k = 0; k < kFiles; ++k)
    all += ReadAll(work / ("det" + std::to_string(k)));
  Results()[jobs] = std::move(all);
}
BENCHMARK(BM_EachFile)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto &r = Results();
  if (r.count(1) == 0 || r.count(2) == 0)
    return 0; // a filter left one of them out
  const bool same = !r.at(1).empty() && r.at(1) == r.at(2);
  std::printf("results of --jobs 1 and --jobs 2 over %d files: %s\n", kFiles,
              same ? "identical" : "DIFFERENT");
  fs::remove_all(Inputs());
  return same ? 0 : 1;
}
