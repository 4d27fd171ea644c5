// The VezIDU chain: the simulation side on small maps, the trajectory
// averaging, the four processing maps, the sequence commands, and the whole
// processing chain on a raw map synthesised from a known reflectivity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/tools/vezidu_synthetic.h"
#include "interp/runner.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "tools/vezidu.h"

namespace dravone {
namespace {

using namespace vezidu;

constexpr double kPi = std::numbers::pi;

spectre Curve(std::string_view name, int n, double x0, double dx,
              const std::function<double(double)> &f) {
  spectre s;
  s.nom = std::string(name);
  s.ResetGrid(n, 1, 1);
  for (int i = 0; i < n; ++i) {
    s.at(i).x = x0 + i * dx;
    s.at(i).val = f(s.at(i).x);
  }
  return s;
}

spectre Map(std::string_view name, int nx, int ny, const std::function<double(int, int)> &f) {
  spectre s;
  s.nom = std::string(name);
  s.ResetGrid(nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      s.at(i, j).val = f(i, j);
  return s;
}

double Qof(double thetaDegrees, double lambda) {
  return 4 * kPi * std::sin(thetaDegrees * kPi / 180) / lambda;
}

TEST(VeziduSimulation, UpdateGivesTheQzIntervalOfTheDefaults) {
  const auto [qMin, qMax] = QzLimits(0.2, 3, 0.4, 4);
  EXPECT_NEAR(qMin, 0.02924, 5e-6);
  EXPECT_NEAR(qMax, 4.383, 5e-4);
  EXPECT_DOUBLE_EQ(qMin, Qof(0.4, 3));
}

TEST(VeziduSimulation, SimulateMapOfTheDefaultsIs91By281) {
  const spectre refl = Curve("R", 501, 0, 0.01, [](double q) { return 1 - 0.1 * q; });
  const spectre wb = Curve("W", 31, 0, 0.1, [](double l) { return 2 + l; });
  const auto map = SimulateMap(refl, wb, {0.2, 0.01, 3}, {0.4, 0.04, 4}, "DataVezidu");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->nx(), 91);
  EXPECT_EQ(map->ny(), 281);
  const specpoint &p = map->at(10, 30);
  EXPECT_DOUBLE_EQ(p.x, 0.4 + 10 * 0.04);
  EXPECT_DOUBLE_EQ(p.y, 0.2 + 30 * 0.01);
  EXPECT_NEAR(p.val, (1 - 0.1 * Qof(p.x, p.y)) * (2 + p.y), 1e-12);
  // A step of 0 gives no grid and is refused.
  EXPECT_FALSE(SimulateMap(refl, wb, {0.2, 0, 3}, {0.4, 0.04, 4}, "D"));
}

TEST(VeziduSimulation, ReconstructionBinsHoldTheMeanAndTheLastQ) {
  // Two angles and one wavelength both fall into bin 4 of a 0.1 grid.
  const spectre map = Map("D", 2, 1, [](int i, int) { return i == 0 ? 2.0 : 4.0; });
  const spectre wb = Curve("W", 2, 0, 1, [](double) { return 2.0; });
  const auto r =
      ReconstructReflectivity(map, wb, {0.5, 1, 0.5}, {1, 0.01, 1.01}, {0, 0.1, 1}, "Rec");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nx(), 11);
  EXPECT_DOUBLE_EQ(r->at(4).val, 1.5);
  EXPECT_DOUBLE_EQ(r->at(4).x, Qof(1.01, 0.5));
  // Bins without a contribution hold 0 at their own Q, not a NaN.
  EXPECT_EQ(r->at(7).val, 0);
  EXPECT_DOUBLE_EQ(r->at(7).x, 0.7);
  // A map smaller than its ranges is refused rather than read past its end.
  EXPECT_FALSE(ReconstructReflectivity(map, wb, {0.5, 1, 0.5}, {1, 0.01, 1.02}, {0, 0.1, 1}, "R"));
  // Where the white beam is 0 the point carries no information.
  const spectre dark = Curve("W0", 2, 0, 1, [](double) { return 0.0; });
  const auto none =
      ReconstructReflectivity(map, dark, {0.5, 1, 0.5}, {1, 0.01, 1.01}, {0, 0.1, 1}, "R");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->at(4).val, 0);
}

