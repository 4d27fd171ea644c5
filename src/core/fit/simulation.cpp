/*
 * Runs the simulations of the fitting window. A table gives each kind its command-line name,
 * caption, results text and status flag. RunSimulation reads the object model into the fit state
 * and builds the distribution grids. It then refuses bad settings, oversized grids and work above
 * the limit before it hands a Job to the kind's family function; the work estimate reads the row
 * counts of those grids, so it must come after them. Results stay in a SimulationOutput until
 * PublishSimulation moves or copies them into the workspaces. ForEachRow spreads a family's rows
 * over threads that share a mutex-guarded row counter, while the calling thread reports progress
 * and rethrows the first error.
 */
#include "fit/simulation.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>
#include <utility>

#include "fit/field_maps.h"
#include "fit/reflectivity_sim.h"
#include "fit/sans_sim.h"
#include "fit/sim_rows.h"
#include "model/memory_budget.h"

namespace dravone {

namespace {

using K = SimulationKind;

// clang-format off
constexpr SimulationKindInfo kKinds[] = {
    {K::FormFactorEigenaxis, "eigenaxis", "< | F(Q) | ² >     (eigenaxis)", "Fq (the F(Q) name)", true},
    {K::FormFactorDetector, "detector", "< | F(Q) | ² >     (detector basis)", "Fq", true},
    {K::StructureFactorPY, "sqpy", "Analytical S(Q) (Percus-Yevick)", "SqPY", false},
    {K::DiffuseScattering, "diffuse", "Diffuse scattering : <|F(Q)|²> - |<F(Q)>|²", "Diffuse (2D only)", true},
    {K::IntensityWithS, "intensity", "I(Q) = < | F(Q) | ² > x S(Q)", "SqPY, Fq, SANS (the I(Q) name)", true},
    {K::MagneticFormFactor, "magnetic", "magnetic < | F(Q) | ² >   (detector basis)", "FqM (2D only)", true},
    {K::PolarisedFormFactors, "polarised", "< | Fn(Q) + Fm(Q) | ² >   (detector basis)", "FqUP, FqDO, FqNM (2D only)", true},
    {K::StructureFactorGate, "gate", "S(Q) x lambda gate", "SqPY, SqPYg", false},
    {K::DistributionOmega, "distr-w", "w", "Distr_w", false},
    {K::DistributionChi, "distr-chi", "chi", "Distr_chi", false},
    {K::DistributionRadius, "distr-radius", "radius", "Distr_radius", false},
    {K::DistributionLength, "distr-length", "length", "Distr_length", false},
    {K::DistributionDtheta, "distr-dtheta", "dtheta", "Distr_dtheta", false},
    {K::DistributionLambda, "distr-lambda", "lambda", "Distr_lambda", false},
    {K::ReflectionTransmission, "rt", "R and T (1D)", "R, T", false},
    {K::ReflectionTransmissionComplex, "rt-complex", "Plot AR² and AT²", "R, T", false},
    {K::SpecularMap, "specular", "Specular reflectivity (2D)", "Ref", true},
    {K::DwbaBuried, "dwba-buried", "DWBA buried", "SqPY, SANS, Ti²Tf², Reflectivity", true},
    {K::DwbaSurface, "dwba-surface", "DWBA surface", "SqPY, SANS, DWBA1, DWBA2, DWBA3, DWBA4, Qz", true},
    {K::CylinderFacetReflection, "cylinder-facets", "Calc reflexion inside a cylinder", "SANS, SANS_R, SANS_T", false},
    {K::FacetStructureFactor, "facet-sq", "avec S(Q) vectoriel", "SANS", false},
    {K::RadialCut, "radial-cut", "Radial cut", "M_M, M_Mz, M_Mr, M_Mt (the field base name + suffix)", false},
    {K::Induction, "induction", "Induction", "M_Mcz, M_Mcr, M_Mct, M_B, M_Bz, M_Br, M_Bt", false},
    {K::DipoleTest, "dipole-test", "Test", "a log line of the three mean dipole sums", false},
};
// clang-format on

bool NeedsStructure(SimulationKind k) {
  // Kinds that read a structure factor spectrum; GatherSimulationInputs copies it out of the 1D
  // workspace only for these.
  return k == K::IntensityWithS || k == K::DwbaBuried || k == K::DwbaSurface ||
         k == K::FacetStructureFactor;
}

// Field kinds skip reading the object model and building distributions in RunSimulation, and only
// their cell step is checked.
bool NeedsField(SimulationKind k) {
  return k == K::RadialCut || k == K::Induction || k == K::DipoleTest;
}

// Returns a copy, so the run never points into a workspace; an absent name gives nullopt rather
// than an error here.
std::optional<spectre> CopyOf(const spectlist &ws, const std::string &name) {
  if (const spectre *s = ws.find(name))
    return *s;
  return std::nullopt;
}

// Kinds whose packing density and σ go through CheckHardSpheres.
bool ComputesPercusYevick(SimulationKind k) {
  return k == K::StructureFactorPY || k == K::IntensityWithS || k == K::StructureFactorGate ||
         k == K::DwbaBuried || k == K::DwbaSurface;
}

// Distribution views pass both CheckSettings and CheckGrids unchecked.
bool IsDistribution(SimulationKind k) {
  return k == K::DistributionOmega || k == K::DistributionChi || k == K::DistributionRadius ||
         k == K::DistributionLength || k == K::DistributionDtheta || k == K::DistributionLambda;
}

// The kinds that put a point on the Ewald sphere or a beam at an angle: they
// divide by the wavelength (parameter 9). The 1D detector curves do not.
bool UsesWavelength(SimulationKind k, int dimension) {
  switch (k) {
  case K::FormFactorDetector:
  case K::IntensityWithS:
  case K::DiffuseScattering:
  case K::MagneticFormFactor:
  case K::PolarisedFormFactors: return dimension == 2;
  case K::ReflectionTransmission:
  case K::ReflectionTransmissionComplex:
  case K::SpecularMap:
  case K::DwbaBuried:
  case K::DwbaSurface: return true;
  default: return false;
  }
}

// The exploratory tube commands read line 6 as their wavelength.
bool UsesLineSixWavelength(SimulationKind k) {
  return k == K::CylinderFacetReflection || k == K::FacetStructureFactor;
}

// Far beyond 4π/λ of any neutron (λ = 0.0013 nm): a grid reaching past it
// shows nothing but points off the Ewald sphere, or overflows.
constexpr double kMaxGridQ = 1e4; // nm⁻¹
// A millimetre: cells of a micromagnetic field are nanometres.
constexpr double kMaxCellStep = 1e6; // nm

// %.15g prints enough digits to tell values apart in a message, and prints NaN and infinities as
// text rather than failing.
std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The negated test also catches NaN, which fails every comparison; isfinite refuses +∞.
void RequirePositive(double v, const std::string &what) {
  if (!(v > 0) || !std::isfinite(v))
    throw FitError(what + " must be a positive number, not " + Number(v));
}

void CheckStep(int points, double step, const std::string &what) {
  RequirePositive(step, what);
  // The count is raised to 1 so a zero or negative count still has its step checked. Example: 100
  // points of 0.005 reach 0.5 nm⁻¹ and pass; 1e6 points of 0.05 reach 5e4 and are refused.
  const double reach = std::max(points, 1) * step;
  if (!(reach <= kMaxGridQ))
    throw FitError(what + " of " + Number(step) + " is out of range: its grid of " +
                   std::to_string(points) + " points would reach " + Number(reach) +
                   " nm⁻¹, beyond " + Number(kMaxGridQ) + " nm⁻¹");
}

// Settings that would give NaN, infinite or empty results, refused by name.
void CheckSettings(SimulationKind kind, const FitState &st, const SimulationSettings &s) {
  // Distribution views return before any check.
  if (IsDistribution(kind))
    return;
  if (NeedsField(kind)) {
    if (!std::isfinite(s.cellStep) || s.cellStep < 0 || s.cellStep > kMaxCellStep)
      throw FitError("The cell step cellStep must be 0 (steps of the field) or a positive number "
                     "of nm up to " +
                     Number(kMaxCellStep) + ", not " + Number(s.cellStep));
    return;
  }
  // Only the two reflection/transmission curves run on the qz grid; every other kind checks the q
  // grid.
  if (kind == K::ReflectionTransmission || kind == K::ReflectionTransmissionComplex)
    CheckStep(s.nbPtsQz, s.incQz, "The qz step qzStep");
  else
    CheckStep(s.nbPtsQr, s.incQr, "The q step qrStep");
  if (ComputesPercusYevick(kind))
    CheckHardSpheres(s.packingDensity, s.sigma);
  if (UsesWavelength(kind, s.dimension))
    RequirePositive(st.ParamValue[9], "The wavelength lambda (parameter 9, nm)");
  if (UsesLineSixWavelength(kind))
    RequirePositive(st.ParamValue[6], "The wavelength of the tube commands (line 6, nm)");
  if (kind == K::SpecularMap) {
    RequirePositive(s.dQx, "The resolution width dQx");
    RequirePositive(s.dQy, "The resolution width dQy");
  }
  // Checked for every kind that gets this far; any finite angle passes, negative ones included.
  if (!std::isfinite(s.thetaIn))
    throw FitError("The incidence angle thetaIn must be a finite number of degrees");
}

// Counts are clamped at 0 and kept as doubles so squares cannot overflow int. With nbPtsQr = 100:
// 100 points in 1D, 201² = 40401 in 2D, and 100·201 = 20100 on the half map.
double Points1D(const SimulationSettings &s) { return std::max(s.nbPtsQr, 0); }
double Points2D(const SimulationSettings &s) {
  const double side = 2.0 * std::max(s.nbPtsQr, 0) + 1;
  return side * side;
}
double PointsHalf2D(const SimulationSettings &s) {
  const double n = std::max(s.nbPtsQr, 0);
  return n * (2 * n + 1);
}

// Product of the point counts of distribution rows.
double Rows(const FitState &st, std::initializer_list<int> rows) {
  // A row with no points makes the product 0. Doubles hold products such as six 99-point rows
  // without overflow.
  double product = 1;
  for (int r : rows)
    product *= sim::Row(st, r).count;
  return product;
}

// Nodes of the Percus–Yevick integrals: 15 per panel of width π/(qσ).
double PercusYevickEvaluations(const SimulationSettings &s) {
  // Point i lies at q = (i+1)·Δ and gets one panel plus (i+1)·Δσ/π more; summing gives n +
  // perQ·n(n+1)/2 panels. Example: n = 100, Δ = 0.005, σ = 50 gives perQ ≈ 0.0796, about 502
  // panels and 7528 nodes.
  const double n = Points1D(s);
  const double perQ = s.incQr * s.sigma / std::numbers::pi;
  return 15 * (n + perQ * n * (n + 1) / 2);
}

// Steps of one look-up in a curve of n points: a bisection on monotone
// abscissas, a scan through them otherwise.
double LookupSteps(double n, bool monotone) { return monotone ? std::log2(n + 1) + 1 : n; }

// Interpolation steps through the structure factor the intensity commands
// read, per look-up: the computed one lies on the monotone q grid.
double StructureLength(const SimulationSettings &s, const SimulationInputs &in) {
  // The computed SqPY lies on the monotone 1D grid of nbPtsQr points. Any other name uses the
  // copied spectrum, and a missing one adds no cost.
  if (SameName(s.structureName, "SqPY"))
    return LookupSteps(Points1D(s), true);
  if (!in.structure)
    return 0;
  return LookupSteps(in.structure->nx(), Interp1DLookup(*in.structure).monotone());
}

// Counts the cells of the x component only; 0 when no field was copied.
double FieldCellCount(const SimulationInputs &in) {
  return in.fieldX ? static_cast<double>(in.fieldX->pointCount()) : 0;
}

// The grids a kind makes, checked against the memory budget before its work
// is counted: a grid too large to hold is the plainer reason to give.
void CheckGrids(SimulationKind kind, const SimulationSettings &s) {
  // Field kinds and distribution views make no q grid here.
  if (IsDistribution(kind) || NeedsField(kind))
    return;
  // A count below 1 is refused by the simulation itself, naming the count.
  if (kind == K::ReflectionTransmission || kind == K::ReflectionTransmissionComplex) {
    if (s.nbPtsQz >= 1)
      sim::CheckGridSize(s.nbPtsQz, "qz grid");
    return;
  }
  // Every q-grid kind makes the 1D grid, so it is checked first, whatever the dimension.
  if (s.nbPtsQr < 1)
    return;
  sim::CheckGridSize(Points1D(s), "1D grid");
  const bool twoD = s.dimension == 2;
  switch (kind) {
  case K::SpecularMap:
  case K::DwbaBuried:
  case K::DwbaSurface: sim::CheckGridSize(PointsHalf2D(s), "2D map"); break;
  // The facet kinds always make a full 2D grid, even when the dimension is 1.
  case K::CylinderFacetReflection:
  case K::FacetStructureFactor: sim::CheckGridSize(Points2D(s), "2D grid"); break;
  case K::StructureFactorPY:
  // These kinds make only the 1D grid.
  case K::StructureFactorGate: break;
  default:
    if (twoD)
      sim::CheckGridSize(Points2D(s), "2D grid");
  }
}

} // namespace

// Each case multiplies the points of its grid by the distribution rows its loops run over. Rows 0
// and 1 are ω and χ, 2 to 5 the sizes, and 8 and 9 dθ and λ.
double SimulationEvaluations(SimulationKind kind, const FitState &st, const SimulationSettings &s,
                             const SimulationInputs &in) {
  const bool twoD = s.dimension == 2;
  const double sizes = Rows(st, {2, 3, 4, 5});
  // A 1D detector curve counts its points only when no distribution is active; with one it is
  // counted as 0.
  const double detector = twoD         ? Points2D(s) * Rows(st, {0, 1}) * sizes
                          : st.AnyDist ? 0
                                       : Points1D(s);
  // Rows 11 and 12 are added to the size rows, not multiplied with them.
  const double magnetic = Points2D(s) * Rows(st, {0, 1}) * (Rows(st, {11, 12}) + sizes);
  const double beams = PointsHalf2D(s) * Rows(st, {8, 9});
  const double S = StructureLength(s, in);
  const double cells = FieldCellCount(in);
  switch (kind) {
  case K::FormFactorEigenaxis: return (twoD ? Points2D(s) : Points1D(s)) * Rows(st, {2});
  case K::FormFactorDetector: return detector;
  case K::StructureFactorPY: return PercusYevickEvaluations(s);
  // 1D diffuse scattering is counted as 0.
  case K::DiffuseScattering: return twoD ? 2 * Points2D(s) * Rows(st, {0, 1, 6, 7}) * sizes : 0;
  case K::IntensityWithS:
    // Percus–Yevick nodes, the detector terms, and one interpolation through S per map point.
    return PercusYevickEvaluations(s) + detector + (twoD ? Points2D(s) : Points1D(s)) * S;
  case K::MagneticFormFactor:
  case K::PolarisedFormFactors: return twoD ? magnetic : 0;
  case K::StructureFactorGate:
    // Eleven look-ups per point, one per shifted wavelength k = −5..5, each a bisection in the
    // computed S.
    return PercusYevickEvaluations(s) + 11 * Points1D(s) * LookupSteps(Points1D(s), true);
  case K::ReflectionTransmission:
  // Each qz point is counted once per dθ and λ pair.
  case K::ReflectionTransmissionComplex: return std::max(s.nbPtsQz, 0) * Rows(st, {8, 9});
  case K::SpecularMap: return PointsHalf2D(s);
  case K::DwbaBuried:
    return PercusYevickEvaluations(s) + beams * (Rows(st, {6, 7}) * sizes + S + 2);
  case K::DwbaSurface: return PercusYevickEvaluations(s) + beams * (4 * Rows(st, {2, 3}) + S + 2);
  case K::CylinderFacetReflection:
    return Rows(st, {0, 1}) * std::max(s.facets, 0) + 3 * Points2D(s);
  case K::FacetStructureFactor:
    return Rows(st, {0, 1, 6}) * std::max(s.facets, 0) * (2.0 * std::max(s.nbPtsQr, 0) + 1);
  case K::RadialCut: return in.fieldX ? in.fieldX->nx() * static_cast<double>(in.fieldX->ny()) : 0;
  case K::Induction: {
    if (!in.fieldX || !(s.volMultiplier > 0) || !std::isfinite(s.volMultiplier))
      return 0;
    // Example: a 50×40 field with volMultiplier 2 gives n1 = 101 and n2 = 41, so 4141 evaluations
    // per field cell.
    const double n1 = std::nearbyint(in.fieldX->nx() * s.volMultiplier) + 1;
    const double n2 = std::nearbyint(s.volMultiplier * in.fieldX->ny() / 2) + 1;
    return n1 * n2 * cells;
  }
  // A 21³ block of terms for each field cell.
  case K::DipoleTest: return 21.0 * 21.0 * 21.0 * cells;
  // Distribution views count nothing, so they are never refused on work.
  default: return 0;
  }
}

// A view of the static table, valid for the program's whole run.
std::span<const SimulationKindInfo> SimulationKinds() { return kKinds; }

// Linear search. Every enumerator has a table entry, so the fallback to the first entry is only
// reached for a value outside the enum.
const SimulationKindInfo &KindInfo(SimulationKind kind) {
  for (const SimulationKindInfo &k : kKinds)
    if (k.kind == kind)
      return k;
  return kKinds[0];
}

// SameName compares names ignoring case; the first matching entry wins.
const SimulationKindInfo *FindSimulationKind(std::string_view name) {
  for (const SimulationKindInfo &k : kKinds)
    if (SameName(k.name, name))
      return &k;
  return nullptr;
}

// Copies only what the kind reads. The field components are named by suffix: base "M" reads "Mx",
// "My" and "Mz" from the third workspace.
SimulationInputs GatherSimulationInputs(SimulationKind kind, const SimulationSettings &s,
                                        const spectlist &ws1, const spectlist &ws3) {
  SimulationInputs in;
  if (NeedsStructure(kind))
    in.structure = CopyOf(ws1, s.structureName);
  if (NeedsField(kind)) {
    in.fieldX = CopyOf(ws3, s.fieldBase + "x");
    in.fieldY = CopyOf(ws3, s.fieldBase + "y");
    in.fieldZ = CopyOf(ws3, s.fieldBase + "z");
  }
  return in;
}

int SimulationThreads(const SimulationControl &control) {
  // More threads than processors only share them, each with its own stack.
  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  // hardware_concurrency may report 0, which counts as 1 processor. With 8 processors, threads =
  // 16 gives 8, and 0 gives 8.
  return control.threads > 0 ? std::min(control.threads, processors) : processors;
}

SimulationOutput RunSimulation(SimulationKind kind, FitState &st, const ObjectModel &model,
                               const SimulationSettings &s, const SimulationInputs &in,
                               const SimulationControl &control) {
  SimulationOutput out;
  if (!NeedsField(kind)) {
    // The fit state is written here, which is why st is not const; field kinds leave it untouched.
    ReadObjectModel(st, model);
    const std::vector<double> values(st.ParamValue.begin(), st.ParamValue.begin() + kObjectParams);
    BuildDistributions(st, values);
  }
  // Settings first, then grids, then the work estimate, so the plainest reason is the one
  // reported.
  CheckSettings(kind, st, s);
  CheckGrids(kind, s);
  const double evaluations = SimulationEvaluations(kind, st, s, in);
  // The negated test also refuses a NaN estimate.
  if (!(evaluations <= control.maxEvaluations)) {
    char text[120];
    std::snprintf(text, sizeof text, "needs %.4g evaluations, more than the limit of %.4g",
                  evaluations, control.maxEvaluations);
    throw FitError("The simulation " + std::string(KindInfo(kind).name) + " " + text +
                   "; use fewer distribution points or a smaller grid");
  }
  // The job holds references to the local output, which is filled by the family and returned after
  // the switch.
  sim::Job job{st, model, s, in, control, out};
  switch (kind) {
  case K::FormFactorEigenaxis: sim::FormFactorEigenaxis(job); break;
  case K::FormFactorDetector: sim::FormFactorDetector(job); break;
  case K::StructureFactorPY: sim::StructureFactorPY(job); break;
  case K::DiffuseScattering: sim::DiffuseScattering(job); break;
  case K::IntensityWithS: sim::IntensityWithS(job); break;
  case K::MagneticFormFactor: sim::MagneticFormFactor(job); break;
  case K::PolarisedFormFactors: sim::PolarisedFormFactors(job); break;
  case K::StructureFactorGate: sim::StructureFactorGate(job); break;
  case K::DistributionOmega: sim::ShowDistribution(job, 0); break;
  case K::DistributionChi: sim::ShowDistribution(job, 1); break;
  case K::DistributionRadius: sim::ShowDistribution(job, 2); break;
  case K::DistributionLength: sim::ShowDistribution(job, 3); break;
  case K::DistributionDtheta: sim::ShowDistribution(job, 8); break;
  case K::DistributionLambda: sim::ShowDistribution(job, 9); break;
  case K::ReflectionTransmission: sim::ReflectionTransmission(job, false); break;
  case K::ReflectionTransmissionComplex: sim::ReflectionTransmission(job, true); break;
  case K::SpecularMap: sim::SpecularMap(job); break;
  case K::DwbaBuried: sim::DwbaBuried(job); break;
  case K::DwbaSurface: sim::DwbaSurface(job); break;
  case K::CylinderFacetReflection: sim::CylinderFacetReflection(job); break;
  case K::FacetStructureFactor: sim::FacetStructureFactor(job); break;
  case K::RadialCut: sim::RadialCut(job); break;
  case K::Induction: sim::Induction(job); break;
  case K::DipoleTest: sim::DipoleTest(job); break;
  }
  return out;
}

void PublishSimulation(const SimulationOutput &out, spectlist &ws1, spectlist &ws2) {
  // One-dimensional results go to ws1 and all others to ws2; CopySpectre leaves out untouched.
  for (const SimulationResult &r : out.spectra)
    (r.dimension == 1 ? ws1 : ws2).CopySpectre(r.spectrum);
}

void PublishSimulation(SimulationOutput &&out, spectlist &ws1, spectlist &ws2) {
  for (SimulationResult &r : out.spectra) {
    // The name is saved because exchange leaves an empty spectre behind; it is put back so each
    // result still names what was published.
    std::string name = r.spectrum.nom;
    (r.dimension == 1 ? ws1 : ws2).AdoptSpectre(std::exchange(r.spectrum, spectre{}));
    r.spectrum.nom = std::move(name);
  }
}

namespace sim {

namespace {

// The rows one after another on the calling thread.
void EachRowHere(int rows, const SimulationControl &control, const std::function<void(int)> &body) {
  // The stop flag is read before each row and progress reported after it. A stop inside a row is
  // seen only by the body's own StopPoll.
  for (int row = 0; row < rows; ++row) {
    if (control.stop && control.stop->load())
      throw SimulationStopped();
    body(row);
    if (control.progress)
      control.progress(row + 1, rows);
  }
}

} // namespace

void ForEachRow(int rows, const SimulationControl &control, const std::function<void(int)> &body) {
  // No rows means no progress call and no stop check.
  if (rows <= 0)
    return;
  // Never more threads than rows, so every started worker has at least one row to take.
  const int threads = std::min(SimulationThreads(control), rows);
  if (threads == 1) {
    EachRowHere(rows, control, body);
    return;
  }
  std::mutex mutex;
  std::condition_variable changed;
  // next is the next row to hand out, done counts finished rows, and running counts workers still
  // in their loop; all are guarded by the mutex.
  int next = 0, done = 0, running = 0;
  bool failed = false, stopped = false;
  std::exception_ptr error;
  auto stopAsked = [&] { return control.stop && control.stop->load(); };

  // A worker takes a row under the lock and runs it outside the lock. It takes no more rows after
  // a failure, a stop, or once every row is handed out.
  auto worker = [&] {
    for (;;) {
      int row = 0;
      {
        std::lock_guard lock(mutex);
        if (failed || next >= rows || stopAsked()) {
          // A stop is recorded only while rows remain and nothing has failed; a failure is
          // reported in its place.
          stopped = stopped || (next < rows && !failed);
          break;
        }
        row = next++;
      }
      try {
        body(row);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failed)
          error = std::current_exception();
        failed = true;
      }
      // A failed row still counts as done, so the waiting thread is woken.
      std::lock_guard lock(mutex);
      ++done;
      changed.notify_one();
    }
    // The last worker to leave sets running to 0, which ends the wait below.
    std::lock_guard lock(mutex);
    --running;
    changed.notify_one();
  };

