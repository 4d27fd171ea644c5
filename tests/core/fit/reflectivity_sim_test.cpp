// Fresnel curves against the textbook reflectivity, the specular spot, and
// the identities of the DWBA maps.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "fit/reflectivity_sim.h"
#include "fit/simulation.h"

namespace {

using namespace dravone;
constexpr double kPi = std::numbers::pi;

// Wraps one simulation's output; get looks a spectrum up by its name and throws when none matches,
// so a missing result fails the test.
struct Made {
  SimulationOutput out;
  const spectre &get(const std::string &name) const {
    for (const SimulationResult &r : out.spectra)
      if (r.spectrum.nom == name)
        return r.spectrum;
    throw std::runtime_error("no result " + name);
  }
};

// Runs one kind on a fresh FitState; a thread count of 0 is passed through as given.
Made Simulate(SimulationKind kind, const ObjectModel &m, const SimulationSettings &s,
              SimulationInputs in = {}, int threads = 0) {
  FitState st;
  SimulationControl c;
  c.threads = threads;
  return {RunSimulation(kind, st, m, s, in, c)};
}

TEST(Reflectivity, FresnelCurveFollowsTheTextbookFormulaAcrossTheCriticalEdge) {
  ObjectModel m; // λ0 = 1 nm, substrate 5.75e-4 nm⁻²
  SimulationSettings s;
  s.nbPtsQz = 400;
  s.incQz = 0.0005;
  const Made r = Simulate(SimulationKind::ReflectionTransmission, m, s);
  const spectre &R = r.get("R"), &T = r.get("T");
  // At λ = 1 nm, cos θc = 1 − nb/(2π); with nb = 5.75e-4, θc is about 0.0135 rad, the 0.775
  // degrees checked below.
  const double nb = 5.75e-4, thetaC = std::acos(1 - nb / (2 * kPi));
  const double qc = 4 * kPi * std::sin(thetaC);
  EXPECT_NEAR(qc * qc / (16 * kPi * nb), 1, 1e-4); // the familiar qc² = 16π·nb
  ASSERT_TRUE(r.out.thetac);
  EXPECT_EQ(r.out.thetac->substr(0, 5), "0.775");

  double lastT = -1;
  for (int i = 0; i < R.nx(); ++i) {
    const double qz = R.at(i).x;
    EXPECT_DOUBLE_EQ(qz, i * 0.0005);
    // Below qc the reflection is total, so R is exactly 1 while T must rise strictly toward the
    // edge.
    if (qz < qc) {
      EXPECT_EQ(R.at(i).val, 1) << qz;
      EXPECT_GT(T.at(i).val, lastT) << qz;
      lastT = T.at(i).val;
      continue;
    }
    // Above the edge R must match the Fresnel step formula and fall strictly between neighbours
    // that are both past qc.
    const double root = std::sqrt(qz * qz - qc * qc);
    const double textbook = std::pow((qz - root) / (qz + root), 2);
    EXPECT_NEAR(R.at(i).val, textbook, 1e-9 * textbook + 1e-15) << qz;
    if (i > 0 && R.at(i - 1).x >= qc) {
      EXPECT_LT(R.at(i).val, R.at(i - 1).val) << qz;
    }
  }
  EXPECT_EQ(T.at(0).val, 0);
  // At θc, with |r| = 1, the transmitted amplitude is 2, which gives T = 4.
  const FresnelRT edge = FresnelIntensities(thetaC, 1, nb);
  EXPECT_NEAR(edge.R, 1, 1e-6);
  EXPECT_NEAR(edge.T, 4, 1e-6);

  // The complex form gives the same intensities, |r|² = 1 below the edge.
  const Made c = Simulate(SimulationKind::ReflectionTransmissionComplex, m, s);
  for (int i = 0; i < R.nx(); ++i) {
    EXPECT_NEAR(c.get("R").at(i).val, R.at(i).val, 1e-12);
    EXPECT_NEAR(c.get("T").at(i).val, T.at(i).val, 1e-9 * (1 + T.at(i).val));
  }
  // No substrate: no reflection at all, full transmission.
  const FresnelAmplitudes none = FresnelComplex(0.01, 1, 0);
  EXPECT_EQ(std::abs(none.r), 0);
  EXPECT_NEAR(std::abs(none.t), 1, 1e-15);
}

TEST(Reflectivity, SpecularSpotPeaksAtTheReflectedBeam) {
  ObjectModel m;
  SimulationSettings s;
  s.thetaIn = 1.2;
  s.nbPtsQr = 30;
  // u0 = 4π sin θ is the specular qz for 1.2 degrees at λ = 1 nm; a step of u0/12 puts it on index
  // 12, and 30 is the centre of the 61 = 2·30 + 1 points of the other axis.
  const double u0 = std::sin(1.2 * kPi / 180) * 4 * kPi;
  s.incQr = u0 / 12;
  const Made r = Simulate(SimulationKind::SpecularMap, m, s);
  const spectre &map = r.get("Ref");
  ASSERT_EQ(map.nx(), 30);
  ASSERT_EQ(map.ny(), 61);
  int bi = 0, bj = 0;
  for (int i = 0; i < map.nx(); ++i)
    for (int j = 0; j < map.ny(); ++j)
      if (map.at(i, j).val > map.at(bi, bj).val) {
        bi = i;
        bj = j;
      }
  EXPECT_EQ(bi, 12);
  EXPECT_EQ(bj, 30);
  // The peak value is the Fresnel reflectivity at the incidence angle.
  EXPECT_NEAR(map.at(bi, bj).val, FresnelIntensities(1.2 * kPi / 180, 1, 5.75e-4).R, 1e-12);
}

// A constant structure factor supplied under another name.
SimulationInputs Constant(double value) {
  // Two points at x 0 and 10 share one value, under the name Flat that the settings refer to.
  spectre s;
  s.nom = "Flat";
  s.ResetGrid(2, 1, 1);
  s.at(0) = specpoint{0, 0, 0, 0, value};
  s.at(1) = specpoint{0, 10, 0, 0, value};
  return {s, {}, {}, {}};
}

TEST(Reflectivity, DwbaSurfaceWithoutSubstrateIsTheBornTermTimesS) {
  ObjectModel m;
  m.kind = "sphere";
  // Substrate 0 removes the interface, so DWBA terms 2 to 4 must be negligible and SANS reduces to
  // S = 3 times DWBA1.
  m.substrate = 0;
  m.params[10].value = 2; // norm
  SimulationSettings s;
  s.nbPtsQr = 20;
  s.incQr = 0.01;
  s.structureName = "Flat";
  const Made r = Simulate(SimulationKind::DwbaSurface, m, s, Constant(3));
  const spectre &P = r.get("SANS"), &D1 = r.get("DWBA1");
  double largest = 0;
  for (std::size_t n = 0; n < P.pointCount(); ++n) {
    EXPECT_NEAR(P.points()[n].val, 3 * D1.points()[n].val, 1e-12 * P.points()[n].val);
    for (const char *k : {"DWBA2", "DWBA3", "DWBA4"})
      EXPECT_LE(r.get(k).points()[n].val, 1e-20 * D1.points()[n].val);
    largest = std::max(largest, P.points()[n].val);
  }
  EXPECT_GT(largest, 0);
  ASSERT_TRUE(r.out.omegaWriteBack);
  // Omega is written back as 90 minus 0.77 degrees, the incidence the buried test below also uses.
  EXPECT_DOUBLE_EQ(*r.out.omegaWriteBack, 90 - 0.77);
  EXPECT_NO_THROW(r.get("SqPY"));
  EXPECT_NO_THROW(r.get("Qz"));
}

TEST(Reflectivity, DwbaBuriedTransmitsNothingBelowTheSurface) {
  ObjectModel m;
  m.kind = "sphere";
  SimulationSettings s;
  s.nbPtsQr = 40;
  s.incQr = 0.005;
  const Made r = Simulate(SimulationKind::DwbaBuried, m, s);
  const spectre &TT = r.get("Ti²Tf²"), &I = r.get("SANS"), &Refl = r.get("Reflectivity");
  const double K = 2 * kPi, thetaI = 0.77 * kPi / 180;
  for (int i = 0; i < TT.nx(); ++i)
    for (int j = 0; j < TT.ny(); ++j) {
      const double u = TT.at(i, j).x;
      // asin(u/K) is the exit angle for in-plane u; at or below the incidence angle both the
      // transmission product and the intensity must be exactly zero.
      if (std::asin(u / K) - thetaI <= 0) {
        EXPECT_EQ(TT.at(i, j).val, 0) << u;
        EXPECT_EQ(I.at(i, j).val, 0) << u;
      } else {
        EXPECT_GT(TT.at(i, j).val, 0) << u;
      }
      // Reflectivity is zero throughout this map.
      EXPECT_EQ(Refl.at(i, j).val, 0);
    }
  EXPECT_EQ(r.out.thetac, CriticalAngleText(1, 5.75e-4));
}

TEST(Reflectivity, DwbaSurfaceGivesTheSameBitsOnOneAndSeveralThreads) {
  ObjectModel m;
  // Distributions on three rows give many weighted terms, so any thread-dependent order of
  // summation would show in the bits.
  m.params[2].dist = {true, 6, 5, 2};
  m.params[8].dist = {true, 0.05, 3, 2};
  m.params[9].dist = {true, 0.1, 3, 2};
  SimulationSettings s;
  s.nbPtsQr = 16;
  s.incQr = 0.01;
  const Made a = Simulate(SimulationKind::DwbaSurface, m, s, {}, 1);
  const Made b = Simulate(SimulationKind::DwbaSurface, m, s, {}, 3);
  ASSERT_EQ(a.out.spectra.size(), b.out.spectra.size());
  for (std::size_t k = 0; k < a.out.spectra.size(); ++k) {
    const spectre &x = a.out.spectra[k].spectrum, &y = b.out.spectra[k].spectrum;
    ASSERT_EQ(x.pointCount(), y.pointCount());
    // Bytes are compared: one and three threads must agree exactly, not just closely.
    EXPECT_EQ(std::memcmp(x.points().data(), y.points().data(), x.pointCount() * sizeof(specpoint)),
              0)
        << x.nom;
  }
}

TEST(Reflectivity, FacetCommandsNeedTheirInputs) {
  ObjectModel m;
  SimulationSettings s;
  s.nbPtsQr = 20;
  s.incQr = 0.05;
  const Made none = Simulate(SimulationKind::FacetStructureFactor, m, s);
  // Without the named structure factor the command makes nothing and reports one message.
  EXPECT_TRUE(none.out.spectra.empty());
  ASSERT_EQ(none.out.messages.size(), 1u);
  EXPECT_EQ(none.out.messages[0], "Your structure factor does not exist");

  s.structureName = "Flat";
  const Made some = Simulate(SimulationKind::FacetStructureFactor, m, s, Constant(1));
  EXPECT_GT(some.get("SANS").Total(), 0);

  // Tubes along the beam: the lit facets reflect and transmit into the map;
  // the total is the sum of both parts.
  const Made tubes = Simulate(SimulationKind::CylinderFacetReflection, m, s);
  const spectre &T = tubes.get("SANS"), &Rp = tubes.get("SANS_R"), &Tp = tubes.get("SANS_T");
  // Exact equality: the total holds no term beyond the reflected and transmitted parts.
  for (std::size_t n = 0; n < T.pointCount(); ++n)
    EXPECT_EQ(T.points()[n].val, Rp.points()[n].val + Tp.points()[n].val);
  ASSERT_TRUE(tubes.out.thetac);
  // The expected text is acos(1 − 1e-4) in degrees printed with %.15g, which differs from the
  // substrate edge of 0.775.
  EXPECT_EQ(*tubes.out.thetac, [] {
    char b[40];
    std::snprintf(b, sizeof b, "%.15g", std::acos(1 - 100e-6) * 180 / kPi);
    return std::string(b);
  }());
}

} // namespace
