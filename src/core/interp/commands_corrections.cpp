// Sequence commands: detector corrections and peak tools.
#include "interp/command_table.h"
#include "interp/script_files.h"
#include "ops/corrections.h"

namespace dravone {

namespace {

void FindCentresCommand(Runner &, const CommandArgs &a) { FindCentres(a.text(1), a.text(2)); }
void FindCentres2Command(Runner &, const CommandArgs &a) { FindCentres2(a.text(1), a.text(2)); }
void FindCentres3Command(Runner &, const CommandArgs &a) { FindCentres3(a.text(1), a.text(2)); }

void CorrectCommand(Runner &, const CommandArgs &a) { CorrectionDetecteur(a.text(1)); }
void Correct2Command(Runner &, const CommandArgs &a) { CorrectionDetecteur2(a.text(1)); }
void Correct3Command(Runner &, const CommandArgs &a) { Correct3(a.text(1), a.integer(2)); }

void KratkyCommand(Runner &, const CommandArgs &a) { Kratky(a.text(1)); }

// name, x0, dx, x1, px, y0, dy, y1, py
void GridCommand(Runner &, const CommandArgs &a) {
  Grid(a.text(1), a.value(2), a.value(3), a.value(4), a.value(5), a.value(6), a.value(7),
       a.value(8), a.value(9));
}

// file, hmin, hmax, kmin, kmax, lmin, lmax, step, radius, result
void RemapHklCommand(Runner &, const CommandArgs &a) {
  Remap_HKL_7K3(ScriptPath(a.text(1)), a.value(2), a.value(3), a.value(4), a.value(5), a.value(6),
                a.value(7), a.value(8), a.integer(9), a.text(10));
}

void ReadSpnCommand(Runner &, const CommandArgs &a) { // file, name
  Read_SPN(ScriptPath(a.text(1)), a.text(2));
}

void TofLambdaCommand(Runner &, const CommandArgs &a) { // name, a, b, type
  SetTOFaxisLambda(a.text(1), a.value(2), a.value(3), a.text(4));
}

void TofQzCommand(Runner &, const CommandArgs &a) { // name, a, b, angle
  SetTOFaxisQz(a.text(1), a.value(2), a.value(3), a.value(4), a.text(4));
}

} // namespace

void RegisterCorrectionCommands(CommandTable &t) {
  t.Add("FindCentres", FindCentresCommand);
  t.Add("FindCentres2", FindCentres2Command);
  t.Add("FindCentres3", FindCentres3Command);
  t.Add("CorrectionDetecteur", CorrectCommand);
  t.Add("Correct", CorrectCommand);
  t.Add("CorrectionDetecteur2", Correct2Command);
  t.Add("CorrectionDetecteur3", Correct2Command);
  t.Add("Correct2", Correct2Command);
  t.Add("Correct3", Correct3Command);
  t.Add("Kratky", KratkyCommand);
  t.Add("Grid", GridCommand);
  t.Add("Remap_HKL_7K3", RemapHklCommand);
  t.Add("Read_SPN", ReadSpnCommand);
  t.Add("SetTOFaxisLambda", TofLambdaCommand);
  t.Add("SetTOFaxisQz", TofQzCommand);
}

} // namespace dravone
