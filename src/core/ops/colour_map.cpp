#include "ops/colour_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace dravone {

namespace {

// Level of q = (position along the range) with the rounding of ZLevel; the
// negated test sends NaN to 0.
inline int LevelOf(double q) {
  if (!(q > 0))
    return 0;
  if (q >= 1)
    return 255;
  // Round to nearest, halves to even, without a library call: adding and
  // removing 1.5 * 2^52 leaves the integer the default rounding mode picks
  // (exact for 0 < 255 q < 255).
  constexpr double kMagic = 6755399441055744.0;
  volatile double shifted = 255.0 * q + kMagic; // kept apart from the subtraction
  return static_cast<int>(shifted - kMagic);
}

// The Z range as ZLevel uses it: the start and the divisor.
struct Range {
  double start, width;
};

Range LinearRange(double zmin, double zmax) {
  const double r = zmax - zmin;
  return {zmin, r == 0 ? 1.0 : r};
}

Range LogRange(double zmin, double zmax) {
  const double a = std::log10(zmin);
  const double r = std::log10(zmax) - a;
  return {a, r == 0 ? 1.0 : r};
}

inline int LinearLevel(double v, Range r) { return LevelOf((v - r.start) / r.width); }
inline int LogLevel(double v, Range r) {
  return v > 0 ? LevelOf((std::log10(v) - r.start) / r.width) : 0;
}

// Fast forms of LinearLevel and LogLevel for painting whole images. They
// give the same level: away from the edges between two levels they decide
// with a multiplication (linear) or with the values at those edges (log),
// and within 1e-9 of an edge they use the exact form.
class FastLinear {
public:
  explicit FastLinear(Range r) : r_(r), perUnit_(255.0 / r.width) {}
  int operator()(double v) const {
    const double x = (v - r_.start) * perUnit_;
    if (!(x > 0.4))
      return 0; // well below the first edge at 0.5, or not a number
    if (x >= 255)
      return 255;
    const double f = x - std::floor(x);
    if (std::fabs(f - 0.5) < 1e-9)
      return LinearLevel(v, r_);
    return static_cast<int>(x + 0.5);
  }

private:
  Range r_;
  double perUnit_;
};

class FastLog {
public:
  explicit FastLog(Range r) : r_(r), perDecade_(255.0 / r.width) {
    usable_ = std::isfinite(r.start) && std::isfinite(r.width) && r.width > 0;
    for (int k = 0; k < 255 && usable_; ++k)
      edge_[static_cast<std::size_t>(k)] = std::pow(10.0, r.start + r.width * (k + 0.5) / 255.0);
    if (usable_ && edge_[0] > 0 && std::isfinite(edge_[254]))
      BuildBuckets();
  }
  int operator()(double v) const {
    // Most values fall in a bucket with no edge near it, whose level is that
    // of the whole bucket; a negative value or NaN has a bit pattern beyond
    // every bucket.
    const std::uint64_t index = (std::bit_cast<std::uint64_t>(v) >> shift_) - firstBucket_;
    if (index < bucket_.size()) {
      const std::uint16_t level = bucket_[index];
      if (level <= 255)
        return level;
    }
    return Search(v);
  }

private:
  static constexpr std::uint16_t kNearEdge = 256;
  static constexpr std::size_t kMaxBuckets = 16384;

  // Buckets are the positive doubles sharing their exponent and leading
  // mantissa bits, as many bits as keep the table within kMaxBuckets over
  // the binary exponents the edges span.
  void BuildBuckets() {
    const auto exponent = [](double x) { return std::bit_cast<std::uint64_t>(x) >> 52; };
    const std::uint64_t octaves = exponent(edge_[254]) - exponent(edge_[0]) + 1;
    int bits = 0;
    while (bits < 12 && (octaves << (bits + 1)) <= kMaxBuckets)
      ++bits;
    shift_ = 52 - bits;
    firstBucket_ = exponent(edge_[0]) << bits;
    bucket_.resize(static_cast<std::size_t>(octaves << bits));
    for (std::size_t b = 0; b < bucket_.size(); ++b) {
      const double lo = std::bit_cast<double>((firstBucket_ + b) << shift_);
      const double hi = std::bit_cast<double>((firstBucket_ + b + 1) << shift_);
      // Edges within the bucket or within twice the exact form's band of it
      // leave the bucket to the search.
      const double *first = std::lower_bound(edge_.begin(), edge_.end(), lo * (1 - 2e-9));
      const bool near = first != edge_.end() && *first <= hi * (1 + 2e-9);
      bucket_[b] = near ? kNearEdge : static_cast<std::uint16_t>(first - edge_.begin());
    }
  }

