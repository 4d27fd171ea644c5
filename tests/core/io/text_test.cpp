#include "io/text.h"

#include <gtest/gtest.h>

#include "io/file_access.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace dravone;

namespace {

// Reproducible random draws for the number conversion tests (xorshift).
class Draws {
public:
  explicit Draws(std::uint64_t seed) : h_(seed) {}
  std::uint64_t below(std::uint64_t n) {
    h_ ^= h_ << 13;
    h_ ^= h_ >> 7;
    h_ ^= h_ << 17;
    return h_ % n;
  }
  std::string digits(std::uint64_t count) {
    std::string d;
    for (std::uint64_t k = 0; k < count; ++k)
      d += static_cast<char>('0' + below(10));
    return d;
  }

private:
  std::uint64_t h_;
};

struct ParseCase {
  const char *line;
  std::vector<double> expected; // the rest of the 256 results must be 0
};

const std::vector<ParseCase> &SplitCases() {
  static const std::vector<ParseCase> cases = {
      {" 1.5, 2e3\t-4", {1.5, 2000, -4}},
      {"1,5", {1, 5}},       // a comma separates, never a decimal mark
      {"abc def", {0, 0}},   // no numeric prefix gives 0
      {"12abc", {12}},       // longest numeric prefix
      {"1\t\t2", {1, 0, 2}}, // consecutive tabs give a 0 between them
      {"1,,2", {1, 0, 2}},   // so do consecutive commas
      {"\t7", {0, 7}},       // a leading tab gives a first 0
      {"3\t", {3, 0}},       // a trailing separator gives one extra 0
      {"3 ", {3, 0}},        // a trailing space is a separator too
      {"   8    9", {8, 9}}, // runs of spaces are skipped
      {"+4.5E+2 -.5 5. 1e 1e+", {450, -0.5, 5, 1, 1}},
      {"1.2.3 --1 .e5", {1.2, 0, 0}},
      {"0x1A 1d5", {0, 1}}, // no hexadecimal, no Fortran "d" exponent
      {"1e999 -1e999 1e-999", {HUGE_VAL, -HUGE_VAL, 0}},
      {"0.000000000000000000000000000000001e340", {1e307}}, // long mantissa, large exponent
  };
  return cases;
}

TEST(ParseNumbers, SplitsByTheLineRules) {
  for (const ParseCase &c : SplitCases()) {
    SCOPED_TRACE(c.line);
    const NumberLine r = ParseNumbers(c.line);
    for (std::size_t n = 0; n < r.size(); ++n) {
      const double want = n < c.expected.size() ? c.expected[n] : 0.0;
      if (std::isinf(want))
        EXPECT_EQ(r[n], want) << "result " << n;
      else
        EXPECT_DOUBLE_EQ(r[n], want) << "result " << n;
    }
  }
}

TEST(ParseNumbers, EmptyLineAndCapacity) {
  NumberLine r = ParseNumbers("");
  EXPECT_EQ(r[0], -9999);
  for (std::size_t n = 1; n < r.size(); ++n)
    ASSERT_EQ(r[n], 0);

  std::string many;
  for (int n = 1; n <= 300; ++n)
    many += std::to_string(n) + "\t";
  r = ParseNumbers(many);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[255], 256); // numbers after the 256th are ignored
}

