#pragma once
// What the surface and contour views compute, apart from drawing: the data
// matrices handed to the views, the data range, the colour tables, the
// aspect factor of the contour map, the light-source steps, the height line,
// the cross-section along a dragged segment, the cursor cuts and the
// extraction of a grid-snapped selection.
//
// A data matrix has nx + 1 rows and ny + 1 columns of single-precision
// values: row 0 holds the y axis (M[0][j+1] = y of column j), column 0 the x
// axis (M[i+1][0] = x of row i), M[0][0] is 0 and M[i+1][j+1] is the value of
// point (i, j) of the first z plane. The logarithmic matrix holds log10 of
// the values, so 0 gives minus infinity and a negative value NaN.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectre.h"

namespace dravone {

struct SurfaceMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<float> cells; // row-major

  float &at(int r, int c) { return cells[static_cast<std::size_t>(r) * cols + c]; }
  float at(int r, int c) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
  int nx() const { return rows - 1; }
  int ny() const { return cols - 1; }
};

// Smallest and largest value seen, both updated value by value. A NaN never
// raises hi but lowers lo (the comparison that keeps lo fails), so that the
// range shows that the data hold one.
struct ZRange {
  double lo = 1e32;
  double hi = -1e32;
  void Add(double v) {
    if (v > hi)
      hi = v;
    if (!(lo <= v))
      lo = v;
  }
};

struct SurfaceData {
  SurfaceMatrix linear;
  SurfaceMatrix log;
  ZRange range;
};

// Both matrices and the range of the first z plane of an image; nothing,
// after a "!! " log line, when the matrices would exceed the memory budget.
std::optional<SurfaceData> LoadSurface(const spectre &image);

// A coarser copy of a data matrix for drawing, with at most maxNx x maxNy
// points: each point stands for a block of neighbouring points at the mean of
// their coordinates. Mean gives the block's mean value; Extremes its minimum
// or maximum, whichever lies farther from the mean, so that single-pixel peaks
// and holes keep their height. NaN and infinite values are left out; a block
// without a finite value gives NaN. A matrix that already fits comes back as
// it is. The full matrix stays the reference for cursors and sums.
enum class Decimation { Mean, Extremes };
SurfaceMatrix DecimateSurface(const SurfaceMatrix &m, int maxNx, int maxNy,
                              Decimation mode = Decimation::Extremes);

// Labels of the values of a scale (ticks in increasing order): each value in
// the general format with the fewest significant digits (3 to 15) that keep
// every label different from its neighbours and no farther from its value
// than a tenth of the gap to them. At least 3 digits, so that the ends of a
// data range read as their values (0.989, not 1); round ticks lose nothing
// (the general format drops trailing zeros). A single value gets 6 digits.
// Always "." as the decimal point.
std::vector<std::string> ScaleLabels(std::span<const double> values);
// The number of significant digits ScaleLabels chooses for these values.
int ScaleLabelDigits(std::span<const double> values);
// v in the general format with `digits` significant digits ("." always).
std::string GeneralNumber(double v, int digits);

// About `count` round tick values within [a, b] (steps 1, 2 or 5 times a
// power of ten); none for an empty or non-finite range.
std::vector<double> RoundTicks(double a, double b, int count);

// The nine colours (0xRRGGBB) of palettes 1 to 5 ("MultiColor", "Rainbow",
// "Red", "Blue", "Blue-Red"); palette 0 ("Gray") is a plain grey ramp.
inline constexpr std::array<std::string_view, 6> kSurfacePaletteNames = {
    "Gray", "MultiColor", "Rainbow", "Red", "Blue", "Blue-Red"};
std::array<std::uint32_t, 9> SurfacePalette(int index);
// Colour of t in [0, 1] along a palette, interpolated between its nine
// colours; t outside is clamped, NaN gives the first colour.
std::uint32_t PaletteColour(const std::array<std::uint32_t, 9> &palette, double t);

// Aspect factor of the contour map for the slider position p (-100..1000).
double AspectFactor(int p);
// The factor the contour map is drawn with: below -51 the slider's factor
// would be 0 or negative and flatten or mirror the map, so it stops at 0.04.
double DrawnAspectFactor(int p);

// Light-source steps of the arrows: the azimuth turns by 5 degrees and stays
// in 0..359; the elevation rises by 5 while below 90 and falls by 5 while at
// least -89.
int TurnLightAzimuth(int azimuth, bool right);
int TiltLightElevation(int elevation, bool up);

// The contour line at `level` by marching squares over the cells of the
// matrix, in data coordinates; a saddle cell is split by its centre value.
// Cells with a NaN corner give no segment.
struct LineSegment {
  double x1, y1, x2, y2;
};
std::vector<LineSegment> HeightLine(const SurfaceMatrix &m, double level);

// Samples of an image along the segment (x1, y1)-(x2, y2): `count` points
// evenly spaced from start to end, each with its coordinates, the value
// interpolated there and its distance from the start.
struct SectionSample {
  double x, y, value, distance;
};
std::vector<SectionSample> CrossSection(const spectre &image, double x1, double y1, double x2,
                                        double y2, int count);
// The curve "CS" of a cross-section (x = distance, val = value); nothing
// when it has fewer than 2 samples.
std::optional<spectre> CrossSectionCurve(std::span<const SectionSample> samples);

// Whether (x, y) lies within the coordinate range of the image.
bool InsideImage(const spectre &image, double x, double y);

// The cuts of cursor 1 or 2 at (x, y): "C1H"/"C2H" along x at y (typX = the
// image's typX) and "C1V"/"C2V" along y at x (typX = the image's typY).
// None when the cursor lies outside the image.
std::vector<spectre> CursorCuts(const spectre &image, int cursor, double x, double y);
// "PV" over the x band and "PH" over the y band between the two cursors.
std::vector<spectre> CursorProjections(const spectre &image, double x1, double y1, double x2,
                                       double y2);

// The selection between the two cursors snapped to the grid of the image,
// as an image named with "_e" holding the points inside it: columns from
// trunc((x1 - xa)/dx) to trunc((x2 - xa)/dx) + 1, rows likewise (indexes
// bounded to the grid). Nothing for an image without points.
std::optional<spectre> ExtractSnappedSelection(const spectre &image, double x1, double y1,
                                               double x2, double y2);

// "Get": the first of `names` in alphabetical order containing `number`
// (as decimal text) anywhere.
std::optional<std::string> FirstNameWithNumber(std::vector<std::string> names, int number);

} // namespace dravone
