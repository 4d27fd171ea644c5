// Sequence commands: reflectometry coordinate remapping. A missing source is
// logged as a failed command ("!! ") and no result is made.
#include "interp/command_table.h"
#include "ops/remap.h"

namespace dravone {

namespace {

// source, p, xmin, xstep, xmax, ymin, ystep, ymax, result
template <GridRemap Kind> void GridRemapCommand(Runner &, const CommandArgs &a) {
  const RemapAxes axes{a.value(3), a.value(4), a.value(5), a.value(6), a.value(7), a.value(8)};
  RemapToGrid(Kind, a.text(1), a.value(2), axes, a.text(9));
}

// source, lambda, result
void TiTftoPiPfCommand(Runner &, const CommandArgs &a) {
  RemapTiTftoPiPf(a.text(1), a.value(2), a.text(3));
}
void PiPftoTiTfCommand(Runner &, const CommandArgs &a) {
  RemapPiPftoTiTf(a.text(1), a.value(2), a.text(3));
}
void TRVNtoPiPfCommand(Runner &, const CommandArgs &a) {
  RemapTRVNtoPiPf(a.text(1), a.value(2), a.text(3));
}

// source, angle, result
void ConvertL2QCommand(Runner &, const CommandArgs &a) {
  ConvertL2Q(a.text(1), a.value(2), a.text(3));
}

} // namespace

void RegisterRemapCommands(CommandTable &t) {
  t.Add("ConvertL2Q", ConvertL2QCommand);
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
