// The mask reader on arbitrary file contents: it either reads the file or
// throws std::runtime_error, and never leaves a spectrum whose sizes and
// points disagree.
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "fuzz_setup.h"
#include "io/ascii_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string path =
      "/tmp/dravone_load_mask_fuzz_" + std::to_string(::getpid()) + ".msk";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  dravone::spectre s;
  s.resize(2, 2, 1);
  try {
    dravone::LoadMask(s, path);
  } catch (const std::runtime_error &) {
    if (s.nx() != 2 || s.ny() != 2)
      __builtin_trap(); // a refused file must leave the spectrum as it was
  }
  if (s.pointCount() != static_cast<std::size_t>(s.nx()) * s.ny() * s.nz())
    __builtin_trap();
  return 0;
}
