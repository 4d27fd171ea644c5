// Small-angle maps of the object model against closed forms and their own
// identities; the row runner gives the same bits on any number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "fit/sans_sim.h"
#include "fit/simulation.h"

namespace {

using namespace dravone;
constexpr double kPi = std::numbers::pi;

// Wraps one run's output; find returns null when no spectrum has the name, which lets tests assert
// absence.
struct Made {
  SimulationOutput out;
  const spectre *find(const std::string &name) const {
    for (const SimulationResult &r : out.spectra)
      if (r.spectrum.nom == name)
        return &r.spectrum;
    return nullptr;
  }
};

// Runs one kind on a fresh FitState; control carries the thread count, progress callback and stop
// flag.
Made Simulate(SimulationKind kind, const ObjectModel &m, const SimulationSettings &s,
              SimulationControl control = {}, SimulationInputs in = {}) {
  FitState st;
  return {RunSimulation(kind, st, m, s, in, control)};
}

// The default model switched to a sphere; parameter row 2 is its radius, the row Smear targets for
// radius spreads.
ObjectModel Sphere(double radius) {
  ObjectModel m;
  m.kind = "sphere";
  m.params[2].value = radius;
  return m;
}

// The model keeps q away from 0 as sqrt(q² + 1e-10); the closed form is taken there.
double SphereIntensity(double q, double R) {
  // Uses the same 1e-10 offset as the model, so even at q = 0, x is 1e-5·R and x³ is nonzero.
  const double x = std::sqrt(q * q + 1e-10) * R;
  // The amplitude 4πR³(sin x − x cos x)/x³ is the sphere volume times 3(sin x − x cos x)/x³; the
  // intensity is its square.
  const double f = 4 * kPi * R * R * R * (std::sin(x) - x * std::cos(x)) / (x * x * x);
  return f * f;
}

void Smear(ObjectModel &m, int row, double fwhm, int points = 5) {
  // Enables a distribution of width fwhm, sampled at points nodes, on one parameter row; the last
  // field 2 is passed as it stands.
  m.params[row].dist = {true, fwhm, points, 2};
}

TEST(SansSimulation, SphereEigenaxisMatchesTheClosedFormIn1DAnd2D) {
  SimulationSettings s;
  s.nbPtsQr = 60;
  s.incQr = 0.01;
  const Made one = Simulate(SimulationKind::FormFactorEigenaxis, Sphere(25), s);
  const spectre &f = *one.find("Fq");
  ASSERT_EQ(f.nx(), 60);
  // 60 steps of 0.01 run from 0.01 to 0.60.
  EXPECT_DOUBLE_EQ(f.at(0).x, 0.01); // the origin is left out
  for (int i = 0; i < f.nx(); ++i) {
    const double expect = SphereIntensity(f.at(i).x, 25);
    // Near the zeros of F the ratio is ill-conditioned, so only points above 1e-6 of the value at
    // q = 0.01 are compared.
    if (expect > 1e-6 * SphereIntensity(0.01, 25)) { // away from the zeros of F
      EXPECT_NEAR(f.at(i).val / expect, 1, 1e-8) << "q = " << f.at(i).x;
    }
  }
  EXPECT_TRUE(one.out.messages.empty());

  s.dimension = 2;
  s.nbPtsQr = 10;
  const Made two = Simulate(SimulationKind::FormFactorEigenaxis, Sphere(25), s);
  const spectre &g = *two.find("Fq");
  // In 2D, 10 points a side become 2·10 + 1 = 21 per axis, centred on zero.
  ASSERT_EQ(g.nx(), 21);
  ASSERT_EQ(g.ny(), 21);
  // (17 − 10)·0.01 = 0.07 and (4 − 10)·0.01 = −0.06.
  const specpoint &p = g.at(17, 4); // x = 0.07, y = -0.06
  EXPECT_NEAR(p.x, 0.07, 1e-15);
  EXPECT_NEAR(p.y, -0.06, 1e-15);
  EXPECT_NEAR(p.val / SphereIntensity(std::hypot(0.07, 0.06), 25), 1, 1e-8);
}

TEST(SansSimulation, EigenaxisOfCylinderAndDumbbellWarnsAndStillComputes) {
  SimulationSettings s;
  s.nbPtsQr = 5;
  for (const char *kind : {"cylinder", "dumbbell"}) {
    ObjectModel m;
    m.kind = kind;
    const Made r = Simulate(SimulationKind::FormFactorEigenaxis, m, s);
    // Exactly one warning per kind, naming the kind, and yet a spectrum is still made.
    ASSERT_EQ(r.out.messages.size(), 1u);
    const std::string expect = std::string(kind) == "cylinder"
                                   ? "\"Cylinder\" is ambiguous in eigenaxis, use \"disk\""
                                   : "\"Dumbbell\" is ambiguous in eigenaxis, use \"disk\"";
    EXPECT_EQ(r.out.messages[0], expect);
    ASSERT_NE(r.find("Fq"), nullptr);
    EXPECT_EQ(r.find("Fq")->at(2).val, 0); // L = 0: no amplitude, never NaN
  }
}

TEST(SansSimulation, DetectorBasisWithoutDistributionsIsNormTimesTheSphereAtFullQ) {
  ObjectModel m = Sphere(20);
  m.params[10].value = 3; // norm
  SimulationSettings s;
  s.dimension = 2;
  s.nbPtsQr = 8;
  s.incQr = 0.02;
  const Made r = Simulate(SimulationKind::FormFactorDetector, m, s);
  const spectre &f = *r.find("Fq");
  // k0 = 2π/λ at λ = 1 nm; a detector point (x, y) on the Ewald sphere has qz = √(k0² − x² − y²) −
  // k0, which is negative for any point off centre.
  const double k0 = 2 * kPi / 1.0;
  for (auto [i, j] : {std::pair{0, 0}, {3, 12}, {16, 9}, {8, 8}}) {
    const specpoint &p = f.at(i, j);
    const double qz = std::sqrt(k0 * k0 - p.x * p.x - p.y * p.y) - k0;
    const double q = std::sqrt(p.x * p.x + p.y * p.y + qz * qz);
    // Norm 3 times the sphere intensity at full q, with the other ObjectIntensity arguments left
    // at zero.
    const double expect = 3 * ObjectIntensity("sphere", 0, 0, q, 20, 0, 0, 0, 0, 0);
    EXPECT_NEAR(p.val / expect, 1, 1e-9) << i << "," << j;
  }

  // In 1D, distributions make the detector basis ambiguous: nothing is made.
  s.dimension = 1;
  // A single radius spread of width 4 is enough for the 1D detector basis to be refused.
  Smear(m, 2, 4);
  const Made one = Simulate(SimulationKind::FormFactorDetector, m, s);
  EXPECT_TRUE(one.out.spectra.empty());
  ASSERT_EQ(one.out.messages.size(), 1u);
  EXPECT_EQ(one.out.messages[0],
            "1D spectra with distributions in the detector basis are ambiguous");
}

// c(q) of the Percus–Yevick closure from the integrals of s^n·sin(ps) in closed form.
double PercusYevickClosedForm(double q, double eta, double sigma) {
  // Coefficients of the Percus–Yevick direct correlation c(s) = −(a + b·s + g·s³) for packing eta,
  // with s in units of sigma.
  const double d = (1 - eta) * (1 - eta);
  const double a = std::pow((1 + 2 * eta) / d, 2);
  const double b = -6 * eta * std::pow((1 + eta / 2) / d, 2);
  const double g = eta * a / 2;
  const double p = q * sigma, sp = std::sin(p), cp = std::cos(p);
  // i1, i2 and i4 are ∫₀¹ sⁿ sin(ps) ds for n = 1, 2 and 4 in closed form.
  const double i1 = (sp - p * cp) / (p * p);
  const double i2 = (2 * p * sp + (2 - p * p) * cp - 2) / (p * p * p);
  const double i4 = ((4 * p * p * p - 24 * p) * sp + (-p * p * p * p + 12 * p * p - 24) * cp + 24) /
                    std::pow(p, 5);
  // The s² weight of the 3D transform times sin(ps)/(ps) leaves s·c(s)·sin(ps)/p, hence powers 1,
  // 2 and 4 divided by p.
  const double integral = (a * i1 + b * i2 + g * i4) / p;
  return 1 / (1 + 24 * eta * integral); // ρ·c = −24η·∫
}

TEST(SansSimulation, PercusYevickMatchesTheClosedFormIsBelowOneAtSmallQAndTendsToOne) {
  SimulationSettings s;
  s.nbPtsQr = 400;
  s.incQr = 0.01;
  s.structureName = "Other"; // the result is "SqPY" whatever the box says
  // The run uses packing 0.45 and diameter 50, twice the sphere radius, as the closed-form
  // comparison shows.
  const Made r = Simulate(SimulationKind::StructureFactorPY, Sphere(25), s);
  const spectre &S = *r.find("SqPY");
  for (int i = 0; i < S.nx(); ++i)
    EXPECT_NEAR(S.at(i).val / PercusYevickClosedForm(S.at(i).x, 0.45, 50), 1, 1e-8)
        << "q = " << S.at(i).x;
  // Strong packing pushes S far below one at the smallest q, and S approaches one by q = 4.
  EXPECT_LT(S.at(0).val, 0.1);
  EXPECT_LT(S.at(5).val, 1);
  EXPECT_NEAR(S.at(S.nx() - 1).val, 1, 0.02);
  EXPECT_NEAR(PercusYevick(0.45, 50, 1, 40.0).at(0).val, 1, 1e-3);
}

TEST(SansSimulation, LambdaGateKeepsAConstantAndAveragesAroundEachPoint) {
  spectre flat;
  // A flat 0.8 on q = 0.01 … 0.30 must come back unchanged from the averaging.
  flat.ResetGrid(30, 1, 1);
  for (int i = 0; i < 30; ++i)
    flat.at(i) = specpoint{0, 0.01 * (i + 1), 0, 0, 0.8};
  const spectre g = LambdaGate(flat, "SqPYg");
  for (int i = 0; i < 30; ++i)
    EXPECT_DOUBLE_EQ(g.at(i).val, 0.8);

  SimulationSettings s;
  const Made r = Simulate(SimulationKind::StructureFactorGate, Sphere(25), s);
  const spectre &S = *r.find("SqPY"), &G = *r.find("SqPYg");
  // The gate averages 11 readings at q·(1 + k/100) for k = −5 … 5, a ±5% window; point 40 is
  // checked bit for bit.
  double sum = 0;
  for (int k = -5; k <= 5; ++k)
    sum += S.Interp1D(S.at(40).x * (1 + k / 100.0));
  EXPECT_DOUBLE_EQ(G.at(40).val, sum / 11);
}

TEST(SansSimulation, IntensityIsTheFormFactorTimesTheStructureFactor) {
  SimulationSettings s;
  s.nbPtsQr = 50;
  const Made r = Simulate(SimulationKind::IntensityWithS, Sphere(25), s);
  const spectre &F = *r.find("Fq"), &S = *r.find("SqPY"), &I = *r.find("SANS");
  for (int i = 0; i < I.nx(); ++i)
    EXPECT_DOUBLE_EQ(I.at(i).val, F.at(i).val * S.at(i).val);

  // An unknown name makes no SANS and one message, while the run itself does not throw.
  s.structureName = "Missing";
  const Made missing = Simulate(SimulationKind::IntensityWithS, Sphere(25), s);
  EXPECT_EQ(missing.find("SANS"), nullptr);
  ASSERT_EQ(missing.out.messages.size(), 1u);
  EXPECT_EQ(missing.out.messages[0], "Your structure factor does not exist");
}

// At the largest grids the parser allows, the structure factor is read at a
// million abscissas: the runs must end in seconds (a scan per point took most
// of an hour) and still follow Interp1D's rule.
TEST(SansSimulation, IntensityAndGateOnAMillionPoints) {
  SimulationSettings s;
  // A million steps of 2e-6 cover q up to 2.
  s.nbPtsQr = 1000000;
  s.incQr = 2e-6;
  const Made in = Simulate(SimulationKind::IntensityWithS, Sphere(25), s);
  const Made gate = Simulate(SimulationKind::StructureFactorGate, Sphere(25), s);
  const spectre &F = *in.find("Fq"), &S = *in.find("SqPY"), &I = *in.find("SANS");
  const spectre &P = *gate.find("SqPY"), &G = *gate.find("SqPYg");
  ASSERT_EQ(I.nx(), 1000000);
  ASSERT_EQ(G.nx(), 1000000);
  // Both ends, the start region and the middle are compared bit for bit with Interp1D and with the
  // gate's 11-point mean.
  for (int i : {0, 1, 4999, 500000, 999998, 999999}) {
    EXPECT_DOUBLE_EQ(I.at(i).val, S.Interp1D(F.at(i).x) * F.at(i).val) << i;
    double sum = 0;
    for (int k = -5; k <= 5; ++k)
      sum += P.Interp1D(P.at(i).x * (1 + k / 100.0));
    EXPECT_DOUBLE_EQ(G.at(i).val, sum / 11) << i;
  }
}

TEST(SansSimulation, DistributionsShowTheirGridOrSayThereIsNone) {
  const std::pair<SimulationKind, const char *> rows[] = {
      {SimulationKind::DistributionOmega, "omega"},
      {SimulationKind::DistributionChi, "chi"},
      {SimulationKind::DistributionRadius, "radius"},
      {SimulationKind::DistributionLength, "length"},
      {SimulationKind::DistributionDtheta, "dtheta"},
      {SimulationKind::DistributionLambda, "lambda"}};
  for (auto [kind, name] : rows) {
    // With no smeared row, each kind makes nothing and names its parameter in one message.
    const Made r = Simulate(kind, Sphere(25), {});
    EXPECT_TRUE(r.out.spectra.empty());
    ASSERT_EQ(r.out.messages.size(), 1u);
    EXPECT_EQ(r.out.messages[0], std::string("No distribution in ") + name);
  }
  ObjectModel m = Sphere(25);
  // The radius row is smeared with width 10 over 5 nodes.
  Smear(m, 2, 10);
  const Made r = Simulate(SimulationKind::DistributionRadius, m, {});
  const spectre &d = *r.find("Distr_radius");
  ASSERT_EQ(d.nx(), 5);
  double sum = 0;
  for (int k = 0; k < 5; ++k)
    sum += d.at(k).val;
  // The weights are normalised to sum to one.
  EXPECT_NEAR(sum, 1, 1e-15);
  EXPECT_NEAR(d.at(0).x, 25 - 11.774100225154747, 1e-12);
  // The weights are symmetric about the centre node 2, so nodes 1 and 3 match.
  EXPECT_DOUBLE_EQ(d.at(1).val, d.at(3).val);
}

TEST(SansSimulation, MagneticMapsFollowTheMagnetisationGeometry) {
  ObjectModel m = Sphere(20);
  SimulationSettings s;
  s.dimension = 2;
  s.nbPtsQr = 6;
  s.incQr = 0.03;
  // M along z, no tilt: |M⊥|² = 1 − (qz/q)².
  const Made mag = Simulate(SimulationKind::MagneticFormFactor, m, s);
  const spectre &fm = *mag.find("FqM");
  const double k0 = 2 * kPi;
  // With 6 points of 0.03 the centre is index 6, so (9, 2) is x = 0.09, y = −0.12.
  const specpoint &p = fm.at(9, 2);
  // Same Ewald-sphere qz as in the detector test above.
  const double qz = std::sqrt(k0 * k0 - p.x * p.x - p.y * p.y) - k0;
  const double q2 = p.x * p.x + p.y * p.y + qz * qz;
  EXPECT_NEAR(
      p.val / ((1 - qz * qz / q2) * ObjectIntensity("sphere", qz, p.y, p.x, 20, 100, 10, 2, 1, 1)),
      1, 1e-12);
  EXPECT_EQ(fm.at(6, 6).val, 0); // q = 0 has no direction

  // Polarised maps of smeared, tilted cylinders: NM = (UP − DO)/4 everywhere.
  ObjectModel c;
  // Three rows are smeared with three nodes each, so the identity must hold after averaging, not
  // only for one parameter set.
  c.params[0].value = 30;
  c.params[12].value = 60;
  Smear(c, 0, 20, 3);
  Smear(c, 11, 40, 3);
  Smear(c, 2, 5, 3);
  const Made pol = Simulate(SimulationKind::PolarisedFormFactors, c, s);
  const spectre &up = *pol.find("FqUP"), &dn = *pol.find("FqDO"), &nm = *pol.find("FqNM");
  double largest = 0;
  for (std::size_t n = 0; n < up.pointCount(); ++n) {
    const double diff = (up.points()[n].val - dn.points()[n].val) / 4;
    // The 1e-300 floor keeps the tolerance above zero where UP is exactly zero.
    EXPECT_NEAR(nm.points()[n].val, diff, 1e-9 * std::abs(up.points()[n].val) + 1e-300);
    largest = std::max(largest, std::abs(nm.points()[n].val));
  }
  // Guards against NM being zero everywhere, which would pass the identity trivially.
  EXPECT_GT(largest, 0);

  s.dimension = 1;
  // Both magnetic kinds refuse 1D with the same message and make nothing.
  for (SimulationKind k :
       {SimulationKind::MagneticFormFactor, SimulationKind::PolarisedFormFactors}) {
    const Made r = Simulate(k, m, s);
    EXPECT_TRUE(r.out.spectra.empty());
    ASSERT_EQ(r.out.messages.size(), 1u);
    EXPECT_EQ(r.out.messages[0],
              "1D spectra with magnetization are ambiguous ; expect anisotropies !");
  }
}

TEST(SansSimulation, GridsBeyondTheMemoryBudgetAreRefusedBeforeAllocating) {
  SimulationSettings s;
  s.dimension = 2;
  s.nbPtsQr = 1000000; // (2n+1)² = 4e12 points
  try {
    Simulate(SimulationKind::FormFactorDetector, Sphere(25), s);
    ADD_FAILURE() << "no refusal";
  } catch (const FitError &e) {
    // (2·1000000 + 1)² = 4000004000001 is the count named in the error.
    EXPECT_NE(std::string(e.what()).find("2D grid of 4000004000001 points cannot be made"),
              std::string::npos)
        << e.what();
  }
  // A zero step is refused as well.
  s.incQr = 0;
  EXPECT_THROW(Simulate(SimulationKind::StructureFactorPY, Sphere(25), s), FitError);
}

TEST(SansSimulation, RowsGiveTheSameBitsOnAnyNumberOfThreadsAndHonourStop) {
  ObjectModel m;
  m.kind = "cylinder";
  m.params[0].value = 20;
  Smear(m, 0, 30, 3);
  Smear(m, 1, 20, 3);
  Smear(m, 2, 5, 3);
  SimulationSettings s;
  s.dimension = 2;
  s.nbPtsQr = 12;
  s.incQr = 0.02;
  for (SimulationKind kind :
       {SimulationKind::DiffuseScattering, SimulationKind::FormFactorDetector}) {
    SimulationControl one, many;
    one.threads = 1;
    many.threads = 4;
    int last = 0, maximum = 0;
    // Progress must rise strictly and end at 25 of 25, the 2·12 + 1 rows, also on four threads.
    many.progress = [&](int position, int max) {
      EXPECT_GT(position, last);
      last = position;
      maximum = max;
    };
    const Made a = Simulate(kind, m, s, one), b = Simulate(kind, m, s, many);
    const spectre &x = a.out.spectra.at(0).spectrum, &y = b.out.spectra.at(0).spectrum;
    ASSERT_EQ(x.pointCount(), y.pointCount());
    // Bytes are compared: one and four threads must agree exactly.
    EXPECT_EQ(std::memcmp(x.points().data(), y.points().data(), x.pointCount() * sizeof(specpoint)),
              0);
    EXPECT_EQ(last, 25);
    EXPECT_EQ(maximum, 25);
  }

  // A stop already asked for ends the run before its first row; nothing is made.
  std::atomic<bool> stop{true};
  SimulationControl control;
  control.threads = 2;
  control.stop = &stop;
  // Because the stop is set before the call, it shows as a thrown SimulationStopped rather than an
  // empty output.
  EXPECT_THROW(Simulate(SimulationKind::DiffuseScattering, m, s, control), SimulationStopped);
}

} // namespace
