#include "model/spectre.h"

#include "model/large_blocks.h"
#include "model/memory_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace dravone {

namespace detail {

// Blocks from this size up take whole huge pages (see large_blocks.h): the
// seed volume of 10 MB filled in 30-80 ms in 4 KiB pages and in about 1 ms in
// huge pages on a virtual machine. Smaller blocks stay on the plain heap,
// which reuses freed blocks well.
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

// Every block counts against the memory budget while it lives; a strict
// budget refuses one that does not fit what is left.
void *AllocatePointBlock(std::size_t bytes) {
  if (!StrictMemoryBudget())
    ChargeMemoryAnyway(bytes);
  else if (!ChargeMemory(bytes))
    throw MemoryBudgetExceeded("a spectrum of " + std::to_string(bytes / sizeof(specpoint)) +
                               " points " +
                               BudgetProblem(bytes / sizeof(specpoint), sizeof(specpoint)));
  try {
    return bytes < kLargeBlock ? ::operator new(bytes) : AllocateLarge(bytes);
  } catch (...) {
    ReleaseMemory(bytes);
    throw;
  }
}

void FreePointBlock(void *block, std::size_t bytes) noexcept {
  if (bytes < kLargeBlock)
    ::operator delete(block);
  else
    FreeLarge(block);
  ReleaseMemory(bytes);
}

} // namespace detail

void specparam::setName(std::string_view n) {
  if (n.size() > kMaxName) {
    // Names are UTF-8: a cut inside a character would leave half of it, so the
    // cut steps back over its continuation bytes (at most three).
    std::size_t end = kMaxName;
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(n[end]) & 0xC0) == 0x80; ++k)
      --end;
    if ((static_cast<unsigned char>(n[end]) & 0xC0) == 0x80)
      end = kMaxName; // not UTF-8 at all: a plain cut
    n = n.substr(0, end);
  }
  std::memset(chars, 0, sizeof chars);
  std::memcpy(chars, n.data(), n.size());
  len = static_cast<std::uint8_t>(n.size());
}

namespace {
std::size_t checkedCount(int nx, int ny, int nz) {
  if (nx < 0 || ny < 0 || nz < 0)
    throw std::length_error("negative spectrum size");
  // Each axis is bounded, not only the point count: a grid of 0 points may
  // still have two huge axes, and loops over its axes must stay short. An
  // empty axis counts as 1.
  std::size_t grid = 1;
  for (int n : {nx, ny, nz}) {
    grid *= static_cast<std::size_t>(std::max(n, 1));
    if (grid > kMaxSpectrumPoints)
      throw std::length_error("spectrum size too large");
  }
  return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
}
} // namespace

void spectre::resize(int nx, int ny, int nz) {
  const std::size_t count = checkedCount(nx, ny, nz);
  if (nx == nx_ && ny == ny_ && nz == nz_)
    return;
  if (ny == ny_ && nz == nz_) {
    // Only the first axis changes: the surviving rows are a prefix of the block.
    const std::size_t kept = std::min(count, points_.size());
    points_.resize(count);
    std::fill(points_.begin() + static_cast<std::ptrdiff_t>(kept), points_.end(), specpoint{});
    nx_ = nx;
    return;
  }
  PointBlock grown(count);
  std::fill(grown.begin(), grown.end(), specpoint{});
  const int ci = std::min(nx, nx_), cj = std::min(ny, ny_), ck = std::min(nz, nz_);
  for (int i = 0; i < ci; ++i)
    for (int j = 0; j < cj; ++j) {
      const specpoint *from = &points_[index(i, j, 0)];
      specpoint *to = &grown[(static_cast<std::size_t>(i) * ny + j) * nz];
      std::copy(from, from + ck, to);
    }
  points_ = std::move(grown);
  nx_ = nx;
  ny_ = ny;
  nz_ = nz;
}

