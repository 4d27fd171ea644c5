/*
 * Simulates small-angle scattering on a 1D curve or a 2D detector grid. It covers the form factor
 * in the object's own axes or in the detector basis, the Percus–Yevick hard-sphere structure
 * factor and a smoothed copy of it, the intensity as F times S, diffuse scattering, and magnetic
 * and polarised form factors. Each sim entry point checks the q grid, builds a spectre with Grid1D
 * or Grid2D, fills it row by row through ForEachRow and hands it to Add with dimension 1 or 2.
 * Averages are weighted sums over FitState distribution rows: 0–1 are orientation, 2–5 are sizes,
 * 6–7 are constants, 11–12 are magnetisation angles and 13 is the magnetic constant. A 2D point is
 * projected onto the Ewald sphere of radius K0, and StopPoll is read inside the long loops.
 */
#include "fit/sans_sim.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "fit/gauss_legendre.h"

namespace dravone {

namespace {

using sim::GridRow;
using sim::Job;
using sim::kDeg;
using sim::Row;
using sim::StopPoll;

constexpr double kPi = std::numbers::pi;

// qz of a detector point on the Ewald sphere; NaN outside it.
double EwaldQz(double k0, double x, double y) {
  // The point lies on a sphere centred at (0, 0, −k0), so qz is never positive; for example k0 =
  // 10, x = 6, y = 0 gives a = 64 and qz = 8 − 10 = −2.
  const double a = k0 * k0 - x * x - y * y;
  return a < 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(a) - k0;
}

// Throws before any grid is built; the negated comparison also rejects a NaN step.
void CheckQrGrid(const SimulationSettings &s) {
  if (s.nbPtsQr < 1)
    throw FitError("The number of q points must be at least 1");
  if (!(s.incQr > 0) || !std::isfinite(s.incQr))
    throw FitError("The q step must be a positive number");
}

bool TwoD(const Job &job) { return job.s.dimension == 2; }

// Σ over the grids of R, L, D, t (rows 2..5) of f(R, L, D, t)·weights.
template <class F> double SumSizes(const FitState &st, const StopPoll &poll, F f) {
  const GridRow R = Row(st, 2), L = Row(st, 3), D = Row(st, 4), T = Row(st, 5);
  double sum = 0;
  for (int r = 0; r < R.count; ++r)
    for (int l = 0; l < L.count; ++l) {
      // Polled once per (R, L) pair, so a stop request is seen without a check on every innermost
      // term.
      poll();
      for (int d = 0; d < D.count; ++d)
        for (int t = 0; t < T.count; ++t)
          sum += f(R.x[r], L.x[l], D.x[d], T.x[t]) * (R.w[r] * L.w[l] * D.w[d] * T.w[t]);
    }
  return sum;
}

// Σ over the orientation grids (rows 0, 1) of f(q in the object frame)·weights.
template <class F> double SumOrientations(const FitState &st, double x, double y, double qz, F f) {
  const GridRow O = Row(st, 0), C = Row(st, 1);
  double sum = 0;
  for (int o = 0; o < O.count; ++o)
    for (int c = 0; c < C.count; ++c) {
      // Row angles are in degrees and are converted with kDeg; f also receives the radian angles
      // so callers can turn the magnetisation with the same orientation.
      const ObjectFrameQ q = RotateToObject(x, y, qz, O.x[o] * kDeg, C.x[c] * kDeg);
      sum += f(q, O.x[o] * kDeg, C.x[c] * kDeg) * (O.w[o] * C.w[c]);
    }
  return sum;
}

// The first node of a row, used where only one value is taken instead of an average.
double FirstValue(const FitState &st, int row) { return st.DistX[row][0]; }

// Distribution-averaged |F|² at a detector point, Norm applied.
double DetectorIntensity(const FitState &st, const StopPoll &poll, double x, double y) {
  const double qz = EwaldQz(st.K0, x, y);
  if (std::isnan(qz))
    return 0;
  // The constants of rows 6 and 7 are not averaged here, unlike in DiffuseScattering.
  const double c1 = FirstValue(st, 6), c2 = FirstValue(st, 7);
  const std::string_view kind = st.ObjectKind;
  // The size sum is nested inside each orientation, so each point costs O·C·R·L·D·T calls to
  // ObjectIntensity.
  return st.Norm * SumOrientations(st, x, y, qz, [&](const ObjectFrameQ &q, double, double) {
           return SumSizes(st, poll, [&](double R, double L, double D, double t) {
             return ObjectIntensity(kind, q.qa, q.qb, q.qc, R, L, D, t, c1, c2);
           });
         });
}

// The detector-basis form factor map or curve; false when 1D is ambiguous.
bool DetectorFormFactor(Job &job, spectre &f) {
  const FitState &st = job.st;
  const SimulationSettings &s = job.s;
  if (!TwoD(job)) {
    // A 1D curve has no in-plane direction, so any active distribution is refused with a message
    // instead of being averaged.
    if (st.AnyDist) {
      job.out.messages.push_back("1D spectra with distributions in the detector basis are "
                                 "ambiguous");
      return false;
    }
    f = sim::Grid1D(s.fqName, s.nbPtsQr, s.incQr);
    const double R = FirstValue(st, 2), L = FirstValue(st, 3), D = FirstValue(st, 4),
                 t = FirstValue(st, 5), c1 = FirstValue(st, 6), c2 = FirstValue(st, 7);
    sim::ForEachRow(f.nx(), job.control, [&](int i) {
      // In 1D, q lies wholly along qc = x with qa = qb = 0, and the first size values are used.
      f.at(i).val = ObjectIntensity(st.ObjectKind, 0, 0, f.at(i).x, R, L, D, t, c1, c2) * st.Norm;
    });
    return true;
  }
  f = sim::Grid2D(s.fqName, s.nbPtsQr, s.incQr);
  const StopPoll poll(job.control);
  sim::ForEachRow(f.nx(), job.control, [&](int i) {
    for (int j = 0; j < f.ny(); ++j) {
      specpoint &p = f.at(i, j);
      p.val = DetectorIntensity(st, poll, p.x, p.y);
    }
  });
  return true;
}

// M⊥ = q̂ × (M′ × q̂) = M′ − (q̂·M′)·q̂ for the magnetisation direction
// (ω_M, χ_M) turned with the object orientation (ω, χ); q̂ = unit(qc, qb, qa).
// A zero q has no direction: M⊥ is 0 there.
std::array<double, 3> PerpendicularMagnetisation(const ObjectFrameQ &q, double omega, double chi,
                                                 double omegaM, double chiM) {
  // The negated test also sends a NaN norm to the zero result.
  const double norm = std::sqrt(q.qa * q.qa + q.qb * q.qb + q.qc * q.qc);
  if (!(norm > 0))
    return {0, 0, 0};
  // The unit vector is ordered (qc, qb, qa) to match the axis order of m below.
  const std::array<double, 3> u{q.qc / norm, q.qb / norm, q.qa / norm};
  // chiM is the polar angle from z and omegaM the azimuth; chiM = 0 gives (0, 0, 1).
  const double mx = std::sin(chiM) * std::cos(omegaM), my = std::sin(chiM) * std::sin(omegaM),
               mz = std::cos(chiM);
  const double so = std::sin(omega), co = std::cos(omega), sc = std::sin(chi), cc = std::cos(chi);
  // Turns the direction by omega and chi; with omega = chi = 0, m equals (mx, my, mz) unchanged.
  const std::array<double, 3> m{mx * co - mz * so, -mx * so * sc + my * cc - mz * sc * co,
                                mx * cc * so + my * sc + mz * cc * co};
  const double dot = u[0] * m[0] + u[1] * m[1] + u[2] * m[2];
  // The projection onto q̂ is removed: with u = (0, 0, 1), m = (0, 0, 1) gives 0 and m = (1, 0, 0)
  // is left whole.
  return {m[0] - dot * u[0], m[1] - dot * u[1], m[2] - dot * u[2]};
}

double Norm2(const std::array<double, 3> &v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Σ over the magnetisation grids (rows 11, 12) of g(|M⊥|²)·weights.
template <class G>
double SumMagnetisations(const FitState &st, const ObjectFrameQ &q, double omega, double chi, G g) {
  // Rows 11 and 12 hold the magnetisation angles in degrees.
  const GridRow OM = Row(st, 11), CM = Row(st, 12);
  double sum = 0;
  for (int a = 0; a < OM.count; ++a)
    for (int b = 0; b < CM.count; ++b) {
      const auto m = PerpendicularMagnetisation(q, omega, chi, OM.x[a] * kDeg, CM.x[b] * kDeg);
      sum += g(Norm2(m)) * (OM.w[a] * CM.w[b]);
    }
  return sum;
}

// Returns true, after adding a message, only for a 1D job, so callers return at once; 2D returns
// false.
bool RefuseMagnetic1D(Job &job) {
  if (TwoD(job))
    return false;
  job.out.messages.push_back("1D spectra with magnetization are ambiguous ; expect anisotropies !");
  return true;
}

// Any row not listed, including 4–7, falls to "lambda".
std::string_view DistributionName(int row) {
  switch (row) {
  case 0: return "omega";
  case 1: return "chi";
  case 2: return "radius";
  case 3: return "length";
  case 8: return "dtheta";
  default: return "lambda";
  }
}

// Gives the suffix of the "Distr_" curve name; it differs from DistributionName only for row 0.
std::string_view DistributionSuffix(int row) {
  switch (row) {
  case 0: return "w";
  case 1: return "chi";
  case 2: return "radius";
  case 3: return "length";
  case 8: return "dtheta";
  default: return "lambda";
  }
}

std::string Text(double v) {
  char buf[40];
  // %.15g keeps up to 15 significant digits with no trailing zeros, so error messages show the
  // value as entered.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// sin(x)/x, 1 at 0.
double Sinc(double x) { return std::abs(x) < 1e-8 ? 1.0 : std::sin(x) / x; }

} // namespace

// NaN fails both tests, because its comparisons are false; eta = 1 is refused.
void CheckHardSpheres(double eta, double sigma) {
  if (!(sigma > 0) || !std::isfinite(sigma))
    throw FitError("The hard-sphere distance sigma must be a positive number of nm, not " +
                   Text(sigma));
  if (!(eta >= 0 && eta < 1))
    throw FitError("The packing density packingDensity must lie from 0 up to (not including) 1, "
                   "not " +
                   Text(eta));
}

spectre PercusYevick(double eta, double sigma, int n, double step,
                     const SimulationControl &control) {
  CheckHardSpheres(eta, sigma);
  spectre s = sim::Grid1D("SqPY", n, step);
  // The number density follows from η = πρσ³/6.
  const double rho = 6 * eta / (kPi * sigma * sigma * sigma);
  const double d = (1 - eta) * (1 - eta);
  // With η = 0, alpha = 1 and beta = gamma = rho = 0, so S = 1/(1 − 0) = 1 at every q.
  const double alpha = std::pow((1 + 2 * eta) / d, 2);
  const double beta = -6 * eta * std::pow((1 + eta / 2) / d, 2);
  const double gamma = eta * alpha / 2;
  // A large qσ cuts the integral into many panels: the stop flag is read
  // at every node.
  const StopPoll poll(control);
  sim::ForEachRow(n, control, [&](int i) {
    // p = qσ; the integrand is u²(α + βu + γu³)·sin(pu)/(pu) over u from 0 to 1.
    const double p = s.at(i).x * sigma;
    const double integral = GaussLegendreIntegrate(
        15,
        [&](double u) {
          poll();
          return u * u * (alpha + beta * u + gamma * u * u * u) * Sinc(p * u);
        },
        0, 1, p);
    const double c = -4 * kPi * sigma * sigma * sigma * integral;
    // S = 1/(1 − ρc), where c = −4πσ³·∫ is the direct correlation term.
    s.at(i).val = 1 / (1 - rho * c);
  });
  return s;
}

// Each output value is the mean of 11 interpolated samples at x·(1 + k/100), k = −5..5; x = 1
// samples 0.95 to 1.05, and x = 0 samples only 0.
spectre LambdaGate(const spectre &s, const std::string &name, const SimulationControl &control) {
  spectre g;
  g.nom = name;
  // Same length as s, one row; each x is copied from s.
  g.ResetGrid(s.nx(), 1, 1);
  const Interp1DLookup interp(s);
  sim::ForEachRow(s.nx(), control, [&](int i) {
    const double x = s.at(i).x;
    double sum = 0;
    for (int k = -5; k <= 5; ++k)
      sum += interp(x * (1 + k / 100.0));
    g.at(i).x = x;
    g.at(i).val = sum / 11;
  });
  return g;
}

namespace sim {

// In the eigenaxis basis the grid gives object-frame q directly: qa = 0, qb = y and qc = x.
void FormFactorEigenaxis(Job &job) {
  const FitState &st = job.st;
  const SimulationSettings &s = job.s;
  CheckQrGrid(s);
  if (st.ObjectKind == "cylinder")
    job.out.messages.push_back("\"Cylinder\" is ambiguous in eigenaxis, use \"disk\"");
  else if (st.ObjectKind == "dumbbell")
    job.out.messages.push_back("\"Dumbbell\" is ambiguous in eigenaxis, use \"disk\"");
  // Only the radius is averaged; the other sizes are 0, which makes the
  // cylinder and dumbbell amplitudes vanish.
  const GridRow R = Row(st, 2);
  auto average = [&](double qb, double qc) {
    double sum = 0;
    for (int r = 0; r < R.count; ++r)
      sum += ObjectIntensity(st.ObjectKind, 0, qb, qc, R.x[r], 0, 0, 0, 0, 0) * R.w[r];
    // A non-finite average becomes 0, so one singular node does not spoil the map.
    return std::isfinite(sum) ? sum : 0.0;
  };
  if (!TwoD(job)) {
    spectre f = Grid1D(s.fqName, s.nbPtsQr, s.incQr);
    // The 1D curve puts q along qc alone, with qb = 0.
    ForEachRow(f.nx(), job.control, [&](int i) { f.at(i).val = average(0, f.at(i).x); });
    Add(job, 1, std::move(f));
    return;
  }
  spectre f = Grid2D(s.fqName, s.nbPtsQr, s.incQr);
  ForEachRow(f.nx(), job.control, [&](int i) {
    for (int j = 0; j < f.ny(); ++j)
      f.at(i, j).val = average(f.at(i, j).y, f.at(i, j).x);
  });
  Add(job, 2, std::move(f));
}

// Adds only when DetectorFormFactor succeeded; on refusal its message is already recorded.
void FormFactorDetector(Job &job) {
  CheckQrGrid(job.s);
  spectre f;
  if (DetectorFormFactor(job, f))
    Add(job, TwoD(job) ? 2 : 1, std::move(f));
}

void StructureFactorPY(Job &job) {
  CheckQrGrid(job.s);
  Add(job, 1,
      PercusYevick(job.s.packingDensity, job.s.sigma, job.s.nbPtsQr, job.s.incQr, job.control));
}

namespace {

// The structure factor the intensity commands read: the fresh "SqPY" when
// the S(Q) name says so, else the workspace's copy; nullptr when missing.
const spectre *StructureToUse(const Job &job, const spectre &fresh) {
  // SameName compares the S(Q) name with "SqPY"; any other name reads the workspace's optional
  // structure.
  if (SameName(job.s.structureName, fresh.nom))
    return &fresh;
  return job.in.structure ? &*job.in.structure : nullptr;
}

} // namespace

void IntensityWithS(Job &job) {
  const SimulationSettings &s = job.s;
  const FitState &st = job.st;
  CheckQrGrid(s);
  const spectre py = PercusYevick(s.packingDensity, s.sigma, s.nbPtsQr, s.incQr, job.control);
  // PY is added first and stays in the output even if the form factor is refused below.
  Add(job, 1, py);
  spectre f;
  if (!DetectorFormFactor(job, f))
    return;
  const spectre *S = StructureToUse(job, py);
  // F is added before the check for S, so it appears even when S is missing.
  Add(job, TwoD(job) ? 2 : 1, f);
  if (!S) {
    job.out.messages.push_back("Your structure factor does not exist");
    return;
  }
  // out copies f's grid and values, then takes the intensity name.
  spectre out = f;
  out.nom = s.sansName;
  const Interp1DLookup structure(*S);
  if (!TwoD(job)) {
    ForEachRow(out.nx(), job.control,
               [&](int i) { out.at(i).val = structure(f.at(i).x) * f.at(i).val; });
    Add(job, 1, std::move(out));
    return;
  }
  // A single orientation is used, from ParamValue[0] and [1], not the orientation distribution.
  const double omega = st.ParamValue[0] * kDeg, chi = st.ParamValue[1] * kDeg;
  const double so = std::sin(omega), co = std::cos(omega), sc = std::sin(chi), cc = std::cos(chi);
  const StopPoll poll(job.control);
  ForEachRow(out.nx(), job.control, [&](int i) {
    for (int j = 0; j < out.ny(); ++j) {
      poll(); // each point searches the structure factor
      specpoint &p = out.at(i, j);
      const double qz = EwaldQz(st.K0, p.x, p.y);
      if (std::isnan(qz)) {
        p.val = 0;
        continue;
      }
      // S at the wave-vector component across the object axis.
      const double u = p.x * co - qz * so;
      const double v = -p.x * so * sc + p.y * cc - qz * sc * co;
      p.val = structure(std::sqrt(u * u + v * v)) * f.at(i, j).val;
    }
  });
  Add(job, 2, std::move(out));
}

// Runs on the 2D grid only; a 1D job gets a message and no output.
void DiffuseScattering(Job &job) {
  const FitState &st = job.st;
  CheckQrGrid(job.s);
  if (!TwoD(job)) {
    job.out.messages.push_back("The diffuse scattering is computed on the 2D grid only");
    return;
  }
  spectre d = Grid2D("Diffuse", job.s.nbPtsQr, job.s.incQr);
  const GridRow O = Row(st, 0), C = Row(st, 1), R = Row(st, 2), L = Row(st, 3), D = Row(st, 4),
                T = Row(st, 5), C1 = Row(st, 6), C2 = Row(st, 7);
  const std::string_view kind = st.ObjectKind;
  const StopPoll poll(job.control);
  ForEachRow(d.nx(), job.control, [&](int i) {
    for (int j = 0; j < d.ny(); ++j) {
      specpoint &p = d.at(i, j);
      const double qz = EwaldQz(st.K0, p.x, p.y);
      if (std::isnan(qz)) {
        p.val = 0;
        continue;
      }
      // Both sums run over all eight rows, so the constants of rows 6 and 7 are averaged too.
      double A = 0, B = 0; // <|F|²> and <F>
      for (int o = 0; o < O.count; ++o)
        for (int c = 0; c < C.count; ++c) {
          const ObjectFrameQ q = RotateToObject(p.x, p.y, qz, O.x[o] * kDeg, C.x[c] * kDeg);
          const double wo = O.w[o] * C.w[c];
          for (int r = 0; r < R.count; ++r)
            for (int l = 0; l < L.count; ++l)
              for (int e = 0; e < D.count; ++e)
                for (int t = 0; t < T.count; ++t) {
                  poll();
                  const double ws = wo * R.w[r] * L.w[l] * D.w[e] * T.w[t];
                  for (int a = 0; a < C1.count; ++a)
                    for (int b = 0; b < C2.count; ++b) {
                      const double w = ws * C1.w[a] * C2.w[b];
                      A += ObjectIntensity(kind, q.qa, q.qb, q.qc, R.x[r], L.x[l], D.x[e], T.x[t],
                                           C1.x[a], C2.x[b]) *
                           w;
                      B += ObjectAmplitude(kind, q.qa, q.qb, q.qc, R.x[r], L.x[l], D.x[e], T.x[t],
                                           C1.x[a], C2.x[b]) *
                           w;
                    }
                }
        }
      // The result is ⟨|F|²⟩ − ⟨F⟩²; a single node of weight 1 gives F² − F² = 0.
      p.val = A - B * B;
    }
  });
  Add(job, 2, std::move(d));
}

void MagneticFormFactor(Job &job) {
  const FitState &st = job.st;
  CheckQrGrid(job.s);
  if (RefuseMagnetic1D(job))
    return;
  // The map is named fqName followed by "M".
  spectre f = Grid2D(job.s.fqName + "M", job.s.nbPtsQr, job.s.incQr);
  const double c1 = FirstValue(st, 6), c2 = FirstValue(st, 7);
  const std::string_view kind = st.ObjectKind;
  const StopPoll poll(job.control);
  ForEachRow(f.nx(), job.control, [&](int i) {
    for (int j = 0; j < f.ny(); ++j) {
      specpoint &p = f.at(i, j);
      const double qz = EwaldQz(st.K0, p.x, p.y);
      if (std::isnan(qz)) {
        p.val = 0;
        continue;
      }
      p.val =
          st.Norm *
          SumOrientations(st, p.x, p.y, qz, [&](const ObjectFrameQ &q, double omega, double chi) {
            // When the averaged |M⊥|² is 0 the costly size sum is skipped for this orientation.
            const double m2 = SumMagnetisations(st, q, omega, chi, [](double n2) { return n2; });
            if (m2 == 0)
              return 0.0;
            // For each orientation, the magnetic average multiplies the size-averaged |F|².
            return m2 * SumSizes(st, poll, [&](double R, double L, double D, double t) {
                     return ObjectIntensity(kind, q.qa, q.qb, q.qc, R, L, D, t, c1, c2);
                   });
          });
    }
  });
  Add(job, 2, std::move(f));
}

void PolarisedFormFactors(Job &job) {
  const FitState &st = job.st;
  CheckQrGrid(job.s);
  if (RefuseMagnetic1D(job))
    return;
  const std::string &base = job.s.fqName;
  spectre up = Grid2D(base + "UP", job.s.nbPtsQr, job.s.incQr);
  // down and nm copy up's empty grid and are then renamed.
  spectre down = up, nm = up;
  down.nom = base + "DO";
  nm.nom = base + "NM";
  const double c1 = FirstValue(st, 6), c2 = FirstValue(st, 7), cM = FirstValue(st, 13);
  const std::string_view kind = st.ObjectKind;
  const StopPoll poll(job.control);
  ForEachRow(up.nx(), job.control, [&](int i) {
    for (int j = 0; j < up.ny(); ++j) {
      const double x = up.at(i, j).x, y = up.at(i, j).y;
      const double qz = EwaldQz(st.K0, x, y);
      // fn is the nuclear amplitude and fm the magnetic one; outside the Ewald sphere both stay 0,
      // so all three maps read 0.
      double fn = 0, fm = 0;
      if (!std::isnan(qz)) {
        const GridRow O = Row(st, 0), C = Row(st, 1);
        for (int o = 0; o < O.count; ++o)
          for (int c = 0; c < C.count; ++c) {
            const double omega = O.x[o] * kDeg, chi = C.x[c] * kDeg;
            const ObjectFrameQ q = RotateToObject(x, y, qz, omega, chi);
            const double wo = O.w[o] * C.w[c];
            const double amplitude =
                SumSizes(st, poll, [&](double R, double L, double D, double t) {
                  return ObjectAmplitude(kind, q.qa, q.qb, q.qc, R, L, D, t, c1, c2);
                });
            const double mPerp =
                SumMagnetisations(st, q, omega, chi, [](double n2) { return std::sqrt(n2); });
            fn += amplitude * c1 * wo;
            fm += mPerp * amplitude * cM * wo;
          }
      }
      // UP is (fn + fm)², DO is (fn − fm)² and NM is the cross term fn·fm; fn = 2, fm = 1 and Norm
      // = 1 give 9, 1 and 2.
      up.at(i, j).val = (fn + fm) * (fn + fm) * st.Norm;
      down.at(i, j).val = (fn - fm) * (fn - fm) * st.Norm;
      nm.at(i, j).val = fn * fm * st.Norm;
    }
  });
  Add(job, 2, std::move(up));
  Add(job, 2, std::move(down));
  Add(job, 2, std::move(nm));
}

void StructureFactorGate(Job &job) {
  CheckQrGrid(job.s);
  spectre py =
      PercusYevick(job.s.packingDensity, job.s.sigma, job.s.nbPtsQr, job.s.incQr, job.control);
  // Both curves are added, the raw SqPY before the gated SqPYg.
  spectre gated = LambdaGate(py, "SqPYg", job.control);
  Add(job, 1, std::move(py));
  Add(job, 1, std::move(gated));
}

void ShowDistribution(Job &job, int row) {
  const FitState &st = job.st;
  const int n = st.DistPoints[row];
  // A row that is off or has at most one node is reported instead of drawn.
  if (!st.DistOn[row] || n <= 1) {
    job.out.messages.push_back("No distribution in " + std::string(DistributionName(row)));
    return;
  }
  spectre d;
  d.nom = "Distr_" + std::string(DistributionSuffix(row));
  d.ResetGrid(n, 1, 1);
  for (int k = 0; k < n; ++k) {
    // The curve's x are the row's nodes and its values their weights.
    d.at(k).x = st.DistX[row][k];
    d.at(k).val = st.DistW[row][k];
  }
  Add(job, 1, std::move(d));
}

} // namespace sim

} // namespace dravone
