#pragma once
// Set-up shared by every harness; include it from exactly one source of each
// harness. libFuzzer calls LLVMFuzzerInitialize once before the first input,
// and so does the replay driver.
//
// The harnesses run under a modest memory budget, so that sizes read from an
// input are refused before anything is allocated: a refusal is the expected
// answer, an allocation of gigabytes is a finding.

#include <cstddef>

#include "model/memory_budget.h"

namespace dravone::fuzz {
inline constexpr std::size_t kMemoryBudget = std::size_t{512} << 20;
} // namespace dravone::fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dravone::SetMemoryBudget(dravone::fuzz::kMemoryBudget);
  return 0;
}
