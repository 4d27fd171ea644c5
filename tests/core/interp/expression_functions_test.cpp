/*
 * Checks the functions ExpressionParser knows against values worked out independently: each case
 * compiles a text in a new parser, evaluates it once and compares the result with an expected
 * double. An expected NaN accepts any NaN, an expected infinity or zero must match exactly, and
 * anything else must lie within a relative tolerance that each table's test chooses. The tables
 * cover one-argument and two-argument rules, and Bessel and Airy functions both against
 * high-precision references and outside their domains. A last test checks that random draws change
 * from one evaluation to the next.
 */
#include "interp/expression_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

using dravone::ExpressionParser;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A new parser per call, so no variable or form carries over from one case to the next.
double Eval(const std::string &text) {
  ExpressionParser p;
  p.compile(text);
  return p.evaluate();
}

struct Case {
  const char *text;
  double expected;
};

// The tolerance is relative * |expected|. Infinities take the exact branch because an infinite
// tolerance against the NaN difference inf - inf would never hold, and with relative 0 every
// finite case must match exactly.
void ExpectClose(const Case &c, double relative) {
  SCOPED_TRACE(c.text);
  const double v = Eval(c.text);
  if (std::isnan(c.expected))
    EXPECT_TRUE(std::isnan(v)) << v;
  else if (std::isinf(c.expected) || c.expected == 0)
    EXPECT_EQ(v, c.expected);
  else
    EXPECT_NEAR(v, c.expected, relative * std::fabs(c.expected));
}

// Euler's number for the hyperbolic references below, e.g. SINH(1) = (e - 1/e)/2.
const double e = std::exp(1.0);

// Each rule against its defining formula.
const Case kTable1[] = {
    {"SEC(1)", 1 / std::cos(1.0)},
    {"COSEC(1)", 1 / std::sin(1.0)},
    {"COSEC(0)", 1000000},
    {"COSEC(-1E-9)", 1000000},
    {"COT(1)", 1 / std::tan(1.0)},
    {"COT(1E-10)", 100000},
    {"COSECSQ(0.5)", 1 / (std::sin(0.5) * std::sin(0.5))},
    {"COSECSQ(0)", kInf}, // no guard on the variants
    {"COTCUBE(0.5)", std::pow(1 / std::tan(0.5), 3)},
    {"SINCUBE(0.5)", std::pow(std::sin(0.5), 3)},
    {"SECSQ(0.5)", 1 / (std::cos(0.5) * std::cos(0.5))},
    {"SECRAD(60)", 2},
    {"COSRAD(180)", -1},
    {"TANSQRAD(45)", 1},
    {"COSECCUBERAD(30)", 8},
    {"COTRAD(45)", 1},
    {"ACOT(1)", kPi / 4},
    {"ACOT(0)", kPi / 2},
    {"ASEC(2)", std::acos(0.5)},
    {"ACOSEC(2)", kPi / 6},
    {"DEGACOS(0.5)", 60},
    {"DEGASIN(1)", 90},
    {"DEGASEC(2)", 60},
    {"DEGACOT(1)", 45},
    {"DEGACOSEC(2)", 30},
    {"SINH(1)", (e - 1 / e) / 2},
    {"COSH(1)", (e + 1 / e) / 2},
    {"SECH(1)", 2 / (e + 1 / e)},
    {"COSECH(1)", 2 / (e - 1 / e)},
    {"COTH(1)", (e + 1 / e) / (e - 1 / e)},
    {"TANHSQ(1)", std::pow((e - 1 / e) / (e + 1 / e), 2)},
    {"COSHCUBE(1)", std::pow((e + 1 / e) / 2, 3)},
    {"TANH(1000)", 1},
    {"ASINH(1)", std::log(1 + std::sqrt(2.0))},
    {"ACOSH(2)", std::log(2 + std::sqrt(3.0))},
    {"ATANH(0.5)", std::log(3.0) / 2},
    {"ASECH(0.5)", std::log(2 + std::sqrt(3.0))},
    {"ACOSECH(2)", std::log(0.5 + std::sqrt(1.25))},
    {"ACOTH(2)", std::log(3.0) / 2},
    {"LN(EXP(2))", 2},
    {"LOG(100)", 2},
    {"LN(-1)", -200000},
    {"LOG2(0)", -200000},
    {"SQRT(4)", 2},
    {"SQR(-3)", 9},
    {"ABS(-2)", 2},
    {"INT(-2.7)", -2},
    {"TRUNC(2.7)", 2},
    {"CEIL(-2.5)", -2},
    {"FLOOR(-2.5)", -3},
    {"SIGN(-3)", -1},
    {"SIGN(0)", 0},
    {"SIGN(0.1)", 1},
    {"HEAV(-1)", 0},
    {"HEAV(0)", 1},
    {"ZERO(0)", 0},
    {"ZERO(-3)", 1},
    {"PH(7)", 7 - 2 * kPi},
    {"PH(PI)", kPi},    // half a turn rounds to the even neighbour 0
    {"PH(3*PI)", -kPi}, // 1.5 turns round to 2
    {"BLANC(0.5)", 0.5},
    {"BLANC(0.25)", 0.5},
    {"BLANC(1/3)", 2.0 / 3},
    {"BLANC(2.25)", 0.5},
    {"F(3)+G(1)+H(1)+I(1)+J(1)+K(1)+L(1)+INTEG(1)+DIFF(1)+INV(1)", 0},
    {"ARG(-1)", kPi},
    {"ARG(2)", 0},
};

