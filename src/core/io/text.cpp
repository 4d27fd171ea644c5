#include "io/text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <exception>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "io/file_access.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravone {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first CR or LF at or after `p`, or `end`. Text lines are short, so
// sixteen bytes are looked at together where the processor allows.
const char *findLineEnd(const char *p, const char *end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    if (hits != 0)
      return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  while (p < end && *p != '\n' && *p != '\r')
    ++p;
  return p;
}

// Line ends in a text: line feeds and carriage returns not followed by a
// line feed (a CR LF pair is one line end). A CR at the very end counts as
// a line end of its own.
std::size_t countLineEnds(std::string_view text) {
  std::size_t ends = 0;
  const char *p = text.data();
  const char *const end = p + text.size();
#if defined(__SSE2__)
  // Per-byte counters in vectors (each compare adds 1 as -(-1)), summed
  // before they can overflow.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  while (end - p > 16) {
    __m128i counts = zero;
    for (int k = 0; k < 127 && end - p > 16; ++k, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
      const __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, lf));
      counts = _mm_sub_epi8(counts, loneCr);
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < end; ++p)
    ends += *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'));
  return ends;
}

bool isSeparator(char c) { return c == '\t' || c == ',' || c == ' '; }

// A decimal text whose value lies outside the double range converts to
// infinity (huge magnitude) or zero (tiny magnitude), whatever the locale.
double outOfRangeValue(std::string_view digitsText) {
  const std::size_t e = digitsText.find_first_of("eE");
  const std::string_view mantissa = digitsText.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    const std::string_view ex = digitsText.substr(e + 1);
    const bool neg = !ex.empty() && ex[0] == '-';
    for (char c : ex)
      if (isDigit(c) && exponent < 1000000000LL)
        exponent = exponent * 10 + (c - '0');
    if (neg)
      exponent = -exponent;
  }
  // Decimal exponent of the leading significant digit.
  const std::size_t point = mantissa.find('.');
  const std::size_t intLen = point == std::string_view::npos ? mantissa.size() : point;
  long long lead = 0;
  bool found = false;
  for (std::size_t i = 0; i < mantissa.size() && !found; ++i) {
    if (!isDigit(mantissa[i]) || mantissa[i] == '0')
      continue;
    found = true;
    lead =
        i < intLen ? static_cast<long long>(intLen - i) - 1 : -static_cast<long long>(i - intLen);
  }
  if (!found)
    return 0;
  return lead + exponent > 0 ? HUGE_VAL : 0.0;
}
} // namespace

