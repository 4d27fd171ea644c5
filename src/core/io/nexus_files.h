#pragma once
// NeXus file operations on spectra. Files are created in the format chosen
// by SetNexusCreateFormat (HDF5 unless set otherwise); readers take both
// HDF5 and HDF4 files. Failures throw std::runtime_error with a message for
// the user that names the file (a FileError for a missing file, a folder, a
// declared size beyond the memory budget or an allocation that failed); a
// reader changes the spectrum only after everything it needs was read.
// Readers run the NeXus library in a child process (POSIX fork), so that a
// damaged file cannot crash the program.

#include <limits>
#include <string>
#include <vector>

#include "model/spectre.h"

namespace dravone {

// Writes a new file with /entry (NXentry)/data (NXdata) holding "xaxis"
// ("yaxis" for images) and the signal "z" with one attribute per parameter.
// A spectrum with ny > 1 is written as an image of shape [ny][nx] (first z
// plane); it first sets the compression to deflate above 100 values, which
// then stays in force for the run. Throws a FileError "The file already
// exists" when `path` exists.
void SaveNexus(const spectre &s, const std::string &path);
// The same datasets at the file's root, without the two groups.
void SaveHdf(const spectre &s, const std::string &path);
// The parameters both writers leave out: those named as the attributes the
// writers set themselves ("units", "signal", "axis", "axes", "primary"), or
// without a name.
std::vector<std::string> NexusParametersNotWritten(const spectre &s);

// Generic reader: first NXentry, its first NXdata, the signal and its axes
// found by attributes. Sets x (and y), val, typX (and typY) and the sizes;
// nom, com, moniteur, mon and params are kept. Accepts the "signal"/"axis"/
// "primary" attributes as integers or text, the signal's own "axes" list,
// the group's "signal" and "axes" (or "<signal>_axes") attributes, any
// integer or real data type and histogram axes (bin boundaries give bin
// centres). Only 1D and 2D signals are read. NXcanSAS 2D data, whose axes
// "Q,Q" are 2D arrays Qx and Qy, are read when those form a regular grid
// (refused otherwise).
void LoadNexus(spectre &s, const std::string &path);
// The same, with the group's "Idev" uncertainties (NXcanSAS) in `errors` in
// point order; `errors` is empty when the file has none.
void LoadNexusWithErrors(spectre &s, const std::string &path, std::vector<double> &errors);
// What an NXcanSAS signal has beside its values, in point order; empty
// vectors when the file has none.
struct NexusCompanions {
  std::vector<double> errors;      // "Idev"
  std::vector<double> resolutions; // "Qdev", or the dataset the Q axis names in "resolutions"
  std::string valueUnits;          // the signal's "units"
  // The instrument's incident wavelength in nm and sample-detector distance
  // (SDD) in mm; NaN when the file gives none in a known unit.
  double wavelengthNm = std::numeric_limits<double>::quiet_NaN();
  double distanceMm = std::numeric_limits<double>::quiet_NaN();
};
void LoadNexusWithCompanions(spectre &s, const std::string &path, NexusCompanions &out);

// Reader of the laboratory's ".nex" layout: monitor count from the first
// NXmonitor group's "monitor", 32-bit real signal of shape [1][n] (1D) or
// [ny][nx] with "x_axis" and "y_axis" of shape [1][n]; axis types "raw".
void LoadNexusQRT(spectre &s, const std::string &path);

} // namespace dravone
