#include "io/code_page.h"

#include <array>
#include <cstdint>

namespace dravone {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the undefined ones map to the C1 control
// of the same value so that they survive a round trip.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t FromCodePage(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b};
}

// The byte of `c` in the code page, or '?' when it has none.
char ToCodePage(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return static_cast<char>(c);
  for (std::size_t n = 0; n < kHighControls.size(); ++n)
    if (kHighControls[n] == c)
      return static_cast<char>(0x80 + n);
  return '?';
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence starting at `pos` (its character in
// `c`), or 0 when the bytes there are not valid UTF-8 (stray continuation,
// overlong form, surrogate, beyond U+10FFFF, cut sequence).
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t &c) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size())
    return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if (!IsContinuation(b))
      return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return len;
}

// Valid UTF-8 holding at least one character beyond ASCII.
bool IsMultiByteUtf8(std::string_view s) {
  bool multiByte = false;
  char32_t c = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t len = DecodeUtf8(s, pos, c);
    if (len == 0)
      return false;
    multiByte = multiByte || len > 1;
    pos += len;
  }
  return multiByte;
}

} // namespace

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string TextFromFile(std::string_view bytes) {
  if (IsMultiByteUtf8(bytes))
    return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes)
    AppendUtf8(out, FromCodePage(static_cast<unsigned char>(b)));
  return out;
}

std::string TextForFile(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char32_t c = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t len = DecodeUtf8(utf8, pos, c);
    out += len == 0 ? utf8[pos] : ToCodePage(c);
    pos += len == 0 ? 1 : len;
  }
  return out;
}

std::string TextForField(std::string_view utf8, std::size_t maxChars) {
  std::string bytes = TextForFile(utf8);
  if (bytes.size() > maxChars)
    bytes.resize(maxChars);
  return bytes;
}

} // namespace dravone
