#pragma once
// Text files the 1D plot window reads and writes itself: the two-column text
// curve (comment, count, "x val" lines), the ".00" scan, McStas detector
// output and the ".XY" three-column export.
//
// Each reader fills `s` as a 1D spectrum of n points (sizes n x 1 x 1, no
// parameters, y = z = 0, mon = 1, x and val from the file) and keeps its name.
// The whole file is checked before `s` changes; a missing, short or malformed
// file raises a FileError naming the file.

#include <string>
#include <string_view>
#include <vector>

#include "io/file_error.h"
#include "model/spectre.h"

namespace dravone {

// Line 1 is the comment, line 2 the point count n, then n lines whose first
// two numbers are x and val (blanks, tabs or commas between them). Reads back
// what SaveAscii1D writes.
void LoadText1D(spectre &s, const std::string &file);

// A ".00" scan: the first line is skipped, every further line gives x and val;
// the comment becomes empty.
void LoadDot00(spectre &s, const std::string &file);

// McStas output, in either of two layouts:
//  - the detector file current McStas and McXtrace versions write, recognised
//    by its "# type: array_1d(N)" header line: N data lines of the columns
//    x, I, I_err, N after "#" header lines. x and val come from the first two
//    columns; `errors` (when given) receives I_err per point. com is the
//    "# title:" text, typX the "# xlabel:" text.
//  - the older summary layout: the lines before the line "Output file:
//    'mcstas.sci'" each give one value, the number behind "PSD_counter_N" and
//    one more character, up to the line's first double quote; x is the point
//    index.
void LoadMcStas(spectre &s, const std::string &file, std::vector<double> *errors = nullptr);

// The value of a McStas header line "# key: value" (spaces trimmed) when the
// line carries that key; shared with the readers of the 2D monitor files.
bool McStasHeaderValue(std::string_view line, std::string_view key, std::string &value);

// One line per point of the first row, without header: x, val and the square
// root of val, separated by blanks, in the general number format. Replaces an
// existing file.
void SaveXY(const spectre &s, const std::string &file);

} // namespace dravone
