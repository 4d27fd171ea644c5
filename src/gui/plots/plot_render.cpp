#include "plots/plot_render.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <stdexcept>
#include <tuple>
#include <zlib.h>

#include "io/formats.h"
#include "io/text.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"
#include "ops/colour_map.h"
#include "plots/graph1d_form.h"

namespace dravone::gui {

namespace {

constexpr int kStripWidth = 18;
constexpr int kLabelGap = 3;    // between the strip and its labels
constexpr int kMapGap = 6;      // between the map and the strip
constexpr int kMinHeight = 160; // of a picture at the map's own resolution
constexpr double kLabelPoints = 7.5;

// zlib level of the PNG files. On a noisy 2048 x 2048 detector map level 1
// writes files within a tenth of level 6 at a fifth of its time; smooth maps
// (a few hundred kilobytes either way) lose more but stay small.
constexpr int kPngLevel = 1;

QFont LabelFont() {
  QFont f;
  f.setPointSizeF(kLabelPoints);
  return f;
}

// Where a text whose top left is at `topLeft` puts its ink: its advance and
// its glyphs' own extent, which may reach a little beyond it.
QRectF TextBox(const QFontMetricsF &fm, const QString &text, QPointF topLeft) {
  const QRectF advance(0, 0, fm.horizontalAdvance(text), fm.height());
  const QRectF ink = fm.boundingRect(text).translated(0, fm.ascent());
  return advance.united(ink).translated(topLeft);
}

// Big-endian 32 bits, as PNG stores its numbers.
void PutU32(QByteArray &out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

bool WriteChunk(QFile &f, const char type[4], const unsigned char *data, std::size_t size) {
  QByteArray head;
  PutU32(head, static_cast<std::uint32_t>(size));
  head.append(type, 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
  if (size > 0)
    crc = crc32(crc, data, static_cast<uInt>(size));
  QByteArray tail;
  PutU32(tail, static_cast<std::uint32_t>(crc));
  return f.write(head) == head.size() &&
         (size == 0 || f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) ==
                           static_cast<qint64>(size)) &&
         f.write(tail) == tail.size();
}

// Fills `row` (width pixels, 0xAARRGGBB) with row y of a picture.
using RowSource = std::function<void(int y, QRgb *row)>;

// An 8-bit RGB PNG of a width x height picture given row by row. Qt's
// writer tries every row filter and deflates at its default level, which
// takes longer than painting a large map; colour-map pixels are palette
// entries without arithmetic relations between neighbours, so rows are
// stored unfiltered (filtering makes noisy maps larger) and deflated at
// kPngLevel.
bool WritePng(int width, int height, const RowSource &source, const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  QByteArray header;
  PutU32(header, static_cast<std::uint32_t>(width));
  PutU32(header, static_cast<std::uint32_t>(height));
  header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, row filters, no interlace
  if (f.write(signature, 8) != 8 ||
      !WriteChunk(f, "IHDR", reinterpret_cast<const unsigned char *>(header.constData()),
                  static_cast<std::size_t>(header.size())))
    return false;
  z_stream z{};
  if (deflateInit(&z, kPngLevel) != Z_OK)
    return false;
  const auto w = static_cast<std::size_t>(width);
  std::vector<QRgb> pixels(w);
  std::vector<unsigned char> row(1 + 3 * w), out(std::size_t{1} << 17);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    source(y, pixels.data());
    row[0] = 0; // filter type None
    for (std::size_t x = 0; x < w; ++x) {
      row[1 + 3 * x] = static_cast<unsigned char>(qRed(pixels[x]));
      row[2 + 3 * x] = static_cast<unsigned char>(qGreen(pixels[x]));
      row[3 + 3 * x] = static_cast<unsigned char>(qBlue(pixels[x]));
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      if (deflate(&z, flush) == Z_STREAM_ERROR)
        ok = false;
      const std::size_t made = out.size() - z.avail_out;
      if (ok && made > 0)
        ok = WriteChunk(f, "IDAT", out.data(), made);
    } while (ok && z.avail_out == 0);
  }
  deflateEnd(&z);
  return ok && WriteChunk(f, "IEND", nullptr, 0) && f.flush();
}

// Where the map goes in a picture `target` whose scale column is `column` wide.
QSize MapSizeIn(const QRect &target, const MapPicture &m, int column, bool ownSize) {
  if (ownSize)
    return m.map.size();
  return m.map.size().scaled(std::max(1, target.width() - column - kMapGap), target.height(),
                             Qt::KeepAspectRatio);
}

// The picture but the map, which is left white at `mapArea`.
void PaintAroundMap(QPainter &p, const QRect &target, const MapPicture &m, const QRect &mapArea,
                    int column) {
  p.fillRect(target, Qt::white);
  const int stripHeight = std::max(mapArea.height(), std::min(target.height(), kMinHeight)) - 8;
  const QRect strip(mapArea.right() + 1 + kMapGap, target.top() + 4, column,
                    std::max(1, stripHeight));
  DrawColourScale(p, strip, target, m.palette, m.zmin, m.zmax, m.logZ);
}

// The PNG of a picture whose 8-bit level map sits at its own size in the
// top left corner. Only the part right of the map is painted; the map's rows
// go to the file straight through its colour table. A large map so needs no
// 32-bit copy, whose fresh memory costs more than the rest of the painting.
bool WriteLevelMapPng(const MapPicture &m, int w, int h, const QString &file) {
  const QImage &levels = m.map;
  const int mapW = levels.width(), mapH = levels.height();
  QImage side(std::max(1, w - mapW), h, QImage::Format_RGB32);
  if (side.isNull())
    return false;
  {
    QPainter p(&side);
    p.translate(-mapW, 0);
    const int column = ColourScaleWidth(side, m.zmin, m.zmax, m.logZ);
    PaintAroundMap(p, QRect(0, 0, w, h), m, QRect(0, 0, mapW, mapH), column);
  }
  const QList<QRgb> table = levels.colorTable();
  std::array<QRgb, 256> colour{};
  for (std::size_t k = 0; k < colour.size(); ++k)
    colour[k] = k < static_cast<std::size_t>(table.size()) ? table[static_cast<qsizetype>(k)]
                                                           : qRgb(0, 0, 0);
  const auto source = [&](int y, QRgb *row) {
    if (y < mapH) {
      const uchar *cells = levels.constScanLine(y);
      for (int x = 0; x < mapW; ++x)
        row[x] = colour[cells[x]];
    } else {
      std::fill(row, row + mapW, qRgb(255, 255, 255));
    }
    const auto *right = reinterpret_cast<const QRgb *>(side.constScanLine(y));
    std::copy(right, right + (w - mapW), row + mapW);
  };
  return WritePng(w, h, source, file);
}

} // namespace

int ColourScaleWidth(const QPaintDevice &metrics, double zmin, double zmax, bool log) {
  const QFontMetricsF fm(LabelFont(), &metrics);
  double widest = 0;
  for (const dravone::ScaleLabel &l : ColourScaleLabels(zmin, zmax, log, 256))
    widest = std::max(widest, TextBox(fm, QString::fromStdString(l.text), {}).right());
  return kStripWidth + kLabelGap + static_cast<int>(std::ceil(widest)) + 1;
}

void DrawColourScale(QPainter &p, const QRect &area, const QRect &bounds, const Palette &palette,
                     double zmin, double zmax, bool log) {
  const int h = area.height();
  if (h <= 0)
    return;
  for (int k = 0; k < 256; ++k) {
    const int top = area.top() + static_cast<int>(std::floor((255 - k) * h / 256.0));
    const int bottom = area.top() + static_cast<int>(std::floor((256 - k) * h / 256.0));
    p.fillRect(QRect(area.left(), top, kStripWidth, std::max(1, bottom - top)),
               QColor::fromRgb(palette[static_cast<std::size_t>(k)]));
  }
  p.save();
  const QFont font = LabelFont();
  p.setFont(font);
  p.setPen(Qt::black);
  const QFontMetricsF fm(font, p.device());
  const QRectF room(bounds);
  const std::array<dravone::ScaleLabel, 5> labels = ColourScaleLabels(zmin, zmax, log, h);
  std::vector<QRectF> placed;
  // The limits first, then the middle, then the quarters: on a short strip
  // the labels that would run into one already placed give way.
  for (const std::size_t n : {0u, 4u, 2u, 1u, 3u}) {
    const QString text = QString::fromStdString(labels[n].text);
    const QPointF at(area.left() + kStripWidth + kLabelGap, area.top() + labels[n].y);
    const QRectF asLaidOut = TextBox(fm, text, at);
    QRectF box = asLaidOut;
    if (box.bottom() > room.bottom())
      box.translate(0, room.bottom() - box.bottom());
    if (box.top() < room.top())
      box.translate(0, room.top() - box.top());
    if (box.height() > room.height() || box.right() > room.right() || box.left() < room.left())
      continue;
    const QRectF spaced = box.adjusted(0, -1, 0, 1);
    if (std::any_of(placed.begin(), placed.end(),
                    [&](const QRectF &other) { return other.intersects(spaced); }))
      continue;
    placed.push_back(box);
    p.drawText(QPointF(at.x(), at.y() + (box.top() - asLaidOut.top()) + fm.ascent()), text);
  }
  p.restore();
}

void PaintMapPicture(QPainter &p, const QRect &target, const MapPicture &m, bool ownSize) {
  p.save();
  const int column = ColourScaleWidth(*p.device(), m.zmin, m.zmax, m.logZ);
  const QRect mapArea(target.topLeft(), MapSizeIn(target, m, column, ownSize));
  PaintAroundMap(p, target, m, mapArea, column);
  p.setRenderHint(QPainter::SmoothPixmapTransform, m.smooth);
  // PDF pages otherwise carry the map as JPEG, which shifts every pixel.
  p.setRenderHint(QPainter::LosslessImageRendering, true);
  p.drawImage(mapArea, m.map);
  p.restore();
}

QSize MapPictureSize(const MapPicture &m) {
  // Files are drawn at 72 dots per inch, as a fresh image is.
  const QImage probe(1, 1, QImage::Format_RGB32);
  const int column = ColourScaleWidth(probe, m.zmin, m.zmax, m.logZ);
  return {m.map.width() + kMapGap + column, std::max(m.map.height(), kMinHeight)};
}

bool SaveMapPicture(const MapPicture &m, const QString &file, int w, int h) {
  const QString ext = QFileInfo(file).suffix().toLower();
  const bool ownSize = w <= 0 || h <= 0;
  if (ownSize) {
    const QSize size = MapPictureSize(m);
    w = size.width();
    h = size.height();
  }
  if (ext == "png") {
    if (ownSize && m.map.format() == QImage::Format_Indexed8 && m.map.width() < w &&
        m.map.height() <= h)
      return WriteLevelMapPng(m, w, h, file);
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
      return false;
    {
      QPainter p(&img);
      PaintMapPicture(p, img.rect(), m, ownSize);
    }
    const auto source = [&](int y, QRgb *row) {
      const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
      std::copy(line, line + w, row);
    };
    return WritePng(w, h, source, file);
  }
  if (ext == "pdf") {
    QPdfWriter pdf(file);
    pdf.setResolution(72);
    pdf.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setCreator("Dravone");
    QPainter p;
    if (!p.begin(&pdf))
      return false;
    PaintMapPicture(p, QRect(0, 0, w, h), m, ownSize);
    return p.end();
  }
  if (ext == "svg") {
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(w, h));
    svg.setViewBox(QRect(0, 0, w, h));
    svg.setTitle("Graph2D");
    QPainter p;
    if (!p.begin(&svg))
      return false;
    PaintMapPicture(p, QRect(0, 0, w, h), m, ownSize);
    return p.end();
  }
  return false;
}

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

