/*
 * Shows one image of the 2D workspace as a coloured map with two cursors, and reads, writes,
 * prints and operates on it. Drawing happens in a fixed order: AutoScaleZ sets the Z limits,
 * PaintMap turns values into palette indices in `levels_` (computing the sums and the list of
 * non-finite cells in the same pass), and ShowMap colours `levels_`, marks the non-finite cells,
 * stretches the result and draws the cursor lines into `bitmap_`, which MapViewWidget paints at
 * the view scale. Zoom state (`zoom_`, `scale_`) is kept in step with the scale bar and the scale
 * combo, with signals blocked to avoid loops. Readers fill a copy of a spectrum before it enters a
 * workspace, and the optional tools panel is reached through ToolsHook.
 */
#include "plots/graph2d_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/ksl_options_form.h"
#include "app/notifications.h"
#include "app/operation_dialogs.h"
#include "app/recent_files.h"
#include "app/window_entries.h"
#include "interp/formula.h"
#include "io/ascii_files.h"
#include "io/error_companion.h"
#include "io/instrument_files.h"
#include "io/native_files.h"
#include "io/nexus_files.h"
#include "io/nxcansas_files.h"
#include "io/q_units.h"
#include "io/raw_image_files.h"
#include "io/simulation_files.h"
#include "io/text.h"
#include "model/log.h"
#include "model/memory_budget.h"
#include "plots/graph1d_form.h"
#include "plots/plot1d_model.h"
#include "plots/plot_render.h"

// The tools panel joins the window when it is part of the build (the build
// defines DRAVONE_GRAPH2D_TOOLS then; a compiler flag rather than a test for
// the header, so that no cached object made without the panel is reused).
#ifdef DRAVONE_GRAPH2D_TOOLS
#include "plots/graph2d_tools_panel.h"
#endif

