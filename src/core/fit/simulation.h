#pragma once
// Simulations launched from the fitting window: small-angle maps of the
// object model, grazing-incidence and reflectivity curves and maps, and the
// magnetic field tools working on a sampled magnetisation.
//
// A simulation is computed in three steps so that it can run away from the
// user-interface thread:
//  1. GatherSimulationInputs copies the spectra it reads (the structure
//     factor named in the settings, the three field components) out of the
//     workspaces;
//  2. RunSimulation reads the object model into the fit state, builds the
//     distribution grids and computes free-standing result spectra, with
//     progress reports and a stop flag; it touches no workspace;
//  3. PublishSimulation stores the results into the 1D and 2D workspaces,
//     replacing spectra of the same names.
// The hot loops (one row of a map per task) run on several threads; every
// row is computed by one thread in a fixed order, so the results do not
// depend on the number of threads.

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fit/fit_model.h"
#include "model/spectlist.h"

namespace dravone {

// The window's controls that the simulations read.
struct SimulationSettings {
  int dimension = 1; // "1D Qr" (1) or "2D (Qx,Qy)" (2)
  int nbPtsQr = 100;
  double incQr = 0.005; // nm⁻¹
  int nbPtsQz = 100;
  double incQz = 0.01;
  std::string sansName = "SANS";
  std::string fqName = "Fq";
  std::string structureName = "SqPY";
  double packingDensity = 0.45;
  double sigma = 50;     // centre-to-centre distance, nm
  double thetaIn = 0.77; // degrees
  double dQx = 0.02, dQy = 0.04;
  int facets = 360;
  double tubesDensity = 100; // µm⁻²
  double n0 = 100;           // matrix index ×1e6
  // Magnetic field tab.
  std::string fieldBase = "M";
  double cutPoint = 8;
  double volMultiplier = 2;
  double cellStep = 0; // nm; 0 takes the steps from the grid
};

enum class SimulationKind {
  FormFactorEigenaxis,
  FormFactorDetector,
  StructureFactorPY,
  DiffuseScattering,
  IntensityWithS,
  MagneticFormFactor,
  PolarisedFormFactors,
  StructureFactorGate,
  DistributionOmega,
  DistributionChi,
  DistributionRadius,
  DistributionLength,
  DistributionDtheta,
  DistributionLambda,
  ReflectionTransmission,
  ReflectionTransmissionComplex,
  SpecularMap,
  DwbaBuried,
  DwbaSurface,
  CylinderFacetReflection,
  FacetStructureFactor,
  RadialCut,
  Induction,
  DipoleTest,
};

struct SimulationKindInfo {
  SimulationKind kind;
  std::string_view name;    // the command-line name
  std::string_view caption; // the window's menu entry or button
  std::string_view results; // what it writes, for the help text
  bool showsCalculating;    // sets the status to "Calculating..." while it runs
};

std::span<const SimulationKindInfo> SimulationKinds();
const SimulationKindInfo &KindInfo(SimulationKind kind);
// By command-line name (ignoring case); nullptr when unknown.
const SimulationKindInfo *FindSimulationKind(std::string_view name);

// Spectra a simulation reads, copied out of the workspaces.
struct SimulationInputs {
  std::optional<spectre> structure; // 1D spectrum named by structureName
  std::optional<spectre> fieldX, fieldY, fieldZ;
};

// The most evaluations a simulation may need before it is refused: about an
// hour of one core. Six 99-point distributions make 9.4e11 per map point.
inline constexpr double kDefaultMaxEvaluations = 1e11;

// How a simulation runs: threads (0: one per processor; never more than the
// processors nor the rows), progress reported on the
// calling thread after each row, a stop flag read between rows and inside
// long rows, and the bound on its work.
struct SimulationControl {
  int threads = 0;
  std::function<void(int position, int maximum)> progress;
  const std::atomic<bool> *stop = nullptr;
  double maxEvaluations = kDefaultMaxEvaluations;
};

// A stop request ended the simulation; nothing was produced.
class SimulationStopped : public FitError {
public:
  SimulationStopped() : FitError("The simulation was stopped") {}
};

struct SimulationResult {
  int dimension = 1; // workspace: 1 or 2
  spectre spectrum;
};

struct SimulationOutput {
  std::vector<SimulationResult> spectra; // in the order they were created
  std::vector<std::string> messages;     // information boxes
  std::optional<std::string> thetac;     // new text of the critical-angle label
  std::optional<double> omegaWriteBack;  // new value of parameter 0 (ω)
  std::vector<std::string> logLines;
};

SimulationInputs GatherSimulationInputs(SimulationKind kind, const SimulationSettings &s,
                                        const spectlist &ws1, const spectlist &ws3);

// Number of evaluations a simulation needs once the distribution grids of st
// are built: form-factor and amplitude terms, Fresnel coefficients,
// quadrature nodes, interpolation steps through a structure factor, dipole
// terms, facets. 0 for a simulation that computes nothing.
double SimulationEvaluations(SimulationKind kind, const FitState &st, const SimulationSettings &s,
                             const SimulationInputs &in);

// Throws FitError for a model or settings that cannot be computed (with the
// reason): settings that would only give NaN or empty maps (a hard-sphere
// distance that is not positive, a packing density outside [0, 1), a
// wavelength that is not positive, a step that is not a positive number or
// takes the grid out of range) are refused naming the setting, and a
// simulation needing more than control.maxEvaluations evaluations is
// refused with its count before it starts. Throws SimulationStopped when
// stopped.
SimulationOutput RunSimulation(SimulationKind kind, FitState &st, const ObjectModel &model,
                               const SimulationSettings &s, const SimulationInputs &in,
                               const SimulationControl &control = {});

void PublishSimulation(const SimulationOutput &out, spectlist &ws1, spectlist &ws2);
// The same without copies: the workspaces take the spectra's points, and the
// results keep only their names and dimensions.
void PublishSimulation(SimulationOutput &&out, spectlist &ws1, spectlist &ws2);

// Number of threads a control asks for, capped at the processors (at least 1).
int SimulationThreads(const SimulationControl &control);

} // namespace dravone
