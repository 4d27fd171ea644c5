#pragma once
// Memory for large blocks (spectra's points, readers' buffers) on huge pages:
// aligned on a huge page and spanning whole huge pages, the last one
// included, so that no part of a block falls back to 4 KiB pages. On a
// virtual machine each 4 KiB page touched for the first time is a costly
// fault of its own: filling a 64 MB block took about 300 ms in 4 KiB pages
// and 7 ms in huge pages.

#include <cstddef>

namespace dravone {

// The huge page size these blocks are aligned on.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block of `bytes`, on huge pages from one huge page up (plain heap memory
// below). Throws std::bad_alloc when there is none; freed by FreeLarge.
void *AllocateLarge(std::size_t bytes);
void FreeLarge(void *p) noexcept;

// FreeLarge as the deleter of a std::unique_ptr.
struct FreeLargeBlock {
  void operator()(void *p) const noexcept { FreeLarge(p); }
};

// An allocator on AllocateLarge, for the vectors a reader fills.
template <class T> struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U> LargeAllocator(const LargeAllocator<U> &) {}
  T *allocate(std::size_t n) { return static_cast<T *>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T *p, std::size_t) noexcept { FreeLarge(p); }
  template <class U> bool operator==(const LargeAllocator<U> &) const { return true; }
};

} // namespace dravone
