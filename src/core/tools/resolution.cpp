#include "tools/resolution.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "model/memory_budget.h"

namespace dravone {

namespace {
// Detector rows and slit-1 positions together; beyond this the "Plot" would
// freeze the window for minutes on a mistyped step.
constexpr double kMaxRayCount = 1e9;

// Nearest integer, halves to even (the rounding of the historical profile).
double RoundHalfEven(double v) {
  const double r = std::round(v);
  if (std::fabs(v - std::trunc(v)) == 0.5)
    return 2.0 * std::round(v / 2.0);
  return r;
}

void Check(const ResolutionSettings &s) {
  for (double v : {s.slit1Width, s.slit2Width, s.collimationDistance, s.detectorDistance,
                   s.detectorHalfSpan, s.step})
    if (!std::isfinite(v))
      throw std::invalid_argument("Resolution function: every value must be a finite number");
  if (s.step <= 0)
    throw std::invalid_argument("Resolution function: the y step must be positive");
  if (s.slit1Width < 0 || s.slit2Width < 0 || s.detectorHalfSpan < 0)
    throw std::invalid_argument("Resolution function: widths and y Detector cannot be negative");
  if (s.collimationDistance < 0 || s.detectorDistance < 0 ||
      s.collimationDistance + s.detectorDistance <= 0)
    throw std::invalid_argument(
        "Resolution function: the distances cannot be negative and their sum must be positive");
}
} // namespace

spectre ResolutionProfile(const ResolutionSettings &s) {
  Check(s);
  const double points = RoundHalfEven(s.detectorHalfSpan / s.step) + 1;
  const double rays = std::floor(s.slit1Width / s.step) + 1;
  if (points > 1e9 || !FitsMemoryBudget(static_cast<std::size_t>(points), sizeof(specpoint)))
    throw std::invalid_argument(
        "Resolution function: " +
        BudgetProblem(static_cast<std::size_t>(std::min(points, 1e18)), sizeof(specpoint)));
  if (points * rays > kMaxRayCount)
    throw std::invalid_argument("Resolution function: the y step is too small for these widths");

  const int n = static_cast<int>(points);
  const double y0 = -RoundHalfEven(s.detectorHalfSpan / 2);
  const double total = s.collimationDistance + s.detectorDistance;
  const double g = s.collimationDistance / total;
  const double scale = s.step * 10000 / (total * 6.28);
  const double half1 = s.slit1Width / 2;
  const double half2 = s.slit2Width / 2;

  spectre out;
  out.nom = kResolutionName;
  out.ResetGrid(n, 1, 1);
  for (int i = 0; i < n; ++i) {
    const double m = y0 + i * s.step;
    long long count = 0;
    // Positions from the index rather than by repeated addition, so that the
    // last one lands on the slit edge exactly when the step divides it.
    for (long long k = 0;; ++k) {
      const double r = -half1 + static_cast<double>(k) * s.step;
      if (r > half1)
        break;
      const double u = r + (m - r) * g;
      if (-half2 < u && u < half2)
        ++count;
    }
    specpoint &p = out.at(i);
    p.x = m;
    p.val = static_cast<double>(count) * scale;
  }
  return out;
}

} // namespace dravone
