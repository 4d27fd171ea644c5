// Sequence commands: small-angle sums, masks and thresholds.
#include "interp/command_table.h"
#include "interp/publish.h"
#include "interp/runner.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/op_guards.h"
#include "ops/small_angle.h"

namespace dravone {

namespace {

// source 2D, result 1D, x0, y0, step
void CircularSumCommand(Runner &, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace2D(), a.text(1), "CircularSum"))
    Workspace1D().CopySpectre(CircularSum(*s, a.text(2), a.value(3), a.value(4), a.value(5)));
}

// source 2D, result 1D, mask, X0, Y0, nbins, lambda, delta, D
void SansSumCommand(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const std::string &image = a.text(1), &result = a.text(2), &maskName = a.text(3);
  const spectre *S = Workspace2D().find(image);
  if (!S) {
    LogLine("!! echec Somme DNPA : " + image + " non trouvé");
    return;
  }
  if (!guards::UsableOrRefuse("SANSsum", *S))
    return;
  const int maskSlot = Workspace2D().IndexOf(maskName);
  const SansMask mask{Workspace2D().slot(maskSlot), maskName, maskSlot};
  PublishSpectrum(Workspace1D(), SansSum(*S, result, mask, a.value(4), a.value(5), a.value(6),
                                         a.value(7), a.value(8), a.value(9)));
  LogLine("Somme DNPA :" + image + " dans " + result);
  if (maskSlot < 1)
    LogLine("!!ATTENTION : masque " + maskName + " non trouvé ");
}

// source 2D, xc, yc, angle, opening, mask name
void SectorMaskCommand(Runner &, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace2D(), a.text(1), "MasqueSecteur"))
    Workspace2D().CopySpectre(
        SectorMask(*s, a.text(6), a.value(2), a.value(3), a.value(4), a.value(5)));
}

void Barycentre2D(Runner &, const CommandArgs &a) {
  if (const spectre *S = guards::FindIfUsable(Workspace2D(), a.text(1), "Barycentre2D"))
    LogLine(BarycentreLine(*S, a.text(1)));
}

// monitor, source, result
void NormMoniSpectre2D(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const spectre *S = Workspace2D().find(a.text(2));
  if (!S) {
    LogLine("!! echec normalisation :" + a.text(2) + " non trouvé");
    return;
  }
  if (auto R = NormMonitor(*S, a.value(1), a.text(3)))
    UpdateSpectrum(Workspace2D(), std::move(*R));
}

// Masks made from a Workspace2D image into Workspace2D; nothing when the
// image does not exist.
template <class Make> void MaskOf(std::string_view image, Make make) {
  if (const spectre *S = Workspace2D().find(image))
    PublishSpectrum(Workspace2D(), make(*S));
}

// source 2D, level, result 2D
void ThresholdCommand(Runner &, const CommandArgs &a) {
  MaskOf(a.text(1), [&](const spectre &S) { return Threshold(S, a.value(2), a.text(3)); });
}
// source 2D, position, value, result 2D
void LineX(Runner &, const CommandArgs &a) {
  MaskOf(a.text(1),
         [&](const spectre &S) { return LineXMask(S, a.value(2), a.value(3), a.text(4)); });
}
void LineY(Runner &, const CommandArgs &a) {
  MaskOf(a.text(1),
         [&](const spectre &S) { return LineYMask(S, a.value(2), a.value(3), a.text(4)); });
}
// source 2D, x1, y1, x2, y2, value, result 2D
void Line(Runner &, const CommandArgs &a) {
  MaskOf(a.text(1), [&](const spectre &S) {
    return LineMask(S, a.value(2), a.value(3), a.value(4), a.value(5), a.value(6), a.text(7));
  });
}

} // namespace

void RegisterSansCommands(CommandTable &t) {
  t.Add("SommeCirculaireSpectre2D", CircularSumCommand);
  t.Add("SommeCirculaire", CircularSumCommand);
  t.Add("CircularSum", CircularSumCommand);
  t.Add("SommeDNPA", SansSumCommand);
  t.Add("SANSsum", SansSumCommand);
  t.Add("MasqueSecteur", SectorMaskCommand);
  t.Add("Barycentre2D", Barycentre2D);
  t.Add("NormMoniSpectre2D", NormMoniSpectre2D);
  t.Add("threshold", ThresholdCommand);
  t.Add("lineX", LineX);
  t.Add("lineY", LineY);
  t.Add("line", Line);
}

} // namespace dravone
