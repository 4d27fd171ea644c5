#pragma once
// Small-angle maps of the object model.
//
// Grids: n = NbPtsQr points of step Δ = IncQr; 1D at q = (i+1)·Δ, 2D on
// (2n+1)² points centred on 0. A detector point (x, y) has
// qz = sqrt(K0² − x² − y²) − K0 and is turned into the object frame for each
// orientation (ω, χ) of the distribution grids; points outside the Ewald
// sphere (x² + y² > K0²) get 0.
//
//  - eigenaxis form factor: |F|² in the object's own frame averaged over the
//    radius only (no Norm);
//  - detector-basis form factor: Norm·Σ |F|²·weights over ω, χ, R, L, D, t;
//  - Percus–Yevick hard-sphere structure factor "SqPY" for packing η and
//    centre distance σ: S = 1/(1 − ρ·c(q)), c from a Gauss–Legendre integral;
//  - I = F·S, with S taken in 2D at the q component across the object axis;
//  - diffuse part <|F|²> − <F>²;
//  - magnetic |M⊥|²-weighted intensity and the polarised UP, DO and NM maps
//    built from averaged nuclear and magnetic amplitudes;
//  - S averaged over a ±5 % wavelength band ("SqPYg");
//  - the distribution grids themselves.

#include "fit/sim_rows.h"

namespace dravone::sim {

void FormFactorEigenaxis(Job &job);
void FormFactorDetector(Job &job);
void StructureFactorPY(Job &job);
void DiffuseScattering(Job &job);
void IntensityWithS(Job &job);
void MagneticFormFactor(Job &job);
void PolarisedFormFactors(Job &job);
void StructureFactorGate(Job &job);
void ShowDistribution(Job &job, int row);

} // namespace dravone::sim

namespace dravone {

// Refuses hard spheres whose structure factor is not defined: a distance σ
// that is not a positive number (ρ = 6η/(πσ³) is infinite, S is NaN) and a
// packing density outside [0, 1) (η = 1 divides by (1 − η)²; no packing
// exceeds it or goes below 0).
void CheckHardSpheres(double eta, double sigma);
// S(q) of hard spheres in the Percus–Yevick closure, for packing density η
// and centre-to-centre distance σ (nm), on the 1D grid of n points of step Δ;
// one point per row of the control, which may stop it.
spectre PercusYevick(double eta, double sigma, int n, double step,
                     const SimulationControl &control = {});
// Mean of S over x·(1 + k/100), k = −5..5, at every point of S ("SqPYg").
spectre LambdaGate(const spectre &s, const std::string &name,
                   const SimulationControl &control = {});

} // namespace dravone
