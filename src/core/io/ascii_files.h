#pragma once
// Plain-text column files: a comment line, the grid sizes, then one line per
// point with tab-separated columns. Lines end with CR LF; numbers use the
// general 15-digit format with "." as decimal point.

#include <string>

#include "model/spectre.h"

namespace dravone {

// Writers create or replace the file. They throw std::runtime_error naming
// the file when it cannot be created or written.

// com, nx, then "x TAB val" for every point of the first row.
void SaveAscii1D(const spectre& s, const std::string& path);
// com, nx, ny, then "x TAB y TAB val", i outer, j inner (first z plane).
void SaveAscii2D(const spectre& s, const std::string& path);
// com, nx, ny, nz, then "x TAB y TAB z TAB val", i outer, then j, k innermost.
void SaveAscii3D(const spectre& s, const std::string& path);
// The mask form: com, nx, ny, then "x TAB y TAB val TAB mon" (first z plane).
void SaveMask(const spectre& s, const std::string& path);

// Reads the mask form into `s`: sizes (nx, ny, 1), x, y, val, mon from the
// columns, z = 0, nom = BaseName(path), no parameters; com, moniteur and the
// axis types are kept. The whole file is checked before `s` changes: a size
// line that is not an integer, a negative or absurd size, or fewer point
// lines than announced throws std::runtime_error naming the file.
void LoadMask(spectre& s, const std::string& path);

} // namespace dravone
