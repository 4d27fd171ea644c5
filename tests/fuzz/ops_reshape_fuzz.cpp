// Reshaping, remapping, Fourier and correction operations on small spectra
// with hostile coordinates and arguments: nothing may read or write outside a
// spectrum. Values come from a fixed palette so that grids stay small.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "fuzz_setup.h"
#include "interp/publish.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/corrections.h"
#include "ops/fourier.h"
#include "ops/remap.h"
#include "ops/reshape.h"

namespace {

using namespace dravone;

// Hands out the fuzz input one draw at a time. Once the input runs out, every draw still succeeds
// with a zero byte, so a short input gives empty sizes and the first palette value rather than an
// error.
class Bytes {
public:
  Bytes(const std::uint8_t *d, std::size_t n) : d_(d), n_(n) {}
  // Past the end, the position stays at n_ and 0 is returned, so size() then gives 0 and value()
  // gives kPalette[0].
  std::uint8_t byte() { return pos_ < n_ ? d_[pos_++] : 0; }
  // Maps one byte to a double. Bytes 250 to 252 give NaN, +inf and -inf; any other byte indexes
  // the 24-entry palette modulo 24. For example, byte 30 gives index 6, which is -2.5, and byte
  // 253 gives index 13, which is 1e-300.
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
  // Gives a value from 0 to max inclusive. With max 12, byte 20 gives 20 % 13 = 7.
  int size(int max) { return byte() % (max + 1); }
  // Takes every remaining byte for a file body and moves the position to the end, so any later
  // draw returns 0.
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

// Consumes four draws per point in the spectrum's own point order, so an nx by ny grid uses
// 4*nx*ny bytes. Coordinates may come out non-monotonic, repeated or non-finite.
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
  // An odd byte leaves the coordinates from Fill. An even byte overwrites them with x depending on
  // i only and y on j only.
  if (in.byte() % 2)
    return;
  // The step may still be zero, negative, NaN or huge, so regular axes can be degenerate too.
  const double x0 = in.value(), dx = in.value(), y0 = in.value(), dy = in.value();
  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j) {
      s.at(i, j).x = x0 + i * dx;
      s.at(i, j).y = y0 + j * dy;
    }
}

// The operations by name, as the commands call them: sources looked up,
// results published (a missing source does nothing).
spectre *In(spectlist &ws, const char *name) { return ws.find(name); }
// The ResultWithWarnings overload forwards only r.result to the same publishing path; the warnings
// are dropped.
void Keep(spectlist &ws, std::optional<spectre> &&r) { PublishSpectrum(ws, std::move(r)); }
void Keep(spectlist &ws, ResultWithWarnings &&r) { Keep(ws, std::move(r.result)); }

// Both sources must exist in the 2D workspace and are looked up again for the call. The result
// name may equal a source name.
void Concat2DByName(const char *a, const char *b, const char *r) {
  if (In(Workspace2D(), a) && In(Workspace2D(), b))
    Keep(Workspace2D(), Concat2D(*In(Workspace2D(), a), *In(Workspace2D(), b), r));
}
void Extract1DByName(const char *s, double x1, double x2, const char *r) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), Extract1D(*c, x1, x2, r));
}
void Extract2DByName(const char *s, double x1, double x2, double y1, double y2, const char *r) {
  if (const spectre *m = In(Workspace2D(), s))
    Keep(Workspace2D(), Extract2D(*m, x1, x2, y1, y2, r));
}
// The source comes from the 1D workspace, but the result is published into the 2D workspace.
void Convert1Dto2DrowYByName(const char *s, const char *r, double y, const char *t) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace2D(), Convert1Dto2DrowY(*c, r, y, t));
}
void Convert1Dto2DcolByName(const char *s, const char *r) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace2D(), Convert1Dto2Dcol(*c, r));
}
// Appends a 1D column to a 2D map, so the lookups span two workspaces.
void AppendColByName(const char *m, const char *c) {
  if (In(Workspace2D(), m) && In(Workspace1D(), c))
    Keep(Workspace2D(), AppendCol(*In(Workspace2D(), m), *In(Workspace1D(), c)));
}
void AppendRowYByName(const char *m, const char *c, double y) {
  if (In(Workspace2D(), m) && In(Workspace1D(), c))
    Keep(Workspace2D(), AppendRowY(*In(Workspace2D(), m), *In(Workspace1D(), c), y));
}
void Resize1DByName(const char *s, double x1, double x2, const char *r) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), Resize1D(*c, x1, x2, r));
}
void Resample1DByName(const char *s, double step, const char *r) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), Resample1D(*c, step, r));
}
void ResampleByName(const char *s, double step, const char *r) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), Resample(*c, step, r));
}
void Resample2DByName(const char *s, double sx, double sy, const char *r) {
  if (const spectre *m = In(Workspace2D(), s))
    Keep(Workspace2D(), Resample2D(*m, sx, sy, r));
}
void FlipUDByName(const char *s) {
  if (spectre *m = In(Workspace2D(), s))
    FlipUD(*m);
}
void FlipLRByName(const char *s) {
  if (spectre *m = In(Workspace2D(), s))
    FlipLR(*m);
}
// Joins two 1D spectra at x. Both must be present in the 1D workspace.
void RaboutageByName(const char *a, const char *b, double x, const char *r) {
  if (In(Workspace1D(), a) && In(Workspace1D(), b))
    Keep(Workspace1D(), Raboutage(*In(Workspace1D(), a), *In(Workspace1D(), b), x, r));
}

