/*
 * Tracks the budget and the bytes charged against it in process-wide atomics, all with relaxed
 * order. A stored budget of 0 stands for the default, computed once. ChargeMemory adds bytes only
 * when they fit and retries its compare-exchange when another thread changed the count.
 * ChargeMemoryAnyway and ReleaseMemory adjust the count unconditionally, and MemoryReservation
 * pairs a checked charge with its release.
 */
#include "model/memory_budget.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace dravone {

namespace {
std::atomic<std::size_t> gBudget{0};
std::atomic<std::size_t> gInUse{0};
std::atomic<bool> gStrict{false};

std::size_t PhysicalMemory() {
#if defined(__unix__) && defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
#endif
  // Fallback of 4 GiB when the page count or the page size is unknown.
  return std::size_t{4} << 30;
}
} // namespace

std::size_t DefaultMemoryBudget() {
  // Computed on the first call only: 16 GiB of memory gives 4 GiB, while 512 MiB gives the 256 MiB
  // floor.
  static const std::size_t value = std::max(PhysicalMemory() / 4, std::size_t{256} << 20);
  return value;
}

std::size_t MemoryBudget() {
  const std::size_t b = gBudget.load(std::memory_order_relaxed);
  return b ? b : DefaultMemoryBudget();
}

void SetMemoryBudget(std::size_t bytes) { gBudget.store(bytes, std::memory_order_relaxed); }

std::optional<std::size_t> BytesFor(std::size_t count, std::size_t itemBytes) {
  // Dividing instead of multiplying detects the overflow: with 8-byte items, any count above
  // SIZE_MAX / 8 is refused. A zero item size never overflows.
  if (itemBytes != 0 && count > std::numeric_limits<std::size_t>::max() / itemBytes)
    return std::nullopt;
  return count * itemBytes;
}

std::size_t MemoryInUse() { return gInUse.load(std::memory_order_relaxed); }

std::size_t MemoryLeft() {
  const std::size_t budget = MemoryBudget(), used = MemoryInUse();
  return used < budget ? budget - used : 0;
}

bool FitsMemoryBudget(std::size_t count, std::size_t itemBytes) {
  const auto bytes = BytesFor(count, itemBytes);
  return bytes && *bytes <= MemoryLeft();
}

bool ChargeMemory(std::size_t bytes) {
  std::size_t used = gInUse.load(std::memory_order_relaxed);
  do {
    const std::size_t budget = MemoryBudget();
    // used > budget covers a budget lowered below what is already in use, so the subtraction after
    // it cannot wrap.
    if (used > budget || bytes > budget - used)
      return false;
  } while (!gInUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void ChargeMemoryAnyway(std::size_t bytes) { gInUse.fetch_add(bytes, std::memory_order_relaxed); }

void ReleaseMemory(std::size_t bytes) noexcept {
  gInUse.fetch_sub(bytes, std::memory_order_relaxed);
}

void SetStrictMemoryBudget(bool strict) { gStrict.store(strict, std::memory_order_relaxed); }
bool StrictMemoryBudget() { return gStrict.load(std::memory_order_relaxed); }

MemoryReservation::MemoryReservation(std::size_t count, std::size_t itemBytes,
                                     std::string_view what)
    : bytes_(0) {
  const auto bytes = BytesFor(count, itemBytes);
  if (!bytes || !ChargeMemory(*bytes))
    throw MemoryBudgetExceeded(std::string(what) + " " + BudgetProblem(count, itemBytes));
  // Set only after the charge succeeded; the destructor returns exactly this amount.
  bytes_ = *bytes;
}

MemoryReservation::~MemoryReservation() { ReleaseMemory(bytes_); }

std::string DescribeBytes(double bytes) {
  static const char *const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  int u = 0;
  // Steps of 1000, not 1024, capped at EB: 5368709120 becomes 5.37 GB.
  while (bytes >= 1000 && u < 6) {
    bytes /= 1000;
    ++u;
  }
  char text[48];
  std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.3g %s", bytes, units[u]);
  return text;
}

std::string BudgetProblem(std::size_t count, std::size_t itemBytes) {
  // Computed in double so that a product too large for size_t still prints a size.
  const double bytes = static_cast<double>(count) * static_cast<double>(itemBytes);
  const std::string budget = DescribeBytes(static_cast<double>(MemoryBudget()));
  // What is left is named when the blocks in use make a visible difference.
  const std::string left = DescribeBytes(static_cast<double>(MemoryLeft()));
  return "needs " + DescribeBytes(bytes) + " (" + std::to_string(count) + " values), more than " +
         (left == budget ? "the memory budget of " + budget
                         : "the " + left + " left of the memory budget of " + budget);
}

} // namespace dravone