namespace {
// Powers of ten that doubles hold exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The eight bytes at `p` as a number when all of them are digits (the first
// the most significant), converted in three steps instead of eight.
inline bool eightDigits(const char *p, std::uint64_t &value) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big)
    w = __builtin_bswap64(w);
  // Each byte a digit: its high half 3, and still 3 once 6 is added.
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kZeros = 0x3030303030303030;
  if ((w & kHigh) != kZeros || ((w + 0x0606060606060606) & kHigh) != kZeros)
    return false;
  w -= kZeros;
  w = w * 10 + (w >> 8); // two-digit numbers in every other byte
  w = (((w & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((w >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  value = w;
  return true;
}

// The same for four bytes: after eight digits at a time, at most seven are
// left, so one step of four leaves at most three for the digit loop.
inline bool fourDigits(const char *p, std::uint32_t &value) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big)
    w = __builtin_bswap32(w);
  if ((w & 0xF0F0F0F0u) != 0x30303030u || ((w + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u)
    return false;
  w -= 0x30303030u;
  w = w * 10 + (w >> 8); // two-digit numbers in bytes 0 and 2
  value = (w & 0xFF) * 100 + ((w >> 16) & 0xFF);
  return true;
}

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
// Powers of ten that the 64-bit significand of the x87 extended format holds
// exactly (5^27 < 2^64).
constexpr long double kExtendedPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                           1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                           1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                           1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
constexpr int kExtendedStep = 27;

// m * 10^e for an integer m below 2^64 and |e| up to twice kExtendedStep,
// correctly rounded to a double, or false when it cannot tell. m is exact in
// the extended format and so are the powers up to 10^27: one multiplication
// or division rounds to 64 bits, the x87 unit's default precision (two for
// |e| beyond 27, each off by at most 2^-64 relative, so at most two units of
// the 64th bit in all). Rounding that to the double's 53 bits is then the
// rounding of the exact value unless the eleven bits cut off lie within
// that error of one half: those few numbers (and exact ties) take the
// general path.
bool extendedDecimal(std::uint64_t m, int e, double &value) {
  if (e < -2 * kExtendedStep || e > 2 * kExtendedStep)
    return false;
  if (m == 0) {
    value = 0;
    return true;
  }
  auto r = static_cast<long double>(m);
  unsigned slack = 1;
  if (e < -kExtendedStep || e > kExtendedStep) {
    r = e < 0 ? r / kExtendedPowers[kExtendedStep] : r * kExtendedPowers[kExtendedStep];
    e += e < 0 ? kExtendedStep : -kExtendedStep;
    slack = 3;
  }
  r = e < 0 ? r / kExtendedPowers[-e] : r * kExtendedPowers[e];
  std::uint64_t significand;
  std::memcpy(&significand, &r, sizeof significand); // the low 8 bytes on x86
  const unsigned cut = static_cast<unsigned>(significand & 0x7FF);
  if (cut + slack >= 0x400 && cut <= 0x400 + slack)
    return false;
  value = static_cast<double>(r);
  return true;
}
#else
bool extendedDecimal(std::uint64_t, int, double &) { return false; }
#endif

// The number at `p` (digits, an optional fraction and exponent, as from_chars
// reads it) when its digits make an integer m of at most 19 digits, rounded
// as from_chars rounds it. When m is up to 2^53 and its decimal exponent e
// lies within +-22, m and 10^|e| are exact doubles and one multiplication or
// division rounds m * 10^e correctly; other exponents up to +-54 take the
// extended format where it tells the rounding (see extendedDecimal).
// Returns the end of the number, or nullptr for any other number.
const char *readShortDecimal(const char *p, const char *end, double &value) {
  std::uint64_t m = 0;
  int digits = 0, exponent = 0;
  for (; p < end && isDigit(*p); ++p, ++digits)
    m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  if (p < end && *p == '.') {
    ++p;
    // Fractions are often long: eight of their digits at a time while there
    // are eight, then four (m wraps only past 19 digits, refused below).
    for (std::uint64_t eight = 0; end - p >= 8 && eightDigits(p, eight);
         p += 8, digits += 8, exponent -= 8)
      m = m * 100000000 + eight;
    if (std::uint32_t four = 0; end - p >= 4 && fourDigits(p, four)) {
      m = m * 10000 + four;
      p += 4;
      digits += 4;
      exponent -= 4;
    }
    for (; p < end && isDigit(*p); ++p, ++digits, --exponent)
      m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (digits > 19)
    return nullptr; // m may have wrapped
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char *q = p + 1;
    const bool negative = q < end && *q == '-';
    if (q < end && (*q == '+' || *q == '-'))
      ++q;
    if (q < end && isDigit(*q)) {
      int e = 0;
      for (; q < end && isDigit(*q); ++q)
        if ((e = e * 10 + (*q - '0')) > 1000)
          return nullptr;
      exponent += negative ? -e : e;
      p = q;
    }
  }
  if (m <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    const auto mantissa = static_cast<double>(m);
    value = exponent < 0 ? mantissa / kExactPowers[-exponent] : mantissa * kExactPowers[exponent];
    return p;
  }
  return extendedDecimal(m, exponent, value) ? p : nullptr;
}
} // namespace

double NumericPrefix(std::string_view t, std::size_t *used) {
  std::size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-'))
    negative = t[p++] == '-';
  const std::size_t mantissaStart = p;
  // Most numbers are short decimals that start with a digit: readShortDecimal
  // reads the same digits, fraction and exponent as the scan below and
  // converts them exactly in the same pass.
  double v = 0;
  if (p < t.size() && isDigit(t[p]))
    if (const char *shortEnd = readShortDecimal(t.data() + p, t.data() + t.size(), v)) {
      if (used)
        *used = static_cast<std::size_t>(shortEnd - t.data());
      return negative ? -v : v;
    }
  std::size_t digits = 0;
  while (p < t.size() && isDigit(t[p]))
    ++p, ++digits;
  if (p < t.size() && t[p] == '.') {
    ++p;
    while (p < t.size() && isDigit(t[p]))
      ++p, ++digits;
  }
  if (digits == 0) {
    if (used)
      *used = 0;
    return 0;
  }
  std::size_t end = p;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < t.size() && (t[q] == '+' || t[q] == '-'))
      ++q;
    if (q < t.size() && isDigit(t[q])) {
      while (q < t.size() && isDigit(t[q]))
        ++q;
      end = q;
    }
  }
  if (used)
    *used = end;
  // The sign is applied below (from_chars takes no leading "+"). The text is
  // converted in place; only a mantissa starting with "." gets a leading 0 in
  // a copy, as not every from_chars takes a bare "." mantissa.
  std::string_view number = t.substr(mantissaStart, end - mantissaStart);
  std::string copy;
  if (number[0] == '.') {
    copy.reserve(number.size() + 1);
    copy += '0';
    copy += number;
    number = copy;
  }
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  (void)ptr;
  if (ec == std::errc::result_out_of_range)
    v = outOfRangeValue(number);
  return negative ? -v : v;
}

namespace {
bool isFieldSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// AppendNumberFields, with the short decimals converted here rather than
// through NumericPrefix: a table of numbers is mostly made of them.
template <class Values> bool appendNumberFields(std::string_view line, Values &values) {
  const std::size_t before = values.size();
  const char *p = line.data();
  const char *const end = p + line.size();
  for (;;) {
    while (p < end && isFieldSeparator(*p))
      ++p;
    if (p == end)
      break;
    // No number holds a separator, so the numeric prefix of the rest of the
    // line is that of the field: the field is a number when the prefix ends
    // where the field does. Reading on from the prefix finds the field's end
    // in the same pass.
    const char *digits = p;
    const bool negative = *digits == '-';
    if (*digits == '+' || *digits == '-')
      ++digits;
    double v = 0;
    const char *next =
        digits < end && isDigit(*digits) ? readShortDecimal(digits, end, v) : nullptr;
    if (next) {
      v = negative ? -v : v;
    } else {
      std::size_t used = 0;
      v = NumericPrefix({p, static_cast<std::size_t>(end - p)}, &used);
      if (used == 0)
        return false;
      next = p + used;
    }
    p = next;
    if ((p < end && !isFieldSeparator(*p)) || !std::isfinite(v))
      return false;
    values.push_back(v);
  }
  return values.size() > before;
}
} // namespace

bool AppendNumberFields(std::string_view line, std::vector<double> &values) {
  return appendNumberFields(line, values);
}

bool AppendNumberFields(std::string_view line,
                        std::vector<double, LargeAllocator<double>> &values) {
  return appendNumberFields(line, values);
}

namespace {
bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether the comma at `at` of `field` stands between digits, the ones before
// it a whole number of their own (at the field's start, after a sign that is
// not an exponent's, or after another comma) and the ones after it not
// followed by a decimal point ("2,5.25e-3" is 2 and 5.25e-3).
bool decimalCommaAt(std::string_view field, std::size_t at) {
  if (at == 0 || at + 1 >= field.size() || !isDigit(field[at - 1]) || !isDigit(field[at + 1]))
    return false;
  std::size_t after = at + 1;
  while (after < field.size() && isDigit(field[after]))
    ++after;
  if (after < field.size() && field[after] == '.')
    return false;
  std::size_t k = at;
  while (k > 0 && isDigit(field[k - 1]))
    --k;
  if (k == 0 || field[k - 1] == ',')
    return true;
  if (field[k - 1] == '+' || field[k - 1] == '-')
    return k == 1 || (field[k - 2] != 'e' && field[k - 2] != 'E');
  return false;
}
} // namespace

std::string_view DecimalCommaField(std::string_view line) {
  if (line.find(',') == std::string_view::npos)
    return {};
  std::string_view found;
  bool spaced = false; // two fields apart by spaces or tabs only
  char previousEnd = 0;
  for (std::size_t p = 0; p < line.size();) {
    while (p < line.size() && isBlankChar(line[p]))
      ++p;
    if (p == line.size())
      break;
    const std::size_t start = p;
    while (p < line.size() && !isBlankChar(line[p]))
      ++p;
    const std::string_view field = line.substr(start, p - start);
    spaced = spaced || (previousEnd != 0 && previousEnd != ',' && field.front() != ',');
    previousEnd = field.back();
    for (std::size_t c = field.find(','); found.empty() && c != std::string_view::npos;
         c = field.find(',', c + 1))
      if (decimalCommaAt(field, c))
        found = field;
    if (spaced && !found.empty())
      return found;
  }
  return {};
}

std::string DecimalCommaProblem(std::string_view field) {
  return "\"" + std::string(field) +
         "\" is written with a decimal comma (numbers are read with \".\")";
}

std::size_t ParseNumbersInto(std::string_view line, std::span<double> out, std::size_t *numbers) {
  std::size_t n = 0, found = 0;
  if (line.empty()) {
    if (!out.empty())
      out[n++] = -9999;
  } else {
    const char *p = line.data();
    const char *const end = p + line.size();
    while (n < out.size()) {
      while (p < end && *p == ' ')
        ++p;
      const char *const start = p;
      // A field starting with digits is converted in the same pass that finds
      // its end: from_chars reads exactly the number NumericPrefix would and
      // stops before any separator. Other fields (a leading ".", a value
      // beyond the double range, no number) take the general path.
      const char *digits = start;
      if (digits < end && (*digits == '+' || *digits == '-'))
        ++digits;
      double value = 0;
      std::from_chars_result r{start, std::errc::invalid_argument};
      if (digits < end && isDigit(*digits)) {
        r.ptr = readShortDecimal(digits, end, value);
        r = r.ptr ? std::from_chars_result{r.ptr, std::errc()}
                  : std::from_chars(digits, end, value);
      }
      p = r.ec == std::errc() ? r.ptr : start;
      while (p < end && !isSeparator(*p))
        ++p;
      if (r.ec == std::errc()) {
        out[n++] = *start == '-' ? -value : value;
        ++found;
      } else {
        std::size_t used = 0;
        out[n++] = NumericPrefix({start, static_cast<std::size_t>(p - start)}, &used);
        found += used > 0 ? 1 : 0;
      }
      if (p >= end)
        break;
      ++p;
    }
  }
  if (numbers)
    *numbers = found;
  return n;
}

NumberLine ParseNumbers(std::string_view line) {
  NumberLine out{};
  ParseNumbersInto(line, out);
  return out;
}

namespace {
std::size_t nameStart(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}
} // namespace

std::string BaseName(std::string_view path) {
  std::string_view name = path.substr(nameStart(path));
  const std::size_t dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string ExtOf(std::string_view path) {
  std::string_view name = path.substr(nameStart(path));
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

bool FileIsReadable(const std::string &path) {
  std::error_code ec;
  // A folder opens as a stream on POSIX systems but is no file to read.
  if (std::filesystem::is_directory(path, ec))
    return false;
  std::ifstream f(path, std::ios::binary);
  return f.good();
}

namespace {
char *writeText(char *out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Significant digits and decimal exponent of a number in the scientific form
// of to_chars, written without its sign.
struct Decimal {
  char digits[24];
  std::size_t count = 0;
  int exponent = 0;
};

Decimal readScientific(const char *p, const char *end) {
  Decimal d;
  for (; *p != 'e'; ++p)
    if (isDigit(*p))
      d.digits[d.count++] = *p;
  ++p; // the 'e'
  if (*p == '+')
    ++p;
  std::from_chars(p, end, d.exponent);
  return d;
}

// Rounds the shortest digits of a normal double to 15 where that gives the
// rounding of the double itself. The double lies within half a unit in its
// last place (2^-53 relative) of its shortest form, which is at most 0.111
// of a unit of the 15th digit: the digits beyond the 15th decide unless they
// lie between .38 and .62 of that unit. False in that case.
bool roundShortestTo15(Decimal &d) {
  if (d.count <= 15)
    return true;
  const int tail = (d.digits[15] - '0') * 10 + (d.count > 16 ? d.digits[16] - '0' : 0);
  if (tail >= 38 && tail <= 62)
    return false;
  d.count = 15;
  if (tail > 62) {
    std::size_t k = 15;
    while (k > 0 && d.digits[k - 1] == '9')
      d.digits[--k] = '0';
    if (k == 0) { // 9.99...9 rounds to 10.00...0
      d.digits[0] = '1';
      ++d.exponent;
    } else {
      ++d.digits[k - 1];
    }
  }
  return true;
}
} // namespace

namespace {
constexpr long long kMax15Digits = 999999999999999;

// Most numbers written are decimals of at most 15 significant digits (counts,
// steps, values read from text). Such a decimal D converts to one double v,
// and v rounded to 15 digits gives D back: v lies within 2^-53 (relative)
// of D, less than half the spacing of 15-digit decimals. So when an integer
// N < 10^15 and a power 10^k give N / 10^k == v (both exact, the division
// rounded once), N holds the 15-digit form of v; no digit generation is
// needed. False when v is no such decimal in the fixed-point range
// [1e-5, 1e15) (the general path decides then).
// Takes `step` zero digits off the end of n while it has them and decimals
// remain (constant divisors: multiplications, not divisions).
template <int step, long long factor> void stripZeros(long long &n, int &decimals) {
  while (decimals >= step && n % factor == 0)
    n /= factor, decimals -= step;
}

bool writeShortDecimal(char *&out, double magnitude) {
  if (!(magnitude >= 1e-5 && magnitude < 1e15))
    return false;
  // Decimal exponent d of the leading digit, first from the binary exponent;
  // an estimate off by one only makes the check below fail.
  const int binary =
      static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1022;
  int d = (binary * 1233 >> 12) - 1; // about (binary - 1) * log10(2)
  if (d < -5)
    d = -5;
  while (d < 14 && magnitude >= kExactPowers[d + 1 + 5] * 1e-5)
    ++d;
  const int k = 14 - d; // N gets 15 digits
  if (k < 0 || k > 22)
    return false;
  const double scaled = magnitude * kExactPowers[k];
  if (!(scaled < 1e15))
    return false;
  auto n = static_cast<long long>(scaled + 0.5);
  if (n > kMax15Digits || static_cast<double>(n) / kExactPowers[k] != magnitude)
    return false;
  // Without trailing zero decimals, taken off in large steps first.
  int decimals = k;
  stripZeros<8, 100000000>(n, decimals);
  stripZeros<4, 10000>(n, decimals);
  stripZeros<2, 100>(n, decimals);
  stripZeros<1, 10>(n, decimals);
  char digits[16];
  const auto count =
      static_cast<int>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  if (decimals == 0) {
    out = writeText(out, {digits, static_cast<std::size_t>(count)});
  } else if (count > decimals) {
    out = writeText(out, {digits, static_cast<std::size_t>(count - decimals)});
    *out++ = '.';
    out = writeText(out, {digits + count - decimals, static_cast<std::size_t>(decimals)});
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int z = count; z < decimals; ++z)
      *out++ = '0';
    out = writeText(out, {digits, static_cast<std::size_t>(count)});
  }
  return true;
}
} // namespace

char *FormatG15To(char *out, double v) {
  if (std::isnan(v))
    return writeText(out, "NAN");
  if (std::isinf(v))
    return writeText(out, v > 0 ? "INF" : "-INF");
  if (v == 0)
    return writeText(out, "0");
  if (v < 0)
    *out++ = '-';
  const double magnitude = std::fabs(v);
  if (writeShortDecimal(out, magnitude))
    return out;
  // 15 significant digits, from the shortest form where that decides the
  // rounding (see roundShortestTo15), else by rounding to that precision.
  // Subnormal numbers carry fewer bits than the bound assumes.
  char buf[40];
  Decimal d;
  bool rounded = false;
  if (magnitude >= std::numeric_limits<double>::min() && magnitude <= 1.7976931348623e308) {
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    d = readScientific(buf, res.ptr);
    rounded = roundShortestTo15(d);
  }
  if (!rounded && magnitude > 1.7976931348623e308) {
    // Rounding to 15 digits next to the largest double would write a number
    // that reads back as infinity: keep 16 digits and cut the last one.
    const auto res =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 15);
    d = readScientific(buf, res.ptr);
    d.count = 15;
  } else if (!rounded) {
    const auto res =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    d = readScientific(buf, res.ptr);
  }
  // Without trailing zero digits.
  std::size_t count = d.count;
  while (count > 1 && d.digits[count - 1] == '0')
    --count;
  const char *const digits = d.digits;
  const int exponent = d.exponent;

  // Decided on the rounded value, so 9.9999999999999999E-6 prints as 0.00001.
  if (exponent < -5 || exponent >= 15) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = writeText(out, {digits + 1, count - 1});
    }
    *out++ = 'E';
    out = std::to_chars(out, out + 8, exponent).ptr;
  } else if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int z = 0; z < -exponent - 1; ++z)
      *out++ = '0';
    out = writeText(out, {digits, count});
  } else {
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (count <= intDigits) {
      out = writeText(out, {digits, count});
      for (std::size_t z = count; z < intDigits; ++z)
        *out++ = '0';
    } else {
      out = writeText(out, {digits, intDigits});
      *out++ = '.';
      out = writeText(out, {digits + intDigits, count - intDigits});
    }
  }
  return out;
}

