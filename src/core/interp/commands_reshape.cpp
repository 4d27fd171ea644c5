// Sequence commands: reshaping and resampling.
#include "interp/command_table.h"

namespace dravone {

void RegisterReshapeCommands(CommandTable & /*t*/) {}

} // namespace dravone