TEST(VeziduSimulation, Convolve1DKeepsLengthAndFirstAbscissa) {
  const spectre flat = Curve("R", 40, 0.3, 0.01, [](double) { return 1.0; });
  const auto c = Convolve1D(flat, 0.015, 11, "Conv");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->result.nx(), 40);
  EXPECT_DOUBLE_EQ(c->result.at(0).x, 0.3);
  EXPECT_NEAR(c->result.at(39).x, 0.69, 1e-12);
  ASSERT_EQ(c->kernel.nx(), 11);
  EXPECT_EQ(c->kernel.nom, "Resolution");
  EXPECT_NEAR(c->kernel.at(0).x, -0.05, 1e-15);
  EXPECT_NEAR(c->kernel.at(5).val, 1 / (std::sqrt(2 * kPi) * 0.015), 1e-9);
  // Inside, a flat curve stays flat (the kernel spans 3.3 widths); at the
  // first point only the kernel's half up to its centre meets the curve.
  EXPECT_NEAR(c->result.at(20).val, 1, 2e-3);
  double half = 0;
  for (int k = 0; k <= 5; ++k)
    half += c->kernel.at(k).val * 0.01;
  EXPECT_NEAR(c->result.at(0).val, half, 1e-12);
}

// A kernel needs a point, a width above 0, and no more points than data of
// N points can use (2N - 1): a resolution of 1e8 points for a 301-point
// curve would be 4 GB of kernel that never meets the curve.
TEST(VeziduSimulation, ConvolutionRefusesKernelsItsDataCannotUse) {
  const spectre curve = Curve("R", 301, 0.3, 0.01, [](double) { return 1.0; });
  const spectre map = Map("D", 30, 12, [](int, int) { return 1.0; });
  struct Case {
    double sigma;
    int n;
    bool accepted;
    const char *refusal;
  };
  for (const Case c : {Case{0.015, 601, true, ""}, Case{0.015, 602, false, "longer than the 601"},
                       Case{0.015, 100000000, false, "longer than the 601"},
                       Case{0, 11, false, "not above 0"}, Case{0.015, 0, false, "at least one"}}) {
    const auto r = Convolve1D(curve, c.sigma, c.n, "C");
    EXPECT_EQ(static_cast<bool>(r), c.accepted) << c.n;
    EXPECT_NE(r.refusal().find(c.refusal), std::string::npos) << r.refusal();
    if (!c.accepted) {
      EXPECT_EQ(r.refusal().rfind("Convolve1D: ", 0), 0u) << r.refusal();
    }
  }
  // The square kernel of a map is bound by its shorter axis.
  EXPECT_TRUE(Convolve2D(map, 0.05, 0.02, 23, "C2"));
  const auto tooLong = Convolve2D(map, 0.05, 0.02, 24, "C2");
  EXPECT_FALSE(tooLong);
  EXPECT_NE(tooLong.refusal().find("longer than the 23"), std::string::npos) << tooLong.refusal();
}

TEST(VeziduSimulation, Convolve2DEqualsTheFullTrimmedConvolution) {
  struct Case {
    int nx, ny, n;
  };
  for (const Case c : {Case{7, 5, 3}, Case{6, 9, 4}, Case{4, 4, 7}, Case{2, 3, 1}}) {
    spectre map = Map("D", c.nx, c.ny, [](int i, int j) { return std::sin(i + 2.0 * j) + i; });
    for (int i = 0; i < c.nx; ++i)
      for (int j = 0; j < c.ny; ++j) {
        map.at(i, j).x = 0.4 + 0.04 * i;
        map.at(i, j).y = 0.2 + 0.01 * j;
      }
    const auto r = Convolve2D(map, 0.05, 0.02, c.n, "Conv2D");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->result.nx(), c.nx);
    ASSERT_EQ(r->result.ny(), c.ny);
    ASSERT_EQ(r->kernel.nx(), c.n);
    const int h = c.n / 2;
    for (int i = 0; i < c.nx; ++i)
      for (int j = 0; j < c.ny; ++j) {
        double sum = 0;
        for (int k1 = 0; k1 < c.n; ++k1)
          for (int k2 = 0; k2 < c.n; ++k2) {
            const int si = i + h - k1, sj = j + h - k2;
            if (si >= 0 && si < c.nx && sj >= 0 && sj < c.ny)
              sum += map.at(si, sj).val * r->kernel.at(k1, k2).val;
          }
        EXPECT_NEAR(r->result.at(i, j).val, sum * 0.04 * 0.01, 1e-12)
            << c.nx << "x" << c.ny << " n=" << c.n << " at " << i << "," << j;
        EXPECT_NEAR(r->result.at(i, j).x, 0.4 + 0.04 * i, 1e-12);
        EXPECT_NEAR(r->result.at(i, j).y, 0.2 + 0.01 * j, 1e-12);
      }
    EXPECT_NEAR(r->kernel.at(0, 0).x, -h * 0.04, 1e-12);
    EXPECT_NEAR(r->kernel.at(0, 0).y, -h * 0.01, 1e-12);
  }
}

