// Sequence commands: reshaping and resampling. The commands that read several
// spectra or files keep the step timer off while they work. Warnings that let
// an operation go on ("Spectra sizes are not compatible!" ...) go to the
// warning sink: a box in the application, a "!! " log line without it.
#include "interp/command_table.h"
#include "interp/publish.h"
#include "interp/runner.h"
#include "interp/script_files.h"
#include "io/native_files.h"
#include "model/log.h"
#include "model/warning.h"
#include "ops/op_guards.h"
#include "ops/reshape.h"

namespace dravone {

namespace {

void ShowWarnings(const std::vector<std::string> &warnings) {
  for (const std::string &w : warnings)
    Warn(w);
}

// The spectrum `name`, or nullptr after a "!! " line naming the command.
const spectre *Named(spectlist &ws, std::string_view name, std::string_view command) {
  return guards::FindOrRefuse(ws, name, command);
}
spectre *NamedForChange(spectlist &ws, std::string_view name, std::string_view command) {
  return const_cast<spectre *>(Named(ws, name, command));
}

// Logs the warnings and publishes the result, when there is one.
void PublishWithWarnings(spectlist &ws, ResultWithWarnings &&r) {
  ShowWarnings(r.warnings);
  PublishSpectrum(ws, std::move(r.result));
}

// directory, base, first, step, last, suffix, result
void Concat1DCommand(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  // The directory is taken in the working directory like any script file name.
  const std::string dir =
      a.text(1).empty() && !WorkDir().empty() ? WorkDir() + "/" : ScriptPath(a.text(1));
  PublishSpectrum(Workspace2D(), Concat1D(dir, a.text(2), a.value(3), a.value(4), a.value(5),
                                          a.text(6), a.text(7), LoadSpectreFile));
}

void Concat2DCommand(Runner &run, const CommandArgs &a) { // a, b, result
  const auto hold = run.HoldTimer();
  spectlist &ws = Workspace2D();
  const spectre *sa = Named(ws, a.text(1), "concat2D");
  const spectre *sb = Named(ws, a.text(2), "concat2D");
  if (sa && sb)
    PublishWithWarnings(ws, Concat2D(*sa, *sb, a.text(3)));
}

void Extract1DCommand(Runner &, const CommandArgs &a) { // source, x1, x2, result
  spectlist &ws = Workspace1D();
  if (const spectre *s = Named(ws, a.text(1), "extract1D"))
    PublishSpectrum(ws, Extract1D(*s, a.value(2), a.value(3), a.text(4)));
}

void Extract2DCommand(Runner &, const CommandArgs &a) { // source, x1, x2, y1, y2, result
  spectlist &ws = Workspace2D();
  if (const spectre *s = Named(ws, a.text(1), "extract2D"))
    PublishSpectrum(ws, Extract2D(*s, a.value(2), a.value(3), a.value(4), a.value(5), a.text(6)));
}

void RowCommand(Runner &run, const CommandArgs &a) { // source, result
  const auto hold = run.HoldTimer();
  if (const spectre *s = Named(Workspace1D(), a.text(1), "Convert1Dto2Drow"))
    PublishSpectrum(Workspace2D(), Convert1Dto2Drow(*s, a.text(2)));
}

void RowYCommand(Runner &run, const CommandArgs &a) { // source, result, y, y type
  const auto hold = run.HoldTimer();
  if (const spectre *s = Named(Workspace1D(), a.text(1), "Convert1Dto2DrowY"))
    PublishSpectrum(Workspace2D(), Convert1Dto2DrowY(*s, a.text(2), a.value(3), a.text(4)));
}

void ColCommand(Runner &run, const CommandArgs &a) { // source, result
  const auto hold = run.HoldTimer();
  if (const spectre *s = Named(Workspace1D(), a.text(1), "Convert1Dto2Dcol"))
    PublishSpectrum(Workspace2D(), Convert1Dto2Dcol(*s, a.text(2)));
}

// The grown map replaces the map.
template <typename Grow>
void GrowCommand(Runner &run, const CommandArgs &a, const char *command, Grow &&grow) {
  const auto hold = run.HoldTimer();
  spectlist &ws = Workspace2D();
  const spectre *map = Named(ws, a.text(1), command);
  const spectre *curve = Named(Workspace1D(), a.text(2), command);
  if (map && curve)
    PublishWithWarnings(ws, grow(*map, *curve));
}

void AppendColCommand(Runner &run, const CommandArgs &a) { // map, curve
  GrowCommand(run, a, "appendCol",
              [](const spectre &m, const spectre &c) { return AppendCol(m, c); });
}

void AppendRowCommand(Runner &run, const CommandArgs &a) { // map, curve
  GrowCommand(run, a, "appendRow",
              [](const spectre &m, const spectre &c) { return AppendRow(m, c); });
}

void AppendRowYCommand(Runner &run, const CommandArgs &a) { // map, curve, y
  GrowCommand(run, a, "appendRowY",
              [&](const spectre &m, const spectre &c) { return AppendRowY(m, c, a.value(3)); });
}

void Resize1DCommand(Runner &run, const CommandArgs &a) { // source, x1, x2, result
  const auto hold = run.HoldTimer();
  spectlist &ws = Workspace1D();
  if (const spectre *s = Named(ws, a.text(1), "resize1D"))
    PublishSpectrum(ws, Resize1D(*s, a.value(2), a.value(3), a.text(4)));
}

void Resample1DCommand(Runner &run, const CommandArgs &a) { // source, step, result
  const auto hold = run.HoldTimer();
  spectlist &ws = Workspace1D();
  if (const spectre *s = Named(ws, a.text(1), "resample1D"))
    PublishSpectrum(ws, Resample1D(*s, a.value(2), a.text(3)));
}

// Resample, Resample2D and setX1D pass over a missing source in silence.
void ResampleCommand(Runner &, const CommandArgs &a) { // source, step, result
  spectlist &ws = Workspace1D();
  if (const spectre *s = ws.find(a.text(1)))
    PublishSpectrum(ws, Resample(*s, a.value(2), a.text(3)));
}

void Resample2DCommand(Runner &, const CommandArgs &a) { // source, step x, step y, result
  spectlist &ws = Workspace2D();
  if (const spectre *s = ws.find(a.text(1)))
    PublishSpectrum(ws, Resample2D(*s, a.value(2), a.value(3), a.text(4)));
}

void SetX1DCommand(Runner &, const CommandArgs &a) { // name, origin, step, type
  if (spectre *s = Workspace1D().find(a.text(1)))
    SetX1D(*s, a.value(2), a.value(3), a.text(4));
}

void SetX2DCommand(Runner &, const CommandArgs &a) {
  if (spectre *s = NamedForChange(Workspace2D(), a.text(1), "setX2D"))
    SetX2D(*s, a.value(2), a.value(3), a.text(4));
}

void SetY2DCommand(Runner &, const CommandArgs &a) {
  if (spectre *s = NamedForChange(Workspace2D(), a.text(1), "setY2D"))
    SetY2D(*s, a.value(2), a.value(3), a.text(4));
}

void FlipUDCommand(Runner &, const CommandArgs &a) {
  if (spectre *s = NamedForChange(Workspace2D(), a.text(1), "FlipUD"))
    FlipUD(*s);
}

void FlipLRCommand(Runner &, const CommandArgs &a) {
  if (spectre *s = NamedForChange(Workspace2D(), a.text(1), "FlipLR"))
    FlipLR(*s);
}

void RaboutageCommand(Runner &, const CommandArgs &a) { // a, b, x, result
  spectlist &ws = Workspace1D();
  const spectre *sa = Named(ws, a.text(1), "Raboutage");
  const spectre *sb = Named(ws, a.text(2), "Raboutage");
  if (sa && sb)
    PublishSpectrum(ws, Raboutage(*sa, *sb, a.value(3), a.text(4)));
}

} // namespace

void RegisterReshapeCommands(CommandTable &t) {
  t.Add("concat1D", Concat1DCommand);
  t.Add("concat2D", Concat2DCommand);
  t.Add("extract1D", Extract1DCommand);
  t.Add("extract2D", Extract2DCommand);
  t.Add("Convert1Dto2Drow", RowCommand);
  t.Add("Convert1Dto2DrowY", RowYCommand);
  t.Add("Convert1Dto2Dcol", ColCommand);
  t.Add("Convert1Dto2DcolX", ColCommand);
  t.Add("appendCol", AppendColCommand);
  t.Add("appendColX", AppendColCommand);
  t.Add("appendRow", AppendRowCommand);
  t.Add("appendRowY", AppendRowYCommand);
  t.Add("resize1D", Resize1DCommand);
  t.Add("resample1D", Resample1DCommand);
  t.Add("Resample", ResampleCommand);
  t.Add("Resample2D", Resample2DCommand);
  t.Add("setX1D", SetX1DCommand);
  t.Add("setX2D", SetX2DCommand);
  t.Add("setY2D", SetY2DCommand);
  t.Add("FlipUD", FlipUDCommand);
  t.Add("FlipLR", FlipLRCommand);
  t.Add("Raboutage", RaboutageCommand);
}

} // namespace dravone
