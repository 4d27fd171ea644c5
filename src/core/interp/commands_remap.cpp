// Sequence commands: reflectometry coordinate remapping. A missing source is
// logged as a failed command ("!! ") and no result is made.
#include "interp/command_table.h"
#include "interp/publish.h"
#include "ops/op_guards.h"
#include "ops/remap.h"

namespace dravone {

namespace {

// source, p, xmin, xstep, xmax, ymin, ystep, ymax, result
template <GridRemap Kind> void GridRemapCommand(Runner &, const CommandArgs &a) {
  // The six axis arguments (3 to 8) are read in the order xmin, xstep, xmax, ymin, ystep, ymax,
  // before the source is looked up.
  const RemapAxes axes{a.value(3), a.value(4), a.value(5), a.value(6), a.value(7), a.value(8)};
  spectlist &ws = Workspace2D();
  // A missing source gives a "!! " log line naming the command by GridRemapName(Kind), and nothing
  // more is done.
  const spectre *s = guards::FindOrRefuse(ws, a.text(1), GridRemapName(Kind));
  if (!s)
    return;
  // Argument 2 is p. An empty result from RemapToGrid ends the command without publishing
  // anything.
  auto remapped = RemapToGrid(Kind, *s, a.value(2), axes, a.text(9));
  if (!remapped)
    return;
  // The map and its horizon both go into the 2D workspace that holds the source, the map first.
  PublishSpectrum(ws, std::move(remapped->map));
  PublishSpectrum(ws, std::move(remapped->horizon));
}

// source, lambda (or angle), result
template <auto Remap, typename Workspace>
void CopyRemapCommand(const CommandArgs &a, std::string_view command, Workspace &&workspace) {
  // The workspace is passed as a function and called here, so the result lands in the same list as
  // its source.
  spectlist &ws = workspace();
  if (const spectre *s = guards::FindOrRefuse(ws, a.text(1), command))
    PublishSpectrum(ws, Remap(*s, a.value(2), a.text(3)));
}

void TiTftoPiPfCommand(Runner &, const CommandArgs &a) {
  // The string only names the command in the refusal line when the source is missing.
  CopyRemapCommand<RemapTiTftoPiPf>(a, "RemapTiTftoPiPf", Workspace2D);
}
void PiPftoTiTfCommand(Runner &, const CommandArgs &a) {
  CopyRemapCommand<RemapPiPftoTiTf>(a, "RemapPiPftoTiTf", Workspace2D);
}
void TRVNtoPiPfCommand(Runner &, const CommandArgs &a) {
  CopyRemapCommand<RemapTRVNtoPiPf>(a, "RemapTRVNtoPiPf", Workspace2D);
}
void ConvertL2QCommand(Runner &, const CommandArgs &a) {
  // This is the one remap that reads and writes the 1D workspace.
  CopyRemapCommand<ConvertL2Q>(a, "ConvertL2Q", Workspace1D);
}

} // namespace

void RegisterRemapCommands(CommandTable &t) {
  t.Add("ConvertL2Q", ConvertL2QCommand);
  // Each grid kind is its own instantiation of GridRemapCommand, so the kind is fixed at compile
  // time.
  t.Add("RemapTiTftoQxQz", GridRemapCommand<GridRemap::TiTftoQxQz>);
  t.Add("RemapQxQztoTiTf", GridRemapCommand<GridRemap::QxQztoTiTf>);
  t.Add("RemapQxQztoPiPf", GridRemapCommand<GridRemap::QxQztoPiPf>);
  t.Add("RemapQxQztoTOF", GridRemapCommand<GridRemap::QxQztoTOF>);
  t.Add("RemapQxQztoPmPp", GridRemapCommand<GridRemap::QxQztoPmPp>);
  t.Add("RemapTiTftoPiPf", TiTftoPiPfCommand);
  t.Add("RemapTiTftoPmPp", GridRemapCommand<GridRemap::TiTftoPmPp>);
  t.Add("RemapPiPftoTiTf", PiPftoTiTfCommand);
  t.Add("RemapTOFtoQxQz", GridRemapCommand<GridRemap::TOFtoQxQz>);
  t.Add("RemapTOFtoPiPf", GridRemapCommand<GridRemap::TOFtoPiPf>);
  t.Add("RemapTOFtoPmPp", GridRemapCommand<GridRemap::TOFtoPmPp>);
  t.Add("RemapTRVNtoPiPf", TRVNtoPiPfCommand);
}

} // namespace dravone