namespace dravone::gui {

namespace {

// Every call into the core takes std::string, so these two helpers convert between it and QString.
QString qs(const std::string &s) { return QString::fromStdString(s); }
std::string toStd(const QString &s) { return s.toStdString(); }

// Cursor line colours: cursor 1 horizontal maroon and vertical red, cursor 2
// horizontal navy and vertical blue, the diagonal green.
const QColor kC1H(0x7F, 0x00, 0x00), kC1V(0xFF, 0x00, 0x00);
const QColor kC2H(0x00, 0x00, 0x7F), kC2V(0x00, 0x00, 0xFF);
const QColor kDiagonal(0x00, 0x7F, 0x00);

} // namespace

// The view of the displayed bitmap at the view scale, with the ticks around
// it; clicks place the cursors, the wheel magnifies.
class MapViewWidget : public QWidget {
public:
  // Keeps a reference to the form, which must outlive the view. Mouse tracking makes
  // mouseMoveEvent fire with no button held, which feeds the live readout.
  explicit MapViewWidget(Tgraph2DForm &form) : form_(form) {
    setObjectName("MapView");
    setMouseTracking(true);
    // A click gives the map the keyboard, for the j and k keys of the window.
    setFocusPolicy(Qt::ClickFocus);
    // paintEvent fills its whole exposed rectangle itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  bool ticks = false;
  // With ticks, 54 pixels are left for the Y labels and 22 below for the X labels; without ticks
  // the bitmap sits at the widget's origin.
  QMargins margins() const { return ticks ? QMargins(54, 6, 10, 22) : QMargins(0, 0, 0, 0); }
  // The bitmap's size times the view scale, rounded. For example, a 128 x 64 bitmap at scale 1.5
  // gives a 192 x 96 rectangle placed at (54, 6) when ticks are on.
  QRect bitmapRect() const {
    const QImage &b = form_.bitmap_;
    const QMargins m = margins();
    return QRect(m.left(), m.top(), static_cast<int>(std::lround(b.width() * form_.scale_)),
                 static_cast<int>(std::lround(b.height() * form_.scale_)));
  }
  // Sizes the widget to the bitmap plus the right and bottom margins, never below 1 x 1. The
  // scroll area does not resize its widget, so this size alone decides the scroll bars. With the
  // example above, right() is 245, so the width is 245 + 1 + 10 = 256.
  void relayout() {
    const QRect r = bitmapRect();
    const QMargins m = margins();
    resize(std::max(1, r.right() + 1 + m.right()), std::max(1, r.bottom() + 1 + m.bottom()));
    update();
  }

protected:
  // The exposed area is filled first, so the margins and any old larger picture are cleared. The
  // bitmap is then scaled into its rectangle, smoothed only when "Interpol." is checked.
  void paintEvent(QPaintEvent *e) override {
    QPainter p(this);
    p.fillRect(e->rect(), palette().window());
    const QRect r = bitmapRect();
    p.setRenderHint(QPainter::SmoothPixmapTransform, form_.interpolate_->isChecked());
    p.drawImage(QRectF(r), form_.bitmap_);
    if (ticks)
      drawTicks(p, r);
  }
  // Left places cursor 1 and right places cursor 2; other buttons do nothing. The position is in
  // widget pixels, and the form subtracts mapOrigin before converting it to a cell.
  void mousePressEvent(QMouseEvent *e) override {
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
      form_.PlaceMapCursor(e->button() == Qt::LeftButton ? 1 : 2, e->position());
  }
  void mouseMoveEvent(QMouseEvent *e) override { form_.mouseOnMap(e->position()); }
  void leaveEvent(QEvent *) override { form_.clearReadout(); }
  // Only the vertical wheel delta is used. Accepting the event keeps the scroll area from also
  // scrolling.
  void wheelEvent(QWheelEvent *e) override {
    form_.wheelOnMap(e->angleDelta().y());
    e->accept();
  }

private:
  // The axis ends are the coordinates of the first and last cells of plane 0. The tick steps are
  // read from the Legends boxes each time the view is painted, and nothing is drawn for an empty
  // image.
  void drawTicks(QPainter &p, const QRect &r) {
    const spectre *s = form_.shown();
    if (!s || s->nx() <= 0 || s->ny() <= 0 || s->nz() <= 0)
      return;
    const specpoint &a = s->at(0, 0, 0);
    const specpoint &b = s->at(s->nx() - 1, s->ny() - 1, 0);
    const double sx = ReadNumber(toStd(form_.box("XTickStepBox")->text()));
    const double sy = ReadNumber(toStd(form_.box("YtickStepBox")->text()));
    QFont f = p.font();
    f.setPointSizeF(7.5);
    p.setFont(f);
    p.setPen(Qt::black);
    const int left = r.left(), right = r.right() + 1, top = r.top(), bottom = r.bottom() + 1;
    // Each X label is a 60-pixel box centred under its 3-pixel tick.
    for (const Tick &t : AxisTicks(a.x, b.x, sx, left, right)) {
      p.drawLine(t.pixel, bottom, t.pixel, bottom + 3);
      p.drawText(QRect(t.pixel - 30, bottom + 4, 60, 14), Qt::AlignHCenter | Qt::AlignTop,
                 qs(t.text));
    }
    for (const Tick &t : AxisTicks(a.y, b.y, sy, top, bottom)) {
      p.drawLine(left - 3, t.pixel, left, t.pixel);
      // The Y labels are right-aligned in the left margin and end 7 pixels left of the bitmap,
      // leaving room for the 3-pixel tick.
      p.drawText(QRect(0, t.pixel - 7, left - 4 - 3, 14), Qt::AlignRight | Qt::AlignVCenter,
                 qs(t.text));
    }
  }

  Tgraph2DForm &form_;
};

// The colour-scale strip beside the map.
class ColourScaleWidget : public QWidget {
public:
  // It is built after the Z boxes and check boxes exist, because refresh reads the form's limits
  // and log state at once.
  explicit ColourScaleWidget(Tgraph2DForm &form) : form_(form) {
    setObjectName("ColourScale");
    refresh();
    setMinimumHeight(120);
  }
  // Wide enough for the labels of the current limits.
  void refresh() {
    // The width is 2 pixels of gap plus what ColourScaleWidth needs for the labels of the current
    // limits, so it changes whenever the limits change.
    setFixedWidth(2 + ColourScaleWidth(*this, form_.zmin(), form_.zmax(), form_.zLog()));
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    // The strip is inset 2 pixels on the left and 4 at the top and bottom; the whole rectangle is
    // passed as well for the labels.
    DrawColourScale(p, rect().adjusted(2, 4, 0, -4), rect(), form_.currentPalette(), form_.zmin(),
                    form_.zmax(), form_.zLog());
  }

private:
  Tgraph2DForm &form_;
};

// ---------------------------------------------------------------- tools panel hook

struct Tgraph2DForm::ToolsHook
#ifdef DRAVONE_GRAPH2D_TOOLS
    : public Graph2DToolsHost
#endif
{
  // Forwards each host call from the tools panel to the window. `panel` is a QPointer, so it reads
  // null once the panel is destroyed; without the tools build it stays null, which disables every
  // tool entry.
  explicit ToolsHook(Tgraph2DForm &window) : w(window) {}
  Tgraph2DForm &w;
  QPointer<QWidget> panel;

#ifdef DRAVONE_GRAPH2D_TOOLS
  std::string shownName() const override { return w.shownName(); }
  MapCursorCoords cursorCoords() const override {
    // The window's cursor coordinates, copied field by field into the panel's own type.
    const CursorCoordinates c = w.cursorCoords();
    return {c.x1, c.y1, c.x2, c.y2};
  }
  void setCursorCells(int ix1, int iy1, int ix2, int iy2) override {
    w.setCursorCells(ix1, iy1, ix2, iy2);
  }
  double monitorBoxValue() const override { return w.monitorBoxValue(); }
  void showSpectrum(const std::string &name) override { w.showSpectrum(name); }
  void applyAutoZRange(double zmin, double zmax) override { w.applyAutoZRange(zmin, zmax); }
  void repaintShown() override { w.repaintShown(); }
  void notifyWorkspacesChanged() override { w.notifyWorkspacesChanged(); }
  // The panel as its own class, or null when there is none or it was of another type.
  Graph2DToolsPanel *tools() const { return qobject_cast<Graph2DToolsPanel *>(panel.data()); }
#endif
};

// ---------------------------------------------------------------- building

Tgraph2DForm::Tgraph2DForm(spectlist &images, spectlist &curves, spectlist &volumes,
                           QWidget *parent)
    : QWidget(parent), ws2_(images), ws1_(curves), ws3_(volumes),
      tools_(std::make_unique<ToolsHook>(*this)) {
  // The file chooser and the message boxes are held as callables, so every dialog of the window
  // goes through these three.
  setWindowTitle("Graph2D");
  // Dialogs start in the working directory, and the proposed name is joined to it.
  // SaveNewFileDialog turns off Qt's overwrite question, because saveShown refuses an existing
  // file itself in that mode.
  chooseFile = [this](const QString &caption, const QString &filter, FileDialogMode mode,
                      const QString &proposed) {
    const QString start = QString::fromStdString(WorkDir());
    if (mode == OpenDialog)
      return QFileDialog::getOpenFileName(this, caption, start, filter);
    const QFileDialog::Options options =
        mode == SaveNewFileDialog ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
    return QFileDialog::getSaveFileName(this, caption, QDir(start).filePath(proposed), filter,
                                        nullptr, options);
  };
  inform = [this](const QString &text) { QMessageBox::information(this, "Graph2D", text); };
  warn = [this](const QString &text) { QMessageBox::warning(this, "Graph2D", text); };

  // All palettes start non-inverted; the gauges are applied only when a gauge or "Inverted"
  // changes.
  palettes_ = dravone::BuildPalettes(false);
  // A 1 x 1 placeholder at level 0, so ShowMap has something to colour before any image is
  // painted.
  levels_ = QImage(1, 1, QImage::Format_Indexed8);
  levels_.fill(0);
  buildControls();
  move(521, 0);
  resize(495, 670);

  // Entries that only call the tools panel are disabled when there is no panel. The path
  // "Operation// Moniteur" is the menu path joined by '/' to the caption "/ Moniteur".
  for (const char *t : {"Operation/Extract selection", "Operation/Rotation",
                        "Operation/Circular sum", "Operation// Moniteur", "Operation/Delete2D",
                        "Operation/Delete3D", "File/Read from File/Read 4 columns file (X,Y,t,Z)"})
    if (QAction *a = action(t))
      a->setEnabled(tools_->panel != nullptr);

  // Start-up: the list from the workspace, "ACUP" shown in red with automatic Z.
  refreshSelectorList();
  choix_->setEditText("ACUP");
  palette_->setCurrentIndex(static_cast<int>(PaletteKind::Red));
  // With "ACUP" in the workspace, it is drawn fully and its cursors are replotted. Otherwise only
  // the placeholder and the bare axis names are shown.
  if (shown()) {
    AutoScaleZ();
    PaintMap();
    ShowMap();
    CursorsReplot();
  } else {
    ShowMap();
    showAxisCaptions();
  }
  // Files dropped on the window are read; the first one read is shown.
  AcceptFileDrops(this, [this](const QStringList &files) {
    // Every dropped file is read, but only the first one read without error is shown; the later
    // ones only update the selector list.
    bool shownOne = false;
    for (const QString &f : files)
      if (openAnyFile(f, !shownOne))
        shownOne = true;
  });
}

// The window owns the panel and the combo boxes, and it tears them down in a set order.
Tgraph2DForm::~Tgraph2DForm() {
  // Destroying the children moves the focus away from an edited selector,
  // which would then ask the half-destroyed window to load its text and
  // write its boxes after their table is gone.
  for (QComboBox *c : findChildren<QComboBox *>())
    c->blockSignals(true);
  // The panel refers to its host: it goes first.
  if (tools_ && tools_->panel)
    delete tools_->panel.data();
}

// Widgets are registered by object name in `boxes_` and `buttons_`. Later code looks them up with
// boxes_.at, which throws on an unknown name, so the names used elsewhere must match those given
// here.
void Tgraph2DForm::buildControls() {
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  outer->setSpacing(2);
  auto *bar = new QMenuBar;
  buildMenus(bar);
  outer->setMenuBar(bar);

  // A null command leaves the button unconnected, as for the file type button, which is connected
  // separately.
  auto addButton = [this](const QString &caption, const QString &name, std::function<void()> f) {
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    if (f)
      connect(b, &QPushButton::clicked, this, std::move(f));
    buttons_[name] = b;
    return b;
  };
  auto addBox = [this](const QString &name, bool readOnly, int width = 0) {
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    if (width > 0)
      e->setMinimumWidth(width);
    boxes_[name] = e;
    return e;
  };

  // Spectrum and redraw.
  auto *top = new QHBoxLayout;
  // The selector rebuilds its list from the workspace when it drops down.
  auto *sel = new SpectrumNameBox;
  // Rebuilding the list only on drop-down lets it show spectra added to the workspace after
  // start-up.
  connect(sel, &SpectrumNameBox::droppingDown, this, [this] { refreshSelectorList(); });
  sel->setObjectName("ChoixSpectre");
  sel->setMinimumContentsLength(10);
  choix_ = sel;
  // A name picked from the list and a name typed and confirmed with Return both load through
  // selectSpectrum.
  connect(sel, &QComboBox::textActivated, this, [this](const QString &t) { selectSpectrum(t); });
  connect(sel->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { selectSpectrum(choix_->currentText()); });
  top->addWidget(sel, 1);
  top->addWidget(addButton("Redraw", "Redraw", [this] { ShowMap(); }));
  top->addWidget(addButton("Erase cursors", "EraseCursors", [this] { eraseCursors(); }));
  outer->addLayout(top);

  // Z range.
  auto *zrow = new QHBoxLayout;
  zrow->addWidget(new QLabel("Zmin"));
  // Both Z boxes are filtered by the form: focusing one clears AutoScale, and Up or Down applies
  // the limits at once.
  QLineEdit *zminBox = addBox("ZminBox", false, 60);
  QLineEdit *zmaxBox = addBox("ZmaxBox", false, 60);
  zrow->addWidget(zminBox, 1);
  zrow->addWidget(new QLabel("Zmax"));
  zrow->addWidget(zmaxBox, 1);
  for (QLineEdit *e : {zminBox, zmaxBox}) {
    e->installEventFilter(this);
    connect(e, &QLineEdit::editingFinished, this, [this] { zLimitsEdited(); });
  }
  zlog_ = new QCheckBox("Z Log ");
  zlog_->setObjectName("ZlogCheckBox");
  connect(zlog_, &QCheckBox::clicked, this, [this](bool on) { zLogClicked(on); });
  autoScale_ = new QCheckBox("AutoScale");
  autoScale_->setObjectName("AutoScaleCheckBox");
  autoScale_->setChecked(true);
  // Shown, not clickable: typing a limit clears it and nothing sets it again.
  autoScale_->setAttribute(Qt::WA_TransparentForMouseEvents);
  autoScale_->setFocusPolicy(Qt::NoFocus);
  outer->addLayout(zrow);
  // The boxes start from the form's initial `zmin_` and `zmax_`.
  setBoxNumber("ZminBox", zmin_);
  setBoxNumber("ZmaxBox", zmax_);

  // Palette and magnification.
  auto *prow = new QHBoxLayout;
  palette_ = new QComboBox;
  palette_->setObjectName("palettecombo");
  // The order of the names is the palette index that currentPalette and NonFiniteColour use.
  for (std::string_view n : kPaletteNames)
    palette_->addItem(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())));
  // A palette change only re-colours the existing levels; PaintMap is not needed.
  connect(palette_, &QComboBox::currentIndexChanged, this, [this] { ShowMap(); });
  invert_ = new QCheckBox("Inverted");
  invert_->setObjectName("InvertCheckBox");
  // Inverting rebuilds every palette from the gauges, then re-colours.
  connect(invert_, &QCheckBox::toggled, this, [this] {
    BuildPalettes();
    ShowMap();
  });
  interpolate_ = new QCheckBox("Interpol.");
  interpolate_->setObjectName("ImageInterpolate");
  connect(interpolate_, &QCheckBox::toggled, this, [this] { ShowMap(); });
  scaleCombo_ = new QComboBox;
  scaleCombo_->setObjectName("ScaleCombo");
  scaleCombo_->setEditable(true);
  scaleCombo_->setInsertPolicy(QComboBox::NoInsert);
  // "Fit" is the fifth item; applyScaleText recognises it by its text, so the padded percentages
  // are parsed by ApplyScaleText.
  scaleCombo_->addItems({"    25%", "    50%", "    75%", "   100%", "Fit", "   200%", "   400%",
                         "   800%", "  1600%"});
  scaleCombo_->setItemData(4, "The map fills the view, keeping its proportions", Qt::ToolTipRole);
  scaleCombo_->setEditText("100%");
  connect(scaleCombo_, &QComboBox::textActivated, this, [this] { applyScaleText(); });
  connect(scaleCombo_->lineEdit(), &QLineEdit::returnPressed, this, [this] { applyScaleText(); });
  prow->addWidget(palette_);
  prow->addWidget(invert_);
  prow->addWidget(interpolate_);
  prow->addWidget(addButton("Stretch", "Stretch", [this] { stretchToView(); }));
  prow->addWidget(scaleCombo_);
  outer->addLayout(prow);

  scaleBar_ = new QSlider(Qt::Horizontal);
  scaleBar_->setObjectName("ScaleBar");
  // Positions -100 to 100, converted to a scale by BarScale; 0 is the starting position.
  scaleBar_->setRange(-100, 100);
  scaleBar_->setValue(0);
  connect(scaleBar_, &QSlider::valueChanged, this, [this](int v) { scaleBarMoved(v); });
  // The Z switches beside the bar, so that the Z boxes have room for whole numbers.
  auto *barRow = new QHBoxLayout;
  barRow->addWidget(scaleBar_, 1);
  barRow->addWidget(zlog_);
  barRow->addWidget(autoScale_);
  outer->addLayout(barRow);

