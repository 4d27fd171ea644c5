// Values of a compiled form together with their derivatives with respect to
// chosen variables, by the chain rule carried forward through the instruction
// list (forward-mode differentiation). The values are computed with the very
// operations of the block evaluation, so they are the same bit for bit.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "interp/expression_functions.h"
#include "interp/expression_parser.h"

namespace dravone {

namespace {

// Points per block; a multiple of any vector width, so that the fixed-length
// loops below vectorise without a remainder.
constexpr std::size_t kLanes = 128;

// f′(x) from x and f(x).
using Derivative = double (*)(double x, double fx);

struct KnownDerivative {
  std::string_view name;
  Derivative derivative;
};

// The routines with a derivative here. "ln" and "log" give a constant below
// 0 and so have derivative 0 there.
constexpr KnownDerivative kKnown[] = {
    {"EXP", [](double, double fx) { return fx; }},
    {"SQRT", [](double, double fx) { return 0.5 / fx; }},
    {"LN", [](double x, double) { return x <= 0 ? 0.0 : 1 / x; }},
    {"LOG", [](double x, double) { return x <= 0 ? 0.0 : 1 / (x * std::numbers::ln10); }},
    {"SIN", [](double x, double) { return std::cos(x); }},
    {"COS", [](double x, double) { return -std::sin(x); }},
    {"TAN", [](double, double fx) { return 1 + fx * fx; }},
    {"ATAN", [](double x, double) { return 1 / (1 + x * x); }},
    {"SINH", [](double x, double) { return std::cosh(x); }},
    {"COSH", [](double x, double) { return std::sinh(x); }},
    {"TANH", [](double, double fx) { return 1 - fx * fx; }},
    {"ABS", [](double x, double) { return x > 0   ? 1.0
                                          : x < 0 ? -1.0
                                                  : 0.0; }},
};

Derivative DerivativeOf(exprfn::Function1 f) {
  static const std::vector<std::pair<exprfn::Function1, Derivative>> table = [] {
    std::vector<std::pair<exprfn::Function1, Derivative>> t;
    for (const KnownDerivative &k : kKnown)
      if (exprfn::Function1 fn = exprfn::Find1(k.name))
        t.emplace_back(fn, k.derivative);
    return t;
  }();
  for (const auto &[fn, d] : table)
    if (fn == f)
      return d;
  return nullptr;
}

const exprfn::Function1 kExp = exprfn::Find1("EXP");

// Loops over one block. The lanes of a pass never overlap, so the pointers
// are declared unaliased and the loops vectorise.
using Lane = double *__restrict;
using ConstLane = const double *__restrict;

template <class F> void Each1(Lane out, ConstLane a, F f) {
  for (std::size_t k = 0; k < kLanes; ++k)
    out[k] = f(a[k]);
}
template <class F> void Each2(Lane out, ConstLane a, ConstLane b, F f) {
  for (std::size_t k = 0; k < kLanes; ++k)
    out[k] = f(a[k], b[k]);
}
template <class F> void Each3(Lane out, ConstLane a, ConstLane b, ConstLane c, F f) {
  for (std::size_t k = 0; k < kLanes; ++k)
    out[k] = f(a[k], b[k], c[k]);
}
void Fill(Lane out, double v) {
  for (std::size_t k = 0; k < kLanes; ++k)
    out[k] = v;
}
// out (+)= p·t.
void Scaled(Lane out, ConstLane p, ConstLane t, bool add) {
  if (add)
    for (std::size_t k = 0; k < kLanes; ++k)
      out[k] += p[k] * t[k];
  else
    for (std::size_t k = 0; k < kLanes; ++k)
      out[k] = p[k] * t[k];
}

// out := a − b and out := −a over n ≤ kLanes values; a whole block in one
// fixed-length loop, which vectorises.
void Difference(Lane out, ConstLane a, ConstLane b, std::size_t n) {
  if (n == kLanes)
    for (std::size_t k = 0; k < kLanes; ++k)
      out[k] = a[k] - b[k];
  else
    for (std::size_t k = 0; k < n; ++k)
      out[k] = a[k] - b[k];
}
void Negated(Lane out, ConstLane a, std::size_t n) {
  if (n == kLanes)
    for (std::size_t k = 0; k < kLanes; ++k)
      out[k] = -a[k];
  else
    for (std::size_t k = 0; k < n; ++k)
      out[k] = -a[k];
}

// out (+)= c·t.
void ScaledBy(Lane out, double c, ConstLane t, bool add) {
  if (add)
    for (std::size_t k = 0; k < kLanes; ++k)
      out[k] += c * t[k];
  else
    for (std::size_t k = 0; k < kLanes; ++k)
      out[k] = c * t[k];
}

} // namespace

// Runs the pass for one call of evaluateBlockWithDerivatives().
struct ExpressionParser::DerivativePass {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // A value of the pass: fixed over the call (with its derivatives), or a lane
  // per block (with a lane per derivative, kNone where it is 0). A fixed value
  // read by a per-point step is also spread over lanes. The derivatives of
  // value v are at [v·directions, (v + 1)·directions) of `derivatives` and
  // `tangents`.
  struct Value {
    bool varying = false;
    double value = 0;
    std::size_t lane = kNone; // per-point values, or the spread fixed one
  };
  struct Step {
    const Instr *in;
    std::size_t a, b, c, out; // indexes into values
  };

