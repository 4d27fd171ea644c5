/*
 * Image operations for spot finding, detector corrections, axis conversions, a test grid and two
 * text readers. The three centre finders read the values into a work Image indexed i*ny + j, mark
 * spot centres as 1 in an all-zero image and return it, with helper images, through AsImage.
 * FindCentres erodes spots layer by layer and merges close marks, FindCentres2 sweeps fixed 11 by
 * 11 windows, and FindCentres3 labels 8-connected components and sums their footprints and Fourier
 * power. The corrections shift or scale detector columns, the TOF functions recompute x axes, and
 * Remap_HKL_7K3 and Read_SPN fill grids from text files; unusable input throws std::runtime_error.
 */
#include "ops/corrections.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

#include "io/text.h"
#include "ops/fft_plans.h"
#include "ops/op_guards.h"

namespace dravone {

using namespace guards;

namespace {

// 2^24; Correct128 divides every value it moves by this.
constexpr double kTwo24 = 16777216.0;

// A real image of nx x ny values at index i*ny + j.
struct Image {
  int nx = 0;
  int ny = 0;
  std::vector<double> v;

  // v starts all 0; operator() does no bounds check, so callers must keep i in 0..nx-1 and j in
  // 0..ny-1.
  Image(int nx_, int ny_)
      : nx(nx_), ny(ny_), v(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), 0.0) {}
  double &operator()(int i, int j) { return v[static_cast<std::size_t>(i) * ny + j]; }
  double operator()(int i, int j) const { return v[static_cast<std::size_t>(i) * ny + j]; }
};

// Only the val of each point is taken; positions and the other fields are dropped.
Image ValuesOf(const spectre &s) {
  Image m(s.nx(), s.ny());
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j)
      m(i, j) = s.at(i, j).val;
  return m;
}

// Reads all eight neighbours without bounds checks, so (i, j) must be an interior pixel;
// ScanInterior supplies only those.
bool AnyNeighbourZero(const Image &m, int i, int j) {
  for (int dj = -1; dj <= 1; ++dj)
    for (int di = -1; di <= 1; ++di)
      if ((di || dj) && m(i + di, j + dj) == 0)
        return true;
  return false;
}

// True only when all eight neighbours are exactly 0; the pixel itself is not looked at.
bool AllNeighboursZero(const Image &m, int i, int j) {
  for (int dj = -1; dj <= 1; ++dj)
    for (int di = -1; di <= 1; ++di)
      if ((di || dj) && m(i + di, j + dj) != 0)
        return false;
  return true;
}

// Visits i = 1..nx-2 for each j = 1..ny-2, with j outer; an image narrower than 3 in either
// direction yields no call.
template <typename F> void ScanInterior(const Image &m, F &&f) {
  for (int j = 1; j <= m.ny - 2; ++j)
    for (int i = 1; i <= m.nx - 2; ++i)
      f(i, j);
}

// B := S over the interior, then set interior pixels of S that touch an
// empty pixel are cleared.
Image PeeledInterior(const Image &s) {
  // The border rows and columns of the result stay 0, and interior values other than 1 are copied
  // unchanged.
  Image b(s.nx, s.ny);
  ScanInterior(s, [&](int i, int j) {
    b(i, j) = s(i, j);
    if (s(i, j) == 1 && AnyNeighbourZero(s, i, j))
      b(i, j) = 0;
  });
  return b;
}

// The values of a work image as a new image named `name`.
std::optional<spectre> AsImage(std::string_view command, std::string_view name, const Image &m) {
  // NewResult may refuse to make the image; that refusal is passed on as nullopt.
  auto r = NewResult(command, name, m.nx, m.ny, 1);
  if (!r)
    return std::nullopt;
  for (int i = 0; i < m.nx; ++i)
    for (int j = 0; j < m.ny; ++j)
      r->at(i, j).val = m(i, j);
  return r;
}

// Halves go to even: 3.5 gives 4, and 4.5 gives 4 too.
int RoundIndex(double v) { return static_cast<int>(RoundHalfEven(v)); }

} // namespace

