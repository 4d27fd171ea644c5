/*
 * Evaluates the two fit model families on the shared FitState. ReadFormulaModel and
 * ReadObjectModel copy a tab's values, limits and smearing settings into the state and list the
 * fitted slots. BuildDistributions and BuildFormulaDistributions turn each row's centre value into
 * a grid of abscissae with normalised weights. OrientedIntensity and RadialIntensity then sum the
 * squared object amplitude over the product of those grids. The state is one static record, so
 * grids must be rebuilt after values change and before an intensity is asked for.
 */
#include "fit/fit_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include <gsl/gsl_sf_bessel.h>

namespace dravone {

namespace {

// Lower-case names only: ReadObjectModel lowers the tab's kind before searching here.
constexpr std::array<std::string_view, 7> kKinds{"sphere", "disc",     "cylinder", "cone",
                                                 "point",  "dumbbell", "wall"};
// Row order fixes state indexes: rows 0 and 1 are the orientation, rows 2..7 the sizes and
// contrasts averaged in AverageOverSizes, row 9 lambda and row 10 norm.
constexpr std::array<std::string_view, kObjectParams> kParamNames{
    "omega",     "chi",    "radius", "length", "diameter", "thickness", "contrast1",
    "contrast2", "dtheta", "lambda", "norm",   "omegaM",   "chiM",      "magneticContrast"};
constexpr std::array<double, kObjectParams> kParamDefaults{0, 0, 25, 100, 10, 2, 1,
                                                           1, 0, 1,  1,   0,  0, 1};

constexpr double kPi = std::numbers::pi;
// The outermost grid point lies sqrt(2 ln 2)·Mult·FWHM/2 from the centre.
const double kGridSpan = std::sqrt(2.0 * std::numbers::ln2);

// sin(x)/x, 1 at 0.
double Sinc(double x) {
  // Below 1e-4 the series 1 − x²/6 replaces sin(x)/x, which tends to 0/0.
  if (std::abs(x) < 1e-4)
    return 1.0 - x * x / 6.0;
  return std::sin(x) / x;
}

// J1(u)/u with the Bessel function taken as |J1| when `modulus`; 1/2 at 0.
double J1OverU(double u, bool modulus) {
  // J1(u)/u tends to 1/2 as u tends to 0; returning it avoids dividing by a tiny u.
  if (std::abs(u) < 1e-8)
    return 0.5;
  const double j = gsl_sf_bessel_J1(u);
  return (modulus ? std::abs(j) : j) / u;
}

// (sin x - x cos x)/x³ without the cancellation near 0; 1/3 at 0.
double SphereShape(double x) {
  // Under 1e-2 a three-term series is used, because sin x − x cos x is of order x³/3 and would
  // lose most of its digits to cancellation.
  if (std::abs(x) < 1e-2) {
    const double x2 = x * x;
    return 1.0 / 3.0 - x2 / 30.0 + x2 * x2 / 840.0;
  }
  return (std::sin(x) - x * std::cos(x)) / (x * x * x);
}

bool IsKind(std::string_view kind, std::string_view name) { return kind == name; }

// Amplitude F shared by the intensity (eps2 = 1e-10, axial shift 1e-5) and
// the plain amplitude (no regularisation).
double Amplitude(std::string_view kind, double qa, double qb, double qc, double R, double L,
                 double D, double t, double c1, double c2, double eps2, double shift) {
  // eps2 = 1e-10 keeps q and qp at least 1e-5 on the intensity path, and the plain amplitude
  // passes 0. shift moves qa off zero.
  const double q = std::sqrt(qa * qa + qb * qb + qc * qc + eps2);
  const double qp = std::sqrt(qb * qb + qc * qc + eps2);
  const double a = qa + shift;
  if (IsKind(kind, "sphere"))
    return 4.0 * kPi * R * R * R * SphereShape(q * R);
  if (IsKind(kind, "disc"))
    return 2.0 * kPi * R * R * J1OverU(qp * R, true);
  if (IsKind(kind, "cylinder"))
    return 2.0 * kPi * R * R * L * Sinc(a * L / 2) * J1OverU(qp * R, true);
  if (IsKind(kind, "cone") || IsKind(kind, "point"))
    return 1.0;
  if (IsKind(kind, "dumbbell")) {
    // The end pieces keep the 1e-10 floor even when eps2 is 0.
    const double qpEnds = std::sqrt(qb * qb + qc * qc + 1e-10); // the end pieces keep it
    const double ends = kPi * D * D * t * c1 * Sinc(a * t / 2) * J1OverU(qpEnds * D / 2, true);
    const double bar = 2.0 * kPi * R * R * L * c2 * Sinc(a * L / 2) * J1OverU(qp * R, true);
    // The cosine phase places the two ends at ±(L + t)/2 along the axis, relative to the bar.
    return std::cos(a * (L + t) / 2) * ends + bar;
  }
  // With shift 0, as ObjectAmplitude passes, wall gives NaN. With the intensity's shift it gives
  // R·sinc(qc·R/2).
  if (IsKind(kind, "wall"))
    return shift == 0 ? std::nan("") : R * Sinc(qc * R / 2);
  throw FitError("unknown object kind \"" + std::string(kind) + "\"");
}

// Gaussian grid of one row: 2h+1 abscissae around `centre`, weights normalised.
void FillGrid(FitState &st, int row, double centre, bool gaussianAlways) {
  const int n = st.DistPoints[row];
  const int h = n / 2;
  const double s = st.DistFwhm[row] / 2;
  // Example: 5 points, FWHM 10 and Mult 2 give h = 2, s = 5 and a step of about 1.1774·2·5/2 ≈
  // 5.89, so the abscissae are centre, ±5.89 and ±11.77.
  const double step = kGridSpan * st.DistMult[row] * s / h;
  double sum = 0;
  for (int k = -h; k <= h; ++k) {
    const double d = k * step;
    st.DistX[row][h + k] = centre + d;
    // If s ≤ 0 and gaussianAlways is false, every weight is 1, so the weights are equal after
    // normalising.
    const double w = (gaussianAlways || s > 0)
                         ? std::exp(-(d * d) / (2 * s * s)) / (std::sqrt(2 * kPi) * s)
                         : 1.0;
    st.DistW[row][h + k] = w;
    sum += w;
  }
  // Normalising makes a row's weights sum to 1, so a smeared row averages the intensity rather
  // than scaling it.
  for (int k = 0; k <= 2 * h; ++k)
    st.DistW[row][k] /= sum;
}

// An unflagged row becomes one point at the value with weight 1, so the nested loops run once for
// it.
void OnePointGrid(FitState &st, int row, double value) {
  st.DistX[row][0] = value;
  st.DistW[row][0] = 1.0;
  st.DistPoints[row] = 1;
}

// False when the flagged row has no point at all (it then contributes nothing).
bool CheckFlaggedCount(const FitState &st, int row, const std::string &what) {
  const int n = st.DistPoints[row];
  if (n == 0)
    return false;
  if (n == 1)
    throw FitError("The distribution of " + what + " needs at least 2 points");
  // Keeps the 2h+1 grid inside a row's 100 entries: n = 99 writes 99 entries, while n = 100 would
  // need 101.
  if (n < 0 || n > kMaxDistCount)
    throw FitError("The distribution of " + what + " has " + std::to_string(n) +
                   " points; at most " + std::to_string(kMaxDistCount) + " are allowed");
  return true;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char &c : r)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

} // namespace

char ParameterLetter(int k) {
  if (k < 0 || k >= kMaxFormulaParams)
    return '?';
  // For k ≥ 5 the code k + 72 runs from 'M' (k = 5, code 77) to 'W' (k = 15).
  return static_cast<char>(k < 5 ? 'A' + k : k + 72);
}

std::string ParameterLetters(int n) {
  std::string s;
  for (int k = 0; k < std::min(n, kMaxFormulaParams); ++k)
    s += ParameterLetter(k);
  return s;
}

int ParameterIndex(char letter) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (c >= 'A' && c <= 'E')
    return c - 'A';
  // Inverse of ParameterLetter: 'M' (77) − 72 gives 5. Letters F to L and those past W give −1.
  if (c >= 'M' && c <= 'W')
    return c - 72;
  return -1;
}

