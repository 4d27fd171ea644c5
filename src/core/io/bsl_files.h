#pragma once
// BSL/OTOKO files: a text header file and the binary data files it names.
//
// The header holds two title lines, then for each data file a line of ten
// integers (pixels, rasters, frames, then seven more of which the last is 1
// when another data file follows and 0 for the last one) and a line with the
// data file's name, which lies in the header's folder. A data file holds
// pixels x rasters x frames 32-bit little-endian floats, pixel fastest.
// Each data file becomes the spectrum name + "_" + its number (from 1), of
// pixels x rasters points (x, y the pixel and raster numbers from 1), in
// the 2D workspace, or with its frames as z planes in the 3D workspace when
// it has more than one. The whole set is checked before any spectrum is
// created; a missing or short data file, a name with a folder in it or a
// header that ends early is a FileError naming the file.

#include <string>
#include <string_view>
#include <vector>

#include "io/file_error.h"
#include "io/formats.h"

namespace dravone {

std::vector<LoadedSpectrum> LoadBsl(const std::string &headerFile, const std::string &name);

// Two lines, then a line of ten integers and a plain file name.
bool LooksLikeBslHeader(const std::string &file);

} // namespace dravone
