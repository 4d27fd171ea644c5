/*
 * Builds what the surface and contour views need apart from drawing: axis-carrying data matrices,
 * their decimated copies, scale labels and round ticks, palette colours, light and aspect steps,
 * contour segments, cross-sections, cursor cuts and grid-snapped selections. LoadSurface writes
 * the layout that DecimateSurface and HeightLine read: row 0 and column 0 hold the axes, so their
 * loops over values start at index 1. ScaleLabels asks ScaleLabelDigits for one digit count, and
 * that function tries candidate counts through GeneralNumber. The image-side functions share
 * XExtent and YExtent, which take each axis range from the first and last point of the first
 * plane.
 */
#include "ops/surface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "ops/op_guards.h"
#include "ops/projections.h"

namespace dravone {

std::optional<SurfaceData> LoadSurface(const spectre &image) {
  const int nx = image.nx();
  const int ny = image.ny();
  // Counted in size_t so that (nx + 1)·(ny + 1) cannot overflow int; e.g. a 100 x 100 image needs
  // 10201 cells per matrix.
  const auto cells = static_cast<std::size_t>(nx + 1) * static_cast<std::size_t>(ny + 1);
  // Two matrices of floats.
  if (!FitsMemoryBudget(cells, 2 * sizeof(float))) {
    // Refused before anything is allocated; 8 is the bytes per cell of the two float matrices
    // checked above.
    guards::Refuse("LoadSpectrum", image.nom + ": the matrices " + BudgetProblem(cells, 8));
    return std::nullopt;
  }
  SurfaceData d;
  for (SurfaceMatrix *m : {&d.linear, &d.log}) {
    m->rows = nx + 1;
    m->cols = ny + 1;
    m->cells.assign(cells, 0.0f);
  }
  // An image without z planes gives all-zero matrices and a range still at its initial 1e32 /
  // -1e32.
  if (image.nz() < 1)
    return d;
  for (int i = 0; i < nx; ++i) {
    // x of row i comes from point (i, 0) and y of column j from point (0, j), so the image is read
    // as a regular grid.
    d.linear.at(i + 1, 0) = d.log.at(i + 1, 0) = static_cast<float>(image.at(i, 0).x);
  }
  for (int j = 0; j < ny; ++j)
    d.linear.at(0, j + 1) = d.log.at(0, j + 1) = static_cast<float>(image.at(0, j).y);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const double v = image.at(i, j, 0).val;
      d.linear.at(i + 1, j + 1) = static_cast<float>(v);
      // log10 of 0 gives minus infinity and of a negative value NaN; the range is built from the
      // linear values.
      d.log.at(i + 1, j + 1) = static_cast<float>(std::log10(v));
      d.range.Add(v);
    }
  return d;
}

SurfaceMatrix DecimateSurface(const SurfaceMatrix &m, int maxNx, int maxNy, Decimation mode) {
  const int nx = m.nx(), ny = m.ny();
  maxNx = std::max(maxNx, 1);
  maxNy = std::max(maxNy, 1);
  // Only a matrix wider or taller than the limit is reduced; otherwise a copy is returned.
  if (nx <= maxNx && ny <= maxNy)
    return m;
  // Block sides so that the blocks cover the matrix in at most max points.
  const int bx = (nx + maxNx - 1) / maxNx, by = (ny + maxNy - 1) / maxNy;
  // Example: nx = 10, maxNx = 4 gives bx = 3 and ox = 4 blocks (0-2, 3-5, 6-8, 9), the last
  // holding a single column.
  const int ox = (nx + bx - 1) / bx, oy = (ny + by - 1) / by;
  SurfaceMatrix out;
  out.rows = ox + 1;
  out.cols = oy + 1;
  out.cells.assign(static_cast<std::size_t>(out.rows) * out.cols, 0.0f);
  // Mean of an axis over [from, to); the range is never empty because a·bx < nx for every a < ox.
  auto blockMean = [](auto value, int from, int to) {
    double sum = 0;
    for (int k = from; k < to; ++k)
      sum += value(k);
    return static_cast<float>(sum / (to - from));
  };
  for (int a = 0; a < ox; ++a)
    out.at(a + 1, 0) = blockMean([&](int i) { return double(m.at(i + 1, 0)); }, a * bx,
                                 std::min(nx, (a + 1) * bx));
  for (int b = 0; b < oy; ++b)
    out.at(0, b + 1) = blockMean([&](int j) { return double(m.at(0, j + 1)); }, b * by,
                                 std::min(ny, (b + 1) * by));
  for (int a = 0; a < ox; ++a)
    for (int b = 0; b < oy; ++b) {
      // Shifted by 1 past the axis row and column; the last block is cut at nx or ny.
      const int i0 = a * bx + 1, i1 = std::min(nx, (a + 1) * bx) + 1;
      const int j0 = b * by + 1, j1 = std::min(ny, (b + 1) * by) + 1;
      double sum = 0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
      int n = 0;
      for (int i = i0; i < i1; ++i)
        for (int j = j0; j < j1; ++j) {
          const double v = m.at(i, j);
          if (!std::isfinite(v))
            continue;
          sum += v;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          ++n;
        }
      // Stays NaN when the block holds no finite value.
      float v = std::numeric_limits<float>::quiet_NaN();
      if (n > 0) {
        const double mean = sum / n;
        // Extremes keeps the extreme farther from the mean, hi on a tie: values 1, 1, 1, 9 have
        // mean 3, and 9 - 3 = 6 >= 3 - 1 = 2, so 9 is kept.
        if (mode == Decimation::Mean)
          v = static_cast<float>(mean);
        else
          v = static_cast<float>(hi - mean >= mean - lo ? hi : lo);
      }
      out.at(a + 1, b + 1) = v;
    }
  return out;
}

