#pragma once
// Tools on a magnetisation field sampled on a 3D grid: three 3D spectra
// named after a base name followed by "x", "y" and "z", of one size, whose
// points carry their positions (x, y, z) and one component each (val).
//
//  - radial cut: the plane k of the third axis, as four 2D maps (the three
//    components and the modulus);
//  - induction on the plane z = 0, over a region the volume multiplier
//    scales: the field interpolated where the plane crosses the grid, and
//    the dipole sum Σ (3(r̂·μ)r̂ − μ)/d³ over every cell, times the cell
//    volume/(4π), plus 2/3 of the local magnetisation;
//  - a check of the dipole sum averaged over the centre cell, logged.
// The three component spectra must exist and share one size; the commands
// refuse to run otherwise.

#include <array>
#include <vector>

#include "fit/sim_rows.h"

namespace dravone {

// Σ over the cells of (3(r̂·μ)r̂ − μ)/d³, r from the point p to each cell;
// a cell at the point itself is left out.
struct FieldCells {
  std::vector<double> x, y, z, mx, my, mz;
};
FieldCells CellsOf(const spectre &X, const spectre &Y, const spectre &Z);
std::array<double, 3> DipoleSum(const FieldCells &cells, double px, double py, double pz);

} // namespace dravone

namespace dravone::sim {

void RadialCut(Job &job);
void Induction(Job &job);
void DipoleTest(Job &job);

} // namespace dravone::sim
