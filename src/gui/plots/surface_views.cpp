/*
 * Turns surface and volume data into pictures on screen. ColourScale places each value at 0..1
 * along a linear or logarithmic range and gives its palette colour, and the contour map, the
 * legends and the 3D textures all read colours through it. ContourView draws a 2D map from a
 * texture of one texel per point, with axes, a legend, cursors, drag-to-zoom and drag-for-section.
 * SurfaceChart and VolumeChart create their OpenGL graph lazily on first show, and their setters
 * only store state until then. Afterwards SurfaceChart::apply sends a reduced mesh to a
 * Q3DSurface, and VolumeChart rebuilds an 8-bit indexed texture (BuildVolumeTexture) once per
 * batch of changes through a queued call.
 */
#include "plots/surface_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QVBoxLayout>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DLight>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QCustom3DVolume>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace dravone::gui {

// ---------------------------------------------------------------- colours

double ColourScale::position(double v) const {
  // Maps v onto lo..hi as 0..1. Log example: lo 1, hi 100, v 10 gives a 0, b 2, x 1, t 0.5. Linear
  // example: lo 0, hi 10, v 15 gives 1.5, clamped to 1.
  double a = lo, b = hi, x = v;
  if (log) {
    // Zero, negative and NaN values have no place on a log scale; the NaN makes colour() paint
    // them white.
    if (!(v > 0))
      return std::nan("");
    // A range reaching 0 or below starts at a small positive value.
    b = hi > 0 ? std::log10(hi) : 0;
    // lo ≤ 0 starts six decades below hi: hi 1000 gives b 3, a −3; hi ≤ 0 as well gives −6..0.
    a = lo > 0 ? std::log10(lo) : b - 6;
    x = std::log10(v);
  }
  // An empty or reversed range puts every value at mid-scale; a NaN value passes through as NaN.
  double t = b > a ? (x - a) / (b - a) : 0.5;
  if (std::isnan(t))
    return t;
  t = std::clamp(t, 0.0, 1.0);
  return inverted ? 1 - t : t;
}

// A NaN position becomes white; otherwise the palette colour is made opaque by setting the alpha
// byte.
QRgb ColourScale::colour(double v) const {
  const double t = position(v);
  if (std::isnan(t))
    return qRgb(255, 255, 255);
  return 0xFF000000u | PaletteColour(SurfacePalette(palette), t);
}

namespace {

QColor FromRgb(std::uint32_t rgb) { return QColor::fromRgb(rgb); }

QLinearGradient PaletteGradient(const ColourScale &s) {
  // Nine stops at k/8, spread along the gradient's (mostly vertical) line; the palette row must
  // hold at least nine colours.
  QLinearGradient g(0, 0, 1, 100);
  const auto row = SurfacePalette(s.palette);
  for (int k = 0; k < 9; ++k) {
    // On an inverted scale the stops swap ends, so palette colour 0 sits at the top.
    const double at = s.inverted ? 1 - k / 8.0 : k / 8.0;
    g.setColorAt(at, FromRgb(row[static_cast<std::size_t>(k)]));
  }
  return g;
}

// Formats the values through ScaleLabels, keeping their order, so text[k] belongs to values[k].
QStringList Labels(const std::vector<double> &values) {
  QStringList out;
  for (const std::string &s : ScaleLabels(values))
    out << QString::fromStdString(s);
  return out;
}

// Where value v stands on a scale from lo to hi, 0..1 (logarithmic or not).
double ScaleFraction(const ColourScale &s, double v, double a, double b) {
  // a and b must already be in log10 units when the scale is logarithmic. Example: a 0, b 2, v 10
  // gives 0.5.
  const double x = s.log ? std::log10(v) : v;
  return b > a ? (x - a) / (b - a) : 0.5;
}

} // namespace

// Labels for a legend bar of `height` pixels, each with its fraction 0..1 up the bar. Non-finite
// limits give none; equal or reversed limits give one label, lo, at mid-height.
std::vector<LegendLabel> LegendLabels(const ColourScale &scale, int height,
                                      const QFontMetrics &fm) {
  std::vector<LegendLabel> out;
  const double lo = scale.lo, hi = scale.hi;
  if (!std::isfinite(lo) || !std::isfinite(hi))
    return out;
  if (!(hi > lo)) {
    out.push_back({lo, QString::fromStdString(GeneralNumber(lo, 6)), 0.5});
    return out;
  }
  // The ends, then the round values that keep a free line around every label.
  double a = lo, b = hi;
  std::vector<double> inner;
  // How many round values to ask for: one per three text lines. Example: height 300, text 15 px
  // gives 300 / 45 = 6.
  const int room = std::max(1, height / (3 * std::max(fm.height(), 1)));
  // Only integer exponents survive, so a log legend labels powers of ten between its ends.
  if (scale.log) {
    b = hi > 0 ? std::log10(hi) : 0;
    a = lo > 0 ? std::log10(lo) : b - 6;
    for (double d : RoundTicks(a, b, room))
      if (d == std::round(d))
        inner.push_back(std::pow(10.0, d));
  } else {
    inner = RoundTicks(lo, hi, room);
  }
  // The fraction of the bar that 1.5 text lines take: 15 px text on 300 px gives 0.075. A bar of
  // height 0 gives 1, so only the ends remain.
  const double line = height > 0 ? 1.5 * fm.height() / height : 1;
  // The bottom label is lo, or 10^a when a log scale starts at or below 0.
  std::vector<double> values{scale.log && !(lo > 0) ? std::pow(10.0, a) : lo};
  double last = 0;
  for (double v : inner) {
    const double f = ScaleFraction(scale, v, a, b);
    if (f >= last + line && f <= 1 - line) {
      values.push_back(v);
      last = f;
    }
  }
  // hi is always the top label, so a valid range has at least two labels.
  values.push_back(hi);
  const QStringList text = Labels(values);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double f = std::clamp(ScaleFraction(scale, values[k], a, b), 0.0, 1.0);
    // The bar's colours follow an inversion, so the values keep their place.
    out.push_back({values[k], text[static_cast<qsizetype>(k)], f});
  }
  return out;
}

