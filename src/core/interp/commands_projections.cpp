// Sequence commands: projections, integrals and cuts.
#include <string>

#include "interp/command_table.h"
#include "interp/expression_parser.h"
#include "interp/publish.h"
#include "interp/runner.h"
#include "io/text.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/op_guards.h"
#include "ops/projections.h"

namespace dravone {

namespace {

// source 2D, from, to, result 1D
void ProjectionH(Runner &, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace2D(), a.text(1), "ProjH"))
    Workspace1D().CopySpectre(ProjectH(*s, a.text(4), a.value(2), a.value(3)));
}
void ProjectionV(Runner &, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace2D(), a.text(1), "ProjV"))
    Workspace1D().CopySpectre(ProjectV(*s, a.text(4), a.value(2), a.value(3)));
}

// An integral goes into the evaluator variable named by its argument, or to
// the log when that argument is empty.
void StoreOrLog(Runner &run, const std::string &variable, double value) {
  if (variable.empty())
    LogLine(FormatG15(value));
  else
    run.Parser1().assignVariable(variable, value);
}

// name, x1, x2, variable
void Integral1DCommand(Runner &run, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace1D(), a.text(1), "IntegraleSpectre1D"))
    StoreOrLog(run, a.text(4), Integral1D(*s, a.value(2), a.value(3)));
}
// name, x1, y1, x2, y2, variable
void Integral2DCommand(Runner &run, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace2D(), a.text(1), "IntegraleSpectre2D"))
    StoreOrLog(run, a.text(6), Integral2D(*s, a.value(2), a.value(3), a.value(4), a.value(5)));
}
// name, variable
void Integral3DCommand(Runner &run, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace3D(), a.text(1), "IntegraleSpectre3D"))
    StoreOrLog(run, a.text(2), s->Total());
}

// source 2D, x1, y1, x2, y2, step, result 1D
void Cut(Runner &, const CommandArgs &a) {
  if (const spectre *s = Workspace2D().find(a.text(1)))
    PublishSpectrum(Workspace1D(), CutSegment(*s, a.value(2), a.value(3), a.value(4), a.value(5),
                                              a.value(6), a.text(7)));
}

// source 3D, result 2D, plane, mode
void Spectre3DTo2D(Runner &, const CommandArgs &a) {
  if (const spectre *s = Workspace3D().find(a.text(1)))
    PublishSpectrum(Workspace2D(), PlaneOf3D(*s, a.text(2), a.value(3), a.text(4)));
}

} // namespace

void RegisterProjectionCommands(CommandTable &t) {
  t.Add("ProjectionHSpectre2D", ProjectionH);
  t.Add("ProjH", ProjectionH);
  t.Add("ProjectionVSpectre2D", ProjectionV);
  t.Add("ProjV", ProjectionV);
  t.Add("IntegraleSpectre1D", Integral1DCommand);
  t.Add("IntegraleSpectre2D", Integral2DCommand);
  t.Add("IntegraleSpectre3D", Integral3DCommand);
  t.Add("Cut", Cut);
  t.Add("Spectre3DTo2D", Spectre3DTo2D);
}

} // namespace dravone
