/*
 * Integrates a function by composite Gauss–Legendre quadrature. GaussLegendrePanels cuts the
 * interval into panels of width π/period, and GaussLegendreIntegrate applies the stored rule of
 * the requested order on each panel and sums the results. Each rule keeps only the non-negative
 * half of its nodes, and the symmetric nodes are evaluated in ± pairs.
 */
#include "fit/gauss_legendre.h"

#include <cmath>
#include <numbers>
#include <span>
#include <string>

namespace dravone {

namespace {

struct Node {
  double x, w;
};

// Non-negative half of each rule; odd orders start with the node 0.
constexpr Node kNodes[] = {
    // 2
    {0.577350269189626, 1.0},
    // 3
    {0.0, 0.888888888888889},
    {0.774596669241483, 0.555555555555556},
    // 4
    {0.339981043584856, 0.652145154862546},
    {0.861136311594053, 0.347854845137454},
    // 5
    {0.0, 0.568888888888889},
    {0.538469310105683, 0.478628670499366},
    {0.906179845938664, 0.236926885056189},
    // 6
    {0.238619186083197, 0.467913934572691},
    {0.661209386466265, 0.360761573048139},
    {0.932469514203152, 0.171324492379170},
    // 10
    {0.148874338981631, 0.295524224714753},
    {0.433395394129247, 0.269266719309996},
    {0.679409568299024, 0.219086362515982},
    {0.865063366688985, 0.149451349150581},
    {0.973906528517172, 0.066671344308688},
    // 15
    {0.0, 0.202578241925561},
    {0.201194093997435, 0.198431485327111},
    {0.394151347077563, 0.186161000015562},
    {0.570972172608539, 0.166269205816994},
    {0.724417731360170, 0.139570677926154},
    {0.848206583410427, 0.107159220467172},
    {0.937273392400706, 0.070366047488108},
    {0.987992518020485, 0.030753241996117},
};
static_assert(std::size(kNodes) == 24);

struct Rule {
  int order, first, count;
};
// Each entry is an order with its slice of kNodes. For example, order 5 starts at index 5 and
// takes 3 nodes: 0, 0.538… and 0.906….
constexpr Rule kRules[] = {{2, 0, 1}, {3, 1, 2},   {4, 3, 2},  {5, 5, 3},
                           {6, 8, 3}, {10, 11, 5}, {15, 16, 8}};

const Rule *FindRule(int order) {
  for (const Rule &r : kRules)
    if (r.order == order)
      return &r;
  return nullptr;
}

constexpr std::size_t kMaxPanels = 10'000'000;

} // namespace

bool HasGaussLegendreRule(int order) { return FindRule(order) != nullptr; }

std::vector<std::pair<double, double>> GaussLegendrePanels(double lower, double upper,
                                                           double period) {
  // A period of 0 gives an infinite width, which skips the panel limit and yields one panel. A
  // negative or NaN period fails the w > 0 test.
  const double w = std::numbers::pi / period;
  if (!(w > 0))
    throw EQuadratureError("GaussLegendre: the period must be positive");
  if (std::isfinite(w) && (upper - lower) / w > static_cast<double>(kMaxPanels))
    throw EQuadratureError("GaussLegendre: too many panels for the period");
  std::vector<std::pair<double, double>> panels;
  double a = lower;
  // With lower 0, upper 10 and period 1 (w = π), the panels are [0,π], [π,2π], [2π,3π] and
  // [3π,10]. The last panel is always added and may be narrower than w.
  while (a + w < upper) {
    panels.emplace_back(a, a + w);
    a += w;
  }
  panels.emplace_back(a, upper);
  return panels;
}

double GaussLegendreIntegrate(int order, const std::function<double(double)> &f, double lower,
                              double upper, double period) {
  const Rule *rule = FindRule(order);
  if (!rule)
    throw EQuadratureError("GaussLegendre:  " + std::to_string(order) +
                           "-point formula not implemented.");
  const std::span<const Node> nodes(kNodes + rule->first, rule->count);
  double total = 0;
  for (const auto &[a, b] : GaussLegendrePanels(lower, upper, period)) {
    // The rule's nodes on [−1, 1] map to m + x·h, so each panel's weighted sum is scaled by h.
    const double m = (b + a) / 2, h = (b - a) / 2;
    double sum = 0;
    // A node at 0 is counted once; every other node stands for both ±x.
    for (const Node &n : nodes)
      sum += n.x == 0 ? n.w * f(m) : n.w * (f(m + n.x * h) + f(m - n.x * h));
    total += sum * h;
  }
  return total;
}

} // namespace dravone