// Widest label text for a bar of this height; callers reserve this room right of the bar.
int LegendLabelWidth(const ColourScale &scale, int height, const QFontMetrics &fm) {
  int w = 0;
  for (const LegendLabel &l : LegendLabels(scale, height, fm))
    w = std::max(w, fm.horizontalAdvance(l.text));
  return w;
}

// Bars under 4 pixels tall are not drawn at all.
void PaintColourLegend(QPainter &p, const QRect &bar, const ColourScale &scale,
                       const QString &caption) {
  if (bar.height() < 4)
    return;
  for (int y = 0; y < bar.height(); ++y) {
    // t runs from 1 on the top row to 0 on the bottom: with 101 rows, row 50 gets 0.5.
    const double t = 1.0 - static_cast<double>(y) / std::max(bar.height() - 1, 1);
    const double pos = scale.inverted ? 1 - t : t;
    p.setPen(FromRgb(PaletteColour(SurfacePalette(scale.palette), pos)));
    p.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
  }
  p.setPen(Qt::black);
  // Shrunk by one pixel so that QRect's inclusive right and bottom edges fall inside the bar.
  p.drawRect(bar.adjusted(0, 0, -1, -1));
  const QFontMetrics fm = p.fontMetrics();
  for (const LegendLabel &l : LegendLabels(scale, bar.height(), fm)) {
    // Fraction 0 at the bottom row, 1 at the top row, the same rows the colours used.
    const double y = bar.bottom() - l.at * (bar.height() - 1);
    p.drawLine(QPointF(bar.right() + 1, y), QPointF(bar.right() + 3, y));
    // Offsetting the baseline by half of ascent minus descent centres the text on its tick.
    p.drawText(QPointF(bar.right() + 5, y + (fm.ascent() - fm.descent()) / 2.0), l.text);
  }
  p.save();
  // The caption is turned to read upward, centred on the bar and standing just left of it.
  p.translate(bar.left() - 4 - fm.descent(), bar.center().y() + fm.horizontalAdvance(caption) / 2);
  p.rotate(-90);
  p.drawText(0, 0, caption);
  p.restore();
}

// ---------------------------------------------------------------- contour view

