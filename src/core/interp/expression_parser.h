#pragma once
// The formula evaluator: a text is compiled once against a table of named
// double variables into a flat instruction list bound to the variable cells,
// then evaluated as often as needed. Changing a variable needs no recompile,
// and compiling a text seen before reuses its compiled form.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace dravone {

// Compile errors and refused variable names; what() is the message shown to
// the user.
class ParserError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class ExpressionParser {
public:
  // One-argument and two-argument routines of the function tables.
  using Function1 = double (*)(double);
  using Function2 = double (*)(double, double);

  // Literal syntax: true means "." is the decimal separator whatever the
  // locale; false means the decimal separator of the current C locale.
  bool DotNumberFormat = true;
  // Receives compile errors; when empty they are thrown to the caller of
  // compile().
  std::function<void(const ParserError &)> OnParserError;

  // Starts with the 19 single-letter variables A-E and M-Z, all 0.
  ExpressionParser();
  ExpressionParser(const ExpressionParser &) = delete;
  ExpressionParser &operator=(const ExpressionParser &) = delete;
  // Moving keeps the variable cells where they are, so a compiled form stays valid.
  ExpressionParser(ExpressionParser &&) noexcept = default;
  ExpressionParser &operator=(ExpressionParser &&) noexcept = default;
  ~ExpressionParser();

  // Replaces the compiled form by that of `text`. Returns false when the text
  // does not compile (the error having gone to OnParserError); throws
  // ParserError instead when no handler is set. An empty text compiles to an
  // empty form without error. Forms of texts compiled before are kept (up to
  // kCachedForms) and reused until a new variable is created.
  bool compile(std::string_view text);
  static constexpr std::size_t kCachedForms = 4096;
  // The text last given to compile().
  const std::string &expression() const { return expression_; }
  // True when there is nothing to evaluate (empty text or failed compile).
  bool empty() const { return result_ == nullptr; }

  // Value of the compiled form; 0 when it is empty. Never throws: division by
  // zero gives an infinity and invalid operations NaN.
  double evaluate() {
    if (first_ == last_)
      return result_ != nullptr ? *result_ : 0.0;
    return run();
  }

  // The values one variable takes over a block of points: values[k * stride]
  // at point k.
  struct Column {
    double *cell = nullptr; // from variableCell()
    const double *values = nullptr;
    std::size_t stride = 1;
  };
  // Evaluates the compiled form at results.size() points at once. At point k
  // each column's variable has its k-th value and every other variable its
  // current one; results[k] is, bit for bit, what evaluate() would return
  // with the cells so set (of two NaN operands of a commutative operation,
  // either may come out, as either order is the same IEEE operation). No
  // variable cell is changed. The instructions run
  // one at a time over blocks of points, and the parts that depend on no
  // column run once per call, so a point costs no instruction dispatch. How
  // the form is laid out over the columns' cells is worked out once and kept
  // for later calls with the same cells; like evaluate(), this is for one
  // thread at a time.
  void evaluateBlock(std::span<const Column> columns, std::span<double> results) const {
    evaluateInBlocks(columns, results.size(), results.data(), nullptr, {});
  }
  // The same over `count` points, handing the values over a block at a time
  // as sink(start, values), values[k] being point start + k's: the caller
  // uses each block while the points it came from are still in cache, and no
  // row-long buffer is needed.
  template <class Sink>
  void evaluateBlocks(std::span<const Column> columns, std::size_t count, Sink &&sink) const {
    using S = std::remove_reference_t<Sink>;
    evaluateInBlocks(
        columns, count, nullptr, nullptr,
        {&sink, [](void *self, std::size_t start, std::size_t n, const double *values) {
           (*static_cast<S *>(self))(start, std::span<const double>(values, n));
         }});
  }

  // Where evaluateBlocksInto() stores the values: point k's value v goes to
  // values[k * stride] for k below count, and only when low < v < high; any
  // other value (NaN among them) leaves the point as it was.
  struct Destination {
    double *values = nullptr;
    std::size_t stride = 1;
    std::size_t count = 0;
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
  };
  // The same over `count` points, the last instruction of each block storing
  // straight into `to`, so each block of points is gone through once; then
  // after(start, n) is called for the points [start, start + n). The values
  // are those evaluateBlocks() hands over. The destination may be a column:
  // a point's value is stored only after that point's column values are read,
  // and no point reads another's.
  template <class After>
  void evaluateBlocksInto(std::span<const Column> columns, std::size_t count, const Destination &to,
                          After &&after) const {
    using S = std::remove_reference_t<After>;
    evaluateInBlocks(columns, count, nullptr, &to,
                     {&after, [](void *self, std::size_t start, std::size_t n, const double *) {
                        (*static_cast<S *>(self))(start, n);
                      }});
  }

  // The same over `count` points, the last instruction handing each value
  // straight to the caller: for each block, in order, store(start, n, run) is
  // called and must call run(out) once, which calls out(k, v) for every k
  // below n in turn, v being point start + k's value. The caller picks `out`
  // per block (a plainer one for blocks it keeps whole, say) and does with
  // each value what it likes in the same pass; out(k, v) may overwrite what
  // columns hold at point start + k, never at another point. Defined in
  // interp/expression_blocks.h, which callers include.
  template <class Store>
  void evaluateBlocksStoring(std::span<const Column> columns, std::size_t count,
                             Store &&store) const;

