/*
 * Tests ExpressionParser end to end: assignVariable creates or sets variable cells under
 * upper-cased names, compile turns a text into a form bound to the cells that exist at that
 * moment, and evaluate runs the current form on their current values. A compile error either
 * throws ParserError or, with OnParserError set, goes to the handler and makes compile return
 * false; either way the parser is left empty and evaluates to 0. A cache of compiled forms keyed
 * by text must give what a fresh compile gives. The block methods run a form over columns of
 * points and must match point-by-point evaluate bit for bit, with derivatives checked against
 * central differences.
 */
#include "interp/expression_parser.h"

#include "interp/expression_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

using dravone::ExpressionParser;
using dravone::ParserError;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Uses the caller's parser, so variables assigned earlier stay bound.
double Eval(ExpressionParser &p, const std::string &text) {
  p.compile(text);
  return p.evaluate();
}

// Returns the message of the thrown ParserError, or "(compiled)" when compile returns. This relies
// on no OnParserError handler being set, since with one compile returns false instead of throwing.
std::string CompileError(ExpressionParser &p, const std::string &text) {
  try {
    p.compile(text);
  } catch (const ParserError &e) {
    return e.what();
  }
  return "(compiled)";
}

struct ValueCase {
  const char *text;
  double expected;
};

// X = 10, Y = 0 in every case; exact comparisons unless the value is inexact
// by nature.
const ValueCase kValues[] = {
    {"2+3*4", 14},
    {"(2+3)*4", 20},
    {"2^(3^2)", 512},
    {"(2^3)^2", 64},
    {"-2^2", -4},
    {"10-4-3", 3},
    {"8/4/2", 1},
    {"2*-3", -6},
    {"2*(-X)", -20},
    {"1.5E2", 150},
    {"1.5e-2", 0.015},
    {"1E+5+X", 100010},
    {"X*1E-3", 0.01},
    {".5", 0.5},
    {"  3+4\t", 7},
    {"x", 10},
    {"X", 10},
    {"y", 0},
    {"PI", 3.141592653589793},
    {"-PI", -3.141592653589793},
    {"2*PI", 2 * 3.141592653589793},
    {"(((X)))", 10},
    {"-(-X)", 10},
    {"-X*2", -20},
    {"-X^2", -100},
    {"2--3", 5},
    {"X-Y+3", 13},
    {"X-2*3", 4},
    {"X/2*3", 15},
    {"X^-1", 0.1},
    {"(-8)^3", -512},
    {"(-2)^5", -32},
    {"(-2)^4", 16},
    {"2^-2", 0.25},
    {"X^0", 1},
    {"2^10", 1024},
    {"2^0.5", 1.4142135623730951},
    {"4^(1/2)", 2},
    {"1/0", kInf},
    {"-1/0", -kInf},
    {"0/0", kNaN},
    {"(-8)^(1/3)", kNaN},
    {"(-2)^X", kNaN}, // a variable exponent uses e^(y ln x)
    {"SQRT(-1)", kNaN},
    {"1E400", kInf},
    {"1E-400", 0},
    {"LN(0)", -200000},
    {"LOG(-1)", -200000},
    {"LOG2(8)", 3},
    {"LOG(1000)", 3},
    {"SIN(PI/2)", 1},
    {"SINRAD(90)", 1},
    {"DEGATAN(1)", 45},
    {"TANH(0)", 0},
    {"TANH(1)", 0.7615941559557649},
    {"MAX(2,3)", 3},
    {"MIN(2,3)", 2},
    {"MAX(1,MAX(2,3))", 3},
    {"max(x-1,SQR(3))", 9},
    {"SIN(X)^2+COS(X)^2", 1},
};

// Tolerance 1e-15 * max(1, |expected|): absolute near 0, relative above 1. The table also fixes
// that ^ binds tighter than unary minus: -2^2 is -4 and -X^2 is -100.
TEST(ExpressionParser, EvaluatesTheTermForms) {
  for (const ValueCase &c : kValues) {
    ExpressionParser p;
    p.assignVariable("X", 10);
    SCOPED_TRACE(c.text);
    const double v = Eval(p, c.text);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(v)) << v;
    else if (std::isinf(c.expected))
      EXPECT_EQ(v, c.expected);
    else
      EXPECT_NEAR(v, c.expected, 1e-15 * std::max(1.0, std::fabs(c.expected)));
  }
}

struct ErrorCase {
  const char *text;
  const char *message;
};

