#include "fit/minimiser.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <numeric>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_multimin.h>

#include "fit/fit_model.h"

namespace dravone {

std::string_view MethodLabel(FitMethod m) {
  switch (m) {
  case FitMethod::Simplex: return "Simplex";
  case FitMethod::BFGS: return "BFGS";
  case FitMethod::LevenbergMarquardt: return "Marquart";
  case FitMethod::DFP: return "DFP";
  }
  return "";
}

std::string_view MethodName(FitMethod m) {
  switch (m) {
  case FitMethod::Simplex: return "simplex";
  case FitMethod::BFGS: return "bfgs";
  case FitMethod::LevenbergMarquardt: return "lm";
  case FitMethod::DFP: return "dfp";
  }
  return "";
}

std::optional<FitMethod> MethodByName(std::string_view name) {
  std::string n(name);
  for (char &c : n)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "simplex")
    return FitMethod::Simplex;
  if (n == "bfgs")
    return FitMethod::BFGS;
  if (n == "lm" || n == "levenberg")
    return FitMethod::LevenbergMarquardt;
  if (n == "dfp")
    return FitMethod::DFP;
  return std::nullopt;
}

std::string_view FormulaStopText(StopReason r) {
  switch (r) {
  case StopReason::GradientTolerance: return "C Norm(Grad) < gradient tolerance";
  case StopReason::StepTolerance: return "X step < Tolerance";
  case StopReason::ZeroStep: return "Zero x step";
  case StopReason::BigLambda: return "Big Lambda";
  case StopReason::MaxIterations: return "Iterations > Max. Iterations";
  case StopReason::Converged: return "Converged";
  case StopReason::Stopped: return "stopped";
  case StopReason::None:
  case StopReason::NotFound: return "";
  }
  return "";
}

std::string_view ObjectStopText(StopReason r) {
  switch (r) {
  case StopReason::GradientTolerance: return "C Norm(Grad) < grad tol.";
  case StopReason::StepTolerance: return "Xstep < Tolerance";
  case StopReason::MaxIterations: return "Iter > Max.Iter";
  default: return FormulaStopText(r);
  }
}

bool IsFinal(StopReason r) { return r != StopReason::None && r != StopReason::MaxIterations; }