std::optional<spectre> FindCentres(const spectre &source, std::string_view result) {
  const char *cmd = "FindCentres";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const Image s = ValuesOf(source);
  Image r(s.nx, s.ny);
  Image b = PeeledInterior(s);
  Image a = b;
  // Each of four rounds erodes the spots by one more layer, and a pixel of 1 with no non-zero
  // neighbour is marked in r as an isolated spot. Spots a few pixels thick therefore end as single
  // marks.
  for (int round = 0; round < 4; ++round) {
    // b is changed while it is scanned, so AllNeighboursZero already sees this round's values
    // above and to the left of (i, j).
    ScanInterior(b, [&](int i, int j) {
      if (b(i, j) == 1 && AllNeighboursZero(b, i, j))
        r(i, j) = 1; // an isolated spot
      else if (a(i, j) != 1)
        b(i, j) = a(i, j);
      else
        b(i, j) = AnyNeighbourZero(a, i, j) ? 0 : 1;
    });
    // Copying b back into a makes the next round erode from this round's result rather than from a
    // mix of old and new pixels.
    ScanInterior(b, [&](int i, int j) { a(i, j) = b(i, j); });
  }
  // The merge compares every ordered pair of marks, n squared comparisons per round; more than
  // 32768 marks throws instead.
  constexpr std::size_t kMaxMarks = 32768;
  // Four merge rounds let midpoints made in one round merge again in the next.
  for (int round = 0; round < 4; ++round) {
    std::vector<std::pair<int, int>> marks;
    ScanInterior(r, [&](int i, int j) {
      if (r(i, j) == 1)
        marks.emplace_back(i, j);
    });
    if (marks.size() > kMaxMarks)
      throw std::runtime_error("FindCentres: " + std::to_string(marks.size()) +
                               " marked pixels, more than the 32768 that can be merged");
    // marks is fixed at the start of the round, so a mark that is already cleared still pairs with
    // others, and each pair is met in both orders, setting the same midpoint.
    for (const auto &[ia, ja] : marks)
      for (const auto &[ib, jb] : marks) {
        if (ia == ib && ja == jb)
          continue;
        const int di = ia - ib;
        const int dj = ja - jb;
        // Marks closer than sqrt(50), about 7.07 pixels, are both cleared and replaced by one mark
        // at their rounded midpoint. For example, (10,10) and (15,14) give 25 + 16 = 41, so the
        // new mark is at (12, 12).
        if (di * di + dj * dj < 50) {
          r(ia, ja) = 0;
          r(ib, jb) = 0;
          r(RoundIndex((ia + ib) / 2.0), RoundIndex((ja + jb) / 2.0)) = 1;
        }
      }
  }
  return AsImage(cmd, result, r);
}

std::optional<CentreImages> FindCentres2(const spectre &source, std::string_view result) {
  const char *cmd = "FindCentres2";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const Image s = ValuesOf(source);
  const Image b = PeeledInterior(s);
  const int nx = s.nx;
  const int ny = s.ny;
  std::vector<char> m(b.v.size());
  for (std::size_t n = 0; n < m.size(); ++n)
    m[n] = RoundHalfEven(b.v[n]) == 1;

  constexpr std::size_t kMaxClusters = 3000;
  std::vector<std::pair<int, int>> centres;
  // The window spans i-5..i+5 and rows j..j+10 from the first set pixel found, and the scan limits
  // keep it inside the image. Pixels taken by a window are cleared and never start another
  // cluster.
  for (int j = 0; j <= ny - 11; ++j)
    for (int i = 5; i <= nx - 6; ++i) {
      if (!m[static_cast<std::size_t>(i) * ny + j])
        continue;
      // The test comes before a new cluster is added, so the 3001st cluster throws.
      if (centres.size() == kMaxClusters)
        throw std::runtime_error("FindCentres2: more than 3000 clusters");
      long long si = 0, sj = 0, count = 0;
      for (int ii = i - 5; ii <= i + 5; ++ii)
        for (int jj = j; jj <= j + 10; ++jj) {
          char &cell = m[static_cast<std::size_t>(ii) * ny + jj];
          if (cell) {
            cell = 0;
            si += ii;
            sj += jj;
            ++count;
          }
        }
      // count is at least 1, since the starting pixel lies in its own window; the centroid rounds
      // half to even.
      centres.emplace_back(RoundIndex(static_cast<double>(si) / count),
                           RoundIndex(static_cast<double>(sj) / count));
    }
  Image r(nx, ny);
  for (const auto &[i, j] : centres)
    r(i, j) = 1;
  CentreImages out;
  // Either image may be nullopt if NewResult refuses; the struct is returned either way.
  out.centres = AsImage(cmd, result, r);
  out.peeled = AsImage(cmd, "auxB", b);
  return out;
}

