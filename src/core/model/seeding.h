#pragma once
// The spectra every session starts with.

#include <cstdint>

#include "model/spectlist.h"

namespace dravone {

inline constexpr std::uint32_t kDefaultSeed = 20050101;

// Fills the three workspaces with the start-up spectra (2D seeds, then 1D,
// then 3D). The random seeds "RAND" and "rand" are reproducible for a given seed.
void SeedWorkspaces(spectlist &w1, spectlist &w2, spectlist &w3, std::uint32_t seed = kDefaultSeed);
// Same on the three global workspaces.
void SeedWorkspaces(std::uint32_t seed = kDefaultSeed);

} // namespace dravone