std::string FormatG15(double v) {
  char buf[kG15Chars];
  return std::string(buf, FormatG15To(buf, v));
}

bool ReadTextLine(std::istream &in, std::string &line) {
  using traits = std::istream::traits_type;
  line.clear();
  const std::istream::sentry ok(in, true);
  if (!ok)
    return false;
  std::streambuf &buf = *in.rdbuf();
  for (bool any = false;; any = true) {
    const traits::int_type c = buf.sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      return any;
    }
    if (c == '\n')
      return true;
    if (c == '\r') {
      if (buf.sgetc() == '\n')
        buf.sbumpc();
      return true;
    }
    line.push_back(traits::to_char_type(c));
  }
}

bool NextTextLine(std::string_view text, std::size_t &pos, std::string_view &line) {
  if (pos >= text.size())
    return false;
  const std::size_t end = static_cast<std::size_t>(
      findLineEnd(text.data() + pos, text.data() + text.size()) - text.data());
  line = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size() && text[pos++] == '\r' && pos < text.size() && text[pos] == '\n')
    ++pos;
  return true;
}

namespace {
std::unique_ptr<char[], FreeLargeBlock> lineBuffer(std::size_t bytes) {
  return std::unique_ptr<char[], FreeLargeBlock>(static_cast<char *>(AllocateLarge(bytes)));
}
} // namespace

