/*
 * Shows one image of the 2D workspace as a contour view and a surface chart, in a Surface or a
 * Volume kind that differ in title, size and some controls and menu entries. The constructor
 * builds the menus, the top bar, the two views, the Z row and the settings tabs, then fills the
 * name chooser and loads "ACUP". LoadSpectrum is the path most actions end on: it finds the
 * spectrum by the chooser's name, converts it into surface data, hands that to both views, keeps
 * its value range and repaints. repaintContour and repaintSurface share one colour scale, built
 * from scale_, range_ and the Z controls. Placing a cursor writes its position boxes, copies cuts
 * and projections into the 1D workspace and notifies the enclosing window. File readers go through
 * readAndShow, which shows a wait cursor, turns exceptions into warnings and refreshes the
 * chooser.
 */
#include "plots/graph2d3d_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "app/notifications.h"
#include "app/operation_dialogs.h"
#include "app/window_factories.h"
#include "interp/formula.h"
#include "interp/publish.h"
#include "io/ascii_files.h"
#include "io/instrument_files.h"
#include "io/native_files.h"
#include "io/nexus_files.h"
#include "io/plot1d_files.h"
#include "io/raw_image_files.h"
#include "io/simulation_files.h"
#include "io/text.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/projections.h"
#include "ops/small_angle.h"
#include "plots/graph2d_tools_panel.h"
#include "plots/plot2d_tools_model.h"