// A trajectory of half-periods of the given lengths, alternately rising and
// falling from a rising start; each period rises with its own slope.
struct Trajectory {
  spectre s;
  std::vector<std::vector<double>> rises, falls; // positions by half-period
  std::vector<std::vector<double>> riseTimes, fallTimes;
};
Trajectory MakeTrajectory(const std::vector<int> &lengths) {
  Trajectory t;
  std::vector<double> xs, vs;
  double v = 100, time = 0;
  for (std::size_t h = 0; h < lengths.size(); ++h) {
    const bool rising = h % 2 == 0;
    const double step = (rising ? 1 : -1) * (1 + 0.1 * static_cast<double>(h));
    std::vector<double> pos, times;
    for (int f = 0; f < lengths[h]; ++f) {
      v += step;
      xs.push_back(time);
      vs.push_back(v);
      pos.push_back(v);
      times.push_back(f * 0.5);
      time += 0.5;
    }
    (rising ? t.rises : t.falls).push_back(pos);
    (rising ? t.riseTimes : t.fallTimes).push_back(times);
  }
  t.s.nom = "Trajectory";
  t.s.ResetGrid(static_cast<int>(xs.size()), 1, 1);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    t.s.at(static_cast<int>(i)).x = xs[i];
    t.s.at(static_cast<int>(i)).val = vs[i];
  }
  return t;
}

void ExpectMeans(const spectre &avg, const std::vector<std::vector<double>> &pos,
                 const std::vector<std::vector<double>> &times, int length) {
  ASSERT_EQ(avg.nx(), length);
  for (int f = 0; f < length; ++f) {
    double v = 0, t = 0;
    for (std::size_t p = 0; p < pos.size(); ++p) {
      v += pos[p][static_cast<std::size_t>(f)];
      t += times[p][static_cast<std::size_t>(f)];
    }
    EXPECT_NEAR(avg.at(f).val, v / static_cast<double>(pos.size()), 1e-9) << f;
    EXPECT_NEAR(avg.at(f).x, t / static_cast<double>(pos.size()), 1e-9) << f;
  }
}

TEST(VeziduTrajectory, HalfPeriodsAreCutToTheShortestAndAveraged) {
  // The first point of a trajectory starts its first rise; a turn starts a
  // half-period at the point that turns.
  const Trajectory t = MakeTrajectory({120, 100, 118, 110, 125, 105});
  const auto h = ProcessTrajectory(t.s);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->rising.nom, "TrajI");
  EXPECT_EQ(h->falling.nom, "TrajD");
  ExpectMeans(h->rising, t.rises, t.riseTimes, 118);
  // The last fall is not completed: the shortest completed one decides.
  ExpectMeans(h->falling, t.falls, t.fallTimes, 100);
}

TEST(VeziduTrajectory, LongHalfPeriodsAndAnUnfinishedLastFall) {
  // Half-periods beyond 500 points; the trajectory ends rising, so only two
  // falls exist and TrajD is their mean.
  const Trajectory t = MakeTrajectory({700, 620, 650, 640, 660});
  const auto h = ProcessTrajectory(t.s);
  ASSERT_TRUE(h);
  ExpectMeans(h->rising, t.rises, t.riseTimes, 650);
  ExpectMeans(h->falling, t.falls, t.fallTimes, 620);
  // A trajectory that never falls is refused.
  EXPECT_FALSE(ProcessTrajectory(MakeTrajectory({50}).s));
}

