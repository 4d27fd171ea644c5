#pragma once
// The memory budget setting, in the per-user settings store of the
// organisation "QRT_programs": "MemoryBudgetMB", the most megabytes (of one
// million bytes) that one spectrum, one dataset read from a file or one
// intermediate array may take. Absent, or not a positive whole number: the
// default, a quarter of the machine's physical memory. The application and
// the command-line programs apply it at start.

#include <cstddef>

namespace dravone::settings {

inline constexpr const char *kMemoryBudgetKey = "MemoryBudgetMB";

// The stored budget in bytes; 0 when the setting is absent or not valid.
std::size_t ReadMemoryBudgetSetting();

// Puts the stored budget (or the default) in force; returns the budget in bytes.
std::size_t ApplyMemoryBudgetSetting();

} // namespace dravone::settings
