#pragma once
// Fit models. Two families share one state record, FitState:
//  - formula models: a formula of the evaluator with up to 16 single-letter
//    parameters (A-E, M-W) and the coordinates X, Y; A, B and C may each be
//    smeared by a Gaussian distribution;
//  - object models: the small-angle form factor of one of seven object kinds
//    with 14 physical parameters, each of which may be smeared.
// A distribution is sampled on a symmetric grid of 2h+1 points spanning
// ±sqrt(2 ln 2)·Mult·FWHM/2 around the centre, with normalised Gaussian
// weights; loops use the first DistPoints of those points.

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/spectre.h"

namespace dravone {

// A model that cannot be evaluated (bad distribution, unknown kind, bad data).
class FitError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMaxFormulaParams = 16;
inline constexpr int kObjectParams = 14;
inline constexpr int kDistRows = 17;
inline constexpr int kMaxDistPoints = 100; // grid points per row
inline constexpr int kMaxDistCount = 99;   // largest point count whose grid (2h+1) fits a row
inline constexpr int kWidthCode = 100;     // slot codes >= 100 drive a distribution width
inline constexpr int kFormulaDistRows = 3; // only A, B and C can be smeared

// Letter of formula parameter k (0-based): A-E, then M-W. Letters F-L are functions.
char ParameterLetter(int k);
// The letters of the first n parameters, e.g. "ABCDEM" for 6.
std::string ParameterLetters(int n);
// Index of a parameter letter (either case), or -1.
int ParameterIndex(char letter);

// The seven object kinds in the order of the window's list.
std::span<const std::string_view> ObjectKinds();
// Names of the 14 physical parameters, as used in model files.
std::span<const std::string_view> ObjectParameterNames();
// Defaults of the 14 physical parameters.
std::span<const double> ObjectParameterDefaults();

// One smearing distribution as the window holds it.
struct Distribution {
  bool on = false;
  double fwhm = 0;
  int points = 5;
  int mult = 2;
};

// The formula tab's values.
struct FormulaModel {
  std::string formula = "A*exp(-sqr(X-B)/C)*exp(-sqr(Y-B)/C)";
  std::vector<double> values{50, 60, 8000};        // one per parameter, 1..16 of them
  std::vector<bool> fixed;                         // per parameter; missing entries are free
  std::vector<std::optional<double>> lower, upper; // optional limits per parameter
  std::array<Distribution, kFormulaDistRows> dist{};
};

// One row of the object tab's parameter table.
struct ObjectParameter {
  double value = 0;
  Distribution dist;
  bool fitValue = false;
  bool fitWidth = false;
};

// The object tab's values.
struct ObjectModel {
  std::string kind = "cylinder";
  std::array<ObjectParameter, kObjectParams> params;
  double substrate = 5.75, layer = 9.4, objects = 100; // "Nb (x1e4)"
  ObjectModel();
};

// The state of the fitting subsystem. Rows of the distribution arrays are the
// physical parameters (object models) or the letters (formula models).
struct FitState {
  std::atomic<bool> StopRequested{false};
  int FitCount = 0;
  std::array<double, kMaxFormulaParams> ParamValue{};
  std::vector<double> SlotValue;
  std::vector<std::uint8_t> SlotCode;
  std::array<bool, kDistRows> DistOn{};
  std::array<double, kDistRows> DistFwhm{};
  std::array<int, kDistRows> DistPoints{};
  std::array<int, kDistRows> DistMult{};
  std::array<std::array<double, kMaxDistPoints>, kDistRows> DistX{};
  std::array<std::array<double, kMaxDistPoints>, kDistRows> DistW{};
  bool AnyDist = false;
  std::string ObjectKind = "cylinder";
  double SubstrateIndex = 0, ObjectIndex = 0, LayerIndex = 0;
  double Norm = 1, Lambda = 1, K0 = 0;

  // Formula family: formula text, parameter count and optional limits per letter.
  std::string Formula;
  int ParamCount = 0;
  std::array<std::optional<double>, kMaxFormulaParams> Lower{}, Upper{};

  FitState() = default;
  FitState(const FitState &) = delete;
  FitState &operator=(const FitState &) = delete;
};

// The one state the window and the simulation commands share.
FitState &TheFitState();

// Fills the state from the formula tab. Every free letter is a fitted slot
// (SlotCode = letter index). Throws FitError for a count outside 1..16.
void ReadFormulaModel(FitState &st, const FormulaModel &m);
// Fills the state from the object tab; slots are the ticked values in row
// order, then the ticked widths (code 100 + row). Throws FitError for an
// unknown kind.
void ReadObjectModel(FitState &st, const ObjectModel &m);

// Distribution grids of rows 0..13 around `values`. A flagged row with one
// point (infinite step) or more than 99 is refused with FitError; a flagged
// row with 0 points is left untouched and contributes nothing.
void BuildDistributions(FitState &st, std::span<const double> values);
// Same for the formula letters 0..n-1, Gaussian weights always; a flagged row
// of zero width is refused with FitError.
void BuildFormulaDistributions(FitState &st, std::span<const double> values);

// |F|² of the current kind; qa along the object axis, qb, qc across (nm⁻¹).
double ObjectIntensity(std::string_view kind, double qa, double qb, double qc, double R, double L,
                       double D, double t, double c1, double c2);
// The amplitude F itself (no regularisation of q; "wall" is not defined: NaN).
double ObjectAmplitude(std::string_view kind, double qa, double qb, double qc, double R, double L,
                       double D, double t, double c1, double c2);
// Amplitude for the DWBA simulations; 0 for "dumbbell" and "wall".
std::complex<double> ObjectAmplitudeComplex(std::string_view kind, double qa, double qb, double qc,
                                            double L, double R);
// Components along and across the object axis of (qx, qy, qz) for the
// object orientation ω, χ (radians).
struct ObjectFrameQ {
  double qa, qb, qc;
};
ObjectFrameQ RotateToObject(double qx, double qy, double qz, double omega, double chi);
// Distribution-averaged intensity at a detector point, with the Ewald-sphere
// correction; Norm is not applied.
double OrientedIntensity(const FitState &st, double qx, double qy);
// Distribution-averaged intensity of the unoriented 1D model at q (rows of
// the sizes and contrasts averaged; the orientation plays no part).
double RadialIntensity(const FitState &st, double q);

} // namespace dravone