  // A thread the system refuses to start (too many threads or processes,
  // no memory for its stack) leaves the rows to those that did start; with
  // none started, the calling thread computes them all.
  std::vector<std::thread> pool;
  pool.reserve(threads);
  // running is raised before each start so a refused start can take its count back. The first
  // refusal stops further starts.
  for (int t = 0; t < threads; ++t) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error &) {
      std::lock_guard lock(mutex);
      --running;
      break;
    }
  }
  // No worker started, so the calling thread does every row itself.
  if (pool.empty()) {
    EachRowHere(rows, control, body);
    return;
  }
  {
    std::unique_lock lock(mutex);
    int reported = 0;
    for (;;) {
      // Woken by each finished row or by the last worker leaving. Progress is called unlocked so a
      // slow callback does not hold up workers. If several rows end between wakes, only the latest
      // count is reported.
      changed.wait(lock, [&] { return done != reported || running == 0; });
      if (done != reported) {
        reported = done;
        if (control.progress) {
          lock.unlock();
          control.progress(reported, rows);
          lock.lock();
        }
        continue;
      }
      // The loop ends only when every new done count has been reported and no worker is left.
      if (running == 0)
        break;
    }
  }
  for (std::thread &t : pool)
    t.join();
  // An error from a row takes precedence over a stop.
  if (error)
    std::rethrow_exception(error);
  // A stop that came after every row had finished is not reported.
  if (stopped && done < rows)
    throw SimulationStopped();
}