BlockLineReader::BlockLineReader(const std::string &path, std::size_t blockBytes)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      capacity_(std::max<std::size_t>(blockBytes, 16)) {
  failed_ = fd_ < 0;
  // A file that fills the buffer gets it on a huge page, of which only the
  // first `capacity_` bytes are used (they stay in the cache): one page fault
  // instead of one per 4 KiB, each of which costs more than the zeroing of
  // the whole huge page on a virtual machine. A smaller file touches only
  // the pages its bytes reach.
  struct stat info {};
  const bool fills = !failed_ && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) &&
                     static_cast<std::uintmax_t>(info.st_size) >= capacity_;
  buf_ = lineBuffer(fills ? std::max(capacity_, kHugePageBytes) : capacity_);
}

BlockLineReader::~BlockLineReader() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool BlockLineReader::refill() {
  if (eof_ || failed_)
    return false;
  // The unread bytes move to the front; a buffer they fill doubles.
  if (begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    auto bigger = lineBuffer(capacity_ * 2);
    std::memcpy(bigger.get(), buf_.get(), end_);
    buf_ = std::move(bigger);
    capacity_ *= 2;
  }
  for (;;) {
    const long got = readSome(buf_.get() + end_, capacity_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      break;
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    if (errno != EINTR) {
      failed_ = true;
      return false;
    }
  }
  if (!started_ && end_ - begin_ >= kUtf8ByteOrderMark.size()) {
    started_ = true;
    if (std::string_view(buf_.get(), kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
      begin_ += kUtf8ByteOrderMark.size();
      consumed_ += kUtf8ByteOrderMark.size();
    }
  } else if (eof_) {
    started_ = true; // a file shorter than the mark holds none
  }
  return true;
}

long BlockLineReader::readSome(char *to, std::size_t bytes) {
  bytes = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, stop_ - position_));
  if (bytes == 0)
    return 0;
  const ssize_t got = ::read(fd_, to, bytes);
  if (got > 0)
    position_ += static_cast<std::uint64_t>(got);
  return static_cast<long>(got);
}

