/*
 * Serves blocks of one huge page or more from memory aligned on, and rounded up to, whole huge
 * pages; smaller requests, and failed aligned ones, use malloc.
 */
#include "model/large_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace dravone {

void *AllocateLarge(std::size_t bytes) {
  void *p = nullptr;
  const std::size_t whole = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  // whole >= bytes catches a round-up that wrapped past the top of size_t.
  if (bytes >= kHugePageBytes && whole >= bytes && posix_memalign(&p, kHugePageBytes, whole) == 0) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ::madvise(p, whole, MADV_HUGEPAGE); // only advice: failure changes nothing
#endif
  } else {
    p = std::malloc(std::max<std::size_t>(bytes, 1));
  }
  if (!p)
    throw std::bad_alloc();
  return p;
}

void FreeLarge(void *p) noexcept { std::free(p); }

} // namespace dravone
