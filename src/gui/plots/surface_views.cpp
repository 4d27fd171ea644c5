#include "plots/surface_views.h"

#include <QHBoxLayout>
#include <QLabel>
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
  double a = lo, b = hi, x = v;
  if (log) {
    if (!(v > 0))
      return std::nan("");
    // A range reaching 0 or below starts at a small positive value.
    b = hi > 0 ? std::log10(hi) : 0;
    a = lo > 0 ? std::log10(lo) : b - 6;
    x = std::log10(v);
  }
  double t = b > a ? (x - a) / (b - a) : 0.5;
  if (std::isnan(t))
    return t;
  t = std::clamp(t, 0.0, 1.0);
  return inverted ? 1 - t : t;
}

QRgb ColourScale::colour(double v) const {
  const double t = position(v);
  if (std::isnan(t))
    return qRgb(255, 255, 255);
  return 0xFF000000u | PaletteColour(SurfacePalette(palette), t);
}

namespace {

QString Number(double v) { return QString::number(v, 'g', 4); }

// Up to about `count` round tick values covering [a, b].
std::vector<double> Ticks(double a, double b, int count) {
  std::vector<double> out;
  if (!(b > a) || !std::isfinite(a) || !std::isfinite(b))
    return out;
  const double raw = (b - a) / std::max(count, 1);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  for (double t = std::ceil(a / step) * step; t <= b + step * 1e-9; t += step)
    out.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
  return out;
}

QColor FromRgb(std::uint32_t rgb) { return QColor::fromRgb(rgb); }

QLinearGradient PaletteGradient(const ColourScale &s) {
  QLinearGradient g(0, 0, 1, 100);
  const auto row = SurfacePalette(s.palette);
  for (int k = 0; k < 9; ++k) {
    const double at = s.inverted ? 1 - k / 8.0 : k / 8.0;
    g.setColorAt(at, FromRgb(row[static_cast<std::size_t>(k)]));
  }
  return g;
}

} // namespace

void PaintColourLegend(QPainter &p, const QRect &bar, const ColourScale &scale,
                       const QString &caption) {
  if (bar.height() < 4)
    return;
  for (int y = 0; y < bar.height(); ++y) {
    const double t = 1.0 - static_cast<double>(y) / std::max(bar.height() - 1, 1);
    const double pos = scale.inverted ? 1 - t : t;
    p.setPen(FromRgb(PaletteColour(SurfacePalette(scale.palette), pos)));
    p.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
  }
  p.setPen(Qt::black);
  p.drawRect(bar.adjusted(0, 0, -1, -1));
  const QFontMetrics fm = p.fontMetrics();
  p.drawText(QPoint(bar.right() + 3, bar.top() + fm.ascent() / 2), Number(scale.hi));
  p.drawText(QPoint(bar.right() + 3, bar.bottom() + fm.ascent() / 2), Number(scale.lo));
  p.save();
  p.translate(bar.left() - 4, bar.center().y() + fm.horizontalAdvance(caption) / 2);
  p.rotate(-90);
  p.drawText(0, 0, caption);
  p.restore();
}

// ---------------------------------------------------------------- contour view

