#pragma once
// Geometric beam profile of a two-slit collimation on the detector of a
// small-angle spectrometer. Slit 1 lies collimationDistance before slit 2,
// the detector detectorDistance after slit 2; all lengths in mm.
//
// For each detector position m the profile counts the positions r across
// slit 1 (steps of `step`) whose straight ray to m passes strictly inside
// slit 2. The count is scaled by step * 10000 / ((Lc + Ld) * 6.28): the
// historical normalisation uses 6.28, not 2 pi, and is kept so that stored
// profiles compare with older ones.

#include "model/spectre.h"

namespace dravone {

struct ResolutionSettings {
  double slit1Width = 20;
  double slit2Width = 10;
  double collimationDistance = 4e3;
  double detectorDistance = 2e3;
  double detectorHalfSpan = 40; // Y: the profile covers about -Y/2 .. Y/2
  double step = 1;
};

inline constexpr const char *kResolutionName = "resolution";

// The profile as a 1D spectrum named "resolution": round(Y/step) + 1 points
// (halves to even) from x = -round(Y/2) by `step`. Throws
// std::invalid_argument for a step that is not positive, non-finite values,
// negative widths or distances whose sum is not positive, and when the
// number of points (or the work across slit 1) is beyond reason.
spectre ResolutionProfile(const ResolutionSettings &s);

} // namespace dravone
