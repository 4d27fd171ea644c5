#pragma once
// Text and file-name helpers shared by every reader.

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

namespace dravone {

// Splits one text line into numbers. Element 0 holds the first number found.
// Spaces are skipped; tab, comma and space separate; an empty field gives 0;
// each field converts by its longest numeric prefix (0 if none); at most 256
// numbers; an empty line gives -9999 as the first number.
using NumberLine = std::array<double, 256>;
NumberLine ParseNumbers(std::string_view line);

// Longest numeric prefix of `text` ("." decimal point, optional sign and
// exponent); 0 when it holds none. `used` receives the prefix length.
double NumericPrefix(std::string_view text, std::size_t *used = nullptr);

// File name without folder and extension; "/" and "\" both separate folders.
std::string BaseName(std::string_view path);
// Extension including its dot, or "" when the name has none.
std::string ExtOf(std::string_view path);
bool FileIsReadable(const std::string &path);

// General number format: shortest form with up to 15 significant digits, "."
// as decimal point, exponent form ("1E-7") below 1e-5 or from 1e15 on.
std::string FormatG15(double value);

// Reads one line without its end (LF or CR LF); false at end of input.
bool ReadTextLine(std::istream &in, std::string &line);

} // namespace dravone
