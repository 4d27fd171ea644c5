// Sequence commands: detector corrections and peak tools.
#include "interp/command_table.h"
#include "interp/publish.h"
#include "interp/script_files.h"
#include "ops/corrections.h"

namespace dravone {

namespace {

// The corrections pass over a missing source in silence.
const spectre *Image(const CommandArgs &a) { return Workspace2D().find(a.text(1)); }
// Unlike Image, this 1D lookup is mutable because SetTOFaxisLambda changes the found spectrum in
// place.
spectre *Curve(const CommandArgs &a) { return Workspace1D().find(a.text(1)); }

void FindCentresCommand(Runner &, const CommandArgs &a) { // source, result
  const spectre *s = Image(a);
  // The work images are removed only after the result was published, and a result that is itself
  // named aux or auxB is kept.
  if (!s || !PublishSpectrum(Workspace2D(), FindCentres(*s, a.text(2))))
    return;
  // The work images "aux" and "auxB" do not outlive the search.
  for (const char *work : {"aux", "auxB"})
    if (!SameName(work, a.text(2)))
      Workspace2D().DeleteSpectre(work);
}

// Publishes whatever the search produced: the three optional images and the power map into the 2D
// workspace and the sizes into 1D; an empty result publishes nothing.
void PublishCentres(std::optional<CentreImages> &&found) {
  if (!found)
    return;
  // Pointers let one loop move out of three distinct members.
  for (std::optional<spectre> *image : {&found->centres, &found->peeled, &found->shapes})
    PublishSpectrum(Workspace2D(), std::move(*image));
  PublishSpectrum(Workspace1D(), std::move(found->sizes));
  PublishSpectrum(Workspace2D(), std::move(found->power));
}

void FindCentres2Command(Runner &, const CommandArgs &a) {
  if (const spectre *s = Image(a))
    PublishCentres(FindCentres2(*s, a.text(2)));
}

void FindCentres3Command(Runner &, const CommandArgs &a) {
  const spectre *s = Image(a);
  if (!s)
    return;
  auto found = FindCentres3(*s, a.text(2));
  if (!found)
    return;
  PublishCentres(std::move(found));
  // Deleting "temp" happens only when a result came back; an empty result returns before it.
  Workspace2D().DeleteSpectre("temp");
}

void CorrectCommand(Runner &, const CommandArgs &a) {
  if (const spectre *s = Image(a))
    PublishSpectrum(Workspace2D(), CorrectionDetecteur(*s));
}
void Correct2Command(Runner &, const CommandArgs &a) {
  if (const spectre *s = Image(a))
    PublishSpectrum(Workspace2D(), CorrectionDetecteur2(*s));
}
void Correct3Command(Runner &, const CommandArgs &a) {
  // Argument 2 is rounded to an integer before Correct3 sees it.
  if (const spectre *s = Image(a))
    PublishSpectrum(Workspace2D(), Correct3(*s, a.integer(2)));
}

void KratkyCommand(Runner &, const CommandArgs &a) {
  if (const spectre *s = Curve(a))
    PublishSpectrum(Workspace1D(), Kratky(*s));
}

// name, x0, dx, x1, px, y0, dy, y1, py
void GridCommand(Runner &, const CommandArgs &a) {
  // Grid needs no source spectrum, so it always publishes a new 2D result built from the nine
  // arguments.
  PublishSpectrum(Workspace2D(), Grid(a.text(1), a.value(2), a.value(3), a.value(4), a.value(5),
                                      a.value(6), a.value(7), a.value(8), a.value(9)));
}

// file, hmin, hmax, kmin, kmax, lmin, lmax, step, radius, result
void RemapHklCommand(Runner &, const CommandArgs &a) {
  // Argument 9 alone is rounded to an integer; the call yields two volumes, both published into
  // the 3D workspace.
  HklVolumes v =
      Remap_HKL_7K3(ScriptPath(a.text(1)), a.value(2), a.value(3), a.value(4), a.value(5),
                    a.value(6), a.value(7), a.value(8), a.integer(9), a.text(10));
  PublishSpectrum(Workspace3D(), std::move(v.mean));
  PublishSpectrum(Workspace3D(), std::move(v.weighted));
}

void ReadSpnCommand(Runner &, const CommandArgs &a) { // file, name
  // The file name goes through ScriptPath, so a relative path is taken against the working
  // directory when one is set.
  PublishSpectrum(Workspace2D(), Read_SPN(ScriptPath(a.text(1)), a.text(2)));
}

void TofLambdaCommand(Runner &, const CommandArgs &a) { // name, a, b, type
  // Nothing is published: the axis is rewritten on the existing spectrum, and a missing name is
  // passed over.
  if (spectre *s = Curve(a))
    SetTOFaxisLambda(*s, a.value(2), a.value(3), a.text(4));
}

void TofQzCommand(Runner &, const CommandArgs &a) { // name, a, b, angle
  if (const spectre *s = Curve(a))
    PublishSpectrum(Workspace1D(), SetTOFaxisQz(*s, a.value(2), a.value(3), a.value(4), a.text(4)));
}

} // namespace

// Several names share a routine; Correct and CorrectionDetecteur both run CorrectCommand.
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
