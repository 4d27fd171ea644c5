#include "plots/plot_render.h"

#include <QComboBox>
#include <QFileInfo>
#include <stdexcept>

#include "io/formats.h"
#include "io/text.h"
#include "plots/graph1d_form.h"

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

} // namespace

void RenderSpectrumFile(const std::string &input, const std::string &output,
                        const PictureOptions &options) {
  const QString suffix = QFileInfo(QString::fromStdString(output)).suffix().toLower();
  if (suffix != "png" && suffix != "pdf" && suffix != "svg")
    throw std::runtime_error("the picture " + output + " must end in .png, .pdf or .svg");
  if (options.width < 16 || options.height < 16 || options.width > 20000 || options.height > 20000)
    throw std::runtime_error("the picture size must lie between 16 and 20000 pixels");
  const FileFormat &format = readerFor(input, options.from);
  const std::vector<LoadedSpectrum> loaded = ReadWithFormat(format, input, BaseName(input));
  const LoadedSpectrum *curve = nullptr;
  for (const LoadedSpectrum &s : loaded)
    if (s.dimension == 1 && !curve)
      curve = &s;
  if (!curve)
    throw std::runtime_error(input + " holds no 1D spectrum; pictures of 2D and 3D spectra are "
                                     "not drawn yet");

  Tgraph1dform window;
  window.resize(options.width, options.height);
  for (int k = 1; k < kSlots; ++k)
    window.selector(k)->setEditText(QString());
  window.selector(0)->setEditText(QString::fromStdString(curve->name));
  window.setLogX(options.logX);
  window.setLogY(options.logY); // both replot every curve
  window.resetCursors();
  if (!window.savePicture(QString::fromStdString(output), options.width, options.height))
    throw std::runtime_error("cannot write " + output);
}

} // namespace dravone::gui
