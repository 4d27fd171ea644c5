#pragma once
// Raw files of small-angle spectrometers, reflectometers, diffractometers and
// image plates. Every reader checks the whole file before it creates or
// changes a spectrum and raises a FileError naming the file otherwise.

#include <string>
#include <string_view>

#include "io/file_error.h"
#include "model/spectlist.h"

namespace dravone {

// Texts of a VORX or SOLK header, as written (fixed-width fields).
struct VorxHeader {
  std::string title;  // positions 7-12
  std::string sample; // positions 13-24
  std::string date;   // positions 39-48
  std::string time;   // positions 49-56
  std::string number; // positions 25-30
};

inline constexpr int kVorxSide = 128;
inline constexpr int kSolkSide = 64;
inline constexpr std::size_t kVorxHeaderBytes = 256;

// Fills `s` (made 128 x 128 x 1, or 64 x 64 x 1 for SOLK, when it has another size).
VorxHeader LoadVorxDat(spectre& s, const std::string& file);
VorxHeader LoadSolkDat(spectre& s, const std::string& file);
// Writes the first z plane of the first 128 x 128 points; rows from the top y index down.
void SaveVorxDat(const spectre& s, const std::string& file);

// Reading options of the KSL image plate: pixel window (1-based, inclusive),
// sampling step and image size.
struct KslOptions {
  int xmin = 1;
  int xmax = 2300;
  int ymin = 1;
  int ymax = 2300;
  int sampling = 4;
  int imageSize = 2300;
};
// The options used by every caller of LoadKslImage; the options window edits them.
KslOptions& KslReadingOptions();
inline constexpr const char* kKslSizeMessage =
    "The image file does not have a standard size (1200, 1600, 2300 or 2400)";

// These create their spectrum in the 2D workspace and return its slot.
int LoadKslImage(const std::string& file, std::string_view name,
                 const KslOptions& options = KslReadingOptions());
int LoadLampD17(const std::string& file, std::string_view name);
int LoadHadasPsd(const std::string& file); // named BaseName(file)
int LoadHadasSmoothed(const std::string& file, std::string_view name);
int LoadReflexDat(const std::string& file, std::string_view name);

// Diffractometer scans: resize and fill `s` as a 1D spectrum.
void LoadUxd(spectre& s, const std::string& file);
void LoadR58Dat(spectre& s, const std::string& file);

} // namespace dravone
