#pragma once
// The minimiser: four methods on one least-squares problem whose objective is
// the sum of squared residuals. Derivatives are taken numerically, except
// that Levenberg–Marquardt uses the exact Jacobian when the problem computes
// it with the residuals (a formula model whose every step has a derivative).
// The Nelder–Mead simplex comes from GSL. BFGS and DFP are ours, one
// quasi-Newton method with the full inverse Hessian and two updates of it,
// on a line search with strong Wolfe conditions, and so is
// Levenberg–Marquardt, on the normal equations of the small p × p system (see
// LevenbergEngine). A minimiser runs in slices of iterations and keeps its
// state between them, so a driver can report progress and stop between
// slices. Every method holds the cost at its start from construction on:
// cost() is never left unset, and is not finite when the objective is not
// finite there.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravone {

enum class FitMethod { Simplex, BFGS, LevenbergMarquardt, DFP };

// Label used in reports: "Simplex", "BFGS", "Marquart", "DFP".
std::string_view MethodLabel(FitMethod m);
// "simplex", "bfgs", "lm" (or "levenberg"), "dfp", ignoring case.
std::optional<FitMethod> MethodByName(std::string_view name);
// Short name for files and command lines: "simplex", "bfgs", "lm", "dfp".
std::string_view MethodName(FitMethod m);

enum class StopReason {
  None,              // not run yet
  GradientTolerance, // gradient norm below its tolerance
  StepTolerance,     // parameter step below the tolerance
  ZeroStep,          // the line search found no step that lowers the cost
  BigLambda,         // Marquardt damping grew too large
  MaxIterations,     // iteration limit of the run reached
  Converged,         // the simplex has shrunk to the tolerance
  NotFound,          // failure: singular system or a cost that is not a number
  Stopped,           // a stop request ended the run (see Minimiser::setStopCheck)
};

// Texts of the formula fit and of the object fit.
std::string_view FormulaStopText(StopReason r);
std::string_view ObjectStopText(StopReason r);
// True for the reasons after which further iterations change nothing.
bool IsFinal(StopReason r);

// Residuals r(x); the cost is Σ r². Residual functions may throw; the
// exception ends the run and reaches the caller.
struct LeastSquares {
  std::size_t residualCount = 0;
  std::function<void(std::span<const double> x, std::span<double> r)> residuals;
  // Optional: the residuals at x and, from the same pass, their exact
  // derivatives; column c of `jacobian` (residualCount values from
  // c·residualCount) is the derivative with respect to x[c]. The residuals
  // are those residuals(x, r) gives. Levenberg–Marquardt uses it when given.
  std::function<void(std::span<const double> x, std::span<double> r, std::span<double> jacobian)>
      residualsWithJacobian;
  // Optional: leaves the model's state as residuals(x, r) would, without
  // computing them.
  std::function<void(std::span<const double> x)> settle;
};

class Minimiser {
public:
  // Gradient tolerance; BFGS and DFP compare the gradient norm with it times
  // max(1, cost), so that it means the same whatever the units of the data.
  // Levenberg–Marquardt compares each gradient component times max(1, |xᵢ|)
  // with it times max(1, cost), and starts with the damping 1e-5.
  inline static constexpr double kGradientTolerance = 1e-8;

  Minimiser(FitMethod method, LeastSquares problem, std::vector<double> start,
            double tolerance = 1e-8);
  ~Minimiser();
  Minimiser(const Minimiser &) = delete;
  Minimiser &operator=(const Minimiser &) = delete;

  // Runs at most `maxIterations` more iterations and returns why it stopped.
  // After a final reason, further runs return it at once.
  StopReason Run(int maxIterations);

  // Asked before every evaluation of the objective while Run() works; when it
  // answers true, the iteration under way is abandoned and Run() returns
  // Stopped, with x() and cost() those of the last completed iteration. A
  // single iteration can take thousands of evaluations on a large map, so
  // this is what lets a stop take effect at once. The check may also report
  // progress: x() and cost() are consistent whenever it is called.
  void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }

  FitMethod method() const { return method_; }
  std::span<const double> x() const { return x_; }
  double cost() const { return cost_; }
  StopReason reason() const { return reason_; }
  int iterations() const { return iterations_; }
  // Number of residual-vector evaluations so far (each is one objective value).
  long evaluations() const { return evaluations_; }

  // The Jacobian of the residuals (`columns` runs of `rows` values, one per
  // parameter) and the cost at x, when the method holds them for exactly
  // that point (Levenberg–Marquardt at its current x).
  struct Jacobian {
    std::span<const double> values;
    std::size_t rows = 0, columns = 0;
    double cost = 0;
  };
  std::optional<Jacobian> jacobianAt(std::span<const double> x) const;

  class Engine; // one per method

private:
  FitMethod method_;
  LeastSquares problem_;
  std::vector<double> x_;
  double tolerance_;
  double cost_ = 0;
  StopReason reason_ = StopReason::None;
  int iterations_ = 0;
  long evaluations_ = 0;
  std::unique_ptr<Engine> engine_;
  std::vector<double> residualBuffer_; // reused by every cost evaluation
  std::function<bool()> stopCheck_;

  friend class Engine;
  double costAt(std::span<const double> x);
  // Throws the private Interrupted when the stop check asks for it.
  void checkStop() const;
};

// Standard uncertainties and correlations at a minimum: covariance =
// s²·(JᵀJ)⁻¹ with J the Jacobian of the residuals and s² = cost/(m − p).
// J is the one given, taken at x, or else made by central differences.
// `singular` is set, and the numbers left empty, when JᵀJ cannot be inverted
// or there are no more points than parameters.
//
// Parameters marked in `held` (a fitted value that ended on one of its
// limits) are treated as fixed: J has no column for them, p counts only the
// others, and they get sigma 0 and no correlation (0, 1 on the diagonal);
// `atLimit` repeats the marks so that reports can name them.
struct FitUncertainty {
  bool singular = false;
  std::string problem; // why there are no numbers
  std::vector<double> sigma;
  std::vector<std::vector<double>> correlation;
  std::vector<bool> atLimit; // one per parameter when any is held, else empty
  bool held(std::size_t i) const { return i < atLimit.size() && atLimit[i]; }
};
FitUncertainty EstimateUncertainty(const LeastSquares &problem, std::span<const double> x,
                                   const std::optional<Minimiser::Jacobian> &known = {},
                                   const std::vector<bool> &held = {});

} // namespace dravone
