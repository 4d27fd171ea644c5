#include "plots/plot_render.h"

#include <QComboBox>
#include <QFileInfo>
#include <stdexcept>

#include "io/formats.h"
#include "io/text.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"
#include "ops/colour_map.h"
#include "plots/graph1d_form.h"
#include "plots/graph2d_form.h"

namespace dravone::gui {

namespace {

const FileFormat &readerFor(const std::string &input, const std::string &from) {
  if (!from.empty()) {
    const FileFormat *f = FindFormat(from);
    if (!f)
      throw std::runtime_error("unknown format \"" + from + "\" (see dravone-convert --formats)");
    if (!f->read)
      throw std::runtime_error("the format \"" + from + "\" cannot be read");
    return *f;
  }
  // By the extension when it decides, else by the file's first bytes.
  return ChooseReader(input);
}

int paletteIndex(const std::string &palette) {
  for (int n = 0; n < kPaletteCount; ++n)
    if (palette == std::to_string(n) ||
        SameName(palette, kPaletteNames[static_cast<std::size_t>(n)]))
      return n;
  throw std::runtime_error(
      "unknown palette \"" + palette +
      "\" (0..7 or Gray, Rainbow, MultiColor, Red, Green, Blue, Purple, Custom)");
}

void renderImage(const std::string &name, const std::string &output,
                 const PictureOptions &options) {
  const int palette = paletteIndex(options.palette);
  Tgraph2DForm window;
  window.setPalette(palette);
  // Automatic Z as the window starts, on the chosen scale; then the typed limits.
  window.setZLog(options.logZ);
  window.showSpectrum(name);
  if (options.zmin || options.zmax)
    window.setZLimits(options.zmin.value_or(window.zmin()), options.zmax.value_or(window.zmax()));
  if (options.logZ && !(window.zmin() > 0 && window.zmax() > 0))
    throw std::runtime_error("a logarithmic Z scale needs limits above 0");
  window.eraseCursors(); // a picture of the map alone
  if (!window.savePicture(QString::fromStdString(output), options.width, options.height))
    throw std::runtime_error("cannot write " + output);
}

} // namespace

void RenderSpectrumFile(const std::string &input, const std::string &output,
                        const PictureOptions &options) {
  const QString suffix = QFileInfo(QString::fromStdString(output)).suffix().toLower();
  if (suffix != "png" && suffix != "pdf" && suffix != "svg")
    throw std::runtime_error("the picture " + output + " must end in .png, .pdf or .svg");
  const bool sized = options.width != 0 || options.height != 0;
  if (sized && (options.width < 16 || options.height < 16 || options.width > 20000 ||
                options.height > 20000))
    throw std::runtime_error("the picture size must lie between 16 and 20000 pixels");
  // The picture's 32-bit pixels are held against the memory budget before
  // the file is read, so that a picture that cannot be made is refused at once.
  const std::size_t width = sized ? static_cast<std::size_t>(options.width) : 800;
  const std::size_t height = sized ? static_cast<std::size_t>(options.height) : 600;
  const MemoryReservation picture(width * height, 4,
                                  "the picture of " + std::to_string(width) + "x" +
                                      std::to_string(height) + " pixels");
  const FileFormat &format = readerFor(input, options.from);
  const std::vector<LoadedSpectrum> loaded = ReadWithFormat(format, input, BaseName(input));
  const LoadedSpectrum *chosen = nullptr;
  for (const LoadedSpectrum &s : loaded)
    if ((s.dimension == 1 || s.dimension == 2) && !chosen)
      chosen = &s;
  if (!chosen)
    throw std::runtime_error(input + " holds no 1D or 2D spectrum; pictures of 3D spectra are "
                                     "not drawn yet");
  if (chosen->dimension == 2) {
    // The map's bitmap, one pixel per cell, and either the map scaled to the
    // picture or, unsized, a picture of the map's own size.
    const spectre *map = Workspace2D().find(chosen->name);
    const std::size_t cells =
        map ? static_cast<std::size_t>(map->nx()) * static_cast<std::size_t>(map->ny()) : 0;
    const MemoryReservation drawing(2 * cells + (sized ? width * height : 0), 4,
                                    "the bitmap of the map " + chosen->name);
    renderImage(chosen->name, output, options);
    return;
  }

  Tgraph1dform window;
  window.resize(static_cast<int>(width), static_cast<int>(height));
  for (int k = 1; k < kSlots; ++k)
    window.selector(k)->setEditText(QString());
  window.selector(0)->setEditText(QString::fromStdString(chosen->name));
  window.setLogX(options.logX);
  window.setLogY(options.logY); // both replot every curve
  window.resetCursors();
  if (!window.savePicture(QString::fromStdString(output), static_cast<int>(width),
                          static_cast<int>(height)))
    throw std::runtime_error("cannot write " + output);
}

} // namespace dravone::gui