std::string GeneralNumber(double v, int digits) {
  char buf[64];
  // Precision clamped to 1..17; 64 chars hold any double in the general format.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general,
                               std::clamp(digits, 1, 17));
  return std::string(buf, r.ptr);
}

int ScaleLabelDigits(std::span<const double> values) {
  if (values.size() < 2)
    return 6;
  // Tries 3 to 14 digits and falls back to 15. Example: 0.9891 and 0.9893 both read "0.989" at 3
  // digits, so 4 is chosen.
  for (int digits = 3; digits < 15; ++digits) {
    bool ok = true;
    for (std::size_t k = 0; ok && k < values.size(); ++k) {
      const std::string label = GeneralNumber(values[k], digits);
      // The gap to the nearest neighbour bounds how far the label may stray.
      double gap = std::numeric_limits<double>::infinity();
      if (k > 0) {
        gap = std::min(gap, std::fabs(values[k] - values[k - 1]));
        // A label equal to its predecessor's fails this digit count at once.
        ok = label != GeneralNumber(values[k - 1], digits);
      }
      if (k + 1 < values.size())
        gap = std::min(gap, std::fabs(values[k + 1] - values[k]));
      const double shown = std::strtod(label.c_str(), nullptr);
      // Non-finite values skip the distance test; a NaN distance fails it because the comparison
      // is negated.
      if (ok && std::isfinite(values[k]) && !(std::fabs(shown - values[k]) <= gap / 10))
        ok = false;
    }
    if (ok)
      return digits;
  }
  return 15;
}

std::vector<std::string> ScaleLabels(std::span<const double> values) {
  const int digits = ScaleLabelDigits(values);
  std::vector<std::string> out;
  out.reserve(values.size());
  for (double v : values)
    out.push_back(GeneralNumber(v, digits));
  return out;
}

std::vector<double> RoundTicks(double a, double b, int count) {
  std::vector<double> out;
  if (!(b > a) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(b - a))
    return out;
  const double raw = (b - a) / std::max(count, 1);
  // Largest power of ten not above raw; e.g. a = 0, b = 1, count = 5 gives raw 0.2, mag 0.1 and
  // step 0.2.
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  // Kept when raw lies above 5·mag, so the step becomes the next power of ten.
  double step = 10 * mag;
  for (double f : {1.0, 2.0, 5.0})
    if (f * mag >= raw) {
      step = f * mag;
      break;
    }
  // Ticks as multiples of the step, so that they add up no rounding drift.
  const double first = std::ceil(a / step - 1e-9);
  // A step below 1 divides by its inverse (0.6 rather than 3 * 0.2 = 0.6000000000000001).
  const double inverse = mag < 1 ? std::round(1 / mag) : 0;
  const double factor = step / mag;
  // The step·1e-9 margin keeps b itself despite rounding; at most 1000 ticks. In the example,
  // inverse 10 and factor 2 give k·2/10: 0, 0.2, ..., 1.
  for (double k = first; k * step <= b + step * 1e-9 && out.size() < 1000; k += 1)
    out.push_back(k == 0 ? 0.0 : inverse > 0 ? k * factor / inverse : k * step);
  return out;
}

