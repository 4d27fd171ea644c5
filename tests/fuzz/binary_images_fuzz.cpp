// Binary detector images: VORX, SOLK, Reflex, KSL. The first byte picks the
// reader and whether the data is padded to the exact size the format needs,
// so that both the size checks and the decoding are exercised.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "fuzz_setup.h"
#include "io/instrument_files.h"
#include "model/spectlist.h"

using namespace dravone;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 7)
    return 0;
  const std::uint8_t mode = data[0];
  KslOptions o; // window from the next bytes, on a 1200 image
  o.imageSize = (mode & 0x40) ? 1200 : 1000 + data[1];
  o.xmin = data[2] * 5 - 10;
  o.xmax = o.xmin + data[3] * 5;
  o.ymin = data[4] * 5 - 10;
  o.ymax = o.ymin + data[5] * 5;
  o.sampling = data[6] % 9 - 1;
  std::vector<std::uint8_t> body(data + 7, data + size);
  static const std::size_t exact[] = {256 + 128 * 128 * 2, 256 + 64 * 64 * 2, 800 * 600 * 4,
                                      1200 * 1201 * 2};
  const int reader = mode % 4;
  if (mode & 0x80)
    body.resize(exact[reader], body.empty() ? 0 : body.back());
  const std::string file = fuzz::WriteScratch(".img", body.data(), body.size());
  try {
    spectre s;
    switch (reader) {
    case 0: LoadVorxDat(s, file); break;
    case 1: LoadSolkDat(s, file); break;
    case 2: LoadReflexDat(file, "FUZZ"); break;
    case 3: LoadKslImage(file, "FUZZ", o); break;
    }
    if (reader == 0 && s.nx() == 128) {
      s.at(1, 1).val = -1e300;
      SaveVorxDat(s, fuzz::ScratchPath(".out"));
    }
  } catch (const FileError &) {
  }
  Workspace2D().clear();
  return 0;
}
