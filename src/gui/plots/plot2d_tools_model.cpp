/*
 * Applies the 2D plot window's tools to the workspaces. SetMask turns a MaskRequest into one or
 * more builder calls, and each result goes through PublishMask, which folds it into any earlier
 * mask of the same name. MaskProblem runs the same checks ahead of time to give the user a
 * message. Projection, extraction, rotation and the circular sum each publish one derived
 * spectrum. Delete2D and Delete3D free a slot and scan the remaining slots for the name to show
 * next.
 */
#include "plots/plot2d_tools_model.h"

#include "interp/publish.h"
#include "ops/arithmetic.h"
#include "ops/small_angle.h"

namespace dravone::gui {

namespace {

std::string withSuffix(std::string_view name, std::string_view suffix) {
  return std::string(name) + std::string(suffix);
}

using Builder = spectre (*)(const spectre &, std::string_view, double, double, double, double);

// Returns null for Ring, Sector and RingedSector; both callers reach it only for the four
// rectangle and disc types.
Builder builderOf(MaskType type) {
  switch (type) {
  case MaskType::Rectangle: return RectSlitMask;
  case MaskType::RectangleSlit: return RectHoleMask;
  case MaskType::Circle: return CircleMask;
  case MaskType::CircleHole: return CircleHoleMask;
  default: return nullptr;
  }
}

bool isRectangle(MaskType t) { return t == MaskType::Rectangle || t == MaskType::RectangleSlit; }
bool isDisc(MaskType t) { return t == MaskType::Circle || t == MaskType::CircleHole; }

// Sectors at angle + n·360/count (n < count) published under the letters a,
// b, ...; then summed into `name` (pairwise when there are four) and the
// partial spectra deleted.
void publishSymmetricSector(spectlist &ws, const spectre &image, const std::string &name,
                            const std::array<double, 6> &p, int count) {
  static constexpr std::string_view kLetters = "abcdef";
  // part(n) appends the n-th letter. With name "M", count 4 and angle 30, sectors at 30, 120, 210
  // and 300 degrees become Ma to Md; Ma+Mb gives Me, Mc+Md gives Mf, and Me+Mf gives M.
  const auto part = [&](int n) { return name + kLetters[static_cast<std::size_t>(n)]; };
  // The first PublishMask moves an earlier `name` to `name`_Z and the second deletes that _Z, so
  // the summed sectors replace the old mask rather than multiply it.
  for (int n = 0; n < count; ++n)
    PublishMask(ws, SectorMask(image, part(n), p[0], p[1], p[2] + n * 360.0 / count, p[3]), name);
  if (count == 2) {
    AddSpectra(ws, part(0), part(1), name);
  } else {
    AddSpectra(ws, part(0), part(1), part(4));
    AddSpectra(ws, part(2), part(3), part(5));
    AddSpectra(ws, part(4), part(5), name);
  }
  // Two parts exist for count 2; four sectors plus the two pair sums exist otherwise.
  for (int n = 0; n < (count == 2 ? 2 : 6); ++n)
    ws.DeleteSpectre(part(n));
}

bool maskFromCursors(spectlist &ws, const spectre &image, const MaskRequest &r) {
  // cursors is a std::array<double, 4>, so the binding yields Xpos1, Ypos1, Xpos2, Ypos2 in order.
  const auto [x1, y1, x2, y2] = r.cursors;
  if (!isRectangle(r.type) && !isDisc(r.type))
    return false;
  // Rectangles take the cursors as corners, discs cursor 1 as centre and
  // cursor 2 on the rim: both are the builder's four numbers in this order.
  PublishMask(ws, builderOf(r.type)(image, r.name, x1, y1, x2, y2), r.name);
  return true;
}

bool maskFromParams(spectlist &ws, const spectre &image, const MaskRequest &r) {
  const auto &p = r.params;
  const std::string &n = r.name;
  switch (r.type) {
  case MaskType::Rectangle:
  case MaskType::RectangleSlit:
    PublishMask(ws, builderOf(r.type)(image, n, p[0], p[1], p[2], p[3]), n);
    return true;
  case MaskType::Circle:
  case MaskType::CircleHole:
    // The radius becomes a rim point level with the centre, matching the cursor form. Centre (10,
    // 20) with radius 5 gives rim (15, 20).
    PublishMask(ws, builderOf(r.type)(image, n, p[0], p[1], p[0] + p[2], p[1]), n);
    return true;
  case MaskType::Ring:
    // The hole goes first; the disc publish then multiplies itself into the hole (and into any
    // earlier mask already folded in), and the _Z copy left behind is dropped.
    PublishMask(ws, CircleHoleMask(image, n, p[0], p[1], p[0] + p[2], p[1]), n);
    PublishMask(ws, CircleMask(image, n, p[0], p[1], p[0] + p[3], p[1]), n);
    ws.DeleteSpectre(withSuffix(n, kPreviousMaskSuffix));
    return true;
  case MaskType::Sector:
    if (r.symmetry == MaskSymmetry::None)
      PublishMask(ws, SectorMask(image, n, p[0], p[1], p[2], p[3]), n);
    else
      publishSymmetricSector(ws, image, n, p, r.symmetry == MaskSymmetry::Two ? 2 : 4);
    return true;
  // Makes nothing; MaskProblem reports this type to the user.
  case MaskType::RingedSector: return false;
  }
  return false;
}

std::optional<std::string> deleteAndChoose(spectlist &ws, std::string_view name, int from, int to,
                                           int step) {
  const int slot = ws.IndexOf(name);
  // An index below 1 returns nothing, before the workspace is touched.
  if (slot < 1)
    return std::nullopt;
  ws.FreeSlot(slot);
  // Walks from `from` to `to` inclusive in steps of `step`, returning the first occupied slot's
  // name, or "" if every slot is empty.
  for (int n = from; n != to + step; n += step)
    if (const spectre *s = ws.slot(n))
      return s->nom;
  return std::string();
}

} // namespace

std::array<std::string_view, 6> MaskParamLabels(MaskType type) {
  switch (type) {
  case MaskType::Rectangle:
  case MaskType::RectangleSlit: return {"Xmin", "Ymin", "Xmax", "Ymax", "", ""};
  case MaskType::Circle:
  case MaskType::CircleHole: return {"Xcenter", "Ycenter", "Radius", "", "", ""};
  case MaskType::Ring: return {"Xcenter", "Ycenter", "Rmin", "Rmax", "", ""};
  case MaskType::Sector: return {"Xcenter", "Ycenter", "Ang. pos. (°)", "Opening (°)", "", ""};
  case MaskType::RingedSector: return {"Xcenter", "Ycenter", "Amin", "Amax", "Rmin", "Rmax"};
  }
  return {};
}

void PublishMask(spectlist &ws, const spectre &mask, std::string_view name) {
  const std::string previous = withSuffix(name, kPreviousMaskSuffix);
  ws.DeleteSpectre(previous);
  // The old mask is renamed, not discarded, so it can be multiplied by the new one below.
  if (spectre *old = ws.find(name))
    old->nom = previous;
  ws.CopySpectre(mask);
  // A piece published under another name (a symmetric sector's) leaves no
  // spectrum `name` to multiply: the earlier mask is then only set aside.
  if (ws.find(previous) && ws.find(name))
    MulSpectra(ws, previous, name, name);
}

bool SetMask(spectlist &ws, std::string_view imageName, const MaskRequest &request) {
  const spectre *found = ws.find(imageName);
  if (!found || request.name.empty())
    return false;
  // Publishing renames and deletes spectra of the mask's name, which may be
  // the image itself: the builders read a copy.
  const spectre image = *found;
  return request.fromCursors ? maskFromCursors(ws, image, request)
                             : maskFromParams(ws, image, request);
}

std::optional<std::string> MaskProblem(const spectlist &ws, std::string_view imageName,
                                       const MaskRequest &request) {
  // The checks follow SetMask's own refusals in order, so the first message names the first reason
  // nothing would be made.
  if (imageName.empty())
    return "No image is shown: choose a 2D spectrum first";
  if (!ws.find(imageName))
    return "The 2D spectrum \"" + std::string(imageName) +
           "\" does not exist: no mask was made";
  if (request.name.empty())
    return std::string("Give the mask a name");
  // kMaskTypeNames lists one name per enumerator in declaration order, so the enum value indexes
  // it directly.
  if (request.fromCursors && !isRectangle(request.type) && !isDisc(request.type))
    return "The cursors make rectangles and circles only: uncheck \"use graphical cursors\" "
           "and type the parameters of the " +
           std::string(kMaskTypeNames[static_cast<std::size_t>(request.type)]);
  if (request.type == MaskType::RingedSector)
    return std::string("The ringed-sector mask is not available");
  return std::nullopt;
}

bool ProjectInto(const spectlist &volumes, spectlist &images, std::string_view volume,
                 std::string_view shown, VolumeAxis abscissa, VolumeAxis ordinate,
                 const ProjectionRanges &ranges) {
  const spectre *s = volumes.find(volume);
  const spectre *t = images.find(shown);
  if (!s || !t)
    return false;
  // Passing the shown image's name makes the projection replace that image when published.
  std::optional<spectre> p = ProjectVolume(*s, abscissa, ordinate, ranges, t->nom);
  return PublishSpectrum(images, std::move(p));
}

std::optional<BoxSize> PublishExtraction(spectlist &ws, std::string_view imageName,
                                         const std::array<double, 4> &c) {
  const spectre *image = ws.find(imageName);
  if (!image)
    return std::nullopt;
  std::optional<spectre> e =
      ExtractSelection(*image, c[0], c[1], c[2], c[3], withSuffix(image->nom, "_e"));
  if (!e)
    return std::nullopt;
  // The size is read before the spectrum is moved into the workspace.
  const BoxSize size{e->nx(), e->ny()};
  PublishSpectrum(ws, std::move(*e));
  return size;
}

bool PublishRotation(spectlist &ws, std::string_view imageName, double degrees) {
  const spectre *image = ws.find(imageName);
  // A missing image returns false before RotateMap is called.
  return image && PublishSpectrum(ws, RotateMap(*image, degrees, withSuffix(image->nom, "_r")));
}

void StoreCircularSum(const spectre &image, spectlist &curves, double x0, double y0, double step) {
  PublishSpectrum(curves, CircularSum(image, kCircularSumName, x0, y0, step));
}

std::optional<std::string> Delete2D(spectlist &ws, std::string_view name) {
  // 2D views reopen on the highest occupied slot.
  return deleteAndChoose(ws, name, 100, 1, -1);
}

std::optional<std::string> Delete3D(spectlist &ws, std::string_view name) {
  // 3D views reopen on the lowest occupied slot.
  return deleteAndChoose(ws, name, 1, spectlist::kSlots, 1);
}

} // namespace dravone::gui
