// Sequence commands of the VezIDU chain. Each takes the parameters of the
// VezIDU window it needs, in the order of the window's fields. A missing input
// spectrum stops the run with the window's message (after a "!! " line naming
// it); an empty one, a range that gives no grid or a kernel longer than its
// data is refused with a "!! " line, makes nothing and removes the result of
// that name, which would otherwise pass for the one asked for.
#include "tools/commands_vezidu.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "interp/expression_parser.h"
#include "interp/publish.h"
#include "interp/runner.h"
#include "io/text.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/op_guards.h"

namespace dravone {

namespace vezidu {

namespace {

// A copy of the input `name` of workspace `dimension`, for a job that may run
// while the workspaces change.
spectre Require(int dimension, const std::string &name, std::string_view command) {
  const spectre *s = Workspace(dimension)->find(name);
  if (!s) {
    guards::Refuse(command, "no spectrum named " + name);
    throw std::runtime_error(std::string(kMissingInput));
  }
  return *s;
}

Range RangeAt(const CommandArgs &a, int first) {
  return {a.value(first), a.value(first + 1), a.value(first + 2)};
}

// A job's result once its operation has answered: the outputs when it gave
// them, otherwise the refusal and the stale results.
struct Finisher {
  JobResult r;
  void Input(int dimension, std::string name) { r.inputs.push_back({dimension, std::move(name)}); }
  void Output(int dimension, spectre &&s) { r.outputs.push_back({dimension, std::move(s)}); }
  JobResult Refused(std::string reason, std::initializer_list<Named> stale) {
    r.refusal = std::move(reason);
    r.stale.assign(stale);
    return std::move(r);
  }
};

// lambda min, step, max, theta min, step, max, white beam, reflectivity, result 2D
Job SimulateJob(const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduSimulate";
  spectre wb = Require(1, a.text(7), cmd);
  spectre refl = Require(1, a.text(8), cmd);
  return [wb = std::move(wb), refl = std::move(refl), lambda = RangeAt(a, 1), theta = RangeAt(a, 4),
          name = a.text(9)](const Progress &progress) {
    Finisher f;
    f.Input(1, wb.nom);
    f.Input(1, refl.nom);
    auto map = SimulateMap(refl, wb, lambda, theta, name, progress);
    if (!map)
      return f.Refused(map.refusal(), {{2, name}});
    f.Output(2, std::move(*map));
    return std::move(f.r);
  };
}

// lambda min, step, max, theta min, step, max, Qz min, step, max, white beam,
// data 2D, result 1D
Job ReconstructJob(const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduReconstruct";
  spectre wb = Require(1, a.text(10), cmd);
  spectre data = Require(2, a.text(11), cmd);
  return [wb = std::move(wb), data = std::move(data), lambda = RangeAt(a, 1), theta = RangeAt(a, 4),
          qz = RangeAt(a, 7), name = a.text(12)](const Progress &progress) {
    Finisher f;
    f.Input(1, wb.nom);
    auto curve = ReconstructReflectivity(data, wb, lambda, theta, qz, name, progress);
    if (!curve)
      return f.Refused(curve.refusal(), {{1, name}});
    f.Output(1, std::move(*curve));
    return std::move(f.r);
  };
}

// dT, nPts, reflectivity 1D, result 1D
Job Convolve1DJob(const CommandArgs &a) {
  spectre refl = Require(1, a.text(3), "VeziduConvolve1D");
  return [refl = std::move(refl), sigma = a.value(1), n = a.integer(2),
          name = a.text(4)](const Progress &progress) {
    Finisher f;
    f.Input(1, refl.nom);
    auto s = Convolve1D(refl, sigma, n, name, progress);
    if (!s)
      return f.Refused(s.refusal(), {{1, name}});
    f.Output(1, std::move(s->kernel));
    f.Output(1, std::move(s->result));
    return std::move(f.r);
  };
}

// dT, dl/l, nPts, data 2D, result 2D
Job Convolve2DJob(const CommandArgs &a) {
  spectre data = Require(2, a.text(4), "VeziduConvolve2D");
  return [data = std::move(data), sigmaX = a.value(1), sigmaY = a.value(2), n = a.integer(3),
          name = a.text(5)](const Progress &progress) {
    Finisher f;
    f.Input(2, data.nom);
    auto s = Convolve2D(data, sigmaX, sigmaY, n, name, progress);
    if (!s)
      return f.Refused(s.refusal(), {{2, name}});
    f.Output(2, std::move(s->kernel));
    f.Output(2, std::move(s->result));
    return std::move(f.r);
  };
}

// trajectory 1D; the half-periods are "TrajI" and "TrajD"
Job ProcessTrajectoryJob(const CommandArgs &a) {
  spectre t = Require(1, a.text(1), "VeziduProcessTrajectory");
  return [t = std::move(t)](const Progress &) {
    Finisher f;
    f.Input(1, t.nom);
    auto h = ProcessTrajectory(t);
    if (!h)
      return f.Refused(h.refusal(),
                       {{1, std::string(kRisingName)}, {1, std::string(kFallingName)}});
    f.Output(1, std::move(h->rising));
    f.Output(1, std::move(h->falling));
    return std::move(f.r);
  };
}

// raw 2D, pixel size (MA), channel width, PixCal, MAcal, increasing,
// decreasing, channel 0 (decreasing)
Job PlotTrajectoryJob(const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduPlotTrajectory";
  spectre rising = Require(1, a.text(6), cmd);
  spectre falling = Require(1, a.text(7), cmd);
  spectre raw = Require(2, a.text(1), cmd);
  Geometry g;
  g.pixelSizeMA = a.value(2);
  g.channelWidth = a.value(3);
  g.pixCal = a.value(4);
  g.maCal = a.value(5);
  g.channel0R = a.value(8);
  return [rising = std::move(rising), falling = std::move(falling), raw = std::move(raw),
          g](const Progress &) {
    Finisher f;
    f.Input(2, raw.nom);
    if (auto why = EmptyInputRefusal("VeziduPlotTrajectory", {&rising, &falling}))
      return f.Refused(std::move(*why), {{2, "Trajectoire"}});
    spectre fallingInverse = InverseTrajectory(falling);
    auto marked = PlotTrajectory(raw, fallingInverse, g);
    if (!marked)
      return f.Refused(marked.refusal(), {{2, "Trajectoire"}});
    f.Output(1, InverseTrajectory(rising));
    f.Output(1, std::move(fallingInverse));
    f.Output(2, std::move(*marked));
    return std::move(f.r);
  };
}

// raw 2D, result 2D, distance, pixel size (MA), channel width, PixCal, MAcal,
// increasing, decreasing, channel 0 (increasing), lambda min, step, max
Job MapLambdaJob(const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduMapLambda";
  spectre rising = Require(1, a.text(8), cmd);
  spectre falling = Require(1, a.text(9), cmd);
  spectre raw = Require(2, a.text(1), cmd);
  Geometry g;
  g.distance = a.value(3);
  g.pixelSizeMA = a.value(4);
  g.channelWidth = a.value(5);
  g.pixCal = a.value(6);
  g.maCal = a.value(7);
  g.channel0A = a.value(10);
  return [rising = std::move(rising), falling = std::move(falling), raw = std::move(raw), g,
          lambda = RangeAt(a, 11), name = a.text(2)](const Progress &progress) {
    Finisher f;
    f.Input(2, raw.nom);
    if (auto why = EmptyInputRefusal("VeziduMapLambda", {&rising, &falling}))
      return f.Refused(std::move(*why), {{2, name}});
    spectre risingInverse = InverseTrajectory(rising);
    auto mapped = MapLambda(raw, risingInverse, g, lambda, name, progress);
    if (!mapped)
      return f.Refused(mapped.refusal(), {{2, name}});
    f.Output(1, std::move(risingInverse));
    f.Output(1, InverseTrajectory(falling));
    f.Output(1, std::move(mapped->lastCut));
    f.Output(2, std::move(mapped->map));
    return std::move(f.r);
  };
}

// lambda map 2D, result 2D, white beam 1D
Job NormLambdaJob(const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduNormLambda";
  spectre map = Require(2, a.text(1), cmd);
  spectre wb = Require(1, a.text(3), cmd);
  return [map = std::move(map), wb = std::move(wb), name = a.text(2)](const Progress &progress) {
    Finisher f;
    f.Input(2, map.nom);
    auto norm = NormLambda(map, wb, name, progress);
    if (!norm)
      return f.Refused(norm.refusal(), {{2, name}});
    f.Output(2, std::move(*norm));
    return std::move(f.r);
  };
}

// normalised map 2D, result 2D, distance, pixel size, Tical, PixCal
Job CalcThetaJob(const CommandArgs &a) {
  spectre map = Require(2, a.text(1), "VeziduCalcTheta");
  Geometry g;
  g.distance = a.value(3);
  g.pixelSize = a.value(4);
  g.tiCal = a.value(5);
  g.pixCal = a.value(6);
  return [map = std::move(map), g, name = a.text(2)](const Progress &progress) {
    Finisher f;
    f.Input(2, map.nom);
    auto theta = CalcTheta(map, g, name, progress);
    if (!theta)
      return f.Refused(theta.refusal(), {{2, name}});
    f.Output(2, std::move(*theta));
    return std::move(f.r);
  };
}

// angle map 2D, result 2D, Qz min, step, max
Job MapQzJob(const CommandArgs &a) {
  spectre map = Require(2, a.text(1), "VeziduMapQz");
  return [map = std::move(map), qz = RangeAt(a, 3), name = a.text(2)](const Progress &progress) {
    Finisher f;
    f.Input(2, map.nom);
    auto mapped = MapQz(map, qz, name, progress);
    if (!mapped)
      return f.Refused(mapped.refusal(), {{2, name}});
    f.Output(1, std::move(mapped->lastCut));
    f.Output(2, std::move(mapped->map));
    return std::move(f.r);
  };
}

Job AllJob(const CommandArgs &a) {
  ChainNames names;
  names.qzMap = a.text(2);
  return PrepareChainJob(a, names);
}

struct JobEntry {
  std::string_view name;
  Job (*prepare)(const CommandArgs &);
};

constexpr JobEntry kJobs[] = {
    {"VeziduSimulate", SimulateJob},
    {"VeziduReconstruct", ReconstructJob},
    {"VeziduConvolve1D", Convolve1DJob},
    {"VeziduConvolve2D", Convolve2DJob},
    {"VeziduProcessTrajectory", ProcessTrajectoryJob},
    {"VeziduPlotTrajectory", PlotTrajectoryJob},
    {"VeziduMapLambda", MapLambdaJob},
    {"VeziduNormLambda", NormLambdaJob},
    {"VeziduCalcTheta", CalcThetaJob},
    {"VeziduMapQz", MapQzJob},
    {"VeziduALL", AllJob},
};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The routine of a sequence line: the job runs at once on the runner's thread.
template <Job (*Prepare)(const CommandArgs &)> void RunNow(Runner &, const CommandArgs &a) {
  FinishJob(Prepare(a)({}));
}

} // namespace

// raw 2D, result 2D, distance, pixel size, pixel size (MA), channel width,
// Tical, PixCal, MAcal, increasing, decreasing, channel 0 (increasing), white
// beam, lambda min, step, max, Qz min, step, max.
Job PrepareChainJob(const CommandArgs &a, const ChainNames &names) {
  constexpr std::string_view cmd = "VeziduALL";
  spectre rising = Require(1, a.text(10), cmd);
  spectre falling = Require(1, a.text(11), cmd);
  spectre raw = Require(2, a.text(1), cmd);
  spectre wb = Require(1, a.text(13), cmd);
  Geometry g;
  g.distance = a.value(3);
  g.pixelSize = a.value(4);
  g.pixelSizeMA = a.value(5);
  g.channelWidth = a.value(6);
  g.tiCal = a.value(7);
  g.pixCal = a.value(8);
  g.maCal = a.value(9);
  g.channel0A = a.value(12);
  return [rising = std::move(rising), falling = std::move(falling), raw = std::move(raw),
          wb = std::move(wb), g, lambda = RangeAt(a, 14), qz = RangeAt(a, 17),
          names](const Progress &progress) {
    Finisher f;
    f.Input(2, raw.nom);
    if (auto why = EmptyInputRefusal("VeziduALL", {&rising, &falling, &wb}))
      return f.Refused(
          std::move(*why),
          {{2, names.lambdaMap}, {2, names.normalised}, {2, names.thetaMap}, {2, names.qzMap}});
    Chain c = ProcessAll(raw, rising, falling, wb, g, lambda, qz, names, progress);
    f.Output(1, std::move(c.risingInverse));
    f.Output(1, std::move(c.fallingInverse));
    if (c.lastCut)
      f.Output(1, std::move(*c.lastCut));
    // The maps in the chain's order; the first missing one was refused and
    // it and the later ones are out of date.
    const std::pair<std::optional<spectre> *, const std::string *> steps[] = {
        {&c.lambdaMap, &names.lambdaMap},
        {&c.normalised, &names.normalised},
        {&c.thetaMap, &names.thetaMap},
        {&c.qzMap, &names.qzMap}};
    for (const auto &[map, name] : steps) {
      if (*map)
        f.Output(2, std::move(**map));
      else
        f.r.stale.push_back({2, *name});
    }
    f.r.refusal = std::move(c.refusal);
    return std::move(f.r);
  };
}

Job PrepareJob(std::string_view command, const CommandArgs &a) {
  for (const JobEntry &e : kJobs)
    if (SameName(e.name, command))
      return e.prepare(a);
  throw std::logic_error("no VezIDU command " + std::string(command));
}

void FinishJob(JobResult &&r) {
  if (!r.refusal.empty()) {
    LogLine("!! " + r.refusal);
    for (const Named &s : r.stale) {
      spectlist &ws = *Workspace(s.dimension);
      const int slot = ws.IndexOf(s.name);
      const bool isInput = std::any_of(r.inputs.begin(), r.inputs.end(), [&](const Named &in) {
        return in.dimension == s.dimension && ws.IndexOf(in.name) == slot;
      });
      if (!isInput)
        ws.FreeSlot(slot);
    }
  }
  for (Output &o : r.outputs)
    PublishSpectrum(*Workspace(o.dimension), std::move(o.spectrum));
}

} // namespace vezidu

namespace {

void StoreOrLog(Runner &run, const std::string &variable, std::string_view what, double value) {
  if (variable.empty())
    LogLine(std::string(what) + " = " + FormatG15(value));
  else
    run.Parser1().assignVariable(variable, value);
}

// lambda min, lambda max, theta min, theta max, QzMin variable, QzMax variable
void UpdateCommand(Runner &run, const CommandArgs &a) {
  const auto [qMin, qMax] = vezidu::QzLimits(a.value(1), a.value(2), a.value(3), a.value(4));
  StoreOrLog(run, a.text(5), "QzMin", qMin);
  StoreOrLog(run, a.text(6), "QzMax", qMax);
}

} // namespace

void RegisterVeziduCommands(CommandTable &t) {
  using namespace vezidu;
  t.Add("VeziduUpdate", UpdateCommand);
  t.Add("VeziduSimulate", RunNow<SimulateJob>);
  t.Add("VeziduReconstruct", RunNow<ReconstructJob>);
  t.Add("VeziduConvolve1D", RunNow<Convolve1DJob>);
  t.Add("VeziduConvolve2D", RunNow<Convolve2DJob>);
  t.Add("VeziduProcessTrajectory", RunNow<ProcessTrajectoryJob>);
  t.Add("VeziduPlotTrajectory", RunNow<PlotTrajectoryJob>);
  t.Add("VeziduMapLambda", RunNow<MapLambdaJob>);
  t.Add("VeziduNormLambda", RunNow<NormLambdaJob>);
  t.Add("VeziduCalcTheta", RunNow<CalcThetaJob>);
  t.Add("VeziduMapQz", RunNow<MapQzJob>);
  t.Add("VeziduALL", RunNow<AllJob>);
}

} // namespace dravone