namespace {

// GSL reports errors through its return codes here, never by aborting.
void QuietGsl() {
  static const bool once = [] {
    gsl_set_error_handler_off();
    return true;
  }();
  (void)once;
}

struct VectorDeleter {
  void operator()(gsl_vector *v) const { gsl_vector_free(v); }
};
using GslVector = std::unique_ptr<gsl_vector, VectorDeleter>;
struct MatrixDeleter {
  void operator()(gsl_matrix *m) const { gsl_matrix_free(m); }
};
using GslMatrix = std::unique_ptr<gsl_matrix, MatrixDeleter>;
// Owners of the library's minimiser workspaces.
struct GslFree {
  void operator()(gsl_multimin_fminimizer *p) const { gsl_multimin_fminimizer_free(p); }
};
GslVector MakeVector(std::span<const double> x) {
  GslVector v(gsl_vector_alloc(x.size()));
  std::copy(x.begin(), x.end(), v->data);
  return v;
}
std::span<const double> View(const gsl_vector *v) { return {v->data, v->size}; }

// Central-difference step for a parameter of value v.
double DiffStep(double v) {
  static const double base = std::cbrt(DBL_EPSILON);
  return base * (v != 0 ? std::abs(v) : 1.0);
}

double Norm2(std::span<const double> v) {
  return std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
}

// Σ a·b in eight interleaved partial sums, held in four two-lane vector
// registers: the long sums over the residuals are neither held up by the
// latency of one chain of additions nor done one value at a time.
double Dot(std::span<const double> a, std::span<const double> b) {
  using Pair = double __attribute__((vector_size(16)));
  const auto load = [](const double *p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const std::size_t n = a.size();
  const double *pa = a.data(), *pb = b.data();
  Pair s0{}, s1{}, s2{}, s3{};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    s0 += load(pa + i) * load(pb + i);
    s1 += load(pa + i + 2) * load(pb + i + 2);
    s2 += load(pa + i + 4) * load(pb + i + 4);
    s3 += load(pa + i + 6) * load(pb + i + 6);
  }
  double tail = 0;
  for (; i < n; ++i)
    tail += pa[i] * pb[i];
  const Pair s = (s0 + s1) + (s2 + s3);
  return (s[0] + s[1]) + tail;
}

// JᵀJ (p × p, row major) and Jᵀr for the m × p matrix J whose columns are
// runs of m values. Up to four columns in one pass over the points, with the
// sums in vector registers; more as separate products.
template <std::size_t P>
void NormalEquationsOf(const double *jac, const double *r, std::size_t m, double *a, double *g) {
  using Pair = double __attribute__((vector_size(16)));
  const auto load = [](const double *p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  constexpr std::size_t kPairs = P * (P + 1) / 2;
  Pair sa[kPairs] = {}, sg[P] = {};
  std::size_t i = 0;
  for (; i + 2 <= m; i += 2) {
    // Unrolled, so that the sums stay in registers.
    Pair col[P];
#pragma GCC unroll 4
    for (std::size_t c = 0; c < P; ++c)
      col[c] = load(jac + c * m + i);
    const Pair res = load(r + i);
#pragma GCC unroll 4
    for (std::size_t c = 0; c < P; ++c) {
#pragma GCC unroll 4
      for (std::size_t b = 0; b <= c; ++b)
        sa[c * (c + 1) / 2 + b] += col[c] * col[b];
      sg[c] += col[c] * res;
    }
  }
  std::size_t k = 0;
  for (std::size_t c = 0; c < P; ++c) {
    for (std::size_t b = 0; b <= c; ++b, ++k) {
      double v = sa[k][0] + sa[k][1];
      for (std::size_t t = i; t < m; ++t)
        v += jac[c * m + t] * jac[b * m + t];
      a[c * P + b] = a[b * P + c] = v;
    }
    double v = sg[c][0] + sg[c][1];
    for (std::size_t t = i; t < m; ++t)
      v += jac[c * m + t] * r[t];
    g[c] = v;
  }
}

void NormalEquations(const double *jac, const double *r, std::size_t m, std::size_t p, double *a,
                     double *g) {
  switch (p) {
  case 1: return NormalEquationsOf<1>(jac, r, m, a, g);
  case 2: return NormalEquationsOf<2>(jac, r, m, a, g);
  case 3: return NormalEquationsOf<3>(jac, r, m, a, g);
  case 4: return NormalEquationsOf<4>(jac, r, m, a, g);
  default: break;
  }
  for (std::size_t c = 0; c < p; ++c) {
    const std::span<const double> col(jac + c * m, m);
    for (std::size_t b = 0; b <= c; ++b)
      a[c * p + b] = a[b * p + c] = Dot(col, std::span<const double>(jac + b * m, m));
    g[c] = Dot(col, std::span<const double>(r, m));
  }
}

// R of the Householder QR of the m × p matrix whose columns are the runs of
// m values in `a` (overwritten). False when a column is exhausted (R has a
// zero on its diagonal).
bool HouseholderR(std::vector<double> &a, std::size_t m, std::size_t p, gsl_matrix *r) {
  for (std::size_t k = 0; k < p; ++k) {
    double *col = a.data() + k * m;
    const std::span<double> below(col + k, m - k);
    const double norm = std::sqrt(Dot(below, below));
    if (!(norm > 0) || !std::isfinite(norm))
      return false;
    // v = x − α·e₁ with α of the sign opposite to x₀, so nothing cancels.
    const double alpha = col[k] > 0 ? -norm : norm;
    col[k] -= alpha;
    const double vv = Dot(below, below);
    for (std::size_t c = k + 1; c < p; ++c) {
      const std::span<double> other(a.data() + c * m + k, m - k);
      const double f = 2 * Dot(below, other) / vv;
      for (std::size_t i = 0; i < other.size(); ++i)
        other[i] -= f * below[i];
      gsl_matrix_set(r, k, c, other[0]);
    }
    gsl_matrix_set(r, k, k, alpha);
  }
  return true;
}

// True when every step component is below tol relative to its parameter.
bool SmallStep(std::span<const double> step, std::span<const double> x, double tol) {
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::abs(step[i]) > tol * (std::abs(x[i]) + tol))
      return false;
  return true;
}

} // namespace

class Minimiser::Engine {
public:
  explicit Engine(Minimiser &m)
      : m_(m), x_(m.x_), cost_(m.cost_), iterations_(m.iterations_), evaluations_(m.evaluations_),
        tolerance_(m.tolerance_), problem_(m.problem_) {}
  virtual ~Engine() = default;
  // Runs at most n iterations; returns a final reason or MaxIterations.
  virtual StopReason iterate(int n) = 0;
  virtual std::optional<Minimiser::Jacobian> jacobianAt(std::span<const double>) const {
    return std::nullopt;
  }

protected:
  Minimiser &m_;
  // The minimiser's state, which every method updates.
  std::vector<double> &x_;
  double &cost_;
  int &iterations_;
  long &evaluations_;
  const double tolerance_;
  const LeastSquares &problem_;
  std::exception_ptr error_;
  std::vector<double> shifted_; // the point moved along one axis, for derivatives

  double costAt(std::span<const double> x) { return m_.costAt(x); }
  void checkStop() const { m_.checkStop(); }