bool BlockLineReader::startAt(std::uint64_t offset) {
  if (failed_ || position_ != 0 || started_)
    return false;
  if (offset > 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    failed_ = true;
    return false;
  }
  position_ = offset;
  consumed_ = static_cast<std::size_t>(offset);
  started_ = offset > 0;
  return true;
}

bool BlockLineReader::stopAt(std::uint64_t offset) {
  if (offset < position_)
    return false;
  stop_ = offset;
  return true;
}

bool BlockLineReader::next(std::string_view &line) {
  if (failed_)
    return false;
  std::size_t scanned = begin_; // bytes before this hold no line end
  for (;;) {
    if (!started_ && !eof_) {
      // The byte-order mark is looked for once its three bytes are in.
      const std::size_t offset = scanned - begin_;
      if (!refill())
        return false;
      scanned = begin_ + offset;
      continue;
    }
    const char *const base = buf_.get();
    const char *const end = base + end_;
    const char *const p = findLineEnd(base + scanned, end);
    if (p < end && !(*p == '\r' && p + 1 == end && !eof_)) {
      // A CR at the end of the bytes read so far waits for the next block:
      // an LF there makes it one CR LF line end.
      const std::size_t length = static_cast<std::size_t>(p - (base + begin_));
      line = std::string_view(base + begin_, length);
      std::size_t next = begin_ + length + 1;
      if (*p == '\r' && next < end_ && base[next] == '\n')
        ++next;
      consumed_ += next - begin_;
      begin_ = next;
      return true;
    }
    if (eof_) {
      if (begin_ == end_)
        return false;
      line = std::string_view(base + begin_, end_ - begin_);
      consumed_ += end_ - begin_;
      begin_ = end_;
      return true;
    }
    const std::size_t offset = static_cast<std::size_t>(p - base) - begin_;
    if (!refill())
      return false;
    scanned = begin_ + offset;
  }
}

