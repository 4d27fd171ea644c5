#pragma once
// Units of momentum transfer in axis type tags. A reader of small-angle data
// tags its Q axes with the unit of the file, "1/A" (inverse ångström) or
// "1/nm" (inverse nanometre); both fit the six characters a native file keeps
// of a tag. Other spellings users and older files give ("nm-1", "A-1",
// "1/Å", "Å-1", "1/Angstrom") are recognised as the same units; the tags the
// small-angle sum gives ("q", "Q") name no unit.

#include <optional>
#include <string_view>

#include "model/spectre.h"

namespace dravone {

enum class QUnit { InverseAngstrom, InverseNanometre };

// The unit a tag names, ignoring case and blanks; nullopt for any other tag.
std::optional<QUnit> QUnitOfTag(std::string_view tag);
// "1/A" or "1/nm".
std::string_view QUnitTag(QUnit unit);
// A value of Q (or of a Q resolution) in `from` expressed in `to`.
double ConvertQ(double q, QUnit from, QUnit to);

// Gives the Q axes of `s` (x, and y when ny > 1) the unit `to`: an axis
// tagged with a Q unit has its coordinates converted, an axis tagged with no
// unit is tagged `to` as it stands (declaring the unit it is in). Returns
// the number of axes converted.
int ConvertQUnits(spectre &s, QUnit to);

} // namespace dravone
