#pragma once
// The table of file formats: the name a user gives a format, the extensions
// that select it, and the core reader and writer that handle it. Command-line
// tools and dialogs choose formats here and hold no format logic of their own.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectre.h"

namespace dravone {

// A spectrum a reader created: the dimension of its workspace and its name.
struct LoadedSpectrum {
  int dimension = 0;
  std::string name;
};

using FormatReader = std::vector<LoadedSpectrum> (*)(const std::string& file,
                                                     const std::string& name);
// `dimension` is that of the workspace the spectrum comes from.
using FormatWriter = void (*)(const spectre& s, int dimension, const std::string& file);

struct FileFormat {
  std::string_view name;
  std::string_view description;
  std::string_view readExtensions;  // space separated, with dots; used to guess a reader
  std::string_view writeExtensions; // space separated, with dots; used to choose a writer
  FormatReader read = nullptr;      // nullptr: the format cannot be read (yet)
  FormatWriter write = nullptr;     // nullptr: the format cannot be written (yet)
};

std::span<const FileFormat> FileFormats();
// Format by name, ignoring case; nullptr if unknown.
const FileFormat* FindFormat(std::string_view name);
// Readable formats claiming this extension (ignoring case); several means ambiguous.
std::vector<const FileFormat*> ReadersForExtension(std::string_view ext);
// The writable format claiming this extension (ignoring case), or nullptr.
const FileFormat* WriterForExtension(std::string_view ext);

// Reads `file` with `format` into spectra named after `name` (the readers that
// create several spectra append their suffixes). Throws if it cannot read.
std::vector<LoadedSpectrum> ReadWithFormat(const FileFormat& format, const std::string& file,
                                           const std::string& name);
// Writes the spectrum `name` of workspace `dimension` with `format`.
void WriteWithFormat(const FileFormat& format, int dimension, const std::string& name,
                     const std::string& file);

} // namespace dravone