ContourView::ContourView(QWidget *parent) : QWidget(parent) {
  setMouseTracking(false);
  setMinimumSize(200, 160);
  // paintEvent fills the whole widget white first, so Qt need not clear it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Only pointers are kept: the data must stay valid while the view may paint. New data also resets
// the zoom.
void ContourView::setData(const SurfaceData *data, const spectre *image) {
  data_ = data;
  image_ = image;
  window_ = fullWindow();
  renderImage();
  layoutMap();
  update();
}

void ContourView::setScale(const ColourScale &s) {
  // Most settings leave the colours as they are: the picture is kept then.
  if (s == scale_ && !picture_.isNull())
    return;
  // Label widths depend only on the limits and log mode, so only those changes move the map's
  // layout.
  const bool labels = s.lo != scale_.lo || s.hi != scale_.hi || s.log != scale_.log;
  scale_ = s;
  renderImage();
  if (labels)
    layoutMap();
  update();
}

void ContourView::setLegend(bool on, LegendPlace place) {
  legend_ = on;
  place_ = place;
  layoutMap();
  update();
}

void ContourView::setAspect(double factor) {
  aspect_ = factor;
  layoutMap();
  update();
}

void ContourView::setGrid(bool on) {
  grid_ = on;
  update();
}

void ContourView::setHeightLine(bool on, double level) {
  heightLine_ = on;
  level_ = level;
  update();
}

void ContourView::setTitles(const QString &x, const QString &y, const QString &figure) {
  xTitle_ = x;
  yTitle_ = y;
  figure_ = figure;
  update();
}

void ContourView::setCursor(int cursor, std::optional<QPointF> at) {
  // Cursor 2 goes into slot 1; any other number goes into slot 0.
  cursors_[cursor == 2 ? 1 : 0] = at;
  update();
}

void ContourView::forgetCursors() {
  cursors_ = {};
  update();
}

void ContourView::resetZoom() {
  window_ = fullWindow();
  layoutMap();
  update();
}

// Row 0 of the matrix holds x coordinates (i 1..nx) and column 0 holds y (j 1..ny). Without data,
// a unit square.
QRectF ContourView::fullWindow() const {
  if (!data_ || data_->linear.nx() < 1 || data_->linear.ny() < 1)
    return QRectF(0, 0, 1, 1);
  const SurfaceMatrix &m = data_->linear;
  const double x0 = m.at(1, 0), x1 = m.at(m.nx(), 0);
  const double y0 = m.at(0, 1), y1 = m.at(0, m.ny());
  QRectF r(QPointF(std::min(x0, x1), std::min(y0, y1)),
           QPointF(std::max(x0, x1), std::max(y0, y1)));
  // A single row or column still gets a visible extent.
  if (r.width() <= 0)
    r.adjust(-0.5, 0, 0.5, 0);
  // A single row or column is widened by half a unit each way: x = 3 gives 2.5..3.5.
  if (r.height() <= 0)
    r.adjust(0, -0.5, 0, 0.5);
  return r;
}

void ContourView::renderImage() {
  // Cleared first, so missing data leaves the view showing "No data".
  picture_ = QImage();
  if (!data_ || data_->linear.nx() < 1 || data_->linear.ny() < 1)
    return;
  const SurfaceMatrix &m = data_->linear;
  // One texel per point; x to the right, y upward. Colours come from a table
  // of 4096 steps along the scale, which no screen tells from the exact ones.
  constexpr int kSteps = 4096;
  // kSteps + 1 entries, so t = 1 reaches index 4096; t = 0.25 uses entry 1024.
  std::vector<QRgb> table(kSteps + 1);
  const auto row = SurfacePalette(scale_.palette);
  for (int k = 0; k <= kSteps; ++k)
    table[static_cast<std::size_t>(k)] = 0xFF000000u | PaletteColour(row, double(k) / kSteps);
  const QRgb blank = qRgb(255, 255, 255);
  picture_ = QImage(m.nx(), m.ny(), QImage::Format_RGB32);
  for (int j = 0; j < m.ny(); ++j) {
    // y index 0 is written to the last scanline, so y grows upward on screen.
    auto *line = reinterpret_cast<QRgb *>(picture_.scanLine(m.ny() - 1 - j));
    for (int i = 0; i < m.nx(); ++i) {
      const double t = scale_.position(m.at(i + 1, j + 1));
      // Points without a position (NaN, or ≤ 0 on a log scale) are white.
      line[i] = std::isnan(t) ? blank : table[static_cast<std::size_t>(std::lround(t * kSteps))];
    }
  }
  // Axes running backwards are drawn forwards.
  if (m.at(1, 0) > m.at(m.nx(), 0))
    picture_.mirror(true, false);
  if (m.at(0, 1) > m.at(0, m.ny()))
    picture_.mirror(false, true);
}

QRect ContourView::legendBar() const {
  // The bar fills the height left between the legend place's top and bottom margins.
  const int h = height() - place_.top - place_.bottom;
  // The labels stand right of the bar: when they need more room than the
  // bar's place leaves, the bar moves left.
  const int labels = LegendLabelWidth(scale_, h, fontMetrics()) + 8;
  const int fromRight = std::max(place_.fromRight, place_.width + labels);
  return {width() - fromRight, place_.top, place_.width, h};
}

void ContourView::layoutMap() {
  const QFontMetrics fm = fontMetrics();
  // Room for the legend and its caption at the right, for the y labels and
  // title at the left.
  const int right = legend_ ? width() - legendBar().left() + fm.height() + 8 : 12;
  int labels = 0;
  // The y label widths are estimated with the tick count paintEvent will use: 72 is the 28 + 44
  // pixels of top and bottom margin.
  for (const QString &t :
       Labels(RoundTicks(window_.top(), window_.bottom(), std::max(2, (height() - 72) / 40))))
    labels = std::max(labels, fm.horizontalAdvance(t));
  const int left = std::max(62, labels + fm.height() + 14);
  const QRectF area(QPointF(left, 28), QPointF(width() - right, height() - 44));
  // Too small to lay out: the map takes the bare area and the aspect is skipped.
  if (area.width() < 10 || area.height() < 10) {
    map_ = area;
    return;
  }
  // Aspect factor 1 draws x and y units alike; the factor stretches y.
  double ratio = window_.width() > 0 ? aspect_ * window_.height() / window_.width() : 1;
  ratio = std::clamp(ratio, 0.02, 50.0);
  double w = area.width(), h = w * ratio;
  if (h > area.height()) {
    h = area.height();
    w = h / ratio;
  }
  // Left-aligned, centred vertically in the free area.
  map_ = QRectF(area.left(), area.top() + (area.height() - h) / 2, w, h);
}

// Inverse of toPixel. Pixel y grows downward, so y is measured up from the map's bottom. Example:
// map left 62, width 400, window 0..100: pixel x 262 gives 50.
QPointF ContourView::toData(const QPointF &pixel) const {
  const double fx = (pixel.x() - map_.left()) / map_.width();
  const double fy = (map_.bottom() - pixel.y()) / map_.height();
  return {window_.left() + fx * window_.width(), window_.top() + fy * window_.height()};
}

QPointF ContourView::toPixel(const QPointF &data) const {
  const double fx = (data.x() - window_.left()) / window_.width();
  const double fy = (data.y() - window_.top()) / window_.height();
  return {map_.left() + fx * map_.width(), map_.bottom() - fy * map_.height()};
}

void ContourView::resizeEvent(QResizeEvent *) { layoutMap(); }

void ContourView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (picture_.isNull()) {
    p.drawText(rect(), Qt::AlignCenter, "No data");
    return;
  }
  // The part of the picture inside the data window (one texel per point, the
  // texel centred on its point).
  const QRectF full = fullWindow();
  // Texel size in data units. The full extent spans the centres of the first and last texels,
  // which is n − 1 steps: x 0..10 over 11 points gives 1.
  const double tx = full.width() / std::max(picture_.width() - 1, 1);
  const double ty = full.height() / std::max(picture_.height() - 1, 1);
  // The source rectangle in texel units. Texel k covers k..k+1 and has its centre on point k,
  // hence the + 0.5. Rows count from the top, that is from the largest y. At full view this gives
  // 0.5 to n − 0.5.
  const QRectF texels((window_.left() - full.left()) / tx + 0.5,
                      (full.bottom() - window_.bottom()) / ty + 0.5, window_.width() / tx,
                      window_.height() / ty);
  p.save();
  // Keeps the zoomed image and the height line inside the map frame.
  p.setClipRect(map_);
  p.drawImage(map_, picture_, texels);
  p.setRenderHint(QPainter::Antialiasing);
  if (heightLine_ && data_) {
    p.setPen(QPen(Qt::black, 1.5));
    for (const LineSegment &s : HeightLine(data_->linear, level_))
      p.drawLine(toPixel({s.x1, s.y1}), toPixel({s.x2, s.y2}));
  }
  p.restore();

  // Axes, ticks and titles.
  p.setPen(Qt::black);
  p.drawRect(map_);
  const QFontMetrics fm = p.fontMetrics();
  // Fewer x ticks when their labels would touch.
  std::vector<double> xt;
  // Starts with one x tick per 70 pixels (at least 2) and asks for fewer until they fit. Example:
  // width 400, widest label 40: 5 ticks need 240 ≤ 440.
  for (int count = std::max(2, int(map_.width() / 70)); count >= 1; --count) {
    xt = RoundTicks(window_.left(), window_.right(), count);
    int widest = 0;
    for (const QString &t : Labels(xt))
      widest = std::max(widest, fm.horizontalAdvance(t));
    // Stops when the labels fit or fewer than two ticks remain.
    if (xt.size() < 2 || (widest + 8) * double(xt.size()) <= map_.width() + widest)
      break;
  }
  const QStringList xLabels = Labels(xt);
  for (std::size_t k = 0; k < xt.size(); ++k) {
    const double x = toPixel({xt[k], window_.top()}).x();
    if (grid_)
      p.drawLine(QPointF(x, map_.top()), QPointF(x, map_.bottom()));
    p.drawLine(QPointF(x, map_.bottom()), QPointF(x, map_.bottom() + 4));
    const QString s = xLabels[static_cast<qsizetype>(k)];
    p.drawText(QPointF(x - fm.horizontalAdvance(s) / 2.0, map_.bottom() + 5 + fm.ascent()), s);
  }
  const std::vector<double> yt =
      RoundTicks(window_.top(), window_.bottom(), std::max(2, int(map_.height() / 40)));
  const QStringList yLabels = Labels(yt);
  for (std::size_t k = 0; k < yt.size(); ++k) {
    const double y = toPixel({window_.left(), yt[k]}).y();
    if (grid_)
      p.drawLine(QPointF(map_.left(), y), QPointF(map_.right(), y));
    p.drawLine(QPointF(map_.left() - 4, y), QPointF(map_.left(), y));
    const QString s = yLabels[static_cast<qsizetype>(k)];
    // Labels are right-aligned six pixels left of the axis and centred on their tick.
    p.drawText(QPointF(map_.left() - 6 - fm.horizontalAdvance(s), y + fm.ascent() / 2.0 - 1), s);
  }
  p.drawText(QRectF(map_.left(), map_.bottom() + 6 + fm.height(), map_.width(), fm.height()),
             Qt::AlignHCenter, xTitle_);
  p.save();
  // The y title is turned to read upward, centred on the map, 12 pixels from the left edge.
  p.translate(12, map_.center().y() + fm.horizontalAdvance(yTitle_) / 2.0);
  p.rotate(-90);
  p.drawText(0, 0, yTitle_);
  p.restore();
  if (!figure_.isEmpty())
    p.drawText(QRectF(0, 4, width(), fm.height()), Qt::AlignHCenter, figure_);

  if (legend_)
    PaintColourLegend(p, legendBar(), scale_, "Intensity");

  // Cursors: red for 1, blue for 2, across the map.
  const QColor colours[2] = {Qt::red, Qt::blue};
  // Each cursor line is drawn only where it falls inside the map in its own direction.
  for (int c = 0; c < 2; ++c) {
    if (!cursors_[static_cast<std::size_t>(c)])
      continue;
    const QPointF at = toPixel(*cursors_[static_cast<std::size_t>(c)]);
    p.setPen(QPen(colours[c], 1, Qt::DashLine));
    if (at.x() >= map_.left() && at.x() <= map_.right())
      p.drawLine(QPointF(at.x(), map_.top()), QPointF(at.x(), map_.bottom()));
    if (at.y() >= map_.top() && at.y() <= map_.bottom())
      p.drawLine(QPointF(map_.left(), at.y()), QPointF(map_.right(), at.y()));
  }

  // Drag feedback.
  if (drag_ == Drag::Zoom) {
    // The zoom rectangle is dotted; the section line is drawn white and then black, so it shows on
    // any colour.
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(QRect(dragStart_, dragNow_).normalized());
  } else if (drag_ == Drag::Section) {
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(dragStart_, dragNow_);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(dragStart_, dragNow_);
  }
}

