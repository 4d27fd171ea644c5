/*
 * Scales, converts and encodes 24-bit RGB pictures without an image library. Resample builds one
 * contribution table per axis with Contributions, which weights source pixels with FilterWeight
 * over FilterSupport. It applies the tables in two passes: along rows into a double buffer of
 * width x source height, then along columns into packed 0xRRGGBB pixels. PictureToSpectrum and
 * ThresholdMap both get their result from PictureResult, which refuses an empty picture, and fill
 * it from PixelValue. EncodeTarga writes a header, BGR bytes and a footer, and FollowAspect
 * derives one target side from the other.
 */
#include "ops/picture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ops/op_guards.h"

namespace dravone {

// Linear search where the array index is cast to the enum, so kFilterNames must list the filters
// in declaration order. Matching is exact and case-sensitive, and an unknown name gives nullopt.
std::optional<ResampleFilter> FilterByName(std::string_view name) {
  for (std::size_t k = 0; k < kFilterNames.size(); ++k)
    if (kFilterNames[k] == name)
      return static_cast<ResampleFilter>(k);
  return std::nullopt;
}

namespace {

// Normalised sinc; x == 0 is taken apart because sin(0)/0 would give NaN, while the limit is 1.
double Sinc(double x) {
  if (x == 0)
    return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Cubic of the Mitchell-Netravali family with B = C = 1/3.
double Mitchell(double t) {
  constexpr double B = 1.0 / 3, C = 1.0 / 3;
  // t is never negative here because FilterWeight passes |t|. Example: t = 0 gives (6 - 2/3)/6 =
  // 8/9, and at t = 2 the outer cubic reaches exactly 0, so the cut-off below is continuous.
  if (t < 1)
    return ((12 - 9 * B - 6 * C) * t * t * t + (-18 + 12 * B + 6 * C) * t * t + (6 - 2 * B)) / 6;
  if (t < 2)
    return ((-B - 6 * C) * t * t * t + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t +
            (8 * B + 24 * C)) /
           6;
  return 0;
}

} // namespace

// Half-width in source pixels beyond which FilterWeight is 0; Contributions multiplies it by the
// shrink ratio. A value outside the enumerators falls back to 1.
double FilterSupport(ResampleFilter f) {
  switch (f) {
  case ResampleFilter::Box: return 0.5;
  case ResampleFilter::Triangle:
  case ResampleFilter::Hermite: return 1;
  case ResampleFilter::Bell: return 1.5;
  case ResampleFilter::Spline:
  case ResampleFilter::Mitchell: return 2;
  case ResampleFilter::Lanczos3: return 3;
  }
  return 1;
}

// Every filter except Box is symmetric, so t is folded to |t|; Box is tested before the fold
// because its half-open interval is not symmetric.
double FilterWeight(ResampleFilter f, double t) {
  // Box is half-open so that a point half-way between two pixels goes to one.
  if (f == ResampleFilter::Box)
    return t > -0.5 && t <= 0.5 ? 1 : 0;
  t = std::fabs(t);
  switch (f) {
  case ResampleFilter::Triangle: return t < 1 ? 1 - t : 0;
  // Cubic that is 1 at t = 0 and 0 at t = 1, with zero slope at both ends.
  case ResampleFilter::Hermite: return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
  case ResampleFilter::Bell:
    // Quadratic pieces that meet at t = 0.5, both giving 0.5 there.
    if (t < 0.5)
      return 0.75 - t * t;
    return t < 1.5 ? 0.5 * (t - 1.5) * (t - 1.5) : 0;
  case ResampleFilter::Spline:
    // Cubic B-spline: 2/3 at t = 0, and both pieces give 1/6 at t = 1.
    if (t < 1)
      return (0.5 * t - 1) * t * t + 2.0 / 3;
    return t < 2 ? (2 - t) * (2 - t) * (2 - t) / 6 : 0;
  case ResampleFilter::Lanczos3: return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
  case ResampleFilter::Mitchell: return Mitchell(t);
  // Already handled before the fold; listed so that the switch names every enumerator.
  case ResampleFilter::Box: break;
  }
  return 0;
}

namespace {

// Source indexes and normalised weights of one output pixel.
struct Contribution {
  // May be negative or past the last source index; the passes in Resample clamp each tap into the
  // image.
  int first = 0;
  // One weight per consecutive source index from first; they sum to 1 after normalisation.
  std::vector<double> weights;
};

// srcSize must be positive, because scale divides by it. Example: 4 to 2 with Triangle gives scale
// 0.5, widen 2 and width 2. Output 0 has centre 0.5 and taps -1..2, with raw weights 0.25, 0.75,
// 0.75, 0.25 normalised to 0.125, 0.375, 0.375, 0.125.
std::vector<Contribution> Contributions(int srcSize, int dstSize, ResampleFilter f) {
  const double scale = static_cast<double>(dstSize) / srcSize;
  // When shrinking, the filter stretches over 1/scale source pixels.
  const double widen = scale < 1 ? 1 / scale : 1;
  const double width = FilterSupport(f) * widen;
  std::vector<Contribution> out(static_cast<std::size_t>(dstSize));
  for (int i = 0; i < dstSize; ++i) {
    // Maps the centre of output pixel i into source pixel coordinates, where source pixel j has
    // its centre at j.
    const double centre = (i + 0.5) / scale - 0.5;
    const int left = static_cast<int>(std::ceil(centre - width));
    const int right = static_cast<int>(std::floor(centre + width));
    Contribution &c = out[static_cast<std::size_t>(i)];
    c.first = left;
    double sum = 0;
    for (int j = left; j <= right; ++j) {
      // Dividing the distance by widen stretches the kernel when shrinking; when enlarging, widen
      // is 1 and the kernel keeps its own width.
      const double w = FilterWeight(f, (centre - j) / widen);
      c.weights.push_back(w);
      sum += w;
    }
    // The fallback keeps at least one weight per output pixel, so no output pixel is left black by
    // a zero sum.
    if (sum != 0) {
      for (double &w : c.weights)
        w /= sum;
    } else {
      // No tap caught the centre: take the nearest source pixel.
      c.first = static_cast<int>(std::lround(centre));
      c.weights.assign(1, 1.0);
    }
  }
  return out;
}

// Rounds halves away from zero, then clamps, because kernels with negative lobes (Lanczos3,
// Mitchell) can overshoot 0..255.
std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

std::optional<RgbImage> Resample(const RgbImage &source, int width, int height, ResampleFilter f) {
  if (source.empty() || width < 1 || height < 1) {
    guards::Refuse("Scale image", "the size " + std::to_string(width) + " x " +
                                      std::to_string(height) + " has no pixel");
    return std::nullopt;
  }
  // Intermediate rows (width x source height) and the result, three channels of doubles.
  const std::size_t mid = static_cast<std::size_t>(width) * static_cast<std::size_t>(source.height);
  const std::size_t result = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Each pixel of the larger of the two buffers is counted at three doubles plus one packed pixel,
  // 28 bytes with 8-byte doubles, matching the 28 passed to BudgetProblem.
  if (!FitsMemoryBudget(std::max(mid, result), 3 * sizeof(double) + sizeof(std::uint32_t))) {
    guards::Refuse("Scale image", "a picture of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels " +
                                      BudgetProblem(std::max(mid, result), 28));
    return std::nullopt;
  }
  // c = 0 shifts by 16 (red), 1 by 8 (green), 2 by 0 (blue).
  auto channel = [](std::uint32_t p, int c) {
    return static_cast<double>((p >> (16 - 8 * c)) & 0xFF);
  };
  const auto cols = Contributions(source.width, width, f);
  // Along rows: width x source.height, three channels.
  std::vector<double> rows(mid * 3);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < width; ++x) {
      const Contribution &c = cols[static_cast<std::size_t>(x)];
      double acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < c.weights.size(); ++k) {
        // Clamping repeats the edge pixel for taps outside the image, so edge weights pile onto it
        // and still sum to 1.
        const int sx = std::clamp(c.first + static_cast<int>(k), 0, source.width - 1);
        const std::uint32_t p = source.at(sx, y);
        for (int ch = 0; ch < 3; ++ch)
          acc[ch] += c.weights[k] * channel(p, ch);
      }
      for (int ch = 0; ch < 3; ++ch)
        rows[(static_cast<std::size_t>(y) * width + x) * 3 + ch] = acc[ch];
    }
  // Second pass: the column table is applied to the row buffer, whose row stride is the target
  // width, not the source width.
  const auto lines = Contributions(source.height, height, f);
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(result);
  for (int y = 0; y < height; ++y) {
    const Contribution &c = lines[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      double acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < c.weights.size(); ++k) {
        const int sy = std::clamp(c.first + static_cast<int>(k), 0, source.height - 1);
        for (int ch = 0; ch < 3; ++ch)
          acc[ch] += c.weights[k] * rows[(static_cast<std::size_t>(sy) * width + x) * 3 + ch];
      }
      out.pixels[static_cast<std::size_t>(y) * width + x] = (std::uint32_t{ToByte(acc[0])} << 16) |
                                                            (std::uint32_t{ToByte(acc[1])} << 8) |
                                                            ToByte(acc[2]);
    }
  }
  return out;
}