  // The map and its colour scale.
  auto *middle = new QHBoxLayout;
  // The scroll area does not resize its widget, so the view's own size from relayout decides
  // scrolling. Resizes of the viewport reach eventFilter, which refits the map.
  view_ = new MapViewWidget(*this);
  scroll_ = new QScrollArea;
  scroll_->setObjectName("MapScroll");
  scroll_->setWidget(view_);
  scroll_->setWidgetResizable(false);
  scroll_->setMinimumSize(160, 140);
  scroll_->setBackgroundRole(QPalette::Window);
  scroll_->viewport()->installEventFilter(this);
  middle->addWidget(scroll_, 1);
  strip_ = new ColourScaleWidget(*this);
  middle->addWidget(strip_);
  // The map with the cursor texts above, the tabs below a splitter: the
  // tools' tab can take room from the map when it is needed.
  auto *upper = new QWidget;
  auto *upperLayout = new QVBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  upperLayout->setSpacing(2);
  upperLayout->addLayout(middle, 1);

  // Cursors, mouse readout and sums.
  auto *grid = new QGridLayout;
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(1);
  // The rows are cursor 1, cursor 2 and the live mouse readout; the columns are X, Y and Z.
  const char *rows[3][3] = {
      {"Xpos1", "Ypos1", "Zval1"}, {"Xpos2", "Ypos2", "Zval2"}, {"XcrtBox", "YCrtBox", "ZCrtBox"}};
  // The X box of each cursor takes the colour of its vertical line and the Y box that of its
  // horizontal line, since the vertical line marks an X position and the horizontal one a Y
  // position.
  const QColor textColour[3][2] = {{kC1V, kC1H}, {kC2V, kC2H}, {Qt::black, Qt::black}};
  const char *rowLabels[3] = {"1", "2", "xyz"};
  // Over each column, what it reads and in which unit.
  const char *captionNames[3] = {"XCaption", "YCaption", "ZCaption"};
  for (int c = 0; c < 3; ++c) {
    auto *caption = new QLabel;
    caption->setObjectName(captionNames[c]);
    caption->setAlignment(Qt::AlignHCenter);
    captions_[static_cast<std::size_t>(c)] = caption;
    grid->addWidget(caption, 0, 1 + c);
  }
  for (int r = 0; r < 3; ++r) {
    auto *label = new QLabel(rowLabels[r]);
    // Only the two cursor rows get a coloured label; the "xyz" row stays in the default colour.
    if (r < 2)
      label->setStyleSheet(QString("color: %1; font-weight: bold").arg(textColour[r][0].name()));
    grid->addWidget(label, r + 1, 0);
    for (int c = 0; c < 3; ++c) {
      // Every readout is read-only, and the event filter refits its number to the width after each
      // resize.
      QLineEdit *e = addBox(rows[r][c], true);
      e->installEventFilter(this); // a resize fits the number again
      if (c < 2 && r < 2)
        e->setStyleSheet(QString("color: %1").arg(textColour[r][c].name()));
      grid->addWidget(e, r + 1, 1 + c);
    }
  }
  // Each entry is a caption and the box name that PaintMap and showBoxSum write to.
  const char *sums[3][2] = {
      {"moniteur :", "moniteur"}, {"somme Tot:", "sommetotal"}, {"somme Box:", "somme"}};
  // Each sum under its label, so that long numbers keep their room.
  auto *sumGrid = new QGridLayout;
  sumGrid->setVerticalSpacing(0);
  const char *sumTips[3] = {
      "The spectrum's monitor",
      "Sum of the finite values of the spectrum (NaN and infinities left out)",
      "Sum of the finite values in the box between the cursors (NaN and infinities left out)"};
  for (int n = 0; n < 3; ++n) {
    auto *label = new QLabel(sums[n][0]);
    label->setToolTip(sumTips[n]);
    sumGrid->addWidget(label, 0, n);
    // Only the monitor box (n == 0) can be edited; monitorBoxValue reads it back for the tools.
    QLineEdit *e = addBox(sums[n][1], n != 0);
    e->setToolTip(sumTips[n]);
    sumGrid->addWidget(e, 1, n);
  }
  grid->addLayout(sumGrid, 4, 0, 1, 4);
  // What the map and the sums leave out; hidden while there is nothing to say.
  status_ = new QLabel;
  status_->setObjectName("MapStatus");
  status_->setWordWrap(true);
  status_->hide();
  grid->addWidget(status_, 5, 0, 1, 4);
  upperLayout->addLayout(grid);