// Fields of up to 19 digits with exponents up to 22 convert without the
// general decimal conversion: the results must be the same bits as its own
// (NumericPrefix), about the limits of that path too (2^53, 19 digits, 22).
TEST(ParseNumbers, ShortDecimalsConvertToTheSameBits) {
  Draws draw(0x2545F4914F6CDD1DULL);
  const auto next = [&draw](std::uint64_t below) { return draw.below(below); };
  const auto digits = [&draw](std::uint64_t count) { return draw.digits(count); };
  std::vector<std::string> texts = {"9007199254740992",
                                    "9007199254740993",
                                    "9007199254740993e-5",
                                    "1e22",
                                    "1e23",
                                    "1e-22",
                                    "1e-23",
                                    "1234567890123456789",
                                    "12345678901234567890",
                                    "0.1e1",
                                    "5.",
                                    "5.e2",
                                    "1e",
                                    "2e+",
                                    "00000000000000000000001",
                                    "7e0000000000000000000003"};
  for (int n = 0; n < 300000; ++n) {
    std::string t =
        std::string(next(4) == 0 ? "-" : "") + static_cast<char>('0' + next(10)) + digits(next(19));
    if (next(2))
      t += "." + digits(next(20));
    if (next(2))
      t += std::string(next(2) ? "e" : "E") +
           (next(3) == 0 ? "-"
            : next(2)    ? "+"
                         : "") +
           std::to_string(next(30));
    texts.push_back(t);
  }
  int wrong = 0;
  for (const std::string &t : texts) {
    const double got = ParseNumbers(t + "\t1")[0];
    const double want = NumericPrefix(t);
    if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want) && ++wrong <= 10)
      ADD_FAILURE() << t << ": " << got << " instead of " << want;
  }
  EXPECT_EQ(wrong, 0);
}

// The C library's strtod reads the same grammar for texts that start with a
// sign, a digit or a point, and rounds correctly: value and length agree bit
// for bit, whichever path of NumericPrefix converts the text.
TEST(NumericPrefix, ConvertsAndStopsWhereTheCLibraryDoes) {
  Draws draw(0x9E3779B97F4A7C15ULL);
  const auto next = [&draw](std::uint64_t below) { return draw.below(below); };
  const auto digits = [&draw](std::uint64_t count) { return draw.digits(count); };
  const char *const signs[] = {"", "", "-", "+"};
  // Besides separators: the bytes on either side of the digits, and one
  // that carries into the next byte when digits are tested a word at a time.
  const char *const tails[] = {"", "", "x", ",5", " 1", "e", "E+", "e-x", ".", "/7", ":7", "\3727"};
  std::vector<std::string> texts = {
      "9007199254740993",         "0.1", ".5", "-.25e1", "5.e3", "1e22", "1e23",
      "123456789012345678901e-25"};
  for (int n = 0; n < 200000; ++n) {
    std::string t = signs[next(4)] + digits(next(22));
    if (t.empty() || t.back() < '0' || next(2))
      t += "." + digits(1 + next(20));
    if (next(2))
      t += std::string(next(2) ? "e" : "E") + signs[next(4)] + std::to_string(next(70));
    texts.push_back(t + tails[next(std::size(tails))]);
  }
  // Exact ties between two doubles and their neighbours m - 1 and m + 1: a
  // tie is an odd 54-bit integer h times a power of two. m * 10^e is one for
  // h = t * 5^e and m = t * 2^j; m * 10^-e for m = h * 5^e.
  const auto addTies = [&texts](std::uint64_t m, const std::string &exponent) {
    if (m < 10000000000000000000ULL)
      for (std::uint64_t near : {m - 1, m, m + 1})
        texts.push_back(std::to_string(near) + exponent);
  };
  const std::uint64_t low54 = std::uint64_t{1} << 53, high54 = std::uint64_t{1} << 54;
  for (int e = 0; e <= 23; ++e) {
    std::uint64_t five = 1;
    for (int k = 0; k < e; ++k)
      five *= 5;
    const std::uint64_t lowest = (low54 + five - 1) / five, highest = (high54 - 1) / five;
    for (int n = 0; n < 100 && lowest <= highest; ++n) {
      const std::uint64_t t = (lowest + next(highest - lowest + 1)) | 1;
      if (t * five < low54 || t * five >= high54)
        continue;
      for (int j = 0; j < 11 && (t << j) >> j == t; ++j)
        addTies(t << j, "e" + std::to_string(e));
    }
  }
  for (int e = 1; e <= 4; ++e)
    for (int n = 0; n < 100; ++n) {
      std::uint64_t m = (low54 + next(low54)) | 1;
      for (int k = 0; k < e; ++k)
        m *= 5;
      addTies(m, "e-" + std::to_string(e));
    }
  for (const char *tie : {"4503599627370496.5", "2251799813685248.25", "4503599627370497.5e-20",
                          "9007199254740993e-30", "1.5e-45", "1e-54", "1e54", "1e-55", "1e55"})
    texts.push_back(tie);
  int wrong = 0;
  for (const std::string &t : texts) {
    char *end = nullptr;
    const double want = std::strtod(t.c_str(), &end);
    std::size_t used = 0;
    const double got = NumericPrefix(t, &used);
    if ((std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want) ||
         used != static_cast<std::size_t>(end - t.c_str())) &&
        ++wrong <= 10)
      ADD_FAILURE() << t << ": " << got << " (" << used << " chars) instead of " << want;
  }
  EXPECT_EQ(wrong, 0);
}

