#pragma once
// Characters at the boundary of the 8-bit file formats. Inside the program
// every text is UTF-8; the native spectrum files, the instrument headers and
// the text files hold one byte per character in the Windows-1252 code page,
// as the programs that share these files write them ("°" in a type tag is the
// single byte 0xB0). Names, comments and type tags are converted here on
// their way in and out, and fields of a fixed size are cut in characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace dravone {

// Text read from a file, as UTF-8. Bytes are Windows-1252 characters, except
// that a text which is valid UTF-8 and holds multi-byte characters is kept as
// it is: it comes from a program that writes UTF-8, and Windows-1252 text
// practically never forms valid UTF-8 sequences ("é" followed by a letter
// does not). The five bytes the code page leaves undefined keep their value
// as a character (U+0081 ...), so that any byte comes back when written.
std::string TextFromFile(std::string_view bytes);

// UTF-8 text as Windows-1252 bytes for a file. Characters the code page lacks
// become "?", one per character. Bytes that are not part of valid UTF-8 (text
// that never went through TextFromFile) are written unchanged.
std::string TextForFile(std::string_view utf8);

// TextForFile cut to at most `maxChars` characters (one byte each in the file).
std::string TextForField(std::string_view utf8, std::size_t maxChars);

// Appends the UTF-8 form of `c`, a character of the Basic Multilingual Plane
// (up to U+FFFF, at most 3 bytes).
void AppendUtf8(std::string &out, char32_t c);

} // namespace dravone