  // Display and legends tabs; the tools panel joins as a tab of its own.
  tabs_ = new QTabWidget;
  tabs_->setObjectName("Tabs");
  tabs_->addTab(buildDisplayTab(), "Display");
  tabs_->addTab(buildLegendsTab(), "Legends");
#ifdef DRAVONE_GRAPH2D_TOOLS
  // The panel is created with the hook as its host and is deleted first in the destructor.
  auto *panel = new Graph2DToolsPanel(*tools_, this);
  tools_->panel = panel;
  // In a scroller, so that the panel's height does not set the window's.
  auto *toolsScroll = new QScrollArea;
  toolsScroll->setObjectName("ToolsScroll");
  toolsScroll->setFrameShape(QFrame::NoFrame);
  toolsScroll->setWidgetResizable(true);
  toolsScroll->setWidget(panel);
  tabs_->addTab(toolsScroll, "Tools");
#endif
  auto *split = new QSplitter(Qt::Vertical);
  split->setObjectName("MapSplitter");
  split->setChildrenCollapsible(false);
  split->addWidget(upper);
  split->addWidget(tabs_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  // The tabs get the height of their tallest page, so that no page (the
  // tools' ones included) hides a control behind a scroll bar.
  int pageHeight = 0;
  for (int t = 0; t < tabs_->count(); ++t)
    pageHeight = std::max(pageHeight, tabs_->widget(t)->sizeHint().height());
#ifdef DRAVONE_GRAPH2D_TOOLS
  pageHeight = std::max(pageHeight, panel->sizeHint().height());
#endif
  // The tab bar's height and 8 pixels of margin are added to the tallest page.
  const int tabsHeight = pageHeight + tabs_->tabBar()->sizeHint().height() + 8;
  // The map part gets 600 pixels; with stretch factors 1 and 0, extra height goes to the map, not
  // the tabs.
  split->setSizes({600, tabsHeight});
  outer->addWidget(split, 1);

  // Formula box and "Get".
  auto *bottom = new QHBoxLayout;
  // Return evaluates the text as a formula on the 2D workspace; errors appear as a warning.
  formula_ = new QLineEdit("MyData=2*ACUP+50");
  formula_->setObjectName("MiniParserBox");
  boxes_["MiniParserBox"] = formula_;
  connect(formula_, &QLineEdit::returnPressed, this, [this] { RunFormula(); });
  bottom->addWidget(formula_, 1);
  // Each click moves the text to the next type from NextFileType, and GetByNumber chooses its
  // reader by that text.
  fileType_ = addButton(".2D", "FileTypeButton", {});
  connect(fileType_, &QPushButton::clicked, this,
          [this] { fileType_->setText(qs(NextFileType(toStd(fileType_->text())))); });
  fileNr_ = new QSpinBox;
  fileNr_->setObjectName("FileNrSpinEdit");
  // File numbers from 1000 to 99999, starting at 8888.
  fileNr_->setRange(1000, 99999);
  fileNr_->setValue(8888);
  bottom->addWidget(fileType_);
  bottom->addWidget(fileNr_);
  bottom->addWidget(addButton("Get", "Get", [this] { GetByNumber(); }));
  outer->addLayout(bottom);
}

// The stretch spin boxes, the cursor line style and the six gauges of the custom palette.
QWidget *Tgraph2DForm::buildDisplayTab() {
  auto *page = new QWidget;
  auto *g = new QGridLayout(page);
  g->setContentsMargins(4, 4, 4, 4);
  g->setVerticalSpacing(2);
  auto stretchBox = [this](const char *name) {
    auto *s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(100, 1000);
    s->setSingleStep(50);
    s->setValue(100);
    s->setSuffix("%");
    // Either spin box calls setStretch with both values; setStretch blocks their signals when it
    // writes them back, so this does not recurse.
    connect(s, &QSpinBox::valueChanged, this,
            [this] { setStretch(scaleSx_->value(), scaleSy_->value()); });
    return s;
  };
  scaleSx_ = stretchBox("ScaleSx");
  scaleSy_ = stretchBox("ScaleSy");
  g->addWidget(new QLabel("Sx"), 0, 0);
  g->addWidget(scaleSx_, 0, 1);
  g->addWidget(new QLabel("Sy"), 0, 2);
  g->addWidget(scaleSy_, 0, 3);
  // Changing the style repaints; drawCursorLines adds the diagonal only for the two diagonal
  // styles.
  typeGraph_ = new QComboBox;
  typeGraph_->setObjectName("TypeGraphCombo");
  typeGraph_->addItems(
      {"Horizontales", "Verticales", "Curseur 1", "Curseur 2", "DiagonaleX", "DiagonaleY"});
  connect(typeGraph_, &QComboBox::currentIndexChanged, this, [this] { ShowMap(); });
  g->addWidget(typeGraph_, 0, 4, 1, 2);
  // Custom palette gauges, H S L of the slope and of the offset.
  const char *names[6] = {"HGaugeBar",  "SGaugeBar",  "LGaugeBar",
                          "H2GaugeBar", "S2GaugeBar", "L2GaugeBar"};
  const char *labels[6] = {"H", "S", "L", "H2", "S2", "L2"};
  // The gauges fill two column groups of three rows: n % 3 picks the row and n / 3 the group, so n
  // = 4 ("S2") goes to row 2, column 3.
  for (int n = 0; n < 6; ++n) {
    auto *s = new QSlider(Qt::Horizontal);
    s->setObjectName(names[n]);
    s->setRange(0, 100);
    s->setValue(50);
    connect(s, &QSlider::valueChanged, this, [this] {
      BuildPalettes();
      ShowMap();
    });
    gauges_[static_cast<std::size_t>(n)] = s;
    g->addWidget(new QLabel(labels[n]), 1 + n % 3, (n / 3) * 3);
    g->addWidget(s, 1 + n % 3, (n / 3) * 3 + 1, 1, 2);
  }
  return page;
}

// The ticks switch and their steps; the view reads the steps when it paints.
QWidget *Tgraph2DForm::buildLegendsTab() {
  auto *page = new QWidget;
  auto *g = new QGridLayout(page);
  g->setContentsMargins(4, 4, 4, 4);
  ticks_ = new QCheckBox("Ticks");
  ticks_->setObjectName("TicksCheckBox");
  // Both the switch and "Plot" call UpdateTicks, which relayouts and repaints, so edited steps
  // take effect.
  connect(ticks_, &QCheckBox::toggled, this, [this] { UpdateTicks(); });
  auto step = [this](const char *name) {
    auto *e = new QLineEdit("20");
    e->setObjectName(name);
    e->setMaximumWidth(80);
    boxes_[name] = e;
    return e;
  };
  g->addWidget(ticks_, 0, 0);
  g->addWidget(new QLabel("X step"), 0, 1);
  g->addWidget(step("XTickStepBox"), 0, 2);
  g->addWidget(new QLabel("Y step"), 0, 3);
  g->addWidget(step("YtickStepBox"), 0, 4);
  auto *plot = new QPushButton("Plot");
  plot->setObjectName("Plot");
  buttons_["Plot"] = plot;
  connect(plot, &QPushButton::clicked, this, [this] { UpdateTicks(); });
  g->addWidget(plot, 1, 0);
  g->setRowStretch(2, 1);
  g->setColumnStretch(5, 1);
  return page;
}

// Each entry is registered with actions_ under its menu path and caption. The constructor's
// lookups show the form used: the path and the caption joined by '/'.
QAction *Tgraph2DForm::addAction(QMenu *menu, const QString &path, const QString &caption,
                                 std::function<void()> command) {
  return actions_.add(this, menu, path, caption, std::move(command));
}

// Two wrappers give every reader the same form: a function from the file path to the name to show,
// or an empty name when nothing is to be shown.
void Tgraph2DForm::buildMenus(QMenuBar *bar) {
  using Reader = std::function<void(spectre &, const std::string &)>;
  // Readers that fill a copy of the spectrum named after the file.
  auto intoCopy = [this](const Reader &reader, spectlist *into = nullptr) {
    // Reads into a copy through readCopy, into the 2D workspace unless `into` names another one.
    return [this, reader, into](const std::string &path) {
      return readCopy(path, reader, into ? *into : ws2_);
    };
  };
  // Readers of the core that publish into the 2D workspace themselves.
  auto published = [](std::function<void(const std::string &, const std::string &)> reader) {
    // These core readers publish the spectrum themselves under the file's base name, which is
    // returned so that readAndShow can show it.
    return [reader](const std::string &path) {
      const std::string name = BaseName(path);
      reader(path, name);
      return name;
    };
  };

  QMenu *file = bar->addMenu("File");
  QAction *open = addAction(file, "File", "Open", [this] { openFile(); });
  open->setShortcut(QKeySequence("Ctrl+O"));
  addAction(file, "File", "Read from NeXus", [this, intoCopy] {
    readAndShow("*.nxs (*.nxs)",
                intoCopy([](spectre &s, const std::string &f) { LoadNexus(s, f); }));
  });
  addAction(file, "File", "Read from Nex QRT", [this, intoCopy] {
    readAndShow("*.nex (*.nex);;autre (*.*)",
                intoCopy([](spectre &s, const std::string &f) { LoadNexusQRT(s, f); }));
  });
  addAction(file, "File", "Save to NeXus", [this] {
    saveShown(
        "*.nxs (*.nxs)", ".nxs", [](spectre &s, const std::string &f) { SaveNexus(s, f); }, true);
  });
  addAction(file, "File", "Save to HDF", [this] {
    saveShown(
        "*.hdf (*.hdf)", ".hdf", [](spectre &s, const std::string &f) { SaveHdf(s, f); }, true);
  });
  // The shown map with its companions NAME_err and NAME_dq; a map whose Q
  // axes name no unit is refused with the writer's message.
  addAction(file, "File", "Save to NXcanSAS", [this] {
    saveShown(
        "NXcanSAS (*.h5)", ".h5",
        [this](spectre &s, const std::string &f) {
          // The companions are looked up in the 2D workspace next to the shown map.
          SaveNxCanSas(s, FindCompanion(ws2_, s, kErrorSuffix),
                       FindCompanion(ws2_, s, kResolutionSuffix), f,
                       {"Graph2D: Save to NXcanSAS, map " + s.nom, "menu entry", {}});
        },
        true);
  });
  QAction *save2D = addAction(file, "File", "Save2D", [this] {
    saveShown("*.2D (*.2D)", ".2D",
              [](spectre &s, const std::string &f) { SaveSpectreFile(s, f); });
  });
  save2D->setShortcut(QKeySequence("Ctrl+S"));
  addAction(file, "File", "Save3D", [this] { save3D(); });

  QMenu *read = file->addMenu("Read from File");
  const QString readPath = "File/Read from File";
  // Each grid reader takes the file and the name to publish; the HADAS PSD reader ignores the
  // name.
  const struct {
    const char *caption;
    const char *filter;
    std::function<void(const std::string &, const std::string &)> reader;
  } grids[] = {
      {"Read 3 columns file (X,Y,Z)", "*.txt *.dat (*.txt *.dat);;autre (*.*)",
       [](const std::string &f, const std::string &n) { LoadXyzColumns(f, n); }},
      {"Read free (X,Y,Z)", "autre (*.*)",
       [](const std::string &f, const std::string &n) { LoadFreeXyz(f, n); }},
      {"Read TRVN calculation", "autre (*.*)",
       [](const std::string &f, const std::string &n) { LoadTrvnCalc(f, n); }},
      {"Read from Matlab", "autre (*.*)",
       [](const std::string &f, const std::string &n) { LoadMatlabAscii(f, n); }},
      {"Read HADAS PSD image", "autre (*.*)",
       [](const std::string &f, const std::string &) { LoadHadasPsd(f); }},
      {"Read HADAS glatt (after smoothing)", "autre (*.*)",
       [](const std::string &f, const std::string &n) { LoadHadasSmoothed(f, n); }},
      {"Lecture LAMP D17", "autre (*.*)",
       [](const std::string &f, const std::string &n) { LoadLampD17(f, n); }},
  };
  // The filter is copied into a QString, so the lambda does not keep a pointer into the table.
  for (const auto &g : grids) {
    const QString filter = g.filter;
    auto reader = published(g.reader);
    addAction(read, readPath, g.caption, [this, filter, reader] { readAndShow(filter, reader); });
  }
  // The 4-column reader belongs to the tools panel and does nothing but report when the panel is
  // absent.
  addAction(read, readPath, "Read 4 columns file (X,Y,t,Z)", [this] { callTool("read4Columns"); });
  addAction(read, readPath, "Read from VORX", [this, intoCopy] {
    readAndShow("*.dat (*.dat)",
                intoCopy([](spectre &s, const std::string &f) { LoadVorxDat(s, f); }));
  });
  addAction(read, readPath, "Read from SOLK", [this, intoCopy] {
    readAndShow("*.dat (*.dat)",
                intoCopy([](spectre &s, const std::string &f) { LoadSolkDat(s, f); }));
  });
  addAction(read, readPath, "Lecture KSL (*.image)", [this, published] {
    readAndShow("*.image (*.image)",
                published([](const std::string &f, const std::string &n) { LoadKslImage(f, n); }));
  });
  addAction(read, readPath, "Lecture KSL Options", [this] { showKslOptions(); });

  QMenu *saveTo = file->addMenu("Save to File");
  const QString savePath = "File/Save to File";
  addAction(saveTo, savePath, "Save to ASCII", [this] {
    saveShown("*.txt (*.txt)", ".txt", [](spectre &s, const std::string &f) {
      // saveShown passes the workspace spectrum itself, so its comment field is overwritten with
      // its name before the text is written.
      s.com = s.nom;
      SaveAscii2D(s, f);
    });
  });
  addAction(saveTo, savePath, "Save To Binary (signed 32 bits)", [this] {
    saveShown("*.bin (*.bin);;autre (*.*)", ".bin",
              [](spectre &s, const std::string &f) { SaveRawInt32(s, f); });
  });
  // The bitmap is the displayed picture (stretched, with cursor lines and non-finite marks), not
  // the data.
  addAction(saveTo, savePath, "Save to Bitmap", [this] {
    if (!shown())
      return;
    QString f =
        chooseFile("Save to Bitmap", "*.bmp (*.bmp)", SaveDialog, choix_->currentText() + ".bmp");
    if (f.isEmpty())
      return;
    if (QFileInfo(f).suffix().isEmpty())
      f += ".bmp";
    // A name without an extension gets ".bmp" first, so the file always carries the suffix the
    // format was chosen for.
    if (!bitmap_.save(f, "BMP"))
      warn("Cannot write " + f);
  });
  addAction(saveTo, savePath, "Save to VORX", [this] {
    saveShown("*.dat (*.dat)", ".dat", [](spectre &s, const std::string &f) { SaveVorxDat(s, f); });
  });

  QMenu *old = file->addMenu("Old version");
  // After reading, the X and Y of every cell are set to its indices, replacing whatever
  // coordinates the reader produced.
  addAction(old, "File/Old version", "Lire un spectre (old version)", [this, intoCopy] {
    readAndShow("*.spe *.raw (*.spe *.raw);;autre (*.*)",
                intoCopy([](spectre &s, const std::string &f) {
                  LoadSpe(s, f);
                  for (int i = 0; i < s.nx(); ++i)
                    for (int j = 0; j < s.ny(); ++j)
                      for (int k = 0; k < s.nz(); ++k) {
                        s.at(i, j, k).x = i;
                        s.at(i, j, k).y = j;
                      }
                }));
  });
  addAction(old, "File/Old version", "Sauver le spectre (old version)", [this] {
    // An empty extension means saveShown adds none to a name without a suffix.
    saveShown("*.spe (*.spe);;autre (*.*)", "",
              [](spectre &s, const std::string &f) { SaveSpe(s, f); });
  });
  recentMenu_ = file->addMenu("Recent files");
  AttachRecentFilesMenu(recentMenu_, this, [this](const QString &path) { openAnyFile(path); });
  addAction(file, "File", "Copy Bitmap To Clipboard", [this] { copyBitmap(); });
  file->addSeparator();
  addAction(file, "File", "Save picture", [this] { savePictureDialog(); });
  addAction(file, "File", "Print", [this] { printMap(); });

  QMenu *op = bar->addMenu("Operation");
  // Each slot name is invoked on the panel by name through callTool; a name the panel does not
  // have makes invokeMethod fail and nothing happens.
  const struct {
    const char *caption;
    const char *slot;
  } tools[] = {{"Extract selection", "extractSelection"},
               {"Rotation", "rotateMap"},
               {"Circular sum", "circularSum"},
               {"/ Moniteur", "divideByMonitor"},
               {"Delete2D", "delete2D"},
               {"Delete3D", "delete3D"}};
  for (const auto &t : tools) {
    const char *slot = t.slot;
    QAction *a = addAction(op, "Operation", t.caption, [this, slot] { callTool(slot); });
    if (QString(t.caption) == "Delete2D")
      a->setShortcut(QKeySequence("Ctrl+Del"));
  }
  // "SANS circular sum" has no command, and "Loupe" is disabled.
  addAction(op, "Operation", "SANS circular sum", {});
  addAction(op, "Operation", "Loupe", {})->setEnabled(false);
  const char *ops[4][2] = {
      {"Addition", "+"}, {"Soustraction", "-"}, {"Multiplication", "*"}, {"Division", "/"}};
  QMenu *scalar = op->addMenu("Scalar");
  QMenu *between = op->addMenu("Between spectra");
  // Each sign gets one entry in "Scalar" and one in "Between spectra", opening the matching
  // operation dialog.
  for (const auto &o : ops) {
    const QString sign = o[1];
    addAction(scalar, "Operation/Scalar", o[0],
              [sign] { ShowOperationDialog(OperationDialog::Scalar, sign); });
    addAction(between, "Operation/Between spectra", o[0],
              [sign] { ShowOperationDialog(OperationDialog::TwoSpectra, sign); });
  }
}

// ---------------------------------------------------------------- drawing

const spectre *Tgraph2DForm::shown() const { return ws2_.find(toStd(choix_->currentText())); }

bool Tgraph2DForm::zLog() const { return zlog_->isChecked(); }
bool Tgraph2DForm::autoZ() const { return autoScale_->isChecked(); }

// The index is clamped into the palette table. Before the combo exists, index 3 is used.
const Palette &Tgraph2DForm::currentPalette() const {
  const int n = std::clamp(palette_ ? palette_->currentIndex() : 3, 0, kPaletteCount - 1);
  return palettes_[static_cast<std::size_t>(n)];
}

namespace {

// The width a line edit gives its text: its contents less the text margins
// and the edit's own margin of 2 pixels each side.
int TextWidth(const QLineEdit *e) {
  // The style computes the contents rectangle of the edit, including its frame when it has one.
  QStyleOptionFrame opt;
  opt.initFrom(e);
  opt.rect = e->rect();
  opt.lineWidth =
      e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
  return r.marginsRemoved(e->textMargins()).width() - 4;
}

// `v` in the most significant digits, 15 at most, whose text fits `width`.
QString FittedNumber(double v, const QFontMetrics &fm, int width) {
  // The full 15-digit text is kept when it fits or the value is not finite. Otherwise the digits
  // drop from 14 until the text fits, and if even one digit is too wide, the 1-digit text is
  // returned anyway.
  QString text = qs(FormatG15(v));
  if (!std::isfinite(v) || fm.horizontalAdvance(text) <= width)
    return text;
  for (int digits = 14; digits >= 1; --digits) {
    text = QString::number(v, 'G', digits);
    if (fm.horizontalAdvance(text) <= width)
      break;
  }
  return text;
}

} // namespace

// The exact value is kept in `readouts_` so that a resize can refit it, and the tooltip shows all
// 15 digits.
void Tgraph2DForm::showReadout(const QString &name, double v) {
  QLineEdit *e = boxes_.at(name);
  readouts_[e] = v;
  e->setToolTip(qs(FormatG15(v)));
  fitReadout(e, v);
}

void Tgraph2DForm::fitReadout(QLineEdit *e, double v) {
  e->setText(FittedNumber(v, e->fontMetrics(), TextWidth(e)));
  // Cursor position 0 keeps the start of the number in view.
  e->setCursorPosition(0);
}

void Tgraph2DForm::setBoxNumber(const QString &name, double v) {
  QLineEdit *e = boxes_.at(name);
  e->setText(qs(FormatG15(v)));
  e->setCursorPosition(0); // a long number shows its leading digits
}

// Nothing happens when AutoScale is unchecked or no image is shown. AutoZRange is given the log
// state, so its range suits a log scale when log is on.
void Tgraph2DForm::AutoScaleZ() {
  const spectre *s = shown();
  if (!autoZ() || !s)
    return;
  std::tie(zmin_, zmax_) = AutoZRange(*s, zLog());
  setBoxNumber("ZminBox", zmin_);
  setBoxNumber("ZmaxBox", zmax_);
}

// `levels_` is reallocated only when the image size changes. A failed allocation warns and keeps
// the old levels, so the previous picture stays.
void Tgraph2DForm::PaintMap() {
  const spectre *s = shown();
  if (!s || s->nx() <= 0 || s->ny() <= 0 || s->nz() <= 0)
    return;
  if (levels_.width() != s->nx() || levels_.height() != s->ny()) {
    QImage fresh(s->nx(), s->ny(), QImage::Format_Indexed8);
    if (fresh.isNull()) {
      warn("The image is too large to be shown");
      return;
    }
    levels_ = std::move(fresh);
  }
  // The sums come from the same pass over the image as the levels.
  const MapCursor &a = cursors_[0], &b = cursors_[1];
  // The box sum is computed only when the cursor box lies in the image; a null box makes
  // PaintLevels skip it.
  const bool boxInside = BoxInsideImage(*s, a.x, a.y, b.x, b.y);
  const BoxBounds box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                      std::max(a.y, b.y)};
  // The span covers the whole buffer, padding included, and the stride is passed separately so
  // each row starts at its aligned offset.
  const auto bytes = static_cast<std::size_t>(levels_.sizeInBytes());
  const MapSums sums = PaintLevels(
      *s, zmin_, zmax_, zLog(), std::span<std::uint8_t>(levels_.bits(), bytes),
      static_cast<std::size_t>(levels_.bytesPerLine()), boxInside ? &box : nullptr, &nonFinite_);
  // The three sums are rewritten on every paint; the monitor comes from the spectrum itself.
  setBoxNumber("moniteur", s->moniteur);
  setBoxNumber("sommetotal", sums.total);
  setBoxNumber("somme", sums.box);
  showStatus();
  showAxisCaptions();
}

