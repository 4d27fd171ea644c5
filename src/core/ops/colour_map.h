#pragma once
// Colour maps of images: the 8-bit level of each value between two Z limits
// (linear or logarithmic), the eight 256-colour palettes the levels are shown
// through, the automatic Z range and the labels of the colour scale.
//
// An image is drawn in two steps so that a change of palette never touches
// the values: PaintLevels turns the first z plane into one byte per point
// (row j of the level map holds the points (i, j), i left to right), and a
// palette gives each of the 256 levels its colour.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/spectre.h"

namespace dravone {

// Level 0..255 of `value` between zmin and zmax. Linear: q = (value - zmin) /
// (zmax - zmin); logarithmic: the same on log10 of the three, a value <= 0
// taking level 0. A zero range counts as 1. q <= 0 gives 0, q >= 1 gives 255,
// otherwise round(255 q) with halves to even. A value that is not a number
// gives 0.
int ZLevel(double value, double zmin, double zmax, bool log);

// Closed bounds x1 <= x <= x2, y1 <= y <= y2.
struct BoxBounds {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// Sums taken while the levels are painted, over the finite values only (a
// single NaN or infinite pixel would otherwise turn them into NaN or
// infinity): `total` is Total() of the spectrum without its non-finite
// values and `box` Integral2D over the bounds likewise (0 without bounds).
// `nonFinite` counts the cells of the first plane that are NaN or infinite.
struct MapSums {
  double total = 0;
  double box = 0;
  std::size_t nonFinite = 0;
};
// Levels of the first z plane of `s` into `out`: row j starts at j * stride
// and holds nx bytes. `out` must hold (ny - 1) * stride + nx bytes (nothing
// is painted otherwise). The image is read once, for the sums as well. A
// non-finite value gets level 0; when `nonFiniteCells` is given it receives
// the positions j * nx + i of those cells, which the caller paints in
// NonFiniteColour.
MapSums PaintLevels(const spectre &s, double zmin, double zmax, bool log,
                    std::span<std::uint8_t> out, std::size_t stride, const BoxBounds *box = nullptr,
                    std::vector<std::size_t> *nonFiniteCells = nullptr);

// Range of the finite values of the first z plane: NaN and infinite values
// are left out, so that one bad pixel does not spoil the whole map. `count`
// is the number of finite values; with none the range is 0..0.
struct FiniteRange {
  double lo = 0, hi = 0;
  std::size_t count = 0;
};
FiniteRange FiniteValueRange(const spectre &s);
// Automatic Z limits: the finite value range of `s` (0..1 when it has no
// finite value); on a logarithmic scale a minimum <= 0 becomes (max - min) / 100.
std::pair<double, double> AutoZRange(const spectre &s, bool log);
// Z minimum after switching the logarithmic scale on: kept when both limits
// are above 0, otherwise zmax / 100.
double LogSwitchMinimum(double zmin, double zmax);

// Opaque colours as 0xFFRRGGBB.
using Palette = std::array<std::uint32_t, 256>;

enum class PaletteKind { Gray, Rainbow, MultiColor, Red, Green, Blue, Purple, Custom };
inline constexpr int kPaletteCount = 8;
inline constexpr std::array<std::string_view, kPaletteCount> kPaletteNames = {
    "Gray", "Rainbow", "MultiColor", "Red", "Green", "Blue", "Purple", "Custom"};

// The six gauges of the custom palette, 0..100 each:
// H = h1 t + h2, S = s1 t + s2, L = l1 t + l2 with t = level / 255.
struct CustomGauges {
  int h1 = 50, s1 = 50, l1 = 50;
  int h2 = 50, s2 = 50, l2 = 50;
};

// Colour of hue, saturation and lightness in 0..1 (the hue wraps round),
// computed in single precision.
std::uint32_t HslToRgb(float h, float s, float l);
Palette BuildPalette(PaletteKind kind, bool inverted, const CustomGauges &gauges = {});
std::array<Palette, kPaletteCount> BuildPalettes(bool inverted, const CustomGauges &gauges = {});

// Colour of the NaN and infinite cells of a map: pure green 0xFF00FF00, a
// colour none of the fixed palettes holds except "Rainbow" (whose hues run
// through it), where it is white 0xFFFFFFFF.
std::uint32_t NonFiniteColour(PaletteKind kind);

// One number of the colour scale with `digits` significant digits (1 to 15,
// clamped): fixed notation while the rounded value has at most `digits`
// integer digits and is not below 1e-5 in magnitude, otherwise a mantissa
// and "E+xxx" with an exponent of at least three digits ("8E+001" for 75 with
// one digit, "1.75E+003" for 1750 with three). Trailing zeros after the
// point are dropped; halves round away from zero.
std::string ScaleNumber(double v, int digits = 1);

// The texts of a row of scale values (the labels from top to bottom): the
// fewest significant digits, the same for all and at least one, at which
// every two neighbours whose values differ read differently; a 10 to 20
// scale reads "20", "18", "15", "13", "10" and not "2E+001" three times.
// Values that differ only beyond 15 digits keep 15.
std::vector<std::string> DistinctScaleNumbers(std::span<const double> values);

// The five labels beside a colour-scale strip `height` pixels high, top to
// bottom: Z maximum at 0, three quarters of the way at height/4 - 9, the
// middle at height/2 - 6, a quarter of the way at 3 height/4 - 3 and Z
// minimum at height - 12. On a logarithmic scale the way is taken in log10.
// The texts are those of DistinctScaleNumbers over the five values.
struct ScaleLabel {
  int y = 0;
  double value = 0;
  std::string text;
};
std::array<ScaleLabel, 5> ColourScaleLabels(double zmin, double zmax, bool log, int height);

} // namespace dravone