namespace {

// Shared start of both picture conversions: a width x height x 1 result named `name`, or nullopt
// after refusing an empty picture.
std::optional<spectre> PictureResult(const RgbImage &picture, std::string_view command,
                                     std::string_view name) {
  if (picture.empty()) {
    guards::Refuse(command, "no picture is loaded");
    return std::nullopt;
  }
  return guards::NewResult(command, name, picture.width, picture.height, 1);
}

} // namespace

std::optional<spectre> PictureToSpectrum(const RgbImage &picture, std::string_view name) {
  auto s = PictureResult(picture, "MoveTo", name);
  if (!s)
    return std::nullopt;
  // Start value above the largest PixelValue, 255 + 256·255 + 65536·255 = 16777215, so any pixel
  // lowers it.
  double smallest = 1000000000;
  for (int i = 0; i < picture.width; ++i)
    for (int j = 0; j < picture.height; ++j) {
      const double v = static_cast<double>(PixelValue(picture.at(i, j)));
      s->at(i, j).val = v;
      smallest = std::min(smallest, v);
    }
  // Shifts every value so that the smallest becomes 0; pixel values 100 and 300 become 0 and 200.
  for (specpoint &p : s->points())
    p.val -= smallest;
  return s;
}

std::optional<spectre> ThresholdMap(const RgbImage &picture, std::string_view name, int threshold) {
  auto s = PictureResult(picture, "Threshold", std::string(name) + "_t");
  if (!s)
    return std::nullopt;
  for (int i = 0; i < picture.width; ++i)
    for (int j = 0; j < picture.height; ++j)
      s->at(i, j).val = PixelValue(picture.at(i, j)) < threshold ? 0 : 1;
  return s;
}

