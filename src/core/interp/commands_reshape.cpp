// Sequence commands: reshaping and resampling. The commands that read several
// spectra or files keep the step timer off while they work. Warnings that let
// an operation go on ("Spectra sizes are not compatible!" ...) go to the
// warning sink: a box in the application, a "!! " log line without it.
#include "interp/command_table.h"
#include "interp/runner.h"
#include "interp/script_files.h"
#include "io/native_files.h"
#include "model/log.h"
#include "model/warning.h"
#include "ops/reshape.h"

namespace dravone {

namespace {

void ShowWarnings(const std::vector<std::string> &warnings) {
  for (const std::string &w : warnings)
    Warn(w);
}

// directory, base, first, step, last, suffix, result
void Concat1DCommand(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  // The directory is taken in the working directory like any script file name.
  const std::string dir =
      a.text(1).empty() && !WorkDir().empty() ? WorkDir() + "/" : ScriptPath(a.text(1));
  Concat1D(dir, a.text(2), a.value(3), a.value(4), a.value(5), a.text(6), a.text(7),
           LoadSpectreFile);
}

void Concat2DCommand(Runner &run, const CommandArgs &a) { // a, b, result
  const auto hold = run.HoldTimer();
  ShowWarnings(Concat2D(a.text(1), a.text(2), a.text(3)));
}

void Extract1DCommand(Runner &, const CommandArgs &a) { // source, x1, x2, result
  Extract1D(a.text(1), a.value(2), a.value(3), a.text(4));
}

void Extract2DCommand(Runner &, const CommandArgs &a) { // source, x1, x2, y1, y2, result
  Extract2D(a.text(1), a.value(2), a.value(3), a.value(4), a.value(5), a.text(6));
}

void RowCommand(Runner &run, const CommandArgs &a) { // source, result
  const auto hold = run.HoldTimer();
  Convert1Dto2Drow(a.text(1), a.text(2));
}

void RowYCommand(Runner &run, const CommandArgs &a) { // source, result, y, y type
  const auto hold = run.HoldTimer();
  Convert1Dto2DrowY(a.text(1), a.text(2), a.value(3), a.text(4));
}

void ColCommand(Runner &run, const CommandArgs &a) { // source, result
  const auto hold = run.HoldTimer();
  Convert1Dto2Dcol(a.text(1), a.text(2));
}

void AppendColCommand(Runner &run, const CommandArgs &a) { // map, curve
  const auto hold = run.HoldTimer();
  ShowWarnings(AppendCol(a.text(1), a.text(2)));
}

void AppendRowCommand(Runner &run, const CommandArgs &a) { // map, curve
  const auto hold = run.HoldTimer();
  ShowWarnings(AppendRow(a.text(1), a.text(2)));
}

void AppendRowYCommand(Runner &run, const CommandArgs &a) { // map, curve, y
  const auto hold = run.HoldTimer();
  ShowWarnings(AppendRowY(a.text(1), a.text(2), a.value(3)));
}

void Resize1DCommand(Runner &run, const CommandArgs &a) { // source, x1, x2, result
  const auto hold = run.HoldTimer();
  Resize1D(a.text(1), a.value(2), a.value(3), a.text(4));
}

void Resample1DCommand(Runner &run, const CommandArgs &a) { // source, step, result
  const auto hold = run.HoldTimer();
  Resample1D(a.text(1), a.value(2), a.text(3));
}

void ResampleCommand(Runner &, const CommandArgs &a) { // source, step, result
  Resample(a.text(1), a.value(2), a.text(3));
}

void Resample2DCommand(Runner &, const CommandArgs &a) { // source, step x, step y, result
  Resample2D(a.text(1), a.value(2), a.value(3), a.text(4));
}

void SetX1DCommand(Runner &, const CommandArgs &a) { // name, origin, step, type
  SetX1D(a.text(1), a.value(2), a.value(3), a.text(4));
}

void SetX2DCommand(Runner &, const CommandArgs &a) {
  SetX2D(a.text(1), a.value(2), a.value(3), a.text(4));
}

void SetY2DCommand(Runner &, const CommandArgs &a) {
  SetY2D(a.text(1), a.value(2), a.value(3), a.text(4));
}

void FlipUDCommand(Runner &, const CommandArgs &a) { FlipUD(a.text(1)); }
void FlipLRCommand(Runner &, const CommandArgs &a) { FlipLR(a.text(1)); }

void RaboutageCommand(Runner &, const CommandArgs &a) { // a, b, x, result
  Raboutage(a.text(1), a.text(2), a.value(3), a.text(4));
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