namespace {

// Splits one line of a row block into `numbers`; false for a short line, and
// for a line holding a decimal comma.
bool parseRow(std::string_view line, const RowShape &shape, double *numbers) {
  std::fill_n(numbers, shape.columns, 0.0);
  if (line.size() > shape.usedChars)
    line = line.substr(0, shape.usedChars);
  std::size_t found = 0;
  ParseNumbersInto(line, {numbers, shape.columns}, &found);
  if (!DecimalCommaField(line).empty())
    return false;
  return shape.needed == 0 || found >= shape.needed ||
         static_cast<std::size_t>(CountNumbers(line)) >= shape.needed;
}

// Lines parsed into a small buffer and handed to the sink a batch at a time.
class RowBatch {
public:
  RowBatch(RowSink sink, void *context) : sink_(sink), context_(context) {}
  double *slot(std::size_t row) {
    if (used_ == kRows)
      flush();
    if (used_ == 0)
      first_ = row;
    return numbers_ + used_++ * kMaxRowColumns;
  }
  void flush() {
    if (used_ > 0)
      sink_(context_, first_, used_, numbers_);
    used_ = 0;
  }

private:
  static constexpr std::size_t kRows = 256;
  RowSink sink_;
  void *context_;
  std::size_t first_ = 0, used_ = 0;
  double numbers_[kRows * kMaxRowColumns];
};

} // namespace

namespace {

// A buffer of the file's text for readRows, on huge pages when large,
// growing for a line longer than itself.
class TextWindow {
public:
  explicit TextWindow(std::size_t bytes)
      : data_(static_cast<char *>(AllocateLarge(bytes))), size_(bytes) {}
  ~TextWindow() { FreeLarge(data_); }
  TextWindow(const TextWindow &) = delete;
  TextWindow &operator=(const TextWindow &) = delete;