// Without an image, all three captions fall back to the bare axis names.
void Tgraph2DForm::showAxisCaptions() {
  const spectre *s = shown();
  const auto caption = [](const std::string &tag, const QString &axis) {
    // A tag naming a Q unit gives a Q title such as "Qx"; any other tag is added in brackets, as
    // in "X (mm)", and an empty tag leaves "X".
    if (QUnitOfTag(tag))
      return AxisTitle(tag, "Q" + axis.toLower());
    return tag.empty() ? axis : axis + " (" + qs(tag) + ")";
  };
  captions_[0]->setText(caption(s ? s->typX : std::string(), "X"));
  captions_[1]->setText(caption(s ? s->typY : std::string(), "Y"));
  captions_[2]->setText(caption(s ? s->typZ : std::string(), "Z"));
}

// Empty while the label is hidden, whatever text it last held.
QString Tgraph2DForm::statusText() const {
  return status_->isHidden() ? QString() : status_->text();
}

// The message counts the non-finite cells against all cells of `levels_`; the colour it names
// follows the palette, white for the rainbow and green otherwise.
void Tgraph2DForm::showStatus() {
  if (nonFinite_.empty()) {
    status_->clear();
    status_->hide();
    return;
  }
  const auto cells = static_cast<qsizetype>(levels_.width()) * levels_.height();
  const bool rainbow = palette_->currentIndex() == static_cast<int>(PaletteKind::Rainbow);
  status_->setText(QString("%1 of %2 cells are NaN or infinite: shown %3, left out of the "
                           "automatic Z range and the sums")
                       .arg(nonFinite_.size())
                       .arg(cells)
                       .arg(rainbow ? "white" : "green"));
  status_->show();
}

