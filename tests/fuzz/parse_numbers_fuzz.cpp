// Line splitting and number conversion on arbitrary text; the first eight
// bytes also give a double whose 15-digit text must read back closely.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_setup.h"
#include "io/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const dravone::NumberLine numbers = dravone::ParseNumbers(text);
  if (size == 0 && numbers[0] != -9999)
    __builtin_trap();

  std::size_t used = 0;
  dravone::NumericPrefix(text, &used);
  if (used > size)
    __builtin_trap();

  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    if (std::isfinite(v) && (v == 0 || std::fabs(v) >= DBL_MIN)) {
      const double back = dravone::ParseNumbers(dravone::FormatG15(v))[0];
      if (std::fabs(back - v) > 1e-14 * std::fabs(v))
        __builtin_trap();
    }
  }
  return 0;
}
