#pragma once
// The memory budget: the most bytes one spectrum, one dataset read from a file or
// one intermediate array may take. Readers and operations compare what a file
// declares or what arguments ask for with it before they allocate anything, so a
// 4 KB file or a 25-byte command cannot demand gigabytes. The budget is a user
// setting; by default it is a quarter of the machine's physical memory.

#include <cstddef>
#include <optional>
#include <string>

namespace dravone {

// The budget in bytes (never 0).
std::size_t MemoryBudget();
// Sets the budget; 0 returns to the default.
void SetMemoryBudget(std::size_t bytes);
// Default: a quarter of the physical memory, at least 256 MB.
std::size_t DefaultMemoryBudget();

// count * itemBytes, or nothing when the product overflows.
std::optional<std::size_t> BytesFor(std::size_t count, std::size_t itemBytes);

// True when count items of itemBytes each fit the budget.
bool FitsMemoryBudget(std::size_t count, std::size_t itemBytes);

// "5.37 GB", "512 MB", "12 kB": a byte count as a person reads it.
std::string DescribeBytes(double bytes);

// "needs 5.37 GB (536870912 values), more than the memory budget of 6 GB":
// the common tail of the refusal messages.
std::string BudgetProblem(std::size_t count, std::size_t itemBytes);

} // namespace dravone