// Relative 1e-14. The guarded rules return fixed values instead of the pole: COSEC near 0 gives
// 1000000, COT(1E-10) gives 100000, and LN and LOG2 of non-positive input give -200000; the
// squared and cubed variants have no guard, so COSECSQ(0) is infinite.
TEST(ExpressionFunctions, OneArgumentRules) {
  for (const Case &c : kTable1)
    ExpectClose(c, 1e-14);
}

// INTPOWER drops the fraction of its exponent toward zero: -3.7 gives 2^-3 = 0.125 and 0.9 gives
// 1.5^0 = 1. LOGN with a base of 0 or below returns 2000, and POWER of a negative base to a
// fraction gives NaN.
const Case kTable2[] = {
    {"MAX(-1,-2)", -1},
    {"MIN(3,-1)", -1},
    {"POWER(2,0.5)", std::sqrt(2.0)},
    {"POWER(-8,1/3)", std::numeric_limits<double>::quiet_NaN()},
    {"INTPOWER(2,-3.7)", 0.125},
    {"INTPOWER(-2,3)", -8},
    {"INTPOWER(1.5,0.9)", 1},
    {"LOGN(2,8)", 3},
    {"LOGN(0,8)", 2000},
    {"LOGN(-1,8)", 2000},
};

TEST(ExpressionFunctions, TwoArgumentRules) {
  for (const Case &c : kTable2)
    ExpectClose(c, 1e-15);
}