void ContourView::mousePressEvent(QMouseEvent *e) {
  dragStart_ = dragNow_ = e->position().toPoint();
  // Ctrl + left starts a zoom and Shift + left a section; Ctrl wins when both are held. Anything
  // else becomes a cursor click on release.
  if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier))
    drag_ = Drag::Zoom;
  else if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier))
    drag_ = Drag::Section;
  else
    drag_ = Drag::None;
}

void ContourView::mouseMoveEvent(QMouseEvent *e) {
  // Only drags repaint while the mouse moves.
  if (drag_ == Drag::None)
    return;
  dragNow_ = e->position().toPoint();
  update();
}

void ContourView::mouseReleaseEvent(QMouseEvent *e) {
  const QPoint end = e->position().toPoint();
  const Drag drag = drag_;
  // The drag ends before acting, so the repaints below draw no drag feedback.
  drag_ = Drag::None;
  if (drag == Drag::Zoom) {
    const QRect r = QRect(dragStart_, end).normalized();
    // A rectangle of 3 pixels or less in either direction counts as a click and shows the whole
    // map again.
    if (r.width() > 3 && r.height() > 3) {
      const QPointF a = toData(r.bottomLeft()), b = toData(r.topRight());
      window_ = QRectF(a, b).normalized();
    } else {
      window_ = fullWindow(); // a Ctrl click returns to the whole map
    }
    layoutMap();
    update();
    return;
  }
  if (drag == Drag::Section) {
    // One sample per screen pixel of the segment: a click gives fewer than 2.
    const double pixels = std::hypot(end.x() - dragStart_.x(), end.y() - dragStart_.y());
    const QPointF a = toData(dragStart_), b = toData(end);
    std::vector<SectionSample> samples;
    // Without an image the signal still fires, carrying no samples.
    if (image_)
      samples = CrossSection(*image_, a.x(), a.y(), b.x(), b.y(), static_cast<int>(pixels));
    update();
    emit crossSection(std::move(samples), b);
    return;
  }
  // Left click places cursor 1 and right click cursor 2; other buttons place nothing.
  if (e->button() == Qt::LeftButton)
    emit cursorPlaced(1, toData(end));
  else if (e->button() == Qt::RightButton)
    emit cursorPlaced(2, toData(end));
}

// ---------------------------------------------------------------- 3D graphs

bool OpenGLAvailable() {
  // Tested once per process: a context is created and made current on an offscreen surface.
  static const bool available = [] {
    QOpenGLContext context;
    if (!context.create())
      return false;
    QOffscreenSurface surface;
    surface.create();
    return surface.isValid() && context.makeCurrent(&surface);
  }();
  return available;
}