  std::span<const Column> columns;
  std::span<double *const> wrt;
  std::size_t directions = 0;
  std::vector<Value> values;
  std::vector<double> derivatives;
  std::vector<std::size_t> tangents;
  std::vector<Step> steps;
  std::size_t lanes = 2; // two for the partial derivatives of a step
  std::vector<std::pair<const double *, std::size_t>> written;
  std::vector<std::size_t> columnValue;
  std::vector<double> pool; // the lanes

  static bool Evaluate(const ExpressionParser &parser, std::span<const Column> columns,
                       std::span<double *const> wrt, const double *data, std::span<double> values,
                       std::span<double> derivatives);

  // Starts a call; the storage of the thread's earlier calls is kept.
  void reset(std::span<const Column> c, std::span<double *const> w) {
    columns = c;
    wrt = w;
    directions = w.size();
    values.clear();
    derivatives.clear();
    tangents.clear();
    steps.clear();
    lanes = 2;
    written.clear();
    columnValue.assign(c.size(), kNone);
  }

  double &derivative(std::size_t v, std::size_t d) { return derivatives[v * directions + d]; }
  double derivative(std::size_t v, std::size_t d) const { return derivatives[v * directions + d]; }
  std::size_t &tangent(std::size_t v, std::size_t d) { return tangents[v * directions + d]; }
  std::size_t tangent(std::size_t v, std::size_t d) const { return tangents[v * directions + d]; }

  std::size_t newLane() { return lanes++; }

  std::size_t add(Value x) {
    values.push_back(x);
    derivatives.resize(values.size() * directions, 0.0);
    tangents.resize(values.size() * directions, kNone);
    return values.size() - 1;
  }
  std::size_t fixed(double v) { return add({false, v, kNone}); }

  // The value a cell holds at this point of the program.
  std::size_t resolve(const double *cell) {
    for (auto it = written.rbegin(); it != written.rend(); ++it)
      if (it->first == cell)
        return it->second;
    for (std::size_t n = columns.size(); n-- > 0;)
      if (columns[n].cell == cell) {
        if (columnValue[n] == kNone)
          columnValue[n] = add({true, 0, newLane()});
        return columnValue[n];
      }
    const std::size_t v = fixed(*cell);
    for (std::size_t k = 0; k < directions; ++k)
      if (wrt[k] == cell)
        derivative(v, k) = 1;
    return v;
  }

  // Spreads a fixed value read by a per-point step over lanes.
  void spread(std::size_t v) {
    if (values[v].varying || values[v].lane != kNone)
      return;
    values[v].lane = newLane();
    for (std::size_t k = 0; k < directions; ++k)
      if (derivative(v, k) != 0)
        tangent(v, k) = newLane();
  }

  // Partial derivatives of an instruction's value v with respect to its
  // operands a, b (and c: ±1), at one point.
  static void Partials(const Instr &in, double a, double b, double v, double &pa, double &pb,
                       double &pc) {
    pa = pb = pc = 0;
    switch (in.op) {
    case Op::Add: pa = pb = 1; break;
    case Op::Sub: pa = 1, pb = -1; break;
    case Op::Mul: pa = b, pb = a; break;
    case Op::Div: pa = 1 / b, pb = -v / b; break;
    case Op::MulAdd: pa = b, pb = a, pc = 1; break;
    case Op::MulSub: pa = b, pb = a, pc = -1; break;
    case Op::Neg: pa = -1; break;
    case Op::Sqr: pa = 2 * a; break;
    case Op::Cube: pa = 3 * a * a; break;
    case Op::Pow4: pa = 4 * a * a * a; break;
    case Op::PowInt:
      pa = in.n == 0 ? 0.0 : static_cast<double>(in.n) * exprfn::IntPower(a, in.n - 1);
      break;
    case Op::Pow: pa = b * v / a, pb = v * std::log(a); break;
    case Op::Call1: pa = DerivativeOf(in.f1)(a, v); break;
    case Op::Call2: break; // refused before
    }
  }

