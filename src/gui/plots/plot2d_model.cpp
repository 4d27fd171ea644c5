/*
 * The 2D plot window's computations, with no widget involved. A click goes to PlaceMapCursor,
 * which turns the view pixel into a cell, stores the cell in the cursor and, inside the image,
 * lets TakeCell publish the two cuts. Then PublishCursorSpectra publishes the PV and PH
 * projections and returns the box sum whenever the cursors' box lies inside the image.
 * ReplotCursors repeats this for both stored cells after a redraw. The rest converts between
 * scale, percent text, bar position and wheel steps, builds axis ticks and cycles the "Get" file
 * types.
 */
#include "plots/plot2d_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "io/text.h"
#include "model/rounding.h"
#include "ops/projections.h"

namespace dravone::gui {

namespace {

const char *const kCutNames[2][2] = {{"C1H", "C1V"}, {"C2H", "C2V"}};

bool Between(double v, double a, double b) { return std::min(a, b) <= v && v <= std::max(a, b); }

bool HasPlane(const spectre &s) { return s.nx() > 0 && s.ny() > 0 && s.nz() > 0; }

} // namespace

// The offset, the magnification and then the stretch are undone. With offset 10, scale 2 and sx 3,
// pixel X = 40 gives u = 5. X = 5 gives u ≈ -0.83, which floor turns into ix = -1 rather than 0,
// so pixels left of the map fall outside it.
MapCell CellAtPixel(const MapView &view, double X, double Y) {
  MapCell c;
  c.u = (X - view.offsetX) / view.scale / view.sx;
  c.w = (Y - view.offsetY) / view.scale / view.sy;
  // Clamped before the conversion so that a far-off pixel stays a valid int.
  c.ix = static_cast<int>(std::clamp(std::floor(c.u), -1e9, 1e9));
  c.iy = static_cast<int>(std::clamp(std::floor(c.w), -1e9, 1e9));
  return c;
}

bool InsideMap(const MapCell &c, int nx, int ny) {
  return c.u >= 0 && c.u < nx && c.w >= 0 && c.w < ny;
}

bool CellInside(int ix, int iy, int nx, int ny) { return ix >= 0 && ix < nx && iy >= 0 && iy < ny; }

// Only ix changes; x, y and val wait for the caller's replot. The clamp also pulls back a cursor
// stored off the map: ix = -5 with step +1 moves to column 0.
bool StepCursorColumn(MapCursor &c, int step, int nx) {
  if (nx <= 0)
    return false;
  const int ix = std::clamp(c.ix + step, 0, nx - 1);
  if (ix == c.ix)
    return false;
  c.ix = ix;
  return true;
}

// The image extent is taken from the x and y of its first and last points in plane 0.
bool BoxInsideImage(const spectre &image, double x1, double y1, double x2, double y2) {
  if (!HasPlane(image))
    return false;
  const specpoint &a = image.at(0, 0, 0);
  const specpoint &b = image.at(image.nx() - 1, image.ny() - 1, 0);
  return Between(x1, a.x, b.x) && Between(x2, a.x, b.x) && Between(y1, a.y, b.y) &&
         Between(y2, a.y, b.y);
}

double BoxSum(const spectre &image, const MapCursors &c) {
  const MapCursor &p = c[0], &q = c[1];
  if (!BoxInsideImage(image, p.x, p.y, q.x, q.y))
    return 0;
  // Integral2D without the non-finite values, like the total of the map.
  const double x1 = std::min(p.x, q.x), y1 = std::min(p.y, q.y), x2 = std::max(p.x, q.x),
               y2 = std::max(p.y, q.y);
  double sum = 0;
  // This scans the whole plane 0 and keeps the points whose x and y fall inside the box.
  for (int i = 0; i < image.nx(); ++i)
    for (int j = 0; j < image.ny(); ++j) {
      const specpoint &v = image.at(i, j, 0);
      if (std::isfinite(v.val) && x1 <= v.x && v.x <= x2 && y1 <= v.y && v.y <= y2)
        sum += v.val;
    }
  return sum;
}

void TakeCell(spectlist &ws1, const spectre &image, int cursor, int ix, int iy, MapCursors &c) {
  // Cursor 1 or 2 selects both its slot in c and its pair of cut names. The typX set after each
  // cut tags the row cut with the image's x type and the column cut with its y type.
  MapCursor &m = c[static_cast<std::size_t>(cursor - 1)];
  const specpoint &p = image.at(ix, iy, 0);
  m.x = p.x;
  m.y = p.y;
  m.val = p.val;
  const char *const *names = kCutNames[cursor - 1];
  spectre h = CutAtY(image, names[0], p.y);
  h.typX = image.typX;
  ws1.CopySpectre(h);
  spectre v = CutAtX(image, names[1], p.x);
  v.typX = image.typY;
  ws1.CopySpectre(v);
}

std::optional<double> PublishCursorSpectra(spectlist &ws1, const spectre &image,
                                           const MapCursors &c) {
  // The box is built from the cursors' stored x and y, which only change when a click lands
  // inside. A cursor clicked outside keeps its last point here.
  const MapCursor &p = c[0], &q = c[1];
  if (!BoxInsideImage(image, p.x, p.y, q.x, q.y))
    return std::nullopt;
  spectre pv = ProjectV(image, "PV", std::min(p.x, q.x), std::max(p.x, q.x));
  pv.typX = image.typY; // a curve along y
  ws1.CopySpectre(pv);
  spectre ph = ProjectH(image, "PH", std::min(p.y, q.y), std::max(p.y, q.y));
  ph.typX = image.typX; // a curve along x
  ws1.CopySpectre(ph);
  return BoxSum(image, c);
}

Crosshair ClickCrosshair(int cursor, const MapCell &cell, double sx, double sy) {
  // Cursor 1 at u = 4.2, w = 2.0 with sx = sy = 10 gives h = 15 and v = 37; cursor 2 at the same
  // position gives h = 20 and v = 42.
  const double shift = cursor == 1 ? 0.5 : 0.0;
  return {(cell.w - shift) * sy, (cell.u - shift) * sx};
}

Crosshair CellCrosshair(int ix, int iy, double sx, double sy) { return {iy * sy, ix * sx}; }

PlaceResult PlaceMapCursor(spectlist &ws1, const spectre &image, const MapView &view, int cursor,
                           double X, double Y, MapCursors &c) {
  PlaceResult r;
  r.cell = CellAtPixel(view, X, Y);
  MapCursor &m = c[static_cast<std::size_t>(cursor - 1)];
  // The cell is stored even outside the image, so a later ReplotCursors skips that cursor.
  m.ix = r.cell.ix;
  m.iy = r.cell.iy;
  r.inside = HasPlane(image) && InsideMap(r.cell, image.nx(), image.ny());
  if (r.inside)
    TakeCell(ws1, image, cursor, r.cell.ix, r.cell.iy, c);
  r.boxSum = PublishCursorSpectra(ws1, image, c);
  r.cross = ClickCrosshair(cursor, r.cell, view.sx, view.sy);
  return r;
}

std::optional<double> ReplotCursors(spectlist &ws1, const spectre &image, MapCursors &c) {
  if (!HasPlane(image))
    return std::nullopt;
  for (int k = 1; k <= 2; ++k) {
    const MapCursor &m = c[static_cast<std::size_t>(k - 1)];
    // A cursor whose cell is not in the current image keeps its old texts and cuts.
    if (CellInside(m.ix, m.iy, image.nx(), image.ny()))
      TakeCell(ws1, image, k, m.ix, m.iy, c);
  }
  return PublishCursorSpectra(ws1, image, c);
}

int StretchedSize(int n, double factor) {
  // Rounding is half to even: 5 × 0.5 = 2.5 gives 2, and 1 × 0.1 rounds to 0 but is raised to 1.
  return std::max(1, static_cast<int>(RoundHalfEven(n * factor)));
}

double FitScale(int viewWidth, int viewHeight, int nx, int ny) {
  if (nx <= 0 || ny <= 0 || viewWidth <= 0 || viewHeight <= 0)
    return 1;
  // The smaller ratio fits both sides: an 800×600 view and a 400×100 map give min(2, 6) = 2. Any
  // size that is not positive gives 1.
  return std::min(static_cast<double>(viewWidth) / nx, static_cast<double>(viewHeight) / ny);
}

std::string ScalePercent(double scale) {
  return std::to_string(static_cast<long long>(RoundHalfEven(scale * 100))) + "%";
}

ScaleChoice ApplyScaleText(std::string_view text, double current) {
  std::string digits;
  // Percent signs and blanks are removed anywhere, so " 1 50 %" reads as 150, or scale 1.5.
  for (char ch : text)
    if (ch != '%' && !std::isspace(static_cast<unsigned char>(ch)))
      digits += ch;
  double scale = current;
  // Nine digits at most keep stol within the range of long. A sign, a dot or an empty text keeps
  // the current scale, and the text and bar are rebuilt from whatever scale results.
  bool whole = !digits.empty() && digits.size() <= 9;
  for (char ch : digits)
    whole = whole && std::isdigit(static_cast<unsigned char>(ch));
  if (whole) {
    const long n = std::stol(digits);
    if (n >= 1 && n <= 2000)
      scale = n / 100.0;
  }
  return {scale, ScalePercent(scale), BarPosition(scale)};
}

// Position 0 gives 1, 100 gives 10 and -50 gives about 0.316.
double BarScale(int position) { return std::pow(10.0, std::clamp(position, -100, 100) / 100.0); }

int BarPosition(double scale) {
  // A scale that is zero, negative or NaN gives position 0. Scale 20 gives 130, which is clamped
  // to 100.
  if (!(scale > 0))
    return 0;
  return static_cast<int>(std::clamp(RoundHalfEven(100 * std::log10(scale)), -100.0, 100.0));
}

double WheelScale(double current, int delta) {
  // Delta 120 multiplies the scale by 1.1 and -240 divides it by 1.21; a partial notch gives a
  // fractional power.
  const double s = current * std::pow(1.1, delta / 120.0);
  return std::clamp(s, 0.01, 20.0);
}

std::vector<Tick> AxisTicks(double first, double last, double step, int from, int to) {
  std::vector<Tick> ticks;
  // The negated tests also reject NaN, and a range whose width overflows gets no ticks.
  if (!(step > 0) || !(last > first) || !std::isfinite(last - first))
    return ticks;
  // First 0, last 10, step 2.5 over pixels 0..100 give ticks 0, 2.5, 5 and 7.5 at pixels 0, 25, 50
  // and 75. 10 is left out because a tick must lie below last.
  for (int k = 0; k < 1000 && first + k * step < last; ++k) {
    const double v = first + k * step;
    const int px = from + static_cast<int>(RoundHalfEven(k * (to - from) * step / (last - first)));
    ticks.push_back({px, v, FormatG15(v)});
  }
  return ticks;
}

std::string NextFileType(std::string_view current) {
  if (current == ".2D")
    return ".nex";
  if (current == ".nex")
    return ".nxs";
  if (current == ".nxs")
    return ".dat";
  // Any text not in the cycle, the empty one included, restarts it at ".2D".
  return ".2D";
}

} // namespace dravone::gui
