#pragma once
// The spectrum record: a grid of up to three axes whose every node carries its
// own coordinates, a value and a monitor.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravone {

// Byte image of one grid point; native files store it as is.
struct specpoint {
  double mon = 0;
  double x = 0;
  double y = 0;
  double z = 0;
  double val = 0;
};
static_assert(sizeof(specpoint) == 40);
static_assert(offsetof(specpoint, mon) == 0 && offsetof(specpoint, x) == 8 &&
              offsetof(specpoint, y) == 16 && offsetof(specpoint, z) == 24 &&
              offsetof(specpoint, val) == 32);

// Named parameter: length byte + 20 characters, 3 padding bytes, a double.
struct specparam {
  static constexpr std::size_t kMaxName = 20;
  std::uint8_t len = 0;
  char chars[kMaxName] = {};
  std::uint8_t pad[3] = {};
  double pval = 0;

  std::string_view name() const { return {chars, len <= kMaxName ? len : kMaxName}; }
  void setName(std::string_view n);
};
static_assert(sizeof(specparam) == 32);
static_assert(offsetof(specparam, len) == 0 && offsetof(specparam, chars) == 1 &&
              offsetof(specparam, pval) == 24);

// Point blocks of large spectra are aligned on huge pages and offered to the
// kernel as such: a fresh 200 MB image then costs a few hundred page faults
// instead of fifty thousand. Small blocks come from the ordinary heap.
namespace detail {
void *AllocatePointBlock(std::size_t bytes);
void FreePointBlock(void *block, std::size_t bytes) noexcept;
} // namespace detail

template <class T> struct PointAllocator {
  using value_type = T;
  PointAllocator() = default;
  template <class U> PointAllocator(const PointAllocator<U> &) noexcept {}
  T *allocate(std::size_t n) { return static_cast<T *>(detail::AllocatePointBlock(n * sizeof(T))); }
  void deallocate(T *p, std::size_t n) noexcept { detail::FreePointBlock(p, n * sizeof(T)); }
  // Records made without a value are left as they are: every path that makes
  // them (resize, ResetGrid) writes them at once, so the block is written once.
  template <class U> void construct(U *) noexcept {}
  template <class U, class... Args> void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const PointAllocator &, const PointAllocator &) { return true; }
};

using PointBlock = std::vector<specpoint, PointAllocator<specpoint>>;

// Grid sizes are kept private so that they always equal the allocated grid;
// points live in one contiguous block at index (i*ny + j)*nz + k.
class spectre {
public:
  std::string nom;
  std::string com;
  std::string typX;
  std::string typY;
  std::string typZ;
  double moniteur = 0;
  int curI = 0;
  int curJ = 0;
  int curK = 0;
  std::vector<specparam> params;

  spectre() = default;

  int nx() const { return nx_; }
  int ny() const { return ny_; }
  int nz() const { return nz_; }
  int nbparams() const { return static_cast<int>(params.size()); }
  std::size_t pointCount() const { return points_.size(); }

  // Resizes the grid keeping the records whose indexes survive; new records
  // are zero bytes. Throws std::length_error on negative or absurd sizes.
  void resize(int nx, int ny, int nz);

  std::size_t index(int i, int j, int k = 0) const {
    return (static_cast<std::size_t>(i) * static_cast<std::size_t>(ny_) +
            static_cast<std::size_t>(j)) *
               static_cast<std::size_t>(nz_) +
           static_cast<std::size_t>(k);
  }
  specpoint &at(int i, int j = 0, int k = 0) { return points_[index(i, j, k)]; }
  const specpoint &at(int i, int j = 0, int k = 0) const { return points_[index(i, j, k)]; }
  std::span<specpoint> points() { return points_; }
  std::span<const specpoint> points() const { return points_; }

  void Reset();
  // Resizes and resets in one pass over the grid, dropping the old records.
  void ResetGrid(int nx, int ny, int nz);
  // Resizes, dropping the old records, and leaves the new ones unwritten: for
  // a reader that writes every record itself (one pass over fresh memory).
  void AllocateGrid(int nx, int ny, int nz);
  double Interp1D(double x) const;
  double Interp2D(double x, double y) const;
  double Interp3D(double x, double y, double z) const;
  double Total() const;
  void ValueRange(double &lo, double &hi) const;
  void StoreParam(std::string_view name, double value);

  // Value of the last parameter named exactly `name`, or nullptr.
  const specparam *FindParam(std::string_view name) const;

private:
  int nx_ = 0;
  int ny_ = 0;
  int nz_ = 0;
  PointBlock points_;
};

// Largest number of points one spectrum may hold (about 8 GB of records);
// readers refuse files that announce more.
// spectre::Interp1D for many queries on one spectrum. Interp1D scans the
// abscissas from the start for every query; this lookup checks once whether
// they run monotonically and then bisects, giving the same values in
// O(log n). Abscissas that turn back (or hold a NaN) keep the scan. The
// spectrum must outlive the lookup and keep its points while it is used.
class Interp1DLookup {
public:
  explicit Interp1DLookup(const spectre &s);
  double operator()(double x) const;
  bool monotone() const { return monotone_; }

private:
  const spectre *s_;
  bool monotone_;
};

inline constexpr std::size_t kMaxSpectrumPoints = std::size_t{1} << 28;

} // namespace dravone
