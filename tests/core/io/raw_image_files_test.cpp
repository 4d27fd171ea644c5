/*
 * SaveRawInt32 is checked on a 2 x 2 grid. It writes each value rounded to a 32-bit little-endian
 * integer, with no header, and the second index varies fastest: (0,0), (0,1), (1,0), (1,1). Halves
 * round to even, a value beyond the range is held at the maximum, and a NaN refuses the whole
 * file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "core/io/scratch_files.h"
#include "io/raw_image_files.h"

using namespace dravone;

namespace {

class RawInt32 : public dravone::testing::ScratchFiles {};

TEST_F(RawInt32, ColumnsOfRoundedLittleEndianIntegers) {
  spectre s;
  s.ResetGrid(2, 2, 1);
  s.at(0, 0).val = 1.5; // halves to even
  s.at(0, 1).val = 2.5;
  s.at(1, 0).val = -3;
  s.at(1, 1).val = 5e9; // held at the top of the range
  SaveRawInt32(s, path("m.bin"));
  std::ifstream in(path("m.bin"), std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 16u);
  const std::int32_t expected[] = {2, 2, -3, std::numeric_limits<std::int32_t>::max()};
  for (int n = 0; n < 4; ++n) {
    // Rebuilds each integer from its four bytes, least significant byte first.
    const auto u =
        static_cast<std::uint32_t>(bytes[4 * n] | bytes[4 * n + 1] << 8 | bytes[4 * n + 2] << 16 |
                                   static_cast<std::uint32_t>(bytes[4 * n + 3]) << 24);
    EXPECT_EQ(static_cast<std::int32_t>(u), expected[n]) << n;
  }

  s.at(1, 0).val = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(SaveRawInt32(s, path("nan.bin")), FileError);
  // The refused write leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(path("nan.bin")));
}

} // namespace
