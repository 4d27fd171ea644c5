#pragma once
// The views of the surface and volume plot windows: the contour map drawn
// with QPainter (colour map, legend, height line, grid, cursors, Ctrl-drag
// zoom, Shift-drag cross-section), the shaded surface and the volume on Qt
// Data Visualization. The 3D graphs are made when first shown, so a window
// that never shows them never needs OpenGL.

#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "ops/surface.h"
#include "ops/volume.h"

class Q3DSurface;
class Q3DScatter;
class QSurface3DSeries;
class QCustom3DVolume;
class QLabel;
class QLineEdit;

namespace dravone::gui {

// How values become colours: palette row, range, logarithm, inversion.
struct ColourScale {
  int palette = 1;
  double lo = 0;
  double hi = 1;
  bool log = false;
  bool inverted = false;

  // Position of v on the scale, 0..1 (NaN for a value the scale cannot show).
  double position(double v) const;
  QRgb colour(double v) const;
  bool operator==(const ColourScale &) const = default;
};

// The labels of a colour legend `height` pixels tall: the ends of the range
// and the round values between them that leave a line of text free around
// each label, with the digits that tell neighbours apart.
struct LegendLabel {
  double value;
  QString text;
  double at; // 0 at the bottom of the bar, 1 at the top
};
std::vector<LegendLabel> LegendLabels(const ColourScale &scale, int height, const QFontMetrics &fm);
// Width the labels of a legend need to the right of its bar.
int LegendLabelWidth(const ColourScale &scale, int height, const QFontMetrics &fm);

// Vertical colour bar with its labels at the right and its caption at the
// left, drawn into `bar` of a painter.
void PaintColourLegend(QPainter &p, const QRect &bar, const ColourScale &scale,
                       const QString &caption);

// Where the contour view puts its legend: width and distances from the
// right, top and bottom edges.
struct LegendPlace {
  int width = 7;
  int fromRight = 45;
  int top = 20;
  int bottom = 30;
};

class ContourView : public QWidget {
  Q_OBJECT
public:
  explicit ContourView(QWidget *parent = nullptr);

  void setData(const SurfaceData *data, const spectre *image);
  void setScale(const ColourScale &s);
  void setLegend(bool on, LegendPlace place);
  void setAspect(double factor);
  void setGrid(bool on);
  void setHeightLine(bool on, double level);
  void setTitles(const QString &x, const QString &y, const QString &figure);
  // Cursor 1 or 2 at data coordinates; nothing forgets it.
  void setCursor(int cursor, std::optional<QPointF> at);
  void forgetCursors();
  void resetZoom();

  // Data coordinates under a widget position, and back.
  QPointF toData(const QPointF &pixel) const;
  QPointF toPixel(const QPointF &data) const;
  QRectF mapRect() const { return map_; }
  QRectF dataWindow() const { return window_; }
  // Where the legend bar is drawn (moved left when its labels need room).
  QRect legendBar() const;
  const ColourScale &scale() const { return scale_; }

signals:
  // A plain release of the left (cursor 1) or right (cursor 2) button.
  void cursorPlaced(int cursor, QPointF at);
  // A Shift drag ended: its samples (fewer than 2 for a click).
  void crossSection(std::vector<dravone::SectionSample> samples, QPointF end);

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void resizeEvent(QResizeEvent *) override;

private:
  void layoutMap();
  void renderImage();
  QRectF fullWindow() const;

  const SurfaceData *data_ = nullptr;
  const spectre *image_ = nullptr;
  ColourScale scale_;
  bool legend_ = true;
  LegendPlace place_;
  double aspect_ = 1;
  bool grid_ = false;
  bool heightLine_ = false;
  double level_ = 50;
  QString xTitle_ = "X-axis", yTitle_ = "Y-axis", figure_;
  std::array<std::optional<QPointF>, 2> cursors_;
  QRectF window_; // data shown (zoom)
  QRectF map_;    // where it is drawn
  QImage picture_;
  enum class Drag { None, Zoom, Section } drag_ = Drag::None;
  QPoint dragStart_, dragNow_;
};

// The 3D settings shared by the surface and the volume view.
struct ViewSettings {
  int zoom = 100;          // percent
  int yStretch = 10;       // tenths
  int zStretch = 10;       // tenths
  int horizontal = 45;     // degrees
  int vertical = 20;       // degrees
  int lightAzimuth = 105;  // degrees
  int lightElevation = 0;  // degrees
  double contrast = 1;     //
  bool perspective = true; //
  int style = 5;           // "flat"
  int frame = 4;           // "full"
};

// The shaded surface; the graph is made when the widget is first shown.
class SurfaceChart : public QWidget {
  Q_OBJECT
public:
  explicit SurfaceChart(QWidget *parent = nullptr);
  ~SurfaceChart() override;