namespace dravone::gui {

namespace {

// The hints are status tips; event() catches each StatusTip event and shows its text in the
// window's own status bar.
constexpr const char *kContourHint =
    "demonstration of contour plots; click for 3D ruler, zoom (Ctrl) or cross-section (Shift)";
constexpr const char *kSurfaceHint =
    "demonstration of normal 3D-plotting; click for ruler function in dead-point side and top view";
constexpr const char *kTiltHint = "set the tilt of the surface presentation";

// Trims the text and accepts a comma as the decimal sign, so "1,5" gives 1.5; text that does not
// parse as a number, such as an empty box, gives `fallback`.
double ReadNumber(const QLineEdit *box, double fallback) {
  bool ok = false;
  const double v = box->text().trimmed().replace(',', '.').toDouble(&ok);
  return ok ? v : fallback;
}

// The new box has no parent; the layout it is added to takes ownership.
QLineEdit *NumberBox(const QString &text, int width = 64) {
  auto *box = new QLineEdit(text);
  box->setMaximumWidth(width);
  return box;
}

// Sets the text colour through a style sheet, so only line edits inside `w` are affected.
void Colour(QWidget *w, const char *colour) {
  w->setStyleSheet(QString("QLineEdit { color: %1; }").arg(colour));
}

// Fixed notation with four decimals, so 2.5 shows as "2.5000".
QString Fixed4(double v) { return QString::number(v, 'f', 4); }

// The spectrum `name` of the 2D workspace, made with nx x ny points when missing.
spectre &TakeImage(const std::string &name, int nx, int ny) {
  // An existing spectrum of that name is reused as it is, so `nx` and `ny` matter only when a new
  // one has to be created.
  spectlist &ws = Workspace2D();
  if (spectre *s = ws.find(name))
    return *s;
  // NewSpectre gives a slot number and slot() the spectrum in it; a null result means the
  // workspace has no free slot, and the exception is turned into a warning by the caller
  // (readAndShow for the file readers).
  spectre *s = ws.slot(ws.NewSpectre(name, nx, ny, 1));
  if (!s)
    throw std::runtime_error("The 2D workspace is full: cannot create " + name);
  return *s;
}

} // namespace

// Asks for one of seven export choices and acts on the index of the checked radio button: 0 copies
// to the clipboard, 1 and 2 print, 3 writes a BMP file and 4 to 6 write an SVG file at increasing
// scale. Cancelling the choice, the print dialog or the file dialog returns without doing
// anything.
void ShowPrintAndCopy(QWidget *parent, QWidget *view) {
  QDialog dialog(parent);
  dialog.setWindowTitle("PRINT & COPY");
  auto *layout = new QVBoxLayout(&dialog);
  auto *group = new QGroupBox("Export graph as:");
  auto *g = new QVBoxLayout(group);
  const QStringList choices = {"copy to clipboard",  "print in low res.",  "print in high res.",
                               "bitmap file (.bmp)", "metafile, low res.", "metafile, med res.",
                               "metafile, high res."};
  QList<QRadioButton *> radios;
  for (const QString &c : choices) {
    radios << new QRadioButton(c);
    g->addWidget(radios.back());
  }
  // Checking the first button makes sure a choice exists even if the user touches nothing.
  radios.front()->setChecked(true);
  layout->addWidget(group);
  // The printer lives on the stack and the setup lambda captures it by reference; this holds
  // because the dialog runs modally inside this scope.
  QPrinter printer(QPrinter::HighResolution);
  auto *setup = new QPushButton("Printer SetUp");
  QObject::connect(setup, &QPushButton::clicked, &dialog,
                   [&] { QPageSetupDialog(&printer, &dialog).exec(); });
  layout->addWidget(setup);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // The buttons share one group box and are exclusive, so one index is found.
  int choice = 0;
  for (int k = 0; k < radios.size(); ++k)
    if (radios[k]->isChecked())
      choice = k;
  // The picture is taken after the dialog has closed, so it shows the view as it is at that
  // moment.
  const QImage picture = ViewPicture(view);
  if (choice == 0) {
    QApplication::clipboard()->setImage(picture);
  } else if (choice <= 2) {
    // Choice 1 prints at 150 dpi, choice 2 at 600 dpi.
    printer.setResolution(choice == 1 ? 150 : 600);
    QPrintDialog ask(&printer, parent);
    if (ask.exec() != QDialog::Accepted)
      return;
    QPainter p(&printer);
    const QRect page = p.viewport();
    // Fits the picture in the page keeping its proportions: a 400 x 300 picture on a 4800 x 6800
    // page is drawn 4800 x 3600 at the top left.
    const QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(page.topLeft(), size), picture);
  } else {
    const bool bitmap = choice == 3;
    const QString f = QFileDialog::getSaveFileName(parent, "Export graph", QString(),
                                                   bitmap ? "*.bmp (*.bmp)" : "*.svg (*.svg)");
    if (f.isEmpty())
      return;
    bool ok = true;
    if (bitmap) {
      ok = picture.save(f, "BMP");
    } else {
      // Metafiles are written as SVG pictures at 1, 2 or 4 times the screen size.
      const int scale = choice == 4 ? 1 : choice == 5 ? 2 : 4;
      QSvgGenerator svg;
      svg.setFileName(f);
      // Size and view box use the same scaled size, so the drawing fills the SVG page; choice 5
      // turns a 400 x 300 picture into 800 x 600.
      svg.setSize(picture.size() * scale);
      svg.setViewBox(QRect(QPoint(0, 0), picture.size() * scale));
      QPainter p(&svg);
      p.drawImage(
          QRect(QPoint(0, 0), picture.size() * scale),
          picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      // end() reports whether the SVG could be written; false leads to the warning below.
      ok = p.end();
    }
    if (!ok)
      QMessageBox::warning(parent, "PRINT & COPY", "Cannot write " + f);
  }
}

// The default constructor makes the Surface kind; CreateGraph2D3DWindow uses it.
TGraph2D3DForm::TGraph2D3DForm(QWidget *parent) : TGraph2D3DForm(Kind::Surface, parent) {}

// Order matters: the menu bar must exist before setMenuBar, readout_ and settings_ are only
// created by buildSettings, and both are used further down (setText, showSettingsFor).
TGraph2D3DForm::TGraph2D3DForm(Kind kind, QWidget *parent) : QWidget(parent), kind_(kind) {
  setWindowTitle(kind == Kind::Surface ? "Graph2D3D" : "Graph4D");
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(3, 3, 3, 3);
  outer->setSpacing(3);
  buildMenus();
  outer->setMenuBar(menus_);
  buildTopBar(outer);

  // Tab 0 is the contour view and tab 1 the surface chart; showSettingsFor relies on this order.
  views_ = new QTabWidget;
  views_->setTabPosition(QTabWidget::West);
  contour_ = new ContourView;
  contour_->setStatusTip(kContourHint);
  // The legend placement differs per kind; repaintContour sets the same values again on every
  // repaint.
  contour_->setLegend(true, kind == Kind::Surface ? LegendPlace{7, 45, 20, 30}
                                                  : LegendPlace{8, 30, 30, 20});
  surfaceChart_ = new SurfaceChart;
  surfaceChart_->setStatusTip(kSurfaceHint);
  views_->addTab(contour_, "Contour Plots");
  views_->addTab(surfaceChart_, "Surface Plot");
  outer->addWidget(views_, 1);
  // Clicks in the contour view place cursors and Shift-drags end in a cross-section; both come
  // back here as signals.
  connect(contour_, &ContourView::cursorPlaced, this, &TGraph2D3DForm::PlaceContourCursor);
  connect(contour_, &ContourView::crossSection, this, &TGraph2D3DForm::CrossSectionEnded);

  buildCommonRow(outer);
  buildSettings(outer);
  // An empty layout between the settings and the status bar, kept in volumeSlot_.
  volumeSlot_ = new QVBoxLayout;
  outer->addLayout(volumeSlot_);
  status_ = new QStatusBar;
  status_->setSizeGripEnabled(false);
  outer->addWidget(status_);
  // Connected only after buildSettings, since showSettingsFor works on settings_; switching views
  // then shows the matching settings tab.
  connect(views_, &QTabWidget::currentChanged, this, &TGraph2D3DForm::showSettingsFor);

  // Start: "MultiColor" in the list; the volume window's views start on "Rainbow".
  scale_.palette = kind == Kind::Surface ? 1 : 2;
  readout_->setText(lightReadout());
  showSettingsFor(0);
  move(521, 0);
  // The volume window holds its volume panel too: it starts taller and wider
  // so that its three views stay readable.
  if (kind == Kind::Surface)
    resize(495, 670);
  else
    resize(560, 820);
  // The chooser is filled before loading; if the workspace has no "ACUP", LoadSpectrum returns
  // quietly and the views stay empty.
  MiseAjourChoixSpectre();
  chooser_->setEditText("ACUP");
  LoadSpectrum("ACUP");
}

TGraph2D3DForm::~TGraph2D3DForm() {
  // Closing moves the focus away from an edited selector, which would then
  // ask the half-destroyed window to load its text.
  for (QComboBox *c : findChildren<QComboBox *>())
    c->blockSignals(true);
}

// ---------------------------------------------------------------- layout

void TGraph2D3DForm::buildTopBar(QVBoxLayout *outer) {
  auto *bar = new QHBoxLayout;
  // The combo emits droppingDown when its list opens, so the list is rebuilt from the workspace
  // each time.
  chooser_ = new SpectrumNameBox;
  chooser_->setObjectName("ChoixSpectre");
  chooser_->setEditable(true);
  // Typed names are not added to the list; the list holds only names from the workspace.
  chooser_->setInsertPolicy(QComboBox::NoInsert);
  chooser_->setMinimumContentsLength(12);
  connect(chooser_, &SpectrumNameBox::droppingDown, this, &TGraph2D3DForm::MiseAjourChoixSpectre);
  // Picking a name or pressing Enter loads it; cursors are cleared first because they were placed
  // on the previous image.
  connect(chooser_, &QComboBox::textActivated, this, [this](const QString &name) {
    contour_->forgetCursors();
    LoadSpectrum(name);
  });
  auto *redraw = new QPushButton("Redraw");
  connect(redraw, &QPushButton::clicked, this, [this] { onRedraw(); });
  auto *get = new QPushButton("Get");
  connect(get, &QPushButton::clicked, this, &TGraph2D3DForm::GetByNumber);
  // The button's text is the file type: cycleFileType changes it and readByType chooses the reader
  // by it.
  fileType_ = new QPushButton(".2D");
  fileType_->setObjectName("FileTypeButton");
  connect(fileType_, &QPushButton::clicked, this, &TGraph2D3DForm::cycleFileType);
  // A line edit, not a spin box; GetByNumber parses its text as an integer.
  fileNr_ = NumberBox("8888", 70);
  fileNr_->setObjectName("FileNrSpinEdit");
  bar->addWidget(chooser_, 1);
  bar->addWidget(redraw);
  bar->addWidget(get);
  bar->addWidget(fileType_);
  bar->addWidget(fileNr_);
  outer->addLayout(bar);
}

void TGraph2D3DForm::buildCommonRow(QVBoxLayout *outer) {
  auto *row = new QHBoxLayout;
  // Wide enough for a six-digit number with its exponent.
  const int zWidth = fontMetrics().horizontalAdvance("-8.88888e-888") + 10;
  zMin_ = NumberBox("0", zWidth);
  zMax_ = NumberBox("100", zWidth);
  // Minimum and maximum width are the same, so each Z box keeps exactly this width.
  zMin_->setMinimumWidth(zWidth);
  zMin_->setObjectName("ZminBox");
  zMax_->setObjectName("ZmaxBox");
  zMax_->setMinimumWidth(zWidth);
  autoScale_ = new QCheckBox("AutoScale");
  autoScale_->setChecked(true);
  // While AutoScale is on the boxes are disabled but still updated by applyAutoScale to show the
  // data range.
  zMin_->setEnabled(false);
  zMax_->setEnabled(false);
  connect(autoScale_, &QCheckBox::toggled, this, [this](bool on) {
    zMin_->setEnabled(!on);
    zMax_->setEnabled(!on);
  });
  // Return in a Z box repaints; with AutoScale off, colourScale reads the limits from these boxes.
  connect(zMin_, &QLineEdit::returnPressed, this, &TGraph2D3DForm::repaintViews);
  connect(zMax_, &QLineEdit::returnPressed, this, &TGraph2D3DForm::repaintViews);
  zLog_ = new QCheckBox("Z Log ");
  // Toggling Z Log reloads the spectrum rather than only repainting, since the log flag reaches
  // the surface chart through setData in LoadSpectrum.
  connect(zLog_, &QCheckBox::toggled, this, [this] { LoadSpectrum(shownName()); });
  palette_ = new QComboBox;
  for (std::string_view n : kSurfacePaletteNames)
    palette_->addItem(QString::fromLatin1(n.data(), static_cast<int>(n.size())));
  palette_->setCurrentIndex(1);
  // activated fires only on a user choice; its index becomes scale_.palette.
  connect(palette_, &QComboBox::activated, this, [this](int index) {
    scale_.palette = index;
    repaintViews();
  });
  row->addWidget(new QLabel("Z"));
  row->addWidget(zMin_);
  row->addWidget(zMax_);
  row->addWidget(autoScale_);
  row->addWidget(zLog_);
  row->addWidget(palette_);
  row->addStretch(1);
  outer->addLayout(row);
}

// Builds the settings tabs Contour, Surface, Cursors, Titles and Masks in this order;
// showSettingsFor shows or hides tabs 0 and 1 by their index.
void TGraph2D3DForm::buildSettings(QVBoxLayout *outer) {
  settings_ = new QTabWidget;
  // Maximum vertical policy keeps the settings at their preferred height, so spare height goes to
  // the views, which were added with stretch 1.
  settings_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  // Contour settings.
  auto *contourTab = new QWidget;
  auto *cg = new QGridLayout(contourTab);
  inverted_ = new QCheckBox("Inverted");
  inverted_->setChecked(true);
  inverted_->setToolTip("reverse colour scheme (only for style 2)");
  grid_ = new QCheckBox("Grid");
  fast_ = new QCheckBox("Fast");
  fast_->setChecked(true);
  auto *cursorsOn = new QCheckBox("Display cursors");
  cursorsOn->setChecked(true);
  heightLineOn_ = new QCheckBox("HeightLine");
  heightLine_ = NumberBox("50");
  aspect_ = new QSlider(Qt::Horizontal);
  // Slider values run from -100 to 1000; "Ortho" sets 0, and the value is turned into a factor by
  // DrawnAspectFactor and AspectFactor.
  aspect_->setRange(-100, 1000);
  aspect_->setValue(0);
  auto *ortho = new QPushButton("Ortho");
  connect(ortho, &QPushButton::clicked, this, [this] { aspect_->setValue(0); });
  // Each of these check boxes repaints only the contour view.
  for (QCheckBox *b : {inverted_, grid_, fast_, cursorsOn, heightLineOn_})
    connect(b, &QCheckBox::toggled, this, &TGraph2D3DForm::repaintContour);
  connect(heightLine_, &QLineEdit::returnPressed, this, &TGraph2D3DForm::repaintViews);
  connect(aspect_, &QSlider::valueChanged, this, &TGraph2D3DForm::repaintContour);
  int r = 0;
  cg->addWidget(inverted_, r, 0);
  cg->addWidget(grid_, r, 1);
  cg->addWidget(fast_, r, 2);
  cg->addWidget(cursorsOn, r, 3);
  ++r;
  cg->addWidget(heightLineOn_, r, 0);
  cg->addWidget(heightLine_, r, 1);
  // The "Color scale" box exists only in the Surface kind; otherwise colourScale_ stays null and
  // repaintContour treats the legend as on.
  if (kind_ == Kind::Surface) {
    colourScale_ = new QCheckBox("Color scale");
    colourScale_->setChecked(true);
    connect(colourScale_, &QCheckBox::toggled, this, &TGraph2D3DForm::repaintContour);
    cg->addWidget(colourScale_, r, 2);
  }
  ++r;
  cg->addWidget(new QLabel("Aspect ratio"), r, 0);
  // The aspect slider spans two columns in the Surface kind, leaving column 3 to "Ortho", and
  // three columns otherwise.
  cg->addWidget(aspect_, r, 1, 1, kind_ == Kind::Surface ? 2 : 3);
  if (kind_ == Kind::Surface)
    cg->addWidget(ortho, r, 3);
  cg->setRowStretch(r + 1, 1);
  settings_->addTab(contourTab, "Contour");

  // Surface settings.
  auto *surfaceTab = new QWidget;
  auto *sg = new QGridLayout(surfaceTab);
  sg->setVerticalSpacing(2);
  style_ = new QComboBox;
  style_->addItems({"outline only", "points", "lineX", "lineY", "openwire", "flat", "lighting"});
  // The combos start on "flat" and "full"; view_.style and view_.frame take a combo's index only
  // when the user picks an entry.
  style_->setCurrentIndex(5);
  frame_ = new QComboBox;
  frame_->addItems({"no frame", "axis", "box", "ticks", "full"});
  frame_->setCurrentIndex(4);
  perspective_ = new QCheckBox("Perspective");
  perspective_->setChecked(true);
  // Each slider writes its value through `target`, a pointer to an int member of view_, and
  // repaints the surface; the pointer stays valid as long as the window exists.
  auto slider = [this](int lo, int hi, int v, int *target) {
    auto *s = new QSlider(Qt::Horizontal);
    s->setRange(lo, hi);
    s->setValue(v);
    connect(s, &QSlider::valueChanged, this, [this, target](int x) {
      *target = x;
      repaintSurface();
    });
    return s;
  };
  // Auto-repeat makes a held arrow keep turning or tilting the light.
  auto arrow = [](Qt::ArrowType a) {
    auto *b = new QToolButton;
    b->setArrowType(a);
    b->setAutoRepeat(true);
    return b;
  };
  QToolButton *left = arrow(Qt::LeftArrow), *right = arrow(Qt::RightArrow);
  QToolButton *up = arrow(Qt::UpArrow), *down = arrow(Qt::DownArrow);
  connect(left, &QToolButton::clicked, this, [this] { TurnLight(false); });
  connect(right, &QToolButton::clicked, this, [this] { TurnLight(true); });
  connect(up, &QToolButton::clicked, this, [this] { TiltLight(true); });
  connect(down, &QToolButton::clicked, this, [this] { TiltLight(false); });
  // Read-only; shows the light's azimuth and elevation as "azimuth / elevation" (lightReadout).
  readout_ = NumberBox("", 70);
  readout_->setReadOnly(true);
  readout_->setObjectName("Edit1");
  contrast_ = NumberBox("1", 50);
  contrast_->setObjectName("ContrastBox");
  // The contrast is taken on Return; text that does not parse gives 1.
  connect(contrast_, &QLineEdit::returnPressed, this, [this] {
    view_.contrast = ReadNumber(contrast_, 1);
    repaintSurface();
  });
  auto *light = new QHBoxLayout;
  light->addWidget(new QLabel("Light source"));
  for (QWidget *w :
       {static_cast<QWidget *>(left), static_cast<QWidget *>(right), static_cast<QWidget *>(up),
        static_cast<QWidget *>(down), static_cast<QWidget *>(readout_)})
    light->addWidget(w);
  light->addWidget(new QLabel("contrast"));
  light->addWidget(contrast_);
  light->addStretch(1);
  connect(style_, &QComboBox::activated, this, [this](int i) {
    view_.style = i;
    repaintSurface();
  });
  connect(frame_, &QComboBox::activated, this, [this](int i) {
    view_.frame = i;
    repaintSurface();
  });
  connect(perspective_, &QCheckBox::toggled, this, [this](bool on) {
    view_.perspective = on;
    repaintSurface();
  });
  // Turn runs from -180 to 180 and starts at 45, tilt from -90 to 90 and starts at 20.
  QSlider *h = slider(-180, 180, 45, &view_.horizontal);
  QSlider *v = slider(-90, 90, 20, &view_.vertical);
  h->setStatusTip(kTiltHint);
  v->setStatusTip(kTiltHint);
  auto *first = new QHBoxLayout;
  first->addWidget(style_);
  first->addWidget(frame_);
  first->addWidget(perspective_);
  first->addWidget(new QLabel("Zoom"));
  first->addWidget(slider(50, 250, 100, &view_.zoom), 1);
  sg->addLayout(first, 0, 0, 1, 4);
  sg->addWidget(new QLabel("Yfac"), 1, 0);
  sg->addWidget(slider(1, 100, 10, &view_.yStretch), 1, 1);
  sg->addWidget(new QLabel("Zfac"), 1, 2);
  sg->addWidget(slider(2, 18, 10, &view_.zStretch), 1, 3);
  sg->addWidget(new QLabel("Turn"), 2, 0);
  sg->addWidget(h, 2, 1);
  sg->addWidget(new QLabel("Tilt"), 2, 2);
  sg->addWidget(v, 2, 3);
  sg->addLayout(light, 3, 0, 1, 4);
  sg->setRowStretch(4, 1);
  settings_->addTab(surfaceTab, "Surface");

  // Cursors, sums and the circular tools.
  auto *cursorTab = new QWidget;
  auto *kg = new QGridLayout(cursorTab);
  // Cursor 1 has a red X box and a maroon Y box, cursor 2 blue and navy.
  const char *colours[2][2] = {{"red", "maroon"}, {"blue", "navy"}};
  for (int c = 0; c < 2; ++c) {
    xPos_[c] = NumberBox("0", 80);
    yPos_[c] = NumberBox("0", 80);
    xPos_[c]->setObjectName(QString("Xpos%1").arg(c + 1));
    yPos_[c]->setObjectName(QString("Ypos%1").arg(c + 1));
    Colour(xPos_[c], colours[c][0]);
    Colour(yPos_[c], colours[c][1]);
    kg->addWidget(new QLabel(QString("cursor %1").arg(c + 1)), c, 0);
    kg->addWidget(xPos_[c], c, 1);
    kg->addWidget(yPos_[c], c, 2);
  }
  // The texts keep these prefixes when updated; sumsText joins all three labels with "; ".
  monitor_ = new QLabel("moniteur : 0");
  total_ = new QLabel("somme Tot: 0");
  boxSum_ = new QLabel("somme Box: 0");
  kg->addWidget(monitor_, 0, 3);
  kg->addWidget(total_, 1, 3);
  // Centre 64, 64 is also the fallback CircularCut and CalculateCircularSum use when a box does
  // not parse.
  xCen_ = NumberBox("64", 50);
  yCen_ = NumberBox("64", 50);
  binning_ = NumberBox("1", 40);
  circleRadius_ = NumberBox("20", 40);
  auto *circle = new QHBoxLayout;
  circle->addWidget(boxSum_);
  circle->addSpacing(8);
  circle->addWidget(new QLabel("center"));
  circle->addWidget(xCen_);
  circle->addWidget(yCen_);
  circle->addWidget(new QLabel("Binning step"));
  circle->addWidget(binning_);
  circle->addStretch(1);
  kg->addLayout(circle, 2, 0, 1, 4);
  auto *circleButtons = new QHBoxLayout;
  auto *sum = new QPushButton("Calculate Circular Sum");
  connect(sum, &QPushButton::clicked, this, &TGraph2D3DForm::CalculateCircularSum);
  circleButtons->addWidget(sum);
  // "Circular cut" and its radius box are shown only in the Surface kind; circleRadius_ is created
  // in both kinds.
  if (kind_ == Kind::Surface) {
    auto *cut = new QPushButton("Circular cut");
    connect(cut, &QPushButton::clicked, this, &TGraph2D3DForm::CircularCut);
    circleButtons->addWidget(cut);
    circleButtons->addWidget(new QLabel("radius"));
    circleButtons->addWidget(circleRadius_);
  }
  circleButtons->addStretch(1);
  kg->addLayout(circleButtons, 3, 0, 1, 4);
  kg->setRowStretch(4, 1);
  settings_->addTab(cursorTab, "Cursors");

  // Titles, rotation angle and the formula box.
  auto *titleTab = new QWidget;
  auto *tg = new QGridLayout(titleTab);
  ioText_ = new QLineEdit;
  // Indexes 0 to 2 set titles_[0] to titles_[2]; "Figure Title" sets titles_[4], and in the Volume
  // kind titles_[3] too (setTitleFromEditor).
  setAs_ = new QComboBox;
  setAs_->addItems({"X-axis title", "Y-axis title", "Z-axis title", "Figure Title"});
  auto *setAsButton = new QPushButton("SetAs");
  connect(setAsButton, &QPushButton::clicked, this, &TGraph2D3DForm::setTitleFromEditor);
  rotation_ = NumberBox("0", 60);
  formula_ = new QLineEdit("MyData=2*ACUP+50");
  connect(formula_, &QLineEdit::returnPressed, this, &TGraph2D3DForm::runFormula);
  tg->addWidget(ioText_, 0, 0, 1, 2);
  tg->addWidget(setAs_, 0, 2);
  tg->addWidget(setAsButton, 0, 3);
  tg->addWidget(new QLabel("Rotation"), 1, 0);
  auto *rot = new QHBoxLayout;
  rot->addWidget(rotation_);
  rot->addWidget(new QLabel("deg"));
  rot->addStretch(1);
  tg->addLayout(rot, 1, 1);
  tg->addWidget(new QLabel("mini parser"), 2, 0);
  tg->addWidget(formula_, 2, 1, 1, 3);
  tg->setRowStretch(3, 1);
  settings_->addTab(titleTab, "Titles");

  // Masks on the shown image, from this window's cursors or typed parameters.
  masks_ = new MaskToolsTab([this] { return shownName().toStdString(); },
                            [this] {
                              // The cursor boxes are read when the mask tab calls this, so it
                              // always gets the current positions.
                              const QPointF p1 = cursorPosition(1), p2 = cursorPosition(2);
                              return MapCursorCoords{p1.x(), p1.y(), p2.x(), p2.y()};
                            });
  settings_->addTab(masks_, "Masks");
  outer->addWidget(settings_);
}

// Actions are registered in actions_ under `path`, which is how menuAction finds them again by
// path.
QAction *TGraph2D3DForm::addMenuAction(QMenu *menu, const QString &path, const QString &caption,
                                       std::function<void()> command) {
  return actions_.add(this, menu, path, caption, std::move(command));
}

QAction *TGraph2D3DForm::menuAction(const QString &path) const { return actions_.find(path); }

void TGraph2D3DForm::buildMenus() {
  menus_ = new QMenuBar(this);
  QMenu *file = menus_->addMenu("File");
  openMenu_ = file->addMenu("Open");
  buildOpenMenu(openMenu_);
  buildSaveMenu(file->addMenu("Save"));

  QMenu *op = menus_->addMenu("Operation");
  addMenuAction(op, "Operation", "Extract selection", [this] { ExtractSelection(); });
  // Two submenus with the same four operations; `which` and `sign` are copied into each action's
  // lambda.
  for (auto [caption, which] : {std::pair{"Scalar", OperationDialog::Scalar},
                                std::pair{"Between spectra", OperationDialog::TwoSpectra}}) {
    QMenu *m = op->addMenu(caption);
    const std::pair<const char *, const char *> ops[] = {
        {"Addition", "+"}, {"Soustraction", "-"}, {"Multiplication", "*"}, {"Division", "/"}};
    for (auto [name, sign] : ops)
      addMenuAction(m, QString("Operation/") + caption, name,
                    [which, sign] { ShowOperationDialog(which, sign); });
  }
  addMenuAction(op, "Operation", "/ Moniteur", {});
  QAction *del = addMenuAction(op, "Operation", "Delete2D", [this] { deleteShown(); });
  // Ctrl+Delete frees the shown image's slot (deleteShown).
  del->setShortcut(Qt::CTRL | Qt::Key_Delete);
  addMenuAction(op, "Operation", "Rotation", [this] { RotateMap(); });

  QMenu *edit = menus_->addMenu("Edit");
  addMenuAction(edit, "Edit", "Working directory = ...", [this] {
    if (kind_ == Kind::Volume) {
      // The folder the dialog opens in becomes the working directory.
      if (!QFileDialog::getOpenFileName(this, "Working directory", lastDialogFolder_).isEmpty())
        workDir_ = lastDialogFolder_;
      return;
    }
    // In the Surface kind the working directory becomes the folder of the chosen file; a cancelled
    // dialog leaves it unchanged.
    const QString f = QFileDialog::getOpenFileName(this, "Working directory", workDir_);
    if (!f.isEmpty())
      workDir_ = QFileInfo(f).absolutePath();
  });
  if (kind_ == Kind::Surface)
    addMenuAction(edit, "Edit", "Copy to clipboard", [this] {
      // Copies a picture of the view on show, contour or surface, not both.
      QApplication::clipboard()->setImage(ViewPicture(views_->currentWidget()));
    });
  addMenuAction(edit, "Edit", "Copy graph",
                [this] { ShowPrintAndCopy(this, views_->currentWidget()); });
  addMenuAction(edit, "Edit", "Font", [this] {
    bool ok = false;
    QFontDialog::getFont(&ok, font(), this);
  });

  QMenu *help = menus_->addMenu("Help");
  for (const char *c : {"Mouse + CTRL  => ZOOM", "Mouse + SHIFT => Cross Section", "File formats"})
    addMenuAction(help, "Help", c, {});
  addMenuAction(menus_->addMenu("Tests"), "Tests", "Tests", {});
}

// `named` builds an action that asks for a file, names the spectrum after the file's base name,
// reads it through readAndShow and then shows base name plus `suffix`. `into` adapts a reader that
// fills a given spectrum, creating it with nx x ny points when it does not exist yet.
void TGraph2D3DForm::buildOpenMenu(QMenu *open) {
  const bool surface = kind_ == Kind::Surface;
  auto named = [this](const QString &filter, bool manip, const QString &suffix,
                      std::function<void(const std::string &, const std::string &)> read) {
    // The filter, suffix and reader are copied into the action's lambda, so they live as long as
    // the action.
    return [this, filter, manip, suffix, read] {
      const QString f = askOpen(filter, manip);
      if (f.isEmpty())
        return;
      const std::string base = BaseName(f.toStdString());
      readAndShow(
          f, [&](const std::string &file) { read(file, base); },
          QString::fromStdString(base) + suffix);
    };
  };
  auto into = [](int nx, int ny, void (*reader)(spectre &, const std::string &)) {
    return [nx, ny, reader](const std::string &file, const std::string &base) {
      reader(TakeImage(base, nx, ny), file);
    };
  };
  const QString nxs = "*.nxs (*.nxs)", dat = "*.dat (*.dat)";
  addMenuAction(open, "Open", "Read .nxs (NeXuS)", named(nxs, true, "", into(1, 1, LoadNexus)));
  addMenuAction(open, "Open", "Read NeXuS QRT", named(nxs, true, "", into(1, 1, LoadNexusQRT)));
  QAction *open2D = addMenuAction(
      open, "Open", "Open .2D",
      named("Fichiers 2D (*.2Du *.2Dd) (*.2D*)", false, "", into(1, 1, LoadSpectreFile)));
  open2D->setShortcut(Qt::CTRL | Qt::Key_O);
  if (surface)
    addMenuAction(open, "Open", "Open Mask", [this] {
      spectre *s = shownImage();
      const QString f = askOpen("Mask files (*.msk) (*.msk)", false);
      if (!s || f.isEmpty())
        return;
      readAndShow(
          f, [s](const std::string &file) { LoadMask(*s, file); }, shownName());
    });
  auto vorx = [](const std::string &file, const std::string &base) {
    // VORX images are created with 128 x 128 points and SOLK images (below) with 64 x 64, when
    // missing.
    LoadVorxDat(TakeImage(base, 128, 128), file);
  };
  auto solk = [](const std::string &file, const std::string &base) {
    LoadSolkDat(TakeImage(base, 64, 64), file);
  };
  addMenuAction(open, "Open", "Read .dat (VORX)", named(dat, true, "", vorx));
  addMenuAction(open, "Open", "Read .dat (SOLK)", named(dat, true, "", solk));
  addMenuAction(open, "Open", "Read KSL (*.image)",
                named("*.image (*.image)", false, "",
                      [](const std::string &f, const std::string &b) { LoadKslImage(f, b); }));
  // Finds the first child widget whose title contains "KSL" and brings its parent to the front;
  // with no such widget nothing happens.
  addMenuAction(open, "Open", "Read KSL options", [] {
    for (QWidget *w : QApplication::allWidgets())
      if (w->windowTitle().contains("KSL") && w->isWindow() == false && w->parentWidget()) {
        w->parentWidget()->showNormal();
        w->parentWidget()->raise();
        return;
      }
  });
  using Creator = int (*)(const std::string &, std::string_view);
  // Adapts readers that take the file and the spectrum name and return an int; that result is not
  // used.
  auto create = [](Creator c) {
    return [c](const std::string &f, const std::string &b) { c(f, b); };
  };
  const QString all = "All files (*)";
  addMenuAction(open, "Open", "Read 3 columns files (X,Y,Z)",
                named(all, false, "", create(LoadXyzColumns)));
  addMenuAction(open, "Open", "Read free (X,Y,Z)", named(all, false, "", create(LoadFreeXyz)));
  addMenuAction(open, "Open", "Read from Matlab (ASCII)",
                named(all, false, "", create(LoadMatlabAscii)));
  addMenuAction(open, "Open", "Read TRVN calculation",
                named("*.out (*.out)", false, "", create(LoadTrvnCalc)));
  if (surface) {
    addMenuAction(open, "Open", "Read .GRD (surfer)", named(all, false, "", create(LoadSurferGrd)));
    addMenuAction(open, "Open", "Read IsGISAXS out file",
                  named(all, false, "_SAS",
                        [](const std::string &f, const std::string &b) { LoadIsGisaxs(f, b); }));
    addMenuAction(open, "Open", "Read OxF file (OOMMF ASCII)",
                  named(all, false, "_M",
                        [](const std::string &f, const std::string &b) { LoadOvf2D(f, b); }));
  }
  // The HADAS image reader gets only the file: no name is shown afterwards, only the chooser's
  // list is refreshed, and an error becomes a warning.
  addMenuAction(open, "Open", "Read HADAS PSD image", [this] {
    const QString f = askOpen("*.dat (*.dat)", false);
    if (f.isEmpty())
      return;
    try {
      LoadHadasPsd(f.toStdString());
    } catch (const std::exception &e) {
      warn(QString::fromStdString(e.what()));
    }
    MiseAjourChoixSpectre();
  });
  addMenuAction(open, "Open", "Read HADAS glatt (after smoothing)",
                named(dat, false, "",
                      [](const std::string &f, const std::string &b) { LoadHadasSmoothed(f, b); }));
  addMenuAction(
      open, "Open", "Read LAMP D17",
      named(all, false, "", [](const std::string &f, const std::string &b) { LoadLampD17(f, b); }));
  if (surface)
    addMenuAction(open, "Open", "Read McStas file", [this] {
      // A McStas detector file is a curve: it goes to the 1D workspace, and
      // the views change only if the 2D workspace has an image of that name.
      const QString f = askOpen("All files (*)", false);
      if (f.isEmpty())
        return;
      const std::string base = BaseName(f.toStdString());
      try {
        // A 1 x 1 spectrum of the base name is created in the 1D workspace when none exists.
        spectlist &ws = Workspace1D();
        spectre *s = ws.find(base);
        if (!s)
          s = ws.slot(ws.NewSpectre(base, 1, 1, 1));
        if (!s)
          throw std::runtime_error("The 1D workspace is full: cannot create " + base);
        LoadMcStas(*s, f.toStdString());
      } catch (const std::exception &e) {
        warn(QString::fromStdString(e.what()));
        return;
      }
      chooser_->setEditText(QString::fromStdString(base));
      LoadSpectrum(QString::fromStdString(base));
    });
  if (surface)
    addMenuAction(open, "Open", "Read Reflex *.dat",
                  named(dat, false, "",
                        [](const std::string &f, const std::string &b) { LoadReflexDat(f, b); }));
}

// `write` builds an action that needs a shown image, opens a save dialog in the manip directory
// (WorkDir) or in workDir_, proposes the spectrum's name and calls the writer. With
// `refuseExisting`, used for .nxs only, an existing file is refused with a warning; writer
// exceptions become warnings and a successful save is logged.
void TGraph2D3DForm::buildSaveMenu(QMenu *save) {
  auto write = [this](const QString &filter, bool manip, const QString &suffix,
                      std::function<void(spectre &, const std::string &)> writer,
                      bool refuseExisting) {
    return [this, filter, manip, suffix, writer, refuseExisting] {
      spectre *s = shownImage();
      if (!s)
        return;
      const QString start = (manip ? QString::fromStdString(WorkDir()) : workDir_);
      QFileDialog dialog(this, "Save", start, filter);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      // The default suffix is appended when the typed name has none, so "map" is saved as
      // "map.2D".
      dialog.setDefaultSuffix(suffix);
      dialog.selectFile(QString::fromStdString(s->nom));
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
      const QString f = dialog.selectedFiles().first();
      if (refuseExisting && QFileInfo::exists(f)) {
        warn("The file already exists");
        return;
      }
      try {
        writer(*s, f.toStdString());
        LogLine("Saved " + s->nom + " to " + f.toStdString());
      } catch (const std::exception &e) {
        warn(QString::fromStdString(e.what()));
      }
    };
  };
  QAction *save2D =
      addMenuAction(save, "Save", "Save .2D",
                    write(
                        "*.2D (*.2D)", false, "2D",
                        [](spectre &s, const std::string &f) { SaveSpectreFile(s, f); }, false));
  save2D->setShortcut(Qt::CTRL | Qt::Key_S);
  if (kind_ == Kind::Surface)
    addMenuAction(save, "Save", "Save mask",
                  write(
                      "*.msk (*.msk)", false, "msk",
                      [](spectre &s, const std::string &f) { SaveMask(s, f); }, false));
  addMenuAction(save, "Save", "Save .dat (VORX)",
                write(
                    "*.dat (*.dat)", true, "dat",
                    [](spectre &s, const std::string &f) { SaveVorxDat(s, f); }, false));
  addMenuAction(save, "Save", "Save to ASCII",
                write(
                    "*.txt (*.txt)", true, "txt",
                    [](spectre &s, const std::string &f) {
                      // The spectrum's comment is overwritten with its name before writing, and
                      // that change stays in the workspace.
                      s.com = s.nom;
                      SaveAscii2D(s, f);
                    },
                    false));
  addMenuAction(save, "Save", "Save to bitmap", [this] {
    // The view on show is written as a bitmap picture.
    QFileDialog dialog(this, "Save to bitmap", workDir_, "*.bmp (*.bmp)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("bmp");
    // The bitmap is written only when the dialog was accepted; a failed write gives a warning.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() &&
        !ViewPicture(views_->currentWidget()).save(dialog.selectedFiles().first(), "BMP"))
      warn("Cannot write " + dialog.selectedFiles().first());
  });
  // Needs a shown image; the proposed file name is the shown spectrum's name, and SaveToBinary
  // does the writing and reports errors.
  addMenuAction(save, "Save", "Save to binary (signed 32 bits)", [this] {
    if (!shownImage())
      return;
    QFileDialog dialog(this, "Save", workDir_, "*.bin (*.bin);;All files (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("bin");
    dialog.selectFile(shownName());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      SaveToBinary(dialog.selectedFiles().first());
  });
  addMenuAction(save, "Save", "Save .nxs (NeXuS)",
                write(
                    "*.nxs (*.nxs)", true, "nxs",
                    [](spectre &s, const std::string &f) { SaveNexus(s, f); }, true));
}

// ---------------------------------------------------------------- state

QComboBox *TGraph2D3DForm::chooser() const { return chooser_; }

QString TGraph2D3DForm::shownName() const { return chooser_->currentText(); }

// Looks up whatever the chooser's text names, so text typed but not loaded counts too; null when
// no spectrum of that name exists.
spectre *TGraph2D3DForm::shownImage() { return Workspace2D().find(shownName().toStdString()); }

QString TGraph2D3DForm::lightReadout() const {
  return QString("%1 / %2").arg(view_.lightAzimuth).arg(view_.lightElevation);
}

double TGraph2D3DForm::aspectFactor() const { return AspectFactor(aspect_->value()); }

// Cursor 2 uses the second pair of boxes and any other number the first; a box that does not parse
// reads as 0.
QPointF TGraph2D3DForm::cursorPosition(int cursor) const {
  const int c = cursor == 2 ? 1 : 0;
  return {ReadNumber(xPos_[c], 0), ReadNumber(yPos_[c], 0)};
}

void TGraph2D3DForm::setCursorPosition(int cursor, QPointF at) {
  const int c = cursor == 2 ? 1 : 0;
  ShowNumber(xPos_[c], Fixed4(at.x()));
  ShowNumber(yPos_[c], Fixed4(at.y()));
}

QString TGraph2D3DForm::sumsText() const {
  return monitor_->text() + "; " + total_->text() + "; " + boxSum_->text();
}

void TGraph2D3DForm::setZBoxes(double lo, double hi) {
  ShowNumber(zMin_, QString::number(lo, 'g', 6));
  ShowNumber(zMax_, QString::number(hi, 'g', 6));
}

// Palette and the other fields come from scale_. With AutoScale the limits are the data range;
// otherwise the Z boxes, each falling back to the range when unreadable, so a zMin of "abc" gives
// range_.lo.
ColourScale TGraph2D3DForm::colourScale() const {
  ColourScale s = scale_;
  if (autoScale_->isChecked()) {
    s.lo = range_.lo;
    s.hi = range_.hi;
  } else {
    s.lo = ReadNumber(zMin_, range_.lo);
    s.hi = ReadNumber(zMax_, range_.hi);
  }
  s.log = zLog_->isChecked();
  return s;
}

// ---------------------------------------------------------------- operations

void TGraph2D3DForm::MiseAjourChoixSpectre() {
  // Rebuilds the list from slots 1 to kSlots in slot order while keeping the typed text; signals
  // are blocked so clearing and refilling do not load anything.
  const QString text = chooser_->currentText();
  chooser_->blockSignals(true);
  chooser_->clear();
  const spectlist &ws = Workspace2D();
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre *s = ws.slot(n))
      chooser_->addItem(QString::fromStdString(s->nom));
  chooser_->setEditText(text);
  chooser_->blockSignals(false);
}

// Returns without change when no spectrum has that name or LoadSurface yields nothing, so the
// previous image stays on show. The monitor and total labels are updated only in the Surface kind.
void TGraph2D3DForm::LoadSpectrum(const QString &name) {
  const spectre *s = Workspace2D().find(name.toStdString());
  if (!s)
    return;
  auto data = LoadSurface(*s);
  if (!data)
    return;
  if (chooser_->currentText() != name)
    chooser_->setEditText(name);
  // surface_ is filled before the views get &*surface_, so they point at the stored data; that
  // pointer is replaced on the next successful load.
  surface_ = std::move(data);
  range_ = surface_->range;
  contour_->setData(&*surface_, s);
  surfaceChart_->setData(&*surface_, zLog_->isChecked());
  if (kind_ == Kind::Surface) {
    monitor_->setText("moniteur : " + QString::number(s->moniteur, 'g', 10));
    total_->setText("somme Tot: " + QString::number(s->Total(), 'g', 10));
  }
  repaintViews();
}

void TGraph2D3DForm::repaintViews() {
  repaintContour();
  repaintSurface();
}

// The contour view takes the "Inverted" check box; the surface chart always uses the scale
// uninverted.
void TGraph2D3DForm::repaintContour() {
  ColourScale s = colourScale();
  s.inverted = inverted_->isChecked();
  contour_->setScale(s);
  contour_->setLegend(colourScale_ ? colourScale_->isChecked() : true,
                      kind_ == Kind::Surface ? LegendPlace{7, 45, 20, 30}
                                             : LegendPlace{8, 30, 30, 20});
  contour_->setAspect(DrawnAspectFactor(aspect_->value()));
  contour_->setGrid(grid_->isChecked());
  contour_->setHeightLine(heightLineOn_->isChecked(), ReadNumber(heightLine_, 50));
  contour_->setTitles(titles_[0], titles_[1], kind_ == Kind::Surface ? titles_[4] : QString());
}

void TGraph2D3DForm::repaintSurface() {
  // Runs first so that, with AutoScale on, the Z boxes hold the data range before setZRange reads
  // them.
  applyAutoScale();
  ColourScale s = colourScale();
  s.inverted = false;
  surfaceChart_->setScale(s);
  // The Z range comes from the boxes, each falling back to the data range when unreadable.
  surfaceChart_->setZRange(ReadNumber(zMin_, range_.lo), ReadNumber(zMax_, range_.hi));
  surfaceChart_->setSettings(view_);
  surfaceChart_->setTitles(titles_[0], titles_[1], titles_[2], titles_[3]);
}

void TGraph2D3DForm::applyAutoScale() {
  if (autoScale_->isChecked())
    setZBoxes(range_.lo, range_.hi);
}

// Called on the refresh notification in the Surface kind (event); cursors are cleared and the
// shown name reloaded.
void TGraph2D3DForm::redessiner() {
  contour_->forgetCursors();
  LoadSpectrum(shownName());
}

void TGraph2D3DForm::onRedraw() {
  contour_->forgetCursors();
  LoadSpectrum(shownName());
}

// TurnLightAzimuth gives the new azimuth; the readout and the surface follow.
void TGraph2D3DForm::TurnLight(bool right) {
  view_.lightAzimuth = TurnLightAzimuth(view_.lightAzimuth, right);
  readout_->setText(lightReadout());
  repaintSurface();
}

void TGraph2D3DForm::TiltLight(bool up) {
  view_.lightElevation = TiltLightElevation(view_.lightElevation, up);
  readout_->setText(lightReadout());
  repaintSurface();
}

// Writes the cursor boxes, moves the mark in the contour view and passes both cursor positions to
// the mask tab. With an image on show it then copies the cuts through this cursor into the 1D
// workspace, updates projections and the box sum, and tells the enclosing window to refresh its 1D
// plots.
void TGraph2D3DForm::PlaceContourCursor(int cursor, QPointF at) {
  const int c = cursor == 2 ? 1 : 0;
  setCursorPosition(cursor, at);
  contour_->setCursor(cursor, at);
  const QPointF p1 = cursorPosition(1), p2 = cursorPosition(2);
  masks_->setMaskParams(p1.x(), p1.y(), p2.x(), p2.y());
  const spectre *image = shownImage();
  if (!image)
    return;
  for (const spectre &cut : CursorCuts(*image, c + 1, at.x(), at.y()))
    Workspace1D().CopySpectre(cut);
  publishCursorResults();
  notifyMain(kRefresh1D);
}

void TGraph2D3DForm::publishCursorResults() {
  const spectre *image = shownImage();
  if (!image)
    return;
  const QPointF p1 = cursorPosition(1), p2 = cursorPosition(2);
  for (const spectre &p : CursorProjections(*image, p1.x(), p1.y(), p2.x(), p2.y()))
    Workspace1D().CopySpectre(p);
  // The corners are ordered first, so which cursor is where does not matter: cursors at (10, 5)
  // and (2, 8) give the box (2, 5) to (10, 8).
  const double sum = Integral2D(*image, std::min(p1.x(), p2.x()), std::min(p1.y(), p2.y()),
                                std::max(p1.x(), p2.x()), std::max(p1.y(), p2.y()));
  boxSum_->setText("somme Box: " + QString::number(sum, 'g', 10));
}

// Publishes the cross-section curve into the 1D workspace, then puts cursor 1 on the end point,
// which also redoes the cuts and sums; nothing happens when CrossSectionCurve yields no curve.
void TGraph2D3DForm::CrossSectionEnded(const std::vector<SectionSample> &samples, QPointF end) {
  auto cs = CrossSectionCurve(samples);
  if (!cs)
    return;
  PublishSpectrum(Workspace1D(), std::move(*cs));
  PlaceContourCursor(1, end);
}

void TGraph2D3DForm::CircularCut() {
  const spectre *image = shownImage();
  if (!image)
    return;
  // The profile is named "CC"; centre and radius fall back to 64, 64 and 20 when a box does not
  // parse.
  Workspace1D().CopySpectre(CircleProfile(*image, "CC", ReadNumber(xCen_, 64),
                                          ReadNumber(yCen_, 64), ReadNumber(circleRadius_, 20)));
  notifyMain(kRefreshAll);
}

void TGraph2D3DForm::CalculateCircularSum() {
  const spectre *image = shownImage();
  if (!image)
    return;
  // The sum is named "SC"; binning falls back to 1.
  Workspace1D().CopySpectre(CircularSum(*image, "SC", ReadNumber(xCen_, 64), ReadNumber(yCen_, 64),
                                        ReadNumber(binning_, 1)));
  notifyMain(kRefreshAll);
}

void TGraph2D3DForm::ExtractSelection() {
  const spectre *image = shownImage();
  if (!image)
    return;
  const QPointF p1 = cursorPosition(1), p2 = cursorPosition(2);
  // Nothing happens when the cursors give no selection; otherwise the extract goes into the 2D
  // workspace and the chooser's list is refreshed, while the image on show stays the same.
  auto e = ExtractSnappedSelection(*image, p1.x(), p1.y(), p2.x(), p2.y());
  if (!e)
    return;
  PublishSpectrum(Workspace2D(), std::move(*e));
  contour_->forgetCursors();
  MiseAjourChoixSpectre();
}

void TGraph2D3DForm::RotateMap() {
  // The list is refreshed only when PublishRotation reports success; the angle falls back to 0.
  if (PublishRotation(Workspace2D(), shownName().toStdString(), ReadNumber(rotation_, 0)))
    MiseAjourChoixSpectre();
}

void TGraph2D3DForm::SaveToBinary(const QString &file) {
  const spectre *s = shownImage();
  if (!s)
    return;
  try {
    SaveRawInt32(*s, file.toStdString());
    LogLine("Saved " + s->nom + " to " + file.toStdString());
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
}

// Moves to the next type in the cycle of this kind. Text not in the cycle gives index -1, and (-1
// + 1) % n = 0 picks ".2D"; the last entry, ".datSOLK" in the Surface kind, wraps to ".2D".
void TGraph2D3DForm::cycleFileType() {
  const QStringList cycle = kind_ == Kind::Surface
                                ? QStringList{".2D", ".nxs", ".datVORX", ".datSOLK"}
                                : QStringList{".2D", ".nxs", ".dat"};
  const qsizetype k = cycle.indexOf(fileType_->text());
  fileType_->setText(cycle[(k + 1) % cycle.size()]);
}

// An unparsable number, an empty working directory or no matching file name all end with the "not
// found" message; otherwise the matching file is read by the current file type.
void TGraph2D3DForm::GetByNumber() {
  bool ok = false;
  const int number = fileNr_->text().trimmed().toInt(&ok);
  std::vector<std::string> names;
  if (!workDir_.isEmpty())
    for (const QString &f : QDir(workDir_).entryList(QDir::Files))
      names.push_back(f.toStdString());
  const auto found = ok ? FirstNameWithNumber(names, number) : std::nullopt;
  if (!found) {
    inform(
        kind_ == Kind::Surface
            ? "File not Found. Make sure you have defined the working directory in the menu [EDIT]"
            : "File not Found");
    return;
  }
  readByType(QDir(workDir_).filePath(QString::fromStdString(*found)));
}

// The file type picks the reader and the size for a new image: ".nxs" and ".2D" 1 x 1, ".datVORX"
// and the Volume kind's ".dat" 128 x 128, ".datSOLK" 64 x 64.
void TGraph2D3DForm::readByType(const QString &file) {
  const std::string base = BaseName(file.toStdString());
  const QString type = fileType_->text();
  readAndShow(
      file,
      [&](const std::string &f) {
        if (type == ".nxs")
          LoadNexus(TakeImage(base, 1, 1), f);
        else if (type == ".datVORX" || type == ".dat")
          LoadVorxDat(TakeImage(base, 128, 128), f);
        else if (type == ".datSOLK")
          LoadSolkDat(TakeImage(base, 64, 64), f);
        else
          LoadSpectreFile(TakeImage(base, 1, 1), f);
      },
      QString::fromStdString(base));
}

// The wait cursor is restored on both paths. The list is refreshed even after a failure, since
// TakeImage may already have created the spectrum before the reader threw.
bool TGraph2D3DForm::readAndShow(const QString &file,
                                 const std::function<void(const std::string &)> &read,
                                 const QString &name) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    read(file.toStdString());
  } catch (const std::exception &e) {
    QApplication::restoreOverrideCursor();
    warn(QString::fromStdString(e.what()));
    MiseAjourChoixSpectre();
    return false;
  }
  QApplication::restoreOverrideCursor();
  MiseAjourChoixSpectre();
  // Returns true after a read without error even if no spectrum named `name` exists; LoadSpectrum
  // then leaves the views as they were.
  chooser_->setEditText(name);
  contour_->forgetCursors();
  LoadSpectrum(name);
  return true;
}

