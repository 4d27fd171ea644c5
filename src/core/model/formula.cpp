#include "model/formula.h"

#include <limits>
#include <string>
#include <vector>

#include "interp/expression_parser.h"

namespace dravone {

namespace {

constexpr int kMaxSources = 10;
constexpr double kLimit = 1e18;

struct Source {
  const spectre *spectrum;
  double *val = nullptr; // evaluator cells; null when the name is no identifier
  double *mon = nullptr;
};

bool Contains(const spectre &s, int i, int j) { return i < s.nx() && j < s.ny() && s.nz() > 0; }

// Creates the variable (value 0) and returns its cell, or nullptr when the
// name cannot be a variable: such a name can never appear in an expression.
double *CellOf(ExpressionParser &parser, const std::string &name) {
  if (!IsIdentifier(name))
    return nullptr;
  parser.assignVariable(name, 0.0);
  return parser.variableCell(name);
}

} // namespace

ExpressionParser &FormulaParser() {
  static ExpressionParser parser;
  return parser;
}

bool EvalFormula(spectlist &list, std::string_view formula) {
  return EvalFormula(list, formula, FormulaParser());
}

bool EvalFormula(spectlist &list, std::string_view formula, ExpressionParser &parser) {
  std::vector<Source> sources;
  for (int n = 1; n <= spectlist::kSlots && static_cast<int>(sources.size()) < kMaxSources; ++n) {
    const spectre *s = list.slot(n);
    // An empty name would match every text; it names nothing.
    if (s != nullptr && !s->nom.empty() && formula.find(s->nom) != std::string_view::npos)
      sources.push_back({s});
  }
  const std::size_t equal = formula.find('=');
  if (equal == std::string_view::npos || sources.empty())
    return false;
  const spectre &shape = *sources.back().spectrum;
  const int nx = shape.nx(), ny = shape.ny(), nz = shape.nz();
  const std::string_view targetName = formula.substr(0, equal);
  if (nx < 1 || ny < 1 || targetName.empty())
    return false;

  // Variables exist before the compile binds them.
  double *const cellI = CellOf(parser, "I");
  double *const cellJ = CellOf(parser, "J");
  for (Source &src : sources) {
    src.val = CellOf(parser, src.spectrum->nom);
    src.mon = CellOf(parser, src.spectrum->nom + "mon");
  }
  if (!parser.compile(formula.substr(equal + 1)) || parser.empty())
    return false;

  spectre *target = list.find(targetName);
  if (target == nullptr) {
    target = list.slot(list.NewSpectre(targetName, nx, ny, nz));
    if (target == nullptr)
      return false;
    target->typX = shape.typX;
    target->typY = shape.typY;
  }

  // A source smaller than the shape, or a target of another shape, only
  // takes part where its grid has the point: a missing source value is NaN,
  // which leaves the target point unchanged.
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      *cellI = i;
      *cellJ = j;
      for (const Source &src : sources) {
        const bool inside = Contains(*src.spectrum, i, j);
        const specpoint *p = inside ? &src.spectrum->at(i, j, 0) : nullptr;
        if (src.val)
          *src.val = p ? p->val : kMissing;
        if (src.mon)
          *src.mon = p ? p->mon : kMissing;
      }
      const double v = parser.evaluate();
      if (v > -kLimit && v < kLimit && Contains(*target, i, j))
        target->at(i, j, 0).val = v;
    }
  }

  for (const Source &src : sources) {
    if (src.spectrum->nom == targetName)
      continue;
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        if (!Contains(*target, i, j) || !Contains(*src.spectrum, i, j))
          continue;
        specpoint &t = target->at(i, j, 0);
        const specpoint &s = src.spectrum->at(i, j, 0);
        t.x = s.x;
        t.y = s.y;
        t.z = 0;
      }
    break;
  }
  return true;
}

} // namespace dravone
