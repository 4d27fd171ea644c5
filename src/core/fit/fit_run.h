#pragma once
// Objectives and fit drivers. A formula objective compiles its formula once
// per fit and then only rebinds the letter cells; both objectives expose
// their residuals, so every method and the uncertainty estimate work on the
// same least-squares problem. Drivers run the minimiser in rounds, report
// progress after each round and honour a stop request between rounds.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fit/fit_model.h"
#include "fit/minimiser.h"
#include "model/spectlist.h"

namespace dravone {

class ExpressionParser;

// Optional x range of the data taken into the fit (inclusive).
struct DataRange {
  std::optional<double> xmin, xmax;
  bool contains(double x) const { return (!xmin || x >= *xmin) && (!xmax || x <= *xmax); }
};

// The formula model over the points of a 1D or 2D spectrum. Residuals are
// val − model over the points whose monitor is not 0 (and within the range).
// The abscissae and values of those points are gathered once, and the
// residuals come from evaluating the compiled formula over all of them at
// once: the values are those of modelAt() point by point, bit for bit.
class FormulaObjective {
public:
  // Throws FitError for a 3D spectrum and ParserError for a bad formula.
  FormulaObjective(FitState &st, const spectre &data, int dimension, DataRange range = {});
  ~FormulaObjective();
  FormulaObjective(const FormulaObjective &) = delete;
  FormulaObjective &operator=(const FormulaObjective &) = delete;