namespace {

void ApplyTheme(Q3DTheme *theme, const ViewSettings &v, QColor background) {
  theme->setBackgroundColor(background);
  theme->setWindowColor(background);
  theme->setLabelTextColor(Qt::black);
  theme->setLabelBackgroundEnabled(false);
  theme->setGridLineColor(QColor(0x80, 0x80, 0x80));
  // Frame: "no frame", "axis", "box", "ticks", "full".
  theme->setBackgroundEnabled(v.frame >= 2);
  theme->setGridEnabled(v.frame == 3 || v.frame == 4);
  theme->setLabelBorderEnabled(false);
  // Contrast 1 gives light 5 and ambient 0.25; contrast 2 gives 10 and 0.125. Contrast is taken as
  // at least 0.1 for the ambient value.
  theme->setLightStrength(std::clamp(5.0 * v.contrast, 0.0, 10.0));
  theme->setAmbientLightStrength(std::clamp(0.25 / std::max(v.contrast, 0.1), 0.0, 1.0));
}

void ApplyCamera(QAbstract3DGraph *graph, Q3DScene *scene, const ViewSettings &v) {
  scene->activeCamera()->setCameraPosition(
      static_cast<float>(v.horizontal), static_cast<float>(v.vertical), static_cast<float>(v.zoom));
  graph->setOrthoProjection(!v.perspective);
  // The light stands on a sphere around the scene at the given azimuth and elevation.
  Q3DLight *light = scene->activeLight();
  light->setAutoPosition(false);
  const double az = v.lightAzimuth * std::numbers::pi / 180;
  const double el = v.lightElevation * std::numbers::pi / 180;
  // Radius 8: elevation 90° puts the light straight above at (0, 8, 0); azimuth 0 with elevation 0
  // gives (8, 0, 0).
  light->setPosition(QVector3D(static_cast<float>(8 * std::cos(el) * std::cos(az)),
                               static_cast<float>(8 * std::sin(el)),
                               static_cast<float>(8 * std::cos(el) * std::sin(az))));
}

QLabel *NoGraphLabel(QWidget *parent) {
  auto *l = new QLabel("The 3D view needs OpenGL, which is not available here.", parent);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

} // namespace

// Only the title label exists until the widget is first shown.
SurfaceChart::SurfaceChart(QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel("My plot");
  title_->setAlignment(Qt::AlignCenter);
  title_->setStyleSheet("QLabel { background: white; color: black; font-weight: bold; }");
  layout->addWidget(title_);
}

SurfaceChart::~SurfaceChart() = default;

void SurfaceChart::showEvent(QShowEvent *) {
  // The graph, or the no-OpenGL label, is made once. Because noGraph_ is set, a failed test is not
  // repeated.
  if (!graph_ && !noGraph_)
    makeGraph();
}

void SurfaceChart::makeGraph() {
  if (!OpenGLAvailable()) {
    noGraph_ = NoGraphLabel(this);
    layout()->addWidget(noGraph_);
    return;
  }
  graph_ = new Q3DSurface;
  graph_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
  series_ = new QSurface3DSeries;
  series_->setWireframeColor(Qt::black);
  graph_->addSeries(series_);
  // Q3DSurface is a window; the container embeds it in this widget's layout.
  QWidget *container = QWidget::createWindowContainer(graph_, this);
  container->setMinimumSize(200, 150);
  container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout()->addWidget(container);
  // Marks the mesh as not yet sent, so apply uploads whatever setData left.
  dataDirty_ = true;
  apply();
}

// Before the first show apply does nothing, but the mesh is built and flagged for upload later.
void SurfaceChart::setData(const SurfaceData *data, bool log) {
  data_ = data;
  log_ = log;
  rebuildMesh();
  apply();
}

int SurfaceChart::meshLimit() const {
  const QSize px = size() * devicePixelRatio();
  // Half the larger side in device pixels, kept within 32..512: 800 × 600 at ratio 1 gives 400,
  // and 2000 wide gives 512.
  return std::clamp(std::max(px.width(), px.height()) / 2, 32, 512);
}

void SurfaceChart::rebuildMesh() {
  // Emptied even without data, so nothing old stays drawn.
  mesh_ = {};
  meshBuiltFor_ = meshLimit();
  if (data_) {
    const SurfaceMatrix &m = log_ ? data_->log : data_->linear;
    mesh_ = DecimateSurface(m, meshBuiltFor_, meshBuiltFor_);
  }
  dataDirty_ = true;
}

void SurfaceChart::resizeEvent(QResizeEvent *) {
  // A view grown or shrunk well beyond the mesh it was given gets a new one.
  const int limit = meshLimit();
  // Rebuilt only outside 80%..125% of the limit it was built for: built at 400, rebuilt above 500
  // or below 320.
  if (data_ && (limit > meshBuiltFor_ * 5 / 4 || limit < meshBuiltFor_ * 4 / 5)) {
    rebuildMesh();
    apply();
  }
}

void SurfaceChart::setZRange(double lo, double hi) {
  zlo_ = lo;
  zhi_ = hi;
  apply();
}

void SurfaceChart::setScale(const ColourScale &s) {
  scale_ = s;
  apply();
}

void SurfaceChart::setSettings(const ViewSettings &v) {
  view_ = v;
  apply();
}

void SurfaceChart::setTitles(const QString &x, const QString &y, const QString &z,
                             const QString &title) {
  titles_[0] = x;
  titles_[1] = y;
  titles_[2] = z;
  titles_[3] = title;
  title_->setText(title);
  apply();
}

void SurfaceChart::apply() {
  if (!graph_)
    return;
  const SurfaceMatrix *m = data_ ? &mesh_ : nullptr;
  double lo = zlo_, hi = zhi_;
  // The mesh is sent only after it changed. Row 0 and column 0 hold coordinates, so values start
  // at index 1.
  if (dataDirty_ && m && m->nx() >= 1 && m->ny() >= 1) {
    // The logarithm of 0 or of a negative value has no height: such points
    // lie on the lowest finite level of the surface.
    double floor = std::numeric_limits<double>::infinity();
    for (int i = 1; i < m->rows; ++i)
      for (int j = 1; j < m->cols; ++j)
        if (std::isfinite(m->at(i, j)))
          floor = std::min(floor, static_cast<double>(m->at(i, j)));
    // No finite value at all: the surface lies at 0.
    if (!std::isfinite(floor))
      floor = 0;
    // resetArray hands the array to the proxy, which takes ownership.
    auto *array = new QSurfaceDataArray;
    array->reserve(m->ny());
    for (int j = 1; j < m->cols; ++j) {
      auto *row = new QSurfaceDataRow(m->nx());
      for (int i = 1; i < m->rows; ++i) {
        const float v = m->at(i, j);
        (*row)[i - 1].setPosition(
            QVector3D(m->at(i, 0), std::isfinite(v) ? v : float(floor), m->at(0, j)));
      }
      array->append(row);
    }
    series_->dataProxy()->resetArray(array);
    dataDirty_ = false;
  }
  if (log_) {
    // The Z limits are linear: on the logarithmic view they follow the logarithm.
    lo = zlo_ > 0 ? std::log10(zlo_) : (zhi_ > 0 ? std::log10(zhi_) - 6 : 0);
    hi = zhi_ > 0 ? std::log10(zhi_) : lo + 1;
  }
  // An empty or reversed range becomes one unit tall.
  if (!(hi > lo))
    hi = lo + 1;
  graph_->axisY()->setRange(static_cast<float>(lo), static_cast<float>(hi));
  if (m && m->nx() >= 1 && m->ny() >= 1) {
    const float x0 = m->at(1, 0), x1 = m->at(m->nx(), 0);
    const float y0 = m->at(0, 1), y1 = m->at(0, m->ny());
    // Coordinates may run backwards, so min and max are taken; a single point gets a range of one
    // unit.
    graph_->axisX()->setRange(std::min(x0, x1),
                              std::max(x0, x1) > std::min(x0, x1) ? std::max(x0, x1) : x0 + 1);
    graph_->axisZ()->setRange(std::min(y0, y1),
                              std::max(y0, y1) > std::min(y0, y1) ? std::max(y0, y1) : y0 + 1);
  }
  // Titles follow the axis mapping: the y title goes on the depth axis and the z title on the
  // height axis.
  graph_->axisX()->setTitle(titles_[0]);
  graph_->axisZ()->setTitle(titles_[1]);
  graph_->axisY()->setTitle(titles_[2]);
  for (QValue3DAxis *a : {graph_->axisX(), graph_->axisY(), graph_->axisZ()}) {
    a->setTitleVisible(view_.frame != 0);
    // As many digits as tell the axis's labels apart.
    std::vector<double> ticks;
    // Ticks are spread evenly over the axis's segments, such as 0, 0.2 … 1 for five segments over
    // 0..1; the format gets just enough digits to tell them apart.
    const int segments = std::max(a->segmentCount(), 1);
    for (int k = 0; k <= segments; ++k)
      ticks.push_back(a->min() + (double(a->max()) - a->min()) * k / segments);
    a->setLabelFormat(QString("%.%1g").arg(ScaleLabelDigits(ticks)));
  }
  // Styles: "outline only", "points", "lineX", "lineY", "openwire", "flat", "lighting".
  // The wire styles draw the grid lines, "openwire" over the shaded surface.
  if (view_.style <= 3)
    series_->setDrawMode(QSurface3DSeries::DrawWireframe);
  else if (view_.style == 4)
    series_->setDrawMode(QSurface3DSeries::DrawSurfaceAndWireframe);
  else
    series_->setDrawMode(QSurface3DSeries::DrawSurface);
  series_->setFlatShadingEnabled(view_.style == 5);
  ColourScale colours = scale_;
  QLinearGradient g = PaletteGradient(colours);
  series_->setBaseGradient(g);
  // The gradient spans the whole Y range, so colour follows height.
  series_->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
  ApplyTheme(graph_->activeTheme(), view_, Qt::white);
  // Stretches: y along the depth axis, z the height.
  graph_->setHorizontalAspectRatio(std::max(0.1, view_.yStretch / 10.0));
  graph_->setAspectRatio(std::clamp(2.0 / std::max(view_.zStretch / 10.0, 0.1), 0.1, 10.0));
  ApplyCamera(graph_, graph_->scene(), view_);
}

// ---------------------------------------------------------------- volume

namespace {

// The colour legend beside the volume, on the same pale background as the volume graph's theme.
class LegendBar : public QWidget {
public:
  explicit LegendBar(QWidget *parent) : QWidget(parent) { setScale({}); }
  ColourScale scale;
  // The bar stands 42 pixels from the right edge, or farther left when its
  // labels need the room; its caption stands left of it.
  void setScale(const ColourScale &s) {
    scale = s;
    // Labels are measured for the bar's own height (it starts 30 pixels down and ends 20 above the
    // bottom), with at least 100 pixels assumed before the widget has a size.
    const int labels = LegendLabelWidth(s, std::max(height() - 50, 100), fontMetrics());
    // Caption column, an 8-pixel bar, then the labels and their gap, or 34 pixels if that is
    // wider.
    setFixedWidth(barLeft() + 8 + std::max(34, labels + 8));
    update();
  }

protected:
  int barLeft() const { return fontMetrics().height() + 8; }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 240));
    PaintColourLegend(p, QRect(barLeft(), 30, 8, height() - 50), scale, "Intensity");
  }
  // The number of labels depends on height, so the width is worked out again whenever the size
  // changes.
  void resizeEvent(QResizeEvent *) override { setScale(scale); }
};

} // namespace

