// Line-oriented text readers. The first byte picks the reader; the HADAS
// smoothed map takes its three files from parts separated by NUL bytes.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_file.h"
#include "fuzz_setup.h"
#include "io/instrument_files.h"
#include "io/simulation_files.h"
#include "model/spectlist.h"

using namespace dravone;

namespace {
// Cuts the text at its first two NUL bytes into base.x, base.y and base.logz. With fewer NULs the
// missing parts are written as empty files, so "a\0b" gives "a", "b" and an empty .logz.
void writeParts(std::string_view text, const std::string &base) {
  const char *suffix[] = {".x", ".y", ".logz"};
  for (int n = 0; n < 3; ++n) {
    const std::size_t nul = text.find('\0');
    const std::string_view part = text.substr(0, nul);
    std::ofstream(base + suffix[n], std::ios::binary | std::ios::trunc)
        .write(part.data(), static_cast<std::streamsize>(part.size()));
    // Once no NUL is left, the rest becomes empty, so the later files are still created, truncated
    // to nothing.
    text = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  // Every first byte maps onto one of the eleven cases 0 to 10. For example, byte 25 picks reader
  // 3.
  const int reader = data[0] % 11;
  const std::string file = fuzz::WriteScratch(".dat", data + 1, size - 1);
  try {
    spectre s;
    switch (reader) {
    case 0: LoadUxd(s, file); break;
    case 1: LoadR58Dat(s, file); break;
    case 2: LoadLampD17(file, "FUZZ"); break;
    case 3: LoadHadasPsd(file); break;
    case 4: {
      const std::string base = fuzz::ScratchPath("_map");
      writeParts({reinterpret_cast<const char *>(data + 1), size - 1}, base);
      LoadHadasSmoothed(base + ".dat", "FUZZ");
      break;
    }
    case 5: LoadTrvnCalc(file, "FUZZ"); break;
    case 6: LoadMatlabAscii(file, "FUZZ"); break;
    case 7: LoadFreeXyz(file, "FUZZ"); break;
    case 8: LoadXyzColumns(file, "FUZZ"); break;
    case 9: LoadIsGisaxs(file, "FUZZ"); break;
    case 10: LoadSurferGrd(file, "FUZZ"); break;
    }
  } catch (const FileError &) {
  }
  // Clearing the 2D workspace after each input keeps spectra loaded for one input out of the next
  // run.
  Workspace2D().clear();
  return 0;
}
