// Compiles arbitrary text as a formula and evaluates it: compile must either
// succeed or report a ParserError, and evaluation must never fail. A
// long-lived evaluator, which reuses the forms of texts it has seen, must
// agree with a fresh one on every text.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_setup.h"
#include "interp/expression_parser.h"

namespace {

void AddVariables(dravone::ExpressionParser &p) {
  p.assignVariable("speed", 2.5);
  p.assignVariable("I", 1);
}

bool Compiles(dravone::ExpressionParser &p, std::string_view text) {
  try {
    return p.compile(text);
  } catch (const dravone::ParserError &) {
    return false;
  }
}

// Random numbers differ from one evaluation to the next.
bool MayBeRandom(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper.find("RND") != std::string::npos || upper.find("RANDOM") != std::string::npos;
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static dravone::ExpressionParser parser = [] {
    dravone::ExpressionParser p;
    AddVariables(p);
    return p;
  }();
  dravone::ExpressionParser fresh;
  AddVariables(fresh);
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const bool compiled = Compiles(fresh, text);
  if (Compiles(parser, text) != compiled || Compiles(parser, text) != compiled)
    std::abort();
  if (!compiled)
    return 0;
  const bool compare = !MayBeRandom(text);
  for (double x : {0.0, -1.5, 3.0, 1e308}) {
    parser.assignVariable("X", x);
    fresh.assignVariable("X", x);
    const double v = parser.evaluate();
    if (compare && !Same(v, fresh.evaluate()))
      std::abort();
  }
  return 0;
}