// Turns the box between the scene's corners into an 8-bit texture. Texture width is data axis 0,
// height is axis 2 (λ, counted from the top), depth is axis 1; index 0 means transparent.
VolumeTexture BuildVolumeTexture(const VolumeArray &a, const ColourScale &scale,
                                 const VolumeScene &scene) {
  VolumeTexture tex;
  const VolumeAxes axes = AxesOf(a);
  // Grid index range of the box along each axis (corners in coordinates).
  std::array<int, 3> cut{};
  for (std::size_t k = 0; k < 3; ++k) {
    const int n = axes.count[k];
    // Nearest grid index of a coordinate, kept within 0..n − 1. A zero or NaN step, or a NaN
    // result, gives 0. Example: first 100, step 2, c 107 gives round(3.5) = 4.
    auto index = [&](double c) {
      if (!(axes.step[k] != 0))
        return 0;
      const double r = std::round((c - axes.first[k]) / axes.step[k]);
      return static_cast<int>(std::clamp(std::isnan(r) ? 0.0 : r, 0.0, double(std::max(n - 1, 0))));
    };
    tex.from[k] = std::min(index(scene.corner1[k]), index(scene.corner2[k]));
    tex.to[k] = std::max(index(scene.corner1[k]), index(scene.corner2[k]));
    cut[k] = index(scene.cut[k]);
  }
  std::array<int, 3> size{};
  for (std::size_t k = 0; k < 3; ++k) {
    // Keeps each texture side at 256 or fewer: a span of 511 steps gives stride 2 and 256 texels,
    // a span of 255 gives stride 1 and 256.
    tex.stride[k] = std::max(1, (tex.to[k] - tex.from[k] + 256) / 256);
    size[k] = (tex.to[k] - tex.from[k]) / tex.stride[k] + 1;
  }
  tex.width = size[0];
  tex.height = size[2];
  tex.depth = size[1];
  // Rows of a texture line up to 4 bytes.
  tex.line = (tex.width + 3) / 4 * 4;
  tex.texels = QList<uchar>(static_cast<qsizetype>(tex.line) * tex.height * tex.depth, 0);
  // Texel position of box index n along data axis k. The graph draws texel
  // columns toward +x, rows from the top (+lambda) down and slices toward
  // +y; an axis whose coordinates fall with the index runs the other way.
  auto place = [&](std::size_t k, int n) {
    const bool rising = !(axes.step[k] < 0);
    const bool fromTop = k == 2;
    // Rising axes keep their order except λ, which runs from the top; a falling axis swaps that.
    return rising != fromTop ? n : size[k] - 1 - n;
  };
  for (int j = 0; j < size[1]; ++j)
    for (int k = 0; k < size[2]; ++k) {
      const int slice = place(1, j), row = place(2, k);
      uchar *line =
          tex.texels.data() + (static_cast<qsizetype>(slice) * tex.height + row) * tex.line;
      for (int ii = 0; ii < size[0]; ++ii) {
        const int i = place(0, ii);
        const float v =
            a.at(tex.from[0] + i * tex.stride[0] + 1, tex.from[1] + j * tex.stride[1] + 1,
                 tex.from[2] + k * tex.stride[2] + 1);
        const double t = scale.position(v);
        // Index 0 is kept for points the scale cannot show.
        line[ii] = static_cast<uchar>(std::isnan(t) ? 0 : 1 + std::lround(t * 254));
      }
    }
  tex.colours = QList<QRgb>(256);
  tex.colours[0] = qRgba(0, 0, 0, 0);
  const double isoAt = scale.position(scene.isoValue);
  for (int c = 1; c < 256; ++c) {
    // Entry c stands for t = (c − 1) / 254, the inverse of the texel encoding above.
    const double t = (c - 1) / 254.0;
    const QRgb rgb = PaletteColour(SurfacePalette(scale.palette), t);
    int alpha;
    if (scene.iso)
      // Opaque where the value reaches the iso value: the body's skin is the iso-surface.
      alpha = !std::isnan(isoAt) && t >= isoAt ? 255 : 0;
    else
      alpha = static_cast<int>(std::lround(20 + 235 * t));
    tex.colours[c] = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha);
  }
  // Cut styles: none, a plane across x, across y, across the third axis, all
  // three; the third axis's plane counts its rows from the top like the texels.
  const int style = scene.iso ? 0 : scene.cutStyle;
  auto texIndex = [&](std::size_t k) {
    // Turns the cut's grid index into a texel index within the box, using the same stride.
    return std::clamp((cut[k] - tex.from[k]) / tex.stride[k], 0, size[k] - 1);
  };
  // Slice indices in texture order x, y, z, that is data axes 0, 2, 1; −1 draws no plane on that
  // axis.
  tex.slices = {style == 1 || style == 4 ? place(0, texIndex(0)) : -1,
                style == 3 || style == 4 ? place(2, texIndex(2)) : -1,
                style == 2 || style == 4 ? place(1, texIndex(1)) : -1};
  return tex;
}

