#pragma once
// Remapping of reflectometry maps between incidence/exit angles (degrees),
// wave-vector components (nm-1) and time-of-flight maps (wavelength in
// angstrom against exit angle). Maps live in Workspace2D, curves in
// Workspace1D; wavelengths given as arguments are in nm. A missing source is
// refused with a "!! " log line and no result is made (the functions return
// false).

#include <optional>
#include <string_view>

namespace dravone {

enum class GridRemap {
  TiTftoQxQz,
  QxQztoTiTf,
  QxQztoPiPf,
  QxQztoPmPp,
  QxQztoTOF,
  TOFtoQxQz,
  TOFtoPiPf,
  TOFtoPmPp,
  TiTftoPmPp,
};

// The axes of a result grid: nx = round((xmax - xmin)/xstep) + 1 points from
// xmin, and likewise in y.
struct RemapAxes {
  double xmin = 0, xstep = 1, xmax = 0;
  double ymin = 0, ystep = 1, ymax = 0;
};

// Samples the source by bilinear interpolation at the source coordinates of
// every result point. p is the wavelength (nm) or, for the TOF remaps, the
// incidence angle (degrees). The last four kinds also write result + "_AH",
// which keeps only the points whose exit angle is not below the horizon.
// Points without a source position (arcsine argument outside [-1, 1],
// Qx = Qz = 0) get 0.
bool RemapToGrid(GridRemap kind, std::string_view source, double p, const RemapAxes &axes,
                 std::string_view result);
// The command name of a grid remap, and back.
std::string_view GridRemapName(GridRemap kind);
std::optional<GridRemap> GridRemapByName(std::string_view command);
bool HasHorizonCompanion(GridRemap kind);

// Copy remaps: every point keeps its value, its two coordinates are converted.
bool RemapTiTftoPiPf(std::string_view source, double lambda, std::string_view result);
bool RemapPiPftoTiTf(std::string_view source, double lambda, std::string_view result);
bool RemapTRVNtoPiPf(std::string_view source, double lambda, std::string_view result);

// Wavelength curve (nm) to a Q curve at the angle theta (degrees), in reverse
// order so that Q grows with the index when the wavelength does.
bool ConvertL2Q(std::string_view source, double theta, std::string_view result);

} // namespace dravone