// It only colours what PaintMap produced, so it must follow PaintMap whenever the data or the Z
// limits change.
void Tgraph2DForm::ShowMap() {
  const Palette &p = currentPalette();
  // The palette becomes the colour table of the indexed image, then the image is converted to RGB
  // so single pixels can be set.
  levels_.setColorTable(QList<QRgb>(p.begin(), p.end()));
  QImage rgb = levels_.convertToFormat(QImage::Format_RGB32);
  // NaN and infinite cells in a colour of their own, not a level's.
  const QRgb bad = NonFiniteColour(
      static_cast<PaletteKind>(std::clamp(palette_->currentIndex(), 0, kPaletteCount - 1)));
  const auto cellCount = static_cast<std::size_t>(rgb.width()) * rgb.height();
  // The indices run row by row over the unstretched image: with a width of 100, n = 250 is the
  // pixel (50, 2). Indices beyond the image are skipped.
  for (std::size_t n : nonFinite_)
    if (n < cellCount)
      rgb.setPixel(static_cast<int>(n % rgb.width()), static_cast<int>(n / rgb.width()), bad);
  // Stretch percentages from the Display tab, for example 200 % doubling that side.
  int w = StretchedSize(levels_.width(), scaleSx_->value() / 100.0);
  int h = StretchedSize(levels_.height(), scaleSy_->value() / 100.0);
  // A large image stretched tenfold would need gigabytes: it stays unstretched.
  constexpr int kMaxSide = 32767; // what a painter can draw on
  // Only a change of size is checked, so an unstretched image passes however large it is.
  if ((w != rgb.width() || h != rgb.height()) &&
      (w > kMaxSide || h > kMaxSide ||
       !FitsMemoryBudget(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 4))) {
    // The reset is blocked so that setStretch does not run again from inside ShowMap.
    const QSignalBlocker bx(scaleSx_), by(scaleSy_);
    scaleSx_->setValue(100);
    scaleSy_->setValue(100);
    w = rgb.width();
    h = rgb.height();
    warn("The stretched map would be too large; it is shown unstretched");
  }
  if (w != rgb.width() || h != rgb.height())
    rgb = rgb.scaled(w, h, Qt::IgnoreAspectRatio,
                     interpolate_->isChecked() ? Qt::SmoothTransformation : Qt::FastTransformation);
  // The lines are drawn into the stretched bitmap, so copies, saves and prints of the bitmap
  // contain them.
  if (linesShown_)
    drawCursorLines(rgb);
  bitmap_ = std::move(rgb);
  // The fit depends on the new bitmap size, so it comes before the view is laid out again.
  applyFit();
  view_->relayout();
  strip_->refresh();
  showStatus(); // the colour named follows the palette
}

// The crosshair positions are in bitmap pixels; each line is drawn at the pixel floor of its
// position with a 0-width cosmetic pen, one pixel wide at any scale.
void Tgraph2DForm::drawCursorLines(QImage &img) const {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  const double W = img.width(), H = img.height();
  const QColor colours[2][2] = {{kC1H, kC1V}, {kC2H, kC2V}};
  for (int c = 0; c < 2; ++c) {
    if (!crossSet_[static_cast<std::size_t>(c)])
      continue;
    const Crosshair &x = cross_[static_cast<std::size_t>(c)];
    p.setPen(QPen(colours[c][0], 0));
    p.drawLine(QPointF(0, std::floor(x.h)), QPointF(W, std::floor(x.h)));
    p.setPen(QPen(colours[c][1], 0));
    p.drawLine(QPointF(std::floor(x.v), 0), QPointF(std::floor(x.v), H));
  }
  const QString style = typeGraph_->currentText();
  if (style == "DiagonaleX" || style == "DiagonaleY") {
    p.setPen(QPen(kDiagonal, 0));
    p.drawLine(QPoint(cursors_[0].ix, cursors_[0].iy), QPoint(cursors_[1].ix, cursors_[1].iy));
  }
}

// Slider values 0 to 100 feed the custom palette; the others are rebuilt too, together with the
// inversion.
void Tgraph2DForm::BuildPalettes() {
  CustomGauges g;
  g.h1 = gauges_[0]->value();
  g.s1 = gauges_[1]->value();
  g.l1 = gauges_[2]->value();
  g.h2 = gauges_[3]->value();
  g.s2 = gauges_[4]->value();
  g.l2 = gauges_[5]->value();
  palettes_ = dravone::BuildPalettes(invert_->isChecked(), g);
}

// The top-left of the bitmap in view coordinates: (54, 6) with ticks, (0, 0) without.
QPointF Tgraph2DForm::mapOrigin() const { return view_->bitmapRect().topLeft(); }

// ---------------------------------------------------------------- cursors

void Tgraph2DForm::showCursorTexts(int cursor) {
  // Cursors are numbered 1 and 2, stored at 0 and 1.
  const MapCursor &m = cursors_[static_cast<std::size_t>(cursor - 1)];
  const QString n = QString::number(cursor);
  showReadout("Xpos" + n, m.x);
  showReadout("Ypos" + n, m.y);
  showReadout("Zval" + n, m.val);
}

void Tgraph2DForm::showBoxSum(double sum) { setBoxNumber("somme", sum); }

// The click is converted with the same origin, scale and stretch used to draw the bitmap, so the
// cell found is the one under the mouse.
void Tgraph2DForm::PlaceMapCursor(int cursor, const QPointF &pos) {
  const spectre *s = shown();
  if (!s)
    return;
  const QPointF o = mapOrigin();
  const MapView v{o.x(), o.y(), scale_, scaleSx_->value() / 100.0, scaleSy_->value() / 100.0};
  const PlaceResult r =
      dravone::gui::PlaceMapCursor(ws1_, *s, v, cursor, pos.x(), pos.y(), cursors_);
  // The texts change only for a click inside the image, while the crosshair is stored and drawn in
  // any case.
  if (r.inside)
    showCursorTexts(cursor);
  if (r.boxSum)
    showBoxSum(*r.boxSum);
  cross_[static_cast<std::size_t>(cursor - 1)] = r.cross;
  crossSet_[static_cast<std::size_t>(cursor - 1)] = true;
  linesShown_ = true;
  ShowMap();
  notifyWorkspacesChanged();
#ifdef DRAVONE_GRAPH2D_TOOLS
  // With graphical cursors chosen in the panel, each click also sets its mask parameters from the
  // two cursors' coordinates.
  if (Graph2DToolsPanel *t = tools_->tools(); t && t->useGraphicalCursors())
    t->setMaskParams(cursors_[0].x, cursors_[0].y, cursors_[1].x, cursors_[1].y);
#endif
}

