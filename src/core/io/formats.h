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

using FormatReader = std::vector<LoadedSpectrum> (*)(const std::string &file,
                                                     const std::string &name);
// `dimension` is that of the workspace the spectrum comes from. Returns the
// name of the file written, which a writer may choose differently (".spe"
// files of "raw" spectra become ".raw" files and never replace a file).
using FormatWriter = std::string (*)(const spectre &s, int dimension, const std::string &file);

// The parameters of a spectrum a writer leaves out, and why.
struct ParametersLeftOut {
  std::vector<std::string> names;
  std::string_view reason; // "grid files hold at most 21 parameters"
};
using ParameterCheck = ParametersLeftOut (*)(const spectre &s);

struct FileFormat {
  std::string_view name;
  std::string_view description;
  std::string_view readExtensions;  // space separated, with dots; used to guess a reader
  std::string_view writeExtensions; // space separated, with dots; used to choose a writer
  FormatReader read = nullptr;      // nullptr: the format cannot be read (yet)
  FormatWriter write = nullptr;     // nullptr: the format cannot be written (yet)
  ParameterCheck leftOut = nullptr; // for a writer: the parameters it leaves out
};

std::span<const FileFormat> FileFormats();
// Format by name, ignoring case; nullptr if unknown.
const FileFormat *FindFormat(std::string_view name);
// Readable formats claiming this extension (ignoring case); several means ambiguous.
std::vector<const FileFormat *> ReadersForExtension(std::string_view ext);
// The writable format claiming this extension (ignoring case), or nullptr.
const FileFormat *WriterForExtension(std::string_view ext);

// The reader for a file given without a format name: the one reader its
// extension names, or else the readers its first bytes fit (the HDF5 and HDF4
// signatures, "# Format: McCode" or McStas headers, the OOMMF "# OOMMF" first
// line (read as "ovf2d"), the NIST "FILE:" line, the COLETTE and Qx-Qy header
// shapes, plain numeric columns). `why` receives
// how it was chosen ("by its extension", "by its content"). Throws a
// FileError naming the file ("no reader recognises the file", or "the file
// fits several readers (a, b)") when no single reader fits.
const FileFormat &ChooseReader(const std::string &file, std::string *why = nullptr);
// Readers whose signature the file's first bytes carry (empty when none does).
std::vector<const FileFormat *> ReadersForContent(const std::string &file);

// The other format a header line names by its signature, for the column
// readers, which take "#" lines as comments and would read the numbers of
// such a file as columns: "# OOMMF ..." opens an OOMMF vector field,
// "# Format: McCode" (or McStas, McXtrace) and "# type: array_..." belong to
// McStas detector files. Returns how a message names that format ("an OOMMF
// vector field (formats ovf2d, ovf3d)"), or an empty text for any other line.
std::string_view FormatNamedByLine(std::string_view line);

// Reads `file` with `format` into spectra named after `name` (the readers that
// create several spectra append their suffixes). Throws if it cannot read.
std::vector<LoadedSpectrum> ReadWithFormat(const FileFormat &format, const std::string &file,
                                           const std::string &name);
// The parameters of `s` that `format`'s writer leaves out (none for a format
// that cannot be written). Callers tell the user: a converted file should
// not lose a value silently.
ParametersLeftOut ParametersNotWritten(const FileFormat &format, const spectre &s);

// Writes the spectrum `name` of workspace `dimension` with `format`; returns
// the name of the file written.
std::string WriteWithFormat(const FileFormat &format, int dimension, const std::string &name,
                            const std::string &file);

} // namespace dravone
