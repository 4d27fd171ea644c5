/*
 * Shows up to four workspace spectra, slots A to D, on one chart, with two cursors, a readout box,
 * axis controls, a zoom history and menus that read, save, delete and export curves. A slot's name
 * leads through spectrumOf or PlotCurve to the workspace spectrum; BuildCurve turns it into the
 * slot's entry in plotted_, setSeries hands that to the slot's real and imaginary graphs, then
 * applyAxes sets the ranges and the chart is replotted. Both cursors sit on points of curve A:
 * cursorIndex_ holds the point index, the cursor lines hold the x. The Tperbox controls and other
 * windows reach the form through custom events, which event() turns into curveControl, ReplotAll
 * or a release of the window. buildChart must run before buildControls, which puts chart_ into the
 * layout and connects handlers that use it.
 */
#include "plots/graph1d_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QSvgGenerator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <qcustomplot.h>

#include "app/notifications.h"
#include "app/recent_files.h"
#include "app/spectrum_name_box.h"
#include "io/ascii_files.h"
#include "io/error_companion.h"
#include "io/instrument_files.h"
#include "io/native_files.h"
#include "io/nexus_files.h"
#include "io/nxcansas_files.h"
#include "io/plot1d_files.h"
#include "io/q_units.h"
#include "io/text.h"
#include "model/log.h"
#include "plots/tperbox.h"

namespace dravone::gui {

namespace {

// Colour of slot k: the pen of graph k, of its error bars, and the colour given to the slot's
// Tperbox.
const std::array<QColor, kSlots> kCurveColours = {
    QColor(0x00, 0x00, 0x00), QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x00, 0xFF),
    QColor(0x00, 0x7F, 0x00)};
// Colour of slot k's imaginary part, graph k + kSlots; the index used is n - kSlots.
const std::array<QColor, kSlots> kImaginaryColours = {
    QColor(0x00, 0xFF, 0xFF), QColor(0xFF, 0x00, 0xFF), QColor(0xFF, 0xFF, 0x00),
    QColor(0x00, 0x00, 0x7F)};
// Cursor 1 and cursor 2: line, caption on the chart and the number label in the side column.
const std::array<QColor, 2> kCursorColours = {QColor(Qt::red), QColor(Qt::blue)};
// Entry captions of the per-slot menus; entry k acts on slot k.
const char *const kLetters[kSlots] = {"A", "B", "C", "D"};

QString qs(const std::string &s) { return QString::fromStdString(s); }

// Hands the points to the chart through `buffer`, which the chart then
// shares; releasing the chart's share first lets the buffer be refilled in
// place, so a replot of large curves allocates nothing.
void setSeries(QCPGraph *g, const Series &s, QVector<QCPGraphData> &buffer) {
  g->data()->clear();
  // The buffer keeps its capacity between calls, so a curve no longer than the last one reuses the
  // same storage.
  buffer.resize(static_cast<qsizetype>(s.size()));
  QCPGraphData *d = buffer.data();
  for (std::size_t i = 0; i < s.size(); ++i)
    d[i] = QCPGraphData(s.x[i], s.y[i]);
  // When x already ascends the container can skip its own sort; otherwise the chart orders the
  // points by x, so point i of the graph may no longer be point i of the series.
  const bool sorted = std::is_sorted(s.x.begin(), s.x.end());
  g->data()->set(buffer, sorted);
  g->setName(qs(s.name));
}

std::string toStd(const QString &s) { return s.toStdString(); }

// A number box shows its text from the first character: a text longer than
// the box would otherwise be scrolled to its end, hiding the leading digits.
void showText(QLineEdit *box, const QString &text) {
  box->setText(text);
  box->setCursorPosition(0);
}
void showNumber(QLineEdit *box, double value) { showText(box, qs(ReadoutText(value))); }

// Width of a box that shows `chars` digits whole.
int boxWidthFor(const QLineEdit *box, int chars) {
  // Example: with a 7-pixel digit, no text margins and a 1-pixel frame, 11 digits need 77 + 0 + 2
  // + 6 = 85 pixels.
  const int text = box->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0')));
  const QMargins m = box->textMargins();
  return text + m.left() + m.right() + 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
         6; // the line edit's own inner margin
}

// A curve with one point has no line to draw: it gets a marker instead.
QCPScatterStyle markerFor(std::size_t points, bool pointsOn) {
  // A chosen points display wins whatever the count; otherwise only a one-point curve gets a
  // marker, and an empty curve gets none.
  if (pointsOn)
    return QCPScatterStyle(QCPScatterStyle::ssCircle, 4);
  if (points == 1)
    return QCPScatterStyle(QCPScatterStyle::ssDisc, 7);
  return QCPScatterStyle(QCPScatterStyle::ssNone);
}

} // namespace

// With a tag that QUnitOfTag knows, the result is the quantity followed by the unit's tag in
// parentheses, such as "Q (u)" for quantity "Q" and unit tag "u"; with any other tag the tag
// itself is the title.
QString AxisTitle(std::string_view tag, const QString &quantity) {
  if (const auto unit = QUnitOfTag(tag)) {
    const std::string_view u = QUnitTag(*unit);
    return quantity + " (" + QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size())) + ")";
  }
  return QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size()));
}

Tgraph1dform::Tgraph1dform(spectlist &workspace, QWidget *parent)
    : QWidget(parent), ws_(workspace) {
  setWindowTitle("Graph1D");
  // Every file dialog of the window goes through this member, starting in the working folder; a
  // proposed name is joined to that folder.
  chooseFile = [this](const QString &caption, const QString &filter, FileDialogMode mode,
                      const QString &proposed) {
    const QString start = QString::fromStdString(WorkDir());
    if (mode == OpenDialog)
      return QFileDialog::getOpenFileName(this, caption, start, filter);
    // SaveNewFileDialog turns off Qt's overwrite question, since the callers that ask for it check
    // for an existing file themselves and refuse it.
    const QFileDialog::Options options =
        mode == SaveNewFileDialog ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
    return QFileDialog::getSaveFileName(this, caption, QDir(start).filePath(proposed), filter,
                                        nullptr, options);
  };
  // Every message box of the window goes through these two members, so a caller may replace them.
  inform = [this](const QString &text) { QMessageBox::information(this, "Graph1D", text); };
  warn = [this](const QString &text) { QMessageBox::warning(this, "Graph1D", text); };

  // The chart exists before the controls: buildControls places it in the layout, and the window's
  // minimum size hint is only known once both are built.
  buildChart();
  buildControls();
  // 520 x 400 unless the controls cannot fit at all.
  move(0, 0);
  // expandedTo keeps each dimension at least the minimum size hint, so a large control column
  // widens the start size instead of being cut.
  resize(QSize(520, 400).expandedTo(minimumSizeHint()));

  // Start-up: the first four spectra of the workspace in slots A to D.
  for (int k = 0; k < kSlots; ++k)
    if (const spectre *s = ws_.slot(k + 1))
      selectors_[static_cast<std::size_t>(k)]->setEditText(qs(s->nom));
  refreshSelectorLists();
  for (int k = 0; k < kSlots; ++k) {
    // Each box is bound to the window before its value is set, so that setting the value reaches
    // this window and plots the slot.
    perboxes_[static_cast<std::size_t>(k)]->bind(this);
    perboxes_[static_cast<std::size_t>(k)]->setValeur(kScaleDefault); // plots the curve
    updateTooltip(k);
  }
  // The X title follows slot A's spectrum type; without a spectrum in slot A the axis keeps its
  // title.
  if (const spectre *a = spectrumOf(0))
    chart_->xAxis->setLabel(AxisTitle(a->typX));
  // The axes are set before the cursors, because resetCursors places them at the ends of the X
  // range.
  applyAxes();
  resetCursors();
  // Files dropped on the window open as curves, from slot A on.
  AcceptFileDrops(this, [this](const QStringList &files) {
    // A slot is used up only by a file that opened; after D the counter stops at kSlots, so later
    // files are loaded into the workspace and lists but shown in no slot. Example: five good files
    // fill A to D and the fifth is only loaded.
    int slot = 0;
    for (const QString &f : files)
      if (openFile(f, slot) && slot < kSlots)
        ++slot;
  });
}