TEST(VeziduProcessing, NormLambdaWritesZeroWhereTheWhiteBeamIsNotPositive) {
  spectre map = Map("calL", 4, 2, [](int, int) { return 6.0; });
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j)
      map.at(i, j).x = i;
  const spectre wb = Curve("WB", 4, 0, 1, [](double l) {
    return std::vector{2.0, 0.0, -1.0, 3.0}[static_cast<std::size_t>(l)];
  });
  const auto n = NormLambda(map, wb, "normL");
  ASSERT_TRUE(n);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(n->at(0, j).val, 3);
    EXPECT_EQ(n->at(1, j).val, 0);
    EXPECT_EQ(n->at(2, j).val, 0);
    EXPECT_EQ(n->at(3, j).val, 2);
    EXPECT_EQ(n->at(3, j).x, 3);
  }
}

TEST(VeziduProcessing, CalcThetaPutsPixelJInColumnAMinus1MinusJ) {
  const spectre map = Map("normL", 2, 3, [](int i, int j) { return 10 * i + j; });
  Geometry g;
  const auto t = CalcTheta(map, g, "calT");
  ASSERT_TRUE(t);
  const double perPixel = 0.855 / 1920 * (180 / kPi) / 2;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(t->at(i, 2 - j).val, 10 * i + j);
      EXPECT_NEAR(t->at(i, 2 - j).y, perPixel * (119 - j) + 2.1, 1e-12);
    }
  EXPECT_LT(t->at(0, 0).y, t->at(0, 1).y);
  EXPECT_LT(t->at(0, 1).y, t->at(0, 2).y);
}

TEST(VeziduProcessing, MapQzSamplesEachRowAtItsWavelengthAndGivesZeroAtQz0) {
  // Rows of angle 1 and 2 degrees; val = lambda along x.
  spectre calT = Map("calT", 31, 2, [](int i, int) { return 0.5 * i; });
  for (int i = 0; i < 31; ++i)
    for (int j = 0; j < 2; ++j) {
      calT.at(i, j).x = 0.5 * i;
      calT.at(i, j).y = 1 + j;
    }
  const auto q = MapQz(calT, {0, 0.01, 0.1}, "Qz");
  ASSERT_TRUE(q);
  ASSERT_EQ(q->map.nx(), 11);
  ASSERT_EQ(q->map.ny(), 2);
  EXPECT_EQ(q->lastCut.nom, "CH");
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(q->map.at(0, j).val, 0);
    EXPECT_EQ(q->map.at(0, j).y, 1 + j);
    EXPECT_NEAR(q->map.at(5, j).val, Qof(1 + j, 0.05), 1e-9);
  }
}

// Missing inputs stop every command with the window's message.
TEST(VeziduCommands, EveryCommandRefusesAMissingInput) {
  SetLogPath("");
  for (int d = 1; d <= 3; ++d)
    Workspace(d)->clear();
  Runner run;
  const std::vector<std::string> lines = {
      R"(VeziduSimulate[0.2,0.01,3,0.4,0.04,4,"W","R","D"];)",
      R"(VeziduReconstruct[0.2,0.01,3,0.4,0.04,4,0.4,0.04,4,"W","D","Rec"];)",
      R"(VeziduConvolve1D[0.015,11,"R","C1"];)",
      R"(VeziduConvolve2D[0.015,0.02,11,"D","C2"];)",
      R"(VeziduProcessTrajectory["Trajectory"];)",
      R"(VeziduPlotTrajectory["da",24.6,80,119,12450,"TrajI","TrajD",256];)",
      R"(VeziduMapLambda["da","calL",1920,24.6,80,119,12450,"TrajI","TrajD",0,0,0.1,30];)",
      R"(VeziduNormLambda["calL","normL","WB"];)",
      R"(VeziduCalcTheta["normL","calT",1920,0.855,2.1,119];)",
      R"(VeziduMapQz["calT","Qz",0,0.002,0.4];)",
      R"(VeziduALL["da","Qz",1920,0.855,24.6,80,2.1,119,12450,"TrajI","TrajD",0,"WB",0,0.1,30,0,0.002,0.4];)",
  };
  for (const std::string &line : lines) {
    try {
      run.ExecuteLine(line, 0);
      ADD_FAILURE() << line << " ran without its inputs";
    } catch (const std::exception &e) {
      EXPECT_NE(std::string(e.what()).find(kMissingInput), std::string::npos)
          << line << ": " << e.what();
    }
  }
  EXPECT_EQ(Workspace2D().count() + Workspace1D().count(), 0);
}