  std::size_t size() const { return m_.x_.size(); }
  // Cost for GSL callbacks: exceptions are kept and the cost made NaN, so
  // that they never cross the C code; rethrown after the iteration.
  double guardedCost(std::span<const double> x) {
    try {
      return m_.costAt(x);
    } catch (...) {
      error_ = std::current_exception();
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
  void rethrow() {
    if (error_) {
      std::exception_ptr e = error_;
      error_ = nullptr;
      std::rethrow_exception(e);
    }
  }
  void gradient(std::span<const double> x, std::span<double> g) {
    std::vector<double> &t = shifted_;
    t.assign(x.begin(), x.end());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double h = DiffStep(x[i]);
      t[i] = x[i] + h;
      const double up = m_.costAt(t);
      t[i] = x[i] - h;
      const double down = m_.costAt(t);
      t[i] = x[i];
      g[i] = (up - down) / (2 * h);
    }
  }
  bool smallGradient(std::span<const double> g) const {
    return Norm2(g) < kGradientTolerance * std::max(1.0, m_.cost_);
  }
};

namespace {

class SimplexEngine final : public Minimiser::Engine {
public:
  explicit SimplexEngine(Minimiser &m) : Engine(m) {
    fn_.n = size();
    fn_.f = [](const gsl_vector *x, void *self) {
      return static_cast<SimplexEngine *>(self)->guardedCost(View(x));
    };
    fn_.params = this;
    s_.reset(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, size()));
    GslVector x = MakeVector(m_.x());
    GslVector step(gsl_vector_alloc(size()));
    for (std::size_t i = 0; i < size(); ++i)
      gsl_vector_set(step.get(), i, m_.x()[i] != 0 ? 0.1 * std::abs(m_.x()[i]) : 0.1);
    int status = gsl_multimin_fminimizer_set(s_.get(), &fn_, x.get(), step.get());
    rethrow();
    if (status != GSL_SUCCESS && finiteVertices(step.get())) {
      status = gsl_multimin_fminimizer_set(s_.get(), &fn_, x.get(), step.get());
      rethrow();
    }
    broken_ = status != GSL_SUCCESS;
    if (broken_) {
      // The library leaves its cost unset when it refuses the simplex.
      cost_ = costAt(m_.x());
      return;
    }
    publish();
  }

  StopReason iterate(int n) override {
    if (broken_)
      return StopReason::NotFound;
    for (int k = 0; k < n; ++k) {
      const int status = gsl_multimin_fminimizer_iterate(s_.get());
      rethrow();
      ++iterations_;
      publish();
      if (status != GSL_SUCCESS || !std::isfinite(cost_))
        return StopReason::NotFound;
      const double scale = std::max(1.0, Norm2(m_.x()));
      if (gsl_multimin_fminimizer_size(s_.get()) < tolerance_ * scale)
        return StopReason::Converged;
    }
    return StopReason::MaxIterations;
  }

private:
  gsl_multimin_function fn_{};
  std::unique_ptr<gsl_multimin_fminimizer, GslFree> s_;
  bool broken_ = false;
  void publish() {
    std::copy_n(s_->x->data, size(), x_.begin());
    cost_ = s_->fval;
  }
  // The library refuses a simplex with a vertex where the cost is not finite
  // (a square root of X − B with the vertex's B beyond the first X). When the
  // start itself is finite, each vertex's step is turned round and then
  // halved until the cost there is finite; false when the start is not or a
  // vertex stays out of reach.
  bool finiteVertices(gsl_vector *step) {
    if (!std::isfinite(costAt(m_.x())))
      return false;
    std::vector<double> t(m_.x().begin(), m_.x().end());
    for (std::size_t i = 0; i < size(); ++i) {
      const double base = gsl_vector_get(step, i);
      bool found = false;
      for (int halving = 0; halving < 10 && !found; ++halving)
        for (const double sign : {1.0, -1.0}) {
          const double h = sign * std::ldexp(base, -halving);
          t[i] = m_.x()[i] + h;
          if (std::isfinite(costAt(t))) {
            gsl_vector_set(step, i, h);
            found = true;
            break;
          }
        }
      t[i] = m_.x()[i];
      if (!found)
        return false;
    }
    return true;
  }
};

// Levenberg–Marquardt on the normal equations. The problem is tall and
// narrow (many points, few parameters), so each iteration accumulates JᵀJ
// and Jᵀr (p × p and p) as the Jacobian's columns are made and solves the
// damped system (JᵀJ + λ·D)·δ = −Jᵀr by Cholesky. D holds Marquardt's
// scaling: the largest diagonal of JᵀJ seen for each parameter, so the damping
// means the same whatever the units. The damping starts at 1e-5 and follows
// Nielsen's rule: after a step that lowers the cost it shrinks by a factor set
// by how well the linear model predicted the decrease; after one that does not
// it grows by 2, 4, 8... The Jacobian is the exact one when the problem
// computes it with the residuals (every trial point then brings its own), and
// otherwise comes from forward differences with the residuals at x reused. A
// step below the tolerance ends the run before it is tried, so the Jacobian
// and the residuals kept are always those at x, ready for the uncertainty
// estimate.
// A buffer of doubles that are all written before they are read, so not
// cleared when made.
class Uninitialised {
public:
  explicit Uninitialised(std::size_t n)
      : data_(std::make_unique_for_overwrite<double[]>(n)), n_(n) {}
  double *data() { return data_.get(); }
  const double *data() const { return data_.get(); }
  double &operator[](std::size_t i) { return data_[i]; }
  std::span<double> span() { return {data_.get(), n_}; }
  std::span<const double> span() const { return {data_.get(), n_}; }
  operator std::span<double>() { return span(); }
  operator std::span<const double>() const { return span(); }
  void swap(Uninitialised &other) noexcept {
    std::swap(data_, other.data_);
    std::swap(n_, other.n_);
  }

private:
  std::unique_ptr<double[]> data_;
  std::size_t n_;
};

class LevenbergEngine final : public Minimiser::Engine {
public:
  explicit LevenbergEngine(Minimiser &m)
      : Engine(m), points_(problem_.residualCount), p_(size()),
        exact_(static_cast<bool>(problem_.residualsWithJacobian)), r_(points_), trialR_(points_),
        jac_(points_ * p_), trialJac_(exact_ ? points_ * p_ : 0), a_(p_ * p_), l_(p_ * p_), g_(p_),
        d_(p_, 0.0), delta_(p_), trialX_(p_) {
    if (points_ < p_)
      throw FitError("Levenberg–Marquardt needs at least as many points as fitted parameters");
    cost_ = evaluate(m_.x(), r_, jac_);
    broken_ = !std::isfinite(cost_) || !jacobianAtX();
  }