std::array<std::uint32_t, 9> SurfacePalette(int index) {
  static constexpr std::array<std::array<std::uint32_t, 9>, 6> kRows = {{
      {0x000000, 0x202020, 0x404040, 0x606060, 0x808080, 0xA0A0A0, 0xC0C0C0, 0xE0E0E0, 0xFFFFFF},
      {0x000000, 0x404080, 0x8080FF, 0x00C000, 0xC0C000, 0xA08040, 0x604020, 0x808080, 0xFFFFFF},
      {0x000000, 0x600000, 0x800080, 0x0000FF, 0x8080FF, 0x20FF20, 0xFFFF00, 0xFF8000, 0xE00000},
      {0x000000, 0x200000, 0x400000, 0x600000, 0x800000, 0xA00000, 0xC00000, 0xE00000, 0xFFFFFF},
      {0x000000, 0x000020, 0x000040, 0x000060, 0x000080, 0x0000A0, 0x0000C0, 0x0000E0, 0xFFFFFF},
      {0x000080, 0x2020A0, 0x6060C0, 0xA0A0E0, 0xFFFFFF, 0xF08080, 0xE06060, 0xD04040, 0xC02020},
  }};
  // Any index is clamped to 0..5, so out-of-range indexes give the grey or the Blue-Red row.
  return kRows[static_cast<std::size_t>(std::clamp(index, 0, 5))];
}

std::uint32_t PaletteColour(const std::array<std::uint32_t, 9> &palette, double t) {
  // NaN fails t > 0 and gets the first colour.
  if (!(t > 0))
    return palette[0];
  if (t >= 1)
    return palette[8];
  // Example: t = 0.3 gives f = 2.4, so each channel lies 0.4 of the way from colour 2 to colour 3,
  // rounded.
  const double f = t * 8;
  // Bounds k to 7 in case t·8 rounds to 8.
  const int k = std::min(static_cast<int>(f), 7);
  const double w = f - k;
  const std::uint32_t a = palette[static_cast<std::size_t>(k)];
  const std::uint32_t b = palette[static_cast<std::size_t>(k + 1)];
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double ca = (a >> shift) & 0xFF;
    const double cb = (b >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(ca + (cb - ca) * w)) << shift;
  }
  return out;
}

// p = 0 gives 1, p = 1000 about 91.9, p = -51 gives 0 and p = -100 about -0.96.
double AspectFactor(int p) { return p >= 0 ? p / 11.0 + 1 : p / 51.0 + 1; }

double DrawnAspectFactor(int p) { return std::max(AspectFactor(p), 0.04); }

int TurnLightAzimuth(int azimuth, bool right) {
  // Wraps into 0..359: 357 turned right gives 362, then 2.
  int a = azimuth + (right ? 5 : -5);
  while (a > 359)
    a -= 360;
  while (a < 0)
    a += 360;
  return a;
}

int TiltLightElevation(int elevation, bool up) {
  // A value just below the bound still takes a full step: 88 gives 93.
  if (up)
    return elevation < 90 ? elevation + 5 : elevation;
  return elevation >= -89 ? elevation - 5 : elevation;
}

