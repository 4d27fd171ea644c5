#include "interp/formula.h"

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

// The points (i, j, 0) of one row i, for j below `count`.
template <class Point> struct Row {
  Point *first = nullptr;
  int count = 0;
  std::size_t stride = 0;

  template <class Spectrum> static Row Of(Spectrum &s, int i) {
    if (i >= s.nx() || s.nz() < 1 || s.ny() < 1)
      return {};
    return {&s.at(i, 0, 0), s.ny(), static_cast<std::size_t>(s.nz())};
  }
  Point *at(int j) const {
    return j < count ? first + static_cast<std::size_t>(j) * stride : nullptr;
  }
};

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
  // Coordinates come from the first source not named like the target.
  const spectre *coordinates = nullptr;
  for (const Source &src : sources)
    if (src.spectrum->nom != targetName) {
      coordinates = src.spectrum;
      break;
    }

  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  std::vector<Row<const specpoint>> rows(sources.size());
  for (int i = 0; i < nx; ++i) {
    *cellI = i;
    for (std::size_t n = 0; n < sources.size(); ++n)
      rows[n] = Row<const specpoint>::Of(*sources[n].spectrum, i);
    const auto targetRow = Row<specpoint>::Of(*target, i);
    const auto coordinateRow =
        coordinates ? Row<const specpoint>::Of(*coordinates, i) : Row<const specpoint>{};
    for (int j = 0; j < ny; ++j) {
      *cellJ = j;
      for (std::size_t n = 0; n < sources.size(); ++n) {
        const specpoint *p = rows[n].at(j);
        if (double *val = sources[n].val)
          *val = p ? p->val : kMissing;
        if (double *mon = sources[n].mon)
          *mon = p ? p->mon : kMissing;
      }
      const double v = parser.evaluate();
      specpoint *t = targetRow.at(j);
      if (t == nullptr)
        continue;
      if (v > -kLimit && v < kLimit)
        t->val = v;
      // Values never read coordinates, so copying them in the same pass is safe.
      if (const specpoint *c = coordinateRow.at(j)) {
        t->x = c->x;
        t->y = c->y;
        t->z = 0;
      }
    }
  }
  return true;
}

} // namespace dravone
