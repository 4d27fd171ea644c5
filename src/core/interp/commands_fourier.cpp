// Sequence commands: Fourier transform, convolution and modulus.
#include "interp/command_table.h"
#include "ops/fourier.h"

namespace dravone {

namespace {

void FftCommand(Runner &, const CommandArgs &a) { // name, start, length
  Fft1D(a.text(1), a.integer(2), a.integer(3), a.text(1) + "_FFT");
}

void Fft2Command(Runner &, const CommandArgs &a) { // name, i0, ni, j0, nj
  Fft2D(a.text(1), a.integer(2), a.integer(3), a.integer(4), a.integer(5), a.text(1) + "_FFT");
}

void ConvolveCommand(Runner &, const CommandArgs &a) { ConvolveImage(a.text(1), a.text(2)); }

void Module1DCommand(Runner &, const CommandArgs &a) { Modulus1D(a.text(1), a.text(2)); }

void Module2DCommand(Runner &, const CommandArgs &a) { Modulus2D(a.text(1), a.text(2)); }

} // namespace

void RegisterFourierCommands(CommandTable &t) {
  t.Add("FFT", FftCommand);
  t.Add("FFT2", Fft2Command);
  t.Add("Convolve", ConvolveCommand);
  t.Add("Module1D", Module1DCommand);
  t.Add("Module2D", Module2DCommand);
}

} // namespace dravone