void spectre::ResetGrid(int nx, int ny, int nz) {
  const std::size_t count = checkedCount(nx, ny, nz);
  if (count != points_.size()) {
    PointBlock().swap(points_); // release the old block before taking the new one
    points_ = PointBlock(count);
  }
  nx_ = nx;
  ny_ = ny;
  nz_ = nz;
  Reset();
}

void spectre::AllocateGrid(int nx, int ny, int nz) {
  const std::size_t count = checkedCount(nx, ny, nz);
  if (count != points_.size()) {
    PointBlock().swap(points_);
    points_ = PointBlock(count);
  }
  nx_ = nx;
  ny_ = ny;
  nz_ = nz;
  curI = curJ = curK = 0;
}

void spectre::Reset() {
  curI = curJ = curK = 0;
  if (points_.empty())
    return; // an empty axis: nothing to walk over the others
  std::size_t n = 0;
  for (int i = 0; i < nx_; ++i)
    for (int j = 0; j < ny_; ++j)
      for (int k = 0; k < nz_; ++k)
        points_[n++] = specpoint{1.0, double(i), double(j), double(k), 0.0};
}

namespace {

// Linear interpolation along the first axis. Between the end abscissas the
// segment ends at the first point from index 1 whose abscissa reaches x
// (rising ends) or comes down to x (falling ends), the last point when none
// does. `monotone` says the abscissas run without a turn (and without NaN) in
// the direction of their ends: that first point is then found by bisection,
// which finds the same point as the scan.
double InterpolateAlongX(const spectre &s, double x, bool monotone) {
  const int n = s.nx();
  if (n < 1 || s.ny() < 1 || s.nz() < 1)
    return 0;
  auto X = [&](int i) { return s.at(i, 0, 0).x; };
  auto V = [&](int i) { return s.at(i, 0, 0).val; };
  // A NaN abscissa (or a NaN end coordinate) fails every comparison below and
  // would reach the neighbour search, which needs two points.
  if (std::isnan(x))
    return std::numeric_limits<double>::quiet_NaN();
  if (n == 1)
    return V(0);
  const double x0 = X(0), xl = X(n - 1);
  const bool rising = xl > x0;
  if (rising) {
    if (x <= x0)
      return V(0);
    if (x > xl)
      return V(n - 1);
  } else {
    if (x <= xl)
      return V(n - 1);
    if (x >= x0)
      return V(0);
  }
  // before(i): point i still lies before x in the direction of the ends.
  auto before = [&](int i) { return rising ? X(i) < x : X(i) > x; };
  int i = 1;
  if (monotone) {
    int hi = n - 1;
    while (i < hi) {
      const int mid = i + (hi - i) / 2;
      if (before(mid))
        i = mid + 1;
      else
        hi = mid;
    }
  } else {
    while (i < n - 1 && before(i))
      ++i;
  }
  return V(i - 1) + (V(i) - V(i - 1)) / (X(i) - X(i - 1)) * (x - X(i - 1));
}

// True when the abscissas never turn against the direction of their ends and
// hold no NaN: rising ends need X(i) <= X(i+1) throughout, others X(i) >= X(i+1).
bool MonotoneAlongX(const spectre &s) {
  const int n = s.nx();
  if (n < 2 || s.ny() < 1 || s.nz() < 1)
    return false;
  auto X = [&](int i) { return s.at(i, 0, 0).x; };
  const bool rising = X(n - 1) > X(0);
  for (int i = 0; i + 1 < n; ++i)
    if (rising ? !(X(i) <= X(i + 1)) : !(X(i) >= X(i + 1)))
      return false;
  return true;
}

} // namespace

double spectre::Interp1D(double x) const { return InterpolateAlongX(*this, x, false); }

Interp1DLookup::Interp1DLookup(const spectre &s) : s_(&s), monotone_(MonotoneAlongX(s)) {}

double Interp1DLookup::operator()(double x) const { return InterpolateAlongX(*s_, x, monotone_); }