// A blank inside the text is refused, though leading and trailing blanks are not ("  3+4\t" gives
// 7). Chained ^ needs brackets: "2^3^2" fails while "2^(3^2)" is 512. A sign after an operator is
// taken before a number ("2*-3" is -6) but not before a variable or another sign. Parts of a
// message are split by "\r".
const ErrorCase kErrors[] = {
    {"3 +4", "Expression has blanks"},
    {"(1+2", "Missing brackets in expression (\")\")"},
    {"((1+2)", "Missing brackets in expression (\")\")"},
    {"1+2)", "Missing brackets in expression (\"(\")"},
    {"X)+(Y", "Error parsing expression:\rX)+(Y"},
    {"2^3^2", "Error parsing expression:\r2\r3^2"},
    {"2*-X", "Error parsing expression:\r2\r-X"},
    {"1,5", "Error parsing expression:\r1,5"},
    {"MAX(2)", "Error parsing expression:\rMAX(2)"},
    {"SIN(1,2)", "Error parsing expression:\r1,2"},
    {"1+FOO", "Error parsing expression:\rFOO"},
    {"2*(3+foo)", "Error parsing expression:\rFOO"},
    {"FOO(1)", "Error parsing expression:\rFOO(1)"},
    {"1+", "Error parsing expression:\r1\r"},
    {"()", "Error parsing expression:\r()"},
    {"SIN()", "Error parsing expression:\rSIN()"},
    {"2(3)", "Error parsing expression:\r2(3)"},
    {"1E", "Error parsing expression:\r1E"},
    {"1.2.3", "Error parsing expression:\r1.2.3"},
    {"X(2)", "Error parsing expression:\rX(2)"},
    {"--X", "Error parsing expression:\r-"},
    {"2*--3", "Error parsing expression:\r2*--3"},
    {"(((((((((((((((((((((1)))))))))))))))))))))+1", "Expression contains too many nestings"},
};

// After a failure the parser is empty, evaluates to 0, and still reports the failed text as its
// expression.
TEST(ExpressionParser, ReportsEachCompileError) {
  for (const ErrorCase &c : kErrors) {
    ExpressionParser p;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CompileError(p, c.text), c.message);
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.evaluate(), 0.0);
    EXPECT_EQ(p.expression(), c.text);
  }
}

// Nested(2) is "((X))+1"; with X = 1 it evaluates to 2.
std::string Nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '(') + "X" +
         std::string(static_cast<std::size_t>(depth), ')') + "+1";
}

// Terms(3, "+") is "X+X+X".
std::string Terms(int count, std::string_view op) {
  std::string s = "X";
  for (int i = 1; i < count; ++i)
    s += std::string(op) + "X";
  return s;
}

// With X = 1: 20 bracket levels pass and 21 do not; 50 terms at one level pass and 51 do not, with
// "-" counted like "+".
TEST(ExpressionParser, LimitsNestingAndTermsPerLevel) {
  ExpressionParser p;
  p.assignVariable("X", 1);
  EXPECT_EQ(Eval(p, Nested(20)), 2);
  EXPECT_EQ(CompileError(p, Nested(21)), "Expression contains too many nestings");
  EXPECT_EQ(Eval(p, Terms(50, "+")), 50);
  EXPECT_EQ(Eval(p, Terms(50, "*")), 1);
  EXPECT_EQ(CompileError(p, Terms(51, "+")), "Expression is too complex");
  EXPECT_EQ(CompileError(p, Terms(51, "-")), "Expression is too complex");
  // The limit counts per bracket level; signs and exponents are no terms.
  EXPECT_EQ(Eval(p, "(" + Terms(40, "+") + ")+(" + Terms(40, "+") + ")"), 80);
  // "-1E-0" followed by 49 copies of "*-1E+0" makes 50 factors of -1, so the product is 1; neither
  // the leading sign nor the exponent signs use up any of the 50 terms.
  std::string signs = "-1E-0";
  for (int i = 1; i < 50; ++i)
    signs += "*-1E+0";
  EXPECT_EQ(Eval(p, signs), 1);
}

// Blank text compiles, returns true, and leaves an empty form that evaluates to 0.
TEST(ExpressionParser, EmptyTextCompilesToZero) {
  ExpressionParser p;
  EXPECT_TRUE(p.compile(""));
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(p.evaluate(), 0.0);
  EXPECT_TRUE(p.compile("   "));
  EXPECT_EQ(p.evaluate(), 0.0);
}

