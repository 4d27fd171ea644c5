// Sequence commands: Fourier transform, convolution and modulus.
#include <stdexcept>
#include <string>

#include "interp/command_table.h"
#include "interp/publish.h"
#include "ops/fourier.h"
#include "ops/op_guards.h"

namespace dravone {

namespace {

// A result that an operation overwrites: the spectrum of that name, written
// in place, or a new one published once written.
class Overwritten {
public:
  Overwritten(spectlist &ws, std::string_view name) : ws_(ws), existing_(ws.find(name)) {}
  spectre &target() { return existing_ ? *existing_ : fresh_; }
  void Publish() {
    if (!existing_)
      PublishSpectrum(ws_, std::move(fresh_));
  }

private:
  spectlist &ws_;
  spectre *existing_;
  spectre fresh_;
};

void FftCommand(Runner &, const CommandArgs &a) { // name, start, length
  spectlist &ws = Workspace1D();
  const int n = a.integer(3);
  if (!IsPowerOfTwo(n)) // refused before the name is looked up
    throw std::runtime_error("Length is not power of two!");
  if (const spectre *s = guards::FindOrRefuse(ws, a.text(1), "FFT"))
    PublishSpectrum(ws, Fft1D(*s, a.integer(2), n, a.text(1) + "_FFT"));
}

void Fft2Command(Runner &, const CommandArgs &a) { // name, i0, ni, j0, nj
  spectlist &ws = Workspace2D();
  const int ni = a.integer(3), nj = a.integer(5);
  if (!IsPowerOfTwo(ni) || !IsPowerOfTwo(nj)) // refused before the name is looked up
    throw std::runtime_error("IsPowerOfTwo = False");
  const spectre *s = guards::FindOrRefuse(ws, a.text(1), "FFT2");
  if (!s)
    return;
  const std::string result = a.text(1) + "_FFT";
  Overwritten transform(ws, result);
  Overwritten modulus(ws, result + "mod");
  if (!Fft2D(*s, a.integer(2), ni, a.integer(4), nj, result, transform.target(), modulus.target()))
    return;
  transform.Publish();
  modulus.Publish();
}

void ConvolveCommand(Runner &, const CommandArgs &a) { // image, kernel
  spectlist &ws = Workspace2D();
  const spectre *image = guards::FindOrRefuse(ws, a.text(1), "Convolve");
  const spectre *kernel = guards::FindOrRefuse(ws, a.text(2), "Convolve");
  if (!image || !kernel)
    return;
  const std::string result = a.text(1) + "C";
  Overwritten filtered(ws, result);
  if (ConvolveImage(*image, *kernel, result, filtered.target()))
    filtered.Publish();
}

void Module1DCommand(Runner &, const CommandArgs &a) { // source, result
  spectlist &ws = Workspace1D();
  if (const spectre *s = guards::FindOrRefuse(ws, a.text(1), "Module1D"))
    PublishSpectrum(ws, Modulus1D(*s, a.text(2)));
}

void Module2DCommand(Runner &, const CommandArgs &a) { // source, result
  spectlist &ws = Workspace2D();
  if (const spectre *s = guards::FindOrRefuse(ws, a.text(1), "Module2D"))
    PublishSpectrum(ws, Modulus2D(*s, a.text(2)));
}

} // namespace

void RegisterFourierCommands(CommandTable &t) {
  t.Add("FFT", FftCommand);
  t.Add("FFT2", Fft2Command);
  t.Add("Convolve", ConvolveCommand);
  t.Add("Module1D", Module1DCommand);
  t.Add("Module2D", Module2DCommand);
}

} // namespace dravone
