// Feeds arbitrary bytes to the ".spe"/".raw" reader: it must either load or
// refuse with std::runtime_error, without crashing or allocating beyond the input.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz_setup.h"
#include "io/native_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  dravone::spectre s;
  s.resize(2, 2, 1);
  try {
    dravone::LoadSpeBytes(s, {data, size}, "fuzz.spe");
  } catch (const std::runtime_error &) {
  }
  // Whatever happened, the spectrum is consistent with its sizes.
  if (s.pointCount() != static_cast<std::size_t>(s.nx()) * s.ny() * s.nz())
    __builtin_trap();
  return 0;
}
