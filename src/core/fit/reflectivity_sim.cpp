/*
 * Simulates specular reflection and transmission, DWBA scattering from buried or surface objects,
 * and reflection from tubes made of flat facets. Each command in sim takes a Job and reads
 * settings from job.s. It averages over distributed parameters as weighted sums over the x and w
 * entries of GridRow rows from job.st. It fills spectre grids and hands them to the job with Add.
 * The refractive index n = 1 − λ²nb/(2π) feeds the critical-angle text and the Fresnel helpers
 * shared by all commands. Commands that build maps check the grid settings first and throw
 * FitError on bad values.
 */
#include "fit/reflectivity_sim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "fit/sans_sim.h"

namespace dravone {

namespace {

using sim::GridRow;
using sim::Job;
using sim::kDeg;
using sim::Row;
using sim::StopPoll;

constexpr double kPi = std::numbers::pi;
using Vec = std::array<double, 3>;

double SubstrateDensity(const Job &job) { return job.model.substrate * 1e-4; }
// Parameter slot 9 is the same row that the commands below read as the wavelength distribution.
double Wavelength(const Job &job) { return job.st.ParamValue[9]; }

// !(x > 0) also rejects NaN, which a plain x <= 0 test would let through.
void CheckMap(const SimulationSettings &s) {
  if (s.nbPtsQr < 1)
    throw FitError("The number of q points must be at least 1");
  if (!(s.incQr > 0) || !std::isfinite(s.incQr))
    throw FitError("The q step must be a positive number");
}

// Up to 15 significant digits, enough to show a double without visible rounding in most cases.
std::string Text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// (kn² − kx²)/k² = n² − cos²θ, written as sin²θ − δ(2 − δ) with
// n = 1 − δ so that small angles and weak contrasts lose no digits.
double NormalSquare(double theta, double lambda, double nb) {
  // With δ = λ²nb/(2π), g < 0 means total reflection; e.g. at θ = 0 with nb > 0, g = −δ(2 − δ) <
  // 0.
  const double delta = 1 - RefractiveIndex(lambda, nb);
  const double s = std::sin(theta);
  return s * s - delta * (2 - delta);
}

// Transmission into the substrate of a wave at grazing angle θ and the
// normal wave-vector component it has inside (0 for an evanescent wave).
struct Transmitted {
  // T is the intensity transmission; normal is the positive normal wave-vector component inside
  // the substrate.
  double T, normal;
};
// The incoming kz is negative; the propagating case uses t = 2kz/(kz + κ), and the evanescent case
// |t|² = 4kz²/(kz² + κ²) with κ as the imaginary part. The special case t = 1 guards the 0/0 when
// θ = 0 and nb = 0.
Transmitted Transmission(double theta, double lambda, double nb) {
  const double k = 2 * kPi / lambda;
  const double kz = -k * std::sin(theta);
  const double g = NormalSquare(theta, lambda, nb);
  if (g >= 0) {
    const double kappa = -k * std::sqrt(g);
    const double t = kz + kappa == 0 ? 1.0 : 2 * kz / (kz + kappa);
    return {t * t, -kappa};
  }
  const double kappa = -k * std::sqrt(-g);
  return {4 * kz * kz / (kz * kz + kappa * kappa), 0.0};
}

// The structure factor the DWBA commands read: the fresh "SqPY" when the
// S(Q) name says so, else the workspace's copy; nullptr when missing.
const spectre *StructureToUse(const Job &job, const spectre &fresh) {
  // The freshly computed curve wins only when the S(Q) name matches its name; otherwise the input
  // structure, if any, is used.
  if (SameName(job.s.structureName, fresh.nom))
    return &fresh;
  return job.in.structure ? &*job.in.structure : nullptr;
}

// Common start of the DWBA commands: "SqPY" again, the label, the ω write-back.
const spectre *StartDwba(Job &job, spectre &py) {
  const SimulationSettings &s = job.s;
  CheckMap(s);
  // Recomputed on every run from the current packing density, sigma and q grid, and added as a 1D
  // output even when no structure factor is found.
  py = PercusYevick(s.packingDensity, s.sigma, s.nbPtsQr, s.incQr, job.control);
  sim::Add(job, 1, py);
  job.out.thetac = CriticalAngleText(Wavelength(job), SubstrateDensity(job));
  job.out.omegaWriteBack = 90 - s.thetaIn;
  const spectre *S = StructureToUse(job, py);
  // Callers return without producing maps when this is null; the message reports it instead of an
  // exception.
  if (!S)
    job.out.messages.push_back("Your structure factor does not exist");
  return S;
}

Vec Cross(const Vec &a, const Vec &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Scale(const Vec &a, double f) { return {a[0] * f, a[1] * f, a[2] * f}; }
Vec Plus(const Vec &a, const Vec &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
// A zero vector maps to zero instead of dividing by zero.
Vec Unit(const Vec &a) {
  const double n = std::sqrt(Dot(a, a));
  return n > 0 ? Scale(a, 1 / n) : Vec{0, 0, 0};
}

// The frame of a tube: axis a, and e1, e2 across it (unit vectors).
struct TubeFrame {
  Vec a, e1, e2;
};
// ω turns the axis in the x–z plane and χ tilts it toward y; at ω = χ = 0 the axis is (0, 0, 1),
// along the incoming beam used below.
TubeFrame Tube(double omega, double chi) {
  const Vec a{std::cos(chi) * std::sin(omega), std::sin(chi), std::cos(omega) * std::cos(chi)};
  // (cos ω, 0, −sin ω) is across the axis for every χ; scaling it by cos χ
  // would shrink the facet normals of tilted tubes.
  const Vec e1{std::cos(omega), 0, -std::sin(omega)};
  // e2 = a × e1 completes a right-handed frame across the axis.
  return {a, e1, Cross(a, e1)};
}

// Facet φ = 2π·facet/facets points along −(cos φ e1 + sin φ e2); e.g. facets 4, facet 1 gives −e2.
// facets must be at least 1, which CheckFacets enforces.
Vec FacetNormal(const TubeFrame &f, int facet, int facets) {
  const double phi = 2 * kPi * facet / facets;
  return Plus(Scale(f.e1, -std::cos(phi)), Scale(f.e2, -std::sin(phi)));
}

// The cell of a (2m+1)² map a vector's first two components fall in.
bool Cell(const Vec &v, double step, int m, int &i, int &j) {
  // The +m offset puts the origin at cell (m, m); e.g. step 0.01, m 100, v[0] 0.034 gives 3.4 +
  // 100, rounded to 103. Outside 0..2m, or NaN, returns false and leaves i and j untouched.
  const double fi = std::nearbyint(v[0] / step + m), fj = std::nearbyint(v[1] / step + m);
  if (!(fi >= 0 && fi <= 2 * m && fj >= 0 && fj <= 2 * m))
    return false;
  i = static_cast<int>(fi);
  j = static_cast<int>(fj);
  return true;
}

void CheckFacets(const SimulationSettings &s) {
  if (s.facets < 1)
    throw FitError("The number of facets must be at least 1");
}

} // namespace

double RefractiveIndex(double lambda, double nb) { return 1 - lambda * lambda * nb / (2 * kPi); }

double CriticalAngleDegrees(double lambda, double nb) {
  // The critical angle is where cos θ equals n, returned in degrees.
  return std::acos(RefractiveIndex(lambda, nb)) / kDeg;
}

std::string CriticalAngleText(double lambda, double nb) {
  return Text(CriticalAngleDegrees(lambda, nb));
}

// Returns {r, t}. Above the critical angle both are real; below it κ becomes the imaginary part,
// so r = (kz − iκ)/(kz + iκ) has modulus 1.
FresnelAmplitudes FresnelComplex(double theta, double lambda, double nb) {
  const double k = 2 * kPi / lambda;
  const double kz = -k * std::sin(theta);
  const double g = NormalSquare(theta, lambda, nb);
  using C = std::complex<double>;
  if (g >= 0) {
    const double kappa = -k * std::sqrt(g);
    if (kz + kappa == 0) // no interface seen (nb = 0 at a non-positive angle)
      return {C(0), C(1)};
    return {C((kz - kappa) / (kz + kappa)), C(2 * kz / (kz + kappa))};
  }
  const double kappa = -k * std::sqrt(-g);
  const C den(kz, kappa);
  return {C(kz, -kappa) / den, C(2 * kz) / den};
}

// Below the critical angle R is exactly 1 and T uses the same evanescent formula as Transmission;
// above it the squared moduli come from FresnelComplex.
FresnelRT FresnelIntensities(double theta, double lambda, double nb) {
  const double k = 2 * kPi / lambda;
  const double kz = -k * std::sin(theta);
  const double g = NormalSquare(theta, lambda, nb);
  if (g >= 0) {
    const FresnelAmplitudes a = FresnelComplex(theta, lambda, nb);
    return {std::norm(a.r), std::norm(a.t)};
  }
  const double kappa = -k * std::sqrt(-g);
  return {1.0, 4 * kz * kz / (kz * kz + kappa * kappa)};
}

namespace sim {

// Computes 1D curves R and T at qz = i·incQz with θ0 = asin(qz·λ0/4π), averaged over angle offsets
// (row 8, degrees) and wavelengths (row 9). complexForm picks squared complex amplitudes over the
// intensity formulas.
void ReflectionTransmission(Job &job, bool complexForm) {
  const SimulationSettings &s = job.s;
  const FitState &st = job.st;
  if (s.nbPtsQz < 1)
    throw FitError("The number of qz points must be at least 1");
  if (!(s.incQz > 0) || !std::isfinite(s.incQz))
    throw FitError("The qz step must be a positive number");
  CheckGridSize(s.nbPtsQz, "qz grid");
  const double nb = SubstrateDensity(job), lambda0 = Wavelength(job);
  job.out.thetac = CriticalAngleText(lambda0, nb);
  spectre R, T;
  R.nom = "R";
  T.nom = "T";
  R.ResetGrid(s.nbPtsQz, 1, 1);
  T.ResetGrid(s.nbPtsQz, 1, 1);
  const GridRow DT = Row(st, 8), LA = Row(st, 9);
  // Each index writes only its own point, so rows can run independently.
  ForEachRow(s.nbPtsQz, job.control, [&](int i) {
    const double qz = i * s.incQz;
    const double theta0 = std::asin(qz * lambda0 / (4 * kPi));
    double r = 0, t = 0;
    // When qz·λ0/4π exceeds 1 the angle is NaN and the point stays 0.
    if (!std::isnan(theta0))
      for (int a = 0; a < DT.count; ++a)
        for (int b = 0; b < LA.count; ++b) {
          // Non-positive wavelengths are skipped, since k = 2π/λ would be infinite or negative.
          if (!(LA.x[b] > 0))
            continue;
          const double w = DT.w[a] * LA.w[b];
          const double theta = theta0 + DT.x[a] * kDeg;
          if (complexForm) {
            const FresnelAmplitudes f = FresnelComplex(theta, LA.x[b], nb);
            r += std::norm(f.r) * w;
            t += std::norm(f.t) * w;
          } else {
            const FresnelRT f = FresnelIntensities(theta, LA.x[b], nb);
            r += f.R * w;
            t += f.T * w;
          }
        }
    R.at(i).x = T.at(i).x = qz;
    R.at(i).val = r;
    T.at(i).val = t;
  });
  Add(job, 1, std::move(R));
  Add(job, 1, std::move(T));
}

// Builds a Gaussian spot centred at (u0, 0) with u0 = 4π sin θ/λ0, standard deviations dQx/2 and
// dQy/2, scaled by the Fresnel R at thetaIn.
void SpecularMap(Job &job) {
  const SimulationSettings &s = job.s;
  CheckMap(s);
  if (!(s.dQx > 0) || !(s.dQy > 0))
    throw FitError("The resolution widths dQx and dQy must be positive");
  const double nb = SubstrateDensity(job), lambda0 = Wavelength(job);
  job.out.thetac = CriticalAngleText(lambda0, nb);
  const double theta = s.thetaIn * kDeg;
  const double R = FresnelIntensities(theta, lambda0, nb).R;
  const double u0 = std::sin(theta) * 4 * kPi / lambda0;
  const double su = s.dQx / 2, sv = s.dQy / 2;
  spectre map = HalfGrid2D("Ref", s.nbPtsQr, s.incQr);
  ForEachRow(map.nx(), job.control, [&](int i) {
    for (int j = 0; j < map.ny(); ++j) {
      specpoint &p = map.at(i, j);
      p.val = std::exp(-(p.x - u0) * (p.x - u0) / (2 * su * su)) *
              std::exp(-p.y * p.y / (2 * sv * sv)) * R;
    }
  });
  Add(job, 2, std::move(map));
}

// For each map point (u, v) it averages over angle and wavelength, then sums the object intensity
// over the six parameter rows 2–7. That sum is weighted by S(q) and both transmissions Ti·Tf. TT
// holds the Ti·Tf average alone, and the reflectivity map is added empty.
void DwbaBuried(Job &job) {
  spectre py;
  const spectre *S = StartDwba(job, py);
  if (!S)
    return;
  const Interp1DLookup structure(*S);
  const SimulationSettings &s = job.s;
  const FitState &st = job.st;
  const double nb = SubstrateDensity(job);
  spectre I = HalfGrid2D(s.sansName, s.nbPtsQr, s.incQr);
  spectre TT = I, refl = I;
  TT.nom = "Ti²Tf²";
  refl.nom = "Reflectivity";
  // Every point is reset to a default-constructed specpoint.
  for (specpoint &p : refl.points())
    p = specpoint{};
  const GridRow DT = Row(st, 8), LA = Row(st, 9), R = Row(st, 2), L = Row(st, 3), D = Row(st, 4),
                T = Row(st, 5), C1 = Row(st, 6), C2 = Row(st, 7);
  const std::string_view kind = st.ObjectKind;
  const StopPoll poll(job.control);
  ForEachRow(I.nx(), job.control, [&](int i) {
    for (int j = 0; j < I.ny(); ++j) {
      const double u = I.at(i, j).x, v = I.at(i, j).y;
      double A = 0, B = 0;
      for (int a = 0; a < DT.count; ++a)
        for (int b = 0; b < LA.count; ++b) {
          const double w1 = DT.w[a] * LA.w[b];
          const double lambda = LA.x[b];
          if (!(lambda > 0))
            continue;
          const double thetaI = (s.thetaIn + DT.x[a]) * kDeg;
          const double K = 2 * kPi / lambda;
          // qE ≤ 0 is the out-of-plane offset of the scattered wave; it is NaN when u² + v²
          // exceeds K², and such points are skipped.
          const double qE = std::sqrt(K * K - u * u - v * v) - K;
          // The exit angle must be positive, i.e. leaving above the surface.
          const double thetaF = std::asin(u / K) - thetaI;
          if (std::isnan(qE) || !(thetaF > 0))
            continue;
          const double qc = std::sin(thetaI) * u - std::cos(thetaI) * qE;
          const double qb = v;
          const Transmitted ti = Transmission(thetaI, lambda, nb),
                            tf = Transmission(thetaF, lambda, nb);
          // Sum of the inside normal components; an evanescent wave contributes 0.
          const double qa = ti.normal + tf.normal;
          double F2 = 0;
          for (int r = 0; r < R.count; ++r)
            for (int l = 0; l < L.count; ++l)
              for (int d = 0; d < D.count; ++d)
                for (int t = 0; t < T.count; ++t) {
                  // Polled inside the deep loops so a stop request is seen during long sums.
                  poll();
                  for (int c = 0; c < C1.count; ++c)
                    for (int e = 0; e < C2.count; ++e)
                      F2 += ObjectIntensity(kind, qa, qb, qc, R.x[r], L.x[l], D.x[d], T.x[t],
                                            C1.x[c], C2.x[e]) *
                            (R.w[r] * L.w[l] * D.w[d] * T.w[t] * C1.w[c] * C2.w[e]);
                }
          F2 *= st.Norm;
          // S(Q) is read at the in-plane magnitude √(qc² + qb²).
          const double Sq = structure(std::sqrt(qc * qc + qb * qb));
          A += Sq * F2 * ti.T * tf.T * w1;
          B += ti.T * tf.T * w1;
        }
      I.at(i, j).val = A;
      TT.at(i, j).val = B;
    }
  });
  Add(job, 2, std::move(I));
  Add(job, 2, std::move(TT));
  Add(job, 2, std::move(refl));
}

// Evaluates the four DWBA terms (direct, incoming reflected, outgoing reflected, both reflected)
// using Fresnel reflection amplitudes. P holds the coherent sum |A1 + ri·A2 + rf·A3 + ri·rf·A4|²
// times S(Q); the four part maps hold each term's own |·|² without S(Q). Qz records qE per point.
void DwbaSurface(Job &job) {
  spectre py;
  const spectre *S = StartDwba(job, py);
  if (!S)
    return;
  const Interp1DLookup structure(*S);
  const SimulationSettings &s = job.s;
  const FitState &st = job.st;
  const double nb = SubstrateDensity(job);
  spectre P = HalfGrid2D(s.sansName, s.nbPtsQr, s.incQr);
  std::array<spectre, 4> parts{P, P, P, P};
  for (int k = 0; k < 4; ++k)
    parts[k].nom = "DWBA" + std::to_string(k + 1);
  spectre Qz = P;
  Qz.nom = "Qz";
  const GridRow DT = Row(st, 8), LA = Row(st, 9), R = Row(st, 2), L = Row(st, 3);
  const std::string_view kind = st.ObjectKind;
  using C = std::complex<double>;
  const StopPoll poll(job.control);
  ForEachRow(P.nx(), job.control, [&](int i) {
    for (int j = 0; j < P.ny(); ++j) {
      const double u = P.at(i, j).x, v = P.at(i, j).y;
      double sum = 0, lastQE = 0;
      std::array<double, 4> D{0, 0, 0, 0};
      for (int a = 0; a < DT.count; ++a)
        for (int b = 0; b < LA.count; ++b) {
          const double w1 = DT.w[a] * LA.w[b];
          poll();
          const double lambda = LA.x[b];
          if (!(lambda > 0))
            continue;
          const double thetaI = (s.thetaIn + DT.x[a]) * kDeg;
          const double K = 2 * kPi / lambda;
          const double qE = std::sqrt(K * K - u * u - v * v) - K;
          // Set before the exit-angle test, so Qz shows the qE of the last angle and wavelength
          // pair with a positive λ, with NaN shown as 0.
          lastQE = std::isnan(qE) ? 0 : qE;
          const double thetaF = std::asin(u / K) - thetaI;
          if (std::isnan(qE) || !(thetaF > 0))
            continue;
          const double qc = std::sin(thetaI) * u - std::cos(thetaI) * qE;
          const double qb = v;
          // kiz is negative (downward) and kfz positive.
          const double kiz = -K * std::sin(thetaI), kfz = K * std::sin(thetaF);
          const C ri = FresnelComplex(thetaI, lambda, nb).r;
          const C rf = FresnelComplex(thetaF, lambda, nb).r;
          C A1 = 0, A2 = 0, A3 = 0, A4 = 0;
          for (int r = 0; r < R.count; ++r)
            for (int l = 0; l < L.count; ++l) {
              const double w2 = R.w[r] * L.w[l];
              auto F = [&](double qa) {
                return ObjectAmplitudeComplex(kind, qa, qb, qc, L.x[l], R.x[r]);
              };
              // The four normal transfers are kfz − kiz, kfz + kiz, −kfz − kiz and kiz − kfz, one
              // per scattering path.
              A1 += w2 * F(kfz - kiz);
              A2 += w2 * F(kfz + kiz);
              A3 += w2 * F(-kfz - kiz);
              A4 += w2 * F(kiz - kfz);
            }
          D[0] += std::norm(A1) * w1;
          D[1] += std::norm(ri * A2) * w1;
          D[2] += std::norm(rf * A3) * w1;
          D[3] += std::norm(ri * rf * A4) * w1;
          sum += structure(std::sqrt(qc * qc + qb * qb)) *
                 std::norm(A1 + ri * A2 + rf * A3 + ri * rf * A4) * w1;
        }
      // All maps share the st.Norm scale, so parts and the total stay comparable.
      P.at(i, j).val = sum * st.Norm;
      for (int k = 0; k < 4; ++k)
        parts[k].at(i, j).val = D[k] * st.Norm;
      Qz.at(i, j).val = lastQE;
    }
  });
  Add(job, 2, std::move(P));
  for (spectre &p : parts)
    Add(job, 2, std::move(p));
  Add(job, 2, std::move(Qz));
}

// Treats tubes as prisms with s.facets flat sides. For each orientation (ω row 0, χ row 1) and
// each facet facing the beam, it bins the reflected and refracted wave vectors into a (2m+1)² map.
// The Fresnel intensities use index nw = 1 − n0·1e-6 and are weighted by projected facet area.
void CylinderFacetReflection(Job &job) {
  const SimulationSettings &s = job.s;
  const FitState &st = job.st;
  CheckMap(s);
  CheckFacets(s);
  const double nw = 1 - s.n0 * 1e-6;
  // The radius parameter is doubled into a diameter, and both sizes are scaled by 1e-9; slot 6 is
  // the wavelength here.
  const double diameter = st.ParamValue[2] * 2 * 1e-9, length = st.ParamValue[3] * 1e-9;
  const double density = s.tubesDensity * 1e12;
  const double lambda = st.ParamValue[6];
  if (!(lambda > 0))
    throw FitError("The wavelength (line 6) must be positive");
  const double k = 2 * kPi / lambda;
  const Vec kin{0, 0, k};
  job.out.thetac = Text(std::acos(nw) / kDeg);
  const int m = s.nbPtsQr;
  spectre total = Grid2D(s.sansName, m, s.incQr);
  spectre refl = total, trans = total;
  refl.nom = s.sansName + "_R";
  trans.nom = s.sansName + "_T";
  // Side area per facet times tube density: length·π·diameter/facets·density.
  const double area = length * kPi * diameter / s.facets * density;
  const GridRow O = Row(st, 0), X = Row(st, 1);
  // Every orientation adds into the same cells: one thread, in grid order.
  SimulationControl serial = job.control;
  // Several orientations can add into the same cell, so running one thread avoids concurrent
  // writes and keeps summation order fixed.
  serial.threads = 1;
  // Polls the original control, so a stop request still applies to the serial run.
  const StopPoll poll(job.control);
  ForEachRow(O.count, serial, [&](int o) {
    for (int c = 0; c < X.count; ++c) {
      const TubeFrame f = Tube(O.x[o] * kDeg, X.x[c] * kDeg);
      const double wo = O.w[o] * X.w[c];
      for (int facet = 0; facet < s.facets; ++facet) {
        poll();
        const Vec nf = FacetNormal(f, facet, s.facets);
        // Unit tangent in the plane of beam and normal; if the beam is parallel to the normal,
        // both unit steps give zero and kt becomes 0.
        const Vec tau = Unit(Cross(Unit(Cross(nf, kin)), nf));
        const double w = Dot(kin, nf);
        // Only facets facing the beam (kin·n < 0) reflect; grazing facets with w = 0 are skipped.
        if (!(w < 0))
          continue;
        // sn = kn/k is the cosine of incidence, projecting facet area onto the beam.
        const double kn = std::abs(w), kt = Dot(kin, tau), sn = kn / k;
        // g ≥ 0 means the refracted wave propagates with normal component √g.
        const double g = (k * nw) * (k * nw) - kt * kt;
        double Rf = 0, Tf = 0;
        Vec tv;
        if (g >= 0) {
          const double h = std::sqrt(g);
          Rf = std::pow((kn - h) / (kn + h), 2) * sn * area;
          Tf = std::pow(2 * kn / (kn + h), 2) * sn * area;
          // Inward normal component −h with the tangential component kept.
          tv = Plus(Scale(nf, -h), Scale(tau, kt));
        } else {
          // Total reflection: all projected area reflects, and the transmitted vector lies along
          // the facet at length k·nw.
          Rf = sn * area;
          Tf = area * sn * (2 * kn) * (2 * kn) / (std::abs(g) + kn * kn);
          tv = Scale(tau, k * nw);
        }
        // Mirror image of kin: normal component flipped to +kn.
        const Vec rv = Plus(Scale(nf, kn), Scale(tau, kt));
        int i = 0, j = 0;
        // Only the first two components are binned; vectors outside the map are dropped.
        if (Cell(rv, s.incQr, m, i, j))
          refl.at(i, j).val += Rf * wo;
        if (Cell(tv, s.incQr, m, i, j))
          trans.at(i, j).val += Tf * wo;
      }
    }
  });
  for (int i = 0; i < total.nx(); ++i)
    for (int j = 0; j < total.ny(); ++j)
      total.at(i, j).val = refl.at(i, j).val + trans.at(i, j).val;
  Add(job, 2, std::move(total));
  Add(job, 2, std::move(refl));
  Add(job, 2, std::move(trans));
}

// For each orientation, facet and wavelength (row 6), it scans q along −m..m. The outgoing vector
// is tilted from the tube axis by the Bragg angle toward −n, then mirrored across the facet plane.
// Its cell receives S(q), weighted by a Gaussian in the angle between kout and the beam.
void FacetStructureFactor(Job &job) {
  const SimulationSettings &s = job.s;
  const FitState &st = job.st;
  // A missing structure factor is reported and returns before the grid checks, so no exception is
  // thrown.
  if (!job.in.structure) {
    job.out.messages.push_back("Your structure factor does not exist");
    return;
  }
  CheckMap(s);
  CheckFacets(s);
  const Interp1DLookup structure(*job.in.structure);
  const int m = s.nbPtsQr;
  spectre map = Grid2D(s.sansName, m, s.incQr);
  // Converted to radians; the 1e-9 keeps the Gaussian finite when the FWHM is 0.
  const double sigma = st.DistFwhm[5] * kDeg + 1e-9;
  const GridRow O = Row(st, 0), X = Row(st, 1), LA = Row(st, 6);
  SimulationControl serial = job.control;
  serial.threads = 1;
  const StopPoll poll(job.control);
  ForEachRow(O.count, serial, [&](int o) {
    for (int c = 0; c < X.count; ++c) {
      const TubeFrame f = Tube(O.x[o] * kDeg, X.x[c] * kDeg);
      const double wo = O.w[o] * X.w[c];
      for (int facet = 0; facet < s.facets; ++facet) {
        const Vec nf = FacetNormal(f, facet, s.facets);
        for (int l = 0; l < LA.count; ++l) {
          poll();
          const double lambda = LA.x[l];
          if (!(lambda > 0))
            continue;
          const double k = 2 * kPi / lambda;
          for (int j = 0; j <= 2 * m; ++j) {
            const double q = (j - m) * s.incQr;
            // θ = asin(qλ/4π); NaN when |qλ/4π| > 1, and such q are skipped.
            const double theta = std::asin(q * lambda / (4 * kPi));
            if (std::isnan(theta))
              continue;
            const double Sq = structure(q);
            const Vec kout =
                Scale(Plus(Scale(f.a, std::cos(theta)), Scale(nf, -std::sin(theta))), k);
            // The clamp keeps rounding just beyond ±1 from making acos NaN.
            const double psi = std::acos(std::clamp(kout[2] / k, -1.0, 1.0));
            const double G = std::exp(-psi * psi / (2 * sigma * sigma));
            // kout has only axis and normal components, so this flips the normal part and mirrors
            // kout across the facet.
            const Vec kr = Plus(Scale(nf, -Dot(kout, nf)), Scale(f.a, Dot(kout, f.a)));
            int ci = 0, cj = 0;
            if (Cell(kr, s.incQr, m, ci, cj))
              map.at(ci, cj).val += Sq * wo * LA.w[l] * G;
          }
        }
      }
    }
  });
  Add(job, 2, std::move(map));
}

} // namespace sim

} // namespace dravone