// Each cursor takes the point of curve A nearest one end of the X range, but its mark is then put
// at the range end itself; if curve A is empty setCursor changes nothing and only the marks move.
void Tgraph1dform::resetCursors() {
  const QCPRange r = chart_->xAxis->range();
  setCursor(1, NearestPoint(plotted_[0].curve, r.lower));
  setCursor(2, NearestPoint(plotted_[0].curve, r.upper));
  moveCursorMark(1, r.lower);
  moveCursorMark(2, r.upper);
  chart_->replot();
}

Tgraph1dform::~Tgraph1dform() = default;

// ---------------------------------------------------------------- building

void Tgraph1dform::buildChart() {
  chart_ = new QCustomPlot;
  chart_->setObjectName("chart");
  chart_->setMinimumSize(220, 160);
  // The legend has a row of its own above the plot: inside it, it would
  // cover curves and the cursor captions.
  chart_->legend->setVisible(true);
  chart_->legend->setFont(QFont(font().family(), 8));
  chart_->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  chart_->legend->setBorderPen(Qt::NoPen);
  chart_->legend->setMargins(QMargins(2, 0, 2, 0));
  // A layout grid is no wider than its elements allow: the spacer beside the
  // legend keeps an empty legend from narrowing the plot to nothing.
  auto *legendRow = new QCPLayoutGrid;
  // The new row 0 holds the legend above the axis rect; its tiny stretch factor gives it only the
  // height the legend needs.
  chart_->plotLayout()->insertRow(0);
  chart_->plotLayout()->addElement(0, 0, legendRow);
  chart_->plotLayout()->setRowStretchFactor(0, 0.001);
  chart_->plotLayout()->setRowSpacing(0);
  // Adding the legend here takes it out of the axis rect's inset layout, where the chart keeps it
  // by default.
  legendRow->addElement(0, 0, chart_->legend);
  legendRow->addElement(0, 1, new QCPLayoutElement(chart_));
  // The legend column takes only its own width; the empty element in column 1 takes the rest.
  legendRow->setColumnStretchFactor(0, 0.001);
  chart_->yAxis->setLabel(QString::fromUtf8("Intensité"));
  // Graph order is fixed: graph k is slot k's real part and graph k + kSlots its imaginary part.
  // PlotCurve, applyAxes, curveControl and seriesDialog all index graphs this way.
  for (int n = 0; n < 2 * kSlots; ++n) {
    QCPGraph *g = chart_->addGraph();
    const bool imaginary = n >= kSlots;
    const QColor c = imaginary ? kImaginaryColours[static_cast<std::size_t>(n - kSlots)]
                               : kCurveColours[static_cast<std::size_t>(n)];
    g->setPen(QPen(c));
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(QCPScatterStyle::ssNone);
    g->setAdaptiveSampling(true);
    // Imaginary graphs join the legend only when PlotCurve finds a complex curve.
    if (imaginary)
      g->removeFromLegend();
  }
  for (int k = 0; k < kSlots; ++k) {
    // One set of error bars per slot, tied to the real graph; the data is matched to the graph's
    // points by index, and the bars stay hidden until updateErrorBars shows them.
    auto *bars = new QCPErrorBars(chart_->xAxis, chart_->yAxis);
    bars->setDataPlottable(chart_->graph(k));
    bars->setPen(QPen(kCurveColours[static_cast<std::size_t>(k)]));
    bars->removeFromLegend();
    bars->setVisible(false);
    errorBars_[static_cast<std::size_t>(k)] = bars;
  }
  for (int c = 0; c < 2; ++c) {
    // A straight line through two points with the same x is vertical and spans the whole plot; y 0
    // and 1 only give its direction, and moveCursorMark moves both points together.
    auto *line = new QCPItemStraightLine(chart_);
    line->setPen(QPen(kCursorColours[static_cast<std::size_t>(c)], 1));
    line->point1->setCoords(0, 0);
    line->point2->setCoords(0, 1);
    cursorLine_[static_cast<std::size_t>(c)] = line;
    auto *caption = new QCPItemText(chart_);
    caption->setText(QString::number(c + 1));
    caption->setColor(kCursorColours[static_cast<std::size_t>(c)]);
    // The caption's height is a ratio of the plot area, 2% below its top whatever the Y range; its
    // x stays in plot coordinates and follows the cursor.
    caption->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    caption->position->setCoords(0, 0.02);
    // Captions sit inside the cursors: cursor 2 starts at the right end.
    caption->setPositionAlignment(Qt::AlignTop | (c == 0 ? Qt::AlignLeft : Qt::AlignRight));
    cursorCaption_[static_cast<std::size_t>(c)] = caption;
  }

  // A press left of the plot area or below it opens the axis dialog; inside it the left button
  // places cursor 1 and the right button cursor 2, and the box then shows the integral between
  // them. Other buttons do nothing.
  connect(chart_, &QCustomPlot::mousePress, this, [this](QMouseEvent *e) {
    const QRect plot = chart_->axisRect()->rect();
    const QPoint p = e->pos();
    if (p.x() < plot.left() || p.y() > plot.bottom()) {
      axisDialog(); // left of the Y axis or below the X axis
      return;
    }
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
      PlaceCursor(e->button() == Qt::LeftButton ? 1 : 2, e->position());
      showNumber(integralBox_, CursorIntegral());
    }
  });
  // Shows the data coordinates under the mouse, with digits to the resolution of one pixel.
  connect(chart_, &QCustomPlot::mouseMove, this, [this](QMouseEvent *e) {
    const QPointF p = e->position();
    showText(xpos_, positionText(chart_->xAxis, p.x()));
    showText(ypos_, positionText(chart_->yAxis, p.y()));
  });
}

