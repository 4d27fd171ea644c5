// Sequence commands: projections, integrals and cuts.
#include "interp/command_table.h"

namespace dravone {

void RegisterProjectionCommands(CommandTable & /*t*/) {}

} // namespace dravone