// Starts in the manip directory or in the last folder used. A chosen file's folder is remembered;
// cancelling a dialog that began in the manip directory remembers that directory.
QString TGraph2D3DForm::askOpen(const QString &filter, bool manipDir) {
  const QString start = manipDir ? QString::fromStdString(WorkDir()) : lastDialogFolder_;
  const QString f = QFileDialog::getOpenFileName(this, "Open", start, filter);
  if (!f.isEmpty())
    lastDialogFolder_ = QFileInfo(f).absolutePath();
  else if (manipDir)
    lastDialogFolder_ = start;
  return f;
}

// Formula errors become warnings; the list is refreshed in both cases since a formula such as
// "MyData=2*ACUP+50" can create a spectrum.
void TGraph2D3DForm::runFormula() {
  try {
    EvalFormula(Workspace2D(), formula_->text().toStdString());
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
  }
  MiseAjourChoixSpectre();
}

// The figure title (index 3) is kept in titles_[4], which the contour view shows in the Surface
// kind; in the Volume kind it also goes to titles_[3], the surface chart's fourth title.
void TGraph2D3DForm::setTitleFromEditor() {
  const int k = setAs_->currentIndex();
  const QString text = ioText_->text();
  if (k == 3) {
    titles_[4] = text;
    titles_[3] = kind_ == Kind::Surface ? titles_[3] : text;
  } else {
    titles_[k] = text;
  }
  repaintViews();
}