TEST(VeziduCommands, UpdateStoresQzMinAndQzMax) {
  Runner run;
  run.ExecuteLine(R"(VeziduUpdate[0.2,3,0.4,4,"qmin","qmax"];)", 0);
  EXPECT_NEAR(run.Evaluate("qmin"), 0.02924, 5e-6);
  EXPECT_NEAR(run.Evaluate("qmax"), 4.383, 5e-4);
}

} // namespace
} // namespace dravone

namespace dravone {
namespace {

// The chain recovers the reflectivity that made a synthetic raw map, at every
// (Qz, angle) whose wavelength lies well inside the measured band.
TEST(VeziduChain, RawMapBackToTheReflectivity) {
  namespace syn = vezidu_synthetic;
  const Geometry g;
  const spectre raw = syn::RawMap(g);
  const auto halves = ProcessTrajectory(syn::Trajectory());
  ASSERT_TRUE(halves);
  ASSERT_EQ(halves->rising.nx(), 100);
  const Chain chain = ProcessAll(raw, halves->rising, halves->falling, syn::WhiteBeamCurve(), g,
                                 {0, 0.1, 30}, {0, 0.002, 0.4}, ChainNames{});
  ASSERT_TRUE(chain.complete()) << chain.refusal;
  const spectre &qz = *chain.qzMap;
  ASSERT_EQ(qz.nx(), 201);
  ASSERT_EQ(qz.ny(), syn::kPixels);
  int checked = 0;
  double worst = 0;
  for (int i = 0; i < qz.ny(); ++i)
    for (int k = 1; k < qz.nx(); ++k) {
      const specpoint &p = qz.at(k, i);
      const double lambda = 4 * kPi * std::sin(p.y * kPi / 180) / p.x;
      if (lambda < 2.5 || lambda > 25)
        continue;
      const double want = syn::Reflectivity(p.x);
      worst = std::max(worst, std::abs(p.val - want) / want);
      ++checked;
    }
  EXPECT_GT(checked, 3000);
  EXPECT_LT(worst, 0.02);
}

} // namespace
} // namespace dravone

namespace dravone {
namespace {

// The simulation tab as a sequence with the window's defaults: the simulated
// map gives back its reflectivity bin by bin, and the resolution commands
// keep the sizes of their sources.
TEST(VeziduCommands, SimulationTabAsASequence) {
  SetLogPath("");
  for (int d = 1; d <= 3; ++d)
    Workspace(d)->clear();
  auto refl = [](double q) { return std::exp(-q); };
  Workspace1D().CopySpectre(Curve("Cu20Si", 601, 0, 0.01, refl));
  Workspace1D().CopySpectre(
      Curve("FaisceauBlancULMA", 41, 0, 0.1, [](double l) { return 1 + l * (4 - l); }));
  Runner run;
  for (
      const char *line : {
          R"(VeziduSimulate[0.2,0.01,3,0.4,0.04,4,FaisceauBlancULMA,Cu20Si,"DataVezidu"];)",
          R"(VeziduReconstruct[0.2,0.01,3,0.4,0.04,4,0.4,0.04,4,FaisceauBlancULMA,DataVezidu,"Reconstructed"];)",
          R"(VeziduConvolve1D[0.015,11,Cu20Si,"DataVeziduConv1D"];)",
          R"(VeziduConvolve2D[0.015,0.02,11,DataVezidu,"DataVeziduConv2D"];)",
      })
    run.ExecuteLine(line, 0);
  const spectre *map = Workspace2D().find("DataVezidu");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->nx(), 91);
  EXPECT_EQ(map->ny(), 281);
  const spectre *rec = Workspace1D().find("Reconstructed");
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->nx(), 91);
  int filled = 0;
  for (int b = 0; b < rec->nx(); ++b) {
    const double centre = 0.4 + 0.04 * b;
    if (rec->at(b).val == 0)
      continue;
    ++filled;
    EXPECT_NEAR(rec->at(b).x, centre, 0.02 + 1e-12) << b;
    EXPECT_NEAR(rec->at(b).val, refl(centre), 0.025 * refl(centre)) << b;
  }
  EXPECT_GT(filled, 80);
  ASSERT_NE(Workspace1D().find("DataVeziduConv1D"), nullptr);
  EXPECT_EQ(Workspace1D().find("DataVeziduConv1D")->nx(), 601);
  EXPECT_EQ(Workspace1D().find("Resolution")->nx(), 11);
  ASSERT_NE(Workspace2D().find("DataVeziduConv2D"), nullptr);
  EXPECT_EQ(Workspace2D().find("DataVeziduConv2D")->nx(), 91);
  EXPECT_EQ(Workspace2D().find("DataVeziduConv2D")->ny(), 281);
  EXPECT_EQ(Workspace2D().find("Resolution")->ny(), 11);
  for (int d = 1; d <= 3; ++d)
    Workspace(d)->clear();
}

} // namespace
} // namespace dravone