// A row of a number table: every field one whole finite number, read as
// NumericPrefix reads it, whichever path converts it.
TEST(NumberFields, EveryFieldWholeAndFiniteOrTheLineIsRefused) {
  struct Case {
    const char *line;
    bool numbers;
  };
  const Case cases[] = {{"1 2 3", true},
                        {"-0.0332475\t0.0433925,7e-3\r", true},
                        {".5 -.25 +4. 1E+22", true},
                        {"123456789012345678901234567890 1e-320", true},
                        {"1,,2  ,3", true},
                        {"", false},
                        {" \t", false},
                        {"1 2x", false},
                        {"1e400", false},
                        {"1 -", false},
                        {"0x10", false},
                        {"nan", false},
                        {"1 inf", false},
                        {"5e", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<double> got = {42};
    EXPECT_EQ(AppendNumberFields(c.line, got), c.numbers);
    if (!c.numbers)
      continue;
    // The same fields split by hand and read one by one.
    std::vector<double> want = {42};
    std::string field;
    for (const char ch : std::string(c.line) + " ")
      if (std::strchr(" \t,\r", ch)) {
        if (!field.empty())
          want.push_back(NumericPrefix(field));
        field.clear();
      } else {
        field += ch;
      }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t n = 0; n < got.size(); ++n)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got[n]), std::bit_cast<std::uint64_t>(want[n])) << n;
  }
}