  StopReason iterate(int n) override {
    if (broken_)
      return StopReason::NotFound;
    for (int k = 0; k < n; ++k) {
      if (smallGradient())
        return StopReason::GradientTolerance;
      ++iterations_;
      // Damped steps until one lowers the cost, or the step or the damping
      // says there is nothing left to gain: a step below the tolerance ends
      // the run, as a step that was small from the start or as one the
      // damping had to shrink there because no longer one lowered the cost.
      bool damped = false;
      for (;;) {
        const bool solved = solveDamped();
        if (solved && SmallStep(delta_, x_, tolerance_))
          return damped ? StopReason::BigLambda : StopReason::StepTolerance;
        double trialCost = std::numeric_limits<double>::quiet_NaN();
        if (solved) {
          for (std::size_t i = 0; i < p_; ++i)
            trialX_[i] = x_[i] + delta_[i];
          trialCost = evaluate(trialX_, trialR_, trialJac_);
        }
        if (trialCost < cost_) {
          accept(trialCost);
          break;
        }
        lambda_ *= nu_;
        nu_ *= 2;
        damped = true;
        if (!(lambda_ < kBigLambda))
          return StopReason::BigLambda;
      }
      if (!jacobianAtX())
        return StopReason::NotFound;
    }
    return StopReason::MaxIterations;
  }

  std::optional<Minimiser::Jacobian> jacobianAt(std::span<const double> x) const override {
    if (broken_ || !std::equal(x.begin(), x.end(), x_.begin(), x_.end()))
      return std::nullopt;
    return Minimiser::Jacobian{jac_.span(), points_, p_, cost_};
  }

private:
  static constexpr double kInitialLambda = 1e-5;
  static constexpr double kBigLambda = 1e16;
  const std::size_t points_, p_;
  // With exact derivatives, every trial point comes with its Jacobian.
  const bool exact_;
  Uninitialised r_, trialR_;     // residuals at x and at the trial point
  Uninitialised jac_, trialJac_; // column c at [c·m, (c + 1)·m)
  std::vector<double> a_, l_;    // JᵀJ and the Cholesky factor of the damped matrix
  std::vector<double> g_, d_;    // Jᵀr and the scaling
  std::vector<double> delta_, trialX_;
  double lambda_ = kInitialLambda;
  double nu_ = 2;
  bool broken_ = false;
  double predicted_ = 0; // decrease of the cost the linear model predicts for delta_

  // Residuals at x (and their Jacobian, when the problem gives it) and the cost.
  double evaluate(std::span<const double> x, std::span<double> r, std::span<double> jac) {
    checkStop();
    ++evaluations_;
    if (exact_)
      problem_.residualsWithJacobian(x, r, jac);
    else
      problem_.residuals(x, r);
    return Dot(r, r);
  }

  // The Jacobian at x, unless it came with the residuals: forward
  // differences, step √ε·|xⱼ| (√ε at 0), with the residuals at x reused. An
  // exact Jacobian that is not finite everywhere (a kink or a pole of the
  // model at a point) is replaced by differences. Then JᵀJ and Jᵀr; false
  // when they are not all finite.
  bool jacobianAtX() {
    if (exact_ && normalEquations())
      return true;
    static const double base = std::sqrt(DBL_EPSILON);
    std::vector<double> &t = shifted_;
    t.assign(x_.begin(), x_.end());
    for (std::size_t c = 0; c < p_; ++c) {
      const std::span<double> col(jac_.data() + c * points_, points_);
      const double xc = x_[c];
      const double h = (xc + base * (xc != 0 ? std::abs(xc) : 1.0)) - xc; // exactly representable
      t[c] = xc + h;
      checkStop();
      ++evaluations_;
      problem_.residuals(t, col);
      t[c] = xc;
      const double inverse = 1 / h;
      for (std::size_t i = 0; i < points_; ++i)
        col[i] = (col[i] - r_[i]) * inverse;
    }
    return normalEquations();
  }