  int Search(double v) const {
    if (!usable_ || !(v > 0) || !std::isfinite(v))
      return LogLevel(v, r_);
    // A first guess from the binary exponent and a quadratic in the mantissa
    // (log2 within 0.005), then the count of edges below v.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const double f = static_cast<double>(bits & 0xFFFFFFFFFFFFFull) * 0x1p-52;
    const double log2 = static_cast<double>(static_cast<int>((bits >> 52) & 0x7FF) - 1023) +
                        f * (1.3465 - 0.3465 * f);
    const double guess = (log2 * 0.30102999566398120 - r_.start) * perDecade_ + 0.5;
    int k = guess <= 0 ? 0 : guess >= 255 ? 255 : static_cast<int>(guess);
    while (k > 0 && !(edge_[static_cast<std::size_t>(k - 1)] < v))
      --k;
    while (k < 255 && edge_[static_cast<std::size_t>(k)] < v)
      ++k;
    if ((k > 0 && v - edge_[static_cast<std::size_t>(k - 1)] <= 1e-9 * v) ||
        (k < 255 && edge_[static_cast<std::size_t>(k)] - v <= 1e-9 * v))
      return LogLevel(v, r_);
    return k;
  }

  Range r_;
  double perDecade_; // levels per decade, for the first guess only
  bool usable_ = false;
  std::array<double, 255> edge_{};
  // Level of every value in a bucket, or kNearEdge; empty when unusable.
  std::vector<std::uint16_t> bucket_;
  int shift_ = 52;
  std::uint64_t firstBucket_ = 0;
};

// One pass over the points in their own order (the image is far larger than
// the caches, so it is read once): the levels of the first plane go to a
// scratch map in the same order, (i, j) at i * ny + j, which is then turned
// into rows in cache-sized blocks; the sums run in the order of Total and
// Integral2D, so they equal theirs exactly.
template <class Level>
MapSums PaintWith(const spectre &s, std::span<std::uint8_t> out, std::size_t stride, Level level,
                  const BoxBounds *box, std::vector<std::size_t> *nonFiniteCells) {
  const auto nx = static_cast<std::size_t>(s.nx()), ny = static_cast<std::size_t>(s.ny()),
             nz = static_cast<std::size_t>(s.nz());
  const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[nx * ny]); // every byte is written
  MapSums sums;
  const specpoint *p = s.points().data();
  std::uint8_t *t = scratch.get();
  const BoxBounds b = box ? *box : BoxBounds{};
  for (std::size_t n = 0; n < nx * ny; ++n, p += nz) {
    const specpoint &q = *p;
    t[n] = static_cast<std::uint8_t>(level(q.val));
    if (std::isfinite(q.val)) {
      sums.total += q.val;
      if (box && b.x1 <= q.x && q.x <= b.x2 && b.y1 <= q.y && q.y <= b.y2)
        sums.box += q.val;
    } else {
      ++sums.nonFinite;
      if (nonFiniteCells) // n = i * ny + j
        nonFiniteCells->push_back((n % ny) * nx + n / ny);
    }
    for (std::size_t k = 1; k < nz; ++k)
      if (std::isfinite(p[k].val))
        sums.total += p[k].val;
  }
  if (nonFiniteCells)
    std::sort(nonFiniteCells->begin(), nonFiniteCells->end());
  constexpr std::size_t kBlock = 64;
  std::uint8_t *base = out.data();
  for (std::size_t i0 = 0; i0 < nx; i0 += kBlock)
    for (std::size_t j0 = 0; j0 < ny; j0 += kBlock) {
      const std::size_t i1 = std::min(nx, i0 + kBlock), j1 = std::min(ny, j0 + kBlock);
      for (std::size_t j = j0; j < j1; ++j) {
        std::uint8_t *row = base + j * stride;
        for (std::size_t i = i0; i < i1; ++i)
          row[i] = t[i * ny + j];
      }
    }
  return sums;
}

inline float Fraction(float h) { return h - std::floor(h); }

float HueComponent(float m1, float m2, float h) {
  h = Fraction(h);
  if (6.0f * h < 1.0f)
    return m1 + (m2 - m1) * 6.0f * h;
  if (2.0f * h < 1.0f)
    return m2;
  if (3.0f * h < 2.0f)
    return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
  return m1;
}