void CheckGridSize(double points, std::string_view what) {
  // Accepts counts from 1 to kMaxSpectrumPoints whose points fit the memory budget.
  if (points >= 1 && points <= static_cast<double>(kMaxSpectrumPoints) &&
      FitsMemoryBudget(static_cast<std::size_t>(points), sizeof(specpoint)))
    return;
  char count[40];
  std::snprintf(count, sizeof count, "%.15g", points);
  throw FitError("The " + std::string(what) + " of " + count + " points cannot be made: " +
                 (points >= 1 && points <= 1e18
                      ? BudgetProblem(static_cast<std::size_t>(points), sizeof(specpoint))
                      : std::string("the size is out of range")));
}

// The grid starts one step from 0: n = 3, Δ = 0.005 gives 0.005, 0.01 and 0.015. A count below 1
// throws in CheckGridSize.
spectre Grid1D(const std::string &name, int n, double step) {
  CheckGridSize(n, "1D grid");
  spectre s;
  s.nom = name;
  s.ResetGrid(n, 1, 1);
  for (int i = 0; i < n; ++i)
    s.at(i).x = (i + 1) * step;
  return s;
}

spectre Grid2D(const std::string &name, int n, double step) {
  // The side is taken in double so a huge n is refused before 2n+1 is computed in int. n = 2 gives
  // a 5×5 grid from −2Δ to 2Δ on each axis.
  const double side = 2.0 * n + 1;
  CheckGridSize(side * side, "2D grid");
  const int m = 2 * n + 1;
  spectre s;
  s.nom = name;
  s.ResetGrid(m, m, 1);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      s.at(i, j).x = (i - n) * step;
      s.at(i, j).y = (j - n) * step;
    }
  return s;
}

spectre HalfGrid2D(const std::string &name, int n, double step) {
  // x runs from 0 to (n−1)Δ over n points; y is centred on 0 over 2n+1 points.
  CheckGridSize(static_cast<double>(n) * (2.0 * n + 1), "2D map");
  spectre s;
  s.nom = name;
  s.ResetGrid(n, 2 * n + 1, 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= 2 * n; ++j) {
      s.at(i, j).x = i * step;
      s.at(i, j).y = (j - n) * step;
    }
  return s;
}

GridRow Row(const FitState &st, int row) {
  // A negative count reads as 0. The pointers are into the fit state's vectors and stay valid only
  // until those vectors change.
  return {std::max(st.DistPoints[row], 0), st.DistX[row].data(), st.DistW[row].data()};
}

void Add(Job &job, int dimension, spectre s) {
  // Results are appended in creation order; the dimension chooses the workspace at publish time.
  job.out.spectra.push_back({dimension, std::move(s)});
}

} // namespace sim

} // namespace dravone
