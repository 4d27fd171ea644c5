#pragma once
// Pictures as the image viewer handles them, without any image library:
// a 24-bit RGB raster, its rescaling by a separable filter, its conversion
// into a 2D spectrum (raw pixel values or a 0/1 threshold map), the Targa
// encoding it is saved in, and the rule that keeps the aspect ratio while a
// target size is changed.
//
// A pixel's value is its colour read as the integer red + 256 green +
// 65536 blue. Spectra made from a W x H picture have nx = W, ny = H, point
// (i, j) being the pixel in column i from the left and row j from the top.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/spectre.h"

namespace dravone {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels; // 0xRRGGBB, row by row from the top

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  bool empty() const { return width <= 0 || height <= 0; }
};

enum class ResampleFilter { Box, Triangle, Hermite, Bell, Spline, Lanczos3, Mitchell };
inline constexpr std::array<std::string_view, 7> kFilterNames = {
    "Box", "Triangle", "Hermite", "Bell", "Spline", "Lanczos3", "Mitchell"};
std::optional<ResampleFilter> FilterByName(std::string_view name);

// Weight of the filter at distance t (in source pixels at scale 1) and the
// half-width beyond which it is 0.
double FilterWeight(ResampleFilter f, double t);
double FilterSupport(ResampleFilter f);

// The picture stretched to width x height with the filter: first along rows,
// then along columns; when shrinking, the filter is widened by the ratio so
// that every source pixel contributes. Weights are normalised per output
// pixel and channels rounded and clamped to 0..255. Nothing, after a "!! "
// log line, for a size below 1 or beyond the memory budget.
std::optional<RgbImage> Resample(const RgbImage &source, int width, int height, ResampleFilter f);

inline std::int64_t PixelValue(std::uint32_t rgb) {
  const std::int64_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r + 256 * g + 65536 * b;
}

// "MoveTo": the pixel values less the smallest one (so the smallest is 0).
// Nothing, after a "!! " line, for an empty picture or one beyond the budget.
std::optional<spectre> PictureToSpectrum(const RgbImage &picture, std::string_view name);
// "Threshold": 0 where a pixel value is below `threshold`, else 1, named
// `name` + "_t".
std::optional<spectre> ThresholdMap(const RgbImage &picture, std::string_view name, int threshold);

// An uncompressed 24-bit Targa file (image type 2, top-left origin) with
// the version 2 footer, which some readers require.
std::vector<std::uint8_t> EncodeTarga(const RgbImage &picture);

// The aspect rule: when one target size changes to v while the other is
// `other` and the changed one was `previous` (0 counting as 1), the other
// becomes round(other * v / previous), ties to even.
int FollowAspect(int other, int v, int previous);

} // namespace dravone
