#include "io/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <istream>

namespace dravone {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == '\t' || c == ',' || c == ' '; }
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
  // from_chars takes neither a leading "+" nor an exponent "+" issue: strip the sign only.
  std::string buf(t.substr(mantissaStart, end - mantissaStart));
  if (!buf.empty() && buf[0] == '.')
    buf.insert(buf.begin(), '0');
  double v = 0;
  auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as a text-to-float conversion would.
    v = std::strtod(buf.c_str(), nullptr);
  }
  (void)ptr;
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
  // 15 significant digits, then place the point ourselves.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string_view s(buf);
  const bool negative = s[0] == '-';
  if (negative)
    s.remove_prefix(1);
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (isDigit(c))
      digits += c;
  int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  std::string out = negative ? "-" : "";
  if (std::fabs(v) < 1e-5 || exponent >= 15) {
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
  if (!std::getline(in, line))
    return false;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

} // namespace dravone