  // JᵀJ, Jᵀr and the scaling from the Jacobian held; false when they are not
  // all finite.
  bool normalEquations() {
    NormalEquations(jac_.data(), r_.data(), points_, p_, a_.data(), g_.data());
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!std::all_of(a_.begin(), a_.end(), finite) || !std::all_of(g_.begin(), g_.end(), finite))
      return false;
    // Marquardt's scaling never shrinks; a parameter without effect so far is
    // scaled by 1.
    for (std::size_t c = 0; c < p_; ++c) {
      d_[c] = std::max(d_[c], a_[c * p_ + c]);
      if (d_[c] == 0)
        d_[c] = 1;
    }
    return true;
  }

  // Each component of the cost's gradient 2·Jᵀr, scaled by max(|xᵢ|, 1),
  // compared with the tolerance times max(cost, 1).
  bool smallGradient() const {
    double worst = 0;
    for (std::size_t i = 0; i < p_; ++i)
      worst = std::max(worst, std::abs(2 * g_[i]) * std::max(std::abs(x_[i]), 1.0));
    return worst <= Minimiser::kGradientTolerance * std::max(cost_, 1.0);
  }

  // δ from (JᵀJ + λ·D)·δ = −Jᵀr; false when the matrix is not positive
  // definite in working precision.
  bool solveDamped() {
    for (std::size_t i = 0; i < p_; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        double s = a_[i * p_ + j] + (i == j ? lambda_ * d_[i] : 0.0);
        for (std::size_t k = 0; k < j; ++k)
          s -= l_[i * p_ + k] * l_[j * p_ + k];
        if (i == j) {
          if (!(s > 0) || !std::isfinite(s))
            return false;
          l_[i * p_ + i] = std::sqrt(s);
        } else {
          l_[i * p_ + j] = s / l_[j * p_ + j];
        }
      }
    for (std::size_t i = 0; i < p_; ++i) { // L·y = −g
      double s = -g_[i];
      for (std::size_t k = 0; k < i; ++k)
        s -= l_[i * p_ + k] * delta_[k];
      delta_[i] = s / l_[i * p_ + i];
    }
    for (std::size_t i = p_; i-- > 0;) { // Lᵀ·δ = y
      double s = delta_[i];
      for (std::size_t k = i + 1; k < p_; ++k)
        s -= l_[k * p_ + i] * delta_[k];
      delta_[i] = s / l_[i * p_ + i];
    }
    // The cost of the linear model falls by λ·δᵀDδ − δᵀJᵀr.
    predicted_ = 0;
    for (std::size_t i = 0; i < p_; ++i)
      predicted_ += lambda_ * d_[i] * delta_[i] * delta_[i] - delta_[i] * g_[i];
    return std::all_of(delta_.begin(), delta_.end(), [](double v) { return std::isfinite(v); });
  }

  void accept(double trialCost) {
    const double rho = predicted_ > 0 ? (cost_ - trialCost) / predicted_ : 0.0;
    const double t = 2 * rho - 1;
    lambda_ = std::max(lambda_ * std::max(1.0 / 3, 1 - t * t * t), DBL_EPSILON);
    nu_ = 2;
    std::copy(trialX_.begin(), trialX_.end(), x_.begin());
    r_.swap(trialR_);
    if (exact_)
      jac_.swap(trialJac_);
    cost_ = trialCost;
  }
};

// The quasi-Newton methods, BFGS and Davidon–Fletcher–Powell: both keep the
// full inverse Hessian and update it by rank-two corrections from each step
// and the change of the gradient, and differ only in that update. The
// matrix starts as the identity and is rescaled by sᵀy/yᵀy after the first
// step, so that its size matches the curvature whatever the units of the
// parameters. Steps come from a line search meeting the strong Wolfe
// conditions (0.01, 0.1).
//
// The library's BFGS (vector_bfgs2) is not used: it keeps no matrix and
// rebuilds each direction from the last step alone, so the curvature learnt
// along earlier steps is lost and a badly scaled problem (an amplitude of
// 1000 next to a decay length of 7) creeps to its minimum in thousands of
// iterations. With the full matrix it takes about fifteen.
class QuasiNewtonEngine final : public Minimiser::Engine {
public:
  enum class Update { BFGS, DFP };
  QuasiNewtonEngine(Minimiser &m, Update update)
      : Engine(m), update_(update), g_(size()), h_(size() * size(), 0.0) {
    cost_ = costAt(m_.x());
    gradient(m_.x(), g_);
    resetInverseHessian(1.0);
  }