// An empty optional publishes nothing. Otherwise five results are published: sizes goes to the 1D
// workspace, and the other four go to the 2D workspace.
void Keep(std::optional<CentreImages> &&found) {
  if (!found)
    return;
  Keep(Workspace2D(), std::move(found->centres));
  Keep(Workspace2D(), std::move(found->peeled));
  Keep(Workspace2D(), std::move(found->shapes));
  Keep(Workspace1D(), std::move(found->sizes));
  Keep(Workspace2D(), std::move(found->power));
}
void FindCentresByName(const char *s, const char *r) {
  if (const spectre *m = In(Workspace2D(), s))
    Keep(Workspace2D(), FindCentres(*m, r));
}
void FindCentres2ByName(const char *s, const char *r) {
  if (const spectre *m = In(Workspace2D(), s))
    Keep(FindCentres2(*m, r));
}
void FindCentres3ByName(const char *s, const char *r) {
  if (const spectre *m = In(Workspace2D(), s))
    Keep(FindCentres3(*m, r));
}
void Correct3ByName(const char *s, int k) {
  if (const spectre *m = In(Workspace2D(), s))
    Keep(Workspace2D(), Correct3(*m, k));
}
void GridByName(const char *name, double x0, double dx, double x1, double px, double y0, double dy,
                double y1, double py) {
  Keep(Workspace2D(), Grid(name, x0, dx, x1, px, y0, dy, y1, py));
}
void SetTOFaxisQzByName(const char *s, double a, double b, double theta, const char *text) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), SetTOFaxisQz(*c, a, b, theta, text));
}
void KratkyByName(const char *s) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), Kratky(*c));
}

// The map is published directly, while the horizon goes through Keep, where it is optional.
void RemapToGridByName(GridRemap kind, const char *s, double p, const RemapAxes &axes,
                       const char *r) {
  const spectre *m = In(Workspace2D(), s);
  if (!m)
    return;
  if (auto g = RemapToGrid(kind, *m, p, axes, r)) {
    PublishSpectrum(Workspace2D(), std::move(g->map));
    Keep(Workspace2D(), std::move(g->horizon));
  }
}
void RemapPiPftoTiTfByName(const char *s, double lambda, const char *r) {
  if (const spectre *m = In(Workspace2D(), s))
    Keep(Workspace2D(), RemapPiPftoTiTf(*m, lambda, r));
}
void ConvertL2QByName(const char *s, double theta, const char *r) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), ConvertL2Q(*c, theta, r));
}

void Fft1DByName(const char *s, int start, int n, const char *r) {
  if (const spectre *c = In(Workspace1D(), s))
    Keep(Workspace1D(), Fft1D(*c, start, n, r));
}
// Existing spectra named r and r + "mod" are handed to Fft2D as its outputs, so they are
// overwritten in place. Only those that did not exist are published, and only when Fft2D returns
// true.
void Fft2DByName(const char *s, int i0, int ni, int j0, int nj, const char *r) {
  const spectre *m = In(Workspace2D(), s);
  if (!m)
    return;
  // As the command does: results of those names are written in place.
  const std::string modName = std::string(r) + "mod";
  spectre *oldRes = In(Workspace2D(), r);
  spectre *oldMod = In(Workspace2D(), modName.c_str());
  spectre res, mod;
  if (!Fft2D(*m, i0, ni, j0, nj, r, oldRes ? *oldRes : res, oldMod ? *oldMod : mod))
    return;
  if (!oldRes)
    PublishSpectrum(Workspace2D(), std::move(res));
  if (!oldMod)
    PublishSpectrum(Workspace2D(), std::move(mod));
}
// The result name is the image name plus "C", for example "aC". An existing spectrum of that name
// is filled in place, and a new one is published only on success.
void ConvolveImageByName(const char *a, const char *b) {
  const spectre *image = In(Workspace2D(), a);
  const spectre *kernel = In(Workspace2D(), b);
  if (!image || !kernel)
    return;
  const std::string result = std::string(a) + "C";
  spectre *old = In(Workspace2D(), result.c_str());
  spectre filtered;
  if (ConvolveImage(*image, *kernel, result, old ? *old : filtered) && !old)
    PublishSpectrum(Workspace2D(), std::move(filtered));
}

