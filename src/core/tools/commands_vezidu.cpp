// Sequence commands of the VezIDU chain. Each takes the parameters of the
// VezIDU window it needs, in the order of the window's fields. A missing input
// spectrum stops the run with the window's message (after a "!! " line naming
// it); an empty one or a range that gives no grid is refused with a "!! "
// line and makes nothing.
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "interp/command_table.h"
#include "interp/expression_parser.h"
#include "interp/publish.h"
#include "interp/runner.h"
#include "io/text.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/op_guards.h"
#include "tools/vezidu.h"

namespace dravone {

namespace {

using vezidu::Geometry;
using vezidu::Range;

const spectre &Require(const spectlist &ws, const std::string &name, std::string_view command) {
  const spectre *s = ws.find(name);
  if (!s) {
    guards::Refuse(command, "no spectrum named " + name);
    throw std::runtime_error(std::string(vezidu::kMissingInput));
  }
  return *s;
}

// Whether every input has points; a "!! " line for the first that has none.
bool Usable(std::string_view command, std::initializer_list<const spectre *> inputs) {
  for (const spectre *s : inputs)
    if (!guards::UsableOrRefuse(command, *s))
      return false;
  return true;
}

Range RangeAt(const CommandArgs &a, int first) {
  return {a.value(first), a.value(first + 1), a.value(first + 2)};
}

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

// lambda min, step, max, theta min, step, max, white beam, reflectivity, result 2D
void SimulateCommand(Runner &, const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduSimulate";
  const spectre &wb = Require(Workspace1D(), a.text(7), cmd);
  const spectre &refl = Require(Workspace1D(), a.text(8), cmd);
  PublishSpectrum(Workspace2D(),
                  vezidu::SimulateMap(refl, wb, RangeAt(a, 1), RangeAt(a, 4), a.text(9)));
}

// lambda min, step, max, theta min, step, max, Qz min, step, max, white beam,
// data 2D, result 1D
void ReconstructCommand(Runner &, const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduReconstruct";
  const spectre &wb = Require(Workspace1D(), a.text(10), cmd);
  const spectre &data = Require(Workspace2D(), a.text(11), cmd);
  PublishSpectrum(Workspace1D(),
                  vezidu::ReconstructReflectivity(data, wb, RangeAt(a, 1), RangeAt(a, 4),
                                                  RangeAt(a, 7), a.text(12)));
}

// dT, nPts, reflectivity 1D, result 1D
void Convolve1DCommand(Runner &, const CommandArgs &a) {
  const spectre &refl = Require(Workspace1D(), a.text(3), "VeziduConvolve1D");
  if (auto s = vezidu::Convolve1D(refl, a.value(1), a.integer(2), a.text(4))) {
    PublishSpectrum(Workspace1D(), std::move(s->kernel));
    PublishSpectrum(Workspace1D(), std::move(s->result));
  }
}

// dT, dl/l, nPts, data 2D, result 2D
void Convolve2DCommand(Runner &, const CommandArgs &a) {
  const spectre &data = Require(Workspace2D(), a.text(4), "VeziduConvolve2D");
  if (auto s = vezidu::Convolve2D(data, a.value(1), a.value(2), a.integer(3), a.text(5))) {
    PublishSpectrum(Workspace2D(), std::move(s->kernel));
    PublishSpectrum(Workspace2D(), std::move(s->result));
  }
}

// trajectory 1D; the half-periods are "TrajI" and "TrajD"
void ProcessTrajectoryCommand(Runner &, const CommandArgs &a) {
  const spectre &t = Require(Workspace1D(), a.text(1), "VeziduProcessTrajectory");
  if (auto h = vezidu::ProcessTrajectory(t)) {
    PublishSpectrum(Workspace1D(), std::move(h->rising));
    PublishSpectrum(Workspace1D(), std::move(h->falling));
  }
}

// raw 2D, pixel size (MA), channel width, PixCal, MAcal, increasing,
// decreasing, channel 0 (decreasing)
void PlotTrajectoryCommand(Runner &, const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduPlotTrajectory";
  const spectre &rising = Require(Workspace1D(), a.text(6), cmd);
  const spectre &falling = Require(Workspace1D(), a.text(7), cmd);
  const spectre &raw = Require(Workspace2D(), a.text(1), cmd);
  if (!Usable(cmd, {&rising, &falling, &raw}))
    return;
  Geometry g;
  g.pixelSizeMA = a.value(2);
  g.channelWidth = a.value(3);
  g.pixCal = a.value(4);
  g.maCal = a.value(5);
  g.channel0R = a.value(8);
  spectre risingInverse = vezidu::InverseTrajectory(rising);
  spectre fallingInverse = vezidu::InverseTrajectory(falling);
  auto marked = vezidu::PlotTrajectory(raw, fallingInverse, g);
  PublishSpectrum(Workspace1D(), std::move(risingInverse));
  PublishSpectrum(Workspace1D(), std::move(fallingInverse));
  PublishSpectrum(Workspace2D(), std::move(marked));
}

// raw 2D, result 2D, distance, pixel size (MA), channel width, PixCal, MAcal,
// increasing, decreasing, channel 0 (increasing), lambda min, step, max
void MapLambdaCommand(Runner &, const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduMapLambda";
  const spectre &rising = Require(Workspace1D(), a.text(8), cmd);
  const spectre &falling = Require(Workspace1D(), a.text(9), cmd);
  const spectre &raw = Require(Workspace2D(), a.text(1), cmd);
  if (!Usable(cmd, {&rising, &falling, &raw}))
    return;
  Geometry g;
  g.distance = a.value(3);
  g.pixelSizeMA = a.value(4);
  g.channelWidth = a.value(5);
  g.pixCal = a.value(6);
  g.maCal = a.value(7);
  g.channel0A = a.value(10);
  spectre risingInverse = vezidu::InverseTrajectory(rising);
  spectre fallingInverse = vezidu::InverseTrajectory(falling);
  auto mapped = vezidu::MapLambda(raw, risingInverse, g, RangeAt(a, 11), a.text(2));
  PublishSpectrum(Workspace1D(), std::move(risingInverse));
  PublishSpectrum(Workspace1D(), std::move(fallingInverse));
  if (mapped) {
    PublishSpectrum(Workspace1D(), std::move(mapped->lastCut));
    PublishSpectrum(Workspace2D(), std::move(mapped->map));
  }
}

// lambda map 2D, result 2D, white beam 1D
void NormLambdaCommand(Runner &, const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduNormLambda";
  const spectre &map = Require(Workspace2D(), a.text(1), cmd);
  const spectre &wb = Require(Workspace1D(), a.text(3), cmd);
  PublishSpectrum(Workspace2D(), vezidu::NormLambda(map, wb, a.text(2)));
}

// normalised map 2D, result 2D, distance, pixel size, Tical, PixCal
void CalcThetaCommand(Runner &, const CommandArgs &a) {
  const spectre &map = Require(Workspace2D(), a.text(1), "VeziduCalcTheta");
  Geometry g;
  g.distance = a.value(3);
  g.pixelSize = a.value(4);
  g.tiCal = a.value(5);
  g.pixCal = a.value(6);
  PublishSpectrum(Workspace2D(), vezidu::CalcTheta(map, g, a.text(2)));
}

// angle map 2D, result 2D, Qz min, step, max
void MapQzCommand(Runner &, const CommandArgs &a) {
  const spectre &map = Require(Workspace2D(), a.text(1), "VeziduMapQz");
  if (auto mapped = vezidu::MapQz(map, RangeAt(a, 3), a.text(2))) {
    PublishSpectrum(Workspace1D(), std::move(mapped->lastCut));
    PublishSpectrum(Workspace2D(), std::move(mapped->map));
  }
}

// raw 2D, result 2D, distance, pixel size, pixel size (MA), channel width,
// Tical, PixCal, MAcal, increasing, decreasing, channel 0 (increasing), white
// beam, lambda min, step, max, Qz min, step, max. The intermediate maps are
// "calL", "normL" and "calT" (the line holds at most 19 arguments).
void AllCommand(Runner &, const CommandArgs &a) {
  constexpr std::string_view cmd = "VeziduALL";
  const spectre &rising = Require(Workspace1D(), a.text(10), cmd);
  const spectre &falling = Require(Workspace1D(), a.text(11), cmd);
  const spectre &raw = Require(Workspace2D(), a.text(1), cmd);
  const spectre &wb = Require(Workspace1D(), a.text(13), cmd);
  if (!Usable(cmd, {&rising, &falling, &raw, &wb}))
    return;
  Geometry g;
  g.distance = a.value(3);
  g.pixelSize = a.value(4);
  g.pixelSizeMA = a.value(5);
  g.channelWidth = a.value(6);
  g.tiCal = a.value(7);
  g.pixCal = a.value(8);
  g.maCal = a.value(9);
  g.channel0A = a.value(12);
  vezidu::ChainNames names;
  names.qzMap = a.text(2);
  auto chain =
      vezidu::ProcessAll(raw, rising, falling, wb, g, RangeAt(a, 14), RangeAt(a, 17), names);
  if (!chain)
    return;
  PublishSpectrum(Workspace1D(), std::move(chain->risingInverse));
  PublishSpectrum(Workspace1D(), std::move(chain->fallingInverse));
  PublishSpectrum(Workspace1D(), std::move(chain->lastCut));
  PublishSpectrum(Workspace2D(), std::move(chain->lambdaMap));
  PublishSpectrum(Workspace2D(), std::move(chain->normalised));
  PublishSpectrum(Workspace2D(), std::move(chain->thetaMap));
  PublishSpectrum(Workspace2D(), std::move(chain->qzMap));
}

} // namespace

void RegisterVeziduCommands(CommandTable &t) {
  t.Add("VeziduUpdate", UpdateCommand);
  t.Add("VeziduSimulate", SimulateCommand);
  t.Add("VeziduReconstruct", ReconstructCommand);
  t.Add("VeziduConvolve1D", Convolve1DCommand);
  t.Add("VeziduConvolve2D", Convolve2DCommand);
  t.Add("VeziduProcessTrajectory", ProcessTrajectoryCommand);
  t.Add("VeziduPlotTrajectory", PlotTrajectoryCommand);
  t.Add("VeziduMapLambda", MapLambdaCommand);
  t.Add("VeziduNormLambda", NormLambdaCommand);
  t.Add("VeziduCalcTheta", CalcThetaCommand);
  t.Add("VeziduMapQz", MapQzCommand);
  t.Add("VeziduALL", AllCommand);
}

} // namespace dravone