void Tgraph1dform::buildControls() {
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  outer->setSpacing(2);
  auto *bar = new QMenuBar;
  buildMenus(bar);
  outer->setMenuBar(bar);

  // Curve slots: selector and control per row, two rows of two.
  auto *curves = new QGridLayout;
  for (int k = 0; k < kSlots; ++k) {
    // Each selector rebuilds its list from the workspace when it drops down.
    auto *sel = new SpectrumNameBox;
    connect(sel, &SpectrumNameBox::droppingDown, this, [this] { refreshSelectorLists(); });
    sel->setObjectName(QString("cocourbe%1").arg(k + 1));
    selectors_[static_cast<std::size_t>(k)] = sel;
    auto *box = new Tperbox;
    box->setObjectName(QString("perbox%1").arg(k + 1));
    box->setSpectre(k + 1);
    box->setCouleur(kCurveColours[static_cast<std::size_t>(k)]);
    perboxes_[static_cast<std::size_t>(k)] = box;
    curves->addWidget(sel, k / 2, (k % 2) * 2);
    curves->addWidget(box, k / 2, (k % 2) * 2 + 1);
    // Shared by choosing a list item and by pressing Return on a typed name: the slot is
    // replotted, the X title follows slot A, and the axes are set again before the replot.
    const auto changed = [this, k](const QString &text) {
      PlotCurve(k, text);
      if (k == 0)
        if (const spectre *a = spectrumOf(0))
          chart_->xAxis->setLabel(AxisTitle(a->typX));
      updateTooltip(k);
      applyAxes();
      chart_->replot();
    };
    connect(sel, &QComboBox::textActivated, this, changed);
    connect(sel->lineEdit(), &QLineEdit::returnPressed, this,
            [sel, changed] { changed(sel->currentText()); });
  }
  outer->addLayout(curves);

  auto *middle = new QHBoxLayout;
  middle->addWidget(chart_, 1);

  // Right column: cursors, integral, buttons, axes. It is laid out to fit
  // whole beside the chart at the window's start size, without scrolling.
  auto *side = new QGridLayout;
  side->setContentsMargins(0, 0, 0, 0);
  side->setHorizontalSpacing(3);
  side->setVerticalSpacing(2);
  // Columns: 0 a caption, 1 and 2 two boxes, 3 and 4 the step buttons.
  auto readOnly = [](const char *name) {
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
  };
  auto caption = [](const QString &text, const QString &colour = {}) {
    auto *label = new QLabel(text);
    if (!colour.isEmpty())
      label->setStyleSheet(QString("color: %1; font-weight: bold").arg(colour));
    return label;
  };
  // Object names of the four cursor boxes, cursor 1 first.
  const char *xNames[2] = {"PosCurseurRouge", "PosCurseurBleu"};
  const char *yNames[2] = {"Edit2", "Edit4"};
  int row = 0;
  for (int c = 0; c < 2; ++c, ++row) {
    const auto k = static_cast<std::size_t>(c);
    cursorXBox_[k] = readOnly(xNames[c]);
    cursorYBox_[k] = readOnly(yNames[c]);
    cursorXBox_[k]->setToolTip(QString("cursor %1: position").arg(c + 1));
    cursorYBox_[k]->setToolTip(QString("cursor %1: intensity").arg(c + 1));
    // Stepping moves along X: left is one point back, right one point on.
    auto *back = new QToolButton;
    back->setArrowType(Qt::LeftArrow);
    back->setObjectName(QString("StepDown%1").arg(c + 1));
    auto *on = new QToolButton;
    on->setArrowType(Qt::RightArrow);
    on->setObjectName(QString("StepUp%1").arg(c + 1));
    connect(on, &QToolButton::clicked, this, [this, c] { StepCursor(c + 1, +1); });
    connect(back, &QToolButton::clicked, this, [this, c] { StepCursor(c + 1, -1); });
    // The number label takes its cursor's colour by name, so it matches the line on the chart.
    side->addWidget(caption(QString::number(c + 1), kCursorColours[k].name()), row, 0);
    side->addWidget(cursorXBox_[k], row, 1);
    side->addWidget(cursorYBox_[k], row, 2);
    side->addWidget(back, row, 3);
    side->addWidget(on, row, 4);
  }
  // The slot whose curve the readout box uses; its index selects plotted_ in CursorIntegral and
  // the spectrum in MonitorCounts.
  courbeBox_ = new QComboBox;
  courbeBox_->setObjectName("CourbeAintegrerBox");
  courbeBox_->addItems({"A", "B", "C", "D"});
  calcCombo_ = new QComboBox;
  calcCombo_->setObjectName("CalculationCombo");
  calcCombo_->addItems({"Integral", "Total counts", "Monitor counts"});
  integralBox_ = readOnly("IntegralBox");
  showNumber(integralBox_, 0.0);
  connect(courbeBox_, &QComboBox::currentIndexChanged, this, [this] { showCalculation(); });
  connect(calcCombo_, &QComboBox::currentIndexChanged, this, [this] { showCalculation(); });
  auto *calcRow = new QHBoxLayout;
  calcRow->setSpacing(3);
  calcRow->addWidget(courbeBox_);
  calcRow->addWidget(calcCombo_, 1);
  // The row counter is advanced after use, so these two rows come right after the cursor rows and
  // span all five columns.
  side->addLayout(calcRow, row++, 0, 1, 5);
  side->addWidget(integralBox_, row++, 0, 1, 5);

  // Each button is registered in buttons_ under its caption for button(); one without a function
  // gets its click handler connected separately.
  auto addButton = [&](const QString &caption, const QString &hint, std::function<void()> f) {
    auto *b = new QPushButton(caption);
    b->setToolTip(hint);
    b->setObjectName(caption);
    if (f)
      connect(b, &QPushButton::clicked, this, std::move(f));
    buttons_[caption] = b;
    return b;
  };
  QPushButton *xAuto = addButton("Xauto", "X axis automatic / manual", {});
  QPushButton *yAuto = addButton("Yauto", "intensity axis automatic / manual", {});
  QPushButton *linLog = addButton("Lin", "linear / logarithmic intensity", {});
  xAuto->setObjectName("SpeedButton8");
  yAuto->setObjectName("SpeedButton7");
  linLog->setObjectName("ToggleLinLog");
  // The three toggles are also registered under their object names: setXRange, setYRange and
  // setLogY look them up by these keys.
  buttons_["SpeedButton8"] = xAuto;
  buttons_["SpeedButton7"] = yAuto;
  buttons_["ToggleLinLog"] = linLog;
  // Flips X between automatic and manual; the caption shows the mode, and applyAxes changes the
  // range only in automatic mode.
  connect(xAuto, &QPushButton::clicked, this, [this, xAuto] {
    xAuto_ = !xAuto_;
    xAuto->setText(xAuto_ ? "Xauto" : "Xman");
    applyAxes();
    chart_->replot();
  });
  connect(yAuto, &QPushButton::clicked, this, [this, yAuto] {
    yAuto_ = !yAuto_;
    yAuto->setText(yAuto_ ? "Yauto" : "Yman");
    applyAxes();
    chart_->replot();
  });
  connect(linLog, &QPushButton::clicked, this, [this] { setLogY(!logY_); });
  // Three buttons a row; a caption never gets less room than its text.
  QPushButton *buttons[] = {
      addButton("redessiner", "redessiner", [this] { ReplotAll(); }),
      addButton("impression", "impression", [this] { printChart(); }),
      addButton("Axes", "Axes", [this] { axisDialog(); }),
      addButton("courbes", "courbes", [this] { seriesDialog(); }),
      addButton("Zoom in", "Zoom in", [this] { ZoomIn(); }),
      addButton("Zoom out", "Zoom out", [this] { ZoomOut(); }),
      xAuto,
      yAuto,
      linLog,
  };
  auto *grid = new QGridLayout;
  grid->setSpacing(2);
  int n = 0;
  for (QPushButton *b : buttons) {
    // The style's wide default padding would make the column wider than the
    // window leaves it; the captions stay whole.
    b->setStyleSheet("QPushButton { padding: 3px 4px; }");
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 12);
    grid->addWidget(b, n / 3, n % 3);
    ++n;
  }
  side->addLayout(grid, row++, 0, 1, 5);

  // Box k holds X minimum, X maximum, Y minimum, Y maximum in that order; from "XminBox" the
  // tooltip is "Xmin" and the placeholder "min".
  const char *limitNames[4] = {"XminBox", "XmaxBox", "YminBox", "YmaxBox"};
  for (int k = 0; k < 4; ++k) {
    auto *e = new QLineEdit;
    e->setObjectName(limitNames[k]);
    e->setToolTip(QString(limitNames[k]).left(4));
    e->setPlaceholderText(QString(limitNames[k]).mid(1, 3));
    limitBoxes_[static_cast<std::size_t>(k)] = e;
    // Return replaces one end of the axis's current range, the lower for even k and the upper for
    // odd k, and sets that axis to manual. Example: k 3 sets only the Y maximum.
    connect(e, &QLineEdit::returnPressed, this, [this, k, e] {
      const double v = ReadNumber(toStd(e->text()));
      QCPAxis *axis = k < 2 ? chart_->xAxis : chart_->yAxis;
      QCPRange r = axis->range();
      (k % 2 == 0 ? r.lower : r.upper) = v;
      if (k < 2)
        setXRange(r.lower, r.upper);
      else
        setYRange(r.lower, r.upper);
      ReplotAll();
    });
  }
  side->addWidget(caption("X"), row, 0);
  side->addWidget(limitBoxes_[0], row, 1);
  side->addWidget(limitBoxes_[1], row++, 2, 1, 3);
  side->addWidget(caption("Y"), row, 0);
  side->addWidget(limitBoxes_[2], row, 1);
  side->addWidget(limitBoxes_[3], row++, 2, 1, 3);
  xpos_ = readOnly("Xpos");
  ypos_ = readOnly("Ypos");
  xpos_->setToolTip("mouse position: X");
  ypos_->setToolTip("mouse position: intensity");
  side->addWidget(caption("@"), row, 0);
  side->addWidget(xpos_, row, 1);
  side->addWidget(ypos_, row++, 2, 1, 3);
  // The empty last row takes the spare height, so the controls stay packed at the top.
  side->setRowStretch(row, 1);
  // Room for 11 digits in the half-width boxes, 13 in the integral: the
  // numbers of a scan show whole; a longer one still shows its first digits.
  for (QLineEdit *e : {cursorXBox_[0], cursorYBox_[0], cursorXBox_[1], cursorYBox_[1], xpos_, ypos_,
                       limitBoxes_[0], limitBoxes_[1], limitBoxes_[2], limitBoxes_[3]})
    e->setMinimumWidth(boxWidthFor(e, 11));
  integralBox_->setMinimumWidth(boxWidthFor(integralBox_, 13));
  auto *column = new QWidget;
  column->setObjectName("SideColumn");
  column->setLayout(side);
  // As narrow as its boxes and captions allow: the rest goes to the chart.
  column->setFixedWidth(column->minimumSizeHint().width());
  middle->addWidget(column);
  outer->addLayout(middle, 1);

  // Bottom row: formula box and "Get".
  auto *bottom = new QHBoxLayout;
  formula_ = new QLineEdit("mini-parser");
  formula_->setObjectName("Edit5");
  connect(formula_, &QLineEdit::returnPressed, this, [this] { RunFormula(); });
  bottom->addWidget(formula_, 1);
  fileType_ = new QPushButton(".1D");
  fileType_->setObjectName("FileTypeButton");
  buttons_["FileTypeButton"] = fileType_;
  // The caption is the mode read by GetByNumber: ".1D" or ".nex".
  connect(fileType_, &QPushButton::clicked, this,
          [this] { fileType_->setText(fileType_->text() == ".1D" ? ".nex" : ".1D"); });
  fileNr_ = new QSpinBox;
  fileNr_->setObjectName("FileNrSpinEdit");
  fileNr_->setRange(1000, 99999);
  fileNr_->setValue(88888);
  bottom->addWidget(fileType_);
  bottom->addWidget(fileNr_);
  bottom->addWidget(addButton("Get", "Get", [this] { GetByNumber(); }));
  outer->addLayout(bottom);
}