  StopReason iterate(int n) override {
    if (!std::isfinite(cost_))
      return StopReason::NotFound;
    if (smallGradient(g_))
      return StopReason::GradientTolerance;
    const std::size_t p = size();
    for (int k = 0; k < n; ++k) {
      std::vector<double> dir = direction();
      double slope = std::inner_product(dir.begin(), dir.end(), g_.begin(), 0.0);
      if (!(slope < 0)) { // lost descent: start again from the gradient
        resetInverseHessian(1.0);
        dir = direction();
        slope = std::inner_product(dir.begin(), dir.end(), g_.begin(), 0.0);
      }
      const double alpha0 = first_ ? 0.01 * std::max(1.0, Norm2(m_.x())) / Norm2(dir) : 1.0;
      std::vector<double> xNew(p), gNew(p);
      double fNew = 0;
      ++iterations_;
      if (!lineSearch(dir, slope, alpha0, xNew, fNew, gNew))
        return StopReason::ZeroStep;
      std::vector<double> s(p), y(p);
      for (std::size_t i = 0; i < p; ++i) {
        s[i] = xNew[i] - x_[i];
        y[i] = gNew[i] - g_[i];
      }
      update(s, y);
      x_ = xNew;
      cost_ = fNew;
      g_ = gNew;
      if (!std::isfinite(cost_))
        return StopReason::NotFound;
      if (smallGradient(g_))
        return StopReason::GradientTolerance;
      if (SmallStep(s, m_.x(), tolerance_))
        return StopReason::StepTolerance;
    }
    return StopReason::MaxIterations;
  }

private:
  const Update update_;
  std::vector<double> g_;
  std::vector<double> h_; // inverse Hessian, row major
  bool first_ = true;

  void resetInverseHessian(double scale) {
    const std::size_t p = size();
    std::fill(h_.begin(), h_.end(), 0.0);
    for (std::size_t i = 0; i < p; ++i)
      h_[i * p + i] = scale;
    first_ = true;
  }
  std::vector<double> direction() const {
    const std::size_t p = size();
    std::vector<double> d(p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j)
        d[i] -= h_[i * p + j] * g_[j];
    return d;
  }
  void update(std::span<const double> s, std::span<const double> y) {
    const std::size_t p = size();
    const double sy = std::inner_product(s.begin(), s.end(), y.begin(), 0.0);
    if (!(sy > 0))
      return; // curvature condition failed: keep the old matrix
    if (first_) {
      const double yy = std::inner_product(y.begin(), y.end(), y.begin(), 0.0);
      resetInverseHessian(sy / yy);
      first_ = false;
    }
    std::vector<double> hy(p, 0.0);
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j)
        hy[i] += h_[i * p + j] * y[j];
    const double yhy = std::inner_product(y.begin(), y.end(), hy.begin(), 0.0);
    if (update_ == Update::BFGS) {
      // H + (1 + yᵀHy/sᵀy)·s·sᵀ/sᵀy − (H·y·sᵀ + s·yᵀH)/sᵀy
      const double ss = (1 + yhy / sy) / sy;
      for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j)
          h_[i * p + j] += ss * s[i] * s[j] - (hy[i] * s[j] + s[i] * hy[j]) / sy;
      return;
    }
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t j = 0; j < p; ++j)
        h_[i * p + j] += s[i] * s[j] / sy - (yhy > 0 ? hy[i] * hy[j] / yhy : 0.0);
  }

  // Cost along the direction at step a; xt receives the point.
  struct Trial {
    double a, f, slope;
  };
  Trial probe(std::span<const double> dir, double a, std::vector<double> &xt) {
    for (std::size_t i = 0; i < size(); ++i)
      xt[i] = x_[i] + a * dir[i];
    return {a, costAt(xt), 0};
  }
  // Slope along the direction at the point last probed; gt receives the gradient.
  void addSlope(Trial &t, std::span<const double> dir, const std::vector<double> &xt,
                std::vector<double> &gt) {
    gradient(xt, gt);
    t.slope = std::inner_product(gt.begin(), gt.end(), dir.begin(), 0.0);
  }

  // Strong Wolfe line search: bracketing, then sectioning by safeguarded
  // quadratic interpolation.
  bool lineSearch(std::span<const double> dir, double slope0, double a1, std::vector<double> &x,
                  double &f, std::vector<double> &g) {
    constexpr double c1 = 0.01, c2 = 0.1;
    constexpr int kMaxTrials = 40;
    const double f0 = cost_;
    Trial lo{0, f0, slope0};
    double a = a1;
    Trial hi{0, 0, 0};
    bool bracketed = false;
    int trials = 0;
    for (; trials < kMaxTrials; ++trials) {
      Trial t = probe(dir, a, x);
      if (!std::isfinite(t.f) || t.f > f0 + c1 * a * slope0 || (trials > 0 && t.f >= lo.f)) {
        hi = t;
        bracketed = true;
        break;
      }
      addSlope(t, dir, x, g);
      if (std::abs(t.slope) <= -c2 * slope0) {
        f = t.f;
        return true;
      }
      if (t.slope >= 0) {
        hi = lo;
        lo = t;
        bracketed = true;
        break;
      }
      lo = t;
      a *= 4;
    }
    if (!bracketed)
      return finishWith(lo, dir, x, f, g);
    for (; trials < kMaxTrials; ++trials) {
      const double width = hi.a - lo.a;
      double next = lo.a + width / 2;
      if (std::isfinite(hi.f)) { // minimum of the quadratic through lo (value, slope) and hi
        const double d = hi.f - lo.f - lo.slope * width;
        if (d > 0)
          next = lo.a - lo.slope * width * width / (2 * d);
      }
      const double lowEnd = std::min(lo.a, hi.a), highEnd = std::max(lo.a, hi.a);
      const double margin = 0.1 * (highEnd - lowEnd);
      next = std::clamp(next, lowEnd + margin, highEnd - margin);
      Trial t = probe(dir, next, x);
      if (!std::isfinite(t.f) || t.f > f0 + c1 * next * slope0 || t.f >= lo.f) {
        hi = t;
      } else {
        addSlope(t, dir, x, g);
        if (std::abs(t.slope) <= -c2 * slope0) {
          f = t.f;
          return true;
        }
        if (t.slope * (hi.a - lo.a) >= 0)
          hi = lo;
        lo = t;
      }
      if (std::abs(hi.a - lo.a) * Norm2(dir) <= DBL_EPSILON * std::max(1.0, Norm2(m_.x())))
        break;
    }
    return finishWith(lo, dir, x, f, g);
  }

  // Accepts the best point found when it lowers the cost at all.
  bool finishWith(const Trial &best, std::span<const double> dir, std::vector<double> &x, double &f,
                  std::vector<double> &g) {
    if (best.a == 0 || !(best.f < cost_))
      return false;
    Trial t = probe(dir, best.a, x);
    addSlope(t, dir, x, g);
    f = t.f;
    return true;
  }
};

} // namespace