namespace {

// pixels is in flood order; (ci, cj) is their centroid rounded half to even, set only for kept
// components.
struct Component {
  std::vector<std::pair<int, int>> pixels;
  int ci = 0;
  int cj = 0;
};

// 8-connected components of the pixels equal to 1, in scan order of their
// first pixel; those touching the border are dropped.
std::vector<Component> InteriorComponents(const Image &b) {
  const int nx = b.nx;
  const int ny = b.ny;
  std::vector<char> m(b.v.size());
  for (std::size_t n = 0; n < m.size(); ++n)
    m[n] = RoundHalfEven(b.v[n]) == 1;
  auto cell = [&](int i, int j) -> char & { return m[static_cast<std::size_t>(i) * ny + j]; };
  std::vector<Component> kept;
  std::vector<std::pair<int, int>> stack;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (!cell(i, j))
        continue;
      Component c;
      bool border = false;
      // A pixel is cleared when it is pushed, so no pixel enters the stack twice.
      cell(i, j) = 0;
      stack.assign(1, {i, j});
      while (!stack.empty()) {
        const auto [pi, pj] = stack.back();
        stack.pop_back();
        c.pixels.emplace_back(pi, pj);
        // A component touching the image edge is dropped after the fill, but its pixels stay
        // cleared, so they start no other component.
        border = border || pi == 0 || pj == 0 || pi == nx - 1 || pj == ny - 1;
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) {
            const int qi = pi + di;
            const int qj = pj + dj;
            if (InRange(qi, nx) && InRange(qj, ny) && cell(qi, qj)) {
              cell(qi, qj) = 0;
              stack.emplace_back(qi, qj);
            }
          }
      }
      if (border)
        continue;
      long long si = 0, sj = 0;
      for (const auto &[pi, pj] : c.pixels) {
        si += pi;
        sj += pj;
      }
      const double n = static_cast<double>(c.pixels.size());
      c.ci = RoundIndex(si / n);
      c.cj = RoundIndex(sj / n);
      kept.push_back(std::move(c));
    }
  return kept;
}

// The limits match FindCentres3's storage: a size histogram of 2048 bins indexed by pixel count,
// so at most 2047 pixels, and a 256 by 256 frame where offsets -128..127 from the centre land at
// 0..255.
void CheckComponents(const std::vector<Component> &comps) {
  if (comps.size() > 1500)
    throw std::runtime_error("FindCentres3: " + std::to_string(comps.size()) +
                             " components, more than 1500");
  for (const Component &c : comps) {
    if (c.pixels.size() > 2047)
      throw std::runtime_error("FindCentres3: a component of " + std::to_string(c.pixels.size()) +
                               " pixels, more than 2047");
    for (const auto &[i, j] : c.pixels)
      if (i - c.ci < -128 || i - c.ci > 127 || j - c.cj < -128 || j - c.cj > 127)
        throw std::runtime_error("FindCentres3: the component centred at (" + std::to_string(c.ci) +
                                 ", " + std::to_string(c.cj) + ") spans more than 256 pixels");
  }
}

struct FftwFree {
  // Lets unique_ptr release FFTW's aligned buffer through fftw_free.
  void operator()(void *p) const { fftw_free(p); }
};

} // namespace

