#pragma once
// Composite Gauss–Legendre quadrature in panels of width π/period, for
// integrands that oscillate with that period (structure factors).

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dravone {

class EQuadratureError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Orders with a stored rule: 2, 3, 4, 5, 6, 10 and 15.
bool HasGaussLegendreRule(int order);
// The panels [a, b] the interval is cut into: width π/period, the last one
// ending at `upper`; a period of 0 gives one panel. Throws EQuadratureError
// for a negative period or one that would make more than ten million panels.
std::vector<std::pair<double, double>> GaussLegendrePanels(double lower, double upper,
                                                           double period);
// ∫ f over [lower, upper]. Throws EQuadratureError "GaussLegendre:  N-point
// formula not implemented." for an order without a rule.
double GaussLegendreIntegrate(int order, const std::function<double(double)> &f, double lower,
                              double upper, double period);

} // namespace dravone