ContourView::ContourView(QWidget *parent) : QWidget(parent) {
  setMouseTracking(false);
  setMinimumSize(200, 160);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ContourView::setData(const SurfaceData *data, const spectre *image) {
  data_ = data;
  image_ = image;
  window_ = fullWindow();
  renderImage();
  layoutMap();
  update();
}

void ContourView::setScale(const ColourScale &s) {
  scale_ = s;
  renderImage();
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
  if (r.height() <= 0)
    r.adjust(0, -0.5, 0, 0.5);
  return r;
}

void ContourView::renderImage() {
  picture_ = QImage();
  if (!data_ || data_->linear.nx() < 1 || data_->linear.ny() < 1)
    return;
  const SurfaceMatrix &m = data_->linear;
  // One texel per point; x to the right, y upward.
  picture_ = QImage(m.nx(), m.ny(), QImage::Format_RGB32);
  for (int i = 0; i < m.nx(); ++i)
    for (int j = 0; j < m.ny(); ++j)
      picture_.setPixel(i, m.ny() - 1 - j, scale_.colour(m.at(i + 1, j + 1)));
  // Axes running backwards are drawn forwards.
  if (m.at(1, 0) > m.at(m.nx(), 0))
    picture_.mirror(true, false);
  if (m.at(0, 1) > m.at(0, m.ny()))
    picture_.mirror(false, true);
}

void ContourView::layoutMap() {
  const int right = legend_ ? place_.fromRight + 12 : 12;
  const QRectF area(QPointF(62, 28), QPointF(width() - right, height() - 44));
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
  map_ = QRectF(area.left(), area.top() + (area.height() - h) / 2, w, h);
}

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
  const double tx = full.width() / std::max(picture_.width() - 1, 1);
  const double ty = full.height() / std::max(picture_.height() - 1, 1);
  const QRectF texels((window_.left() - full.left()) / tx + 0.5,
                      (full.bottom() - window_.bottom()) / ty + 0.5, window_.width() / tx,
                      window_.height() / ty);
  p.save();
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
  for (double t : Ticks(window_.left(), window_.right(), std::max(2, int(map_.width() / 70)))) {
    const double x = toPixel({t, window_.top()}).x();
    if (grid_)
      p.drawLine(QPointF(x, map_.top()), QPointF(x, map_.bottom()));
    p.drawLine(QPointF(x, map_.bottom()), QPointF(x, map_.bottom() + 4));
    const QString s = Number(t);
    p.drawText(QPointF(x - fm.horizontalAdvance(s) / 2.0, map_.bottom() + 5 + fm.ascent()), s);
  }
  for (double t : Ticks(window_.top(), window_.bottom(), std::max(2, int(map_.height() / 40)))) {
    const double y = toPixel({window_.left(), t}).y();
    if (grid_)
      p.drawLine(QPointF(map_.left(), y), QPointF(map_.right(), y));
    p.drawLine(QPointF(map_.left() - 4, y), QPointF(map_.left(), y));
    const QString s = Number(t);
    p.drawText(QPointF(map_.left() - 6 - fm.horizontalAdvance(s), y + fm.ascent() / 2.0 - 1), s);
  }
  p.drawText(QRectF(map_.left(), map_.bottom() + 6 + fm.height(), map_.width(), fm.height()),
             Qt::AlignHCenter, xTitle_);
  p.save();
  p.translate(12, map_.center().y() + fm.horizontalAdvance(yTitle_) / 2.0);
  p.rotate(-90);
  p.drawText(0, 0, yTitle_);
  p.restore();
  if (!figure_.isEmpty())
    p.drawText(QRectF(0, 4, width(), fm.height()), Qt::AlignHCenter, figure_);

  if (legend_) {
    const QRect bar(width() - place_.fromRight, place_.top, place_.width,
                    height() - place_.top - place_.bottom);
    PaintColourLegend(p, bar, scale_, "Intensity");
  }

  // Cursors: red for 1, blue for 2, across the map.
  const QColor colours[2] = {Qt::red, Qt::blue};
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
  if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier))
    drag_ = Drag::Zoom;
  else if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier))
    drag_ = Drag::Section;
  else
    drag_ = Drag::None;
}

void ContourView::mouseMoveEvent(QMouseEvent *e) {
  if (drag_ == Drag::None)
    return;
  dragNow_ = e->position().toPoint();
  update();
}

void ContourView::mouseReleaseEvent(QMouseEvent *e) {
  const QPoint end = e->position().toPoint();
  const Drag drag = drag_;
  drag_ = Drag::None;
  if (drag == Drag::Zoom) {
    const QRect r = QRect(dragStart_, end).normalized();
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
    if (image_)
      samples = CrossSection(*image_, a.x(), a.y(), b.x(), b.y(), static_cast<int>(pixels));
    update();
    emit crossSection(std::move(samples), b);
    return;
  }
  if (e->button() == Qt::LeftButton)
    emit cursorPlaced(1, toData(end));
  else if (e->button() == Qt::RightButton)
    emit cursorPlaced(2, toData(end));
}

// ---------------------------------------------------------------- 3D graphs

bool OpenGLAvailable() {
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
  QWidget *container = QWidget::createWindowContainer(graph_, this);
  container->setMinimumSize(200, 150);
  container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout()->addWidget(container);
  dataDirty_ = true;
  apply();
}