  // The value of an instruction on fixed operands, as the evaluator computes it.
  static double Compute(const Instr &in, double a, double b, double c) {
    switch (in.op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return a / b;
    case Op::MulAdd: return a * b + c;
    case Op::MulSub: return a * b - c;
    case Op::Neg: return -a;
    case Op::Sqr: return a * a;
    case Op::Cube: return a * a * a;
    case Op::Pow4: {
      const double v = a * a;
      return v * v;
    }
    case Op::PowInt: return exprfn::IntPower(a, in.n);
    case Op::Pow: return exprfn::PowerRule(a, b);
    case Op::Call1: return in.f1(a);
    case Op::Call2: return in.f2(a, b);
    }
    return 0;
  }

  static bool TwoOperands(Op op) {
    return op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::MulAdd ||
           op == Op::MulSub || op == Op::Pow || op == Op::Call2;
  }
  static bool ThreeOperands(Op op) { return op == Op::MulAdd || op == Op::MulSub; }

  // Walks the program once: fixed instructions are computed now, the others
  // become steps with their lanes. Returns the value of the result.
  std::size_t plan(const Instr *first, const Instr *last, const double *result) {
    if (first == last)
      return resolve(result);
    std::size_t out = kNone;
    for (const Instr *in = first; in != last; ++in) {
      const bool two = TwoOperands(in->op), three = ThreeOperands(in->op);
      const std::size_t a = resolve(in->a);
      const std::size_t b = two ? resolve(in->b) : kNone;
      const std::size_t c = three ? resolve(in->c) : kNone;
      const auto varying = [&](std::size_t v) { return v != kNone && values[v].varying; };
      if (!varying(a) && !varying(b) && !varying(c)) {
        const double va = values[a].value, vb = two ? values[b].value : 0,
                     vc = three ? values[c].value : 0;
        const double v = Compute(*in, va, vb, vc);
        double pa, pb, pc;
        Partials(*in, va, vb, v, pa, pb, pc);
        out = fixed(v);
        for (std::size_t k = 0; k < directions; ++k) {
          // Terms of a zero derivative are left out, so that an infinite
          // partial times 0 makes no NaN.
          const double ta = derivative(a, k);
          const double tb = two ? derivative(b, k) : 0;
          const double tc = three ? derivative(c, k) : 0;
          derivative(out, k) =
              (ta != 0 ? pa * ta : 0) + (tb != 0 ? pb * tb : 0) + (tc != 0 ? pc * tc : 0);
        }
      } else {
        for (std::size_t v : {a, b, c})
          if (v != kNone)
            spread(v);
        out = add({true, 0, newLane()});
        for (std::size_t k = 0; k < directions; ++k)
          for (std::size_t v : {a, b, c})
            if (v != kNone && tangent(v, k) != kNone && tangent(out, k) == kNone)
              tangent(out, k) = newLane();
        steps.push_back({in, a, b, c, out});
      }
      written.emplace_back(in->dst, out);
    }
    return out;
  }