std::optional<CentreImages> FindCentres3(const spectre &source, std::string_view result) {
  const char *cmd = "FindCentres3";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  // Unlike the other two finders, this one takes the source values as they are, without peeling.
  const Image b = ValuesOf(source);
  const std::vector<Component> comps = InteriorComponents(b);
  CheckComponents(comps);

  constexpr int kSide = 256;
  constexpr std::size_t kCells = kSide * kSide;
  std::vector<double> shape(kCells, 0.0);
  std::vector<double> power(kCells, 0.0);
  std::unique_ptr<fftw_complex[], FftwFree> d(fftw_alloc_complex(kCells));
  if (!d)
    throw std::bad_alloc();
  // FFTW's planner is shared with the Fourier operations and their
  // background measuring: the plan comes from their cache.
  const int align = fftw_alignment_of(&d[0][0]);
  const fftw_plan plan = SharedPlan(PlanKey{PlanKind::Complex2D, kSide, kSide, true, align, align});
  for (const Component &c : comps) {
    // fftw_complex is two doubles, so 2 * kCells doubles clear the whole buffer.
    std::fill_n(&d[0][0], 2 * kCells, 0.0);
    for (const auto &[i, j] : c.pixels) {
      // Each pixel goes to row 128 + i - ci and column 128 + j - cj, so shape sums the footprints
      // of all components aligned on their centres.
      const std::size_t n = static_cast<std::size_t>(128 + i - c.ci) * kSide + (128 + j - c.cj);
      d[n][0] = 1;
      shape[n] += 1;
    }
    fftw_execute_dft(plan, d.get(), d.get());
    for (std::size_t n = 0; n < kCells; ++n)
      power[n] += d[n][0] * d[n][0] + d[n][1] * d[n][1];
  }

  Image r(b.nx, b.ny);
  for (const Component &c : comps)
    r(c.ci, c.cj) = 1;
  CentreImages out;
  out.centres = AsImage(cmd, result, r);
  out.peeled = AsImage(cmd, "auxB", b);
  Image h(kSide, kSide);
  h.v = shape;
  out.shapes = AsImage(cmd, "Histogramme", h);

  // Bin n of the 2048-point histogram counts the components of n pixels.
  out.sizes = NewResult(cmd, source.nom + "_hist", 2048, 1, 1);
  if (out.sizes)
    for (const Component &c : comps)
      out.sizes->at(static_cast<int>(c.pixels.size())).val += 1;

  // The power map is re-centred so that the zero frequency lands at (128, 128).
  Image p(kSide, kSide);
  // Index (a + 128) % 256 swaps the halves: output row 0 reads transform row 128, and row 128
  // reads row 0.
  for (int a = 0; a < kSide; ++a)
    for (int bb = 0; bb < kSide; ++bb)
      p(a, bb) = power[static_cast<std::size_t>((a + 128) % kSide) * kSide + (bb + 128) % kSide];
  // Clears the zero-frequency term, which for FFTW's unnormalised transform is the sum of each
  // component's squared pixel count.
  p(128, 128) = 0;
  out.power = AsImage(cmd, "P", p);
  return out;
}

