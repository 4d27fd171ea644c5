#pragma once
// Pictures of spectra: the colour map with its colour scale as the 2D plot
// window shows, saves and prints it, and quick-look pictures of spectrum
// files (dravone-plot), drawn with the plot windows' own code without
// showing them.

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "ops/colour_map.h"

class QPainter;

namespace dravone::gui {

// A colour map and the scale it is read against.
struct MapPicture {
  // The displayed bitmap; an 8-bit level map with the palette as its colour
  // table is drawn as it is, without a 32-bit copy.
  QImage map;
  bool smooth = false; // linear resampling where the map is scaled
  Palette palette{};
  double zmin = 1, zmax = 2;
  bool logZ = false;
};

// The colour-scale strip (256 levels, 255 at the top) in a column whose
// left edge is that of `area`, with the labels of ColourScaleLabels beside
// it. Every label lies wholly inside `bounds` (the painted surface) and
// apart from the others: where the strip is too short for five, the middle
// and then the quarters give way to the limits; where `bounds` is too
// narrow, the strip stands alone. Text in 7.5 point.
void DrawColourScale(QPainter &p, const QRect &area, const QRect &bounds, const Palette &palette,
                     double zmin, double zmax, bool log);
// Width of the column DrawColourScale fills for these limits: the strip,
// and the widest label measured on `metrics` (the surface painted on).
int ColourScaleWidth(const QPaintDevice &metrics, double zmin, double zmax, bool log);

// The picture in `target`: white, the map at the top left and the scale
// at its right. With `ownSize` the map keeps its own size (the target came
// from MapPictureSize); otherwise it is scaled to fill the room left of the
// scale, keeping its shape.
void PaintMapPicture(QPainter &p, const QRect &target, const MapPicture &m, bool ownSize);
// The picture at the map's own resolution: the map, the scale column and at
// least 160 pixels of height for the labels.
QSize MapPictureSize(const MapPicture &m);

// Writes the picture to `file` by its extension: ".png" (RGB, quick
// compression), ".pdf" (a page of w x h points, the map embedded losslessly)
// or ".svg". w or h 0: MapPictureSize. False when it cannot be written.
bool SaveMapPicture(const MapPicture &m, const QString &file, int w = 0, int h = 0);

struct PictureOptions {
  std::string from; // format name; empty: guessed from the input's extension
  bool logX = false;
  bool logY = false;
  // Picture size; 0 x 0: 800 x 600 for a curve, the map's own resolution
  // (with its colour scale) for an image.
  int width = 0;
  int height = 0;
  // Images: palette (number 0..7 or name; "Red", as the 2D window starts,
  // when not given), logarithmic Z, and Z limits (automatic when not given).
  std::optional<std::string> palette;
  bool logZ = false;
  std::optional<double> zmin, zmax;
};

// Reads `input` with the format table and writes a picture of its first 1D
// or 2D spectrum to `output` (".png", ".pdf" or ".svg"): a curve drawn as
// curve A of the 1D plot window, an image as the 2D plot window paints it
// (first z plane, no cursor lines). Returns one note per option that does
// not apply to what was drawn (axis scales of a curve on an image, Z
// settings on a curve); they are ignored. Throws std::runtime_error with a
// message for the user. Needs a QApplication.
std::vector<std::string> RenderSpectrumFile(const std::string &input, const std::string &output,
                                            const PictureOptions &options);

} // namespace dravone::gui