// Commas between the fields of comma-separated lines stay separators; a
// comma inside a whole number on a line of space-separated fields is a
// decimal comma.
TEST(DecimalComma, OnlyCommasInsideNumbersOfSpacedFieldsCount) {
  const struct {
    const char *line, *field;
  } cases[] = {
      {"0,01943 0,3979 0,02731", "0,01943"},
      {"     0.007    2,108775E+01", "2,108775E+01"},
      {"T\t8.7e-05\t-0,0034", "-0,0034"},
      {"0,702 0 0 0 ", "0,702"},
      {"1,2,3", ""},               // comma-separated integers
      {"0.01943,0.3979,0.02", ""}, // comma-separated reals
      {"1.5, 2e3\t-4", ""},        // a comma and a space
      {"1.5,2 3", ""},             // "1.5" is a number of its own
      {"1e-5,3 4", ""},
      {"5\t0,5.25e-3", ""}, // "5.25e-3" is a number of its own
      {"0,5", ""},          // one field: two comma-separated numbers
      {"a,b 1", ""},
      {"1 , 2", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecimalCommaField(c.line), c.field) << c.line;
}

TEST(ParseNumbers, ReadsWhatFormatG15Writes) {
  const double values[] = {0,
                           1e-7,
                           2,
                           0.5,
                           -123.456,
                           1e15,
                           1e14,
                           1e-5,
                           9.99999999999999e-6,
                           3.14159265358979,
                           -2.5e-300,
                           1.7e308,
                           1.7976931348623157e308,
                           -1.7976931348623157e308};
  for (double v : values) {
    const std::string text = FormatG15(v);
    EXPECT_NEAR(ParseNumbers(text)[0], v, 1e-14 * std::fabs(v)) << text; // 15 digits kept
  }
}

TEST(FormatG15, GeneralFormatWithFifteenDigits) {
  const std::pair<double, const char *> cases[] = {
      {0, "0"},
      {128, "128"},
      {1e-7, "1E-7"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.0000012345, "1.2345E-6"},
      {0.0001234, "0.0001234"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {-1.5e20, "-1.5E20"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {9.99999999999999999e-6, "0.00001"}, // rounds up to the fixed form
      {1e300, "1E300"},
      {1.7976931348623157e308, "1.79769313486231E308"}, // not rounded up beyond the range
      {-1.7976931348623157e308, "-1.79769313486231E308"},
      {1.797693134862305e308, "1.7976931348623E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (auto [v, text] : cases)
    EXPECT_EQ(FormatG15(v), text) << v;
}

TEST(FormatG15, IgnoresTheLocaleDecimalMark) {
  const char *previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(FormatG15(2.5), "2.5");
  EXPECT_DOUBLE_EQ(ParseNumbers("2.5 1e999")[0], 2.5);
  EXPECT_EQ(ParseNumbers("2.5 1e999")[1], HUGE_VAL);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FileNames, BaseNameAndExtension) {
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"c:\\data\\run12.2Du", "run12", ".2Du"},
      {"/data/run12.2Du", "run12", ".2Du"},
      {"run12", "run12", ""},
      {"a.b.c", "a.b", ".c"},
      {"c:\\my.dir\\file", "file", ""}, // a dot in a folder name is no extension
      {"/data/dir/", "", ""},
      {"", "", ""},
  };
  for (auto [path, base, ext] : cases) {
    EXPECT_EQ(BaseName(path), base) << path;
    EXPECT_EQ(ExtOf(path), ext) << path;
  }
}

TEST(FileNames, FileIsReadable) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("dravone_text_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "f.txt";
  { std::ofstream(file) << "x"; }
  EXPECT_TRUE(FileIsReadable(file.string()));
  EXPECT_FALSE(FileIsReadable((dir / "missing.txt").string()));
  EXPECT_FALSE(FileIsReadable(dir.string())); // a folder is not a readable file
  std::filesystem::remove_all(dir);
}

// Every line splitter reads LF, CR LF and lone CR (old Mac) line ends alike,
// from a stream and from text in memory.
TEST(TextLines, LfCrLfAndLoneCrAllEndLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char *name;
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"lf", "a\nb\n\nlast", {"a", "b", "", "last"}},
      {"crlf", "a\r\nb\r\n\r\nlast\r\n", {"a", "b", "", "last"}},
      {"lone cr", "a\rb\r\rlast\r", {"a", "b", "", "last"}},
      {"mixed", "a\r\nb\n\r\nc\rd", {"a", "b", "", "c", "d"}},
      {"cr then lf is one end", "a\r\n\nb", {"a", "", "b"}},
      {"lf then cr is two", "a\n\rb", {"a", "", "b"}},
      {"empty", "", {}},
      {"only ends", "\r\r\n\n", {"", "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    std::string line;
    Lines fromStream;
    while (ReadTextLine(in, line))
      fromStream.push_back(line);
    EXPECT_EQ(fromStream, c.lines);
    EXPECT_EQ(SplitTextLines(c.text), c.lines);
  }
}

TEST(TextLines, ByteOrderMarkIsSkippedOnlyAtTheStart) {
  const std::string bom(kUtf8ByteOrderMark);
  EXPECT_EQ(WithoutByteOrderMark(bom + "x=1;"), "x=1;");
  EXPECT_EQ(WithoutByteOrderMark("x=1;" + bom), "x=1;" + bom);
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB"), "\xEF\xBB");
  const std::string texts[] = {bom + "a\rb", "a\rb",
                               "\xEF\xBB"
                               "a\rb"};
  for (const std::string &text : texts) {
    std::istringstream in(text);
    SkipByteOrderMark(in);
    std::string line;
    ASSERT_TRUE(ReadTextLine(in, line));
    EXPECT_EQ(line, text.starts_with(bom) ? "a" : text.substr(0, text.find('\r')));
    ASSERT_TRUE(ReadTextLine(in, line));
    EXPECT_EQ(line, "b");
  }
  std::istringstream tiny("ab");
  SkipByteOrderMark(tiny); // shorter than a mark: read from the start
  std::string line;
  ASSERT_TRUE(ReadTextLine(tiny, line));
  EXPECT_EQ(line, "ab");
}

// The readers' form: a few fields into a small array, with the count of
// fields holding a number, must agree with ParseNumbers and CountNumbers.
TEST(ParseNumbers, IntoASmallArrayAgreesWithTheFullSplit) {
  std::vector<ParseCase> cases = SplitCases();
  cases.push_back({"", {-9999}});
  cases.push_back({"a b c 1 2 3", {0, 0, 0, 1, 2, 3}}); // numbers only beyond the first fields
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.line);
    const NumberLine full = ParseNumbers(c.line);
    for (std::size_t size : {1u, 3u, 4u, 256u}) {
      std::vector<double> few(size + 1, 77.0); // the element past the span stays untouched
      std::size_t numbers = 0;
      const std::size_t stored = ParseNumbersInto(c.line, std::span(few).first(size), &numbers);
      EXPECT_LE(stored, size);
      EXPECT_EQ(few[size], 77.0);
      for (std::size_t n = 0; n < stored; ++n)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(few[n]), std::bit_cast<std::uint64_t>(full[n]))
            << "field " << n << " of " << size;
      for (std::size_t n = stored; n < size; ++n)
        EXPECT_EQ(full[n], 0) << "field " << n << " beyond the line";
      if (size == 256)
        EXPECT_EQ(static_cast<int>(numbers), CountNumbers(c.line));
      else
        EXPECT_LE(static_cast<int>(numbers), CountNumbers(c.line));
    }
  }
}