VolumeChart::VolumeChart(QWidget *parent) : QWidget(parent) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The legend joins the layout only in makeGraph, after the graph or the no-OpenGL label.
  legend_ = new LegendBar(this);
}

VolumeChart::~VolumeChart() = default;

void VolumeChart::showEvent(QShowEvent *) {
  if (!graph_ && !noGraph_)
    makeGraph();
}

void VolumeChart::makeGraph() {
  auto *layout = static_cast<QHBoxLayout *>(this->layout());
  if (!OpenGLAvailable()) {
    noGraph_ = NoGraphLabel(this);
    layout->addWidget(noGraph_, 1);
    layout->addWidget(legend_);
    return;
  }
  graph_ = new Q3DScatter;
  graph_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
  graph_->activeTheme()->setType(Q3DTheme::ThemeQt);
  QWidget *container = QWidget::createWindowContainer(graph_, this);
  container->setMinimumSize(200, 150);
  container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(container, 1);
  layout->addWidget(legend_);
  apply();
}

void VolumeChart::setData(const VolumeData *data) {
  data_ = data;
  scheduleRebuild();
}

void VolumeChart::setScale(const ColourScale &s) {
  scale_ = s;
  // The legend changes at once; the volume waits for the queued rebuild.
  static_cast<LegendBar *>(legend_)->setScale(s);
  scheduleRebuild();
}

void VolumeChart::setScene(const VolumeScene &s) {
  scene_ = s;
  scheduleRebuild();
}

void VolumeChart::setSettings(const ViewSettings &v) {
  view_ = v;
  // Theme and camera change at once without rebuilding the texture.
  if (graph_) {
    ApplyTheme(graph_->activeTheme(), view_, QColor(255, 255, 240));
    ApplyCamera(graph_, graph_->scene(), view_);
    graph_->setOrthoProjection(true);
  }
}

void VolumeChart::flush() {
  // Several queued calls for one batch rebuild only once.
  if (!rebuildPending_)
    return;
  rebuildPending_ = false;
  apply();
}

void VolumeChart::scheduleRebuild() {
  // Several settings change together: the volume is rebuilt once, afterwards.
  if (rebuildPending_)
    return;
  // The call runs after control returns to the event loop; until then, further changes only leave
  // the flag set.
  rebuildPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { flush(); }, Qt::QueuedConnection);
}