void SurfaceChart::setData(const SurfaceData *data, bool log) {
  data_ = data;
  log_ = log;
  dataDirty_ = true;
  apply();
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
  const SurfaceMatrix *m = data_ ? (log_ ? &data_->log : &data_->linear) : nullptr;
  double lo = zlo_, hi = zhi_;
  if (dataDirty_ && m && m->nx() >= 1 && m->ny() >= 1) {
    // The logarithm of 0 or of a negative value has no height: such points
    // lie on the lowest finite level of the surface.
    double floor = std::numeric_limits<double>::infinity();
    for (int i = 1; i < m->rows; ++i)
      for (int j = 1; j < m->cols; ++j)
        if (std::isfinite(m->at(i, j)))
          floor = std::min(floor, static_cast<double>(m->at(i, j)));
    if (!std::isfinite(floor))
      floor = 0;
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
  if (!(hi > lo))
    hi = lo + 1;
  graph_->axisY()->setRange(static_cast<float>(lo), static_cast<float>(hi));
  if (m && m->nx() >= 1 && m->ny() >= 1) {
    const float x0 = m->at(1, 0), x1 = m->at(m->nx(), 0);
    const float y0 = m->at(0, 1), y1 = m->at(0, m->ny());
    graph_->axisX()->setRange(std::min(x0, x1),
                              std::max(x0, x1) > std::min(x0, x1) ? std::max(x0, x1) : x0 + 1);
    graph_->axisZ()->setRange(std::min(y0, y1),
                              std::max(y0, y1) > std::min(y0, y1) ? std::max(y0, y1) : y0 + 1);
  }
  graph_->axisX()->setTitle(titles_[0]);
  graph_->axisZ()->setTitle(titles_[1]);
  graph_->axisY()->setTitle(titles_[2]);
  for (QValue3DAxis *a : {graph_->axisX(), graph_->axisY(), graph_->axisZ()}) {
    a->setTitleVisible(view_.frame != 0);
    a->setLabelFormat("%.4g");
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
  series_->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
  ApplyTheme(graph_->activeTheme(), view_, Qt::white);
  // Stretches: y along the depth axis, z the height.
  graph_->setHorizontalAspectRatio(std::max(0.1, view_.yStretch / 10.0));
  graph_->setAspectRatio(std::clamp(2.0 / std::max(view_.zStretch / 10.0, 0.1), 0.1, 10.0));
  ApplyCamera(graph_, graph_->scene(), view_);
}

// ---------------------------------------------------------------- volume

namespace {

class LegendBar : public QWidget {
public:
  explicit LegendBar(QWidget *parent) : QWidget(parent) { setFixedWidth(64); }
  ColourScale scale;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 240));
    // From 50 to 42 pixels left of the right edge of the view.
    PaintColourLegend(p, QRect(14, 30, 8, height() - 50), scale, "Intensity");
  }
};

} // namespace

VolumeChart::VolumeChart(QWidget *parent) : QWidget(parent) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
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
  static_cast<LegendBar *>(legend_)->scale = s;
  legend_->update();
  scheduleRebuild();
}

void VolumeChart::setScene(const VolumeScene &s) {
  scene_ = s;
  scheduleRebuild();
}

void VolumeChart::setSettings(const ViewSettings &v) {
  view_ = v;
  if (graph_) {
    ApplyTheme(graph_->activeTheme(), view_, QColor(255, 255, 240));
    ApplyCamera(graph_, graph_->scene(), view_);
    graph_->setOrthoProjection(true);
  }
}

