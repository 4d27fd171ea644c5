// Reading speed of the binary KSL image reader against a plain read of the
// same bytes, and of the three-column XYZ text reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/instrument_files.h"
#include "io/simulation_files.h"
#include "model/spectlist.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKslSide = 2400;
constexpr int kXyzSide = 2048;

std::string scratch(const char* name) {
  return (fs::temp_directory_path() / (std::string("dravone_bench_") + name)).string();
}

const std::string& kslFile() {
  // The file is built only once, on the first call, and every later benchmark reuses it. It is
  // never removed.
  static const std::string path = [] {
    const std::string p = scratch("plate.image");
    // Holds kKslSide × (kKslSide + 1) × 2 bytes, which is 2400 × 2401 × 2 = 11,524,800 bytes.
    std::vector<char> bytes(std::size_t{kKslSide} * (kKslSide + 1) * 2);
    // The bytes follow a fixed but non-constant pattern. For example, n = 1 gives 31, and n = 512
    // gives 15873, which is kept as its low byte, 1.
    for (std::size_t n = 0; n < bytes.size(); ++n)
      bytes[n] = static_cast<char>(n * 31 + (n >> 9));
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

const std::string& xyzFile() {
  static const std::string path = [] {
    const std::string p = scratch("map.xyz");
    std::FILE* f = std::fopen(p.c_str(), "w");
    // The header is a title line, then nx and ny on lines of their own. Then come 2048 × 2048 =
    // 4,194,304 lines of x, y and value, with i running fastest inside each j.
    std::fprintf(f, "benchmark map\n%d\n%d\n", kXyzSide, kXyzSide);
    for (int j = 0; j < kXyzSide; ++j)
      for (int i = 0; i < kXyzSide; ++i)
        std::fprintf(f, "%.6g %.6g %.9g\n", i * 0.01, j * 0.02, (i * 7 + j * 13) % 1000 * 1.5e-3);
    std::fclose(f);
    return p;
  }();
  return path;
}

// Throughput is the number of iterations times the size of the file on disk, so each reader and
// its plain read report comparable bytes per second.
void setBytes(benchmark::State& state, const std::string& file) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(file)));
}

void BM_PlainReadKslBytes(benchmark::State& state) {
  const std::string& file = kslFile();
  // The buffer is allocated outside the loop, so the plain read times only the open and the read.
  std::vector<char> buffer(fs::file_size(file));
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  setBytes(state, file);
}
BENCHMARK(BM_PlainReadKslBytes)->Unit(benchmark::kMillisecond);

// Argument: the sampling step (4 is the default; 1 keeps every pixel).
void BM_LoadKslImage(benchmark::State& state) {
  const std::string& file = kslFile();
  // The range argument, 4 or 1 as registered below, goes in the fifth place. The other four places
  // use the image side as their bound.
  dravone::KslOptions o{1, kKslSide, 1, kKslSide, static_cast<int>(state.range(0)), kKslSide};
  for (auto _ : state)
    benchmark::DoNotOptimize(dravone::LoadKslImage(file, "BENCH", o));
  setBytes(state, file);
  // The shared Workspace2D list is emptied after the timing, so the next benchmark starts from an
  // empty list.
  dravone::Workspace2D().clear();
}
BENCHMARK(BM_LoadKslImage)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);

// This is the reference for LoadXyzColumns: the whole text file read into memory with no parsing.
void BM_PlainReadXyzText(benchmark::State& state) {
  const std::string& file = xyzFile();
  std::vector<char> buffer(fs::file_size(file));
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  setBytes(state, file);
}
BENCHMARK(BM_PlainReadXyzText)->Unit(benchmark::kMillisecond);

void BM_LoadXyzColumns(benchmark::State& state) {
  const std::string& file = xyzFile();
  for (auto _ : state)
    benchmark::DoNotOptimize(dravone::LoadXyzColumns(file, "BENCH"));
  setBytes(state, file);
  dravone::Workspace2D().clear();
}
BENCHMARK(BM_LoadXyzColumns)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
