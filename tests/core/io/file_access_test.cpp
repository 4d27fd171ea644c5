/*
 * Checks the number helpers. CountNumbers is compared with a slow reference built on
 * NumericPrefix, the whole-field parsers must refuse trailing text, and CheckGridSize must refuse
 * empty or oversized grids.
 */
#include "io/file_access.h"

#include <gtest/gtest.h>

#include "io/text.h"

namespace dravone {
namespace {

// Fields counted the slow way: those where NumericPrefix finds a number.
int referenceCount(std::string_view line) {
  int count = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    // Only spaces are skipped before a field, so a leading tab or comma makes an empty field that
    // counts nothing.
    while (pos < line.size() && line[pos] == ' ')
      ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != ',')
      ++pos;
    std::size_t used = 0;
    NumericPrefix(line.substr(start, pos - start), &used);
    // A field counts only if NumericPrefix used at least one character of it.
    count += used > 0;
    // Steps over the separator that ended the field.
    ++pos;
  }
  return count;
}

TEST(FileAccess, CountNumbersAgreesWithNumericPrefix) {
  const char *lines[] = {"1 2 3",  " +.5\t-7e3,,x9 ", ". - + .e5 -.", "1.5e", "abc 4",
                         "  \t ,", "1,2\t3 4 ",       "+-1 -+2 0x10", ""};
  for (const char *l : lines)
    EXPECT_EQ(CountNumbers(l), referenceCount(l)) << '"' << l << '"';
}

TEST(FileAccess, WholeNumbersRefuseTrailingText) {
  long long i = 0;
  double d = 0;
  EXPECT_TRUE(ParseWholeInt(" 42 ", i));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(ParseWholeInt("+7\r", i));
  // "1.0" is not a whole integer, and twenty nines do not fit in a long long.
  for (const char *bad : {"", "4 2", "42x", "1.0", "99999999999999999999"})
    EXPECT_FALSE(ParseWholeInt(bad, i)) << bad;
  EXPECT_TRUE(ParseWholeReal(" -1.5e3", d));
  EXPECT_EQ(d, -1500);
  for (const char *bad : {"", "1.5.", "e5", "1 2", "12a45"})
    EXPECT_FALSE(ParseWholeReal(bad, d)) << bad;
}

TEST(FileAccess, GridSizesOutsideWhatASpectrumHoldsAreRefused) {
  EXPECT_NO_THROW(CheckGridSize("f", 3, 1, 1));
  EXPECT_THROW(CheckGridSize("f", 0, 5, 1), FileError);
  EXPECT_THROW(CheckGridSize("f", 1, 5, 1, 2), FileError);
  EXPECT_THROW(CheckGridSize("f", 1LL << 20, 1LL << 20, 1), FileError);
  // 2^120 points would wrap in 64-bit arithmetic and must still be refused.
  EXPECT_THROW(CheckGridSize("f", 1LL << 40, 1LL << 40, 1LL << 40), FileError); // no overflow
}

} // namespace
} // namespace dravone
