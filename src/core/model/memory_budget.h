#pragma once
// The memory budget: the most bytes the spectra, datasets read from files,
// intermediate arrays and pictures of a run may take together. Readers and
// operations compare what a file declares or what arguments ask for with what
// is left of it before they allocate anything, so a 4 KB file or a 25-byte
// command cannot demand gigabytes. The budget is a user setting; by default it
// is a quarter of the machine's physical memory.
//
// What is left is the budget less what is in use: the points of every
// spectrum alive (counted by the spectra's allocator) and the reservations
// held for other large blocks (pictures, work arrays).

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dravone {

// The budget in bytes (never 0).
std::size_t MemoryBudget();
// Sets the budget; 0 returns to the default.
void SetMemoryBudget(std::size_t bytes);
// Default: a quarter of the physical memory, at least 256 MB.
std::size_t DefaultMemoryBudget();

// count * itemBytes, or nothing when the product overflows.
std::optional<std::size_t> BytesFor(std::size_t count, std::size_t itemBytes);

// Bytes in use: spectra's points and reservations.
std::size_t MemoryInUse();
// The budget less what is in use; 0 when it is spent.
std::size_t MemoryLeft();

// True when count items of itemBytes each fit what is left of the budget.
bool FitsMemoryBudget(std::size_t count, std::size_t itemBytes);

// Counts bytes as in use when they fit what is left (true), else counts
// nothing (false).
bool ChargeMemory(std::size_t bytes);
// Counts bytes as in use whether they fit or not.
void ChargeMemoryAnyway(std::size_t bytes);
void ReleaseMemory(std::size_t bytes) noexcept;

// A block that does not fit what is left of the budget.
class MemoryBudgetExceeded : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Strict: the points of a spectrum that do not fit what is left throw
// MemoryBudgetExceeded instead of being allocated, so that nothing a run
// makes goes past the budget even where no check came first. The
// command-line programs run strict, where such a refusal ends the run with
// its message; the application checks before it allocates and stays lenient.
void SetStrictMemoryBudget(bool strict);
bool StrictMemoryBudget();

// Holds count * itemBytes of the budget for as long as it lives, for a block
// that is no spectrum (a picture, a work array). Throws MemoryBudgetExceeded
// "<what> needs ..., more than ... of the memory budget ..." when it does not
// fit what is left.
class MemoryReservation {
public:
  MemoryReservation(std::size_t count, std::size_t itemBytes, std::string_view what);
  ~MemoryReservation();
  MemoryReservation(const MemoryReservation &) = delete;
  MemoryReservation &operator=(const MemoryReservation &) = delete;

private:
  std::size_t bytes_;
};

// "5.37 GB", "512 MB", "12 kB": a byte count as a person reads it.
std::string DescribeBytes(double bytes);

// "needs 5.37 GB (536870912 values), more than the memory budget of 6 GB",
// or "... more than the 2.1 GB left of the memory budget of 6 GB" while
// other blocks are in use: the common tail of the refusal messages.
std::string BudgetProblem(std::size_t count, std::size_t itemBytes);

} // namespace dravone