// The 2D window's picture of a spectrum just shown: automatic Z on the
// chosen scale, then the typed limits; the level map through the palette,
// one pixel per cell, no cursor lines. The level map is drawn straight from
// its 8 bits, without the window around it.
void renderImage(const spectre &s, const std::string &output, const PictureOptions &options) {
  const int palette = paletteIndex(options.palette.value_or("Red"));
  if (s.nx() <= 0 || s.ny() <= 0 || s.nz() <= 0)
    throw std::runtime_error("the image " + s.nom + " holds no point");
  MapPicture m;
  m.palette = BuildPalette(static_cast<PaletteKind>(palette), false);
  m.logZ = options.logZ;
  std::tie(m.zmin, m.zmax) = AutoZRange(s, m.logZ);
  m.zmin = options.zmin.value_or(m.zmin);
  m.zmax = options.zmax.value_or(m.zmax);
  if (m.logZ && !(m.zmin > 0 && m.zmax > 0))
    throw std::runtime_error("a logarithmic Z scale needs limits above 0");
  QImage levels(s.nx(), s.ny(), QImage::Format_Indexed8);
  if (levels.isNull())
    throw std::runtime_error("the image " + s.nom + " is too large to be drawn");
  std::vector<std::size_t> nonFinite;
  PaintLevels(
      s, m.zmin, m.zmax, m.logZ,
      std::span<std::uint8_t>(levels.bits(), static_cast<std::size_t>(levels.sizeInBytes())),
      static_cast<std::size_t>(levels.bytesPerLine()), nullptr, &nonFinite);
  levels.setColorTable(QList<QRgb>(m.palette.begin(), m.palette.end()));
  m.map = std::move(levels);
  // NaN and infinite cells in the window's colour of their own: the 256
  // palette entries are all taken, so such a map is drawn in full colour.
  if (!nonFinite.empty()) {
    m.map = m.map.convertToFormat(QImage::Format_RGB32);
    const QRgb bad = NonFiniteColour(static_cast<PaletteKind>(palette));
    for (std::size_t n : nonFinite)
      m.map.setPixel(static_cast<int>(n % static_cast<std::size_t>(s.nx())),
                     static_cast<int>(n / static_cast<std::size_t>(s.nx())), bad);
  }
  if (!SaveMapPicture(m, QString::fromStdString(output), options.width, options.height))
    throw std::runtime_error("cannot write " + output);
}