// The entry is registered in actions_ under its menu path; RunFormula finds the AutoSave entry,
// added with path "Save" and caption "AutoSave", as "Save/AutoSave".
QAction *Tgraph1dform::addAction(QMenu *menu, const QString &path, const QString &caption,
                                 std::function<void()> command) {
  return actions_.add(this, menu, path, caption, std::move(command));
}

void Tgraph1dform::buildMenus(QMenuBar *bar) {
  // Builds a submenu named by the caption with one entry per slot letter; entry k calls f with k,
  // and a null f gives entries with no command.
  auto perCurve = [this](QMenu *parent, const QString &path, const QString &caption,
                         const std::function<void(int)> &f, int count = kSlots) {
    QMenu *m = parent->addMenu(caption);
    for (int k = 0; k < count; ++k)
      addAction(m, path + "/" + caption, kLetters[k],
                f ? std::function<void()>([f, k] { f(k); }) : std::function<void()>());
  };
  QMenu *file = bar->addMenu("File");
  QMenu *open = file->addMenu("Open");
  perCurve(open, "Open", "Read", [this](int k) {
    readInto(k, "*.1D (*.1D*);;autre (*.*)",
             [](spectre &s, const std::string &f) { LoadSpectreFile(s, f); });
  });
  // Readers without a per-slot submenu always load into slot A.
  addAction(open, "Open", "Read From ASCII", [this] {
    readInto(0, "*.txt (*.txt)", [](spectre &s, const std::string &f) { LoadText1D(s, f); });
  });
  perCurve(open, "Open", "Read From .00", [this](int k) {
    readInto(k, "*.00 (*.00);;autre (*.*)",
             [](spectre &s, const std::string &f) { LoadDot00(s, f); });
  });
  perCurve(open, "Open", "Read from NeXus", [this](int k) {
    readInto(k, "*.nxs (*.nxs)", [](spectre &s, const std::string &f) { LoadNexus(s, f); });
  });
  addAction(open, "Open", "Read from Nex QRT", [this] {
    readInto(0, "*.nex (*.nex)", [](spectre &s, const std::string &f) { LoadNexusQRT(s, f); });
  });
  addAction(open, "Open", "Read from old version", [this] {
    // After reading, every point's x is replaced by its grid index i and the X type is set to
    // "raw", so the axis shows point indices.
    readInto(0, "*.spe *.raw (*.spe *.raw);;autre (*.*)", [](spectre &s, const std::string &f) {
      LoadSpe(s, f);
      for (int i = 0; i < s.nx(); ++i)
        for (int j = 0; j < s.ny(); ++j)
          s.at(i, j).x = i;
      s.typX = "raw";
    });
  });
  addAction(open, "Open", "Read .UXD", [this] {
    readInto(0, "*.uxd (*.uxd)", [](spectre &s, const std::string &f) { LoadUxd(s, f); });
  });
  addAction(open, "Open", "Read .dat (R58 T74)", [this] {
    readInto(0, "*.dat (*.dat)", [](spectre &s, const std::string &f) { LoadR58Dat(s, f); });
  });
  // The file's error column is kept under the spectrum's name, which loadIntoWorkspace has already
  // set to the file's base name; PlotCurve turns it into error bars.
  addAction(open, "Open", "Read McStas", [this] {
    readInto(0, "McStas (*.dat *.sim *.txt);;autre (*.*)",
             [this](spectre &s, const std::string &f) {
               std::vector<double> errors;
               LoadMcStas(s, f, &errors);
               fileErrors_[s.nom] = std::move(errors);
             });
  });

  QMenu *save = file->addMenu("Save");
  perCurve(save, "Save", "Save", [this](int k) {
    saveCurve(k, "*.1D (*.1D)", ".1D",
              [](const spectre &s, const std::string &f) { SaveSpectreFile(s, f); });
  });
  // Only slot A's ASCII file gets the formula box text as its comment.
  perCurve(save, "Save", "Save To ASCII", [this](int k) {
    saveCurve(
        k, "*.txt (*.txt)", ".txt",
        [](const spectre &s, const std::string &f) { SaveAscii1D(s, f); }, false, k == 0);
  });
  // NeXus files are never overwritten: an existing file name is refused.
  perCurve(save, "Save", "Save to NeXus", [this](int k) {
    saveCurve(
        k, "*.nxs (*.nxs)", ".nxs", [](const spectre &s, const std::string &f) { SaveNexus(s, f); },
        true);
  });
  addAction(save, "Save", "Save to .XY", [this] {
    saveCurve(
        0, "*.XY (*.XY)", ".XY", [](const spectre &s, const std::string &f) { SaveXY(s, f); },
        false, true);
  });
  addAction(save, "Save", "Save to NXcanSAS", [this] { saveNxCanSas(); });
  // Checked at start and with no command; RunFormula reads its state to decide whether formulas
  // save their results.
  QAction *autoSave = addAction(save, "Save", "AutoSave", {});
  autoSave->setCheckable(true);
  autoSave->setChecked(true);
  recentMenu_ = file->addMenu("Recent files");
  // A file chosen from the recent list opens into slot A.
  AttachRecentFilesMenu(recentMenu_, this, [this](const QString &path) { openFile(path, 0); });
  file->addSeparator();
  addAction(file, "File", "Save picture", [this] { savePictureDialog(); });

  QMenu *edit = bar->addMenu("Edit");
  QMenu *del = edit->addMenu("Delete");
  // The same delete commands appear under Edit and under Operation, each under its own path.
  addAction(del, "Edit/Delete", "4 curves", [this] { DeleteFourCurves(); });
  for (int k = 0; k < kSlots; ++k)
    addAction(del, "Edit/Delete", kLetters[k], [this, k] { DeleteCurveOf(k); });
  addAction(del, "Edit/Delete", "All", [this] { DeleteAll(); });
  addAction(edit, "Edit", "Copy To Clipboard", [this] { copyToClipboard(); });
  addAction(edit, "Edit", "Print", [this] { printChart(); });

  QMenu *op = bar->addMenu("Operation");
  QMenu *opDel = op->addMenu("Delete");
  for (int k = 0; k < kSlots; ++k)
    addAction(opDel, "Operation/Delete", kLetters[k], [this, k] { DeleteCurveOf(k); });
  addAction(opDel, "Operation/Delete", "All", [this] { DeleteAll(); });
  QAction *showErr = addAction(op, "Operation", "Display Error Bars", {});
  showErr->setCheckable(true);
  // Only the visibility changes; the error data stay as PlotCurve or calculateErrorBars left them.
  connect(showErr, &QAction::toggled, this, [this](bool on) {
    showErrors_ = on;
    updateErrorBars();
    chart_->replot();
  });
  addAction(op, "Operation", "Calculate Error Bars", [this] { calculateErrorBars(); });
}

