// Sequence commands: small-angle sums, masks and thresholds.
#include <optional>
#include <string>
#include <vector>

#include "interp/command_table.h"
#include "interp/publish.h"
#include "interp/runner.h"
#include "io/error_companion.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/op_guards.h"
#include "ops/small_angle.h"
#include "ops/small_angle_flat.h"

namespace dravone {

namespace {

// source 2D, result 1D, x0, y0, step
void CircularSumCommand(Runner &, const CommandArgs &a) {
  if (const spectre *s = guards::FindIfUsable(Workspace2D(), a.text(1), "CircularSum"))
    Workspace1D().CopySpectre(CircularSum(*s, a.text(2), a.value(3), a.value(4), a.value(5)));
}

// The error companion of an image in Workspace2D ("name_err"), when it has
// the image's shape; nullptr (Poisson errors) otherwise.
const spectre *PixelErrorsOf(const spectre &S) {
  const spectre *E = Workspace2D().find(S.nom + std::string(kErrorSuffix));
  if (!E || E->nx() != S.nx() || E->ny() != S.ny() || E->nz() < 1)
    return nullptr;
  return E;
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
  std::vector<double> errors;
  spectre R = SansSum(*S, result, mask, a.value(4), a.value(5), a.value(6), a.value(7), a.value(8),
                      a.value(9), PixelErrorsOf(*S), &errors);
  spectre E = ErrorCompanion(R, errors);
  PublishSpectrum(Workspace1D(), std::move(R));
  PublishSpectrum(Workspace1D(), std::move(E));
  LogLine("Somme DNPA :" + image + " dans " + result);
  if (maskSlot < 1)
    LogLine("!!ATTENTION : masque " + maskName + " non trouvé ");
}

// An optional argument: its value, or `fallback` when it is 0 (or absent).
double OrDefault(const CommandArgs &a, int i, double fallback) {
  const double v = a.value(i);
  return v == 0 ? fallback : v;
}

// The flat-field image named by argument i: none for an empty argument or 0;
// a missing image or one of another shape than S is refused (false).
bool EfficiencyOf(const CommandArgs &a, int i, const spectre &S, std::string_view command,
                  const spectre *&out) {
  out = nullptr;
  const std::string &name = a.text(i);
  if (name.empty() || name == "0")
    return true;
  const spectre *E = Workspace2D().find(name);
  if (!E) {
    guards::Refuse(command, "no efficiency image named " + name);
    return false;
  }
  if (E->nx() != S.nx() || E->ny() != S.ny() || E->nz() < 1) {
    guards::Refuse(command, "the efficiency image " + name + " is not of the shape of " + S.nom);
    return false;
  }
  out = E;
  return true;
}

// Image, mask and efficiency of a flat-detector reduction; nullptr after a
// log line when the image or the efficiency is refused.
struct FlatInputs {
  const spectre *image = nullptr;
  SansMask mask;
  const spectre *efficiency = nullptr;
};
std::optional<FlatInputs> FindFlatInputs(const CommandArgs &a, int efficiencyArg,
                                         std::string_view command) {
  FlatInputs in;
  in.image = Workspace2D().find(a.text(1));
  if (!in.image) {
    LogLine("!! echec Somme DNPA : " + a.text(1) + " non trouvé");
    return std::nullopt;
  }
  if (!guards::UsableOrRefuse(command, *in.image) ||
      !EfficiencyOf(a, efficiencyArg, *in.image, command, in.efficiency))
    return std::nullopt;
  const int maskSlot = Workspace2D().IndexOf(a.text(3));
  in.mask = SansMask{Workspace2D().slot(maskSlot), a.text(3), maskSlot};
  return in;
}

void WarnMissingMask(const SansMask &mask) {
  if (mask.slot < 1)
    LogLine("!!ATTENTION : masque " + std::string(mask.name) + " non trouvé ");
}

// source 2D, result 1D, mask, X0, Y0, nbins, lambda, delta x, D, then the
// options (0 or absent for the default): delta y (delta x), solid angle
// (1: on), efficiency image, transmission (1), thickness (1), scale (1),
// dlambda/lambda (FWHM; none).
void SansSumFlatCommand(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const auto in = FindFlatInputs(a, 12, "SANSsumFlat");
  if (!in)
    return;
  const FlatDetector g{a.value(4), a.value(5), a.value(7), a.value(8), OrDefault(a, 10, a.value(8)),
                       a.value(9)};
  const FlatCorrections c{a.value(11) != 0, in->efficiency, OrDefault(a, 13, 1),
                          OrDefault(a, 14, 1), OrDefault(a, 15, 1)};
  SansReduction r = SansSumFlat(*in->image, PixelErrorsOf(*in->image), a.text(2), in->mask, g,
                                a.value(6), c, a.value(16));
  PublishSpectrum(Workspace1D(), std::move(r.result));
  PublishSpectrum(Workspace1D(), std::move(r.errors));
  PublishSpectrum(Workspace1D(), std::move(r.resolution));
  LogLine("Somme DNPA plane :" + a.text(1) + " dans " + a.text(2));
  WarnMissingMask(in->mask);
}

// source 2D, result 2D, mask, X0, Y0, lambda, delta x, D, delta y, qx min,
// qx max, qx cells, qy min, qy max, qy cells, then the options: solid angle,
// efficiency image, factor = scale / (transmission · thickness) (1).
void SansMapQxQyCommand(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const auto in = FindFlatInputs(a, 17, "SANSmapQxQy");
  if (!in)
    return;
  const FlatDetector g{a.value(4), a.value(5), a.value(6), a.value(7), OrDefault(a, 9, a.value(7)),
                       a.value(8)};
  const QxQyGrid grid{a.value(10), a.value(11), a.integer(12),
                      a.value(13), a.value(14), a.integer(15)};
  const FlatCorrections c{a.value(16) != 0, in->efficiency, 1, 1, OrDefault(a, 18, 1)};
  auto r = SansMapQxQy(*in->image, PixelErrorsOf(*in->image), a.text(2), in->mask, g, grid, c);
  if (!r)
    return;
  PublishSpectrum(Workspace2D(), std::move(r->result));
  PublishSpectrum(Workspace2D(), std::move(r->errors));
  LogLine("Carte Qx-Qy :" + a.text(1) + " dans " + a.text(2));
  WarnMissingMask(in->mask);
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
  t.Add("SANSsumFlat", SansSumFlatCommand);
  t.Add("SANSmapQxQy", SansMapQxQyCommand);
  t.Add("MasqueSecteur", SectorMaskCommand);
  t.Add("Barycentre2D", Barycentre2D);
  t.Add("NormMoniSpectre2D", NormMoniSpectre2D);
  t.Add("threshold", ThresholdCommand);
  t.Add("lineX", LineX);
  t.Add("lineY", LineY);
  t.Add("line", Line);
}

} // namespace dravone