// References from an arbitrary-precision library (30 digits), real parts of
// the principal-branch values for negative x; negative orders included.
const Case kBessel[] = {
    {"BesJ(0,1.5)", 0.51182767173591812875},      {"BesJ(1.5,2.5)", 0.52508026466400314595},
    {"BesJ(2.3,7.1)", -0.30603381632440930951},   {"BesJ(0.5,0.3)", 0.43049351732812455754},
    {"BesJ(3,12.5)", 0.11000813631434926814},     {"BesJ(-1.5,2.5)", -0.14029358516674293189},
    {"BesJ(-2,3.3)", 0.4780316864505459119},      {"BesJ(1.5,-2.5)", 0.0},
    {"BesJ(2,-3.3)", 0.4780316864505459119},      {"BesJ(0.7,-1.2)", -0.36279020096680141466},
    {"BesY(0,1.5)", 0.38244892379775884396},      {"BesY(1.5,2.5)", -0.14029358516674293189},
    {"BesY(2.3,7.1)", 0.026272384409962387249},   {"BesY(0.5,0.3)", -1.3916685091753702573},
    {"BesY(3,12.5)", 0.20075031599307529162},     {"BesY(-1.5,2.5)", -0.52508026466400314595},
    {"BesY(-2,3.3)", -0.034029612615921778587},   {"BesY(1.5,-2.5)", 0.0},
    {"BesY(2,-3.3)", -0.034029612615921778587},   {"BesY(0.7,-1.2)", 0.24889942817653557519},
    {"BesI(0,1.5)", 1.6467231897728908449},       {"BesI(1.5,2.5)", 1.8732783888376188885},
    {"BesI(2.3,7.1)", 124.12632844867384673},     {"BesI(0.5,0.3)", 0.44360422491882005615},
    {"BesI(3,12.5)", 21057.424773893919882},      {"BesI(-1.5,2.5)", 1.815287216550195931},
    {"BesI(-2,3.3)", 3.1026554013309504349},      {"BesI(1.5,-2.5)", 0.0},
    {"BesI(2,-3.3)", 3.1026554013309504349},      {"BesI(0.7,-1.2)", -0.5548140266982656852},
    {"BesK(0,1.5)", 0.21380556264752573672},      {"BesK(1.5,2.5)", 0.091092320415613984504},
    {"BesK(2.3,7.1)", 0.00054029015653858758414}, {"BesK(0.5,0.3)", 1.6951610563392831358},
    {"BesK(3,12.5)", 1.8480771403938120701e-6},   {"BesK(-1.5,2.5)", 0.091092320415613984504},
    {"BesK(-2,3.3)", 0.041651198371728179725},    {"BesK(1.5,-2.5)", 0.0},
    {"BesK(2,-3.3)", 0.041651198371728179725},    {"BesK(0.7,-1.2)", -0.21830803189873864977},
    {"BesH(0,1.5)", 0.51182767173591812875},      {"BesH(1.5,2.5)", 0.52508026466400314595},
    {"BesH(-1.5,2.5)", -0.14029358516674293189},  {"BesH(1.5,-2.5)", 0.14029358516674293189},
    {"BesH(2,-3.3)", -0.4780316864505459119},     {"BesH(0.7,-1.2)", 0.020209528009004355999},
    {"AIRY(-3.5)", -0.37553382314043191193},      {"BIRY(-3.5)", 0.16893983748105861184},
    {"AIRY(-1)", 0.5355608832923521188},          {"BIRY(-1)", 0.10399738949694461189},
    {"AIRY(0)", 0.35502805388781723926},          {"BIRY(0)", 0.61492662744600073515},
    {"AIRY(0.5)", 0.23169360648083348977},        {"BIRY(0.5)", 0.8542770431031554933},
    {"AIRY(2)", 0.034924130423274379135},         {"BIRY(2)", 3.2980949999782147103},
    {"AIRY(4.5)", 0.00033025032351430898366},     {"BIRY(4.5)", 227.58808183559971846},
};

// Relative 1e-10 against 30-digit references; an expected 0.0 in the table must come out exactly
// 0.
TEST(ExpressionFunctions, BesselAndAiryMatchReferences) {
  for (const Case &c : kBessel)
    ExpectClose(c, 1e-10);
}

// Outside the routines' domains: limits, signed infinities, underflow to 0,
// overflow to infinity, NaN at poles; never an abort.
const Case kBesselEdges[] = {
    {"BesJ(0,0)", 1},       {"BesJ(2.5,0)", 0},
    {"BesJ(-2,0)", 0},      {"BesJ(-0.5,0)", std::numeric_limits<double>::quiet_NaN()},
    {"BesY(1,0)", -kInf},   {"BesK(0,0)", kInf},
    {"BesI(0,0)", 1},       {"BesK(1,1000)", 0},
    {"BesI(1,1000)", kInf}, {"AIRY(200)", 0},
    {"BIRY(200)", kInf},    {"BesJ(0,0/0)", std::numeric_limits<double>::quiet_NaN()},
};

// Tolerance 0: every finite expectation must be met exactly.
TEST(ExpressionFunctions, BesselAndAiryOutsideTheirDomains) {
  for (const Case &c : kBesselEdges)
    ExpectClose(c, 0);
}

// p draws from RANDOM(0), which must stay in [0,1); q draws from RND with argument 10.9, which
// must stay in [0,10).
TEST(ExpressionFunctions, RandomIsDrawnAtEachEvaluation) {
  ExpressionParser p;
  p.compile("RANDOM(0)");
  ExpressionParser q;
  q.assignVariable("X", 10);
  q.compile("RND(X+0.9)");
  double previous = -1;
  int repeats = 0;
  for (int i = 0; i < 1000; ++i) {
    const double r = p.evaluate();
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    // Counts draws equal to the one just before; a form that kept its first value would repeat 999
    // times against the limit of 1.
    repeats += r == previous;
    previous = r;
    const double n = q.evaluate();
    EXPECT_GE(n, 0.0);
    EXPECT_LT(n, 10.0);
  }
  EXPECT_LT(repeats, 2);
}

} // namespace