// ---------------------------------------------------------------- operations

const spectre *Tgraph1dform::spectrumOf(int slot) const {
  // Null when no workspace spectrum has the selector's current text.
  return ws_.find(toStd(selectors_[static_cast<std::size_t>(slot)]->currentText()));
}

// A name missing from the workspace gives the slot an empty curve that keeps the name, so its
// graphs are cleared and it leaves the legend.
void Tgraph1dform::PlotCurve(int slot, const QString &name) {
  const auto k = static_cast<std::size_t>(slot);
  const spectre *s = ws_.find(toStd(name));
  CurveSeries &cs = plotted_[k];
  if (s) {
    BuildCurve(*s, scale_[k], logX_, cs);
  } else {
    cs = CurveSeries{};
    cs.curve.name = toStd(name);
  }
  QCPGraph *g = chart_->graph(slot);
  setSeries(g, cs.curve, buffers_[k]);
  g->setPen(QPen(kCurveColours[k]));
  g->setScatterStyle(markerFor(cs.curve.size(), pointsOn_[k]));
  if (cs.curve.size() > 0)
    g->addToLegend();
  else
    g->removeFromLegend();
  QCPGraph *im = chart_->graph(slot + kSlots);
  if (cs.complex) {
    setSeries(im, cs.imaginary, buffers_[k + kSlots]);
    im->setPen(QPen(kImaginaryColours[k]));
    im->setLineStyle(QCPGraph::lsLine);
    im->setScatterStyle(markerFor(cs.imaginary.size(), pointsOn_[k + kSlots]));
    im->addToLegend();
  } else {
    im->data()->clear();
    im->removeFromLegend();
  }
  // The imaginary graph follows the real graph's visibility, so hiding a slot hides both parts.
  im->setVisible(g->visible());

  // Error bars: the file's error column when it fits the plotted points.
  QVector<double> err;
  const auto found = s ? fileErrors_.find(s->nom) : fileErrors_.end();
  // The file's errors are used only when they count as many values as plotted points and x already
  // ascends; an unsorted curve is reordered by the chart and the errors would fall on the wrong
  // points.
  if (found != fileErrors_.end() && found->second.size() == cs.curve.size() &&
      std::is_sorted(cs.curve.x.begin(), cs.curve.x.end())) {
    // The errors grow with the slot's scale: with factor 2 a file error of 0.5 becomes a bar of
    // 1.0.
    const double f = ScaleFactor(scale_[k]);
    err.reserve(static_cast<qsizetype>(found->second.size()));
    for (double e : found->second)
      err.push_back(f * e);
  }
  // An empty vector clears the bars, so calculated bars last only until this slot is plotted
  // again.
  errorBars_[k]->setData(err);
  updateErrorBars();
}

// The order matters: the axes need the new curves, the cursor texts need the new curve A, and the
// readout needs the cursor texts. The queued replot lets several requests before the next event
// loop pass draw once.
void Tgraph1dform::ReplotAll() {
  for (int k = 0; k < kSlots; ++k)
    PlotCurve(k, selectors_[static_cast<std::size_t>(k)]->currentText());
  applyAxes();
  refreshCursorTexts();
  // The box follows the calculation chosen (a monitor shown stays a monitor).
  showCalculation();
  chart_->replot(QCustomPlot::rpQueuedReplot);
}

double Tgraph1dform::CursorIntegral() const {
  // The cursor positions come from the text boxes, that is from the x of the points the cursors
  // sit on, not from their marks.
  const double x1 = ReadNumber(toStd(cursorXBox_[0]->text()));
  const double x2 = ReadNumber(toStd(cursorXBox_[1]->text()));
  // An empty slot box reports index -1, which falls back to slot A.
  const int k = std::max(0, courbeBox_->currentIndex());
  return dravone::gui::CursorIntegral(plotted_[static_cast<std::size_t>(k)].curve, x1, x2);
}

double Tgraph1dform::MonitorCounts() const {
  const spectre *s = spectrumOf(std::max(0, courbeBox_->currentIndex()));
  // The spectrum's monitor value, or 0 when the chosen slot shows no spectrum.
  return s ? s->moniteur : 0.0;
}

void Tgraph1dform::showCalculation() {
  const QString calc = calcCombo_->currentText();
  if (calc == "Integral")
    showNumber(integralBox_, CursorIntegral());
  else if (calc == "Monitor counts")
    showNumber(integralBox_, MonitorCounts());
}

double Tgraph1dform::cursorX(int cursor) const {
  // Cursors are numbered 1 and 2; the x is read from the line itself.
  return cursorLine_[static_cast<std::size_t>(cursor - 1)]->point1->coords().x();
}

QLineEdit *Tgraph1dform::cursorXBox(int cursor) const {
  return cursorXBox_[static_cast<std::size_t>(cursor - 1)];
}
QLineEdit *Tgraph1dform::cursorYBox(int cursor) const {
  return cursorYBox_[static_cast<std::size_t>(cursor - 1)];
}

void Tgraph1dform::moveCursorMark(int cursor, double x) {
  // Moves only the line and caption; the texts and cursorIndex_ stay as they were.
  const auto c = static_cast<std::size_t>(cursor - 1);
  cursorLine_[c]->point1->setCoords(x, 0);
  cursorLine_[c]->point2->setCoords(x, 1);
  cursorCaption_[c]->position->setCoords(x, 0.02);
}

// Moves cursor `cursor` onto point `index` of curve A (texts and mark).
void Tgraph1dform::setCursor(int cursor, int index) {
  const auto c = static_cast<std::size_t>(cursor - 1);
  const Series &a = plotted_[0].curve;
  // An index outside curve A, as for an empty curve, leaves the cursor's texts, mark and index
  // unchanged.
  if (index < 0 || static_cast<std::size_t>(index) >= a.size())
    return;
  const double x = a.x[static_cast<std::size_t>(index)];
  const double y = a.y[static_cast<std::size_t>(index)];
  showNumber(cursorXBox_[c], x);
  showNumber(cursorYBox_[c], y);
  moveCursorMark(cursor, x);
  cursorIndex_[c] = index;
}

// After a replot the point a cursor sits on may hold another value (the
// curve was divided by its monitor, rescaled, recomputed): the texts follow.
// A cursor whose point is gone moves to the point nearest its mark.
void Tgraph1dform::refreshCursorTexts() {
  const Series &a = plotted_[0].curve;
  for (int cursor = 1; cursor <= 2; ++cursor) {
    const auto c = static_cast<std::size_t>(cursor - 1);
    const int index = cursorIndex_[c];
    // The stored index still names a point of curve A, so only the texts are renewed; the mark
    // stays where it was.
    if (index >= 0 && static_cast<std::size_t>(index) < a.size()) {
      showNumber(cursorXBox_[c], a.x[static_cast<std::size_t>(index)]);
      showNumber(cursorYBox_[c], a.y[static_cast<std::size_t>(index)]);
    } else {
      setCursor(cursor, NearestPoint(a, cursorX(cursor)));
    }
  }
}

