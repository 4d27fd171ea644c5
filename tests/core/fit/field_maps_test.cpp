// Magnetic field tools on small hand-made fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "fit/field_maps.h"
#include "fit/simulation.h"

namespace {

using namespace dravone;
constexpr double kPi = std::numbers::pi;

// A field of nx × ny × nz cells of 1 nm at x = i, y = j, z = k − nz/2, with
// the components given by f(i, j, k).
template <class F> SimulationInputs Field(int nx, int ny, int nz, F f) {
  SimulationInputs in;
  spectre c[3];
  const char *names[] = {"Mx", "My", "Mz"};
  for (int a = 0; a < 3; ++a) {
    c[a].nom = names[a];
    c[a].ResetGrid(nx, ny, nz);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nz; ++k)
          c[a].at(i, j, k) = specpoint{0, double(i), double(j), double(k - nz / 2), f(i, j, k)[a]};
  }
  in.fieldX = c[0];
  in.fieldY = c[1];
  in.fieldZ = c[2];
  return in;
}

struct Made {
  SimulationOutput out;
  const spectre &get(const std::string &name) const {
    for (const SimulationResult &r : out.spectra)
      if (r.spectrum.nom == name)
        return r.spectrum;
    throw std::runtime_error("no result " + name);
  }
};

Made Simulate(SimulationKind kind, const SimulationInputs &in, SimulationSettings s = {},
              int threads = 0) {
  FitState st;
  SimulationControl c;
  c.threads = threads;
  return {RunSimulation(kind, st, ObjectModel{}, s, in, c)};
}

using V = std::array<double, 3>;

TEST(FieldMaps, MissingOrMismatchedComponentsAreRefused) {
  SimulationInputs in = Field(3, 3, 3, [](int, int, int) { return V{1, 0, 0}; });
  in.fieldY.reset();
  for (SimulationKind k :
       {SimulationKind::RadialCut, SimulationKind::Induction, SimulationKind::DipoleTest}) {
    try {
      Simulate(k, in);
      ADD_FAILURE() << "no refusal";
    } catch (const FitError &e) {
      EXPECT_NE(std::string(e.what()).find("missing: My"), std::string::npos) << e.what();
    }
  }
  SimulationInputs odd = Field(3, 3, 3, [](int, int, int) { return V{1, 0, 0}; });
  odd.fieldZ->ResetGrid(3, 3, 2);
  EXPECT_THROW(Simulate(SimulationKind::Induction, odd), FitError);
}

TEST(FieldMaps, RadialCutTakesOnePlaneAndRefusesOneOutsideTheGrid) {
  const SimulationInputs in = Field(4, 3, 5, [](int i, int j, int k) {
    return V{double(i), double(j), double(k)};
  });
  SimulationSettings s;
  s.cutPoint = 2.5; // halves go to the even neighbour: plane 2
  const Made r = Simulate(SimulationKind::RadialCut, in, s);
  const spectre &M = r.get("M_M"), &Mz = r.get("M_Mz"), &Mr = r.get("M_Mr"), &Mt = r.get("M_Mt");
  ASSERT_EQ(M.nx(), 4);
  ASSERT_EQ(M.ny(), 3);
  EXPECT_EQ(Mz.at(3, 1).val, 3);
  EXPECT_EQ(Mr.at(3, 1).val, 1);
  EXPECT_EQ(Mt.at(3, 1).val, 2);
  EXPECT_DOUBLE_EQ(M.at(3, 1).val, std::sqrt(14.0));
  EXPECT_EQ(M.at(3, 1).x, 3);
  EXPECT_EQ(M.at(3, 1).y, 1);

  for (double k : {5.0, -1.0, 8.0}) {
    s.cutPoint = k;
    EXPECT_THROW(Simulate(SimulationKind::RadialCut, in, s), FitError) << k;
  }
}

TEST(FieldMaps, InductionOfOneCellIsADipoleFallingAsTheCubeOfTheDistance) {
  // One moment along x at (2, 2, 0) in a 5 × 5 × 3 field of 1 nm cells.
  const SimulationInputs in = Field(5, 5, 3, [](int i, int j, int k) {
    return V{i == 2 && j == 2 && k == 1 ? 1.0 : 0.0, 0, 0};
  });
  SimulationSettings s;
  s.volMultiplier = 4;
  const Made r = Simulate(SimulationKind::Induction, in, s);
  const spectre &B = r.get("M_B"), &Bz = r.get("M_Bz"), &Mcz = r.get("M_Mcz");
  ASSERT_EQ(B.nx(), 21); // round(5·4) + 1
  ASSERT_EQ(B.ny(), 11); // round(4·5/2) + 1
  // x runs from (0 − 1/2)·4 = −2 in steps of 1; y from 0.
  EXPECT_EQ(B.at(0, 0).x, -2);
  EXPECT_EQ(B.at(8, 2).x, 6);
  EXPECT_EQ(B.at(8, 2).y, 2);
  // Along the moment's axis the field is 2μ/d³ times the cell volume/(4π).
  for (int i : {8, 12, 16}) {
    const double d = B.at(i, 2).x - 2;
    EXPECT_EQ(Mcz.at(i, 2).val, 0); // outside the field: the dipole part only
    EXPECT_NEAR(Bz.at(i, 2).val, 2 / (d * d * d) / (4 * kPi), 1e-15);
    EXPECT_NEAR(B.at(i, 2).val, std::abs(Bz.at(i, 2).val), 1e-18);
  }
  EXPECT_NEAR(B.at(8, 2).val / B.at(16, 2).val, 27, 1e-9); // d = 4 and 12

  // Inside the field the local magnetisation adds 2/3 of itself.
  const spectre &Mcr = r.get("M_Mcr");
  EXPECT_EQ(Mcr.at(4, 2).val, 0);
  EXPECT_NEAR(Mcz.at(4, 2).val, 1, 1e-12); // x = 2, y = 2: the moment's cell
  EXPECT_NEAR(Bz.at(4, 2).val, 2.0 / 3.0, 1e-12);
}

TEST(FieldMaps, DipoleSumsGiveTheSameBitsOnAnyNumberOfThreads) {
  const SimulationInputs in = Field(6, 6, 4, [](int i, int j, int k) {
    return V{std::sin(i + 0.3 * j), std::cos(j - k), 0.1 * i * k};
  });
  const Made a = Simulate(SimulationKind::Induction, in, {}, 1);
  const Made b = Simulate(SimulationKind::Induction, in, {}, 3);
  for (std::size_t k = 0; k < a.out.spectra.size(); ++k) {
    const spectre &x = a.out.spectra[k].spectrum, &y = b.out.spectra[k].spectrum;
    EXPECT_EQ(std::memcmp(x.points().data(), y.points().data(), x.pointCount() * sizeof(specpoint)),
              0)
        << x.nom;
  }
  const Made t1 = Simulate(SimulationKind::DipoleTest, in, {}, 1);
  const Made t2 = Simulate(SimulationKind::DipoleTest, in, {}, 2);
  ASSERT_EQ(t1.out.logLines.size(), 1u);
  EXPECT_EQ(t1.out.logLines, t2.out.logLines);
  // Three numbers separated by two blanks.
  const std::string &line = t1.out.logLines[0];
  const std::size_t first = line.find("  "), second = line.find("  ", first + 2);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NO_THROW((void)std::stod(line.substr(second + 2)));
}

} // namespace