std::vector<std::uint8_t> EncodeTarga(const RgbImage &picture) {
  // Sizes are stored as 16-bit little-endian fields, hence the clamp to 65535.
  const auto w = static_cast<std::uint16_t>(std::clamp(picture.width, 0, 65535));
  const auto h = static_cast<std::uint16_t>(std::clamp(picture.height, 0, 65535));
  std::vector<std::uint8_t> out = {
      0,
      0,
      2, // no id, no colour map, uncompressed true colour
      0,
      0,
      0,
      0,
      0, // colour map spec
      0,
      0,
      0,
      0, // x and y origin
      static_cast<std::uint8_t>(w & 0xFF),
      static_cast<std::uint8_t>(w >> 8),
      static_cast<std::uint8_t>(h & 0xFF),
      static_cast<std::uint8_t>(h >> 8),
      24,   // bits per pixel
      0x20, // top-left origin
  };
  out.reserve(out.size() + static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = picture.at(x, y);
      // Targa stores each pixel as blue, green, red, the reverse of the packed 0xRRGGBB order.
      out.push_back(static_cast<std::uint8_t>(p & 0xFF));         // blue
      out.push_back(static_cast<std::uint8_t>((p >> 8) & 0xFF));  // green
      out.push_back(static_cast<std::uint8_t>((p >> 16) & 0xFF)); // red
    }
  // Version 2 footer: no extension or developer area, then the signature.
  out.insert(out.end(), 8, 0);
  // The 17 characters plus the zero pushed after them make the 18-byte signature that ends the
  // 26-byte footer.
  for (char c : std::string_view("TRUEVISION-XFILE."))
    out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(0);
  return out;
}

// A previous size of 0 is treated as 1 to avoid dividing by zero. Example: other 600, v 400,
// previous 800 gives 300. Other 3, v 1, previous 2 gives 1.5, which rounds to 2. The clamp keeps
// the cast to int in range.
int FollowAspect(int other, int v, int previous) {
  const int p = previous == 0 ? 1 : previous;
  const double r = RoundHalfEven(static_cast<double>(other) * v / p);
  return static_cast<int>(std::clamp(r, -2147483648.0, 2147483647.0));
}

} // namespace dravone
