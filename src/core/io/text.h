#pragma once
// Text and file-name helpers shared by every reader.

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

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

// Line ends: LF (Unix), CR LF (Windows) and a lone CR (old Mac text) all end
// a line, so a file from any of these systems reads as the same lines. A
// line end just before the end of the text ends the last line; it does not
// start an empty one.

// Reads one line without its end; false at end of input.
bool ReadTextLine(std::istream &in, std::string &line);
// The line of `text` that starts at `pos`, without its end; `pos` moves past
// the line end. False when `pos` is at the end of the text.
bool NextTextLine(std::string_view text, std::size_t &pos, std::string_view &line);
// Every line of a text.
std::vector<std::string> SplitTextLines(std::string_view text);
// The text without spaces and tabs at either end and without a CR left at its
// end (a line of a CR LF file read as LF).
std::string_view TrimmedLine(std::string_view text);

// The UTF-8 byte-order mark some editors write at the start of a text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// The text without a leading byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);
// Skips a byte-order mark at the current position of a stream (at its start).
void SkipByteOrderMark(std::istream &in);

} // namespace dravone