// The format built on printf's exact "%.14e" rounding: the text FormatG15
// wrote before it ran on to_chars.
std::string PrintfG15(double v) {
  if (std::isnan(v))
    return "NAN";
  if (std::isinf(v))
    return v > 0 ? "INF" : "-INF";
  if (v == 0)
    return "0";
  char buf[64];
  if (std::fabs(v) > 1.7976931348623e308) {
    std::snprintf(buf, sizeof buf, "%.15e", v);
    char *e = std::strchr(buf, 'e');
    std::memmove(e - 1, e, std::strlen(e) + 1);
  } else {
    std::snprintf(buf, sizeof buf, "%.14e", v);
  }
  std::string_view s(buf);
  const bool negative = s[0] == '-';
  if (negative)
    s.remove_prefix(1);
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c >= '0' && c <= '9')
      digits += c;
  const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::string out = negative ? "-" : "";
  if (exponent < -5 || exponent >= 15) {
    out += digits.substr(0, 1);
    if (digits.size() > 1)
      out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    out += digits.size() <= intDigits
               ? digits + std::string(intDigits - digits.size(), '0')
               : digits.substr(0, intDigits) + "." + digits.substr(intDigits);
  }
  return out;
}

TEST(FormatG15, WritesTheSameBytesAsThePrintfRounding) {
  const double d = std::numeric_limits<double>::denorm_min();
  std::vector<double> values = {1,
                                -1,
                                42,
                                -7,
                                1e14,
                                999999999999999,
                                1e15,
                                123456789012345678.0,
                                0.1 + 0.2,
                                1.0 / 3,
                                -2.0 / 3,
                                1e-5,
                                -1e-5,
                                9.999999999999995e-6,
                                1.5e-5,
                                0.000099999999999999,
                                d,
                                -d,
                                3 * d,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::min() / 3,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                1.797693134862305e308,
                                1.7976931348623e308,
                                5e-324,
                                2.5e-300,
                                1e300,
                                0.5,
                                2.675,
                                1.0000000000000002,
                                0.9999999999999999};
  for (int e = -320; e <= 308; ++e) // each power of ten and its neighbours
    for (double m : {1.0, 9.5, 1.25, 3.0000000000000004})
      values.push_back(m * std::pow(10.0, e));
  for (int i = 1; i < 20000; ++i) { // products and quotients with 16 and 17 digit forms
    values.push_back(i * 0.1);
    values.push_back(i / 3.0);
    values.push_back(i * 1.1e-3 + 0.5);
    values.push_back(1 + i * 5e-16); // digits 16 and 17 around a half unit of the 15th
  }
  std::uint64_t h = 0x9E3779B97F4A7C15ULL; // random bit patterns of every magnitude
  const auto next = [&h] {
    h ^= h << 13;
    h ^= h >> 7;
    h ^= h << 17;
    return h;
  };
  for (int n = 0; n < 200000; ++n)
    values.push_back(std::bit_cast<double>(next()));
  // Decimals of 1 to 17 digits, read from text, at every scale around the
  // fixed-point range (most of them written without generating digits), and
  // their neighbours one unit in the last place away.
  for (int n = 0; n < 200000; ++n) {
    const int digits = 1 + static_cast<int>(next() % 17);
    const int scale = -9 + static_cast<int>(next() % 27);
    std::string text = std::to_string(next() % 100000000000000000ULL).substr(0, digits);
    text += "e" + std::to_string(scale - digits + 1);
    const double v = std::strtod(text.c_str(), nullptr);
    values.push_back(v);
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, HUGE_VAL));
  }
  for (long long p = 1; p <= 1000000000000000LL; p *= 10) // integers near powers of ten
    for (long long d : {-2LL, -1LL, 0LL, 1LL})
      values.push_back(static_cast<double>(p + d));
  int wrong = 0;
  for (double v : values) {
    const std::string want = PrintfG15(v);
    if (FormatG15(v) != want && ++wrong <= 10)
      ADD_FAILURE() << std::hexfloat << v << ": " << FormatG15(v) << " instead of " << want;
    char buf[kG15Chars];
    ASSERT_EQ(std::string(buf, FormatG15To(buf, v)), FormatG15(v));
  }
  EXPECT_EQ(wrong, 0);
}