std::optional<spectre> CorrectionDetecteur(const spectre &source) {
  const char *cmd = "CorrectionDetecteur";
  if (!UsableOrRefuse(cmd, source))
    return std::nullopt;
  const spectre *s = &source;
  if (s->nx() < 64)
    throw std::runtime_error("CorrectionDetecteur: " + s->nom + " is narrower than 64 pixels");
  auto rp = NewResult(cmd, s->nom + "c", s->nx(), s->ny(), 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  for (int i = 0; i < s->nx(); ++i)
    for (int j = 0; j < s->ny(); ++j) {
      specpoint &q = r.at(i, j);
      const specpoint &p = s->at(i, j);
      // Columns i >= 64 are copied. In the first 64 columns each value moves one step in j, taking
      // the value of (i, j-1), and the point (i, 0) is left as NewResult made it.
      if (i >= 64) {
        q.x = p.x;
        q.y = p.y;
        q.val = p.val;
      } else if (j >= 1) {
        q.x = p.x;
        q.y = p.y;
        q.val = s->at(i, j - 1).val;
      }
    }
  return rp;
}

namespace {
std::optional<spectre> Correct128(const spectre &source, int k, const char *command) {
  if (!UsableOrRefuse(command, source))
    return std::nullopt;
  const spectre *s = &source;
  // Only the first 128 by 128 points get positions and values; any point beyond them stays as
  // NewResult made it.
  if (s->nx() < 128 || s->ny() < 128)
    throw std::runtime_error(std::string(command) + ": " + s->nom +
                             " is smaller than 128 x 128 pixels");
  // With k at most 126, the wrap targets 126 - k ... 125 stay inside 0..127.
  if (k < 0 || k > 126)
    throw std::runtime_error(std::string(command) + ": the shift " + std::to_string(k) +
                             " is outside 0 ... 126");
  auto rp = NewResult(command, s->nom + "cc", s->nx(), s->ny(), 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) {
      r.at(i, j).x = s->at(i, j).x;
      r.at(i, j).y = s->at(i, j).y;
    }
  // The first k columns wrap to 126 - k ... 125, then the others move left
  // by k over them.
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < 128; ++j)
      r.at(i - k + 126, j).val = s->at(i, j).val / kTwo24;
  // This loop runs second, so where its targets 0 ... 127 - k meet the wrapped columns, its values
  // stand. With k = 3, columns 123 and 124 end with the values of columns 126 and 127, and only
  // 125 keeps a wrapped value.
  for (int i = k; i < 128; ++i)
    for (int j = 0; j < 128; ++j)
      r.at(i - k, j).val = s->at(i, j).val / kTwo24;
  return rp;
}
} // namespace

std::optional<spectre> CorrectionDetecteur2(const spectre &source) {
  // A shift of 0 copies the 128 by 128 corner, with every value divided by 2^24.
  return Correct128(source, 0, "CorrectionDetecteur2");
}

std::optional<spectre> Correct3(const spectre &source, int k) {
  return Correct128(source, k, "Correct3");
}

