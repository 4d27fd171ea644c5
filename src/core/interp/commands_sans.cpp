// Sequence commands: small-angle sums, masks and thresholds.
#include "interp/command_table.h"

namespace dravone {

void RegisterSansCommands(CommandTable & /*t*/) {}

} // namespace dravone
