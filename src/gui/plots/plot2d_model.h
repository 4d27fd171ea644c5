#pragma once
// What the 2D plot window computes, apart from any widget: the pixel-to-cell
// conversion of the view, the two cursors with the cuts, projections and box
// sum they publish into the 1D workspace, the crosshair positions, the
// magnification controls and the axis ticks. The level map and the palettes
// are those of ops/colour_map.h.
//
// Geometry: the level map has nx columns and ny rows (row 0 is j = 0). The
// displayed bitmap is that map stretched by Sx and Sy, and the view shows the
// bitmap magnified by the view scale, its top-left corner at the view offset.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectlist.h"

namespace dravone::gui {

// Where the displayed bitmap sits in the view.
struct MapView {
  double offsetX = 0, offsetY = 0; // pixel of the bitmap's top-left corner
  double scale = 1;                // view magnification
  double sx = 1, sy = 1;           // stretch factors
};

// A view pixel as a fractional cell (u, w) and the cell (floor u, floor w).
struct MapCell {
  double u = 0, w = 0;
  int ix = 0, iy = 0;
};
MapCell CellAtPixel(const MapView &view, double X, double Y);
// 0 <= u < nx and 0 <= w < ny.
bool InsideMap(const MapCell &c, int nx, int ny);
bool CellInside(int ix, int iy, int nx, int ny);

// One cursor: its stored cell and the point shown in its texts.
struct MapCursor {
  int ix = 0, iy = 0;
  double x = 0, y = 0, val = 0;
};
using MapCursors = std::array<MapCursor, 2>;

// Whether x1, x2 lie between the x of points (0, 0) and (nx-1, ny-1) (either
// order, ends included) and y1, y2 likewise.
bool BoxInsideImage(const spectre &image, double x1, double y1, double x2, double y2);
// Sum of the finite values over the box the two cursors span (ends included,
// NaN and infinities left out, as in the map's sums) when it lies
// inside the image, else 0.
double BoxSum(const spectre &image, const MapCursors &c);

// Cursor `cursor` (1 or 2) takes cell (ix, iy), which must lie inside the
// image: its texts get the point's x, y and val, and the cuts through the
// point are published into `ws1` as "C1H" (along x, tagged with the image's
// typX) and "C1V" (along y, tagged with its typY), or "C2H" and "C2V".
void TakeCell(spectlist &ws1, const spectre &image, int cursor, int ix, int iy, MapCursors &c);
// When the cursors' box lies inside the image: the projections "PV" (the
// band between the x of the cursors, along y) and "PH" (the band between
// their y, along x) go to `ws1`, each tagged with the type of its own axis,
// and the box sum is returned; nothing otherwise.
std::optional<double> PublishCursorSpectra(spectlist &ws1, const spectre &image,
                                           const MapCursors &c);

// Crosshair of a cursor in bitmap pixels: a horizontal line at y = `h` and a
// vertical line at x = `v`, across the whole bitmap.
struct Crosshair {
  double h = 0, v = 0;
};
// After a click: cursor 1 sits half a cell up and left of the clicked
// position, cursor 2 on it.
Crosshair ClickCrosshair(int cursor, const MapCell &cell, double sx, double sy);
// After a redraw: both cursors on the corner of their cell.
Crosshair CellCrosshair(int ix, int iy, double sx, double sy);

// Result of a click: the cell, whether it lay inside the image, the box sum
// when the projections were published, and the crosshair.
struct PlaceResult {
  MapCell cell;
  bool inside = false;
  std::optional<double> boxSum;
  Crosshair cross;
};
// The click at view pixel (X, Y) for cursor `cursor`: the stored cell is
// always taken; inside the image the texts and cuts follow; then the
// projections and box sum.
PlaceResult PlaceMapCursor(spectlist &ws1, const spectre &image, const MapView &view, int cursor,
                           double X, double Y, MapCursors &c);
// The keys j and k: cursor 1 one column left (step -1) or right (+1), held
// on the image's columns; false when it does not move (already at that edge,
// or no column at all). The caller then replots the cursors.
bool StepCursorColumn(MapCursor &c, int step, int nx);
// The cursors again after a redraw: each one whose cell lies inside takes it
// again, then the projections and box sum.
std::optional<double> ReplotCursors(spectlist &ws1, const spectre &image, MapCursors &c);

// Bitmap side after stretching: round(n * factor), at least 1.
int StretchedSize(int n, double factor);
// "Stretch": the scale that fits the map into the view.
double FitScale(int viewWidth, int viewHeight, int nx, int ny);

// The magnification list: a text "n%" (blanks allowed) with 1 <= n <= 2000
// sets the scale n / 100; any other text keeps the scale. The text shown
// afterwards is the scale's percentage and the bar the scale's position.
struct ScaleChoice {
  double scale = 1;
  std::string text;
  int bar = 0;
};
ScaleChoice ApplyScaleText(std::string_view text, double current);
std::string ScalePercent(double scale);
// The bar runs -100..100 for scales 0.1..10 (10^(position/100)).
double BarScale(int position);
int BarPosition(double scale);
// One wheel step (120 units per notch): 10 % per notch in or out, kept
// within the list's 1 %..2000 %.
double WheelScale(double current, int delta);

// One axis tick: pixel along the axis and its value.
struct Tick {
  int pixel = 0;
  double value = 0;
  std::string text;
};
// Ticks at first + k step while below `last`, at pixel
// from + round(k (to - from) step / (last - first)). None for a step or a
// range that is not above 0; at most 1000.
std::vector<Tick> AxisTicks(double first, double last, double step, int from, int to);

// "Get" file types in the order the button cycles them.
std::string NextFileType(std::string_view current);

} // namespace dravone::gui