  // True when every instruction of the compiled form has a derivative: the
  // arithmetic, the powers and the routines exp, sqrt, ln, log, sin, cos, tan,
  // atan, sinh, cosh, tanh and abs.
  bool differentiable() const;
  // evaluateBlock() with, in the same pass, the derivatives of each point's
  // value with respect to the variables whose cells are in `wrt` (none of
  // them a column's): derivatives[d * n + k] at point k for wrt[d], n being
  // values.size(). The values are evaluateBlock()'s, bit for bit; the
  // derivatives follow the chain rule through the instructions. Returns
  // false, computing nothing, when the form is not differentiable().
  bool evaluateBlockWithDerivatives(std::span<const Column> columns, std::span<double *const> wrt,
                                    std::span<double> values, std::span<double> derivatives) const;
  // The same for the residuals data[k] − value at each point k, with their
  // derivatives (those of the values, negated). The residuals are, bit for
  // bit, data[k] minus evaluateBlock()'s values.
  bool evaluateResidualsWithDerivatives(std::span<const Column> columns,
                                        std::span<double *const> wrt, std::span<const double> data,
                                        std::span<double> residuals,
                                        std::span<double> derivatives) const;

  // Sets a variable, creating it when new. The name is upper-cased; a new
  // name must be an identifier, otherwise ParserError carrying the name is
  // thrown (never passed to OnParserError).
  void assignVariable(std::string_view name, double value);
  // Value of a variable, 0 when there is none.
  double variableValue(std::string_view name) const;
  // Cell of an existing variable (stable for the evaluator's lifetime), or
  // nullptr; lets hot loops set a variable without a lookup per point.
  double *variableCell(std::string_view name);
  // Variable names, upper case, sorted.
  std::vector<std::string> variableNames() const;
  // Names of the one-argument (1) or two-argument (2) functions, sorted;
  // empty for any other table number.
  static std::vector<std::string> functionNames(int table);

private:
  // One step of the compiled form: dst = op(*a, *b) or a call. Operands point
  // at variable cells, constants or scratch cells, so evaluation moves no
  // values around beyond what the arithmetic needs.
  enum class Op : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    MulAdd, // *a * *b + *c
    MulSub, // *a * *b - *c
    Neg,
    Sqr,
    Cube,
    Pow4,
    PowInt, // *a to the integer power n
    Pow,    // *a to the power *b, e^(b ln a)
    Call1,
    Call2,
  };
  struct Instr {
    Op op;
    const double *a = nullptr;
    const double *b = nullptr;
    union {
      const double *c = nullptr;
      Function1 f1;
      Function2 f2;
      std::int64_t n;
    };
    double *dst = nullptr;
  };
  class Compiler;
  struct DerivativePass;
  // A compiled form with the cells its instructions point at. It lives on the
  // heap, so its cells stay put while the cache and the current form share it.
  struct Program {
    std::vector<Instr> code;
    std::vector<double> constants;
    std::vector<double> scratch;
    const double *result = nullptr;
    char separator = '.'; // decimal separator the literals were read with
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Runs the instructions; the last one's value is returned, not stored.
  double run() const;
  static void runUpTo(const Instr *in, const Instr *last);
  static double compute(const Instr &in);
  struct BlockOperand;
  struct BlockPlan;
  // Called with (self, start, n, values); values is null when they went to a
  // destination.
  struct BlockSink {
    void *self = nullptr;
    void (*call)(void *, std::size_t, std::size_t, const double *) = nullptr;
  };
  // The last instruction of a block with its operands, left to the caller.
  struct FinalStep {
    const Instr *in;
    const BlockOperand *a, *b, *c;
    const double *pa, *pb, *pc;
  };
  // Called with (self, step, values, start, n): runs the step over the block
  // at `start`, or hands over its values when there is no step.
  struct BlockFinal {
    void *self = nullptr;
    void (*call)(void *, const FinalStep *, const double *, std::size_t, std::size_t) = nullptr;
  };
  // Into results[0, count) when results is given, otherwise into `to` when
  // given, then to the sink; or through `final` when given.
  void evaluateInBlocks(std::span<const Column> columns, std::size_t count, double *results,
                        const Destination *to, BlockSink sink,
                        const BlockFinal *final = nullptr) const;
  // The block layout of the current form for the cells of `columns`, made
  // again only when the form or the cells change.
  std::shared_ptr<BlockPlan> planFor(std::span<const Column> columns) const;
  template <class Out>
  static void runOverBlock(const Instr &in, const BlockOperand &a, const double *pa,
                           const BlockOperand &b, const double *pb, const BlockOperand &c,
                           const double *pc, Out out, std::size_t n);
  void clearCompiled();
  void use(std::shared_ptr<Program> program);
  void remember(std::string_view text, const std::shared_ptr<Program> &program);

  std::string expression_;
  std::map<std::string, double, std::less<>> variables_;
  // Current form; first_/last_/result_ are its instructions and value cell,
  // copied out for the evaluation path.
  std::shared_ptr<Program> program_;
  const Instr *first_ = nullptr;
  const Instr *last_ = nullptr;
  const double *result_ = nullptr;
  // Forms by the exact text given to compile(). A form binds the cells of the
  // variables it names, and cells never move nor disappear; rather than rely
  // on a new name never changing how a kept text is recognised, creating a
  // variable empties the cache (loops reuse theirs, so this is rare). Failed
  // texts are never kept: they may compile once their variables exist.
  std::unordered_map<std::string, std::shared_ptr<Program>, TextHash, std::equal_to<>> cache_;
  // The latest block layout; evaluation is not thread-safe anyway (the
  // instructions write scratch cells), so it is kept here between calls.
  mutable std::shared_ptr<BlockPlan> blockPlan_;
};

// True when `name` is a letter or "_" followed by letters, digits and "_".
bool IsIdentifier(std::string_view name);

} // namespace dravone
