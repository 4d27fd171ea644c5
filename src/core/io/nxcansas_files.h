#pragma once
// NXcanSAS files: reduced small-angle data, 1D curves I(Q) and 2D maps
// I(Qx, Qy), in the layout the small-angle community exchanges (HDF5 only):
//
//   /sasentry         NXentry, canSAS_class "SASentry", version "1.1";
//                     datasets definition "NXcanSAS", title, run
//   /sasentry/sasdata NXdata, canSAS_class "SASdata", signal "I",
//                     I_axes "Q" (2D: "Q,Q"), Q_indices [0] (2D: [0, 1])
//       I     the values, units "1/cm" or "arbitrary", uncertainties "Idev"
//             when the spectrum has an error companion
//       Q     1D: the x coordinates; 2D: Qx and Qy, each of I's shape
//             [ny][nx]; units "1/A" or "1/nm"; resolutions "Qdev" when the
//             spectrum has a resolution companion
//       Idev, Qdev  the companions' values, in the units of I and Q
//   /sasentry/sasinstrument  (when the parameters give them) sassource with
//             incident_wavelength from "lambda" (nm, the program's unit) and
//             sasdetector with SDD from "dist Ech/detect" (mm)
//   /sasentry/sassample      name: the spectrum's comment, else its name
//   /sasentry/sasprocess     NXprocess: the program's name and version, the
//             date, and an NXnote holding the text that made the file (a
//             sequence, or a command line)
//
// The Q unit comes from the axis type tags (io/q_units.h); a spectrum whose Q
// axes name no unit is refused, since a file without the right unit would
// mislead every program reading it. The intensity unit is the spectrum's
// value tag, typZ (unused by 1D and 2D spectra otherwise): "1/cm" is written
// as such, anything else as "arbitrary".

#include <string>
#include <string_view>
#include <vector>

#include "io/formats.h"
#include "model/spectre.h"

namespace dravone {

// How a file was made, recorded in its NXprocess.
struct NxCanSasOrigin {
  std::string madeBy;     // the sequence text or the command line
  std::string madeByKind; // "sequence" or "command line"
  std::string date;       // ISO 8601; empty: the time of writing
};

// The text recorded as how files are made when a caller gives none (the
// format table's writer): a command-line program sets its command line here.
void SetNxCanSasDefaultOrigin(NxCanSasOrigin origin);
const NxCanSasOrigin &NxCanSasDefaultOrigin();

// Writes `s` (1D when ny is 1, else 2D) with its optional error and
// resolution companions, which must have its grid. Throws a FileError "The
// file already exists" when `path` exists, std::runtime_error for a spectrum
// it cannot write (3D, no points, Q axes without a unit); no partial file is
// left behind.
void SaveNxCanSas(const spectre &s, const spectre *errors, const spectre *resolutions,
                  const std::string &path, const NxCanSasOrigin &origin);
// The spectrum `name` of workspace `dimension` with its companions name_err
// and name_dq when the workspace holds them.
void SaveNxCanSasFromWorkspace(int dimension, const std::string &name, const std::string &path,
                               const NxCanSasOrigin &origin);

// Reads the first NXentry's first NXdata (any NXcanSAS file, or NeXus data
// the generic reader takes) into `name`, with name_err from Idev and name_dq
// from the Q resolutions; typZ becomes the units of I, and the instrument's
// wavelength and distance the parameters "lambda" and "dist Ech/detect".
// Publishes into the
// workspace of the data's dimension.
std::vector<LoadedSpectrum> LoadNxCanSas(const std::string &path, const std::string &name);

// The parameters the writer leaves out: all but "lambda" and "dist Ech/detect".
std::vector<std::string> NxCanSasParametersNotWritten(const spectre &s);

} // namespace dravone