  char *data() { return data_; }
  std::size_t size() const { return size_; }
  void grow() {
    TextWindow bigger(size_ * 2);
    std::memcpy(bigger.data_, data_, size_);
    std::swap(data_, bigger.data_);
    std::swap(size_, bigger.size_);
  }

private:
  char *data_ = nullptr;
  std::size_t size_ = 0;
};

// The length of the part of `text` made of whole lines: up to its last line
// end, where a CR at the very end may still be the first half of a CR LF.
std::size_t wholeLines(std::string_view text) {
  if (!text.empty() && text.back() == '\n')
    return text.size();
  for (std::size_t k = text.size() < 2 ? 0 : text.size() - 1; k > 0; --k)
    if (text[k - 1] == '\n' || text[k - 1] == '\r')
      return k;
  return 0;
}

// The position just after the first line end at or after `pos` (a CR LF pair
// whole), or the end of the text.
std::size_t afterLineEnd(std::string_view text, std::size_t pos) {
  const std::size_t end = static_cast<std::size_t>(
      findLineEnd(text.data() + pos, text.data() + text.size()) - text.data());
  if (end == text.size())
    return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
    return end + 2;
  return end + 1;
}

// Lines of a part of a text that starts at a line start and, unless it is
// the last part, ends just after a line end.
std::size_t countLines(std::string_view part, bool last) {
  std::size_t lines = countLineEnds(part);
  if (last && !part.empty() && part.back() != '\n' && part.back() != '\r')
    ++lines; // the last line without its end
  return lines;
}

} // namespace

RowsRead BlockLineReader::readRowsByLines(std::size_t rows, const RowShape &shape, RowSink sink,
                                          void *context) {
  RowsRead read;
  RowBatch batch(sink, context);
  std::string_view line;
  bool allFull = true;
  while (read.lines < rows && next(line)) {
    if (!parseRow(line, shape, batch.slot(read.lines)) && allFull) {
      read.firstShort = read.lines;
      allFull = false;
    }
    ++read.lines;
  }
  batch.flush();
  if (allFull)
    read.firstShort = read.lines;
  return read;
}

namespace {

// Lines of a text of whole lines parsed in blocks of about blockBytes on up
// to `threads` threads (see BlockLineReader::readRows). `firstLine` is the
// index of its first line; lines from `rows` on are counted, not parsed.
struct WindowRows {
  std::size_t lines = 0;             // every line of the text
  std::size_t firstShort = SIZE_MAX; // index of the first short line
  std::size_t end = 0;               // just after the line of index rows - 1, if here
};
WindowRows parseWindow(std::string_view text, std::size_t firstLine, std::size_t rows,
                       const RowShape &shape, RowSink sink, void *context, unsigned threads,
                       std::size_t blockBytes, bool last) {
  // Blocks, each ending just after a line end. A thread takes the next block,
  // counts its lines (which brings it into the cache), waits until the lines
  // before the block are known, publishes the index after its lines and
  // parses the block: blocks are parsed side by side, each knowing the index
  // of its first line.
  if (threads <= 1 || text.size() <= blockBytes) {
    // One thread: the lines are numbered as they are parsed.
    WindowRows read;
    RowBatch batch(sink, context);
    std::size_t pos = 0, row = firstLine;
    std::string_view line;
    while (row < rows && NextTextLine(text, pos, line)) {
      if (!parseRow(line, shape, batch.slot(row)) && read.firstShort == SIZE_MAX)
        read.firstShort = row;
      ++row;
    }
    batch.flush();
    read.lines = row - firstLine; // every line, unless `rows` came first
    read.end = pos;
    return read;
  }
  std::vector<std::size_t> bounds{0};
  while (bounds.back() < text.size())
    bounds.push_back(afterLineEnd(text, std::min(bounds.back() + blockBytes, text.size()) - 1));
  const std::size_t blocks = bounds.size() - 1;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, blocks));

  struct Block {
    bool known = false; // firstLine is set (under `lock`)
    std::size_t firstLine = 0, firstShort = SIZE_MAX, end = 0;
  };
  std::vector<Block> done(blocks + 1);
  done[0].known = true;
  done[0].firstLine = firstLine;
  std::atomic<std::size_t> nextBlock{0};
  std::mutex lock;
  std::condition_variable known;
  bool stop = false; // a thread failed (under `lock`)
  const auto work = [&] {
    RowBatch batch(sink, context);
    for (std::size_t b; (b = nextBlock++) < blocks;) {
      const std::string_view own = text.substr(bounds[b], bounds[b + 1] - bounds[b]);
      const std::size_t lines = countLines(own, last && b + 1 == blocks);
      std::size_t first = 0;
      {
        std::unique_lock hold(lock);
        known.wait(hold, [&] { return done[b].known || stop; });
        if (stop)
          return;
        first = done[b].firstLine;
        done[b + 1].firstLine = first + lines;
        done[b + 1].known = true;
      }
      known.notify_all();
      std::size_t pos = 0, row = first;
      std::string_view line;
      while (row < rows && NextTextLine(own, pos, line)) {
        if (!parseRow(line, shape, batch.slot(row)) && done[b].firstShort == SIZE_MAX)
          done[b].firstShort = row;
        ++row;
      }
      batch.flush();
      done[b].end = bounds[b] + pos;
    }
  };
  // A block left unparsed by a failing thread would keep the others waiting.
  std::exception_ptr error;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      {
        const std::lock_guard hold(lock);
        error = std::current_exception();
        stop = true;
      }
      known.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t)
    helpers.emplace_back(guarded);
  guarded();
  for (std::thread &t : helpers)
    t.join();
  if (error)
    std::rethrow_exception(error);

  WindowRows read;
  read.lines = done[blocks].firstLine - firstLine;
  for (std::size_t b = 0; b < blocks; ++b) {
    read.firstShort = std::min(read.firstShort, done[b].firstShort);
    if (done[b].firstLine < rows)
      read.end = done[b].end;
  }
  return read;
}

} // namespace