// j moves cursor 1 one column left and k one right; with any modifier other than Shift or keypad,
// or with no image, the key goes to the base class.
void Tgraph2DForm::keyPressEvent(QKeyEvent *e) {
  const int step = e->key() == Qt::Key_J ? -1 : e->key() == Qt::Key_K ? 1 : 0;
  const spectre *s = shown();
  if (step == 0 || !s || (e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    QWidget::keyPressEvent(e);
    return;
  }
  // StepCursorColumn gets the image width, so it can keep the column inside the image; a refused
  // step does not replot.
  if (StepCursorColumn(cursors_[0], step, s->nx()))
    CursorsReplot();
  e->accept();
}

// Recomputes the cursors from their cell indices, so it serves after a change of image, stretch or
// Z limits, or a step from the keyboard.
void Tgraph2DForm::CursorsReplot() {
  const spectre *s = shown();
  if (!s)
    return;
  const double sx = scaleSx_->value() / 100.0, sy = scaleSy_->value() / 100.0;
  if (const auto sum = ReplotCursors(ws1_, *s, cursors_))
    showBoxSum(*sum);
  for (int c = 1; c <= 2; ++c) {
    const MapCursor &m = cursors_[static_cast<std::size_t>(c - 1)];
    if (CellInside(m.ix, m.iy, s->nx(), s->ny()))
      showCursorTexts(c);
    // The crosshair is recomputed from the indices and the current stretch, so lines follow a
    // stretch change.
    cross_[static_cast<std::size_t>(c - 1)] = CellCrosshair(m.ix, m.iy, sx, sy);
    crossSet_[static_cast<std::size_t>(c - 1)] = true;
  }
  linesShown_ = true;
  ShowMap();
  notifyWorkspacesChanged();
  // With ticks on, the view is laid out again after the cursor change.
  if (ticks_->isChecked())
    UpdateTicks();
}

// The cursor positions are kept; only the lines disappear, and the map is repainted without them.
void Tgraph2DForm::eraseCursors() {
  if (!shown())
    return;
  linesShown_ = false;
  AutoScaleZ();
  PaintMap();
  ShowMap();
}

// Maps the mouse to a cell as PlaceMapCursor does and shows plane 0's coordinates and value.
void Tgraph2DForm::mouseOnMap(const QPointF &pos) {
  const spectre *s = shown();
  if (!s || s->nz() <= 0)
    return;
  const QPointF o = mapOrigin();
  const MapView v{o.x(), o.y(), scale_, scaleSx_->value() / 100.0, scaleSy_->value() / 100.0};
  const MapCell c = CellAtPixel(v, pos.x(), pos.y());
  if (InsideMap(c, s->nx(), s->ny())) {
    const specpoint &p = s->at(c.ix, c.iy, 0);
    showReadout("XcrtBox", p.x);
    showReadout("YCrtBox", p.y);
    showReadout("ZCrtBox", p.val);
  } else {
    clearReadout(); // no cell under the mouse: nothing to read
  }
}

// The values are also dropped from `readouts_`, so a later resize does not refill the boxes.
void Tgraph2DForm::clearReadout() {
  for (const char *name : {"XcrtBox", "YCrtBox", "ZCrtBox"}) {
    QLineEdit *e = boxes_.at(name);
    readouts_.erase(e);
    e->setToolTip({});
    e->clear();
  }
}

void Tgraph2DForm::UpdateTicks() {
  view_->ticks = ticks_->isChecked();
  view_->relayout();
}

// ---------------------------------------------------------------- controls

void Tgraph2DForm::selectSpectrum(const QString &name) {
  // The text is set first because shown() looks the image up by it. An unknown name still replaces
  // the text, while the map stays as it was.
  choix_->setEditText(name);
  const spectre *s = shown();
  if (!s)
    return; // the display stays as it was
  choix_->setToolTip(qs(CurveTooltip(*s)));
  AutoScaleZ();
  PaintMap();
  ShowMap();
  CursorsReplot();
}

// The typed text survives the rebuild, and blocked signals keep the clearing from loading
// anything.
void Tgraph2DForm::refreshSelectorList() {
  const QString text = choix_->currentText();
  const QSignalBlocker block(choix_);
  choix_->clear();
  for (const std::string &n : SpectrumNames(ws2_))
    choix_->addItem(qs(n));
  choix_->setEditText(text);
}

// Set limits turn AutoScale off, so the next AutoScaleZ does not replace them.
void Tgraph2DForm::setZLimits(double zmin, double zmax) {
  autoScale_->setChecked(false);
  setBoxNumber("ZminBox", zmin);
  setBoxNumber("ZmaxBox", zmax);
  zLimitsEdited();
}

// Typed limits take effect without re-enabling AutoScale, which the focus filter has already
// cleared.
void Tgraph2DForm::zLimitsEdited() {
  zmin_ = ReadNumber(toStd(boxes_.at("ZminBox")->text()));
  zmax_ = ReadNumber(toStd(boxes_.at("ZmaxBox")->text()));
  PaintMap();
  ShowMap();
  CursorsReplot();
}

void Tgraph2DForm::setZLog(bool on) {
  zlog_->setChecked(on);
  zLogClicked(on);
}

// Switching log on with a non-positive limit replaces only the minimum, by LogSwitchMinimum; the
// maximum is kept as it was.
void Tgraph2DForm::zLogClicked(bool on) {
  if (on && !(zmin_ > 0 && zmax_ > 0)) {
    zmin_ = LogSwitchMinimum(zmin_, zmax_);
    setBoxNumber("ZminBox", zmin_);
  }
  PaintMap();
  ShowMap();
}

void Tgraph2DForm::setPalette(int index) { palette_->setCurrentIndex(index); }

void Tgraph2DForm::setInverted(bool on) { invert_->setChecked(on); }

// The values are written with signals blocked, so the spin boxes' handler does not call back here.
void Tgraph2DForm::setStretch(int percentX, int percentY) {
  {
    const QSignalBlocker bx(scaleSx_), by(scaleSy_);
    scaleSx_->setValue(percentX);
    scaleSy_->setValue(percentY);
  }
  ShowMap();
  CursorsReplot();
}

// A zero, negative or NaN scale is ignored, since !(scale > 0) is true for all three. Any accepted
// scale fixes the zoom.
void Tgraph2DForm::setViewScale(double scale) {
  if (!(scale > 0))
    return;
  chooseZoom(Zoom::Fixed);
  scale_ = scale;
  {
    const QSignalBlocker block(scaleBar_);
    scaleBar_->setValue(BarPosition(scale));
  }
  scaleCombo_->setEditText(qs(ScalePercent(scale)));
  view_->relayout();
}

// "Fit" in any case switches to fitting. Any other text is parsed by ApplyScaleText, which returns
// the scale, the text to show and the bar position.
void Tgraph2DForm::applyScaleText() {
  if (scaleCombo_->currentText().trimmed().compare("Fit", Qt::CaseInsensitive) == 0) {
    setFitToView(true);
    return;
  }
  chooseZoom(Zoom::Fixed);
  const ScaleChoice c = ApplyScaleText(toStd(scaleCombo_->currentText()), scale_);
  scale_ = c.scale;
  scaleCombo_->setEditText(qs(c.text));
  {
    const QSignalBlocker block(scaleBar_);
    scaleBar_->setValue(c.bar);
  }
  view_->relayout();
}

// After the zoom, the view scrolls to keep cursor 1's cell centred. For example, cell ix = 10 at
// 100 % stretch and scale 2 with no ticks gives x = 10.5 x 1 x 2 = 21.
void Tgraph2DForm::scaleBarMoved(int position) {
  chooseZoom(Zoom::Fixed);
  scale_ = BarScale(position);
  scaleCombo_->setEditText(qs(ScalePercent(scale_)));
  view_->relayout();
  // Centred on cursor 1's cell.
  const QPointF o = mapOrigin();
  const double x = o.x() + (cursors_[0].ix + 0.5) * scaleSx_->value() / 100.0 * scale_;
  const double y = o.y() + (cursors_[0].iy + 0.5) * scaleSy_->value() / 100.0 * scale_;
  scroll_->ensureVisible(static_cast<int>(x), static_cast<int>(y), scroll_->viewport()->width() / 2,
                         scroll_->viewport()->height() / 2);
}

// A zero delta, as from a purely horizontal wheel, changes nothing.
void Tgraph2DForm::wheelOnMap(int delta) {
  if (delta == 0)
    return;
  setViewScale(WheelScale(scale_, delta));
}

// A single fit to the viewport less the tick margins; setViewScale then fixes the zoom, so later
// resizes do not refit.
void Tgraph2DForm::stretchToView() {
  const QSize v = scroll_->viewport()->size();
  const QMargins m = view_->margins();
  setViewScale(FitScale(v.width() - m.left() - m.right(), v.height() - m.top() - m.bottom(),
                        bitmap_.width(), bitmap_.height()));
}

// Turning fitting off keeps the current scale, now fixed.
void Tgraph2DForm::setFitToView(bool on) {
  chooseZoom(on ? Zoom::Fit : Zoom::Fixed);
  if (on)
    applyFit();
  else
    setViewScale(scale_);
}

// A fixed zoom may need to scroll, so the scroll bars come back.
void Tgraph2DForm::chooseZoom(Zoom zoom) {
  zoom_ = zoom;
  if (zoom == Zoom::Fixed)
    setScrollBars(true);
}

// A policy is written only when it differs, since each change resizes the viewport and fits the
// map again.
void Tgraph2DForm::setScrollBars(bool asNeeded) {
  const Qt::ScrollBarPolicy policy = asNeeded ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  // A change resizes the viewport, which fits the map again: only on a change.
  if (scroll_->horizontalScrollBarPolicy() != policy)
    scroll_->setHorizontalScrollBarPolicy(policy);
  if (scroll_->verticalScrollBarPolicy() != policy)
    scroll_->setVerticalScrollBarPolicy(policy);
}

// `fitting_` stops the re-entry through eventFilter that a scroll bar change causes. Auto differs
// from Fit only in not enlarging the map and in needing a visible window.
void Tgraph2DForm::applyFit() {
  // The automatic zoom acts only in a shown window: a hidden one has no view
  // to fit (and pictures drawn without a window keep their cells).
  if (zoom_ == Zoom::Fixed || (zoom_ == Zoom::Auto && !isVisible()) || bitmap_.isNull() || fitting_)
    return;
  fitting_ = true;
  // Without scroll bars: the fitted map needs none, and the view keeps its size.
  setScrollBars(false);
  fitting_ = false;
  const QSize v = scroll_->viewport()->size();
  const QMargins m = view_->margins();
  double scale = FitScale(v.width() - m.left() - m.right(), v.height() - m.top() - m.bottom(),
                          bitmap_.width(), bitmap_.height());
  if (!(scale > 0))
    return;
  // In Auto mode a fit scale of 1 or more is replaced by 1, so a small map is never enlarged; the
  // scroll bars then return.
  const bool fitted = zoom_ == Zoom::Fit || scale < 1;
  if (!fitted) { // automatic, and the map fits at 100 %
    scale = 1;
    fitting_ = true;
    setScrollBars(true);
    fitting_ = false;
  }
  scale_ = scale;
  {
    const QSignalBlocker block(scaleBar_);
    scaleBar_->setValue(BarPosition(scale));
  }
  // A fitted map shows "Fit", with the actual percentage in the tooltip.
  scaleCombo_->setEditText(fitted ? QString("Fit") : qs(ScalePercent(scale)));
  scaleCombo_->setToolTip(fitted ? qs(ScalePercent(scale)) : QString());
  view_->relayout();
}

// Filters the viewport (refit on resize), the readouts (refit their numbers) and the Z boxes
// (focus and arrow keys).
bool Tgraph2DForm::eventFilter(QObject *watched, QEvent *e) {
  if (scroll_ && watched == scroll_->viewport() && e->type() == QEvent::Resize)
    applyFit();
  if (e->type() == QEvent::Resize)
    if (auto *box = qobject_cast<QLineEdit *>(watched))
      if (const auto it = readouts_.find(box); it != readouts_.end())
        fitReadout(box, it->second);
  // Both Z boxes always exist once buildControls has run, so at() does not throw here.
  const bool zBox = watched == boxes_.at("ZminBox") || watched == boxes_.at("ZmaxBox");
  if (zBox && e->type() == QEvent::FocusIn)
    autoScale_->setChecked(false);
  if (zBox && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(e)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down)
      zLimitsEdited();
  }
  return QWidget::eventFilter(watched, e);
}

// A refresh recomputes the Z range and the picture of the shown image; the cursor cuts are not
// recomputed.
bool Tgraph2DForm::event(QEvent *e) {
  if (e->type() == eventType(kRefresh)) {
    if (shown()) {
      AutoScaleZ();
      PaintMap();
      ShowMap(); // the cursor lines are drawn again; the cuts stay
    }
    return true;
  }
  if (e->type() == eventType(kCloseRequest)) {
    ReleaseWindow(this);
    return true;
  }
  return QWidget::event(e);
}

