// Sequence commands: pauses, comments, program variables and points.
#include "interp/command_table.h"

namespace dravone {

void RegisterBaseCommands(CommandTable & /*t*/) {}

} // namespace dravone
