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
  // per block. Tangent lanes are kNone where the derivative is 0. A fixed value
  // read by a per-point step is also spread over lanes.
  struct Value {
    bool varying = false;
    double value = 0;
    std::vector<double> derivative; // fixed values
    std::size_t lane = kNone;       // per-point values, or the spread fixed one
    std::vector<std::size_t> tangent;
    std::size_t column = kNone;
  };
  struct Step {
    const Instr *in;
    std::size_t a, b, c, out; // indexes into values
  };

  std::span<const Column> columns;
  std::span<double *const> wrt;
  std::size_t directions;
  std::vector<Value> values;
  std::vector<Step> steps;
  std::size_t lanes = 2; // two for the partial derivatives of a step
  std::vector<std::pair<const double *, std::size_t>> written;
  std::vector<std::size_t> columnValue;

  DerivativePass(std::span<const Column> c, std::span<double *const> w)
      : columns(c), wrt(w), directions(w.size()), columnValue(c.size(), kNone) {}

  std::size_t newLane() { return lanes++; }

  std::size_t fixed(double v, std::vector<double> d) {
    Value x;
    x.value = v;
    x.derivative = std::move(d);
    values.push_back(std::move(x));
    return values.size() - 1;
  }

  // The value a cell holds at this point of the program.
  std::size_t resolve(const double *cell) {
    for (auto it = written.rbegin(); it != written.rend(); ++it)
      if (it->first == cell)
        return it->second;
    for (std::size_t n = columns.size(); n-- > 0;)
      if (columns[n].cell == cell) {
        if (columnValue[n] == kNone) {
          Value x;
          x.varying = true;
          x.lane = newLane();
          x.tangent.assign(directions, kNone);
          x.column = n;
          values.push_back(std::move(x));
          columnValue[n] = values.size() - 1;
        }
        return columnValue[n];
      }
    std::vector<double> d(directions, 0.0);
    for (std::size_t k = 0; k < directions; ++k)
      if (wrt[k] == cell)
        d[k] = 1;
    return fixed(*cell, std::move(d));
  }

  // Spreads a fixed value read by a per-point step over lanes.
  void spread(std::size_t v) {
    Value &x = values[v];
    if (x.varying || x.lane != kNone)
      return;
    x.lane = newLane();
    x.tangent.assign(directions, kNone);
    for (std::size_t k = 0; k < directions; ++k)
      if (x.derivative[k] != 0)
        x.tangent[k] = newLane();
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
        std::vector<double> d(directions, 0.0);
        for (std::size_t k = 0; k < directions; ++k) {
          // Terms of a zero derivative are left out, so that an infinite
          // partial times 0 makes no NaN.
          const double ta = values[a].derivative[k];
          const double tb = two ? values[b].derivative[k] : 0;
          const double tc = three ? values[c].derivative[k] : 0;
          d[k] = (ta != 0 ? pa * ta : 0) + (tb != 0 ? pb * tb : 0) + (tc != 0 ? pc * tc : 0);
        }
        out = fixed(v, std::move(d));
      } else {
        for (std::size_t v : {a, b, c})
          if (v != kNone)
            spread(v);
        Value x;
        x.varying = true;
        x.lane = newLane();
        x.tangent.assign(directions, kNone);
        for (std::size_t k = 0; k < directions; ++k)
          for (std::size_t v : {a, b, c})
            if (v != kNone && values[v].tangent[k] != kNone && x.tangent[k] == kNone)
              x.tangent[k] = newLane();
        values.push_back(std::move(x));
        out = values.size() - 1;
        steps.push_back({in, a, b, c, out});
      }
      written.emplace_back(in->dst, out);
    }
    return out;
  }

  // One step over a block: its values, then its derivatives.
  void run(const Step &s, std::vector<double> &pool) const {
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
      for (std::size_t t : values[v].tangent)
        if (t != kNone)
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
      const std::size_t t = values[s.out].tangent[d];
      if (t == kNone)
        continue;
      double *const to = base + t * kLanes;
      bool started = false;
      const auto term = [&](std::size_t v, const double *p, double constant) {
        if (v == kNone || values[v].tangent[d] == kNone)
          return;
        const double *const from = base + values[v].tangent[d] * kLanes;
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

bool ExpressionParser::evaluateBlockWithDerivatives(std::span<const Column> columns,
                                                    std::span<double *const> wrt,
                                                    std::span<double> values,
                                                    std::span<double> derivatives) const {
  if (!differentiable())
    return false;
  const std::size_t count = values.size(), directions = wrt.size();
  if (result_ == nullptr) {
    std::fill(values.begin(), values.end(), 0.0);
    std::fill_n(derivatives.begin(), count * directions, 0.0);
    return true;
  }
  DerivativePass pass(columns, wrt);
  const std::size_t result = pass.plan(first_, last_, result_);
  const DerivativePass::Value &r = pass.values[result];
  if (!r.varying) {
    std::fill(values.begin(), values.end(), r.value);
    for (std::size_t d = 0; d < directions; ++d)
      std::fill_n(derivatives.begin() + static_cast<std::ptrdiff_t>(d * count), count,
                  r.derivative[d]);
    return true;
  }
  std::vector<double> pool(pass.lanes * kLanes, 0.0);
  for (const DerivativePass::Value &v : pass.values)
    if (!v.varying && v.lane != DerivativePass::kNone) {
      Fill(pool.data() + v.lane * kLanes, v.value);
      for (std::size_t d = 0; d < directions; ++d)
        if (v.tangent[d] != DerivativePass::kNone)
          Fill(pool.data() + v.tangent[d] * kLanes, v.derivative[d]);
    }
  for (std::size_t start = 0; start < count; start += kLanes) {
    const std::size_t n = std::min(kLanes, count - start);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (pass.columnValue[c] == DerivativePass::kNone)
        continue;
      double *to = pool.data() + pass.values[pass.columnValue[c]].lane * kLanes;
      const double *from = columns[c].values + start * columns[c].stride;
      for (std::size_t k = 0; k < n; ++k)
        to[k] = from[k * columns[c].stride];
      std::fill(to + n, to + kLanes, 0.0); // past the last point
    }
    for (const DerivativePass::Step &s : pass.steps)
      pass.run(s, pool);
    std::copy_n(pool.data() + r.lane * kLanes, n,
                values.begin() + static_cast<std::ptrdiff_t>(start));
    for (std::size_t d = 0; d < directions; ++d) {
      const auto to = derivatives.begin() + static_cast<std::ptrdiff_t>(d * count + start);
      if (r.tangent[d] == DerivativePass::kNone)
        std::fill_n(to, n, 0.0);
      else
        std::copy_n(pool.data() + r.tangent[d] * kLanes, n, to);
    }
  }
  return true;
}

} // namespace dravone