// The data coordinate under pixel `pixel`, with as many digits as one pixel
// resolves.
QString Tgraph1dform::positionText(const QCPAxis *axis, double pixel) const {
  const double v = axis->pixelToCoord(pixel);
  const double step = std::fabs(axis->pixelToCoord(pixel + 1) - v);
  // With a value of zero, not finite, or an axis whose pixels map to no step, the plain readout
  // format is used.
  if (!std::isfinite(v) || !(step > 0) || v == 0)
    return qs(ReadoutText(v));
  // Example: v 123.4 with 0.01 per pixel gives 12340, log10 4.09, ceil 5, plus 1, so 6 significant
  // digits and the text "123.4".
  const int digits = static_cast<int>(std::ceil(std::log10(std::fabs(v) / step))) + 1;
  return QString::number(v, 'g', std::clamp(digits, 1, 15));
}

void Tgraph1dform::PlaceCursor(int cursor, const QPointF &pos) {
  const double X = chart_->xAxis->pixelToCoord(pos.x());
  const double Y = chart_->yAxis->pixelToCoord(pos.y());
  // A press below either axis's lower range end opens the axis dialog instead of moving a cursor.
  if (X < chart_->xAxis->range().lower || Y < chart_->yAxis->range().lower) {
    axisDialog();
    return;
  }
  setCursor(cursor, NearestPoint(plotted_[0].curve, X));
  chart_->replot();
}

void Tgraph1dform::StepCursor(int cursor, int d) {
  // d is +1 or -1; at either end of curve A the step does nothing.
  const int n = cursorIndex(cursor) + d;
  if (n >= 0 && static_cast<std::size_t>(n) < plotted_[0].curve.size()) {
    setCursor(cursor, n);
    chart_->replot();
  }
}

void Tgraph1dform::ZoomIn() {
  const QCPRange r = chart_->xAxis->range();
  const double a = cursorX(1), b = cursorX(2);
  // zoom_ is given the view and the cursors before the change and may refuse; only an accepted
  // zoom narrows X to the cursors and sets X to manual.
  if (!zoom_.zoomIn({r.lower, r.upper, a, b}, a, b))
    return;
  setXRange(a, b);
  chart_->replot();
}

void Tgraph1dform::ZoomOut() {
  // Returns the range and cursor positions stored by the matching zoom-in, or nothing when there
  // is none.
  const auto e = zoom_.zoomOut();
  if (!e)
    return;
  setXRange(e->xmin, e->xmax);
  setCursor(1, NearestPoint(plotted_[0].curve, e->cursor1));
  setCursor(2, NearestPoint(plotted_[0].curve, e->cursor2));
  // The texts take the nearest points of curve A, the marks the stored positions themselves.
  moveCursorMark(1, e->cursor1);
  moveCursorMark(2, e->cursor2);
  chart_->replot();
}

