#pragma once
// Rounding of reals to integers as used throughout the operations: to the
// nearest integer, halves going to the even neighbour.

#include <cmath>

namespace dravone {

// Nearest integer value with halves to even; NaN and infinities pass through.
inline double RoundHalfEven(double x) {
  const double r = std::round(x); // halves away from zero
  if (std::fabs(r - x) == 0.5)
    return 2.0 * std::round(x / 2.0);
  return r;
}

} // namespace dravone