// A text holding every kind of line end, read in blocks of every size from
// the smallest up, behind a prefix of every length: each line end (a CR LF
// pair among them) falls on each block boundary.
TEST(TextLines, BlockReaderSplitsAtEveryBlockBoundary) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/dravone_block_lines_" + std::to_string(::getpid()) + ".txt";
  const std::string body =
      "1\t2\r\n\r\nthree\rfour\n\n\r\r\nlong line " + std::string(70, 'x') + "\r\nend\r";
  for (const std::string &lead : {std::string(), std::string(kUtf8ByteOrderMark)})
    for (std::size_t pad = 0; pad < 20; ++pad) {
      const std::string text = lead + std::string(pad, 'p') + "\n" + body;
      std::ofstream(path, std::ios::binary) << text;
      const std::vector<std::string> want = SplitTextLines(WithoutByteOrderMark(text));
      for (std::size_t block : {16u, 17u, 19u, 23u, 32u, 64u, 1u << 18}) {
        SCOPED_TRACE("pad " + std::to_string(pad) + ", block " + std::to_string(block));
        BlockLineReader reader(path, block);
        ASSERT_FALSE(reader.failed());
        std::vector<std::string> got;
        std::string_view line;
        while (reader.next(line))
          got.emplace_back(line);
        EXPECT_EQ(got, want);
        EXPECT_EQ(reader.consumed(), text.size());
      }
    }
  std::ofstream(path, std::ios::binary) << "";
  BlockLineReader empty(path, 16);
  std::string_view line;
  EXPECT_FALSE(empty.next(line));
  std::filesystem::remove(path);
  EXPECT_TRUE(BlockLineReader(path).failed());
}

} // namespace