Minimiser::Minimiser(FitMethod method, LeastSquares problem, std::vector<double> start,
                     double tolerance)
    : method_(method), problem_(std::move(problem)), x_(std::move(start)), tolerance_(tolerance) {
  QuietGsl();
  if (x_.empty())
    throw FitError("You need to fit at least 1 parameter");
  switch (method_) {
  case FitMethod::Simplex: engine_ = std::make_unique<SimplexEngine>(*this); break;
  case FitMethod::BFGS:
    engine_ = std::make_unique<QuasiNewtonEngine>(*this, QuasiNewtonEngine::Update::BFGS);
    break;
  case FitMethod::LevenbergMarquardt: engine_ = std::make_unique<LevenbergEngine>(*this); break;
  case FitMethod::DFP:
    engine_ = std::make_unique<QuasiNewtonEngine>(*this, QuasiNewtonEngine::Update::DFP);
    break;
  }
}

Minimiser::~Minimiser() = default;

namespace {
// Thrown between two evaluations when a stop is asked for; it unwinds the
// iteration under way (kept aside, as any exception, while GSL runs) and is
// caught by Run().
struct Interrupted {};
} // namespace

void Minimiser::checkStop() const {
  if (stopCheck_ && stopCheck_())
    throw Interrupted{};
}

double Minimiser::costAt(std::span<const double> x) {
  checkStop();
  std::vector<double> &r = residualBuffer_;
  r.resize(problem_.residualCount);
  ++evaluations_;
  problem_.residuals(x, r);
  return std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
}

std::optional<Minimiser::Jacobian> Minimiser::jacobianAt(std::span<const double> x) const {
  // An abandoned iteration may have left the engine's Jacobian half made.
  if (reason_ == StopReason::Stopped)
    return std::nullopt;
  return engine_->jacobianAt(x);
}

StopReason Minimiser::Run(int maxIterations) {
  if (IsFinal(reason_))
    return reason_;
  try {
    reason_ = engine_->iterate(std::max(maxIterations, 0));
  } catch (const Interrupted &) {
    reason_ = StopReason::Stopped;
  }
  return reason_;
}

