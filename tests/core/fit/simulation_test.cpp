// What every simulation refuses before it starts (settings that would give
// NaN or empty maps, work beyond the limit) and how a stop request ends a
// row that runs long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "fit/simulation.h"

namespace {

using namespace dravone;
using K = SimulationKind;

// Sets a flag after a delay, and in any case before the test ends.
class DelayedStop {
public:
  explicit DelayedStop(std::chrono::milliseconds delay)
      : thread_([this, delay] {
          const auto until = std::chrono::steady_clock::now() + delay;
          while (!done_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          flag = true;
        }) {}
  ~DelayedStop() {
    done_ = true;
    thread_.join();
  }
  std::atomic<bool> flag{false};

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

ObjectModel Cylinder() {
  ObjectModel m;
  m.kind = "cylinder";
  m.params[0].value = 20;
  return m;
}

// A small field of 1 nm cells at x = i, y = j, z = k, magnetised along z.
SimulationInputs SmallField(bool positions = true) {
  SimulationInputs in;
  spectre c[3];
  const char *names[] = {"Mx", "My", "Mz"};
  for (int a = 0; a < 3; ++a) {
    c[a].nom = names[a];
    c[a].ResetGrid(3, 3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          c[a].at(i, j, k) = positions
                                 ? specpoint{0, double(i), double(j), double(k), a == 2 ? 1.0 : 0}
                                 : specpoint{0, 0, 0, 0, a == 2 ? 1.0 : 0};
  }
  in.fieldX = c[0];
  in.fieldY = c[1];
  in.fieldZ = c[2];
  return in;
}

SimulationInputs Structure() {
  SimulationInputs in;
  spectre s;
  s.nom = "S";
  s.ResetGrid(3, 1, 1);
  for (int i = 0; i < 3; ++i)
    s.at(i) = specpoint{1, i * 0.1, 0, 0, 1};
  in.structure = s;
  return in;
}

TEST(Simulation, SettingsThatGiveNaNOrEmptyMapsAreRefusedByName) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    K kind;
    std::function<void(ObjectModel &, SimulationSettings &)> set;
    SimulationInputs in;
    const char *refusal; // nullptr: the settings are sound and the run gives finite values
  };
  const Case cases[] = {
      {"hard spheres of no size",
       K::StructureFactorPY,
       [](ObjectModel &, SimulationSettings &s) { s.sigma = 0; },
       {},
       "sigma"},
      {"negative distance",
       K::IntensityWithS,
       [](ObjectModel &, SimulationSettings &s) { s.sigma = -5; },
       {},
       "sigma"},
      {"full packing",
       K::StructureFactorPY,
       [](ObjectModel &, SimulationSettings &s) { s.packingDensity = 1; },
       {},
       "packingDensity"},
      {"packing above 1",
       K::StructureFactorGate,
       [](ObjectModel &, SimulationSettings &s) { s.packingDensity = 1.5; },
       {},
       "packingDensity"},
      {"negative packing",
       K::DwbaSurface,
       [](ObjectModel &, SimulationSettings &s) { s.packingDensity = -0.1; },
       {},
       "packingDensity"},
      {"no wavelength on the detector",
       K::FormFactorDetector,
       [](ObjectModel &m, SimulationSettings &s) {
         s.dimension = 2;
         m.params[9].value = 0;
       },
       {},
       "lambda"},
      {"negative wavelength",
       K::ReflectionTransmission,
       [](ObjectModel &m, SimulationSettings &) { m.params[9].value = -1; },
       {},
       "lambda"},
      {"no wavelength for the specular spot",
       K::SpecularMap,
       [](ObjectModel &m, SimulationSettings &) { m.params[9].value = 0; },
       {},
       "lambda"},
      {"no wavelength under the surface",
       K::DwbaBuried,
       [](ObjectModel &m, SimulationSettings &) { m.params[9].value = 0; },
       {},
       "lambda"},
      {"no wavelength for the tubes", K::FacetStructureFactor,
       [](ObjectModel &m, SimulationSettings &) { m.params[6].value = 0; }, Structure(), "line 6"},
      {"q step NaN",
       K::StructureFactorPY,
       [](ObjectModel &, SimulationSettings &s) { s.incQr = kNaN; },
       {},
       "qrStep"},
      {"q grid out of range",
       K::FormFactorDetector,
       [](ObjectModel &, SimulationSettings &s) {
         s.dimension = 2;
         s.nbPtsQr = 3;
         s.incQr = 1e300;
       },
       {},
       "qrStep of 1e+300 is out of range"},
      {"qz step infinite",
       K::ReflectionTransmission,
       [](ObjectModel &, SimulationSettings &s) { s.incQz = kInf; },
       {},
       "qzStep"},
      {"resolution width infinite",
       K::SpecularMap,
       [](ObjectModel &, SimulationSettings &s) { s.dQx = kInf; },
       {},
       "dQx"},
      {"cell step NaN", K::Induction,
       [](ObjectModel &, SimulationSettings &s) { s.cellStep = kNaN; }, SmallField(), "cellStep"},
      {"field without positions", K::Induction, [](ObjectModel &, SimulationSettings &) {},
       SmallField(false), "step of 0 along its first axis"},
      // Sound settings next to the refused ones: no spread is a distribution
      // width of 0, no interaction a packing of 0, and the 1D detector curve
      // does not use the wavelength.
      {"distribution of width 0",
       K::FormFactorDetector,
       [](ObjectModel &m, SimulationSettings &s) {
         s.dimension = 2;
         s.nbPtsQr = 2;
         m.params[2].dist = {true, 0, 5, 2};
       },
       {},
       nullptr},
      {"no packing",
       K::StructureFactorPY,
       [](ObjectModel &, SimulationSettings &s) { s.packingDensity = 0; },
       {},
       nullptr},
      {"1D curve without wavelength",
       K::FormFactorDetector,
       [](ObjectModel &m, SimulationSettings &) { m.params[9].value = 0; },
       {},
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ObjectModel m = Cylinder();
    SimulationSettings s;
    s.nbPtsQr = 5;
    s.nbPtsQz = 5;
    s.structureName = "S";
    c.set(m, s);
    FitState st;
    if (!c.refusal) {
      const SimulationOutput out = RunSimulation(c.kind, st, m, s, c.in);
      ASSERT_FALSE(out.spectra.empty());
      for (const SimulationResult &r : out.spectra)
        for (const specpoint &p : r.spectrum.points())
          ASSERT_TRUE(std::isfinite(p.val)) << r.spectrum.nom;
      continue;
    }
    try {
      RunSimulation(c.kind, st, m, s, c.in);
      ADD_FAILURE() << "not refused";
    } catch (const FitError &e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

TEST(Simulation, WorkBeyondTheLimitIsRefusedWithItsCount) {
  // Six 99-point distributions on a cylinder: 99⁶ = 9.41e11 evaluations at
  // each of the 3 × 3 points of the smallest map.
  ObjectModel m = Cylinder();
  for (int row = 0; row < 6; ++row)
    m.params[row].dist = {true, 2, 99, 2};
  SimulationSettings s;
  s.dimension = 2;
  s.nbPtsQr = 1;
  // Should the refusal go missing, the stop ends the run instead of hanging.
  DelayedStop watchdog(std::chrono::seconds(5));
  SimulationControl control;
  control.stop = &watchdog.flag;
  FitState st;
  try {
    RunSimulation(K::FormFactorDetector, st, m, s, {}, control);
    ADD_FAILURE() << "not refused";
  } catch (const SimulationStopped &) {
    ADD_FAILURE() << "ran instead of being refused";
  } catch (const FitError &e) {
    EXPECT_NE(std::string(e.what()).find("needs 8.473e+12 evaluations, more than the limit of "
                                         "1e+11"),
              std::string::npos)
        << e.what();
  }

  // The limit is the control's: the same model on fewer points passes one
  // limit and not a tenth of it.
  for (int row = 0; row < 6; ++row)
    m.params[row].dist.points = 5;
  const double needed = 9 * std::pow(5.0, 6);
  control.maxEvaluations = needed;
  EXPECT_NO_THROW(RunSimulation(K::FormFactorDetector, st, m, s, {}, control));
  control.maxEvaluations = needed / 10;
  EXPECT_THROW(RunSimulation(K::FormFactorDetector, st, m, s, {}, control), FitError);
}

TEST(Simulation, AStopEndsALongRowWithinASecond) {
  struct Case {
    const char *what;
    K kind;
    int points;
    int distribution; // points on each of rows 0..5, 0 for none
  };
  // Each would run for minutes: 21⁶ = 8.6e7 evaluations per map point, or
  // 2e5 structure-factor points of up to 16000 quadrature panels each.
  const Case cases[] = {
      {"map rows of 3 points", K::FormFactorDetector, 1, 21},
      {"structure factor curve", K::StructureFactorPY, 200000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ObjectModel m = Cylinder();
    for (int row = 0; row < 6 && c.distribution; ++row)
      m.params[row].dist = {true, 2, c.distribution, 2};
    SimulationSettings s;
    s.dimension = 2;
    s.nbPtsQr = c.points;
    SimulationControl control;
    control.threads = 1;
    DelayedStop stop(std::chrono::milliseconds(200));
    control.stop = &stop.flag;
    FitState st;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(RunSimulation(c.kind, st, m, s, {}, control), SimulationStopped);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
  }
}

} // namespace