namespace {
// What reading `rows` number lines one after the other gives: the first three
// numbers of each line and the index of the first line holding fewer than two.
struct Rows {
  std::vector<double> numbers;
  RowsRead read;
};
Rows SequentialRows(const std::vector<std::string> &lines, std::size_t rows) {
  Rows want;
  want.read.lines = std::min(rows, lines.size());
  want.read.firstShort = want.read.lines;
  for (std::size_t n = 0; n < want.read.lines; ++n) {
    double v[3] = {};
    ParseNumbersInto(lines[n], v);
    want.numbers.insert(want.numbers.end(), v, v + 3);
    if (CountNumbers(lines[n]) < 2 && want.read.firstShort == want.read.lines)
      want.read.firstShort = n;
  }
  return want;
}
} // namespace

// Number lines read in blocks by several threads against the same lines read
// one by one: block and read-window edges of every size fall on every kind of
// line end (a CR LF pair among them), after a header line read before, in a
// line longer than the window, on a file ending with or without a line end,
// a one-line file and short lines in any block. The reader stands after the
// rows it read.
TEST(TextLines, RowsReadInBlocksEqualLinesReadOneByOne) {
  const std::string path =
      ::testing::TempDir() + "/dravone_rows_" + std::to_string(::getpid()) + ".txt";
  const std::string body = "1\t2\t3\r\n4,5,6\n 7 8 9\r10 11\r\n\r\n12 x 13\n" +
                           std::string(50, ' ') + "19 20 21\n1e3 -2.5 .5 99\r\r\n14 15 16\n17 18";
  const std::vector<std::string> texts = {
      "header\r\n" + body,      std::string(kUtf8ByteOrderMark) + "header\n" + body + "\r\n",
      "header\n" + body + "\r", "header\n5 6 7",
      "header\r\n5 6 7\r\n",
  };
  for (const std::string &text : texts) {
    std::ofstream(path, std::ios::binary) << text;
    const std::vector<std::string> all = SplitTextLines(WithoutByteOrderMark(text));
    const std::vector<std::string> lines(all.begin() + 1, all.end());
    for (std::size_t rows : {std::size_t{1}, std::size_t{4}, lines.size(), lines.size() + 3})
      for (unsigned threads : {1u, 2u, 3u})
        for (std::size_t block = 1; block <= 24; block += block < 16 ? 1 : (1u << 18) - 16) {
          SCOPED_TRACE(std::to_string(text.size()) + " bytes, " + std::to_string(rows) + " rows, " +
                       std::to_string(threads) + " threads, blocks of " + std::to_string(block));
          const Rows want = SequentialRows(lines, rows);
          std::vector<double> got(want.numbers.size(), -1);
          BlockLineReader reader(path, 16);
          std::string_view line;
          ASSERT_TRUE(reader.next(line));
          ASSERT_EQ(line, "header");
          const RowsRead read = reader.readRows(
              rows, {3, 2},
              [&](std::size_t first, std::size_t count, const double *v) {
                for (; count > 0; --count, ++first, v += kMaxRowColumns)
                  std::copy(v, v + 3, got.begin() + static_cast<std::ptrdiff_t>(3 * first));
              },
              threads, block);
          EXPECT_EQ(read.lines, want.read.lines);
          EXPECT_EQ(read.firstShort, want.read.firstShort);
          EXPECT_EQ(got, want.numbers);
          if (rows < lines.size()) {
            ASSERT_TRUE(reader.next(line));
            EXPECT_EQ(line, lines[rows]);
          } else {
            EXPECT_FALSE(reader.next(line));
          }
        }
  }
  std::filesystem::remove(path);
}