// 0..1 to a byte; values outside (gauges summing above 100) are held at the ends.
std::uint32_t Byte(float c) {
  const float v = std::nearbyint(255.0f * c);
  return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f));
}

struct Hsl {
  float h, s, l;
};

Hsl PaletteHsl(PaletteKind kind, bool inv, float t, const CustomGauges &g) {
  switch (kind) {
  case PaletteKind::Gray: return {0, 0, inv ? 1 - t : t};
  case PaletteKind::Rainbow: return {inv ? 1 - 0.9f * t : 0.9f * t, 1, 0.5f};
  case PaletteKind::MultiColor: {
    const float l = 0.2f + 0.8f * t;
    return {inv ? 1 - 1.2f * t : 1.2f * t, 0.6f, inv ? 1 - l : l};
  }
  case PaletteKind::Red: {
    const float h = 0.8f + 0.3f * t, s = 0.7f + 0.3f * t, l = 0.1f + 0.85f * t;
    return inv ? Hsl{1 - h, 1 - s, 1 - l} : Hsl{h, s, l};
  }
  case PaletteKind::Green: {
    const float l = 0.2f + 0.4f * t;
    return {inv ? 1 - 0.4f * t : 0.4f * t, 0.5f, inv ? 1 - l : l};
  }
  case PaletteKind::Blue: return {0.7f, inv ? 1 - t : t, inv ? 1 - t : t};
  case PaletteKind::Purple: return {0.9f, inv ? 1 - t : t, inv ? 1 - t : t};
  case PaletteKind::Custom: {
    const float h = g.h1 / 100.0f * t + g.h2 / 100.0f;
    const float s = g.s1 / 100.0f * t + g.s2 / 100.0f;
    const float l = g.l1 / 100.0f * t + g.l2 / 100.0f;
    return {h, inv ? 1 - s : s, inv ? 1 - l : l};
  }
  }
  return {0, 0, 0};
}

} // namespace

int ZLevel(double value, double zmin, double zmax, bool log) {
  return log ? LogLevel(value, LogRange(zmin, zmax)) : LinearLevel(value, LinearRange(zmin, zmax));
}

MapSums PaintLevels(const spectre &s, double zmin, double zmax, bool log,
                    std::span<std::uint8_t> out, std::size_t stride, const BoxBounds *box,
                    std::vector<std::size_t> *nonFiniteCells) {
  if (nonFiniteCells)
    nonFiniteCells->clear();
  if (s.nx() <= 0 || s.ny() <= 0 || s.nz() <= 0)
    return {};
  if (stride < static_cast<std::size_t>(s.nx()) ||
      out.size() <
          (static_cast<std::size_t>(s.ny()) - 1) * stride + static_cast<std::size_t>(s.nx()))
    return {}; // the caller's map does not have the image's size
  if (log) {
    const FastLog level(LogRange(zmin, zmax));
    return PaintWith(s, out, stride, level, box, nonFiniteCells);
  }
  const FastLinear level(LinearRange(zmin, zmax));
  return PaintWith(s, out, stride, level, box, nonFiniteCells);
}

FiniteRange FiniteValueRange(const spectre &s) {
  FiniteRange r;
  if (s.nz() <= 0)
    return r;
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j) {
      const double v = s.at(i, j, 0).val;
      if (!std::isfinite(v))
        continue;
      r.lo = r.count == 0 ? v : std::min(r.lo, v);
      r.hi = r.count == 0 ? v : std::max(r.hi, v);
      ++r.count;
    }
  return r;
}

std::pair<double, double> AutoZRange(const spectre &s, bool log) {
  const FiniteRange r = FiniteValueRange(s);
  double lo = r.lo, hi = r.count == 0 ? 1.0 : r.hi;
  if (log && lo <= 0)
    lo = (hi - lo) / 100;
  return {lo, hi};
}

double LogSwitchMinimum(double zmin, double zmax) {
  return zmin > 0 && zmax > 0 ? zmin : zmax / 100;
}