void VolumeChart::apply() {
  if (!graph_)
    return;
  ApplyTheme(graph_->activeTheme(), view_, QColor(255, 255, 240));
  graph_->activeTheme()->setBackgroundColor(QColor(0xC0, 0xC0, 0xC0));
  ApplyCamera(graph_, graph_->scene(), view_);
  // Volumes are drawn by the graph in orthographic projection only.
  graph_->setOrthoProjection(true);
  if (volume_) {
    graph_->removeCustomItem(volume_); // deletes it
    volume_ = nullptr;
  }
  // Fewer than two points along any axis: the old volume is gone and nothing replaces it.
  if (!data_ || data_->linear.n1 < 2 || data_->linear.n2 < 2 || data_->linear.n3 < 2)
    return;
  const VolumeArray &a = data_->linear;
  const VolumeAxes axes = AxesOf(a);
  const VolumeTexture tex = BuildVolumeTexture(a, scale_, scene_);
  volume_ = new QCustom3DVolume;
  volume_->setTextureFormat(QImage::Format_Indexed8);
  volume_->setTextureDimensions(tex.width, tex.height, tex.depth);
  // The volume takes ownership of this copy of the texels.
  volume_->setTextureData(new QList<uchar>(tex.texels));
  volume_->setColorTable(tex.colours);
  volume_->setUseHighDefShader(true);
  volume_->setPreserveOpacity(true);
  volume_->setAlphaMultiplier(scene_.iso ? 1.0f : 0.6f);
  // Slices and their frames are drawn when any axis has a cut.
  const bool cut = tex.slices != std::array<int, 3>{-1, -1, -1};
  volume_->setDrawSlices(cut);
  volume_->setDrawSliceFrames(cut);
  volume_->setSliceFrameColor(QColor(0x80, 0x80, 0x80));
  volume_->setSliceIndices(tex.slices[0], tex.slices[1], tex.slices[2]);
  const std::array<int, 3> &from = tex.from, &to = tex.to;
  // Place the box in data coordinates.
  auto coord = [&](std::size_t k, int idx) { return axes.first[k] + idx * axes.step[k]; };
  std::array<double, 3> lo{}, hi{};
  for (std::size_t k = 0; k < 3; ++k) {
    // Axis ranges cover all the data, not only the box, so a smaller box sits inside the full
    // frame.
    lo[k] = std::min(coord(k, 0), coord(k, axes.count[k] - 1));
    hi[k] = std::max(coord(k, 0), coord(k, axes.count[k] - 1));
    if (!(hi[k] > lo[k]))
      hi[k] = lo[k] + 1;
  }
  graph_->axisX()->setRange(float(lo[0]), float(hi[0]));
  // Data y goes on the depth axis and λ on the height axis, the same as the texture layout.
  graph_->axisZ()->setRange(float(lo[1]), float(hi[1]));
  graph_->axisY()->setRange(float(lo[2]), float(hi[2]));
  graph_->axisX()->setTitle("X");
  graph_->axisZ()->setTitle("Y");
  graph_->axisY()->setTitle(QString::fromUtf8("\u03bb"));
  for (QValue3DAxis *ax : {graph_->axisX(), graph_->axisY(), graph_->axisZ()})
    ax->setTitleVisible(true);
  const QVector3D b0(float(coord(0, from[0])), float(coord(2, from[2])), float(coord(1, from[1])));
  const QVector3D b1(float(coord(0, to[0])), float(coord(2, to[2])), float(coord(1, to[1])));
  QVector3D extent = b1 - b0;
  // A box one index thick along an axis gets a tiny extent instead of zero scaling.
  for (int k = 0; k < 3; ++k)
    if (std::fabs(extent[k]) < 1e-6f)
      extent[k] = 1e-3f;
  // Centre and size are given in data units against the axis ranges set above.
  volume_->setScalingAbsolute(false);
  volume_->setPosition((b0 + b1) / 2);
  volume_->setScaling(
      QVector3D(std::fabs(extent.x()), std::fabs(extent.y()), std::fabs(extent.z())));
  graph_->addCustomItem(volume_);
}

} // namespace dravone::gui

namespace dravone::gui {

// Without a graph (no OpenGL, or not yet shown) the widget itself is grabbed.
QImage SurfaceChart::picture() const {
  if (!graph_)
    return const_cast<SurfaceChart *>(this)->grab().toImage();
  // The title above the graph is drawn over the rendered picture.
  QImage image = graph_->renderToImage(0, graph_->size() * graph_->devicePixelRatio());
  QPainter p(&image);
  p.setPen(Qt::black);
  // The title is drawn in a 20-pixel strip across the top of the rendered image.
  p.drawText(QRect(0, 4, image.width(), 20), Qt::AlignHCenter, title_->text());
  return image;
}

QImage VolumeChart::picture() const {
  // The grab includes the legend. The graph's container is the layout's first widget, with no
  // margins, so its render goes at (0, 0).
  QImage image = const_cast<VolumeChart *>(this)->grab().toImage();
  if (!graph_)
    return image;
  // The legend is an ordinary widget: grab everything, then lay the graph over it.
  const QImage volume = graph_->renderToImage(0, graph_->size() * graph_->devicePixelRatio());
  QPainter p(&image);
  p.drawImage(QPoint(0, 0), volume);
  return image;
}

// Shows the text from its first character and widens the box until it all fits; it never narrows
// it.
void ShowNumber(QLineEdit *box, const QString &text) {
  box->setText(text);
  box->setCursorPosition(0);
  const QMargins m = box->textMargins();
  const int need = box->fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 14;
  if (need > box->maximumWidth())
    box->setMaximumWidth(need);
  if (need > box->minimumWidth())
    box->setMinimumWidth(need);
}

QString NumberText(double v) {
  const auto f = static_cast<float>(v);
  // A double that is exactly a float prints with float's shortest digits: 0.1f held as a double
  // prints "0.1", not 0.100000001490116.
  if (std::isfinite(v) && static_cast<double>(f) == v)
    return QString::number(f, 'g', QLocale::FloatingPointShortest);
  return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// A surface or volume chart gives its own rendered picture, and so does a widget with a
// VolumeChart inside; any other widget is grabbed, and null gives an empty image.
QImage ViewPicture(QWidget *w) {
  if (auto *s = qobject_cast<SurfaceChart *>(w))
    return s->picture();
  if (auto *v = qobject_cast<VolumeChart *>(w))
    return v->picture();
  if (auto *v = w ? w->findChild<VolumeChart *>() : nullptr)
    return v->picture();
  return w ? w->grab().toImage() : QImage();
}

} // namespace dravone::gui