std::optional<spectre> Kratky(const spectre &source) {
  if (!UsableOrRefuse("Kratky", source))
    return std::nullopt;
  const spectre *s = &source;
  auto rp = NewResult("Kratky", s->nom + "k", s->nx(), 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  // The result is a curve of nx points read with the one-index at(), each value scaled by the
  // square of its x: x = 0.2 and value 50 give 2.
  for (int i = 0; i < s->nx(); ++i) {
    const double x = s->at(i).x;
    r.at(i).x = x;
    r.at(i).val = x * x * s->at(i).val;
  }
  return rp;
}

bool SetTOFaxisLambda(spectre &curve, double a, double b, std::string_view type) {
  if (!UsableOrRefuse("SetTOFaxisLambda", curve))
    return false;
  spectre *s = &curve;
  // Works in place, changing only x and typX: point i gets x = (i a + b) * 0.00059, so a = 2, b =
  // 100, i = 0 gives 0.059.
  for (int i = 0; i < s->nx(); ++i)
    s->at(i).x = (i * a + b) * 0.00059;
  s->typX = std::string(type);
  return true;
}

std::optional<spectre> SetTOFaxisQz(const spectre &curve, double a, double b, double theta,
                                    std::string_view thetaText) {
  if (!UsableOrRefuse("SetTOFaxisQz", curve))
    return std::nullopt;
  const spectre *s = &curve;
  const int n = s->nx();
  auto rp = NewResult("SetTOFaxisQz", s->nom + "_Q", n, 1, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  // theta is in degrees; theta = 30 gives q = 2 pi.
  const double q = 4 * std::numbers::pi * std::sin(theta * std::numbers::pi / 180);
  for (int i = 0; i < n; ++i) {
    // Point i is written to n - 1 - i, so the curve comes out in reverse index order: for n = 3,
    // point 0 goes last.
    specpoint &p = r.at(n - 1 - i);
    p.x = q / ((i * a + b) * 0.000059);
    p.val = s->at(i).val;
  }
  r.typX = std::string(thetaText);
  return rp;
}

std::optional<spectre> Grid(std::string_view name, double x0, double dx, double x1, double px,
                            double y0, double dy, double y1, double py) {
  const auto m = RoundSize((x1 - x0) / dx);
  const auto n = RoundSize((y1 - y0) / dy);
  // A refusal from RoundSize, as from RoundToInt below, throws rather than making an image.
  if (!m || !n)
    throw std::runtime_error("Grid: the ranges and steps give no usable image");
  const auto qx = RoundToInt(px / dx);
  const auto qy = RoundToInt(py / dy);
  if (!qx || !qy || *qx == 0 || *qy == 0)
    throw std::runtime_error("Grid: a line period rounds to 0 steps");
  auto r = NewResult("Grid", name, *m, *n, 1);
  if (!r)
    return std::nullopt;
  for (int i = 0; i < r->nx(); ++i)
    for (int j = 0; j < r->ny(); ++j) {
      specpoint &p = r->at(i, j);
      p.x = i * dx + x0;
      p.y = j * dy + y0;
      // A value is 1 on every qx-th column and qy-th row counted from index 0: dx = 0.5 and px = 2
      // give qx = 4, so columns 0, 4, 8 and so on are lines.
      p.val = (i % *qx == 0 || j % *qy == 0) ? 1 : 0;
    }
  return r;
}

namespace {
std::ifstream OpenText(const std::string &file, const char *command) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened throws; a byte-order mark at the start is skipped before the
  // first line is read.
  if (!in)
    throw std::runtime_error(std::string(command) + ": cannot open " + file);
  SkipByteOrderMark(in);
  return in;
}

bool Blank(std::string_view line) {
  // An empty line, or one of only spaces, tabs and carriage returns, counts as blank.
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}
} // namespace

HklVolumes Remap_HKL_7K3(const std::string &file, double hmin, double hmax, double kmin,
                         double kmax, double lmin, double lmax, double step, int radius,
                         std::string_view result) {
  const char *cmd = "Remap_HKL_7K3";
  std::ifstream in = OpenText(file, cmd);
  const auto nh = PointsOver((hmax - hmin) / step);
  const auto nk = PointsOver((kmax - kmin) / step);
  const auto nl = PointsOver((lmax - lmin) / step);
  // The step test is written as !(step > 0), so a NaN step also throws.
  if (!(step > 0) || !nh || !nk || !nl)
    throw std::runtime_error(std::string(cmd) + ": the ranges and step give no usable grid");

  HklVolumes out;
  out.mean = NewResult(cmd, result, *nh, *nk, *nl);
  if (!out.mean)
    return out;
  spectre &v = *out.mean;
  const int na = v.nx(), nb = v.ny(), nc = v.nz();
  for (int a = 0; a < na; ++a)
    for (int b = 0; b < nb; ++b)
      for (int c = 0; c < nc; ++c)
        v.at(a, b, c) = specpoint{0, hmin + step * a, kmin + step * b, lmin + step * c, 0};
  std::string line;
  // Points up to 1e-8 outside a range still count, so values on a limit that carry rounding error
  // are kept.
  constexpr double tol = 1e-8;
  while (ReadTextLine(in, line)) {
    if (Blank(line))
      continue;
    const NumberLine n = ParseNumbers(line);
    // The first four numbers of a line are h, k, l and the intensity.
    const double h = n[0], k = n[1], l = n[2];
    if (!(h >= hmin - tol && h <= hmax + tol && k >= kmin - tol && k <= kmax + tol &&
          l >= lmin - tol && l <= lmax + tol))
      continue;
    const auto a = RoundToInt((h - hmin) / step);
    const auto b = RoundToInt((k - kmin) / step);
    const auto c = RoundToInt((l - lmin) / step);
    // After rounding to the nearest cell, an index outside the grid drops the line.
    if (!a || !b || !c || !InRange(*a, na) || !InRange(*b, nb) || !InRange(*c, nc))
      continue;
    specpoint &p = v.at(*a, *b, *c);
    // val sums a cell's intensities and mon counts them; the division below turns the sum into a
    // mean.
    p.val += n[3];
    p.mon += 1;
  }
  // Unreached cells keep 0 rather than 0/0: a NaN would poison totals,
  // value ranges and colour scales of every later step. Their monitor 0
  // still tells them apart.
  for (specpoint &p : v.points())
    if (p.mon != 0)
      p.val /= p.mon;

  const spectre &mean = v;
  out.weighted = NewResult(cmd, std::string(result) + "r", na, nb, nc);
  if (!out.weighted)
    return out;
  spectre &w = *out.weighted;
  for (int a = 0; a < na; ++a)
    for (int b = 0; b < nb; ++b)
      for (int c = 0; c < nc; ++c)
        w.at(a, b, c) = specpoint{0, hmin + step * a, kmin + step * b, lmin + step * c, 0};

  // A radius beyond the grid reaches no further than the grid's far side.
  const int reach = std::min(radius, std::max({na, nb, nc}) - 1);
  // A negative radius leaves the weighted volume all zero.
  if (reach < 0)
    return out;
  // Every reached cell adds its share to the cells within the radius. Taken
  // in index order, each cell of w receives its terms in the same order as a
  // sum over its own neighbourhood would add them, and the work follows the
  // reached cells rather than the whole grid times the neighbourhood.
  for (int a = 0; a < na; ++a)
    for (int b = 0; b < nb; ++b)
      for (int c = 0; c < nc; ++c) {
        const specpoint &q = mean.at(a, b, c);
        // Cells that no line reached add nothing.
        if (q.mon == 0)
          continue;
        for (int ta = std::max(0, a - reach); ta <= std::min(na - 1, a + reach); ++ta)
          for (int tb = std::max(0, b - reach); tb <= std::min(nb - 1, b + reach); ++tb)
            for (int tc = std::max(0, c - reach); tc <= std::min(nc - 1, c + reach); ++tc) {
              const int da = a - ta, db = b - tb, dc = c - tc;
              // Inside these loops `out` names the target cell's value, not the HklVolumes being
              // returned.
              double &out = w.at(ta, tb, tc).val;
              // The neighbourhood is a cube of side 2 reach + 1. A target offset from the source
              // along all three axes gets the mean divided by its distance, e.g. 1/sqrt(3) of it
              // at (1, 1, 1); the source's own cell and any target sharing a coordinate get the
              // full mean.
              if (da != 0 && db != 0 && dc != 0)
                out +=
                    q.val / std::sqrt(static_cast<double>(da) * da + static_cast<double>(db) * db +
                                      static_cast<double>(dc) * dc);
              else
                out += q.val;
            }
      }
  return out;
}

std::optional<spectre> Read_SPN(const std::string &file, std::string_view name) {
  std::ifstream in = OpenText(file, "Read_SPN");
  // The image is fixed at 2048 by 256; each point starts with its indices as position, first field
  // 1 and value 0.
  auto rp = NewResult("Read_SPN", name, 2048, 256, 1);
  if (!rp)
    return std::nullopt;
  spectre &r = *rp;
  for (int i = 0; i < 2048; ++i)
    for (int j = 0; j < 256; ++j)
      r.at(i, j) = specpoint{1, static_cast<double>(i), static_cast<double>(j), 0, 0};
  std::string line;
  // Two header lines are skipped; a file shorter than that yields the blank image.
  for (int skip = 0; skip < 2; ++skip)
    if (!ReadTextLine(in, line))
      return rp;
  // Line i fills row i with its 256 numbers in reverse, number k going to j = 255 - k; with fewer
  // than 2048 lines the remaining rows stay 0.
  for (int i = 0; i < 2048 && ReadTextLine(in, line); ++i) {
    const NumberLine n = ParseNumbers(line);
    for (int k = 0; k < 256; ++k)
      r.at(i, 255 - k).val = n[static_cast<std::size_t>(k)];
  }
  return rp;
}

} // namespace dravone