// Clears all three workspaces first, so each input starts from the same empty state and runs
// exactly one operation chosen by a byte modulo 26.
void Run(Bytes &in) {
  Workspace1D().clear();
  Workspace2D().clear();
  Workspace3D().clear();
  for (const char *n : {"a", "b"}) {
    // Each name gets a 1D spectrum of 0 to 16 points here, and a 2D map of up to 12 by 12 points
    // below. Zero sizes are possible.
    spectre &c = *Workspace1D().slot(Workspace1D().NewSpectre(n, in.size(16), 1, 1));
    Fill(c, in);
    MaybeRegular(c, in);
    spectre &m = *Workspace2D().slot(Workspace2D().NewSpectre(n, in.size(12), in.size(12), 1));
    Fill(m, in);
    MaybeRegular(m, in);
  }
  auto v = [&] { return in.value(); };
  // If the first byte is divisible by 3, the name is "b" after one byte. Otherwise a second byte
  // chooses "a" when odd and "r" when even; for example, bytes 4 then 7 give "a". "r" is never
  // created in Run, so as a source it exercises the missing-source path, and as a result it is a
  // new name.
  auto name = [&] { return (in.byte() % 3 == 0) ? "b" : (in.byte() % 2 ? "a" : "r"); };
  switch (in.byte() % 26) {
  case 0: Concat2DByName(name(), name(), name()); break;
  case 1: Extract1DByName(name(), v(), v(), name()); break;
  case 2: Extract2DByName(name(), v(), v(), v(), v(), name()); break;
  case 3: Convert1Dto2DrowYByName(name(), name(), v(), "t"); break;
  case 4: Convert1Dto2DcolByName(name(), name()); break;
  case 5: AppendColByName(name(), name()); break;
  case 6: AppendRowYByName(name(), name(), v()); break;
  case 7: Resize1DByName(name(), v(), v(), name()); break;
  case 8: Resample1DByName(name(), v(), name()); break;
  case 9: ResampleByName(name(), v(), name()); break;
  case 10: Resample2DByName(name(), v(), v(), name()); break;
  case 11:
    FlipUDByName(name());
    FlipLRByName(name());
    break;
  case 12: RaboutageByName(name(), name(), v(), name()); break;
  // The start runs from -2 to 18 and the length from 0 to 20, so ranges before or past the ends
  // are tried.
  case 13: Fft1DByName(name(), in.size(20) - 2, in.size(20), name()); break;
  case 14:
    // Each start runs from -1 to 9 and each length from 0 to 9.
    Fft2DByName(name(), in.size(10) - 1, in.size(9), in.size(10) - 1, in.size(9), name());
    break;
  case 15: ConvolveImageByName(name(), name()); break;
  case 16: {
    const RemapAxes axes{v(), v(), v(), v(), v(), v()};
    // The byte modulo 9 gives one of nine remap kinds, 0 to 8.
    RemapToGridByName(static_cast<GridRemap>(in.byte() % 9), name(), v(), axes, name());
    break;
  }
  case 17:
    RemapPiPftoTiTfByName(name(), v(), name());
    ConvertL2QByName(name(), v(), name());
    break;
  case 18: FindCentresByName(name(), name()); break;
  case 19: FindCentres2ByName(name(), name()); break;
  case 20: FindCentres3ByName(name(), name()); break;
  // k runs from -10 to 190.
  case 21: Correct3ByName(name(), in.size(200) - 10); break;
  case 22: GridByName(name(), v(), v(), v(), v(), v(), v(), v(), v()); break;
  case 23:
    SetTOFaxisQzByName(name(), v(), v(), v(), "t");
    KratkyByName(name());
    break;
  case 24: {
    // The pid in the path keeps concurrent fuzzing processes from sharing the file.
    const std::string path = "/tmp/ops_fuzz_" + std::to_string(::getpid()) + ".txt";
    // The bounds and radius are drawn before rest(), which then takes every byte left. The same lo
    // and hi serve all three axes.
    const double lo = v(), hi = v(), step = v();
    const int radius = in.size(3);
    std::ofstream(path, std::ios::binary) << in.rest();
    HklVolumes vols = Remap_HKL_7K3(path, lo, hi, lo, hi, lo, hi, step, radius, "v");
    Keep(Workspace3D(), std::move(vols.mean));
    Keep(Workspace3D(), std::move(vols.weighted));
    std::remove(path.c_str());
    break;
  }
  case 25: {
    // The file body is again all remaining input, so nothing is drawn after it.
    const std::string path = "/tmp/ops_fuzz_" + std::to_string(::getpid()) + ".spn";
    std::ofstream(path, std::ios::binary) << in.rest();
    Keep(Workspace2D(), Read_SPN(path, "spn"));
    std::remove(path.c_str());
    break;
  }
  }
}

} // namespace

// Each input gets a fresh reader over its own bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  // runtime_error and length_error are the expected refusals and end the run quietly. Any other
  // exception escapes to the fuzzer as a finding.
  try {
    Run(in);
  } catch (const std::runtime_error &) {
    // refusals are reported as errors
  } catch (const std::length_error &) {
  }
  return 0;
}