namespace {

// Point where the level crosses the edge between two corners.
struct Corner {
  double x, y, v;
};
std::array<double, 2> Crossing(const Corner &a, const Corner &b, double level) {
  // Only called when exactly one of the two corners is at or above level, so the values differ and
  // t lies between 0 and 1.
  const double t = (level - a.v) / (b.v - a.v);
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

} // namespace

std::vector<LineSegment> HeightLine(const SurfaceMatrix &m, double level) {
  std::vector<LineSegment> out;
  // Starts at 1 to skip the axis row and column; corner coordinates are read from them.
  for (int i = 1; i + 1 < m.rows; ++i)
    for (int j = 1; j + 1 < m.cols; ++j) {
      // Corners counter-clockwise: (i,j), (i+1,j), (i+1,j+1), (i,j+1).
      const std::array<Corner, 4> c = {{{m.at(i, 0), m.at(0, j), m.at(i, j)},
                                        {m.at(i + 1, 0), m.at(0, j), m.at(i + 1, j)},
                                        {m.at(i + 1, 0), m.at(0, j + 1), m.at(i + 1, j + 1)},
                                        {m.at(i, 0), m.at(0, j + 1), m.at(i, j + 1)}}};
      if (std::any_of(c.begin(), c.end(), [](const Corner &k) { return std::isnan(k.v); }))
        continue;
      // Bit k is set when corner k is at or above level; 0 or 15 means the line does not cross the
      // cell.
      int mask = 0;
      for (int k = 0; k < 4; ++k)
        if (c[static_cast<std::size_t>(k)].v >= level)
          mask |= 1 << k;
      if (mask == 0 || mask == 15)
        continue;
      // Edges crossed: edge k joins corner k and corner k+1.
      std::vector<std::array<double, 2>> pts;
      for (int k = 0; k < 4; ++k) {
        const Corner &a = c[static_cast<std::size_t>(k)];
        const Corner &b = c[static_cast<std::size_t>((k + 1) % 4)];
        if ((a.v >= level) != (b.v >= level))
          pts.push_back(Crossing(a, b, level));
      }
      // Four crossings arise only for masks 5 and 10, where opposite corners lie on the same side.
      if (pts.size() == 2) {
        out.push_back({pts[0][0], pts[0][1], pts[1][0], pts[1][1]});
      } else if (pts.size() == 4) {
        // Saddle: the centre decides which corners the line separates.
        const double centre = (c[0].v + c[1].v + c[2].v + c[3].v) / 4;
        const bool firstHigh = c[0].v >= level;
        // Centre on corner 0's side: the segments cut off corners 1 and 3; otherwise they cut off
        // corners 0 and 2.
        if ((centre >= level) == firstHigh) {
          out.push_back({pts[0][0], pts[0][1], pts[1][0], pts[1][1]});
          out.push_back({pts[2][0], pts[2][1], pts[3][0], pts[3][1]});
        } else {
          out.push_back({pts[3][0], pts[3][1], pts[0][0], pts[0][1]});
          out.push_back({pts[1][0], pts[1][1], pts[2][0], pts[2][1]});
        }
      }
    }
  return out;
}

std::vector<SectionSample> CrossSection(const spectre &image, double x1, double y1, double x2,
                                        double y2, int count) {
  std::vector<SectionSample> out;
  if (count < 1 || image.pointCount() == 0)
    return out;
  const double length = std::hypot(x2 - x1, y2 - y1);
  out.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // A single sample lies at the start with distance 0.
    const double t = count == 1 ? 0.0 : static_cast<double>(k) / (count - 1);
    const double x = x1 + t * (x2 - x1);
    const double y = y1 + t * (y2 - y1);
    out.push_back({x, y, image.Interp2D(x, y), t * length});
  }
  return out;
}

std::optional<spectre> CrossSectionCurve(std::span<const SectionSample> samples) {
  if (samples.size() < 2)
    return std::nullopt;
  // A refused result gives nothing.
  auto cs = guards::NewResult("Cross section", "CS", static_cast<long long>(samples.size()), 1, 1);
  if (!cs)
    return std::nullopt;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    specpoint &p = cs->at(static_cast<int>(k));
    p.x = samples[k].distance;
    p.val = samples[k].value;
  }
  return cs;
}

namespace {

struct Extent {
  double lo, hi, step;
};
// Range and step of one axis from the first and the last point of the first plane.
Extent XExtent(const spectre &s) {
  // min and max give a positive step for a falling axis too; the step assumes even spacing.
  const double a = s.at(0, 0).x;
  const double b = s.at(s.nx() - 1, s.ny() - 1).x;
  const double lo = std::min(a, b), hi = std::max(a, b);
  return {lo, hi, s.nx() > 1 ? (hi - lo) / (s.nx() - 1) : 0.0};
}
Extent YExtent(const spectre &s) {
  const double a = s.at(0, 0).y;
  const double b = s.at(s.nx() - 1, s.ny() - 1).y;
  const double lo = std::min(a, b), hi = std::max(a, b);
  return {lo, hi, s.ny() > 1 ? (hi - lo) / (s.ny() - 1) : 0.0};
}

bool HasPoints(const spectre &s) { return s.nx() > 0 && s.ny() > 0 && s.nz() > 0; }

} // namespace

bool InsideImage(const spectre &image, double x, double y) {
  if (!HasPoints(image))
    return false;
  const Extent ex = XExtent(image), ey = YExtent(image);
  // Both ends count as inside.
  return x >= ex.lo && x <= ex.hi && y >= ey.lo && y <= ey.hi;
}

