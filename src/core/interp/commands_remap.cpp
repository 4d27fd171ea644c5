// Sequence commands: reflectometry coordinate remapping.
#include "interp/command_table.h"

namespace dravone {

void RegisterRemapCommands(CommandTable & /*t*/) {}

} // namespace dravone
