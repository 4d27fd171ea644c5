// Sequence commands: detector corrections and peak tools.
#include "interp/command_table.h"

namespace dravone {

void RegisterCorrectionCommands(CommandTable & /*t*/) {}

} // namespace dravone