namespace {

// The estimate over the parameters not held, spread back over all of them.
FitUncertainty UncertaintyOfFree(const LeastSquares &problem, std::span<const double> x,
                                 const std::vector<bool> &held) {
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!held[i])
      free.push_back(i);
  FitUncertainty u;
  if (free.empty()) {
    u.singular = true;
    u.problem = "every fitted parameter is at a limit";
  } else {
    LeastSquares reduced;
    reduced.residualCount = problem.residualCount;
    reduced.residuals = [&problem, &free, full = std::vector<double>(x.begin(), x.end())](
                            std::span<const double> xr, std::span<double> r) mutable {
      for (std::size_t k = 0; k < free.size(); ++k)
        full[free[k]] = xr[k];
      problem.residuals(full, r);
    };
    std::vector<double> xr;
    for (std::size_t i : free)
      xr.push_back(x[i]);
    const FitUncertainty f = EstimateUncertainty(reduced, xr);
    u.singular = f.singular;
    u.problem = f.problem;
    if (!f.singular) {
      const std::size_t p = x.size();
      u.sigma.assign(p, 0.0);
      u.correlation.assign(p, std::vector<double>(p, 0.0));
      for (std::size_t i = 0; i < p; ++i)
        u.correlation[i][i] = 1;
      for (std::size_t a = 0; a < free.size(); ++a) {
        u.sigma[free[a]] = f.sigma[a];
        for (std::size_t b = 0; b < free.size(); ++b)
          u.correlation[free[a]][free[b]] = f.correlation[a][b];
      }
    }
  }
  u.atLimit = held;
  return u;
}

} // namespace

FitUncertainty EstimateUncertainty(const LeastSquares &problem, std::span<const double> x,
                                   const std::optional<Minimiser::Jacobian> &known,
                                   const std::vector<bool> &held) {
  QuietGsl();
  if (held.size() == x.size() && std::find(held.begin(), held.end(), true) != held.end())
    return UncertaintyOfFree(problem, x, held);
  FitUncertainty u;
  const std::size_t m = problem.residualCount, p = x.size();
  if (m <= p) {
    u.singular = true;
    u.problem = "not enough points for uncertainties";
    return u;
  }
  // The Jacobian, column c at [c·m, (c + 1)·m).
  std::vector<double> jac;
  double cost = 0;
  if (known && known->rows == m && known->columns == p) {
    jac.assign(known->values.begin(), known->values.end());
    cost = known->cost;
  } else {
    // Central differences.
    jac.resize(m * p);
    std::vector<double> r(m), up(m), down(m), t(x.begin(), x.end());
    problem.residuals(x, r);
    cost = Dot(r, r);
    for (std::size_t c = 0; c < p; ++c) {
      const double h = DiffStep(x[c]);
      t[c] = x[c] + h;
      problem.residuals(t, up);
      t[c] = x[c] - h;
      problem.residuals(t, down);
      t[c] = x[c];
      for (std::size_t i = 0; i < m; ++i)
        jac[c * m + i] = (up[i] - down[i]) / (2 * h);
    }
  }
  const double variance = cost / static_cast<double>(m - p);
  bool singular = !std::isfinite(variance);
  // Columns scaled to unit norm, then J = Q·R; J and R have the same singular
  // values and right singular vectors, and R is only p × p.
  std::vector<double> colNorm(p);
  for (std::size_t c = 0; c < p && !singular; ++c) {
    const std::span<double> col(jac.data() + c * m, m);
    colNorm[c] = std::sqrt(Dot(col, col));
    if (!(colNorm[c] > 0) || !std::isfinite(colNorm[c]))
      singular = true;
    else
      for (double &v : col)
        v /= colNorm[c];
  }
  GslMatrix rm(gsl_matrix_calloc(p, p)), vm(gsl_matrix_alloc(p, p));
  if (!singular)
    singular = !HouseholderR(jac, m, p, rm.get());
  GslVector sv(gsl_vector_alloc(p)), workv(gsl_vector_alloc(p));
  gsl_matrix *v = vm.get();
  gsl_vector *s = sv.get();
  if (!singular && gsl_linalg_SV_decomp(rm.get(), v, s, workv.get()) != GSL_SUCCESS)
    singular = true;
  if (!singular) {
    const double smax = gsl_vector_get(s, 0), smin = gsl_vector_get(s, p - 1);
    singular = !(smin > 1e-10 * smax);
  }
  if (!singular) {
    std::vector<std::vector<double>> cov(p, std::vector<double>(p, 0.0));
    for (std::size_t a = 0; a < p; ++a)
      for (std::size_t b = 0; b < p; ++b) {
        double sum = 0;
        for (std::size_t k = 0; k < p; ++k) {
          const double sk = gsl_vector_get(s, k);
          sum += gsl_matrix_get(v, a, k) * gsl_matrix_get(v, b, k) / (sk * sk);
        }
        cov[a][b] = variance * sum / (colNorm[a] * colNorm[b]);
      }
    u.sigma.resize(p);
    u.correlation.assign(p, std::vector<double>(p, 0.0));
    for (std::size_t a = 0; a < p; ++a)
      u.sigma[a] = std::sqrt(cov[a][a]);
    for (std::size_t a = 0; a < p; ++a)
      for (std::size_t b = 0; b < p; ++b)
        u.correlation[a][b] = a == b ? 1.0 : cov[a][b] / (u.sigma[a] * u.sigma[b]);
  } else {
    u.singular = true;
    u.problem = "singular matrix: the fitted parameters are not all determined by the data";
  }
  return u;
}

} // namespace dravone