// The failed compile leaves 0, not the 2 of "1+1", so nothing of the earlier form survives.
TEST(ExpressionParser, FailedCompileDiscardsThePreviousForm) {
  ExpressionParser p;
  EXPECT_EQ(Eval(p, "1+1"), 2);
  EXPECT_THROW(p.compile("1+"), ParserError);
  EXPECT_EQ(p.evaluate(), 0.0);
}

// With a handler set, compile reports through it and returns false instead of throwing; a later
// good compile works as usual.
TEST(ExpressionParser, HandlerReceivesCompileErrors) {
  ExpressionParser p;
  std::string seen;
  p.OnParserError = [&](const ParserError &e) { seen = e.what(); };
  EXPECT_FALSE(p.compile("2^3^2"));
  EXPECT_EQ(seen, "Error parsing expression:\r2\r3^2");
  EXPECT_EQ(p.evaluate(), 0.0);
  EXPECT_TRUE(p.compile("X+1"));
  EXPECT_EQ(p.evaluate(), 1.0);
  // Refused variable names never go to the handler.
  seen.clear();
  EXPECT_THROW(p.assignVariable("2X", 1), ParserError);
  EXPECT_EQ(seen, "");
}

// A and X exist before any assignment, so the text compiles first; each assignVariable then writes
// into the cell the form reads, with "a" and "A" the same name. Trace: 2*3+1 = 7, then X = 4 gives
// 9, then 5 written through variableCell gives 11.
TEST(ExpressionParser, VariablesAreBoundByReference) {
  ExpressionParser p;
  p.compile("A*X+B");
  p.assignVariable("a", 2);
  p.assignVariable("x", 3);
  p.assignVariable("B", 1);
  EXPECT_EQ(p.evaluate(), 7);
  p.assignVariable("X", 4);
  EXPECT_EQ(p.evaluate(), 9);
  *p.variableCell("x") = 5;
  EXPECT_EQ(p.evaluate(), 11);
  // variableCell gives null for a name with no cell.
  EXPECT_EQ(p.variableCell("nothing"), nullptr);
}

// SPEED has no cell yet, so the text fails. Once "speed" is assigned, "Speed" reaches the same
// upper-cased cell, and variableValue of an unknown name returns 0.
TEST(ExpressionParser, NewVariablesMustExistBeforeCompiling) {
  ExpressionParser p;
  EXPECT_EQ(CompileError(p, "SPEED*2"), "Error parsing expression:\rSPEED");
  p.assignVariable("speed", 3);
  EXPECT_EQ(Eval(p, "Speed*2"), 6);
  EXPECT_EQ(p.variableValue("SPEED"), 3);
  EXPECT_EQ(p.variableValue("none"), 0);
  p.assignVariable("_t2", 1);
  p.assignVariable("PI", 5); // never reached: PI is a number first
  EXPECT_EQ(Eval(p, "PI"), 3.141592653589793);
  p.assignVariable("F", 4); // a variable beside the reserved function F
  // F holds 4 and the sum is 4, so the function call F(1) contributes 0.
  EXPECT_EQ(Eval(p, "F+F(1)"), 4);
}