std::uint32_t HslToRgb(float h, float s, float l) {
  std::uint32_t r, g, b;
  if (s == 0) {
    r = g = b = Byte(l);
  } else {
    const float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
    const float m1 = 2 * l - m2;
    r = Byte(HueComponent(m1, m2, h + 1.0f / 3.0f));
    g = Byte(HueComponent(m1, m2, h));
    b = Byte(HueComponent(m1, m2, h - 1.0f / 3.0f));
  }
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

Palette BuildPalette(PaletteKind kind, bool inverted, const CustomGauges &gauges) {
  Palette p{};
  for (int k = 0; k < 256; ++k) {
    const Hsl c = PaletteHsl(kind, inverted, static_cast<float>(k) / 255.0f, gauges);
    p[static_cast<std::size_t>(k)] = HslToRgb(c.h, c.s, c.l);
  }
  return p;
}

std::array<Palette, kPaletteCount> BuildPalettes(bool inverted, const CustomGauges &gauges) {
  std::array<Palette, kPaletteCount> all{};
  for (int n = 0; n < kPaletteCount; ++n)
    all[static_cast<std::size_t>(n)] = BuildPalette(static_cast<PaletteKind>(n), inverted, gauges);
  return all;
}

std::uint32_t NonFiniteColour(PaletteKind kind) {
  return kind == PaletteKind::Rainbow ? 0xFFFFFFFFu : 0xFF00FF00u;
}

std::string ScaleNumber(double v, int digits) {
  if (std::isnan(v))
    return "NAN";
  if (std::isinf(v))
    return v > 0 ? "INF" : "-INF";
  if (v == 0)
    return "0";
  digits = std::clamp(digits, 1, 15);
  // The decimal digits of |v| to 16 places, then `digits` of them rounded
  // half up: the 16th place settles what the binary value leaves undecided.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(v));
  std::string mantissa(1, buf[0]);
  mantissa.append(buf + 2, 15);
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  const bool up = mantissa[static_cast<std::size_t>(digits)] >= '5';
  mantissa.resize(static_cast<std::size_t>(digits));
  if (up) {
    std::size_t k = mantissa.size();
    while (k > 0 && mantissa[k - 1] == '9')
      mantissa[--k] = '0';
    if (k == 0) {
      mantissa.insert(mantissa.begin(), '1');
      mantissa.pop_back();
      ++exponent;
    } else {
      ++mantissa[k - 1];
    }
  }
  while (mantissa.size() > 1 && mantissa.back() == '0')
    mantissa.pop_back();
  const auto n = static_cast<int>(mantissa.size());
  std::string text = v < 0 ? "-" : "";
  if (exponent >= -5 && exponent < digits) {
    if (exponent < 0) {
      text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
    } else if (n <= exponent + 1) {
      text += mantissa + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
    } else {
      const auto point = static_cast<std::size_t>(exponent + 1);
      text += mantissa.substr(0, point) + "." + mantissa.substr(point);
    }
    return text;
  }
  text += mantissa.substr(0, 1);
  if (n > 1)
    text += "." + mantissa.substr(1);
  std::snprintf(buf, sizeof buf, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return text + buf;
}

std::vector<std::string> DistinctScaleNumbers(std::span<const double> values) {
  std::vector<std::string> texts(values.size());
  for (int digits = 1; digits <= 15; ++digits) {
    bool apart = true;
    for (std::size_t n = 0; n < values.size(); ++n) {
      texts[n] = ScaleNumber(values[n], digits);
      if (n > 0 && values[n] != values[n - 1] && texts[n] == texts[n - 1])
        apart = false;
    }
    if (apart)
      break;
  }
  return texts;
}

std::array<ScaleLabel, 5> ColourScaleLabels(double zmin, double zmax, bool log, int height) {
  const bool logWay = log && zmin > 0 && zmax > 0;
  const auto at = [&](double f) {
    if (logWay) {
      const double a = std::log10(zmin), b = std::log10(zmax);
      return std::pow(10.0, a + f * (b - a));
    }
    return zmin + f * (zmax - zmin);
  };
  const struct {
    int y;
    double f;
  } places[5] = {{0, 1.0},
                 {height / 4 - 9, 0.75},
                 {height / 2 - 6, 0.5},
                 {3 * height / 4 - 3, 0.25},
                 {height - 12, 0.0}};
  std::array<double, 5> values{};
  for (std::size_t n = 0; n < values.size(); ++n)
    // The ends are the limits themselves, not a power of ten of their logarithm.
    values[n] = places[n].f == 1.0 ? zmax : places[n].f == 0.0 ? zmin : at(places[n].f);
  const std::vector<std::string> texts = DistinctScaleNumbers(values);
  std::array<ScaleLabel, 5> labels{};
  for (std::size_t n = 0; n < labels.size(); ++n)
    labels[n] = {places[n].y, values[n], texts[n]};
  return labels;
}

} // namespace dravone
