#pragma once
// Spectrum formulas: "nom=expression" computed point by point from other
// spectra of one workspace.

#include <string_view>

#include "model/spectlist.h"

namespace dravone {

class ExpressionParser;

// The evaluator every spectrum formula uses; the spectrum editor shows its
// errors. Variables a formula sets (I, J, the source names and the names
// followed by MON) stay defined in it.
ExpressionParser &FormulaParser();

// Evaluates "nom=expression" on `list`. Every spectrum whose name occurs in
// the text (case-sensitive substring, slot order, at most 10) is a source;
// the last one gives the shape, and the target is created with it when
// absent. For each point (i, j) of the first z plane, I, J, each source name
// (its val) and name+"MON" (its mon) are set and the expression evaluated;
// results outside (-1e18, 1e18) leave the point unchanged. Coordinates x, y
// come from the first source not named like the target, z becomes 0.
// Returns false when nothing was changed: no "=", no source, an empty shape
// or target name, or an expression that did not compile (the error having
// gone to the parser's handler; without one, ParserError is thrown).
bool EvalFormula(spectlist &list, std::string_view formula);
bool EvalFormula(spectlist &list, std::string_view formula, ExpressionParser &parser);

} // namespace dravone