TEST(ExpressionParser, RefusesNamesThatAreNoIdentifiers) {
  // Each name must be refused with a ParserError whose message is the name upper-cased (only ASCII
  // letters in the comparison below), and the variable list must not grow.
  for (const char *name : {"2X", "A-B", "", "A B", "\xC3\xA9T\xC3\xA9"}) {
    ExpressionParser p;
    const auto before = p.variableNames().size();
    try {
      p.assignVariable(name, 1);
      ADD_FAILURE() << name;
    } catch (const ParserError &e) {
      std::string upper = name;
      for (char &c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      EXPECT_EQ(e.what(), upper);
    }
    EXPECT_EQ(p.variableNames().size(), before);
  }
}

// A new parser starts with the 19 single letters listed, all 0; F to L are absent, the letters the
// one-letter functions use. Two new names make 21, upper-cased and still sorted.
TEST(ExpressionParser, ListsVariablesAndFunctionsSorted) {
  ExpressionParser p;
  const std::vector<std::string> initial{"A", "B", "C", "D", "E", "M", "N", "O", "P", "Q",
                                         "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  EXPECT_EQ(p.variableNames(), initial);
  p.assignVariable("speed", 1);
  p.assignVariable("Beta", 1);
  const auto names = p.variableNames();
  EXPECT_EQ(names.size(), 21u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "SPEED"), names.end());
  for (const auto &n : initial)
    EXPECT_EQ(p.variableValue(n), 0.0);

  // functionNames takes an argument count: 103 names take one argument, 10 take two and none take
  // three, and each listed name must compile with that many arguments.
  const auto f1 = ExpressionParser::functionNames(1);
  const auto f2 = ExpressionParser::functionNames(2);
  EXPECT_EQ(f1.size(), 103u);
  EXPECT_EQ(f2.size(), 10u);
  EXPECT_TRUE(std::is_sorted(f1.begin(), f1.end()));
  EXPECT_TRUE(std::is_sorted(f2.begin(), f2.end()));
  EXPECT_TRUE(ExpressionParser::functionNames(3).empty());
  // Every listed name is callable.
  for (const auto &f : f1)
    EXPECT_TRUE(p.compile(f + "(0.5)")) << f;
  for (const auto &f : f2)
    EXPECT_TRUE(p.compile(f + "(1.5,0.5)")) << f;
}

// With DotNumberFormat true the comma is refused; switched off, the LC_NUMERIC separator is used,
// which is "." in the "C" locale.
TEST(ExpressionParser, LocaleDecimalSeparatorWhenDotFormatIsOff) {
  ExpressionParser p;
  EXPECT_EQ(CompileError(p, "1,5"), "Error parsing expression:\r1,5");
  p.DotNumberFormat = false; // the "C" locale's separator is "."
  EXPECT_EQ(Eval(p, "1.5*2"), 3);
  const char *old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale unchanged, so the skip needs no restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma";
  p.DotNumberFormat = false;
  EXPECT_EQ(Eval(p, "1,5*2"), 3);
  // The same text compiled under "." before does not slip through now, so a changed separator is
  // not bypassed by a cached form.
  EXPECT_THROW(p.compile("1.5*2"), ParserError); // compiled above with "."
  EXPECT_EQ(CompileError(p, "1.5"), "Error parsing expression:\r1.5");
  p.DotNumberFormat = true;
  EXPECT_EQ(Eval(p, "1.5*2"), 3);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Same value or both NaN.
bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The cached parser recompiles every kValues text under four (X, Y) pairs, the last repeating the
// first, and each result is compared with a new parser's, so a cached form must read the current
// cell values.
TEST(ExpressionParserCache, RecompiledTextsGiveWhatAFreshCompileGives) {
  ExpressionParser cached;
  for (const auto &[x, y] : {std::pair{10.0, 0.0}, {3.0, 2.0}, {-1.5, 7.0}, {10.0, 0.0}}) {
    cached.assignVariable("X", x);
    cached.assignVariable("Y", y);
    for (const ValueCase &c : kValues) {
      ExpressionParser fresh;
      fresh.assignVariable("X", x);
      fresh.assignVariable("Y", y);
      const double want = Eval(fresh, c.text);
      const double got = Eval(cached, c.text);
      EXPECT_TRUE(SameValue(got, want)) << c.text << " X=" << x << ": " << got << " vs " << want;
      EXPECT_EQ(cached.expression(), c.text);
      // The current form is evaluated again without recompiling.
      EXPECT_TRUE(SameValue(cached.evaluate(), want)) << c.text;
    }
  }
}

// A text that failed is not kept as failed: each attempt reports again, and once K1 exists the
// same text compiles, giving 4*2+1 = 9.
TEST(ExpressionParserCache, FailedTextCompilesOnceItsVariableExists) {
  ExpressionParser p;
  std::vector<std::string> seen;
  p.OnParserError = [&](const ParserError &e) { seen.emplace_back(e.what()); };
  for (int i = 0; i < 2; ++i) { // every failure reaches the handler again
    EXPECT_FALSE(p.compile("K1*2+1"));
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.expression(), "K1*2+1");
    EXPECT_EQ(p.evaluate(), 0.0);
  }
  EXPECT_EQ(seen, std::vector<std::string>(2, "Error parsing expression:\rK1"));
  p.assignVariable("k1", 4);
  EXPECT_TRUE(p.compile("K1*2+1"));
  EXPECT_EQ(p.evaluate(), 9);
  // Without a handler a cached failure would go unnoticed: it throws each time.
  p.OnParserError = nullptr;
  EXPECT_THROW(p.compile("K2-1"), ParserError);
  EXPECT_THROW(p.compile("K2-1"), ParserError);
}

TEST(ExpressionParserCache, NewVariablesKeepCompiledFormsBound) {
  ExpressionParser p;
  p.assignVariable("A", 2);
  p.assignVariable("B", 3);
  // With A = 2 and B = 3: 2+3*2 = 8, then 3-2 = 1.
  EXPECT_EQ(Eval(p, "A+B*2"), 8);
  EXPECT_EQ(Eval(p, "B-A"), 1);
  // Creating variables empties the cache but leaves the current form working.
  for (int i = 0; i < 50; ++i)
    p.assignVariable("NEW" + std::to_string(i), i);
  // "B-A" is still current after 50 new variables and gives 1; with A = 5 it gives 3-5 = -2, then
  // 5+3*2 = 11 and 5+7 = 12.
  EXPECT_EQ(p.evaluate(), 1);
  p.assignVariable("A", 5);
  EXPECT_EQ(p.evaluate(), -2);
  EXPECT_EQ(Eval(p, "A+B*2"), 11);
  EXPECT_EQ(Eval(p, "A+NEW7"), 12);
  // A moved evaluator keeps its variables, forms and cache.
  ExpressionParser q = std::move(p);
  EXPECT_EQ(q.evaluate(), 12);
  q.assignVariable("B", 10);
  EXPECT_EQ(Eval(q, "A+B*2"), 25);
}

TEST(ExpressionParserCache, StaysRightPastItsSizeLimit) {
  ExpressionParser p;
  p.assignVariable("X", 1);
  // kCachedForms + 10 distinct texts overflow the cache; after X becomes 2, every 97th text must
  // give 2 + i whether its form was dropped or kept.
  const int n = static_cast<int>(ExpressionParser::kCachedForms) + 10;
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(Eval(p, "X+" + std::to_string(i)), 1 + i);
  p.assignVariable("X", 2);
  for (int i = 0; i < n; i += 97)
    EXPECT_EQ(Eval(p, "X+" + std::to_string(i)), 2 + i);
}

} // namespace