  void setData(const SurfaceData *data, bool log);
  // The matrix the graph draws: the data decimated to the mesh limit.
  const SurfaceMatrix &mesh() const { return mesh_; }
  // Points per axis the graph is given at most: about one per two pixels of
  // the view, within [32, 512].
  int meshLimit() const;
  void setZRange(double lo, double hi);
  void setScale(const ColourScale &s);
  void setSettings(const ViewSettings &v);
  void setTitles(const QString &x, const QString &y, const QString &z, const QString &title);
  bool hasGraph() const { return graph_ != nullptr; }
  // The view as a picture (a plain grab cannot see into the 3D graph).
  QImage picture() const;

protected:
  void showEvent(QShowEvent *) override;
  void resizeEvent(QResizeEvent *) override;

private:
  void makeGraph();
  void apply();
  void rebuildMesh();

  const SurfaceData *data_ = nullptr;
  SurfaceMatrix mesh_;
  int meshBuiltFor_ = 0;
  bool log_ = false;
  bool dataDirty_ = true;
  double zlo_ = 0, zhi_ = 1;
  ColourScale scale_;
  ViewSettings view_;
  QString titles_[4] = {"X-axis", "Y-axis", "Z-axis", "My plot"};
  Q3DSurface *graph_ = nullptr;
  QSurface3DSeries *series_ = nullptr;
  QLabel *title_ = nullptr;
  QLabel *noGraph_ = nullptr;
};

// What the volume view is asked to draw.
struct VolumeScene {
  std::array<double, 3> corner1{}, corner2{}, cut{};
  int cutStyle = 0; // "not cut", along Ox, Oy, Oz, "cut sector"
  bool iso = false;
  double isoValue = 1;
};

// The 3D texture of a volume box for the volume view, in the graph's own
// orientation: texel columns run along the first axis, texel rows along the
// third axis from its last plane at row 0 down to its first (the graph draws
// row 0 at the top), depth slices along the second axis. Large boxes are
// thinned to at most 256 texels per axis. Index 0 is transparent (a value the
// scale cannot show), 1..255 the colour scale.
struct VolumeTexture {
  int width = 0, height = 0, depth = 0;
  QList<uchar> texels; // width x height x depth, rows padded to `line`
  int line = 0;
  std::array<int, 3> from{}, to{}, stride{}; // box in grid indexes per data axis
  // Slice indexes of the cut (texture x, y, z), -1 for none.
  std::array<int, 3> slices{-1, -1, -1};
  QList<QRgb> colours; // 256 entries
  uchar at(int column, int row, int slice) const {
    return texels[(static_cast<qsizetype>(slice) * height + row) * line + column];
  }
};
VolumeTexture BuildVolumeTexture(const VolumeArray &a, const ColourScale &scale,
                                 const VolumeScene &scene);

class VolumeChart : public QWidget {
  Q_OBJECT
public:
  explicit VolumeChart(QWidget *parent = nullptr);
  ~VolumeChart() override;

  void setData(const VolumeData *data);
  void setScale(const ColourScale &s);
  void setScene(const VolumeScene &s);
  void setSettings(const ViewSettings &v);
  bool hasGraph() const { return graph_ != nullptr; }
  QImage picture() const;
  // The pending rebuild now (tests, pictures).
  void flush();
  const ColourScale &scale() const { return scale_; }
  QWidget *legend() const { return legend_; }
  Q3DScatter *graph() const { return graph_; }

protected:
  void showEvent(QShowEvent *) override;

private:
  void makeGraph();
  void apply();
  void scheduleRebuild();
  bool rebuildPending_ = false;

  const VolumeData *data_ = nullptr;
  ColourScale scale_;
  VolumeScene scene_;
  ViewSettings view_;
  Q3DScatter *graph_ = nullptr;
  QCustom3DVolume *volume_ = nullptr;
  QWidget *legend_ = nullptr;
  QLabel *noGraph_ = nullptr;
};

// Writes a number into a box so that it reads from its first character, and
// widens the box when the number would not fit.
void ShowNumber(QLineEdit *box, const QString &text);
// The shortest text of a number; one that is exactly a single-precision value
// (the views' coordinates) is written as that value's shortest text.
QString NumberText(double v);

// A picture of whichever view `w` is: the 3D graphs render themselves, other
// widgets are grabbed.
QImage ViewPicture(QWidget *w);

// Whether an OpenGL context can be made here (the 3D graphs need one).
bool OpenGLAvailable();

} // namespace dravone::gui
