// Sequence commands: Fourier transform, convolution and modulus.
#include "interp/command_table.h"

namespace dravone {

void RegisterFourierCommands(CommandTable & /*t*/) {}

} // namespace dravone