RowsRead BlockLineReader::readRows(std::size_t rows, const RowShape &shape, RowSink sink,
                                   void *context, unsigned threads, std::size_t blockBytes) {
  if (shape.columns > kMaxRowColumns)
    throw std::invalid_argument("too many columns for a row block");
  while (!started_ && !failed_ && refill()) {
  } // the byte-order mark is looked at first
  if (rows == 0 || failed_)
    return readRowsByLines(rows, shape, sink, context);
  blockBytes = std::max<std::size_t>(blockBytes, 1);
  if (threads == 0)
    threads = std::max(1u, std::thread::hardware_concurrency());

  // The file is read in windows of many blocks (the bytes read but not yet
  // handed out first); each window's whole lines are parsed side by side, the
  // part of a line at its end moves to the front of the next. Reading, not
  // mapping, the file: a file cut short meanwhile must not end the program.
  std::size_t windowBytes = kRowWindowBlocks * blockBytes;
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
    windowBytes = std::min(windowBytes, static_cast<std::size_t>(info.st_size) + 1);
  TextWindow window(std::max(windowBytes, 2 * (end_ - begin_) + 1));
  std::size_t used = end_ - begin_;
  std::memcpy(window.data(), buf_.get() + begin_, used);
  begin_ = end_ = 0;
  RowsRead read;
  read.firstShort = SIZE_MAX;
  std::size_t line = 0; // index of the window's first line
  for (;;) {
    while (used < window.size() && !eof_ && !failed_) {
      const long got = readSome(window.data() + used, window.size() - used);
      if (got > 0)
        used += static_cast<std::size_t>(got);
      else if (got == 0)
        eof_ = true;
      else if (errno != EINTR)
        failed_ = true; // the lines read so far count, as with next()
    }
    const std::string_view text(window.data(), used);
    const bool last = eof_ || failed_;
    const std::size_t whole = last ? used : wholeLines(text);
    if (whole == 0 && !last) {
      window.grow(); // a line longer than the window
      continue;
    }
    const WindowRows got = parseWindow(text.substr(0, whole), line, rows, shape, sink, context,
                                       threads, blockBytes, last);
    read.firstShort = std::min(read.firstShort, got.firstShort);
    line += got.lines;
    if (line >= rows || last) {
      // The rest of the window goes back to the line reader.
      const std::size_t end = line >= rows ? got.end : whole;
      consumed_ += end;
      const std::size_t rest = used - end;
      if (rest > capacity_) {
        buf_ = lineBuffer(rest);
        capacity_ = rest;
      }
      std::memcpy(buf_.get(), window.data() + end, rest);
      end_ = rest;
      break;
    }
    consumed_ += whole;
    std::memmove(window.data(), window.data() + whole, used - whole);
    used -= whole;
  }
  read.lines = std::min(rows, line);
  read.firstShort = std::min(read.firstShort, read.lines);
  return read;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line))
    lines.emplace_back(line);
  return lines;
}

std::string_view TrimmedLine(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark))
    text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

void SkipByteOrderMark(std::istream &in) {
  // Looked at through the stream position, so that a text without the mark
  // is read from where it was (file streams can always go back).
  if (!in)
    return;
  const std::istream::pos_type start = in.tellg();
  if (start == std::istream::pos_type(-1)) {
    in.clear(in.rdstate() & ~std::ios::failbit);
    return;
  }
  char head[3] = {};
  in.read(head, 3);
  if (in.gcount() == 3 && std::string_view(head, 3) == kUtf8ByteOrderMark)
    return;
  in.clear();
  in.seekg(start);
}

} // namespace dravone