// IndexOf below 1 means no spectrum of the shown name, and nothing is deleted. After freeing, the
// occupied slot with the highest number is shown; with none left only the list is refreshed.
void TGraph2D3DForm::deleteShown() {
  spectlist &ws = Workspace2D();
  const int n = ws.IndexOf(shownName().toStdString());
  if (n < 1)
    return;
  ws.FreeSlot(n);
  // The highest occupied slot from 100 down to 1 is shown next.
  for (int k = 100; k >= 1; --k)
    if (const spectre *s = ws.slot(k)) {
      MiseAjourChoixSpectre();
      chooser_->setEditText(QString::fromStdString(s->nom));
      contour_->forgetCursors();
      LoadSpectrum(QString::fromStdString(s->nom));
      return;
    }
  MiseAjourChoixSpectre();
}

// Shows the Contour settings tab except while the surface view is on show, and the Surface
// settings tab only then; the other tabs stay visible.
void TGraph2D3DForm::showSettingsFor(int viewTab) {
  settings_->setTabVisible(0, viewTab != 1);
  settings_->setTabVisible(1, viewTab == 1);
  if (viewTab == 0)
    settings_->setCurrentIndex(0);
  else if (viewTab == 1)
    settings_->setCurrentIndex(1);
}

// Only sent when the window is embedded in another top-level window; a stand-alone window notifies
// nobody.
void TGraph2D3DForm::notifyMain(int notification) {
  QWidget *top = window();
  if (top && top != this)
    Notify(top, static_cast<Notification>(notification));
}

void TGraph2D3DForm::inform(const QString &text) {
  QMessageBox::information(this, windowTitle(), text);
}

void TGraph2D3DForm::warn(const QString &text) { QMessageBox::warning(this, windowTitle(), text); }

// The refresh notification is consumed in both kinds but reloads only in the Surface kind.
// Activation refreshes the light readout and is still passed on to QWidget.
bool TGraph2D3DForm::event(QEvent *e) {
  if (e->type() == eventType(kRefresh)) {
    if (kind_ == Kind::Surface)
      redessiner();
    return true;
  }
  if (e->type() == QEvent::StatusTip) {
    // The hint of the control under the mouse.
    status_->showMessage(static_cast<QStatusTipEvent *>(e)->tip());
    return true;
  }
  if (e->type() == QEvent::WindowActivate)
    readout_->setText(lightReadout());
  return QWidget::event(e);
}

// Creates the Surface kind through the default constructor.
QWidget *CreateGraph2D3DWindow() { return new TGraph2D3DForm; }

} // namespace dravone::gui