// Errors from the formula appear as a warning; whatever it did before failing stays in the
// workspace.
void Tgraph2DForm::RunFormula() {
  try {
    EvalFormula(ws2_, toStd(formula_->text()));
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

// ---------------------------------------------------------------- for the tools

std::string Tgraph2DForm::shownName() const { return toStd(choix_->currentText()); }

// The data coordinates of the two cursors, as stored by the last placement or replot.
CursorCoordinates Tgraph2DForm::cursorCoords() const {
  return {cursors_[0].x, cursors_[0].y, cursors_[1].x, cursors_[1].y};
}

// Only the indices change; coordinates, values and crosshairs stay until CursorsReplot derives
// them from the indices again.
void Tgraph2DForm::setCursorCells(int ix1, int iy1, int ix2, int iy2) {
  cursors_[0].ix = ix1;
  cursors_[0].iy = iy1;
  cursors_[1].ix = ix2;
  cursors_[1].iy = iy2;
}

// Reads whatever is typed in the editable monitor box, not the spectrum's monitor.
double Tgraph2DForm::monitorBoxValue() const {
  return ReadNumber(toStd(boxes_.at("moniteur")->text()));
}

// The list is rebuilt first, so a spectrum published since the last drop-down can be found.
void Tgraph2DForm::showSpectrum(const std::string &name) {
  refreshSelectorList();
  selectSpectrum(qs(name));
}

// The range is taken only under AutoScale. With log on and zmin <= 0, zmin becomes a hundredth of
// the span: zmin = -10 and zmax = 90 give 1. The map is repainted in any case.
void Tgraph2DForm::applyAutoZRange(double zmin, double zmax) {
  if (autoZ()) {
    if (zLog() && zmin <= 0)
      zmin = (zmax - zmin) / 100;
    zmin_ = zmin;
    zmax_ = zmax;
    setBoxNumber("ZminBox", zmin_);
    setBoxNumber("ZmaxBox", zmax_);
  }
  PaintMap();
  ShowMap();
}

// Like a refresh, but the caller may also need the sums and the status rewritten.
void Tgraph2DForm::repaintShown() {
  AutoScaleZ();
  PaintMap();
  ShowMap();
}

// Sent only when the form sits inside another top window; a free-standing form notifies nobody.
void Tgraph2DForm::notifyWorkspacesChanged() {
  QWidget *top = window();
  if (top && top != this)
    Notify(top, kRefreshAll);
}

QWidget *Tgraph2DForm::toolsPanel() const { return tools_->panel; }

// The call is by name and queued in no way; it runs at once on the panel.
void Tgraph2DForm::callTool(const char *slot) {
  if (QWidget *panel = tools_->panel)
    QMetaObject::invokeMethod(panel, slot);
  else
    inform("The 2D tools are not part of this build");
}

// ---------------------------------------------------------------- files

std::string
Tgraph2DForm::readCopy(const std::string &path,
                       const std::function<void(spectre &, const std::string &)> &reader,
                       spectlist &into) {
  // A spectrum of the same name is copied first, so the reader starts from it; otherwise from a 1
  // x 1 x 1 grid. An exception from the reader leaves the workspace untouched. The name is
  // returned only for the 2D workspace, since only that one is shown here.
  const std::string name = BaseName(path);
  // Read into a copy: a failing reader leaves the workspace as it was.
  spectre s;
  if (const spectre *old = into.find(name))
    s = *old;
  else
    s.ResetGrid(1, 1, 1);
  s.nom = name;
  reader(s, path);
  into.CopySpectre(s);
  return &into == &ws2_ ? name : std::string();
}

// Cancelling does nothing. A reader error is warned and the file is not added to the recent list,
// and an empty name reads without showing.
void Tgraph2DForm::readAndShow(const QString &filter,
                               const std::function<std::string(const std::string &)> &read) {
  const QString file = chooseFile("Open", filter, OpenDialog, {});
  if (file.isEmpty())
    return;
  std::string name;
  try {
    name = read(toStd(file));
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
    return;
  }
  AddRecentFile(file);
  if (!name.empty())
    showSpectrum(name);
}

// The file goes to the volume workspace when the extension's second character is '3', as in ".3D";
// such a file is read but not shown.
void Tgraph2DForm::openFile() {
  const QString file = chooseFile("Open", "Fichiers 2D (*.2D*);;autre (*.*)", OpenDialog, {});
  if (file.isEmpty())
    return;
  // The extension's second character says the workspace: ".2D" or ".3D".
  const std::string ext = ExtOf(toStd(file));
  const bool volume = ext.size() > 1 && ext[1] == '3';
  try {
    const std::string name = readCopy(
        toStd(file), [](spectre &s, const std::string &f) { LoadSpectreFile(s, f); },
        volume ? ws3_ : ws2_);
    AddRecentFile(file);
    if (!name.empty())
      showSpectrum(name);
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

// The reader decides the format; its messages come through warn. `false` means no map was read.
bool Tgraph2DForm::openAnyFile(const QString &path, bool show) {
  const std::vector<std::string> maps =
      OpenAnyFileInto(path, 2, ws2_, [this](const QString &m) { warn(m); });
  if (maps.empty())
    return false;
  if (show)
    showSpectrum(maps.front());
  else
    refreshSelectorList();
  return true;
}

// The file is found by number in the working directory and read by the type on the button, ".2D"
// and any unknown type using the native reader.
void Tgraph2DForm::GetByNumber() {
  const auto file = FindNumberedFile(WorkDir(), fileNr_->value());
  if (!file) {
    inform("File not Found. Make sure you have defined the path in the LogFile window.");
    return;
  }
  const QString type = fileType_->text();
  std::function<void(spectre &, const std::string &)> reader;
  if (type == ".nxs")
    reader = [](spectre &s, const std::string &f) { LoadNexus(s, f); };
  else if (type == ".nex")
    reader = [](spectre &s, const std::string &f) { LoadNexusQRT(s, f); };
  else if (type == ".dat")
    reader = [](spectre &s, const std::string &f) { LoadVorxDat(s, f); };
  else
    reader = [](spectre &s, const std::string &f) { LoadSpectreFile(s, f); };
  try {
    showSpectrum(readCopy(*file, reader, ws2_));
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

// Works on the workspace spectrum itself, not a copy. In new-file mode an existing file is refused
// after the extension is added, so "a" and "a.nxs" are checked as the same file.
void Tgraph2DForm::saveShown(const QString &filter, const QString &ext,
                             const std::function<void(spectre &, const std::string &)> &writer,
                             bool newFileOnly) {
  spectre *s = ws2_.find(shownName());
  if (!s)
    return;
  QString file =
      chooseFile("Save", filter, newFileOnly ? SaveNewFileDialog : SaveDialog, qs(s->nom) + ext);
  if (file.isEmpty())
    return;
  if (!ext.isEmpty() && QFileInfo(file).suffix().isEmpty())
    file += ext;
  if (newFileOnly && QFileInfo::exists(file)) {
    warn("The file already exists");
    return;
  }
  try {
    writer(*s, toStd(file));
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

// The volume saved is the one chosen in the panel's 3D selector when there is one, otherwise
// "data3D"; nothing happens if that name is not in the volume workspace.
void Tgraph2DForm::save3D() {
  QString name = "data3D";
  if (QWidget *panel = tools_->panel)
    if (auto *c = panel->findChild<QComboBox *>("ChoixSpectre3D"))
      name = c->currentText();
  const spectre *s = ws3_.find(toStd(name));
  if (!s)
    return;
  QString file = chooseFile("Save3D", "*.3D (*.3D)", SaveDialog, name + ".3D");
  if (file.isEmpty())
    return;
  if (QFileInfo(file).suffix().isEmpty())
    file += ".3D";
  try {
    SaveSpectreFile(*s, toStd(file));
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

// The options window is looked for under the top window; without one, nothing is shown.
void Tgraph2DForm::showKslOptions() {
  QWidget *top = window();
  if (auto *ksl = top ? top->findChild<TLectureKSLoptionsForm *>() : nullptr) {
    QWidget *frame = WindowFrame(ksl);
    frame->showNormal();
    frame->raise();
  }
}

void Tgraph2DForm::copyBitmap() { QApplication::clipboard()->setImage(bitmap_); }

// ---------------------------------------------------------------- pictures

MapPicture Tgraph2DForm::mapPicture() const {
  // The picture carries the bitmap as displayed, together with the scale's palette and limits.
  return {bitmap_, interpolate_->isChecked(), currentPalette(), zmin_, zmax_, zLog()};
}

bool Tgraph2DForm::savePicture(const QString &file, int w, int h) {
  return SaveMapPicture(mapPicture(), file, w, h);
}

void Tgraph2DForm::savePictureDialog() {
  const QString file = chooseFile("Save picture", "PNG (*.png);;PDF (*.pdf);;SVG (*.svg)",
                                  SaveDialog, choix_->currentText() + ".png");
  if (file.isEmpty())
    return;
  int w = 0, h = 0;
  // Only PNG asks for a size. "640 x 480" gives 640 and 480, each clamped to 16 to 20000; any
  // other form leaves 0 and 0, the map's own resolution, and a non-number part becomes 0 and then
  // 16.
  if (QFileInfo(file).suffix().toLower() == "png") {
    bool ok = false;
    const QString size = QInputDialog::getText(
        this, "Save picture", "Size in pixels (W x H), empty for the map's own resolution",
        QLineEdit::Normal, QString(), &ok);
    if (!ok)
      return;
    const QStringList parts = size.split('x', Qt::SkipEmptyParts);
    if (parts.size() == 2) {
      w = std::clamp(parts[0].trimmed().toInt(), 16, 20000);
      h = std::clamp(parts[1].trimmed().toInt(), 16, 20000);
    }
  }
  if (!savePicture(file, w, h))
    warn("Cannot write " + file);
}

// The map is drawn over the printable area of the page at the printer's resolution.
void Tgraph2DForm::printMap() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  QPainter p;
  if (!p.begin(&printer))
    return;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  PaintMapPicture(p, QRect(0, 0, page.width(), page.height()), mapPicture(), false);
}

// ---------------------------------------------------------------- lookup

QLineEdit *Tgraph2DForm::box(const QString &name) const {
  // Null for an unknown name, unlike boxes_.at, which throws.
  const auto it = boxes_.find(name);
  return it == boxes_.end() ? nullptr : it->second;
}

QAction *Tgraph2DForm::action(const QString &path) const { return actions_.find(path); }

QPushButton *Tgraph2DForm::button(const QString &name) const {
  const auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

QWidget *Tgraph2DForm::mapView() const { return view_; }

// A free-standing window made by the default constructor.
QWidget *CreateGraph2DWindow() { return new Tgraph2DForm; }

} // namespace dravone::gui
