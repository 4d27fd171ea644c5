#pragma once
// Remapping of reflectometry maps between incidence/exit angles (degrees),
// wave-vector components (nm-1) and time-of-flight maps (wavelength in
// angstrom against exit angle). Wavelengths given as arguments are in nm.
// The operations take spectra and return free-standing results named as
// asked, for the caller to publish (maps in Workspace2D, curves in
// Workspace1D). An empty source or a result beyond the memory budget is
// refused with a "!! " log line and gives nothing.

#include <optional>
#include <string_view>

#include "model/spectre.h"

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
struct RemappedGrid {
  spectre map;
  std::optional<spectre> horizon; // result + "_AH", for the kinds that write it
};
std::optional<RemappedGrid> RemapToGrid(GridRemap kind, const spectre &source, double p,
                                        const RemapAxes &axes, std::string_view result);
// The command name of a grid remap, and back.
std::string_view GridRemapName(GridRemap kind);
std::optional<GridRemap> GridRemapByName(std::string_view command);
bool HasHorizonCompanion(GridRemap kind);

// Copy remaps: every point keeps its value, its two coordinates are converted.
std::optional<spectre> RemapTiTftoPiPf(const spectre &source, double lambda,
                                       std::string_view result);
std::optional<spectre> RemapPiPftoTiTf(const spectre &source, double lambda,
                                       std::string_view result);
std::optional<spectre> RemapTRVNtoPiPf(const spectre &source, double lambda,
                                       std::string_view result);

// Wavelength curve (nm) to a Q curve at the angle theta (degrees), in reverse
// order so that Q grows with the index when the wavelength does.
std::optional<spectre> ConvertL2Q(const spectre &source, double theta, std::string_view result);

} // namespace dravone
