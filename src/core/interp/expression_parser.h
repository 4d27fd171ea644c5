#pragma once
// The formula evaluator: a text is compiled once against a table of named
// double variables into a flat instruction list bound to the variable cells,
// then evaluated as often as needed. Changing a variable needs no recompile.

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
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
  // empty form without error.
  bool compile(std::string_view text);
  // The text last given to compile().
  const std::string &expression() const { return expression_; }
  // True when there is nothing to evaluate (empty text or failed compile).
  bool empty() const { return result_ == nullptr; }

  // Value of the compiled form; 0 when it is empty. Never throws: division by
  // zero gives an infinity and invalid operations NaN.
  double evaluate() {
    if (result_ == nullptr)
      return 0.0;
    run();
    return *result_;
  }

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

  void run();
  void clearCompiled();

  std::string expression_;
  std::map<std::string, double, std::less<>> variables_;
  std::vector<Instr> code_;
  std::vector<double> constants_;
  std::vector<double> scratch_;
  const double *result_ = nullptr;
};

// True when `name` is a letter or "_" followed by letters, digits and "_".
bool IsIdentifier(std::string_view name);

} // namespace dravone