namespace {
// Cell index along one axis: 0 at or below the first coordinate, else the
// smallest index whose coordinate reaches the query, minus one; clamped to the
// last cell so that queries above the end extrapolate from it.
template <class Coord> int cellIndex(int n, double q, Coord coord) {
  if (q <= coord(0))
    return 0;
  int idx = 1;
  while (idx < n && coord(idx) < q)
    ++idx;
  return std::min(idx - 1, n - 2);
}
} // namespace

double spectre::Interp2D(double x, double y) const {
  if (nx_ < 2 || ny_ < 2 || nz_ < 1)
    return 0;
  const double x0 = at(0, 0).x, xl = at(nx_ - 1, 0).x;
  const double y0 = at(0, 0).y, yl = at(0, ny_ - 1).y;
  if (x < x0 || x > xl || y < y0 || y > yl)
    return 0;
  if (yl <= y0 || xl <= x0)
    return 0;
  const double dx = at(1, 0).x - x0, dy = at(0, 1).y - y0;
  const int i = cellIndex(nx_, x, [&](int n) { return at(n, 0).x; });
  const int j = cellIndex(ny_, y, [&](int n) { return at(0, n).y; });
  const double u = (x - at(i, j).x) / dx;
  const double w = (y - at(i, j).y) / dy;
  return (1 - u) * (1 - w) * at(i, j).val + (1 - u) * w * at(i, j + 1).val +
         u * (1 - w) * at(i + 1, j).val + u * w * at(i + 1, j + 1).val;
}

double spectre::Interp3D(double x, double y, double z) const {
  if (nx_ < 2 || ny_ < 2 || nz_ < 2)
    return 0;
  const double x0 = at(0, 0, 0).x, xl = at(nx_ - 1, 0, 0).x;
  const double y0 = at(0, 0, 0).y, yl = at(0, ny_ - 1, 0).y;
  const double z0 = at(0, 0, 0).z, zl = at(0, 0, nz_ - 1).z;
  if (yl <= y0 || xl <= x0 || zl <= z0)
    return 0;
  const double dx = at(1, 0, 0).x - x0, dy = at(0, 1, 0).y - y0, dz = at(0, 0, 1).z - z0;
  const int i = cellIndex(nx_, x, [&](int n) { return at(n, 0, 0).x; });
  const int j = cellIndex(ny_, y, [&](int n) { return at(0, n, 0).y; });
  const int k = cellIndex(nz_, z, [&](int n) { return at(0, 0, n).z; });
  const specpoint &c = at(i, j, k);
  const double u = (x - c.x) / dx, w = (y - c.y) / dy, t = (z - c.z) / dz;
  double sum = 0;
  for (int di = 0; di < 2; ++di)
    for (int dj = 0; dj < 2; ++dj)
      for (int dk = 0; dk < 2; ++dk)
        sum +=
            (di ? u : 1 - u) * (dj ? w : 1 - w) * (dk ? t : 1 - t) * at(i + di, j + dj, k + dk).val;
  return sum;
}

double spectre::Total() const {
  double sum = 0;
  for (const specpoint &p : points_)
    sum += p.val;
  return sum;
}

void spectre::ValueRange(double &lo, double &hi) const {
  if (points_.empty()) {
    lo = hi = 0;
    return;
  }
  lo = hi = points_[0].val;
  for (int i = 0; i < nx_; ++i)
    for (int j = 0; j < ny_; ++j) {
      const double v = at(i, j, 0).val;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
}

void spectre::StoreParam(std::string_view name, double value) {
  specparam *match = nullptr;
  for (specparam &p : params)
    if (p.name() == name)
      match = &p;
  if (!match) {
    params.emplace_back();
    match = &params.back();
    match->setName(name);
  }
  match->pval = value;
}

const specparam *spectre::FindParam(std::string_view name) const {
  const specparam *match = nullptr;
  for (const specparam &p : params)
    if (p.name() == name)
      match = &p;
  return match;
}

} // namespace dravone