  std::size_t residualCount() const { return used_.size(); }
  // Indexes into data.points() of the points taken into the fit, in order.
  std::span<const std::size_t> usedPoints() const { return used_; }
  // Sets the fitted letters from the slot values (held within their limits),
  // rebuilds the distributions and fills r.
  void residuals(std::span<const double> slots, std::span<double> r);
  // The residuals with their exact derivatives with respect to the slots
  // (column s of `jacobian` for slot s), when exactDerivatives(); a letter
  // held at one of its limits has derivative 0, as a step beyond it changes
  // nothing.
  void residualsWithJacobian(std::span<const double> slots, std::span<double> r,
                             std::span<double> jacobian);
  // True when the formula can be differentiated instruction by instruction
  // and no letter has a distribution.
  bool exactDerivatives() const;
  double operator()(std::span<const double> slots);
  // Binds every letter to ParamValue (within limits).
  void bindState();
  // Model value at (x, y) with the letters as bound, distributions included.
  double modelAt(double x, double y);
  LeastSquares problem();

private:
  FitState &st_;
  const spectre &data_;
  int dimension_;
  std::unique_ptr<ExpressionParser> parser_;
  std::array<double *, kMaxFormulaParams> letter_{};
  double *x_ = nullptr;
  double *y_ = nullptr;
  std::vector<std::size_t> used_; // indexes of the points taken into the sum
  // x, y and val of the used points, contiguous.
  std::vector<double> xs_, ys_, vals_;
  // Model values at one point of the distribution grids.
  std::vector<double> term_;
  void setSlots(std::span<const double> slots);
  void modelOverPoints(std::span<double> model);
  // Calls term(wa, wb, wc) with A, B and C bound to each combination of their
  // distribution grids (letters beyond the count keep their value, weight 1),
  // then gives the letters back their values.
  template <class Term> void forEachGridPoint(Term &&term);
};

// Σ (val − model)² of the formula model with the state's parameter values.
double FormulaSpectrumSum(FitState &st, const spectre &data, int dimension);

// The object model against 1D data (residual (val − I(q))·q⁴, q = x) or 2D
// data (residual (val − I(x, y))·(x² + y²)²), points with monitor 0 left out.
class ObjectObjective {
public:
  // Throws FitError for a dimension other than 1 or 2.
  ObjectObjective(FitState &st, const spectre &data, int dimension, DataRange range = {});
  std::size_t residualCount() const { return used_.size(); }
  std::span<const std::size_t> usedPoints() const { return used_; }
  void residuals(std::span<const double> slots, std::span<double> r);
  double operator()(std::span<const double> slots);
  // Model intensity at a point with the state as it is.
  double modelAt(double x, double y) const;
  LeastSquares problem();

private:
  FitState &st_;
  const spectre &data_;
  int dimension_;
  std::vector<std::size_t> used_;
  void setSlots(std::span<const double> slots);
};

struct FitSettings {
  FitMethod method = FitMethod::DFP;
  double tolerance = 1e-8;
  int iterMax = 100;
  DataRange range;
};

struct FitProgress {
  int position = 0; // iterations or rounds done, up to maximum
  int maximum = 0;
  double cost = 0;
  std::span<const double> values;
  // A report from inside a round of the formula fit (at most every
  // kInterimReportMs milliseconds, and only after an iteration has ended):
  // the values of the last iteration.
  bool interim = false;
};
inline constexpr int kInterimReportMs = 100;
using FitProgressFn = std::function<void(const FitProgress &)>;

struct FitResult {
  std::string methodLabel;
  std::vector<std::string> names; // one per fitted value: "A", "radius", "radius width"
  std::vector<std::uint8_t> codes;
  std::vector<double> values;
  double cost = 0;
  StopReason reason = StopReason::None;
  std::string reasonText;
  bool stopped = false; // ended by a stop request
  int iterations = 0;
  long evaluations = 0;
  FitUncertainty uncertainty;
  int points = 0; // data points taken into the fit
  // A fit whose objective is not finite at its start is refused before its
  // first iteration: `refusal` names the cause (the first data point that is
  // not a finite number, a start value that is not, or the values at which
  // the model is not finite). The values are then the start values, cost is
  // the objective there, reason is NotFound and nothing is written back.
  bool refused = false;
  std::string refusal;
};

// Formula fit: ten rounds of iterMax/10 iterations (halves to even, at least
// 1). The fitted values are written back to ParamValue. Throws FitError when
// there is no data spectrum, the data are 3D or nothing is fitted; errors of
// the objective end the fit and reach the caller. A fit that cannot start on
// values that are not finite comes back refused (FitResult::refused).
//
// Both drivers read StopRequested before every evaluation of the objective:
// a stop ends the fit at once with the values of the last completed
// iteration, the reason Stopped ("stopped"), `stopped` set and no
// uncertainties (the point is no minimum).
FitResult RunFormulaFit(FitState &st, const spectre *data, int dimension,
                        const FitSettings &settings, const FitProgressFn &progress = {});
// Object fit: iterMax rounds of one iteration. Fitted values go back to
// ParamValue or DistFwhm.
FitResult RunObjectFit(FitState &st, const spectre *data, int dimension,
                       const FitSettings &settings, const FitProgressFn &progress = {});

// Iterations per round of the formula fit for a total of iterMax.
int FormulaRoundIterations(int iterMax);

// Writes the model curve (`fitName`) and the residuals (`diffName`) on the
// data's grid into `workspace`; points with monitor 0 get 0 in both. Returns
// the sum of squared residuals over the other points.
double WriteFormulaOutputs(FitState &st, const spectre &data, int dimension, spectlist &workspace,
                           std::string_view fitName, std::string_view diffName);
double WriteObjectOutputs(FitState &st, const spectre &data, int dimension, spectlist &workspace,
                          std::string_view fitName, std::string_view diffName);

// "Parameters given by <method>", the values (18 significant digits), then
// each value with its standard uncertainty (or that it is at a limit) and the
// correlation matrix, or the reason there are none. A refused fit gives its
// refusal alone.
std::vector<std::string> FitReportLines(const FitResult &r);
// One line for the log: each value and a tab, a tab and the stop reason, then
// the uncertainties ("at limit" for a value at a limit, or "singular
// matrix"); for a refused fit, "!! " and the refusal. The drivers do not log:
// the caller does, on its own thread, once the fit has ended.
std::string FitLogLine(const FitResult &r);

} // namespace dravone
