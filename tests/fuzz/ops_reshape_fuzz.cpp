// Reshaping, remapping, Fourier and correction operations on small spectra
// with hostile coordinates and arguments: nothing may read or write outside a
// spectrum. Values come from a fixed palette so that grids stay small.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "fuzz_setup.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/corrections.h"
#include "ops/fourier.h"
#include "ops/remap.h"
#include "ops/reshape.h"

namespace {

using namespace dravone;

class Bytes {
public:
  Bytes(const std::uint8_t *d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t byte() { return pos_ < n_ ? d_[pos_++] : 0; }
  double value() {
    static constexpr double kPalette[] = {0,    1,    -1,   0.5,   2,      3.7,    -2.5, 7,
                                          10,   0.25, -0.1, 1e300, -1e300, 1e-300, 64,   128,
                                          0.01, 90,   -90,  4,     5,      11,     0.6,  1000};
    const std::uint8_t b = byte();
    if (b == 250)
      return std::numeric_limits<double>::quiet_NaN();
    if (b == 251)
      return std::numeric_limits<double>::infinity();
    if (b == 252)
      return -std::numeric_limits<double>::infinity();
    return kPalette[b % std::size(kPalette)];
  }
  int size(int max) { return byte() % (max + 1); }
  std::string rest() {
    std::string s(reinterpret_cast<const char *>(d_ + pos_), n_ - pos_);
    pos_ = n_;
    return s;
  }

private:
  const std::uint8_t *d_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

void Fill(spectre &s, Bytes &in) {
  for (auto &p : s.points()) {
    p.x = in.value();
    p.y = in.value();
    p.val = in.value();
    p.mon = in.value();
  }
}

// Regular axes now and then, so that operations get past their checks.
void MaybeRegular(spectre &s, Bytes &in) {
  if (in.byte() % 2)
    return;
  const double x0 = in.value(), dx = in.value(), y0 = in.value(), dy = in.value();
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j) {
      s.at(i, j).x = x0 + i * dx;
      s.at(i, j).y = y0 + j * dy;
    }
}

void Run(Bytes &in) {
  Workspace1D().clear();
  Workspace2D().clear();
  Workspace3D().clear();
  for (const char *n : {"a", "b"}) {
    spectre &c = *Workspace1D().slot(Workspace1D().NewSpectre(n, in.size(16), 1, 1));
    Fill(c, in);
    MaybeRegular(c, in);
    spectre &m = *Workspace2D().slot(Workspace2D().NewSpectre(n, in.size(12), in.size(12), 1));
    Fill(m, in);
    MaybeRegular(m, in);
  }
  auto v = [&] { return in.value(); };
  auto name = [&] { return (in.byte() % 3 == 0) ? "b" : (in.byte() % 2 ? "a" : "r"); };
  switch (in.byte() % 26) {
  case 0: Concat2D(name(), name(), name()); break;
  case 1: Extract1D(name(), v(), v(), name()); break;
  case 2: Extract2D(name(), v(), v(), v(), v(), name()); break;
  case 3: Convert1Dto2DrowY(name(), name(), v(), "t"); break;
  case 4: Convert1Dto2Dcol(name(), name()); break;
  case 5: AppendCol(name(), name()); break;
  case 6: AppendRowY(name(), name(), v()); break;
  case 7: Resize1D(name(), v(), v(), name()); break;
  case 8: Resample1D(name(), v(), name()); break;
  case 9: Resample(name(), v(), name()); break;
  case 10: Resample2D(name(), v(), v(), name()); break;
  case 11:
    FlipUD(name());
    FlipLR(name());
    break;
  case 12: Raboutage(name(), name(), v(), name()); break;
  case 13: Fft1D(name(), in.size(20) - 2, in.size(20), name()); break;
  case 14: Fft2D(name(), in.size(10) - 1, in.size(9), in.size(10) - 1, in.size(9), name()); break;
  case 15: ConvolveImage(name(), name()); break;
  case 16: {
    const RemapAxes axes{v(), v(), v(), v(), v(), v()};
    RemapToGrid(static_cast<GridRemap>(in.byte() % 9), name(), v(), axes, name());
    break;
  }
  case 17:
    RemapPiPftoTiTf(name(), v(), name());
    ConvertL2Q(name(), v(), name());
    break;
  case 18: FindCentres(name(), name()); break;
  case 19: FindCentres2(name(), name()); break;
  case 20: FindCentres3(name(), name()); break;
  case 21: Correct3(name(), in.size(200) - 10); break;
  case 22: Grid(name(), v(), v(), v(), v(), v(), v(), v(), v()); break;
  case 23:
    SetTOFaxisQz(name(), v(), v(), v(), "t");
    Kratky(name());
    break;
  case 24: {
    const std::string path = "/tmp/ops_fuzz_" + std::to_string(::getpid()) + ".txt";
    const double lo = v(), hi = v(), step = v();
    const int radius = in.size(3);
    std::ofstream(path, std::ios::binary) << in.rest();
    Remap_HKL_7K3(path, lo, hi, lo, hi, lo, hi, step, radius, "v");
    std::remove(path.c_str());
    break;
  }
  case 25: {
    const std::string path = "/tmp/ops_fuzz_" + std::to_string(::getpid()) + ".spn";
    std::ofstream(path, std::ios::binary) << in.rest();
    Read_SPN(path, "spn");
    std::remove(path.c_str());
    break;
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  try {
    Run(in);
  } catch (const std::runtime_error &) {
    // refusals are reported as errors
  } catch (const std::length_error &) {
  }
  return 0;
}