std::span<const std::string_view> ObjectKinds() { return kKinds; }
std::span<const std::string_view> ObjectParameterNames() { return kParamNames; }
std::span<const double> ObjectParameterDefaults() { return kParamDefaults; }

ObjectModel::ObjectModel() {
  for (int i = 0; i < kObjectParams; ++i)
    params[i].value = kParamDefaults[i];
}

FitState &TheFitState() {
  // A function-local static: one state, built on first use and shared by every caller.
  static FitState state;
  return state;
}

void ReadFormulaModel(FitState &st, const FormulaModel &m) {
  const int n = static_cast<int>(m.values.size());
  // Refuses before any field is touched, so a bad count leaves the state as it was.
  if (n < 1 || n > kMaxFormulaParams)
    throw FitError("A formula model has 1 to 16 parameters, not " + std::to_string(n));
  st.Formula = m.formula;
  st.ParamCount = n;
  st.SlotValue.clear();
  st.SlotCode.clear();
  for (int k = 0; k < n; ++k) {
    st.ParamValue[k] = m.values[k];
    st.Lower[k] = k < static_cast<int>(m.lower.size()) ? m.lower[k] : std::nullopt;
    st.Upper[k] = k < static_cast<int>(m.upper.size()) ? m.upper[k] : std::nullopt;
    // Fixed letters keep their value but get no slot. SlotCode holds the letter index of each free
    // letter in order.
    if (k < static_cast<int>(m.fixed.size()) && m.fixed[k])
      continue;
    st.SlotValue.push_back(m.values[k]);
    st.SlotCode.push_back(static_cast<std::uint8_t>(k));
  }
  st.FitCount = static_cast<int>(st.SlotValue.size());
  for (int k = 0; k < kFormulaDistRows; ++k) {
    const Distribution &d = m.dist[k];
    st.DistOn[k] = d.on;
    st.DistFwhm[k] = d.fwhm;
    // A row that is switched off gets one point, so its loop runs once.
    st.DistPoints[k] = d.on ? d.points : 1;
    st.DistMult[k] = d.mult;
  }
  st.AnyDist = false;
  // Only rows of existing letters count: a distribution on C in a two-letter model leaves AnyDist
  // false.
  for (int k = 0; k < std::min(n, kFormulaDistRows); ++k)
    st.AnyDist = st.AnyDist || st.DistOn[k];
}

