#pragma once
// The loops of block evaluation: each instruction of a compiled form runs
// over a block of points at a time, compiled once for every mix of operand
// kinds (a value fixed for the block, a buffer, a column read in place with
// its stride) and every way of storing the values. Included by the evaluator
// and by callers of ExpressionParser::evaluateBlocksStoring(), which supply
// their own way of storing.

#include <cstddef>
#include <type_traits>

#include "interp/expression_functions.h"
#include "interp/expression_parser.h"

namespace dravone {

namespace blocks {

// Points per block: the buffers of a form's instructions stay in the cache.
inline constexpr std::size_t kBlockPoints = 256;

// An operand over a block: one value for every point, or one per point.
struct Uniform {
  double v;
  double operator[](std::size_t) const { return v; }
};
struct Varying {
  const double *p;
  double operator[](std::size_t k) const { return p[k]; }
};
// A column read in place from records of several values.
struct Strided {
  const double *p;
  std::size_t stride;
  double operator[](std::size_t k) const { return p[k * stride]; }
};

// Calls g with the operand as Uniform, Varying or Strided, so the loops below
// are compiled for each mix of operand kinds.
template <class O, class G> void WithOperand(const O &o, const double *p, G g) {
  if (!o.varying)
    g(Uniform{o.value});
  else if (o.stride == 1)
    g(Varying{p});
  else
    g(Strided{p, o.stride});
}

template <class F, class O, class Out>
void Map1(F f, const O &a, const double *pa, Out &out, std::size_t n) {
  WithOperand(a, pa, [&](auto A) {
    for (std::size_t k = 0; k < n; ++k)
      out(k, f(A[k]));
  });
}

template <class F, class O, class Out>
void Map2(F f, const O &a, const double *pa, const O &b, const double *pb, Out &out,
          std::size_t n) {
  WithOperand(a, pa, [&](auto A) {
    WithOperand(b, pb, [&](auto B) {
      for (std::size_t k = 0; k < n; ++k)
        out(k, f(A[k], B[k]));
    });
  });
}

template <class F, class O, class Out>
void Map3(F f, const O &a, const double *pa, const O &b, const double *pb, const O &c,
          const double *pc, Out &out, std::size_t n) {
  WithOperand(a, pa, [&](auto A) {
    WithOperand(b, pb, [&](auto B) {
      WithOperand(c, pc, [&](auto C) {
        for (std::size_t k = 0; k < n; ++k)
          out(k, f(A[k], B[k], C[k]));
      });
    });
  });
}

} // namespace blocks

// An instruction operand as the block run sees it: a value fixed for the
// call, or a buffer of kBlockPoints values (a column, read in place with its
// stride, or an instruction's results).
struct ExpressionParser::BlockOperand {
  bool varying = false;
  double value = 0;
  std::size_t buffer = 0;
  std::size_t stride = 1;
};

// One instruction over n points; the arithmetic is that of compute(), so
// each point's value is the one the scalar run gives.
template <class Out>
void ExpressionParser::runOverBlock(const Instr &in, const BlockOperand &a, const double *pa,
                                    const BlockOperand &b, const double *pb, const BlockOperand &c,
                                    const double *pc, Out dst, std::size_t n) {
  using blocks::Map1, blocks::Map2, blocks::Map3;
  switch (in.op) {
  case Op::Add: return Map2([](double x, double y) { return x + y; }, a, pa, b, pb, dst, n);
  case Op::Sub: return Map2([](double x, double y) { return x - y; }, a, pa, b, pb, dst, n);
  case Op::Mul: return Map2([](double x, double y) { return x * y; }, a, pa, b, pb, dst, n);
  case Op::Div: return Map2([](double x, double y) { return x / y; }, a, pa, b, pb, dst, n);
  case Op::MulAdd:
    return Map3([](double x, double y, double z) { return x * y + z; }, a, pa, b, pb, c, pc, dst,
                n);
  case Op::MulSub:
    return Map3([](double x, double y, double z) { return x * y - z; }, a, pa, b, pb, c, pc, dst,
                n);
  case Op::Neg: return Map1([](double x) { return -x; }, a, pa, dst, n);
  case Op::Sqr: return Map1([](double x) { return x * x; }, a, pa, dst, n);
  case Op::Cube: return Map1([](double x) { return x * x * x; }, a, pa, dst, n);
  case Op::Pow4:
    return Map1(
        [](double x) {
          const double v = x * x;
          return v * v;
        },
        a, pa, dst, n);
  case Op::PowInt:
    return Map1([p = in.n](double x) { return exprfn::IntPower(x, p); }, a, pa, dst, n);
  case Op::Pow: return Map2(exprfn::PowerRule, a, pa, b, pb, dst, n);
  case Op::Call1: return Map1(in.f1, a, pa, dst, n);
  case Op::Call2: return Map2(in.f2, a, pa, b, pb, dst, n);
  }
}

template <class Store>
void ExpressionParser::evaluateBlocksStoring(std::span<const Column> columns, std::size_t count,
                                             Store &&store) const {
  using S = std::remove_reference_t<Store>;
  const BlockFinal final{&store, [](void *self, const FinalStep *step, const double *values,
                                    std::size_t start, std::size_t n) {
                           (*static_cast<S *>(self))(start, n, [&](auto out) {
                             if (step != nullptr) {
                               runOverBlock(*step->in, *step->a, step->pa, *step->b, step->pb,
                                            *step->c, step->pc, out, n);
                             } else {
                               for (std::size_t k = 0; k < n; ++k)
                                 out(k, values[k]);
                             }
                           });
                         }};
  evaluateInBlocks(columns, count, nullptr, nullptr, {}, &final);
}

} // namespace dravone
