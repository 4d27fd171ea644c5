// Compiles arbitrary text as a formula and evaluates it: compile must either
// succeed or report a ParserError, and evaluation must never fail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interp/expression_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static dravone::ExpressionParser parser = [] {
    dravone::ExpressionParser p;
    p.assignVariable("speed", 2.5);
    p.assignVariable("I", 1);
    return p;
  }();
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  try {
    parser.compile(text);
  } catch (const dravone::ParserError &) {
    return 0;
  }
  for (double x : {0.0, -1.5, 3.0, 1e308}) {
    parser.assignVariable("X", x);
    volatile double v = parser.evaluate();
    (void)v;
  }
  return 0;
}