void ReadObjectModel(FitState &st, const ObjectModel &m) {
  const std::string kind = Lower(m.kind);
  if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end())
    throw FitError("unknown object kind \"" + m.kind + "\"");
  st.ObjectKind = kind;
  st.AnyDist = false;
  for (int i = 0; i < kObjectParams; ++i) {
    const ObjectParameter &p = m.params[i];
    st.ParamValue[i] = p.value;
    st.DistOn[i] = p.dist.on;
    st.DistFwhm[i] = p.dist.fwhm;
    st.DistPoints[i] = p.dist.points;
    st.DistMult[i] = p.dist.mult;
    st.AnyDist = st.AnyDist || p.dist.on;
  }
  st.Lambda = st.ParamValue[9];
  // K0 = 2π/λ is the Ewald-sphere radius that OrientedIntensity uses.
  st.K0 = 2 * kPi / st.Lambda;
  st.Norm = st.ParamValue[10];
  st.SubstrateIndex = 1 - m.substrate * 1e-6;
  st.ObjectIndex = 1 - m.objects * 1e-6;
  st.LayerIndex = 1 - m.layer * 1e-6;
  st.SlotValue.clear();
  st.SlotCode.clear();
  // Value slots come first in row order, then width slots coded 100 + row. For example, ticking
  // the length value and the radius width gives the codes 3, then 102.
  for (int i = 0; i < kObjectParams; ++i)
    if (m.params[i].fitValue) {
      st.SlotValue.push_back(st.ParamValue[i]);
      st.SlotCode.push_back(static_cast<std::uint8_t>(i));
    }
  for (int i = 0; i < kObjectParams; ++i)
    if (m.params[i].fitWidth) {
      st.SlotValue.push_back(st.DistFwhm[i]);
      st.SlotCode.push_back(static_cast<std::uint8_t>(kWidthCode + i));
    }
  st.FitCount = static_cast<int>(st.SlotValue.size());
}

void BuildDistributions(FitState &st, std::span<const double> values) {
  // A flagged row with 0 points keeps its old grid, but LoopCount gives it 0, so every product it
  // enters sums to 0.
  for (int i = 0; i < kObjectParams && i < static_cast<int>(values.size()); ++i) {
    if (!st.DistOn[i]) {
      OnePointGrid(st, i, values[i]);
      continue;
    }
    if (CheckFlaggedCount(st, i, std::string(kParamNames[i])))
      FillGrid(st, i, values[i], false);
  }
}

void BuildFormulaDistributions(FitState &st, std::span<const double> values) {
  const int n = std::min<int>(st.ParamCount, static_cast<int>(values.size()));
  for (int k = 0; k < n; ++k) {
    // Letters past C are never smeared and always get a one-point grid.
    if (k >= kFormulaDistRows || !st.DistOn[k]) {
      OnePointGrid(st, k, values[k]);
      continue;
    }
    const std::string letter(1, ParameterLetter(k));
    if (!CheckFlaggedCount(st, k, letter))
      continue;
    // A zero width would make s = 0, and with Gaussian weights forced FillGrid would then divide
    // by zero.
    if (st.DistFwhm[k] == 0)
      throw FitError("The distribution of " + letter + " has a zero width");
    FillGrid(st, k, values[k], true);
  }
}

