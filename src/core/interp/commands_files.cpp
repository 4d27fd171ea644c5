// Sequence commands: reading and saving spectrum files.
#include "interp/command_table.h"

namespace dravone {

void RegisterFileCommands(CommandTable & /*t*/) {}

} // namespace dravone