void VolumeChart::scheduleRebuild() {
  // Several settings change together: the volume is rebuilt once, afterwards.
  if (rebuildPending_)
    return;
  rebuildPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        rebuildPending_ = false;
        apply();
      },
      Qt::QueuedConnection);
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
  if (!data_ || data_->linear.n1 < 2 || data_->linear.n2 < 2 || data_->linear.n3 < 2)
    return;
  const VolumeArray &a = data_->linear;
  const VolumeAxes axes = AxesOf(a);
  // Grid index range of the box along each axis (corners in coordinates).
  std::array<int, 3> from{}, to{}, cut{};
  for (std::size_t k = 0; k < 3; ++k) {
    const int n = axes.count[k];
    auto index = [&](double c) {
      if (!(axes.step[k] != 0))
        return 0;
      const double r = std::round((c - axes.first[k]) / axes.step[k]);
      return static_cast<int>(std::clamp(std::isnan(r) ? 0.0 : r, 0.0, double(n - 1)));
    };
    from[k] = std::min(index(scene_.corner1[k]), index(scene_.corner2[k]));
    to[k] = std::max(index(scene_.corner1[k]), index(scene_.corner2[k]));
    cut[k] = index(scene_.cut[k]);
  }
  // Texture axes: x to the right, the third axis upward, y in depth; large
  // volumes are thinned to at most 256 texels per axis.
  std::array<int, 3> stride{}, size{};
  for (std::size_t k = 0; k < 3; ++k) {
    stride[k] = std::max(1, (to[k] - from[k] + 256) / 256);
    size[k] = (to[k] - from[k]) / stride[k] + 1;
  }
  volume_ = new QCustom3DVolume;
  volume_->setTextureFormat(QImage::Format_Indexed8);
  volume_->setTextureDimensions(size[0], size[2], size[1]);
  const int line = volume_->textureDataWidth();
  auto *texels = new QList<uchar>(static_cast<qsizetype>(line) * size[2] * size[1], 0);
  for (int j = 0; j < size[1]; ++j)
    for (int k = 0; k < size[2]; ++k)
      for (int i = 0; i < size[0]; ++i) {
        const float v = a.at(from[0] + i * stride[0] + 1, from[1] + j * stride[1] + 1,
                             from[2] + k * stride[2] + 1);
        const double t = scale_.position(v);
        // Index 0 is kept for points the scale cannot show.
        const int index = std::isnan(t) ? 0 : 1 + static_cast<int>(std::lround(t * 254));
        (*texels)[(static_cast<qsizetype>(j) * size[2] + k) * line + i] = static_cast<uchar>(index);
      }
  volume_->setTextureData(texels);
  QList<QRgb> table(256);
  table[0] = qRgba(0, 0, 0, 0);
  for (int c = 1; c < 256; ++c) {
    const double t = (c - 1) / 254.0;
    const QRgb rgb = PaletteColour(SurfacePalette(scale_.palette), t);
    int alpha;
    if (scene_.iso) {
      // Opaque where the value reaches the iso value: the body's skin is the iso-surface.
      const double isoAt = scale_.position(scene_.isoValue);
      alpha = !std::isnan(isoAt) && t >= isoAt ? 255 : 0;
    } else {
      alpha = static_cast<int>(std::lround(20 + 235 * t));
    }
    table[c] = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha);
  }
  volume_->setColorTable(table);
  volume_->setUseHighDefShader(true);
  volume_->setPreserveOpacity(true);
  volume_->setAlphaMultiplier(scene_.iso ? 1.0f : 0.6f);
  // Cut styles: none, a plane across x, across y, across the third axis, all three.
  const int style = scene_.iso ? 0 : scene_.cutStyle;
  volume_->setDrawSlices(style != 0);
  volume_->setDrawSliceFrames(style != 0);
  volume_->setSliceFrameColor(QColor(0x80, 0x80, 0x80));
  auto texIndex = [&](std::size_t k) {
    return std::clamp((cut[k] - from[k]) / stride[k], 0, size[k] - 1);
  };
  volume_->setSliceIndices(style == 1 || style == 4 ? texIndex(0) : -1,
                           style == 3 || style == 4 ? texIndex(2) : -1,
                           style == 2 || style == 4 ? texIndex(1) : -1);
  // Place the box in data coordinates.
  auto coord = [&](std::size_t k, int idx) { return axes.first[k] + idx * axes.step[k]; };
  std::array<double, 3> lo{}, hi{};
  for (std::size_t k = 0; k < 3; ++k) {
    lo[k] = std::min(coord(k, 0), coord(k, axes.count[k] - 1));
    hi[k] = std::max(coord(k, 0), coord(k, axes.count[k] - 1));
    if (!(hi[k] > lo[k]))
      hi[k] = lo[k] + 1;
  }
  graph_->axisX()->setRange(float(lo[0]), float(hi[0]));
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
  for (int k = 0; k < 3; ++k)
    if (std::fabs(extent[k]) < 1e-6f)
      extent[k] = 1e-3f;
  volume_->setScalingAbsolute(false);
  volume_->setPosition((b0 + b1) / 2);
  volume_->setScaling(
      QVector3D(std::fabs(extent.x()), std::fabs(extent.y()), std::fabs(extent.z())));
  graph_->addCustomItem(volume_);
}

} // namespace dravone::gui

namespace dravone::gui {

QImage SurfaceChart::picture() const {
  if (!graph_)
    return const_cast<SurfaceChart *>(this)->grab().toImage();
  // The title above the graph is drawn over the rendered picture.
  QImage image = graph_->renderToImage(0, graph_->size() * graph_->devicePixelRatio());
  QPainter p(&image);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 4, image.width(), 20), Qt::AlignHCenter, title_->text());
  return image;
}

QImage VolumeChart::picture() const {
  QImage image = const_cast<VolumeChart *>(this)->grab().toImage();
  if (!graph_)
    return image;
  // The legend is an ordinary widget: grab everything, then lay the graph over it.
  const QImage volume = graph_->renderToImage(0, graph_->size() * graph_->devicePixelRatio());
  QPainter p(&image);
  p.drawImage(QPoint(0, 0), volume);
  return image;
}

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