std::vector<spectre> CursorCuts(const spectre &image, int cursor, double x, double y) {
  std::vector<spectre> out;
  if (!InsideImage(image, x, y))
    return out;
  // Any cursor number other than 2 is named 1.
  const std::string n = cursor == 2 ? "2" : "1";
  out.push_back(CutAtY(image, "C" + n + "H", y));
  // The horizontal cut runs along the image's x and the vertical cut along its y, hence the two
  // typX values.
  out.back().typX = image.typX;
  out.push_back(CutAtX(image, "C" + n + "V", x));
  out.back().typX = image.typY;
  return out;
}

std::vector<spectre> CursorProjections(const spectre &image, double x1, double y1, double x2,
                                       double y2) {
  std::vector<spectre> out;
  if (!HasPoints(image))
    return out;
  // Bounds are ordered, so the cursors may lie either way round.
  out.push_back(ProjectV(image, "PV", std::min(x1, x2), std::max(x1, x2)));
  out.back().typX = image.typX;
  out.push_back(ProjectH(image, "PH", std::min(y1, y2), std::max(y1, y2)));
  out.back().typX = image.typY;
  return out;
}

std::optional<spectre> ExtractSnappedSelection(const spectre &image, double x1, double y1,
                                               double x2, double y2) {
  if (!guards::UsableOrRefuse("Extract selection", image))
    return std::nullopt;
  const Extent ex = XExtent(image), ey = YExtent(image);
  // Grid index of a coordinate, bounded to the grid (a cursor on the last
  // column would otherwise name a column beyond the image).
  auto index = [](double v, const Extent &e, int n, int extra) {
    if (!(e.step > 0))
      return 0;
    const double t = std::trunc((v - e.lo) / e.step) + extra;
    return static_cast<int>(std::clamp(t, 0.0, static_cast<double>(n - 1)));
  };
  const int c1 = index(x1, ex, image.nx(), 0), c2 = index(x2, ex, image.nx(), 1);
  const int r1 = index(y1, ey, image.ny(), 0), r2 = index(y2, ey, image.ny(), 1);
  // Coordinates of the snapped columns and rows, read from row 0 and column 0.
  const double xa = image.at(c1, 0).x, xb = image.at(c2, 0).x;
  const double ya = image.at(0, r1).y, yb = image.at(0, r2).y;
  const double xmin = std::min(xa, xb), xmax = std::max(xa, xb);
  const double ymin = std::min(ya, yb), ymax = std::max(ya, yb);
  // Without a positive step that axis has a single point.
  const auto g = ex.step > 0 ? guards::PointsOver((xmax - xmin) / ex.step) : std::optional(1LL);
  const auto h = ey.step > 0 ? guards::PointsOver((ymax - ymin) / ey.step) : std::optional(1LL);
  if (!g || !h)
    return std::nullopt;
  auto out = guards::NewResult("Extract selection", image.nom + "_e", *g, *h, 1);
  if (!out)
    return std::nullopt;
  out->typX = image.typX;
  out->typY = image.typY;
  for (int i = 0; i < image.nx(); ++i)
    for (int j = 0; j < image.ny(); ++j) {
      const specpoint &p = image.at(i, j);
      if (!(p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax))
        continue;
      // Output cell by rounding half to even; the test below drops indexes that fall outside the
      // new image.
      const double ci = ex.step > 0 ? RoundHalfEven((p.x - xmin) / ex.step) : 0;
      const double cj = ey.step > 0 ? RoundHalfEven((p.y - ymin) / ey.step) : 0;
      if (ci < 0 || cj < 0 || ci >= static_cast<double>(*g) || cj >= static_cast<double>(*h))
        continue;
      specpoint &q = out->at(static_cast<int>(ci), static_cast<int>(cj));
      q.x = p.x;
      q.y = p.y;
      q.val = p.val;
    }
  return out;
}

// Sorted by plain string order: for number 1, "a10" comes before "b1".
std::optional<std::string> FirstNameWithNumber(std::vector<std::string> names, int number) {
  std::sort(names.begin(), names.end());
  const std::string n = std::to_string(number);
  for (const std::string &name : names)
    if (name.find(n) != std::string::npos)
      return name;
  return std::nullopt;
}

} // namespace dravone
