#pragma once
// Grazing incidence on a flat substrate of scattering-length density nb
// (nm⁻²): refractive index n(λ) = 1 − λ²·nb/(2π), Fresnel reflection and
// transmission, the specular spot on a map, small-angle scattering of
// objects buried in the substrate or sitting on its surface in the
// distorted-wave Born approximation, and two exploratory geometries of
// tilted tubes made of flat facets.
//
// Maps: n = NbPtsQr points from 0 along the first axis (u) and 2n+1 centred
// on 0 along the second (v). A map point whose exit angle is not above the
// surface, or that lies outside the Ewald sphere, adds nothing.

#include <complex>
#include <string>

#include "fit/sim_rows.h"

namespace dravone {

double RefractiveIndex(double lambda, double nb);
// arccos(1 − λ²·nb/(2π)) in degrees, and as the critical-angle label shows it.
double CriticalAngleDegrees(double lambda, double nb);
std::string CriticalAngleText(double lambda, double nb);

struct FresnelRT {
  double R, T;
};
struct FresnelAmplitudes {
  std::complex<double> r, t;
};
// At grazing angle θ (radians) and wavelength λ (nm). Below the critical
// angle the reflection is total: R = 1 and T = 4kz²/(kz² + κ′²).
FresnelRT FresnelIntensities(double theta, double lambda, double nb);
FresnelAmplitudes FresnelComplex(double theta, double lambda, double nb);

} // namespace dravone

namespace dravone::sim {

void ReflectionTransmission(Job &job, bool complexForm);
void SpecularMap(Job &job);
void DwbaBuried(Job &job);
void DwbaSurface(Job &job);
void CylinderFacetReflection(Job &job);
void FacetStructureFactor(Job &job);

} // namespace dravone::sim
