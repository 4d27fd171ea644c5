#pragma once
// The function tables of the formula evaluator and the arithmetic rules it
// shares between compile-time folding and evaluation.

#include <cstdint>
#include <span>
#include <string_view>

namespace dravone::exprfn {

using Function1 = double (*)(double);
using Function2 = double (*)(double, double);

struct Entry1 {
  std::string_view name;
  Function1 fn;
};
struct Entry2 {
  std::string_view name;
  Function2 fn;
};

// Tables sorted by name (upper case, byte order).
std::span<const Entry1> Table1();
std::span<const Entry2> Table2();
// Binary search; nullptr when the name is not in the table.
Function1 Find1(std::string_view name);
Function2 Find2(std::string_view name);
// True for routines whose value changes from call to call (never folded).
bool IsVolatile(Function1 fn);

// x to the integer power n by repeated squaring; the reciprocal for n < 0 and
// 1 for n = 0.
double IntPower(double x, std::int64_t n);
// x to an integral power given as a double (any magnitude).
double IntPowerOf(double x, double n);
// x^y for any other exponent, e^(y ln x): defined for x > 0, NaN below 0.
double PowerRule(double x, double y);

// Bessel functions of real order nu, GSL-based; see the .cpp for the values
// taken outside the routines' domains.
double BesselJ(double nu, double x);
double BesselY(double nu, double x);
double BesselI(double nu, double x);
double BesselK(double nu, double x);
double BesselH(double nu, double x);
double AiryAi(double x);
double AiryBi(double x);

} // namespace dravone::exprfn