// Block evaluation must give every point the bytes the point-by-point run
// gives (NaN apart, see below), whatever mix of fixed and varying operands the instructions have.
TEST(ExpressionParserBlock, EqualsPointByPointBitForBit) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // X and Y vary; A, B and C stay fixed. X is read with a stride, as rows of
  // points are.
  std::vector<double> xs, ys;
  // Every x crosses every y, 13 × 7 = 91 points, including signed zeros, a subnormal, NaN and
  // infinities; X sits at stride 3, so the two 99 fillers after it must never be read as points.
  for (double x : {-3.5, -1.0, -0.0, 0.0, 0.25, 1.0, 2.0, 7.5, 1e300, -1e-310, kNaN, kInf, -kInf})
    for (double y : {-2.0, 0.0, 0.5, 3.0, kNaN, kInf, -kInf}) {
      xs.insert(xs.end(), {x, 99.0, 99.0});
      ys.push_back(y);
    }
  // More points than one block holds, and a partial last block.
  for (int n = 0; n < 700; ++n) {
    xs.insert(xs.end(), {0.01 * n - 3, 99.0, 99.0});
    ys.push_back(1.0 - 0.003 * n);
  }
  const std::size_t count = ys.size();

  for (const char *text : {"2*X+50",
                           "X*Y-3",
                           "X*2+Y",
                           "X+Y*X",
                           "X-Y",
                           "-X/Y",
                           "X^2+Y^3",
                           "X^4-X^7",
                           "X^Y",
                           "2^X",
                           "X^0.5",
                           "sin(X)*cos(Y)",
                           "A*exp(-sqr(X-B)/2/sqr(C/2.355))",
                           "BesJ(1.5,X)",
                           "max(X,Y)-min(X,2)",
                           "sqrt(abs(X))+ln(Y)",
                           "heav(X)*Y+sign(Y)*zero(X-1)",
                           "A*B+X",
                           "(A+B)*C*X",
                           "A+B*C",
                           "X",
                           "Y",
                           "3"}) {
    SCOPED_TRACE(text);
    ExpressionParser p;
    p.assignVariable("A", 3);
    p.assignVariable("B", 1.2);
    p.assignVariable("C", 2.5);
    p.assignVariable("X", 0);
    p.assignVariable("Y", 0);
    ASSERT_TRUE(p.compile(text));
    // The cells the columns write point by point; evaluateBlock must still leave *x at the 0 it
    // had.
    double *x = p.variableCell("X");
    double *y = p.variableCell("Y");
    std::vector<double> block(count);
    // Each Column names a cell, the values to put in it and the stride between them: X every third
    // double, Y every one.
    const ExpressionParser::Column columns[] = {{x, xs.data(), 3}, {y, ys.data(), 1}};
    p.evaluateBlock(columns, block);
    EXPECT_EQ(*x, 0) << "cells are left as they were";
    // Handed over a block at a time, in order, the same values.
    std::vector<double> handed;
    // The callback gets each block's start index and values; starts must follow on from what was
    // handed before, with no gap or overlap.
    p.evaluateBlocks(columns, count, [&](std::size_t start, std::span<const double> values) {
      EXPECT_EQ(start, handed.size());
      handed.insert(handed.end(), values.begin(), values.end());
    });
    ASSERT_EQ(handed.size(), count);
    EXPECT_EQ(std::memcmp(handed.data(), block.data(), count * sizeof(double)), 0);
    // Stored straight into records: only points below the destination's
    // count (which ends inside a block) and values within its bounds; the
    // others keep their marker.
    {
      constexpr double kMarker = -777;
      // 791 - 50 = 741.
      const std::size_t limit = count - 50;
      std::vector<double> records(3 * count, kMarker);
      std::size_t after = 0;
      // The destination is {records, stride 3, limit, -5, 5}: a value goes to records[3k] only
      // when k < limit and -5 < v < 5 strictly, and records[3k+1] must keep the marker, so only
      // the first double of each record is written.
      p.evaluateBlocksInto(columns, count, {records.data(), 3, limit, -5, 5},
                           [&](std::size_t start, std::size_t n) {
                             EXPECT_EQ(start, after);
                             after += n;
                           });
      EXPECT_EQ(after, count);
      int differ = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const bool kept = k < limit && block[k] > -5 && block[k] < 5;
        const double want = kept ? block[k] : kMarker;
        if (std::memcmp(&records[3 * k], &want, sizeof want) != 0 && ++differ < 4)
          ADD_FAILURE() << "stored point " << k << ": " << records[3 * k] << " vs " << want;
        if (records[3 * k + 1] != kMarker)
          ++differ;
      }
      EXPECT_EQ(differ, 0);
    }
    // Handed to the caller's own store as the last instruction makes them,
    // here in place over the X column they are read from.
    {
      std::vector<double> own = xs;
      const ExpressionParser::Column read[] = {{x, own.data(), 3}, {y, ys.data(), 1}};
      std::size_t next = 0;
      // run takes a writer whose k counts from the block's start, so the caller offsets records by
      // 3*start; writing over X block by block must still give the same values as block.
      p.evaluateBlocksStoring(read, count, [&](std::size_t start, std::size_t n, auto run) {
        EXPECT_EQ(start, next);
        next += n;
        double *const records = own.data() + 3 * start;
        run([records](std::size_t k, double v) { records[3 * k] = v; });
      });
      EXPECT_EQ(next, count);
      int differ = 0;
      for (std::size_t k = 0; k < count; ++k)
        if (std::memcmp(&own[3 * k], &block[k], sizeof(double)) != 0 && ++differ < 4)
          ADD_FAILURE() << "stored by the caller, point " << k << ": " << own[3 * k] << " vs "
                        << block[k];
      EXPECT_EQ(differ, 0);
    }
    // Stored in place over the X column it reads.
    {
      std::vector<double> inPlace = xs;
      const ExpressionParser::Column own[] = {{x, inPlace.data(), 3}, {y, ys.data(), 1}};
      // With only a count given, non-finite results are not stored: those points keep their X
      // value.
      p.evaluateBlocksInto(own, count, {inPlace.data(), 3, count}, [](std::size_t, std::size_t) {});
      int differ = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const double want = std::isfinite(block[k]) ? block[k] : xs[3 * k];
        if (std::memcmp(&inPlace[3 * k], &want, sizeof want) != 0 && ++differ < 4)
          ADD_FAILURE() << "in place point " << k << ": " << inPlace[3 * k] << " vs " << want;
      }
      EXPECT_EQ(differ, 0);
    }
    // The reference: cells set point by point and evaluate called once per point.
    int wrong = 0;
    for (std::size_t k = 0; k < count; ++k) {
      *x = xs[3 * k];
      *y = ys[k];
      const double one = p.evaluate();
      // When both operands of one operation are NaN, which of the two comes out
      // depends on the order the compiler gave a commutative operation: any NaN
      // is then the same result.
      const bool same = std::memcmp(&one, &block[k], sizeof one) == 0 ||
                        (std::isnan(one) && std::isnan(block[k]));
      if (!same && ++wrong < 4)
        ADD_FAILURE() << "X=" << xs[3 * k] << " Y=" << ys[k] << ": " << one << " vs " << block[k];
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The block layout of a form is kept between calls: each call must still see
// the variables' current values, its own columns and strides, and the form
// compiled last.
TEST(ExpressionParserBlock, LayoutKeptBetweenCallsFollowsEveryChange) {
  // One parser, compiled and evaluated six times in order; each call compares evaluateBlock with
  // point-by-point evaluate.
  ExpressionParser p;
  for (const char *name : {"A", "X", "Y"})
    p.assignVariable(name, 0);
  double *a = p.variableCell("A");
  double *x = p.variableCell("X");
  double *y = p.variableCell("Y");
  constexpr std::size_t kCount = 300;
  std::vector<double> xs(3 * kCount), ys(kCount);
  for (std::size_t k = 0; k < kCount; ++k) {
    xs[3 * k] = 0.37 * static_cast<double>(k) - 40;
    ys[k] = 1.5 - 0.01 * static_cast<double>(k);
  }
  // The same X values as xs, packed with stride 1, so a call can change the stride while keeping
  // the same cells.
  const std::vector<double> packed = [&] {
    std::vector<double> v(kCount);
    for (std::size_t k = 0; k < kCount; ++k)
      v[k] = xs[3 * k];
    return v;
  }();
  const ExpressionParser::Column both[] = {{x, xs.data(), 3}, {y, ys.data(), 1}};
  const ExpressionParser::Column bothPacked[] = {{x, packed.data(), 1}, {y, ys.data(), 1}};
  const ExpressionParser::Column onlyY[] = {{y, ys.data(), 1}};
  struct Call {
    const char *text;
    std::span<const ExpressionParser::Column> columns;
    double a, x; // cell values before the call
  };
  const Call calls[] = {
      {"sqr(A+1)*X-exp(A)/Y", both, 2, 0},
      {"sqr(A+1)*X-exp(A)/Y", both, -3, 0},      // a fixed part changes
      {"sqr(A+1)*X-exp(A)/Y", bothPacked, 5, 0}, // same cells, another stride
      {"sqr(A+1)*X-exp(A)/Y", onlyY, 5, 0.5},    // X fixed now
      {"A*X+Y", onlyY, 1, 7},                    // another form
      {"sqr(A+1)*X-exp(A)/Y", both, 1.25, 0},    // back to a form seen before
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(std::string(c.text) + " with A=" + std::to_string(c.a));
    ASSERT_TRUE(p.compile(c.text));
    *a = c.a;
    *x = c.x;
    std::vector<double> block(kCount);
    p.evaluateBlock(c.columns, block);
    int wrong = 0;
    for (std::size_t k = 0; k < kCount; ++k) {
      // Only the cells of this call's columns are set; with onlyY, X keeps c.x as a fixed value.
      for (const ExpressionParser::Column &col : c.columns)
        *col.cell = col.values[k * col.stride];
      const double one = p.evaluate();
      if (std::memcmp(&one, &block[k], sizeof one) != 0 && ++wrong < 4)
        ADD_FAILURE() << "point " << k << ": " << one << " vs " << block[k];
    }
    EXPECT_EQ(wrong, 0);
  }
}

// random(1) with a constant X column must still differ from point to point: more than 250 distinct
// values among 300.
TEST(ExpressionParserBlock, RandomIsDrawnAtEveryPoint) {
  ExpressionParser p;
  p.assignVariable("X", 0);
  ASSERT_TRUE(p.compile("random(1)+0*X"));
  std::vector<double> xs(300, 1.0), out(300);
  const ExpressionParser::Column columns[] = {{p.variableCell("X"), xs.data(), 1}};
  p.evaluateBlock(columns, out);
  std::sort(out.begin(), out.end());
  EXPECT_GT(std::unique(out.begin(), out.end()) - out.begin(), 250);
  // Without any column either.
  ASSERT_TRUE(p.compile("random(1)"));
  // An empty column list still fills one value per output element.
  p.evaluateBlock({}, out);
  std::sort(out.begin(), out.end());
  EXPECT_GT(std::unique(out.begin(), out.end()) - out.begin(), 250);
}

// Values and derivatives in one pass: the values are the block's, bit for
// bit, and the derivatives agree with central differences of the block.
TEST(ExpressionParserDerivatives, ValuesAreTheBlocksAndDerivativesTheDifferences) {
  std::vector<double> xs, ys;
  // X and Y vary per point; A, B and C are the cells the derivatives are taken for.
  for (int n = 0; n < 300; ++n) { // two blocks and a part of one
    xs.push_back(0.1 + 0.0097 * n);
    ys.push_back(1.5 - 0.004 * n);
  }
  const std::size_t count = xs.size();
  for (const char *text :
       {"A*exp(-sqr(X-B)/2/sqr(C/2.355))", "A*C/(sqr(X-B)+sqr(C))", "A*X^2+B*X^3-C*X^4+A^5-X^B",
        "X^B+A^C-B^X", "sin(A*X)*cos(B+Y)-tan(C*X/10)", "sqrt(A*X)+ln(B*X)-log(C+Y*Y)",
        "atan(A*X)+sinh(B/10*X)+cosh(C/10)-tanh(A*Y)", "abs(X-B)*A-abs(-C)", "-A/(B*X+C)",
        "A*B+X*C", "A*B-X", "X*A-B*Y", "(A+B)*C*X", "A*B*C", "Y", "A", "3"}) {
    SCOPED_TRACE(text);
    ExpressionParser p;
    p.assignVariable("A", 1.7);
    p.assignVariable("B", 1.2345);
    p.assignVariable("C", 2.5);
    ASSERT_TRUE(p.compile(text));
    ASSERT_TRUE(p.differentiable());
    // cells lists the variables to differentiate, and derivatives holds one run of count values
    // per cell, read as derivatives[d*count + k].
    double *const cells[] = {p.variableCell("A"), p.variableCell("B"), p.variableCell("C")};
    const ExpressionParser::Column columns[] = {{p.variableCell("X"), xs.data(), 1},
                                                {p.variableCell("Y"), ys.data(), 1}};
    std::vector<double> values(count), derivatives(3 * count), block(count);
    ASSERT_TRUE(p.evaluateBlockWithDerivatives(columns, cells, values, derivatives));
    p.evaluateBlock(columns, block);
    EXPECT_EQ(std::memcmp(values.data(), block.data(), count * sizeof(double)), 0);
    std::vector<double> up(count), down(count);
    for (std::size_t d = 0; d < 3; ++d) {
      // Central difference with h = 1e-6 * max(1, |v|), and the cell is restored afterwards; for B
      // = 1.2345, h = 1.2345e-6. The check allows 1e-6 * (1 + |exact|).
      const double v = *cells[d], h = 1e-6 * std::max(1.0, std::abs(v));
      *cells[d] = v + h;
      p.evaluateBlock(columns, up);
      *cells[d] = v - h;
      p.evaluateBlock(columns, down);
      *cells[d] = v;
      int wrong = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const double difference = (up[k] - down[k]) / (2 * h), exact = derivatives[d * count + k];
        if (!(std::abs(exact - difference) <= 1e-6 * (1 + std::abs(exact))) && ++wrong < 4)
          ADD_FAILURE() << "d/d"
                        << "ABC"[d] << " at X=" << xs[k] << ": " << exact << " vs " << difference;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Routines without a derivative here, and those drawn anew at every call,
// leave the derivatives to the caller.
TEST(ExpressionParserDerivatives, FormsWithoutDerivativeAreRefused) {
  // Each text compiles but reports not differentiable, and evaluateBlockWithDerivatives returns
  // false; A and X exist without being assigned.
  for (const char *text : {"random(1)*X", "BesJ(1.5,X)", "max(X,A)", "A*heav(X)"}) {
    SCOPED_TRACE(text);
    ExpressionParser p;
    ASSERT_TRUE(p.compile(text));
    EXPECT_FALSE(p.differentiable());
    std::vector<double> xs(5, 1.0), values(5, -1), derivatives(5, -1);
    const ExpressionParser::Column columns[] = {{p.variableCell("X"), xs.data(), 1}};
    double *const cells[] = {p.variableCell("A")};
    EXPECT_FALSE(p.evaluateBlockWithDerivatives(columns, cells, values, derivatives));
  }
}
