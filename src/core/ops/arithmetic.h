#pragma once
// Point-by-point arithmetic on the spectra of one workspace: the four
// operations between two spectra or between a spectrum and a number, the
// square root and the positive part; and box smoothing of a spectrum.
//
// Every workspace operation returns true when it wrote its result. The sum replaces the
// result spectrum (empty comment and parameters); every other operation updates
// an existing result in place, keeping its comment, parameters and, unless the
// operation sets it, its monitor. The result takes the first operand's type
// tags and point coordinates, and may carry the name of an operand. An
// operand with no point along an axis is refused with a "!! " log line.

#include <optional>
#include <string_view>

#include "model/spectlist.h"

namespace dravone {

// Name of the scratch spectrum through which the sum is built; a spectrum of
// that name in the workspace is lost when a sum runs.
inline constexpr std::string_view kSumScratchName = "kdbjg";

bool AddSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c);
bool SubSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c);
bool MulSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c);
// A zero value of b gives 0 at that point.
bool DivSpectra(spectlist &ws, std::string_view a, std::string_view b, std::string_view c);

bool ScalAdd(spectlist &ws, std::string_view source, std::string_view result, double k);
bool ScalSub(spectlist &ws, std::string_view source, std::string_view result, double k);
bool ScalMul(spectlist &ws, std::string_view source, std::string_view result, double k);
// k = 0 is refused.
bool ScalDiv(spectlist &ws, std::string_view source, std::string_view result, double k);

bool SqrtSpectre(spectlist &ws, std::string_view source, std::string_view result);
bool PosSpectre(spectlist &ws, std::string_view source, std::string_view result);

// Moving averages of a curve (its first row) and of an image (its first
// plane), returned as a new spectrum named `result` with the source's
// coordinates and type tags. The window holds 2h+1 points with
// h = round((width-1)/2) and the sum is divided by width (width² in 2D); the
// first and last h points keep the source values. A source with no point
// along an axis, or a width that is not a finite number above 0, gives
// nothing, after a "!! " log line naming the command and the source or the
// width.
std::optional<spectre> Smooth1D(const spectre &source, double width, std::string_view result);
std::optional<spectre> Smooth2D(const spectre &source, double width, std::string_view result);

} // namespace dravone
