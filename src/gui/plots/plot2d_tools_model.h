#pragma once
// What the tools of the 2D plot window do to the workspaces, apart from any
// widget: masks built from the cursors or typed parameters and published
// under one name (a mask name used again multiplies the new mask into the
// old one, which stays available with the suffix "_Z"), the projection of a
// volume into the shown image, the extracted and rotated copies of an image,
// the circular sum "SC" and the deletion rules of "Delete2D" and "Delete3D".
//
// The computations themselves are the operations of ops/small_angle.h,
// ops/arithmetic.h and ops/map_tools.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/spectlist.h"
#include "ops/map_tools.h"

namespace dravone::gui {

enum class MaskType { Rectangle, RectangleSlit, Circle, CircleHole, Ring, Sector, RingedSector };
inline constexpr std::array<std::string_view, 7> kMaskTypeNames = {
    "rectangle", "rectangle (slit)", "circle", "circle (hole)", "ring", "sector", "ringed-sector"};

// Captions of the parameter boxes P1 to P6 for a mask type ("" for a box the
// type does not use).
std::array<std::string_view, 6> MaskParamLabels(MaskType type);

enum class MaskSymmetry { None, Two, Four };
inline constexpr std::array<std::string_view, 3> kSymmetryNames = {"none", "2", "4"};

// Suffix under which the previous mask of a name is kept.
inline constexpr std::string_view kPreviousMaskSuffix = "_Z";

// Stores `mask` (built under `name` or `name` followed by a letter) in `ws`:
// a spectrum `name`_Z is deleted, a spectrum `name` becomes `name`_Z, the
// mask is copied in under its own name, and when both `name`_Z and `name`
// exist then, `name` := `name`_Z * `name`.
void PublishMask(spectlist &ws, const spectre &mask, std::string_view name);

struct MaskRequest {
  MaskType type = MaskType::Rectangle;
  std::string name = "Masque1";
  bool fromCursors = true;
  std::array<double, 4> cursors{}; // Xpos1, Ypos1, Xpos2, Ypos2
  std::array<double, 6> params{};  // P1 to P6
  MaskSymmetry symmetry = MaskSymmetry::None;
};

// "Set Mask" on the image `imageName` of `ws`. From the cursors, rectangles
// take the two cursors as corners and discs cursor 1 as centre and cursor 2
// as a point on the rim; other types do nothing. From the parameters, a ring
// is a hole of radius P3 multiplied by a disc of radius P4 (leaving no "_Z"
// spectrum), and a sector with symmetry 2 or 4 is the sum of 2 or 4 sectors
// evenly spread around the centre (replacing an earlier mask of the name).
// False when nothing was made (no such image, or a type without action).
bool SetMask(spectlist &ws, std::string_view imageName, const MaskRequest &request);
// Why SetMask would make nothing, as a message for the user; nothing when it
// makes a mask.
std::optional<std::string> MaskProblem(const spectlist &ws, std::string_view imageName,
                                       const MaskRequest &request);

// Re-creates `shown` in `images` as the projection of the volume `volume` of
// `volumes` (see ProjectVolume). False, with nothing changed, when either
// name is missing or both axes are the same.
bool ProjectInto(const spectlist &volumes, spectlist &images, std::string_view volume,
                 std::string_view shown, VolumeAxis abscissa, VolumeAxis ordinate,
                 const ProjectionRanges &ranges);

// The box between the cursors of the image `imageName` published as
// `imageName`_e; its size, which places the cursors on its corners.
struct BoxSize {
  int nx = 0, ny = 0;
};
std::optional<BoxSize> PublishExtraction(spectlist &ws, std::string_view imageName,
                                         const std::array<double, 4> &cursors);

// The image `imageName` rotated by `degrees`, published as `imageName`_r.
bool PublishRotation(spectlist &ws, std::string_view imageName, double degrees);

// Name of the circular sum in the 1D workspace.
inline constexpr std::string_view kCircularSumName = "SC";
// CircularSum of `image` around (x0, y0) with bins of `step`, stored as "SC"
// in `curves` (replacing it).
void StoreCircularSum(const spectre &image, spectlist &curves, double x0, double y0, double step);

// Deletes the spectrum `name` of `ws` and returns the name to show next:
// after "Delete2D" the highest occupied slot from 100 down to 1, after
// "Delete3D" the lowest occupied slot from 1 up; "" when there is none.
// Nothing (and no change) when `ws` has no spectrum of that name.
std::optional<std::string> Delete2D(spectlist &ws, std::string_view name);
std::optional<std::string> Delete3D(spectlist &ws, std::string_view name);

} // namespace dravone::gui
