#include "ops/colour_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dravone {

namespace {

// Level of q = (position along the range) with the rounding of ZLevel; the
// negated test sends NaN to 0.
inline int LevelOf(double q) {
  if (!(q > 0))
    return 0;
  if (q >= 1)
    return 255;
  return static_cast<int>(std::nearbyint(255.0 * q)); // default mode: halves to even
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

template <class Level>
void PaintWith(const spectre &s, std::span<std::uint8_t> out, std::size_t stride, Level level) {
  const int nx = s.nx(), ny = s.ny(), nz = s.nz();
  const std::span<const specpoint> pts = s.points();
  std::uint8_t *base = out.data();
  for (int i = 0; i < nx; ++i) {
    const specpoint *col = pts.data() + s.index(i, 0, 0);
    std::uint8_t *cell = base + i;
    for (int j = 0; j < ny; ++j, col += nz, cell += stride)
      *cell = static_cast<std::uint8_t>(level(col->val));
  }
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

void PaintLevels(const spectre &s, double zmin, double zmax, bool log, std::span<std::uint8_t> out,
                 std::size_t stride) {
  if (s.nx() <= 0 || s.ny() <= 0 || s.nz() <= 0)
    return;
  if (out.size() <
      (static_cast<std::size_t>(s.ny()) - 1) * stride + static_cast<std::size_t>(s.nx()))
    return; // the caller's map does not have the image's size
  if (log) {
    const Range r = LogRange(zmin, zmax);
    PaintWith(s, out, stride, [r](double v) { return LogLevel(v, r); });
  } else {
    const Range r = LinearRange(zmin, zmax);
    PaintWith(s, out, stride, [r](double v) { return LinearLevel(v, r); });
  }
}

std::pair<double, double> AutoZRange(const spectre &s, bool log) {
  double lo = 0, hi = 0;
  s.ValueRange(lo, hi);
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

std::string ScaleNumber(double v) {
  if (std::isnan(v))
    return "NAN";
  if (std::isinf(v))
    return v > 0 ? "INF" : "-INF";
  if (v == 0)
    return "0";
  // The decimal digits of |v| to 16 places, then one digit rounded half up.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(v));
  int digit = buf[0] - '0';
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  if (buf[2] >= '5')
    ++digit;
  if (digit == 10)
    digit = 1, ++exponent;
  std::string text = v < 0 ? "-" : "";
  if (exponent <= 0 && exponent >= -5) {
    if (exponent < 0)
      text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0');
    text += static_cast<char>('0' + digit);
    return text;
  }
  std::snprintf(buf, sizeof buf, "%dE%c%03d", digit, exponent < 0 ? '-' : '+', std::abs(exponent));
  return text + buf;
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
  std::array<ScaleLabel, 5> labels{};
  for (std::size_t n = 0; n < labels.size(); ++n) {
    // The ends are the limits themselves, not a power of ten of their logarithm.
    const double v = places[n].f == 1.0 ? zmax : places[n].f == 0.0 ? zmin : at(places[n].f);
    labels[n] = {places[n].y, v, ScaleNumber(v)};
  }
  return labels;
}

} // namespace dravone