double ObjectIntensity(std::string_view kind, double qa, double qb, double qc, double R, double L,
                       double D, double t, double c1, double c2) {
  const double f = Amplitude(kind, qa, qb, qc, R, L, D, t, c1, c2, 1e-10, 1e-5);
  return f * f;
}

double ObjectAmplitude(std::string_view kind, double qa, double qb, double qc, double R, double L,
                       double D, double t, double c1, double c2) {
  return Amplitude(kind, qa, qb, qc, R, L, D, t, c1, c2, 0.0, 0.0);
}

std::complex<double> ObjectAmplitudeComplex(std::string_view kind, double qa, double qb, double qc,
                                            double L, double R) {
  if (IsKind(kind, "sphere") || IsKind(kind, "disc"))
    return ObjectAmplitude(kind, qa, qb, qc, R, L, 0, 0, 1, 1);
  if (IsKind(kind, "cylinder")) {
    // Unlike Amplitude, the Bessel factor keeps its sign here, and neither q nor qa is
    // regularised.
    const double u = std::sqrt(qb * qb + qc * qc) * R;
    return 2.0 * kPi * R * R * L * Sinc(qa * L / 2) * J1OverU(u, false);
  }
  if (IsKind(kind, "cone") || IsKind(kind, "point"))
    return 1.0;
  if (IsKind(kind, "dumbbell") || IsKind(kind, "wall"))
    return 0.0;
  throw FitError("unknown object kind \"" + std::string(kind) + "\"");
}

// At ω = χ = 0 the result is (qz, qy, qx): qa takes qz, qb takes qy and qc takes qx.
ObjectFrameQ RotateToObject(double qx, double qy, double qz, double omega, double chi) {
  const double so = std::sin(omega), co = std::cos(omega);
  const double sc = std::sin(chi), cc = std::cos(chi);
  return {qx * cc * so + qy * sc + qz * cc * co, -qx * so * sc + qy * cc - qz * sc * co,
          qx * co - qz * so};
}

namespace {

// Number of grid points a loop runs over: 0 for a flagged row without points.
int LoopCount(const FitState &st, int row) { return std::max(st.DistPoints[row], 0); }

// Σ over the grids of rows 2..7 of I(qa, qb, qc, R, L, D, t, c1, c2)·weights.
double AverageOverSizes(const FitState &st, double qa, double qb, double qc, double weight) {
  double sum = 0;
  const auto &X = st.DistX;
  const auto &W = st.DistW;
  // Six nested loops, one per size or contrast row, so the work is the product of their counts.
  // With 5 points on radius and length alone, one call makes 25 intensity evaluations.
  for (int r = 0; r < LoopCount(st, 2); ++r)
    for (int l = 0; l < LoopCount(st, 3); ++l)
      for (int d = 0; d < LoopCount(st, 4); ++d)
        for (int t = 0; t < LoopCount(st, 5); ++t)
          for (int a = 0; a < LoopCount(st, 6); ++a)
            for (int b = 0; b < LoopCount(st, 7); ++b) {
              const double w = W[2][r] * W[3][l] * W[4][d] * W[5][t] * W[6][a] * W[7][b] * weight;
              sum += ObjectIntensity(st.ObjectKind, qa, qb, qc, X[2][r], X[3][l], X[4][d], X[5][t],
                                     X[6][a], X[7][b]) *
                     w;
            }
  return sum;
}

} // namespace

double OrientedIntensity(const FitState &st, double qx, double qy) {
  // qz puts the point on the Ewald sphere of radius K0. If qx² + qy² exceeds K0², the square root
  // is NaN.
  const double qz = std::sqrt(st.K0 * st.K0 - qx * qx - qy * qy) - st.K0;
  constexpr double deg = kPi / 180;
  double sum = 0;
  for (int o = 0; o < LoopCount(st, 0); ++o)
    for (int c = 0; c < LoopCount(st, 1); ++c) {
      const ObjectFrameQ f = RotateToObject(qx, qy, qz, st.DistX[0][o] * deg, st.DistX[1][c] * deg);
      // Orientation grids are in degrees, and their weights are multiplied into each size term
      // below.
      sum += AverageOverSizes(st, f.qa, f.qb, f.qc, st.DistW[0][o] * st.DistW[1][c]);
    }
  return sum;
}

// q is placed across the axis (qc) with qa = qb = 0, so orientation rows play no part.
double RadialIntensity(const FitState &st, double q) { return AverageOverSizes(st, 0, 0, q, 1.0); }

} // namespace dravone
