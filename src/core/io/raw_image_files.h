#pragma once
// Raw integer images: no header, the first z plane column by column (for i,
// then j inside), each value rounded to the nearest integer (halves to even)
// as a 4-byte little-endian signed integer.

#include <string>

#include "io/file_error.h"
#include "model/spectre.h"

namespace dravone {

// Values beyond the 32-bit range are held at its ends; a value that is not a
// number is refused with a FileError naming the point.
void SaveRawInt32(const spectre &s, const std::string &file);

} // namespace dravone
