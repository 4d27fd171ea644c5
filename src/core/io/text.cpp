#include "io/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <system_error>

namespace dravone {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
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

double NumericPrefix(std::string_view t, std::size_t *used) {
  std::size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-'))
    negative = t[p++] == '-';
  const std::size_t mantissaStart = p;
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
  // from_chars takes no leading "+" and no bare "." mantissa; the sign is applied below.
  std::string buf(t.substr(mantissaStart, end - mantissaStart));
  if (!buf.empty() && buf[0] == '.')
    buf.insert(buf.begin(), '0');
  double v = 0;
  const auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  (void)ptr;
  if (ec == std::errc::result_out_of_range)
    v = outOfRangeValue(buf);
  if (used)
    *used = end;
  return negative ? -v : v;
}

NumberLine ParseNumbers(std::string_view line) {
  NumberLine out{};
  if (line.empty()) {
    out[0] = -9999;
    return out;
  }
  std::size_t pos = 0, n = 0;
  while (n < out.size()) {
    while (pos < line.size() && line[pos] == ' ')
      ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isSeparator(line[pos]))
      ++pos;
    out[n++] = NumericPrefix(line.substr(start, pos - start));
    if (pos >= line.size())
      break;
    ++pos;
  }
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

std::string FormatG15(double v) {
  if (std::isnan(v))
    return "NAN";
  if (std::isinf(v))
    return v > 0 ? "INF" : "-INF";
  if (v == 0)
    return "0";
  // 15 significant digits in scientific form, then place the point ourselves.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  if (std::fabs(v) > 1.7976931348623e308) {
    // Rounding to 15 digits next to the largest double would write a number
    // that reads back as infinity: keep 16 digits and cut the last one.
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 15);
    char *e = std::find(buf, res.ptr, 'e');
    std::memmove(e - 1, e, static_cast<std::size_t>(res.ptr - e));
    --res.ptr;
  }
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = s[0] == '-';
  if (negative)
    s.remove_prefix(1);
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (isDigit(c))
      digits += c;
  int exponent = 0;
  std::string_view ex = s.substr(e + 1);
  if (!ex.empty() && ex[0] == '+')
    ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  std::string out = negative ? "-" : "";
  // Decided on the rounded value, so 9.9999999999999999E-6 prints as 0.00001.
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1)
      out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return out;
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
  const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
  line = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size() && text[pos++] == '\r' && pos < text.size() && text[pos] == '\n')
    ++pos;
  return true;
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