namespace dravone {
namespace {

bool Has(int dimension, const char *name) { return Workspace(dimension)->find(name) != nullptr; }

// A refused command logs why, makes nothing and removes the result of the
// name it was asked for, so that the result of an earlier run cannot pass for
// it. "ALL" stops at the refused step: the maps made before it are fresh and
// kept, those of the refused step and after it are removed.
TEST(VeziduCommands, ARefusalLeavesNoStaleResultAndStopsTheChain) {
  namespace syn = vezidu_synthetic;
  SetLogPath("");
  std::vector<std::string> log;
  SetLogListener([&log](std::string_view line) { log.emplace_back(line); });
  for (int d = 1; d <= 3; ++d)
    Workspace(d)->clear();
  Workspace2D().CopySpectre(syn::RawMap(Geometry{}));
  Workspace1D().CopySpectre(syn::Trajectory());
  Workspace1D().CopySpectre(syn::WhiteBeamCurve());
  Workspace1D().CopySpectre(Curve("Cu20Si", 601, 0, 0.01, [](double q) { return 1 / (1 + q); }));
  Runner run;
  run.ExecuteLine("VeziduProcessTrajectory[Trajectory];", 0);
  auto all = [](const char *lambdaStep, const char *qzStep) {
    return std::string("VeziduALL[da12345,\"Qz\",1920,0.855,24.6,80,2.1,119,12450,TrajI,TrajD,0,"
                       "WhiteBeamULMA,0,") +
           lambdaStep + ",30,0," + qzStep + ",0.4];";
  };
  struct Case {
    const char *lambdaStep, *qzStep;
    int kept; // maps of the chain still there, in the order calL, normL, calT, Qz
    const char *logged;
  };
  const char *maps[] = {"calL", "normL", "calT", "Qz"};
  for (const Case c : {Case{"0.1", "0", 3, "!! MapQz: the Qz range 0, 0, 0.4 gives no grid"},
                       Case{"-0.1", "0.002", 0, "!! MapLambda: the lambda range 0, -0.1, 30"}}) {
    run.ExecuteLine(all("0.1", "0.002"), 0);
    for (const char *m : maps)
      ASSERT_TRUE(Has(2, m)) << m;
    log.clear();
    run.ExecuteLine(all(c.lambdaStep, c.qzStep), 0);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Has(2, maps[i]), i < c.kept) << maps[i] << " after " << c.logged;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(c.logged, 0), 0u) << log[0];
  }
  EXPECT_TRUE(Has(2, "da12345")); // the inputs stay

  // "Simul VEZIDU" with a lambda step of 0 after a run that made the map.
  const std::string simulate =
      "VeziduSimulate[0.2,%,3,0.4,0.04,4,WhiteBeamULMA,Cu20Si,\"DataVezidu\"];";
  auto with = [&](const char *step) {
    std::string line = simulate;
    return line.replace(line.find('%'), 1, step);
  };
  run.ExecuteLine(with("0.01"), 0);
  ASSERT_TRUE(Has(2, "DataVezidu"));
  log.clear();
  run.ExecuteLine(with("0"), 0);
  EXPECT_FALSE(Has(2, "DataVezidu"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "!! SimulateMap: the lambda range 0.2, 0, 3 gives no grid");
  // A result named as the input it was computed from is never removed.
  run.ExecuteLine(R"(VeziduConvolve1D[0.015,100000000,Cu20Si,"Cu20Si"];)", 0);
  EXPECT_TRUE(Has(1, "Cu20Si"));
  SetLogListener({});
  for (int d = 1; d <= 3; ++d)
    Workspace(d)->clear();
}

} // namespace
} // namespace dravone
