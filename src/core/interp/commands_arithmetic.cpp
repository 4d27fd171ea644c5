// Sequence commands: spectrum arithmetic (add1D ... Smooth2D).
#include "interp/command_table.h"

namespace dravone {

void RegisterArithmeticCommands(CommandTable & /*t*/) {}

} // namespace dravone