  // One step over a block: its values, then its derivatives.
  void run(const Step &s) {
    double *const base = pool.data();
    const auto lane = [&](std::size_t v) { return base + values[v].lane * kLanes; };
    const Instr &in = *s.in;
    double *const out = lane(s.out);
    const double *const a = lane(s.a);
    const double *const b = s.b != kNone ? lane(s.b) : nullptr;
    const double *const c = s.c != kNone ? lane(s.c) : nullptr;
    switch (in.op) {
    case Op::Add: Each2(out, a, b, [](double x, double y) { return x + y; }); break;
    case Op::Sub: Each2(out, a, b, [](double x, double y) { return x - y; }); break;
    case Op::Mul: Each2(out, a, b, [](double x, double y) { return x * y; }); break;
    case Op::Div: Each2(out, a, b, [](double x, double y) { return x / y; }); break;
    case Op::MulAdd:
      Each3(out, a, b, c, [](double x, double y, double z) { return x * y + z; });
      break;
    case Op::MulSub:
      Each3(out, a, b, c, [](double x, double y, double z) { return x * y - z; });
      break;
    case Op::Neg: Each1(out, a, [](double x) { return -x; }); break;
    case Op::Sqr: Each1(out, a, [](double x) { return x * x; }); break;
    case Op::Cube: Each1(out, a, [](double x) { return x * x * x; }); break;
    case Op::Pow4:
      Each1(out, a, [](double x) {
        const double v = x * x;
        return v * v;
      });
      break;
    case Op::PowInt: Each1(out, a, [n = in.n](double x) { return exprfn::IntPower(x, n); }); break;
    case Op::Pow: Each2(out, a, b, exprfn::PowerRule); break;
    case Op::Call1:
      if (in.f1 == kExp) // the same routine, called directly
        Each1(out, a, [](double x) { return std::exp(x); });
      else
        Each1(out, a, in.f1);
      break;
    case Op::Call2: break; // refused before
    }
    // Partial derivatives with respect to a and b: a lane (an operand's own
    // values where they are the partial, or scratch lanes 0 and 1), or a
    // constant when pa/pb is null; c's is always ±1. Only those of operands
    // with a derivative are made.
    const auto moves = [&](std::size_t v) {
      if (v == kNone)
        return false;
      for (std::size_t d = 0; d < directions; ++d)
        if (tangent(v, d) != kNone)
          return true;
      return false;
    };
    const bool da = moves(s.a), db = moves(s.b);
    const auto fixedValue = [&](std::size_t v) -> const double * {
      return values[v].varying ? nullptr : &values[v].value;
    };
    double *const sa = base, *const sb = base + kLanes;
    const double *pa = nullptr, *pb = nullptr;
    double ka = 0, kb = 0, kc = 0;
    switch (in.op) {
    case Op::Add: ka = kb = 1; break;
    case Op::Sub: ka = 1, kb = -1; break;
    case Op::Mul:
    case Op::MulAdd:
    case Op::MulSub:
      if (const double *fb = fixedValue(s.b))
        ka = *fb;
      else
        pa = b;
      if (const double *fa = fixedValue(s.a))
        kb = *fa;
      else
        pb = a;
      kc = in.op == Op::MulAdd ? 1 : in.op == Op::MulSub ? -1 : 0;
      break;
    case Op::Div:
      // ∂/∂a = 1/b, ∂/∂b = −v/b.
      if (const double *fb = fixedValue(s.b)) {
        ka = 1 / *fb;
        if (db) {
          Each1(sb, out, [r = ka](double v) { return -v * r; });
          pb = sb;
        }
      } else {
        Each1(sa, b, [](double y) { return 1 / y; });
        pa = sa;
        if (db) {
          Each2(sb, out, sa, [](double v, double r) { return -v * r; });
          pb = sb;
        }
      }
      break;
    case Op::Neg: ka = -1; break;
    case Op::Sqr: Each1(sa, a, [](double x) { return 2 * x; }), pa = sa; break;
    case Op::Cube: Each1(sa, a, [](double x) { return 3 * x * x; }), pa = sa; break;
    case Op::Pow4: Each1(sa, a, [](double x) { return 4 * x * x * x; }), pa = sa; break;
    case Op::PowInt:
      Each1(sa, a, [n = in.n](double x) {
        return n == 0 ? 0.0 : static_cast<double>(n) * exprfn::IntPower(x, n - 1);
      });
      pa = sa;
      break;
    case Op::Pow:
      if (da)
        Each3(sa, a, b, out, [](double x, double y, double v) { return y * v / x; });
      if (db)
        Each2(sb, a, out, [](double x, double v) { return v * std::log(x); });
      pa = sa, pb = sb;
      break;
    case Op::Call1:
      if (in.f1 == kExp) {
        pa = out;
      } else {
        Each2(sa, a, out, DerivativeOf(in.f1));
        pa = sa;
      }
      break;
    case Op::Call2: break;
    }
    for (std::size_t d = 0; d < directions; ++d) {
      const std::size_t t = tangent(s.out, d);
      if (t == kNone)
        continue;
      double *const to = base + t * kLanes;
      bool started = false;
      const auto term = [&](std::size_t v, const double *p, double constant) {
        if (v == kNone || tangent(v, d) == kNone)
          return;
        const double *const from = base + tangent(v, d) * kLanes;
        if (p != nullptr)
          Scaled(to, p, from, started);
        else
          ScaledBy(to, constant, from, started);
        started = true;
      };
      term(s.a, pa, ka);
      term(s.b, pb, kb);
      term(s.c, nullptr, kc);
    }
  }
};

bool ExpressionParser::differentiable() const {
  for (const Instr *in = first_; in != last_; ++in) {
    if (in->op == Op::Call2)
      return false;
    if (in->op == Op::Call1 && (exprfn::IsVolatile(in->f1) || DerivativeOf(in->f1) == nullptr))
      return false;
  }
  return true;
}

// The pass over all points: values (or data minus values) and derivatives
// (or their negatives) go to the outputs.
bool ExpressionParser::DerivativePass::Evaluate(const ExpressionParser &parser,
                                                std::span<const Column> columns,
                                                std::span<double *const> wrt, const double *data,
                                                std::span<double> values,
                                                std::span<double> derivatives) {
  if (!parser.differentiable())
    return false;
  const std::size_t count = values.size(), directions = wrt.size();
  // Point k's value v goes out as v, or as data[k] − v; a derivative
  // likewise as itself or negated.
  const auto put = [&](std::size_t start, std::size_t n, const double *from) {
    if (data != nullptr)
      Difference(values.data() + start, data + start, from, n);
    else
      std::copy_n(from, n, values.data() + start);
  };
  const auto putDerivative = [&](std::size_t d, std::size_t start, std::size_t n,
                                 const double *from) {
    double *to = derivatives.data() + d * count + start;
    if (data != nullptr)
      Negated(to, from, n);
    else
      std::copy_n(from, n, to);
  };
  if (parser.result_ == nullptr) {
    const double zero = 0;
    for (std::size_t k = 0; k < count; ++k)
      put(k, 1, &zero);
    std::fill_n(derivatives.begin(), count * directions, 0.0);
    return true;
  }
  thread_local DerivativePass pass;
  pass.reset(columns, wrt);
  const std::size_t result = pass.plan(parser.first_, parser.last_, parser.result_);
  if (!pass.values[result].varying) {
    for (std::size_t k = 0; k < count; ++k)
      put(k, 1, &pass.values[result].value);
    for (std::size_t d = 0; d < directions; ++d)
      std::fill_n(derivatives.begin() + static_cast<std::ptrdiff_t>(d * count), count,
                  data != nullptr ? -pass.derivative(result, d) : pass.derivative(result, d));
    return true;
  }
  // Every lane is written before it is read, so the pool needs no clearing.
  if (pass.pool.size() < pass.lanes * kLanes)
    pass.pool.resize(pass.lanes * kLanes);
  double *const pool = pass.pool.data();
  for (std::size_t v = 0; v < pass.values.size(); ++v)
    if (!pass.values[v].varying && pass.values[v].lane != kNone) {
      Fill(pool + pass.values[v].lane * kLanes, pass.values[v].value);
      for (std::size_t d = 0; d < directions; ++d)
        if (pass.tangent(v, d) != kNone)
          Fill(pool + pass.tangent(v, d) * kLanes, pass.derivative(v, d));
    }
  const std::size_t resultLane = pass.values[result].lane;
  for (std::size_t start = 0; start < count; start += kLanes) {
    const std::size_t n = std::min(kLanes, count - start);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (pass.columnValue[c] == kNone)
        continue;
      double *to = pool + pass.values[pass.columnValue[c]].lane * kLanes;
      const double *from = columns[c].values + start * columns[c].stride;
      if (columns[c].stride == 1)
        std::copy_n(from, n, to);
      else
        for (std::size_t k = 0; k < n; ++k)
          to[k] = from[k * columns[c].stride];
      std::fill(to + n, to + kLanes, 0.0); // past the last point
    }
    for (const DerivativePass::Step &s : pass.steps)
      pass.run(s);
    put(start, n, pool + resultLane * kLanes);
    for (std::size_t d = 0; d < directions; ++d) {
      if (pass.tangent(result, d) == kNone)
        std::fill_n(derivatives.begin() + static_cast<std::ptrdiff_t>(d * count + start), n, 0.0);
      else
        putDerivative(d, start, n, pool + pass.tangent(result, d) * kLanes);
    }
  }
  return true;
}

bool ExpressionParser::evaluateBlockWithDerivatives(std::span<const Column> columns,
                                                    std::span<double *const> wrt,
                                                    std::span<double> values,
                                                    std::span<double> derivatives) const {
  return DerivativePass::Evaluate(*this, columns, wrt, nullptr, values, derivatives);
}

bool ExpressionParser::evaluateResidualsWithDerivatives(std::span<const Column> columns,
                                                        std::span<double *const> wrt,
                                                        std::span<const double> data,
                                                        std::span<double> residuals,
                                                        std::span<double> derivatives) const {
  return DerivativePass::Evaluate(*this, columns, wrt, data.data(), residuals, derivatives);
}

} // namespace dravone
