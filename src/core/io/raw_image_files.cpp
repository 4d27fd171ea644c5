/*
 * Writes the first z plane of a spectrum as raw 4-byte little-endian integers. The whole file is
 * built in memory and handed to WriteFileBytes in one call.
 */
#include "io/raw_image_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "io/file_access.h"
#include "model/rounding.h"

namespace dravone {

void SaveRawInt32(const spectre &s, const std::string &file) {
  std::vector<char> out;
  if (s.nz() > 0)
    out.reserve(static_cast<std::size_t>(s.nx()) * static_cast<std::size_t>(s.ny()) * 4);
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  for (int i = 0; i < s.nx() && s.nz() > 0; ++i)
    for (int j = 0; j < s.ny(); ++j) {
      const double val = s.at(i, j, 0).val;
      if (std::isnan(val))
        throw FileError(file, "the value at (" + std::to_string(i) + ", " + std::to_string(j) +
                                  ") is not a number");
      // The clamp happens in double before the cast, because casting an out-of-range double to
      // int32 is undefined; 3e9 becomes 2147483647.
      const auto v = static_cast<std::int32_t>(std::clamp(RoundHalfEven(val), lo, hi));
      const auto u = static_cast<std::uint32_t>(v);
      // The bytes are taken from the unsigned value, low byte first, so the output is
      // little-endian whatever the host.
      for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
    }
  WriteFileBytes(file, std::string_view(out.data(), out.size()));
}

} // namespace dravone
