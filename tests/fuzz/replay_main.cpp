// Replays fuzz inputs without libFuzzer: every file named on the command line,
// and every file of a folder named there, goes once through the harness's
// LLVMFuzzerTestOneInput. Built with the sanitizers and run by the test suite,
// it keeps past findings from coming back. The input's name is printed before
// it runs, so that a crash names its input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path &arg) {
  std::vector<fs::path> files;
  if (fs::is_directory(arg)) {
    for (const fs::directory_entry &e : fs::directory_iterator(arg))
      if (e.is_regular_file())
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
  } else if (fs::is_regular_file(arg)) {
    files.push_back(arg);
  }
  return files;
}

std::vector<std::uint8_t> Contents(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder-or-file...\n", argv[0]);
    return 2;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  std::size_t count = 0;
  for (int a = 1; a < argc; ++a) {
    const std::vector<fs::path> files = InputsOf(argv[a]);
    if (files.empty()) {
      std::fprintf(stderr, "no input in %s\n", argv[a]);
      return 1;
    }
    for (const fs::path &file : files) {
      std::fprintf(stderr, "%s\n", file.c_str());
      const std::vector<std::uint8_t> data = Contents(file);
      LLVMFuzzerTestOneInput(data.data(), data.size());
      ++count;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", count);
  return 0;
}
