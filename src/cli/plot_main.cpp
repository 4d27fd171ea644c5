// dravone-plot: a picture of a spectrum file, drawn as the plot windows draw
// it, without a display.
#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/memory_budget.h"
#include "plots/plot_render.h"
#include "settings_file.h"

namespace {

// Draws a picture of a spectrum file without needing a display. main applies the stored memory
// budget in strict mode, then reads the options into a PictureOptions. Options that take a value
// consume the next word; --size is checked by parseSize and --zmin or --zmax by parseNumber.
// Exactly two positional files are required, the input and the output. Unless QT_QPA_PLATFORM is
// already set, the offscreen Qt platform is selected before QApplication is built, and
// RenderSpectrumFile does all the reading and drawing; each note it returns is printed as a
// warning. Every failure, including a bad command line, exits with status 1.
constexpr const char *kUsage =
    "usage: dravone-plot INPUT OUTPUT [--from FORMAT] [--log-x] [--log-y] [--size WxH]\n"
    "                    [--palette N] [--zlog] [--zmin Z] [--zmax Z]\n"
    "Reads INPUT (format from --from, or guessed from its extension; see\n"
    "dravone-convert --formats) and writes a picture of its first 1D or 2D spectrum\n"
    "to OUTPUT (.png, .pdf or .svg). A curve is drawn 800x600 unless --size says\n"
    "otherwise; an image is painted as the 2D window paints it, at one pixel per\n"
    "cell with its colour scale unless --size says otherwise. Images: --palette\n"
    "0..7 or a name (Gray, Rainbow, MultiColor, Red, Green, Blue, Purple, Custom;\n"
    "Red by default), --zlog for a logarithmic Z scale, --zmin and --zmax for\n"
    "typed limits (automatic otherwise). An option that does not apply to what\n"
    "is drawn (--log-x on an image, --zlog on a curve) is ignored with a warning.\n";

[[noreturn]] void fail(const std::string &message) {
  std::cerr << "dravone-plot: " << message << "\n";
  std::exit(1);
}

// The text is split at the first 'x' or 'X', and both halves must be whole integers with nothing
// left over: "1200x800" gives 1200 and 800, "12.5x8" fails on the unused ".5", and "1200x" fails
// because std::stoi throws on an empty string. Negative and small sizes are let through here and
// refused by the caller's 16x16 minimum.
bool parseSize(std::string_view text, int &w, int &h) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos)
    return false;
  try {
    std::size_t used = 0;
    const std::string a(text.substr(0, x)), b(text.substr(x + 1));
    w = std::stoi(a, &used);
    if (used != a.size())
      return false;
    h = std::stoi(b, &used);
    return used == b.size();
  } catch (const std::exception &) {
    return false;
  }
}

// The whole text must be used and the value finite: "1e3" gives 1000, "3 " fails on the trailing
// space, and "inf" or "nan" parse but are refused by std::isfinite.
bool parseNumber(std::string_view text, double &v) {
  try {
    std::size_t used = 0;
    const std::string t(text);
    v = std::stod(t, &used);
    return used == t.size() && std::isfinite(v);
  } catch (const std::exception &) {
    return false;
  }
}

} // namespace

int main(int argc, char **argv) {
  // The stored memory budget holds for the whole run: the spectrum read, the
  // map's bitmap and the picture together.
  dravone::settings::ApplyMemoryBudgetFromSettingsFile();
  dravone::SetStrictMemoryBudget(true);
  dravone::gui::PictureOptions options;
  std::vector<std::string> files;
  for (int n = 1; n < argc; ++n) {
    const std::string_view a = argv[n];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--from" || a == "--size" || a == "--palette" || a == "--zmin" ||
               a == "--zmax") {
      if (n + 1 >= argc)
        fail(std::string(a) + " needs a value");
      const std::string_view v = argv[++n];
      if (a == "--from")
        options.from = v;
      else if (a == "--palette")
        options.palette = v;
      else if (a == "--size") {
        if (!parseSize(v, options.width, options.height) || options.width < 16 ||
            options.height < 16)
          fail("--size wants WxH of at least 16x16, e.g. 1200x800");
      } else {
        double z = 0;
        if (!parseNumber(v, z))
          fail(std::string(a) + " wants a number");
        (a == "--zmin" ? options.zmin : options.zmax) = z;
      }
    } else if (a == "--zlog") {
      options.logZ = true;
    } else if (a == "--log-x") {
      options.logX = true;
    } else if (a == "--log-y") {
      options.logY = true;
    } else if (a.substr(0, 2) == "--") {
      // Unlike the other failures, an unknown option also prints the usage text.
      fail("unknown option " + std::string(a) + "\n" + kUsage);
    } else {
      files.emplace_back(a);
    }
  }
  if (files.size() != 2)
    fail(std::string("expected an input and an output file\n") + kUsage);

  // No display is needed: draw off screen unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Built only after the platform variable is set, because Qt picks its platform when the
  // application object is constructed.
  QApplication app(argc, argv);
  try {
    for (const std::string &note : dravone::gui::RenderSpectrumFile(files[0], files[1], options))
      std::cerr << "dravone-plot: warning: " << note << "\n";
  } catch (const std::exception &e) {
    fail(e.what());
  }
  return 0;
}