std::string ignored(const char *option, const char *what) {
  return std::string(option) + " does not apply to " + what + "; ignored";
}

} // namespace

std::vector<std::string> RenderSpectrumFile(const std::string &input, const std::string &output,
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
  std::vector<std::string> notes;
  if (chosen->dimension == 2) {
    if (options.logX)
      notes.push_back(ignored("--log-x", "an image"));
    if (options.logY)
      notes.push_back(ignored("--log-y", "an image"));
    const spectre *s = Workspace2D().find(chosen->name);
    if (!s)
      throw std::runtime_error(input + ": the image " + chosen->name + " was not kept");
    // The map's levels, one byte per cell, and either the map scaled to the
    // picture or, unsized, a picture of the map's own size.
    const std::size_t cells = static_cast<std::size_t>(s->nx()) * static_cast<std::size_t>(s->ny());
    const MemoryReservation drawing(2 * cells + (sized ? width * height : 0), 4,
                                    "the bitmap of the map " + chosen->name);
    renderImage(*s, output, options);
    return notes;
  }
  if (options.palette)
    notes.push_back(ignored("--palette", "a curve"));
  if (options.logZ)
    notes.push_back(ignored("--zlog", "a curve"));
  if (options.zmin)
    notes.push_back(ignored("--zmin", "a curve"));
  if (options.zmax)
    notes.push_back(ignored("--zmax", "a curve"));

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
  return notes;
}

} // namespace dravone::gui
