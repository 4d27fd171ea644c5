#include "interp/expression_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_airy.h>
#include <gsl/gsl_sf_bessel.h>

namespace dravone::exprfn {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double sq(double v) { return v * v; }
double cube(double v) { return v * v * v; }

// Circular functions and their square, cube and degree variants.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Sec(double x) { return 1.0 / std::cos(x); }
double Cosec(double x) { return std::fabs(x) <= 1e-9 ? 1000000.0 : 1.0 / std::sin(x); }
double Cot(double x) { return std::fabs(x) <= 1e-9 ? 100000.0 : 1.0 / std::tan(x); }
double CosecPlain(double x) { return 1.0 / std::sin(x); }
double CotPlain(double x) { return 1.0 / std::tan(x); }

double SinSq(double x) { return sq(Sin(x)); }
double SinCube(double x) { return cube(Sin(x)); }
double CosSq(double x) { return sq(Cos(x)); }
double CosCube(double x) { return cube(Cos(x)); }
double TanSq(double x) { return sq(Tan(x)); }
double TanCube(double x) { return cube(Tan(x)); }
double SecSq(double x) { return sq(Sec(x)); }
double SecCube(double x) { return cube(Sec(x)); }
double CosecSq(double x) { return sq(CosecPlain(x)); }
double CosecCube(double x) { return cube(CosecPlain(x)); }
double CotSq(double x) { return sq(CotPlain(x)); }
double CotCube(double x) { return cube(CotPlain(x)); }

double SinRad(double x) { return Sin(x * kDeg); }
double CosRad(double x) { return Cos(x * kDeg); }
double TanRad(double x) { return Tan(x * kDeg); }
double SecRad(double x) { return Sec(x * kDeg); }
double CosecRad(double x) { return CosecPlain(x * kDeg); }
double CotRad(double x) { return CotPlain(x * kDeg); }
double SinSqRad(double x) { return SinSq(x * kDeg); }
double SinCubeRad(double x) { return SinCube(x * kDeg); }
double CosSqRad(double x) { return CosSq(x * kDeg); }
double CosCubeRad(double x) { return CosCube(x * kDeg); }
double TanSqRad(double x) { return TanSq(x * kDeg); }
double TanCubeRad(double x) { return TanCube(x * kDeg); }
double SecSqRad(double x) { return SecSq(x * kDeg); }
double SecCubeRad(double x) { return SecCube(x * kDeg); }
double CosecSqRad(double x) { return CosecSq(x * kDeg); }
double CosecCubeRad(double x) { return CosecCube(x * kDeg); }
double CotSqRad(double x) { return CotSq(x * kDeg); }
double CotCubeRad(double x) { return CotCube(x * kDeg); }

// Inverse circular functions, radians and degrees.
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Acot(double x) { return std::atan(1.0 / x); }
double Asec(double x) { return std::acos(1.0 / x); }
double Acosec(double x) { return std::asin(1.0 / x); }
double DegAsin(double x) { return Asin(x) / kDeg; }
double DegAcos(double x) { return Acos(x) / kDeg; }
double DegAtan(double x) { return Atan(x) / kDeg; }
double DegAcot(double x) { return Acot(x) / kDeg; }
double DegAsec(double x) { return Asec(x) / kDeg; }
double DegAcosec(double x) { return Acosec(x) / kDeg; }

// Hyperbolic functions. The library routines equal the exponential formulas
// but stay accurate near 0 and finite where e^x overflows.
double Sinh(double x) { return std::sinh(x); }
double Cosh(double x) { return std::cosh(x); }
double Tanh(double x) { return std::tanh(x); }
double Sech(double x) { return 1.0 / std::cosh(x); }
double Cosech(double x) { return 1.0 / std::sinh(x); }
double Coth(double x) { return 1.0 / std::tanh(x); }
double SinhSq(double x) { return sq(Sinh(x)); }
double SinhCube(double x) { return cube(Sinh(x)); }
double CoshSq(double x) { return sq(Cosh(x)); }
double CoshCube(double x) { return cube(Cosh(x)); }
double TanhSq(double x) { return sq(Tanh(x)); }
double TanhCube(double x) { return cube(Tanh(x)); }
double SechSq(double x) { return sq(Sech(x)); }
double SechCube(double x) { return cube(Sech(x)); }
double CosechSq(double x) { return sq(Cosech(x)); }
double CosechCube(double x) { return cube(Cosech(x)); }
double CothSq(double x) { return sq(Coth(x)); }
double CothCube(double x) { return cube(Coth(x)); }

double Asinh(double x) { return std::asinh(x); }
double Acosh(double x) { return std::acosh(x); }
double Atanh(double x) { return std::atanh(x); }
double Asech(double x) { return std::acosh(1.0 / x); }
double Acosech(double x) { return std::asinh(1.0 / x); }
double Acoth(double x) { return std::atanh(1.0 / x); }

// Logarithms give -200000 for arguments <= 0 instead of -inf or NaN.
double Ln(double x) { return x <= 0 ? -200000.0 : std::log(x); }
double Log(double x) { return x <= 0 ? -200000.0 : std::log10(x); }
double Log2(double x) { return x <= 0 ? -200000.0 : std::log2(x); }

double Exp(double x) { return std::exp(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Sqr(double x) { return x * x; }
double Abs(double x) { return std::fabs(x); }
double Trunc(double x) { return std::trunc(x); }
double Ceil(double x) { return std::ceil(x); }
double Floor(double x) { return std::floor(x); }
double Sign(double x) { return std::isnan(x) ? x : static_cast<double>((x > 0) - (x < 0)); }
double Heav(double x) { return x < 0 ? 0.0 : 1.0; }
double Zero(double x) { return x == 0 ? 0.0 : 1.0; }

// One generator for the whole program; 53 random bits give [0, 1) exactly.
double Uniform01() {
  static std::mt19937_64 engine{std::random_device{}()};
  return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}
double Random(double) { return Uniform01(); }
double Rnd(double x) { return std::trunc(x) * Uniform01(); }

// Angle brought into one turn; round() here is to nearest with ties to even.
double Ph(double x) { return x - 2 * kPi * std::nearbyint(x / (2 * kPi)); }

// Blancmange (Takagi) curve over 50 terms; doubling t is exact.
double Blanc(double x) {
  double sum = 0, t = x, weight = 1;
  for (int n = 0; n < 50; ++n) {
    const double f = t - std::floor(t);
    sum += (f < 0.5 ? f : 1.0 - f) * weight;
    t *= 2;
    weight *= 0.5;
  }
  return sum;
}

// ARG takes the polar angle of a point; with one argument the point is
// (x, 0): 0 for x >= 0, pi for x < 0 (NaN stays NaN).
double Arg(double x) { return std::isnan(x) ? x : (x < 0 ? kPi : 0.0); }

// Reserved names, always 0.
double Reserved(double) { return 0.0; }

double Max(double a, double b) { return a > b ? a : b; }
double Min(double a, double b) { return a < b ? a : b; }
double Power(double a, double b) { return PowerRule(a, b); }
double IntPowerFn(double a, double b) { return IntPowerOf(a, std::trunc(b)); }
double LogN(double a, double b) { return a <= 0 ? 2000.0 : std::log(b) / std::log(a); }

// --- GSL wrappers -----------------------------------------------------------
// GSL's default error handler aborts the program; it is switched off around
// each call so that a domain error only yields a status.
class GslQuiet {
public:
  GslQuiet() : previous_(gsl_set_error_handler_off()) {}
  ~GslQuiet() { gsl_set_error_handler(previous_); }
  GslQuiet(const GslQuiet &) = delete;
  GslQuiet &operator=(const GslQuiet &) = delete;

private:
  gsl_error_handler_t *previous_;
};

// Underflow gives 0 and overflow an infinity (GSL fills the value in); a
// value merely less accurate than usual is kept; any other failure gives NaN.
double Checked(int status, const gsl_sf_result &r) {
  switch (status) {
  case GSL_SUCCESS:
  case GSL_EUNDRFLW:
  case GSL_EOVRFLW:
  case GSL_ELOSS: return r.val;
  default: return kNaN;
  }
}

template <class F> double CallGsl(F f, double nu, double x) {
  GslQuiet quiet;
  gsl_sf_result r{};
  return Checked(f(nu, x, &r), r);
}

bool IsIntegral(double v) { return std::trunc(v) == v; }
// sin(pi v) and cos(pi v), exact at integers and half-integers.
double SinPi(double v) {
  if (IsIntegral(v))
    return 0.0;
  return std::sin(kPi * std::fmod(v, 2.0));
}
double CosPi(double v) {
  if (IsIntegral(v - 0.5))
    return 0.0;
  if (IsIntegral(v))
    return std::fmod(v, 2.0) == 0 ? 1.0 : -1.0;
  return std::cos(kPi * std::fmod(v, 2.0));
}

// Order >= 0, x > 0.
double Jp(double nu, double x) { return CallGsl(gsl_sf_bessel_Jnu_e, nu, x); }
double Yp(double nu, double x) { return CallGsl(gsl_sf_bessel_Ynu_e, nu, x); }
double Ip(double nu, double x) { return CallGsl(gsl_sf_bessel_Inu_e, nu, x); }
double Kp(double nu, double x) { return CallGsl(gsl_sf_bessel_Knu_e, nu, x); }

// Any real order, x > 0: negative orders by the reflection formulas.
double Jx(double nu, double x) {
  if (nu >= 0)
    return Jp(nu, x);
  const double m = -nu;
  if (IsIntegral(m))
    return CosPi(m) * Jp(m, x);
  return CosPi(m) * Jp(m, x) - SinPi(m) * Yp(m, x);
}
double Yx(double nu, double x) {
  if (nu >= 0)
    return Yp(nu, x);
  const double m = -nu;
  if (IsIntegral(m))
    return CosPi(m) * Yp(m, x);
  return SinPi(m) * Jp(m, x) + CosPi(m) * Yp(m, x);
}
double Ix(double nu, double x) {
  if (nu >= 0 || IsIntegral(nu))
    return Ip(std::fabs(nu), x);
  const double m = -nu;
  return Ip(m, x) + (2 / kPi) * SinPi(m) * Kp(m, x);
}
double Kx(double nu, double x) { return Kp(std::fabs(nu), x); }

// Values at x = 0: the limits where finite or a signed infinity where the
// sign is fixed; NaN at the poles of negative non-integral orders.
double J0At0(double nu) {
  if (nu == 0)
    return 1.0;
  return (nu > 0 || IsIntegral(nu)) ? 0.0 : kNaN;
}
double Y0At0(double nu) {
  if (nu >= 0)
    return -kInf;
  return IsIntegral(nu) ? CosPi(nu) * -kInf : kNaN;
}

} // namespace

// Bessel functions of real order at real x. The values are the real parts of
// the principal-branch functions: for x < 0 (arg x = pi)
//   Re J(nu,-x) = cos(pi nu) J(nu,x),   Re Y(nu,-x) = cos(pi nu) Y(nu,x),
//   Re I(nu,-x) = cos(pi nu) I(nu,x),   Re K(nu,-x) = cos(pi nu) K(nu,x),
//   Re H1(nu,-x) = -cos(pi nu) J(nu,x) + sin(pi nu) Y(nu,x);
// negative orders use the reflection formulas; K of order 0 is K0 itself.
// Where GSL does not converge the value is NaN; underflow gives 0 and overflow
// an infinity.
double BesselJ(double nu, double x) {
  if (std::isnan(nu) || std::isnan(x))
    return kNaN;
  if (x == 0)
    return J0At0(nu);
  return x > 0 ? Jx(nu, x) : CosPi(nu) * Jx(nu, -x);
}

double BesselY(double nu, double x) {
  if (std::isnan(nu) || std::isnan(x))
    return kNaN;
  if (x == 0)
    return Y0At0(nu);
  return x > 0 ? Yx(nu, x) : CosPi(nu) * Yx(nu, -x);
}

double BesselI(double nu, double x) {
  if (std::isnan(nu) || std::isnan(x))
    return kNaN;
  if (x == 0)
    return J0At0(nu);
  return x > 0 ? Ix(nu, x) : CosPi(nu) * Ix(nu, -x);
}

double BesselK(double nu, double x) {
  if (std::isnan(nu) || std::isnan(x))
    return kNaN;
  if (x == 0)
    return kInf;
  return x > 0 ? Kx(nu, x) : CosPi(nu) * Kx(nu, -x);
}

double BesselH(double nu, double x) {
  if (std::isnan(nu) || std::isnan(x))
    return kNaN;
  if (x == 0)
    return J0At0(nu);
  if (x > 0)
    return Jx(nu, x);
  return -CosPi(nu) * Jx(nu, -x) + SinPi(nu) * Yx(nu, -x);
}

double AiryAi(double x) {
  GslQuiet quiet;
  gsl_sf_result r{};
  return Checked(gsl_sf_airy_Ai_e(x, GSL_PREC_DOUBLE, &r), r);
}

double AiryBi(double x) {
  GslQuiet quiet;
  gsl_sf_result r{};
  return Checked(gsl_sf_airy_Bi_e(x, GSL_PREC_DOUBLE, &r), r);
}

double IntPower(double x, std::int64_t n) {
  if (n == 0)
    return 1.0;
  std::uint64_t m = n < 0 ? -static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  double result = 1.0, base = x;
  for (;;) {
    if (m & 1)
      result *= base;
    m >>= 1;
    if (m == 0)
      break;
    base *= base;
  }
  return n < 0 ? 1.0 / result : result;
}

double IntPowerOf(double x, double n) {
  constexpr double kLimit = 0x1.0p62;
  if (std::isnan(n))
    return kNaN;
  if (std::fabs(n) < kLimit)
    return IntPower(x, static_cast<std::int64_t>(n));
  // Beyond 2^62 the result is 0, 1 or an infinity (or NaN); pow gets the sign
  // right for these even integers.
  return std::pow(x, n);
}

// e^(y ln x); for x > 0 pow gives the same value correctly rounded.
double PowerRule(double x, double y) {
  if (x > 0)
    return std::pow(x, y);
  return std::exp(y * std::log(x));
}

namespace {

constexpr auto kTable1 = [] {
  std::array<Entry1, 103> t{{
      {"SIN", Sin},
      {"COS", Cos},
      {"TAN", Tan},
      {"SEC", Sec},
      {"COSEC", Cosec},
      {"COT", Cot},
      {"SINSQ", SinSq},
      {"SINCUBE", SinCube},
      {"COSSQ", CosSq},
      {"COSCUBE", CosCube},
      {"TANSQ", TanSq},
      {"TANCUBE", TanCube},
      {"SECSQ", SecSq},
      {"SECCUBE", SecCube},
      {"COSECSQ", CosecSq},
      {"COSECCUBE", CosecCube},
      {"COTSQ", CotSq},
      {"COTCUBE", CotCube},
      {"SINRAD", SinRad},
      {"COSRAD", CosRad},
      {"TANRAD", TanRad},
      {"SECRAD", SecRad},
      {"COSECRAD", CosecRad},
      {"COTRAD", CotRad},
      {"SINSQRAD", SinSqRad},
      {"SINCUBERAD", SinCubeRad},
      {"COSSQRAD", CosSqRad},
      {"COSCUBERAD", CosCubeRad},
      {"TANSQRAD", TanSqRad},
      {"TANCUBERAD", TanCubeRad},
      {"SECSQRAD", SecSqRad},
      {"SECCUBERAD", SecCubeRad},
      {"COSECSQRAD", CosecSqRad},
      {"COSECCUBERAD", CosecCubeRad},
      {"COTSQRAD", CotSqRad},
      {"COTCUBERAD", CotCubeRad},
      {"ASIN", Asin},
      {"ACOS", Acos},
      {"ATAN", Atan},
      {"ACOT", Acot},
      {"ASEC", Asec},
      {"ACOSEC", Acosec},
      {"DEGASIN", DegAsin},
      {"DEGACOS", DegAcos},
      {"DEGATAN", DegAtan},
      {"DEGACOT", DegAcot},
      {"DEGASEC", DegAsec},
      {"DEGACOSEC", DegAcosec},
      {"SINH", Sinh},
      {"COSH", Cosh},
      {"TANH", Tanh},
      {"SECH", Sech},
      {"COSECH", Cosech},
      {"COTH", Coth},
      {"SINHSQ", SinhSq},
      {"SINHCUBE", SinhCube},
      {"COSHSQ", CoshSq},
      {"COSHCUBE", CoshCube},
      {"TANHSQ", TanhSq},
      {"TANHCUBE", TanhCube},
      {"SECHSQ", SechSq},
      {"SECHCUBE", SechCube},
      {"COSECHSQ", CosechSq},
      {"COSECHCUBE", CosechCube},
      {"COTHSQ", CothSq},
      {"COTHCUBE", CothCube},
      {"ASINH", Asinh},
      {"ACOSH", Acosh},
      {"ATANH", Atanh},
      {"ASECH", Asech},
      {"ACOSECH", Acosech},
      {"ACOTH", Acoth},
      {"LN", Ln},
      {"LOG", Log},
      {"LOG2", Log2},
      {"EXP", Exp},
      {"SQRT", Sqrt},
      {"SQR", Sqr},
      {"ABS", Abs},
      {"INT", Trunc},
      {"TRUNC", Trunc},
      {"CEIL", Ceil},
      {"FLOOR", Floor},
      {"SIGN", Sign},
      {"HEAV", Heav},
      {"ZERO", Zero},
      {"RANDOM", Random},
      {"RND", Rnd},
      {"PH", Ph},
      {"AIRY", AiryAi},
      {"BIRY", AiryBi},
      {"F", Reserved},
      {"G", Reserved},
      {"H", Reserved},
      {"I", Reserved},
      {"J", Reserved},
      {"K", Reserved},
      {"L", Reserved},
      {"INTEG", Reserved},
      {"DIFF", Reserved},
      {"INV", Reserved},
      {"BLANC", Blanc},
      {"ARG", Arg},
  }};
  std::sort(t.begin(), t.end(), [](const Entry1 &a, const Entry1 &b) { return a.name < b.name; });
  return t;
}();

constexpr auto kTable2 = [] {
  std::array<Entry2, 10> t{{
      {"MAX", Max},
      {"MIN", Min},
      {"POWER", Power},
      {"INTPOWER", IntPowerFn},
      {"LOGN", LogN},
      {"BESJ", BesselJ},
      {"BESY", BesselY},
      {"BESI", BesselI},
      {"BESK", BesselK},
      {"BESH", BesselH},
  }};
  std::sort(t.begin(), t.end(), [](const Entry2 &a, const Entry2 &b) { return a.name < b.name; });
  return t;
}();

static_assert(std::adjacent_find(kTable1.begin(), kTable1.end(), [](auto &a, auto &b) {
                return a.name == b.name;
              }) == kTable1.end());

template <class Table> auto FindIn(const Table &table, std::string_view name) {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const auto &e, std::string_view n) { return e.name < n; });
  return (it != table.end() && it->name == name) ? it->fn : nullptr;
}

} // namespace

std::span<const Entry1> Table1() { return kTable1; }
std::span<const Entry2> Table2() { return kTable2; }
Function1 Find1(std::string_view name) { return FindIn(kTable1, name); }
Function2 Find2(std::string_view name) { return FindIn(kTable2, name); }
bool IsVolatile(Function1 fn) { return fn == Random || fn == Rnd; }

} // namespace dravone::exprfn
