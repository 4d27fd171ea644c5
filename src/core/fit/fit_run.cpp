/*
 * Fits the formula and object models to a data spectrum and reports the result. Each objective
 * gathers the points that have a non-zero monitor inside the range, writes a slot vector into
 * FitState, rebuilds the grids and returns data-minus-model residuals; problem() wraps these as a
 * LeastSquares for the Minimiser. RunFormulaFit and RunObjectFit check the data and start values,
 * then run the minimiser in rounds, reporting progress and polling StopRequested. Finish estimates
 * uncertainties and leaves the state at the result. Further functions write fit and difference
 * spectra into the workspace and format results as report and log lines.
 */
#include "fit/fit_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <optional>

#include "interp/expression_parser.h"
#include "model/rounding.h"

namespace dravone {

namespace {

// An absent limit leaves that side open. The upper limit is applied last.
double Clamp(double v, const std::optional<double> &lo, const std::optional<double> &hi) {
  if (lo && v < *lo)
    v = *lo;
  if (hi && v > *hi)
    v = *hi;
  return v;
}

// Indexes of the points with a monitor and an abscissa in the range.
std::vector<std::size_t> UsedPoints(const spectre &data, const DataRange &range) {
  std::vector<std::size_t> used;
  const auto pts = data.points();
  // A zero monitor marks a point as missing; WriteOutputs skips such points too.
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (pts[i].mon != 0 && range.contains(pts[i].x))
      used.push_back(i);
  return used;
}

// model[i] := data[i] − model[i], in runs of eight, which the compiler does
// in vector registers.
void DataMinus(const double *__restrict data, double *__restrict model, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t j = 0; j < 8; ++j)
      model[i + j] = data[i + j] - model[i + j];
  for (; i < n; ++i)
    model[i] = data[i] - model[i];
}

std::string Format(const char *fmt, double v) {
  char buf[64];
  // snprintf truncates output beyond 63 characters and always terminates the buffer.
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

} // namespace

// ---------------------------------------------------------------- formula

FormulaObjective::FormulaObjective(FitState &st, const spectre &data, int dimension,
                                   DataRange range)
    : st_(st), data_(data), dimension_(dimension), parser_(std::make_unique<ExpressionParser>()) {
  // Dimension is checked before anything is compiled, so a 3D spectrum gets its own message.
  if (dimension == 3)
    throw FitError("The formula model has no 3D form: only 1D and 2D spectra can be fitted");
  if (dimension != 1 && dimension != 2)
    throw FitError("The spectrum dimension must be 1 or 2");
  if (st.ParamCount < 1 || st.ParamCount > kMaxFormulaParams)
    throw FitError("A formula model has 1 to 16 parameters");
  parser_->compile(st.Formula); // compiled once; letters are rebound by cell
  if (parser_->empty())
    throw FitError("The formula is empty");
  // Cells are fetched for all 16 letters, even past ParamCount, so forEachGridPoint can save and
  // restore A, B and C whatever the count.
  for (int k = 0; k < kMaxFormulaParams; ++k)
    letter_[k] = parser_->variableCell(std::string(1, ParameterLetter(k)));
  x_ = parser_->variableCell("X");
  y_ = parser_->variableCell("Y");
  // The abscissae and values of the used points are copied once, in used_ order, so residual i
  // always belongs to point used_[i].
  used_ = UsedPoints(data, range);
  const auto pts = data.points();
  xs_.reserve(used_.size());
  vals_.reserve(used_.size());
  for (std::size_t i : used_) {
    xs_.push_back(pts[i].x);
    vals_.push_back(pts[i].val);
  }
  if (dimension == 2)
    for (std::size_t i : used_)
      ys_.push_back(pts[i].y);
}

FormulaObjective::~FormulaObjective() = default;

void FormulaObjective::setSlots(std::span<const double> slots) {
  // Slot s writes letter SlotCode[s]. Entries beyond the shorter of the two lists are ignored.
  for (std::size_t s = 0; s < slots.size() && s < st_.SlotCode.size(); ++s)
    st_.ParamValue[st_.SlotCode[s]] = slots[s];
}

void FormulaObjective::bindState() {
  const int n = st_.ParamCount;
  std::array<double, kMaxFormulaParams> v{};
  for (int k = 0; k < n; ++k) {
    // Letters are bound clamped into their limits, while ParamValue keeps the unclamped value the
    // minimiser moves. The grids are centred on the clamped values.
    v[k] = Clamp(st_.ParamValue[k], st_.Lower[k], st_.Upper[k]);
    *letter_[k] = v[k];
  }
  if (st_.AnyDist)
    BuildFormulaDistributions(st_, std::span<const double>(v.data(), n));
}

template <class Term> void FormulaObjective::forEachGridPoint(Term &&term) {
  const int n = st_.ParamCount;
  std::array<int, kFormulaDistRows> count{};
  std::array<double, kFormulaDistRows> saved{};
  for (int k = 0; k < kFormulaDistRows; ++k) {
    // A letter among A to C that does not exist loops once with weight 1. A flagged row with 0
    // points loops 0 times, so every sum is 0.
    count[k] = k < n ? std::max(st_.DistPoints[k], 0) : 1;
    saved[k] = *letter_[k];
  }
  auto bind = [&](int k, int i) {
    if (k < n)
      *letter_[k] = st_.DistX[k][i];
  };
  auto weight = [&](int k, int i) { return k < n ? st_.DistW[k][i] : 1.0; };
  for (int a = 0; a < count[0]; ++a) {
    bind(0, a);
    for (int b = 0; b < count[1]; ++b) {
      bind(1, b);
      for (int c = 0; c < count[2]; ++c) {
        bind(2, c);
        term(weight(0, a), weight(1, b), weight(2, c));
      }
    }
  }
  // Restores the centre values bound by bindState, so a later plain evaluation sees them.
  for (int k = 0; k < kFormulaDistRows; ++k)
    *letter_[k] = saved[k];
}

double FormulaObjective::modelAt(double x, double y) {
  *x_ = x;
  if (dimension_ == 2)
    *y_ = y;
  // Without distributions the formula is evaluated once at the bound letters.
  if (!st_.AnyDist)
    return parser_->evaluate();
  // Σ over the grids of A, B and C.
  double sum = 0;
  forEachGridPoint(
      [&](double wa, double wb, double wc) { sum += parser_->evaluate() * wa * wb * wc; });
  return sum;
}

// The same sums as modelAt(), in the same order, with every point of the
// fit evaluated at once for each combination of the grids.
void FormulaObjective::modelOverPoints(std::span<double> model) {
  // Each column pairs a cell with an array read at stride 1. The Y column is offered only for 2D
  // data, the only case that fills ys_.
  std::array<ExpressionParser::Column, 2> columns{{{x_, xs_.data(), 1}, {y_, ys_.data(), 1}}};
  const std::span<const ExpressionParser::Column> bound(columns.data(), dimension_ == 2 ? 2 : 1);
  if (!st_.AnyDist) {
    parser_->evaluateBlock(bound, model);
    return;
  }
  // Grid terms are accumulated into model, so it is zeroed first. term_ is kept between calls to
  // avoid reallocating it.
  std::fill(model.begin(), model.end(), 0.0);
  term_.resize(model.size());
  forEachGridPoint([&](double wa, double wb, double wc) {
    parser_->evaluateBlock(bound, term_);
    for (std::size_t i = 0; i < model.size(); ++i)
      model[i] += term_[i] * wa * wb * wc;
  });
}

void FormulaObjective::residuals(std::span<const double> slots, std::span<double> r) {
  setSlots(slots);
  bindState();
  modelOverPoints(r.first(used_.size()));
  // Turns model into data − model in place, so r holds residuals with that sign.
  DataMinus(vals_.data(), r.data(), used_.size());
}

bool FormulaObjective::exactDerivatives() const {
  // Analytic derivatives assume one evaluation per point, so any smeared letter turns them off and
  // problem() then offers no Jacobian callback.
  return !st_.AnyDist && parser_->differentiable();
}

void FormulaObjective::residualsWithJacobian(std::span<const double> slots, std::span<double> r,
                                             std::span<double> jacobian) {
  setSlots(slots);
  bindState();
  // There are m points and n slots. The Jacobian is stored slot by slot: column s occupies entries
  // s·m to s·m + m − 1.
  const std::size_t m = used_.size(), n = std::min(slots.size(), st_.SlotCode.size());
  std::array<double *, kMaxFormulaParams> wrt{};
  for (std::size_t s = 0; s < n; ++s)
    wrt[s] = letter_[st_.SlotCode[s]];
  std::array<ExpressionParser::Column, 2> columns{{{x_, xs_.data(), 1}, {y_, ys_.data(), 1}}};
  const std::span<const ExpressionParser::Column> bound(columns.data(), dimension_ == 2 ? 2 : 1);
  parser_->evaluateResidualsWithDerivatives(bound, std::span<double *const>(wrt.data(), n), vals_,
                                            r.first(m), jacobian.first(n * m));
  for (std::size_t s = 0; s < n; ++s) {
    const int k = st_.SlotCode[s];
    const double v = st_.ParamValue[k];
    // A letter the clamp has moved gets a zero column, because the bound value does not change
    // with the slot there.
    if ((st_.Lower[k] && v < *st_.Lower[k]) || (st_.Upper[k] && v >= *st_.Upper[k]))
      std::fill_n(jacobian.data() + s * m, m, 0.0); // held at a limit
  }
}

double FormulaObjective::operator()(std::span<const double> slots) {
  // Cost for minimisers that take a single value: the sum of squared residuals.
  std::vector<double> r(residualCount());
  residuals(slots, r);
  return std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
}

LeastSquares FormulaObjective::problem() {
  LeastSquares p;
  p.residualCount = residualCount();
  p.residuals = [this](std::span<const double> x, std::span<double> r) { residuals(x, r); };
  // settle places the state at a slot vector without computing residuals; Finish uses it to leave
  // the state at the result.
  p.settle = [this](std::span<const double> x) {
    setSlots(x);
    bindState();
  };
  if (exactDerivatives())
    p.residualsWithJacobian = [this](std::span<const double> x, std::span<double> r,
                                     std::span<double> jacobian) {
      residualsWithJacobian(x, r, jacobian);
    };
  return p;
}

double FormulaSpectrumSum(FitState &st, const spectre &data, int dimension) {
  FormulaObjective f(st, data, dimension);
  std::vector<double> slots;
  // The current values of the fitted letters serve as the slot vector, so the cost is that of the
  // state as it stands.
  for (std::uint8_t c : st.SlotCode)
    slots.push_back(st.ParamValue[c]);
  return f(slots);
}

// ---------------------------------------------------------------- object

ObjectObjective::ObjectObjective(FitState &st, const spectre &data, int dimension, DataRange range)
    : st_(st), data_(data), dimension_(dimension), used_(UsedPoints(data, range)) {
  if (dimension != 1 && dimension != 2)
    throw FitError("The object model fits 1D or 2D spectra only");
}

void ObjectObjective::setSlots(std::span<const double> slots) {
  for (std::size_t s = 0; s < slots.size() && s < st_.SlotCode.size(); ++s) {
    const int c = st_.SlotCode[s];
    // Codes below 100 set values; the others set the width of row code − 100. For example, code
    // 103 sets the width of row 3.
    if (c < kWidthCode)
      st_.ParamValue[c] = slots[s];
    else
      st_.DistFwhm[c - kWidthCode] = slots[s];
  }
  // A fitted wavelength moves the Ewald sphere with it.
  st_.Lambda = st_.ParamValue[9];
  st_.K0 = 2 * std::numbers::pi / st_.Lambda;
  st_.Norm = st_.ParamValue[10];
  // Grids are rebuilt on every slot change, because both a value and a width shift them.
  BuildDistributions(st_, std::span<const double>(st_.ParamValue.data(), kObjectParams));
}

double ObjectObjective::modelAt(double x, double y) const {
  // 1D data are a radial profile in x; 2D data are a detector map in x and y.
  return dimension_ == 1 ? RadialIntensity(st_, x) : OrientedIntensity(st_, x, y);
}

void ObjectObjective::residuals(std::span<const double> slots, std::span<double> r) {
  setSlots(slots);
  const auto pts = data_.points();
  for (std::size_t i = 0; i < used_.size(); ++i) {
    const specpoint &p = pts[used_[i]];
    // Weights q⁴ and (x² + y²)² level the steep fall of the form factors.
    const double q2 = dimension_ == 1 ? p.x * p.x : p.x * p.x + p.y * p.y;
    // Example: at a 1D point with q = 2, the difference is weighted by 2⁴ = 16.
    r[i] = (p.val - modelAt(p.x, p.y)) * q2 * q2;
  }
}

double ObjectObjective::operator()(std::span<const double> slots) {
  std::vector<double> r(residualCount());
  residuals(slots, r);
  return std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
}

LeastSquares ObjectObjective::problem() {
  LeastSquares p;
  p.residualCount = residualCount();
  p.residuals = [this](std::span<const double> x, std::span<double> r) { residuals(x, r); };
  // The object model offers no exact Jacobian, only residuals and settle.
  p.settle = [this](std::span<const double> x) { setSlots(x); };
  return p;
}

// ---------------------------------------------------------------- drivers

int FormulaRoundIterations(int iterMax) {
  // One round is a tenth of iterMax, and at least 1: 100 gives 10, and 4 gives 1.
  return std::max(1, static_cast<int>(RoundHalfEven(iterMax / 10.0)));
}

namespace {

void CheckStart(const FitState &st, const spectre *data, std::size_t points) {
  if (!data)
    throw FitError("There is no data spectrum to fit");
  if (st.FitCount < 1)
    throw FitError("You need to fit at least 1 parameter");
  // points counts the used points, which is also the number of residuals.
  if (points == 0)
    throw FitError("No point of the data spectrum \"" + data->nom +
                   "\" takes part in the fit (every monitor is 0 or the range is empty)");
}

std::vector<std::string> SlotNames(const FitState &st, bool object) {
  std::vector<std::string> names;
  for (std::uint8_t c : st.SlotCode) {
    // Formula slots are named by their letter. Object slots are named by parameter, and widths get
    // a " width" suffix.
    if (!object)
      names.emplace_back(1, ParameterLetter(c));
    else if (c < kWidthCode)
      names.emplace_back(ObjectParameterNames()[c]);
    else
      names.push_back(std::string(ObjectParameterNames()[c - kWidthCode]) + " width");
  }
  return names;
}

// A value for a message; every NaN reads "nan", whatever its sign bit.
std::string Number(double v) { return std::isnan(v) ? "nan" : Format("%.10g", v); }

// Where a point of the data is, as the spectrum editor shows it.
std::string PointPlace(const spectre &data, std::size_t index, int dimension) {
  // Treats the index as row-major with z fastest, and counts zero sizes as 1. Example: ny = 3, nz
  // = 1 and index 7 give i = 2, j = 1.
  const std::size_t nz = std::max(data.nz(), 1), ny = std::max(data.ny(), 1);
  const std::size_t i = index / (ny * nz), j = (index / nz) % ny;
  std::string place = "i = " + std::to_string(i);
  if (dimension == 2)
    place += ", j = " + std::to_string(j);
  return place;
}

constexpr const char *kCannotStart = "The fit cannot start: ";

// The first point taken into the fit whose coordinates or value are not
// finite numbers: the objective would not be finite anywhere.
std::optional<std::string> NonFiniteData(const spectre &data, int dimension,
                                         std::span<const std::size_t> used) {
  const auto pts = data.points();
  for (std::size_t index : used) {
    const specpoint &p = pts[index];
    // The y coordinate is checked only for 2D data, the only case where it is used.
    if (std::isfinite(p.x) && std::isfinite(p.val) && (dimension != 2 || std::isfinite(p.y)))
      continue;
    std::string where = "x = " + Number(p.x);
    if (dimension == 2)
      where += ", y = " + Number(p.y);
    return kCannotStart + std::string("the data spectrum \"") + data.nom +
           "\" has a point that is not a finite number, at " + PointPlace(data, index, dimension) +
           " (" + where + ", val = " + Number(p.val) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> NonFiniteStart(const std::vector<std::string> &names,
                                          std::span<const double> start) {
  for (std::size_t s = 0; s < start.size() && s < names.size(); ++s)
    if (!std::isfinite(start[s]))
      return kCannotStart + std::string("the start value of ") + names[s] +
             " is not a finite number (" + Number(start[s]) + ")";
  return std::nullopt;
}

// The model is not finite at the start: the values it was computed with (all
// letters of a formula, as bound within their limits; the fitted values of an
// object model) and the first point where it is not.
std::string NonFiniteModel(const FitState &st, const LeastSquares &problem, const spectre &data,
                           int dimension, std::span<const std::size_t> used, bool object) {
  std::vector<double> r(problem.residualCount);
  // Evaluates the residuals at the start slots, which also rebinds the state there.
  problem.residuals(st.SlotValue, r);
  std::string values;
  if (object) {
    const std::vector<std::string> names = SlotNames(st, true);
    for (std::size_t s = 0; s < names.size(); ++s)
      values += (s ? ", " : "") + names[s] + " = " + Number(st.SlotValue[s]);
  } else {
    // For a formula every letter is listed, fixed ones too, clamped the way bindState binds them.
    for (int k = 0; k < st.ParamCount; ++k)
      values += (k ? ", " : "") + std::string(1, ParameterLetter(k)) + " = " +
                Number(Clamp(st.ParamValue[k], st.Lower[k], st.Upper[k]));
  }
  std::string message =
      kCannotStart + std::string("the model is not finite at the start values ") + values;
  const auto bad = std::find_if(r.begin(), r.end(), [](double v) { return !std::isfinite(v); });
  if (bad != r.end()) {
    // Maps the residual index back to its data point through used, the order in which the
    // objective gathered the points.
    const specpoint &p = data.points()[used[static_cast<std::size_t>(bad - r.begin())]];
    message += " (first at X = " + Number(p.x);
    if (dimension == 2)
      message += ", Y = " + Number(p.y);
    message += ")";
  }
  return message;
}

// A fit refused before its first iteration: the start values, the cost
// there, and the state as it was.
FitResult Refused(const FitState &st, FitMethod method, const LeastSquares &problem, bool object,
                  std::optional<double> cost, std::string why) {
  FitResult r;
  r.methodLabel = std::string(MethodLabel(method));
  r.names = SlotNames(st, object);
  r.codes = st.SlotCode;
  r.values = st.SlotValue;
  // Without a given cost, one residual evaluation at the start values supplies it.
  if (!cost) {
    std::vector<double> res(problem.residualCount);
    problem.residuals(r.values, res);
    cost = std::inner_product(res.begin(), res.end(), res.begin(), 0.0);
  }
  r.cost = *cost;
  r.reason = StopReason::NotFound;
  r.points = static_cast<int>(problem.residualCount);
  r.refused = true;
  r.refusal = std::move(why);
  // Marked singular, so the reports show the refusal instead of uncertainties.
  r.uncertainty.singular = true;
  r.uncertainty.problem = r.refusal;
  return r;
}

FitResult Finish(FitState &st, Minimiser &min, const LeastSquares &problem, bool object,
                 bool stopped) {
  FitResult r;
  r.methodLabel = std::string(MethodLabel(min.method()));
  r.values.assign(min.x().begin(), min.x().end());
  r.codes = st.SlotCode;
  r.names = SlotNames(st, object);
  r.reason = stopped ? StopReason::Stopped : min.reason();
  r.reasonText = std::string(object ? ObjectStopText(r.reason) : FormulaStopText(r.reason));
  r.stopped = stopped;
  r.iterations = min.iterations();
  r.evaluations = min.evaluations();
  r.points = static_cast<int>(problem.residualCount);
  // A letter that ends on one of its limits is held there for the
  // uncertainties: the data say nothing about a step beyond it, and the
  // others are estimated as if it were fixed. Otherwise the Jacobian the
  // minimiser holds at its result serves, when it has one.
  std::vector<bool> held(r.values.size(), false);
  std::vector<double> bound = r.values;
  bool onLimit = false;
  if (!object)
    for (std::size_t s = 0; s < r.values.size(); ++s) {
      const int k = r.codes[s];
      const double v = r.values[s];
      // A letter is held when its final value is on or beyond a limit. Only formula letters have
      // limits.
      held[s] = (st.Lower[k] && v <= *st.Lower[k]) || (st.Upper[k] && v >= *st.Upper[k]);
      bound[s] = Clamp(v, st.Lower[k], st.Upper[k]);
      onLimit |= held[s];
    }
  if (stopped) {
    // Not a minimum, and a stop should not wait for 2p more evaluations.
    r.uncertainty.singular = true;
    r.uncertainty.problem = "none, the fit was stopped";
  } else {
    // With a held letter, a fresh estimate is made at the clamped values and no Jacobian is
    // passed. Otherwise the minimiser's Jacobian at its result is reused.
    r.uncertainty = onLimit ? EstimateUncertainty(problem, bound, std::nullopt, held)
                            : EstimateUncertainty(problem, r.values, min.jacobianAt(r.values));
  }
  // The cost is the minimiser's, at its result; the state goes back there (the
  // estimate and the derivatives moved it around).
  r.cost = min.cost();
  // Either path rebinds the state at the result; without settle, a residual evaluation does it.
  if (problem.settle) {
    problem.settle(r.values);
  } else {
    std::vector<double> res(problem.residualCount);
    problem.residuals(r.values, res);
  }
  if (!object)
    for (std::size_t s = 0; s < r.values.size(); ++s) {
      const int k = r.codes[s];
      // Reported formula values are clamped into their limits and written back, so ParamValue
      // matches the values the model was bound with.
      r.values[s] = Clamp(r.values[s], st.Lower[k], st.Upper[k]);
      st.ParamValue[k] = r.values[s];
    }
  // SlotValue becomes the starting point of the next fit.
  st.SlotValue = r.values;
  return r;
}

// Refuses, before the minimiser is made, data or start values that are not
// finite numbers.
template <class Objective>
std::optional<std::string> CannotStart(const FitState &st, const spectre &data, int dimension,
                                       const Objective &objective, bool object) {
  // Data are checked first, then start values, which are named as in the report.
  if (auto why = NonFiniteData(data, dimension, objective.usedPoints()))
    return why;
  return NonFiniteStart(SlotNames(st, object), st.SlotValue);
}

// The driver's progress reports, out of `maximum`, and what the minimiser
// asks before every evaluation: the stop request, and (when `position` is
// given) a report from inside the round once an iteration has ended since
// the last report and kInterimReportMs have passed, so that a round lasting
// minutes can be followed.
class ProgressWatch {
public:
  ProgressWatch(Minimiser &min, const FitState &st, const FitProgressFn &progress, int maximum,
                std::function<int()> position = {})
      : min_(min), progress_(progress), maximum_(maximum), position_(std::move(position)),
        reported_(min.iterations()) {
    // Runs before every evaluation. An interim report needs a position function and a callback, an
    // iteration ended since the last report, and kInterimReportMs elapsed.
    min.setStopCheck([this, &st] {
      if (position_ && progress_ && min_.iterations() != reported_ &&
          Clock::now() - last_ >= std::chrono::milliseconds(kInterimReportMs))
        report(position_(), true);
      return st.StopRequested.load();
    });
  }
  // Clears the check, whose lambda captures this watch, so the minimiser keeps no pointer to a
  // destroyed watch.
  ~ProgressWatch() { min_.setStopCheck({}); }
  ProgressWatch(const ProgressWatch &) = delete;
  ProgressWatch &operator=(const ProgressWatch &) = delete;

  // Reports the minimiser's values and cost at `position`.
  void report(int position, bool interim = false) {
    // reported_ is updated even without a callback, so the interim test always compares against
    // the latest report.
    reported_ = min_.iterations();
    if (!progress_)
      return;
    FitProgress p;
    p.position = position;
    p.maximum = maximum_;
    p.cost = min_.cost();
    p.values = min_.x();
    p.interim = interim;
    progress_(p);
    last_ = Clock::now();
  }

private:
  using Clock = std::chrono::steady_clock;
  Minimiser &min_;
  const FitProgressFn &progress_;
  const int maximum_;
  std::function<int()> position_;
  int reported_;
  Clock::time_point last_ = Clock::now();
};

} // namespace

FitResult RunFormulaFit(FitState &st, const spectre *data, int dimension,
                        const FitSettings &settings, const FitProgressFn &progress) {
  // Repeated here so these messages come before the objective is built.
  if (dimension == 3)
    throw FitError("The formula model has no 3D form: only 1D and 2D spectra can be fitted");
  if (!data)
    throw FitError("There is no data spectrum to fit");
  // Clears any stop request left over from a previous run.
  st.StopRequested = false;
  FormulaObjective objective(st, *data, dimension, settings.range);
  CheckStart(st, data, objective.residualCount());
  const LeastSquares problem = objective.problem();
  // Refusals are returned, not thrown, and carry the start values and their cost.
  if (auto why = CannotStart(st, *data, dimension, objective, false))
    return Refused(st, settings.method, problem, false, std::nullopt, std::move(*why));
  Minimiser min(settings.method, problem, st.SlotValue, settings.tolerance);
  // A start cost that is not finite means the model fails at the start; the message names the
  // values and the first bad point.
  if (!std::isfinite(min.cost()))
    return Refused(st, settings.method, problem, false, min.cost(),
                   NonFiniteModel(st, problem, *data, dimension, objective.usedPoints(), false));
  const int perRound = FormulaRoundIterations(settings.iterMax);
  int round = 1, roundStart = 0;
  ProgressWatch watch(min, st, progress, 100, [&] {
    // Position on a 100-step scale. With perRound 10, four iterations into round 3 give 10·2 + 4 =
    // 24. The cap at 9 keeps interim reports below the next end-of-round value.
    const int inRound = 10 * (min.iterations() - roundStart) / perRound;
    return 10 * (round - 1) + std::min(inRound, 9);
  });
  bool stopped = false;
  // At most 10 rounds of perRound iterations. After each round the report is 10·round, or 100 once
  // the minimiser gives a final reason.
  for (; round <= 10; ++round) {
    roundStart = min.iterations();
    const StopReason reason = min.Run(perRound);
    if (reason == StopReason::Stopped) {
      stopped = true;
      break;
    }
    const bool done = IsFinal(reason);
    watch.report(done ? 100 : 10 * round);
    // A stop requested during a round the minimiser did not end itself still stops the fit here.
    if (st.StopRequested) {
      stopped = true;
      break;
    }
    if (done)
      break;
  }
  return Finish(st, min, problem, false, stopped);
}

FitResult RunObjectFit(FitState &st, const spectre *data, int dimension,
                       const FitSettings &settings, const FitProgressFn &progress) {
  if (!data)
    throw FitError("There is no data spectrum to fit");
  st.StopRequested = false;
  ObjectObjective objective(st, *data, dimension, settings.range);
  CheckStart(st, data, objective.residualCount());
  const LeastSquares problem = objective.problem();
  if (auto why = CannotStart(st, *data, dimension, objective, true))
    return Refused(st, settings.method, problem, true, std::nullopt, std::move(*why));
  Minimiser min(settings.method, problem, st.SlotValue, settings.tolerance);
  if (!std::isfinite(min.cost()))
    return Refused(st, settings.method, problem, true, min.cost(),
                   NonFiniteModel(st, problem, *data, dimension, objective.usedPoints(), true));
  // One iteration per round, up to iterMax, so each report counts iterations.
  const int total = std::max(1, settings.iterMax);
  // One iteration per round: nothing new to report inside a round.
  ProgressWatch watch(min, st, progress, total);
  bool stopped = false;
  for (int q = 1; q <= total; ++q) {
    const StopReason reason = min.Run(1);
    if (reason == StopReason::Stopped) {
      stopped = true;
      break;
    }
    const bool done = IsFinal(reason);
    watch.report(done ? total : q);
    if (st.StopRequested) {
      stopped = true;
      break;
    }
    if (done)
      break;
  }
  return Finish(st, min, problem, true, stopped);
}

// ---------------------------------------------------------------- outputs

namespace {

template <class Model>
double WriteOutputs(const spectre &source, int dimension, spectlist &workspace,
                    std::string_view fitName, std::string_view diffName, Model &&model) {
  // The data may live in the same workspace under one of the output names.
  const spectre data = source;
  const int ny = dimension == 2 ? data.ny() : 1;
  // Both outputs take the data's x size and one plane. A result below 1 is taken to mean the
  // workspace is full.
  if (workspace.NewSpectre(fitName, data.nx(), ny, 1) < 1 ||
      workspace.NewSpectre(diffName, data.nx(), ny, 1) < 1)
    throw FitError("The workspace is full");
  spectre &fit = *workspace.find(fitName);
  spectre &diff = *workspace.find(diffName);
  fit.typX = data.typX;
  if (dimension == 2)
    fit.typY = data.typY;
  double sum = 0;
  for (int i = 0; i < data.nx(); ++i)
    for (int j = 0; j < ny; ++j) {
      const specpoint &p = data.at(i, j);
      specpoint &f = fit.at(i, j);
      specpoint &d = diff.at(i, j);
      f.x = d.x = p.x;
      if (dimension == 2)
        f.y = d.y = p.y;
      f.val = d.val = 0;
      // Points with a zero monitor stay 0 in both outputs and add nothing to the sum. The fit
      // range does not restrict the points written here.
      if (p.mon == 0)
        continue;
      const double m = model(p.x, p.y);
      f.val = m;
      d.val = p.val - m;
      sum += d.val * d.val;
    }
  // The sum of squared differences is unweighted, even for the object model, whose fit weights
  // each residual by q⁴.
  return sum;
}

} // namespace

double WriteFormulaOutputs(FitState &st, const spectre &data, int dimension, spectlist &workspace,
                           std::string_view fitName, std::string_view diffName) {
  FormulaObjective f(st, data, dimension);
  // Binds the clamped letters and builds any grids before the model is sampled.
  f.bindState();
  return WriteOutputs(data, dimension, workspace, fitName, diffName,
                      [&](double x, double y) { return f.modelAt(x, y); });
}

double WriteObjectOutputs(FitState &st, const spectre &data, int dimension, spectlist &workspace,
                          std::string_view fitName, std::string_view diffName) {
  ObjectObjective o(st, data, dimension);
  std::vector<double> slots;
  // Slot values are taken from the state: a value or a width, according to the code.
  for (std::uint8_t c : st.SlotCode)
    slots.push_back(c < kWidthCode ? st.ParamValue[c] : st.DistFwhm[c - kWidthCode]);
  std::vector<double> r(o.residualCount());
  o.residuals(slots, r); // sets the grids from the state
  return WriteOutputs(data, dimension, workspace, fitName, diffName,
                      [&](double x, double y) { return o.modelAt(x, y); });
}

// ---------------------------------------------------------------- reports

std::vector<std::string> FitReportLines(const FitResult &r) {
  // A refusal is reported as its message alone.
  if (r.refused)
    return {r.refusal};
  std::vector<std::string> lines{"Parameters given by " + r.methodLabel};
  for (double v : r.values)
    lines.push_back(Format("%.18g", v));
  const FitUncertainty &u = r.uncertainty;
  std::string atLimit;
  for (std::size_t i = 0; i < r.values.size() && i < r.names.size(); ++i)
    if (u.held(i))
      atLimit += (atLimit.empty() ? "" : ", ") + r.names[i];
  if (!atLimit.empty())
    lines.push_back("At a limit, held fixed for the uncertainties: " + atLimit);
  // With singular uncertainties the report ends after the reason.
  if (u.singular) {
    lines.push_back("Uncertainties: " + u.problem);
    return lines;
  }
  for (std::size_t i = 0; i < r.values.size(); ++i)
    lines.push_back(r.names[i] + " = " + Format("%.9g", r.values[i]) +
                    (u.held(i) ? " (at a limit)" : " +/- " + Format("%.3g", u.sigma[i])));
  if (r.values.size() > 1) {
    lines.emplace_back("Correlation matrix:");
    for (std::size_t a = 0; a < u.correlation.size(); ++a) {
      std::string line;
      // Correlations with a held parameter are shown as a dash; the diagonal is always printed.
      for (std::size_t b = 0; b < u.correlation[a].size(); ++b)
        line += (a != b && (u.held(a) || u.held(b)) ? std::string("      -")
                                                    : Format("%7.3f", u.correlation[a][b])) +
                " ";
      // Drops the trailing space after the last column.
      line.pop_back();
      lines.push_back(line);
    }
  }
  return lines;
}

std::string FitLogLine(const FitResult &r) {
  if (r.refused)
    return "!! " + r.refusal;
  std::string line;
  for (double v : r.values)
    line += Format("%.9g", v) + "\t";
  line += "\t" + r.reasonText;
  if (r.stopped) {
    // The reason says it: no uncertainties
  } else if (r.uncertainty.singular) {
    line += "\tsingular matrix";
  } else {
    line += "\tsigma:";
    // Held parameters read "at limit" in place of a sigma.
    for (std::size_t i = 0; i < r.uncertainty.sigma.size(); ++i)
      line += "\t" + (r.uncertainty.held(i) ? std::string("at limit")
                                            : Format("%.9g", r.uncertainty.sigma[i]));
  }
  return line;
}

} // namespace dravone
