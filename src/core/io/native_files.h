#pragma once
// The two native binary formats, little-endian images of the spectrum record:
//  - ".spe" (whole point records) / ".raw" (values only): one 1D or 2D
//    spectrum behind a 152-byte header;
//  - the grid format (".1D", ".2D", ".3D" and the instrument variants): any
//    dimension with axis vectors, monitor and parameters behind a 328-byte header.
// Readers check the whole file against its header before changing the target
// spectrum; a bad file raises std::runtime_error naming the file and leaves
// the target as it was. Readers never change the spectrum's name. The file
// readers read the values straight into the target's point block, so an input
// error during that read (after every check passed) leaves the target reset.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectlist.h"
#include "model/spectre.h"

namespace dravone {

namespace native {
inline constexpr std::size_t kSpeHeader = 152;
inline constexpr std::size_t kSpeDataOffset = 8000; // 200 records of 40 bytes
inline constexpr std::size_t kRawDataOffset = 1600; // 200 records of 8 bytes
inline constexpr std::size_t kGridHeader = 328;
inline constexpr std::size_t kGridParamOffset = 448;
inline constexpr int kGridMaxParams = 21; // more would run into the first axis
} // namespace native

// Data offset of a grid file holding `nbparams` parameters:
// 8*(62 + R(37*n/10)), R rounding halves to even.
std::size_t GridDataOffset(int nbparams);

// Writes the first z plane of `s` to basePath + ".spe" (".raw" when typX is
// exactly "raw"), or to basePath + "1", "2"... + the extension when that name
// is taken; never overwrites a file. Logs "sauvegarde sous <file>" for the
// ".spe" variant. Returns the name written.
std::string SaveSpe(const spectre &s, std::string_view basePath);

// Reads a ".spe"/".raw" file into `s`; the variant follows the typX stored in
// the header, not the extension.
void LoadSpe(spectre &s, const std::string &fileName);

// Writes the grid format to exactly `fileName`, replacing an existing file.
// Beyond 21 parameters only the first 21 are written (other programs read
// these files, so the layout stays) and a "!! " log line names the others.
void SaveSpectreFile(const spectre &s, const std::string &fileName);
// The names of the parameters SaveSpectreFile leaves out: those after the 21st.
std::vector<std::string> GridParametersNotWritten(const spectre &s);

// Reads a grid file into `s`.
void LoadSpectreFile(spectre &s, const std::string &fileName);

// SaveSpe of every spectrum of the workspace in slot order, under its name.
void SaveAll(const spectlist &list);

// The readers on a file image already in memory; `fileName` only names it in errors.
void LoadSpeBytes(spectre &s, std::span<const unsigned char> bytes, std::string_view fileName);
void LoadSpectreBytes(spectre &s, std::span<const unsigned char> bytes, std::string_view fileName);

} // namespace dravone