void Tgraph1dform::RunFormula() {
  const std::string text = toStd(formula_->text());
  const bool autoSave = actions_.find("Save/AutoSave")->isChecked();
  try {
    // Results are saved in autoSaveFolder, or in the process's current folder when it is empty.
    const std::string folder =
        autoSaveFolder.isEmpty() ? std::filesystem::current_path().string() : toStd(autoSaveFolder);
    RunFormulaBox(ws_, text, autoSave, folder);
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
  // The replot runs whether the formula succeeded or not.
  ReplotAll();
}

void Tgraph1dform::showInSlot(int slot, const std::string &name) {
  QComboBox *sel = selectors_[static_cast<std::size_t>(slot)];
  // setEditText does not emit textActivated, so the slot is plotted here and not by the selector's
  // handler.
  sel->setEditText(qs(name));
  PlotCurve(slot, qs(name));
  if (slot == 0)
    if (const spectre *a = spectrumOf(0))
      chart_->xAxis->setLabel(AxisTitle(a->typX));
  updateTooltip(slot);
  applyAxes();
  chart_->replot();
}

void Tgraph1dform::GetByNumber() {
  // The file is looked for in the working folder by the spin box's number; its spectrum takes the
  // file's base name and is shown in slot A.
  const auto file = FindNumberedFile(WorkDir(), fileNr_->value());
  if (!file) {
    inform("File not Found");
    return;
  }
  const bool nex = fileType_->text() == ".nex";
  if (!loadIntoWorkspace(*file, nex ? Reader(LoadNexusQRT) : Reader(LoadSpectreFile)))
    return;
  AddRecentFile(qs(*file));
  const std::string name = BaseName(*file);
  showInSlot(0, name);
}

bool Tgraph1dform::openFile(const QString &path, int slot) {
  const std::vector<std::string> curves =
      OpenAnyFileInto(path, 1, ws_, [this](const QString &m) { warn(m); });
  // Nothing was read, so no slot changes; any messages came through warn.
  if (curves.empty())
    return false;
  // Errors kept from an earlier McStas read no longer belong to these curves.
  for (const std::string &name : curves)
    fileErrors_.erase(name);
  // Only the first curve of the file is shown; a slot out of range loads without showing.
  if (slot >= 0 && slot < kSlots)
    showInSlot(slot, curves.front());
  refreshSelectorLists();
  return true;
}

void Tgraph1dform::showInFirstSlot(const QString &name) {
  showInSlot(0, toStd(name));
  refreshSelectorLists();
}

bool Tgraph1dform::loadIntoWorkspace(const std::string &path, const Reader &reader) {
  const std::string name = BaseName(path);
  try {
    // Read into a copy: a failing reader leaves the workspace as it was.
    spectre s;
    // An existing spectrum of the same base name is the starting copy, so the reader writes over
    // it; a new one starts from a 1 by 1 by 1 grid.
    if (const spectre *old = ws_.find(name))
      s = *old;
    else
      s.ResetGrid(1, 1, 1);
    s.nom = name;
    reader(s, path);
    // Only a reader that returned reaches the workspace; CopySpectre stores the copy under s.nom.
    ws_.CopySpectre(s);
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
    return false;
  }
  return true;
}

void Tgraph1dform::readInto(int slot, const QString &filter, const Reader &reader) {
  // An empty name means the dialog was cancelled.
  const QString file = chooseFile("Open", filter, OpenDialog, {});
  if (file.isEmpty())
    return;
  const std::string path = toStd(file);
  if (!loadIntoWorkspace(path, reader))
    return;
  AddRecentFile(file);
  const std::string name = BaseName(path);
  showInSlot(slot, name);
}

void Tgraph1dform::saveCurve(
    int slot, const QString &filter, const QString &ext,
    const std::function<void(const spectre &, const std::string &)> &writer, bool refuseExisting,
    bool commentFromFormula) {
  // Not const: the spectrum's comment may be set from the formula box before writing.
  spectre *s = ws_.find(toStd(selectors_[static_cast<std::size_t>(slot)]->currentText()));
  if (!s)
    return;
  QString file =
      chooseFile("Save", filter, refuseExisting ? SaveNewFileDialog : SaveDialog, qs(s->nom) + ext);
  if (file.isEmpty())
    return;
  // A name without a suffix gets the format's extension: "scan" becomes "scan.nxs".
  if (QFileInfo(file).suffix().isEmpty())
    file += ext;
  if (refuseExisting && QFileInfo::exists(file)) {
    warn("The file already exists");
    return;
  }
  // The comment is set on the workspace spectrum itself and stays there even if writing fails.
  if (commentFromFormula)
    s->com = toStd(formula_->text());
  try {
    writer(*s, toStd(file));
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

void Tgraph1dform::saveNxCanSas() {
  const spectre *s = ws_.find(toStd(selectors_[0]->currentText()));
  if (!s)
    return;
  QString file =
      chooseFile("Save to NXcanSAS", "NXcanSAS (*.h5)", SaveNewFileDialog, qs(s->nom) + ".h5");
  if (file.isEmpty())
    return;
  if (QFileInfo(file).suffix().isEmpty())
    file += ".h5";
  if (QFileInfo::exists(file)) {
    warn("The file already exists");
    return;
  }
  try {
    // Slot A is saved with its error and resolution companions, looked up in the workspace by
    // their suffixes.
    SaveNxCanSas(*s, FindCompanion(ws_, *s, kErrorSuffix),
                 FindCompanion(ws_, *s, kResolutionSuffix), toStd(file),
                 {"Graph1D: Save to NXcanSAS, curve " + s->nom, "menu entry", {}});
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

void Tgraph1dform::DeleteCurveOf(int slot) {
  QComboBox *sel = selectors_[static_cast<std::size_t>(slot)];
  const QString name = sel->currentText();
  // Holds the name of the spectrum to show in its place, or nothing when no curve was deleted.
  const auto shown = DeleteCurve(ws_, toStd(name));
  if (!shown)
    return;
  // The stored error column of the deleted curve is dropped, so a later curve of that name does
  // not inherit it.
  fileErrors_.erase(toStd(name));
  const int at = sel->findText(name);
  if (at >= 0)
    sel->removeItem(at);
  showInSlot(slot, *shown);
}

void Tgraph1dform::DeleteFourCurves() {
  for (int k = 0; k < kSlots; ++k) {
    const std::string name = toStd(selectors_[static_cast<std::size_t>(k)]->currentText());
    ws_.DeleteSpectre(name);
    fileErrors_.erase(name);
    // Each slot then shows the workspace's first spectrum as it is after this deletion, or an
    // empty name when the workspace is empty.
    const spectre *first = ws_.slot(1);
    showInSlot(k, first ? first->nom : std::string());
  }
  refreshSelectorLists();
}

void Tgraph1dform::DeleteAll() {
  std::array<std::string, kSlots> sel;
  for (int k = 0; k < kSlots; ++k)
    sel[static_cast<std::size_t>(k)] =
        toStd(selectors_[static_cast<std::size_t>(k)]->currentText());
  // The four shown names are handed over before the lists are rebuilt, and the selector texts are
  // set back to them afterwards.
  DeleteAllButCuts(ws_, sel);
  refreshSelectorLists();
  for (int k = 0; k < kSlots; ++k)
    selectors_[static_cast<std::size_t>(k)]->setEditText(qs(sel[static_cast<std::size_t>(k)]));
}

// ---------------------------------------------------------------- axes and display

void Tgraph1dform::setLogX(bool on) {
  logX_ = on;
  // Scale type and ticker change together; ReplotAll rebuilds every curve because BuildCurve takes
  // logX_.
  chart_->xAxis->setScaleType(on ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  chart_->xAxis->setTicker(on ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                              : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  ReplotAll();
}

void Tgraph1dform::setLogY(bool on) {
  logY_ = on;
  // The toggle's caption shows the current mode, "Log" or "Lin".
  buttons_.at("ToggleLinLog")->setText(on ? "Log" : "Lin");
  chart_->yAxis->setScaleType(on ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  chart_->yAxis->setTicker(on ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                              : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  ReplotAll();
}

void Tgraph1dform::setXRange(double lo, double hi) {
  // Any explicit range sets the axis to manual, so applyAxes keeps it; applyAxes still renews the
  // limit boxes and the legend.
  xAuto_ = false;
  buttons_.at("SpeedButton8")->setText("Xman");
  chart_->xAxis->setRange(lo, hi);
  applyAxes();
}

void Tgraph1dform::setYRange(double lo, double hi) {
  yAuto_ = false;
  buttons_.at("SpeedButton7")->setText("Yman");
  chart_->yAxis->setRange(lo, hi);
  applyAxes();
}

void Tgraph1dform::applyAxes() {
  // Automatic ranges come from the finite values of the shown curves alone
  // (an infinity would leave the axis where it was) and never from the range
  // shown before, so replotting does not move them.
  ValueSpan xs, ys;
  // Hidden graphs are skipped, and an imaginary graph counts only when its slot's curve is
  // complex.
  for (int n = 0; n < 2 * kSlots; ++n) {
    if (!chart_->graph(n)->visible())
      continue;
    const CurveSeries &cs = plotted_[static_cast<std::size_t>(n % kSlots)];
    const Series &series = n < kSlots ? cs.curve : cs.imaginary;
    if (n >= kSlots && !cs.complex)
      continue;
    xs.add(series.x, logX_);
    ys.add(series.y, logY_);
  }
  // With no shown values the axis keeps its range.
  if (xAuto_ && !xs.empty()) {
    const auto [lo, hi] = AutoAxisRange(xs, logX_, 0.0);
    chart_->xAxis->setRange(lo, hi);
  }
  if (yAuto_ && !ys.empty()) {
    const auto [lo, hi] = AutoAxisRange(ys, logY_, logY_ ? 0.2 : 0.025);
    chart_->yAxis->setRange(lo, hi);
  }
  const QCPRange x = chart_->xAxis->range(), y = chart_->yAxis->range();
  const double values[4] = {x.lower, x.upper, y.lower, y.upper};
  // A box with focus keeps its text, so a number being typed is not overwritten; the others show 7
  // significant digits.
  for (int k = 0; k < 4; ++k)
    if (!limitBoxes_[static_cast<std::size_t>(k)]->hasFocus())
      showText(limitBoxes_[static_cast<std::size_t>(k)], QString::number(values[k], 'g', 7));
  arrangeLegend();
}

// As many legend columns as the widest entry allows across the chart.
void Tgraph1dform::arrangeLegend() {
  QCPLegend *legend = chart_->legend;
  const QFontMetrics fm(legend->font());
  int widest = 0;
  for (int i = 0; i < legend->itemCount(); ++i)
    if (auto *item = qobject_cast<QCPPlottableLegendItem *>(legend->item(i)))
      widest = std::max(widest, fm.horizontalAdvance(item->plottable()->name()));
  // Example: with a chart 400 pixels wide and entries 95 pixels wide, (400 - 10) / 95 gives 4
  // columns; a chart narrower than one entry still gets 1.
  const int entry = widest + legend->iconSize().width() + legend->iconTextPadding() + 12;
  const int columns = std::max(1, (chart_->width() - 10) / std::max(1, entry));
  // The wrap is set only when it changes, avoiding needless relayouts.
  if (legend->wrap() != columns)
    legend->setWrap(columns);
}

void Tgraph1dform::updateErrorBars() {
  // Bars show only when switched on, with both axes linear and the slot's graph shown.
  for (int k = 0; k < kSlots; ++k)
    errorBars_[static_cast<std::size_t>(k)]->setVisible(showErrors_ && !logX_ && !logY_ &&
                                                        chart_->graph(k)->visible());
}

void Tgraph1dform::calculateErrorBars() {
  // Each slot's bars become the square root of each value its graph holds, in the graph's own
  // point order.
  for (int k = 0; k < kSlots; ++k) {
    QVector<double> err;
    const QSharedPointer<QCPGraphDataContainer> d = chart_->graph(k)->data();
    err.reserve(d->size());
    for (auto it = d->constBegin(); it != d->constEnd(); ++it)
      err.push_back(std::sqrt(it->value));
    errorBars_[static_cast<std::size_t>(k)]->setData(err);
  }
  updateErrorBars();
  chart_->replot();
}

void Tgraph1dform::refreshSelectorLists() {
  QStringList names;
  for (const std::string &n : SpectrumNames(ws_))
    names << qs(n);
  for (QComboBox *sel : selectors_) {
    const QString text = sel->currentText();
    // The blocker keeps clearing and refilling from firing the selector's signals; the typed text
    // is then set back.
    const QSignalBlocker block(sel);
    sel->clear();
    sel->addItems(names);
    sel->setEditText(text);
  }
}

void Tgraph1dform::updateTooltip(int slot) {
  const spectre *s = spectrumOf(slot);
  // A selector with no matching spectrum gets no tooltip.
  selectors_[static_cast<std::size_t>(slot)]->setToolTip(s ? qs(CurveTooltip(*s)) : QString());
}

void Tgraph1dform::curveControl(int w, int l) {
  // w 1 to kSlots names a slot to show (l 2) or hide (l 3), real and imaginary parts together; any
  // other l is ignored.
  if (w >= 1 && w <= kSlots) {
    if (l != 2 && l != 3)
      return;
    const bool on = l == 2;
    chart_->graph(w - 1)->setVisible(on);
    chart_->graph(w - 1 + kSlots)->setVisible(on);
    updateErrorBars();
    chart_->replot();
  } else if (w >= 11 && w <= 10 + kSlots) {
    scale_[static_cast<std::size_t>(w - 11)] = ClampScale(l);
    PlotCurve(w - 11, selectors_[static_cast<std::size_t>(w - 11)]->currentText());
    applyAxes();
    chart_->replot();
  }
}

void Tgraph1dform::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  // The legend columns follow the chart's new width.
  arrangeLegend();
}

bool Tgraph1dform::event(QEvent *e) {
  const int type = static_cast<int>(e->type());
  // Custom events are matched by type; each one handled here returns true, all others go to
  // QWidget.
  if (type == kCurveControlNotify) {
    const auto *c = static_cast<CurveControlEvent *>(e);
    curveControl(c->w(), c->l());
    return true;
  }
  if (e->type() == eventType(kRefresh)) {
    ReplotAll();
    return true;
  }
  if (e->type() == eventType(kCloseRequest)) {
    ReleaseWindow(this);
    return true;
  }
  return QWidget::event(e);
}

// ---------------------------------------------------------------- dialogs and output

void Tgraph1dform::axisDialog() {
  QDialog d(this);
  d.setWindowTitle("Axes");
  auto *form = new QFormLayout(&d);
  auto range = [&](QCPAxis *axis, const QString &label) {
    auto *lo = new QLineEdit(QString::number(axis->range().lower, 'g', 10));
    auto *hi = new QLineEdit(QString::number(axis->range().upper, 'g', 10));
    auto *title = new QLineEdit(axis->label());
    auto *log = new QCheckBox("logarithmic");
    log->setChecked(axis->scaleType() == QCPAxis::stLogarithmic);
    form->addRow(label + " minimum", lo);
    form->addRow(label + " maximum", hi);
    form->addRow(label + " title", title);
    form->addRow("", log);
    // The four widgets are returned so their values can be read after the dialog closes.
    return std::tuple{lo, hi, title, log};
  };
  auto [xlo, xhi, xt, xlog] = range(chart_->xAxis, "X");
  auto [ylo, yhi, yt, ylog] = range(chart_->yAxis, "Y");
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  if (d.exec() != QDialog::Accepted)
    return;
  // Titles first, then the log modes, whose change replots with automatic ranges; the entered
  // ranges are set after that, so they are the ones that stay, with both axes manual.
  chart_->xAxis->setLabel(xt->text());
  chart_->yAxis->setLabel(yt->text());
  if (xlog->isChecked() != logX_)
    setLogX(xlog->isChecked());
  if (ylog->isChecked() != logY_)
    setLogY(ylog->isChecked());
  setXRange(ReadNumber(toStd(xlo->text())), ReadNumber(toStd(xhi->text())));
  setYRange(ReadNumber(toStd(ylo->text())), ReadNumber(toStd(yhi->text())));
  ReplotAll();
}

void Tgraph1dform::seriesDialog() {
  QDialog d(this);
  d.setWindowTitle("courbes");
  auto *grid = new QGridLayout(&d);
  grid->addWidget(new QLabel("series"), 0, 0);
  grid->addWidget(new QLabel("shown"), 0, 1);
  grid->addWidget(new QLabel("points"), 0, 2);
  grid->addWidget(new QLabel("line"), 0, 3);
  std::vector<std::array<QCheckBox *, 3>> rows;
  // One row per graph in graph order: rows 1 to kSlots are the real parts, the rest the imaginary
  // parts.
  for (int n = 0; n < 2 * kSlots; ++n) {
    QCPGraph *g = chart_->graph(n);
    grid->addWidget(new QLabel(QString("%1 %2").arg(n + 1).arg(g->name())), n + 1, 0);
    std::array<QCheckBox *, 3> r{new QCheckBox, new QCheckBox, new QCheckBox};
    r[0]->setChecked(g->visible());
    r[1]->setChecked(pointsOn_[static_cast<std::size_t>(n)]);
    r[2]->setChecked(g->lineStyle() != QCPGraph::lsNone);
    for (int c = 0; c < 3; ++c)
      grid->addWidget(r[static_cast<std::size_t>(c)], n + 1, c + 1);
    rows.push_back(r);
  }
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  grid->addWidget(buttons, 2 * kSlots + 1, 0, 1, 4);
  if (d.exec() != QDialog::Accepted)
    return;
  for (int n = 0; n < 2 * kSlots; ++n) {
    QCPGraph *g = chart_->graph(n);
    const auto &r = rows[static_cast<std::size_t>(n)];
    g->setVisible(r[0]->isChecked());
    // The points choice is kept in pointsOn_, so PlotCurve uses it when it sets the marker again.
    pointsOn_[static_cast<std::size_t>(n)] = r[1]->isChecked();
    g->setScatterStyle(markerFor(static_cast<std::size_t>(g->dataCount()), r[1]->isChecked()));
    g->setLineStyle(r[2]->isChecked() ? QCPGraph::lsLine : QCPGraph::lsNone);
  }
  updateErrorBars();
  chart_->replot();
}

void Tgraph1dform::printChart() {
  QPrinter printer;
  QCPPainter painter;
  if (!painter.begin(&printer))
    return;
  // The chart is drawn at the size of the page's printable area, in printer pixels.
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  chart_->toPainter(&painter, page.width(), page.height());
}

// The pixmap has the chart's current size.
void Tgraph1dform::copyToClipboard() { QApplication::clipboard()->setPixmap(chart_->toPixmap()); }

bool Tgraph1dform::savePicture(const QString &file, int w, int h) {
  const QString ext = QFileInfo(file).suffix().toLower();
  // The replot first makes the file show the chart as it is now; the format follows the suffix in
  // any case, and any other suffix writes nothing and returns false.
  chart_->replot();
  if (ext == "png")
    return chart_->savePng(file, w, h);
  if (ext == "pdf")
    return chart_->savePdf(file, w, h);
  if (ext == "svg") {
    // QCustomPlot has no SVG export of its own: paint into Qt's SVG generator.
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(w, h));
    svg.setViewBox(QRect(0, 0, w, h));
    svg.setTitle("Graph1D");
    QCPPainter painter;
    if (!painter.begin(&svg))
      return false;
    chart_->toPainter(&painter, w, h);
    return painter.end();
  }
  return false;
}

void Tgraph1dform::savePictureDialog() {
  const QString file = chooseFile("Save picture", "PNG (*.png);;PDF (*.pdf);;SVG (*.svg)",
                                  SaveDialog, selectors_[0]->currentText() + ".png");
  if (file.isEmpty())
    return;
  int w = chart_->width(), h = chart_->height();
  // Only PNG asks for a size; PDF and SVG use the chart's size.
  if (QFileInfo(file).suffix().toLower() == "png") {
    bool ok = false;
    const QString size =
        QInputDialog::getText(this, "Save picture", "Size in pixels (W x H)", QLineEdit::Normal,
                              QString("%1x%2").arg(w).arg(h), &ok);
    if (!ok)
      return;
    // "800x600" gives 800 by 600; each side is clamped to 16 to 20000, so "50000x10" gives 20000
    // by 16, and a text that does not split into two parts keeps the chart's size.
    const QStringList parts = size.split('x', Qt::SkipEmptyParts);
    if (parts.size() == 2) {
      w = std::clamp(parts[0].trimmed().toInt(), 16, 20000);
      h = std::clamp(parts[1].trimmed().toInt(), 16, 20000);
    }
  }
  if (!savePicture(file, w, h))
    warn("Cannot write " + file);
}

QPushButton *Tgraph1dform::button(const QString &name) const {
  const auto it = buttons_.find(name);
  // Null for a name not registered through addButton or by hand.
  return it == buttons_.end() ? nullptr : it->second;
}

QAction *Tgraph1dform::action(const QString &path) const { return actions_.find(path); }

QWidget *CreateGraph1DWindow() { return new Tgraph1dform; }

} // namespace dravone::gui
