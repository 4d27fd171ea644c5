#include "interp/formula.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "interp/expression_blocks.h"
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

  // Each row is evaluated as a block: J and the source values and monitors
  // are columns read in place from the points, I is fixed for the row.
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  constexpr std::size_t kDoublesPerPoint = sizeof(specpoint) / sizeof(double);
  static_assert(sizeof(specpoint) % sizeof(double) == 0);
  const auto count = static_cast<std::size_t>(ny);
  std::vector<double> jValues(count);
  for (std::size_t j = 0; j < count; ++j)
    jValues[j] = static_cast<double>(j);
  // Rows of a smaller source, padded with the missing value.
  std::vector<std::vector<double>> padded;
  std::vector<ExpressionParser::Column> columns;
  for (int i = 0; i < nx; ++i) {
    *cellI = i;
    columns.assign(1, {cellJ, jValues.data(), 1});
    padded.clear();
    for (const Source &src : sources) {
      const auto row = Row<const specpoint>::Of(*src.spectrum, i);
      const std::size_t stride = row.stride * kDoublesPerPoint;
      using Field = std::pair<double *, const double specpoint::*>;
      for (const auto &[cell, field] :
           {Field{src.val, &specpoint::val}, Field{src.mon, &specpoint::mon}}) {
        if (cell == nullptr)
          continue;
        if (row.count >= ny) {
          columns.push_back({cell, &(row.first->*field), stride});
          continue;
        }
        std::vector<double> &v = padded.emplace_back(count, kMissing);
        for (int j = 0; j < row.count; ++j)
          v[static_cast<std::size_t>(j)] = row.at(j)->*field;
        columns.push_back({cell, v.data(), 1});
      }
    }
    const auto targetRow = Row<specpoint>::Of(*target, i);
    const auto coordinateRow =
        coordinates ? Row<const specpoint>::Of(*coordinates, i) : Row<const specpoint>{};
    const auto shared = static_cast<std::size_t>(std::min(ny, targetRow.count));
    const auto withCoordinates =
        std::min(shared, static_cast<std::size_t>(std::max(coordinateRow.count, 0)));
    // The last instruction stores each value straight into its target point,
    // with the point's coordinates in the same pass (values never read
    // coordinates). A block within both rows takes the plain store.
    specpoint *const targetFirst = targetRow.first;
    const specpoint *const coordinateFirst = coordinateRow.first;
    const std::size_t ts = targetRow.stride, cs = coordinateRow.stride;
    parser.evaluateBlocksStoring(columns, count, [&](std::size_t start, std::size_t n, auto run) {
      if (start + n <= withCoordinates) {
        specpoint *const t = targetFirst + start * ts;
        const specpoint *const c = coordinateFirst + start * cs;
        run([t, ts, c, cs](std::size_t k, double v) {
          specpoint &p = t[k * ts];
          const specpoint &from = c[k * cs];
          if (v > -kLimit && v < kLimit)
            p.val = v;
          p.x = from.x;
          p.y = from.y;
          p.z = 0;
        });
        return;
      }
      // A block running past the target's row or its coordinates' row.
      run([&](std::size_t k, double v) {
        const std::size_t j = start + k;
        if (j >= shared)
          return;
        specpoint &p = targetFirst[j * ts];
        if (v > -kLimit && v < kLimit)
          p.val = v;
        if (j < withCoordinates) {
          const specpoint &from = coordinateFirst[j * cs];
          p.x = from.x;
          p.y = from.y;
          p.z = 0;
        }
      });
    });
  }
  // The variables end as a point-by-point run leaves them: at the last point.
  *cellJ = static_cast<double>(ny - 1);
  for (const ExpressionParser::Column &c : columns)
    *c.cell = c.values[(count - 1) * c.stride];
  return true;
}

} // namespace dravone
