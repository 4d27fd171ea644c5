// Writing and reading a 2048 x 2048 image as NeXus (SaveNexus/LoadNexus) and
// as an ASCII column file (SaveAscii2D and a line reader built on
// ReadTextLine/ParseNumbers, and one on BlockLineReader/ParseNumbersInto). Throughput is counted in
// bytes of the file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>

#include "io/ascii_files.h"
#include "io/nexus_files.h"
#include "io/text.h"
#include "model/spectre.h"

using namespace dravone;
namespace fs = std::filesystem;

namespace {

// 2048 × 2048 = 4,194,304 points.
constexpr int kSide = 2048;

const spectre &Image() {
  static const spectre s = [] {
    spectre img;
    img.resize(kSide, kSide, 1);
    img.typX = "mm";
    img.typY = "mm";
    std::uint64_t h = 88172645463325252ULL; // xorshift: counts that compress like real data
    // Each point advances the state by three shift-and-xor steps. The value is h % 5000 + 0.25 i,
    // which lies between 0 and 4999 + 511.75.
    for (int i = 0; i < kSide; ++i)
      for (int j = 0; j < kSide; ++j) {
        h ^= h << 13;
        h ^= h >> 7;
        h ^= h << 17;
        img.at(i, j) = specpoint{1, 0.1 * i, 0.1 * j, 0, double(h % 5000) + 0.25 * i};
      }
    return img;
  }();
  return s;
}

// The names are fixed, not per process, so two runs at once would share these files.
std::string TempFile(const char *name) { return (fs::temp_directory_path() / name).string(); }

// The text reader a sequence or window uses for the 2D column form.
void ReadAscii2D(spectre &s, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // The file must start with a comment line and then a line each for nx and ny. Only the first
  // number on those two lines is used.
  ReadTextLine(in, line);
  s.com = line;
  ReadTextLine(in, line);
  const int nx = static_cast<int>(ParseNumbers(line)[0]);
  ReadTextLine(in, line);
  const int ny = static_cast<int>(ParseNumbers(line)[0]);
  // Resizing first makes points() cover all nx × ny points. The loop then takes one line per
  // point, in storage order, using the first three columns as x, y and value.
  s.resize(nx, ny, 1);
  for (specpoint &p : s.points()) {
    // Running out of lines before every point is filled throws an error. Lines after the last
    // point are ignored.
    if (!ReadTextLine(in, line))
      throw std::runtime_error("short file");
    const NumberLine v = ParseNumbers(line);
    p.x = v[0];
    p.y = v[1];
    p.val = v[2];
  }
}

// The same through the block line reader and the small-array split that the
// file readers use.
void ReadAscii2DBlocks(spectre &s, const std::string &path) {
  BlockLineReader in(path);
  std::string_view line;
  in.next(line);
  // The assignment copies the view's characters into the comment string.
  s.com = line;
  in.next(line);
  // NumericPrefix takes the number at the start of the line.
  const int nx = static_cast<int>(NumericPrefix(line));
  in.next(line);
  const int ny = static_cast<int>(NumericPrefix(line));
  s.resize(nx, ny, 1);
  for (specpoint &p : s.points()) {
    if (!in.next(line))
      throw std::runtime_error("short file");
    double v[3] = {};
    ParseNumbersInto(line, v);
    p.x = v[0];
    p.y = v[1];
    p.val = v[2];
  }
}

// The same through the parallel row reader of the file readers, on
// `threads` threads (0: one per processor).
void ReadAscii2DRows(spectre &s, const std::string &path, unsigned threads) {
  BlockLineReader in(path);
  std::string_view line;
  in.next(line);
  s.com = line;
  in.next(line);
  const int nx = static_cast<int>(NumericPrefix(line));
  in.next(line);
  const int ny = static_cast<int>(NumericPrefix(line));
  s.resize(nx, ny, 1);
  const std::span<specpoint> points = s.points();
  // Each callback call gets count rows starting at row first. Their values are packed at
  // kMaxRowColumns doubles per row, not three, so v advances by kMaxRowColumns. For example, first
  // = 100 and count = 50 fill points 100 to 149 only.
  const RowsRead read = in.readRows(
      points.size(), {3},
      [&](std::size_t first, std::size_t count, const double *v) {
        for (specpoint &p : points.subspan(first, count)) {
          p.x = v[0];
          p.y = v[1];
          p.val = v[2];
          v += kMaxRowColumns;
        }
      },
      threads);
  // Fewer rows read than there are points means the file was short.
  if (read.lines < points.size())
    throw std::runtime_error("short file");
}

void BM_SaveNexus(benchmark::State &state) {
  const spectre &img = Image();
  const std::string path = TempFile("dravone_bench.nxs");
  for (auto _ : state) {
    // The old file is removed before each save, so every iteration writes a new file.
    fs::remove(path);
    SaveNexus(img, path);
  }
  // NeXus throughput counts 8 bytes per point, 33,554,432 bytes per iteration here, rather than
  // the file size. The size on disk is reported separately as file_MB.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(img.pointCount()) * 8);
  state.counters["file_MB"] = double(fs::file_size(path)) / 1e6;
  fs::remove(path);
}

void BM_LoadNexus(benchmark::State &state) {
  const std::string path = TempFile("dravone_bench_load.nxs");
  fs::remove(path);
  // The file is written once, outside the timing.
  SaveNexus(Image(), path);
  spectre s;
  for (auto _ : state) {
    LoadNexus(s, path);
    benchmark::DoNotOptimize(s.points().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.pointCount()) * 8);
  fs::remove(path);
}

void BM_SaveAscii2D(benchmark::State &state) {
  const std::string path = TempFile("dravone_bench.txt");
  for (auto _ : state)
    SaveAscii2D(Image(), path);
  // The size is taken from the last file written.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
  fs::remove(path);
}

void BM_ReadAscii2D(benchmark::State &state) {
  const std::string path = TempFile("dravone_bench_read.txt");
  SaveAscii2D(Image(), path);
  spectre s;
  for (auto _ : state) {
    ReadAscii2D(s, path);
    benchmark::DoNotOptimize(s.points().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
  fs::remove(path);
}

void BM_ReadAscii2DBlocks(benchmark::State &state) {
  const std::string path = TempFile("dravone_bench_read_blocks.txt");
  SaveAscii2D(Image(), path);
  spectre s;
  for (auto _ : state) {
    ReadAscii2DBlocks(s, path);
    benchmark::DoNotOptimize(s.points().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
  fs::remove(path);
}

} // namespace

// The iteration counts are fixed at 2 or 3 to keep the runs on these large files short.
BENCHMARK(BM_SaveNexus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadNexus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveAscii2D)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ReadAscii2D)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ReadAscii2DBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ReadAscii2DRows(benchmark::State &state) {
  const std::string path = TempFile("dravone_bench_read_rows.txt");
  SaveAscii2D(Image(), path);
  spectre s;
  for (auto _ : state) {
    ReadAscii2DRows(s, path, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(s.points().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
  fs::remove(path);
}

// The thread counts run in this order: 1, 2, then 0.
BENCHMARK(BM_ReadAscii2DRows)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
