/*
 * Builds the tools panel that the 2D plot window embeds: a tab widget with the Masks, Proj3D, Sums
 * and Tests tabs, plus the operations behind the window's matching menu entries. The panel reaches
 * the window only through `host_`, asking it for the shown image's name, the cursor coordinates
 * and the monitor box value, and telling it to repaint, show another image or notify the main
 * window. The three workspace pointers start as the global workspaces and are repointed together
 * by setWorkspaces. The Masks tab is self-contained and reads the shown name and cursors through
 * callbacks at the moment Set Mask is pressed.
 */
#include "plots/graph2d_tools_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>

#include "app/spectrum_name_box.h"
#include "io/four_column_files.h"
#include "io/text.h"
#include "model/log.h"
#include "model/rounding.h"
#include "model/spectlist.h"
#include "ops/colour_map.h"
#include "plots/plot1d_model.h"
#include "plots/plot2d_tools_model.h"

namespace dravone::gui {

namespace {

// Every number written into a box goes through FormatG15, so the boxes always show the same text
// form as numberIn reads back.
QString numberText(double v) { return QString::fromStdString(FormatG15(v)); }

// Parses the box text with ReadNumber; text that is not a number is handled however ReadNumber
// handles it.
double numberIn(const QLineEdit *box) { return ReadNumber(box->text().toStdString()); }

// Boxes are capped at 90 pixels wide; the mask parameter boxes lift that cap so they can stretch
// with their columns.
QLineEdit *numberBox(const QString &name, double initial, QWidget *parent) {
  auto *box = new QLineEdit(numberText(initial), parent);
  box->setObjectName(name);
  box->setMaximumWidth(90);
  return box;
}

// Items 0, 1 and 2 are X, Y and Z; axisOf casts the index straight to VolumeAxis, so the order of
// these items is what selects the axis.
QComboBox *axisCombo(const QString &name, int initial, QWidget *parent) {
  auto *combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->addItems({"X", "Y", "Z"});
  combo->setCurrentIndex(initial);
  return combo;
}

VolumeAxis axisOf(const QComboBox *combo) { return static_cast<VolumeAxis>(combo->currentIndex()); }

} // namespace

// chooseFile and warn start as real dialogs and can be replaced. buttons_[0] holds the mask tab's
// button so that button() can find it by caption, like the Replot and circular-sum buttons stored
// by the tab builders.
Graph2DToolsPanel::Graph2DToolsPanel(Graph2DToolsHost &host, QWidget *parent)
    : QTabWidget(parent), host_(host), images_(&Workspace2D()), curves_(&Workspace1D()),
      volumes_(&Workspace3D()) {
  chooseFile = [this](const QString &caption, const QString &filter) {
    return QFileDialog::getOpenFileName(this, caption, QString::fromStdString(WorkDir()), filter);
  };
  warn = [this](const QString &text) { QMessageBox::warning(this, "Graph2D", text); };
  // The callbacks go through the host on every call, so a mask always uses the image and cursors
  // current at the click, not at construction.
  masks_ = new MaskToolsTab([this] { return host_.shownName(); },
                            [this] { return host_.cursorCoords(); });
  masks_->warn = [this](const QString &text) { warn(text); };
  buttons_[0] = masks_->setMaskButton();
  addTab(masks_, "Masks");
  addTab(buildProj3DTab(), "Proj3D");
  addTab(buildSumsTab(), "Sums");
  addTab(buildTestsTab(), "Tests");
}

// Masks --------------------------------------------------------------------

MaskToolsTab::MaskToolsTab(std::function<std::string()> shownName,
                           std::function<MapCursorCoords()> cursors, QWidget *parent)
    : QWidget(parent), shownName_(std::move(shownName)), cursors_(std::move(cursors)),
      images_(&Workspace2D()) {
  // Default warning dialog, which the panel constructor then replaces with its own warn.
  warn = [this](const QString &text) { QMessageBox::warning(this, "Set Mask", text); };
  auto *w = this;
  auto *grid = new QGridLayout(w);
  typeMask_ = new QComboBox(w);
  typeMask_->setObjectName("TypeMaskCombo");
  // The item index is cast to MaskType in relabelParams and setMask, so the order of
  // kMaskTypeNames has to follow that enumeration.
  for (std::string_view t : kMaskTypeNames)
    typeMask_->addItem(QString::fromUtf8(t.data(), static_cast<int>(t.size())));
  nomMask_ = new QLineEdit("Masque1", w);
  nomMask_->setObjectName("NomMaskEdit");
  useCursors_ = new QCheckBox("use graphical cursors", w);
  useCursors_->setObjectName("CheckBoxMasks");
  // Checked by default, so enableParams at the end of the constructor starts with all six
  // parameter boxes disabled.
  useCursors_->setChecked(true);
  symmetry_ = new QComboBox(w);
  symmetry_->setObjectName("SymmetryBox");
  for (std::string_view s : kSymmetryNames)
    symmetry_->addItem(QString::fromUtf8(s.data(), static_cast<int>(s.size())));
  setMask_ = new QPushButton("Set Mask", w);

  // Two parameters a row, so that each box has room for a whole number.
  grid->addWidget(typeMask_, 0, 0, 1, 2);
  grid->addWidget(new QLabel("Mask Name", w), 0, 2);
  grid->addWidget(nomMask_, 0, 3);
  grid->addWidget(useCursors_, 1, 0, 1, 2);
  grid->addWidget(new QLabel("symmetry", w), 1, 2);
  grid->addWidget(symmetry_, 1, 3);
  static constexpr const char *kParamNames[] = {"ParamBox1", "ParamBox2", "paramBox3",
                                                "ParamBox4", "ParamBox5", "ParamBox6"};
  // Two parameters per row starting at row 2: label in column (n % 2) * 2, box next to it. For
  // example n = 3 gives row 3, label in column 2, box in column 3. Every label is given the width
  // of the widest caption so columns do not shift when the mask type relabels them.
  for (int n = 0; n < 6; ++n) {
    auto &label = paramLabels_[static_cast<std::size_t>(n)];
    auto &box = params_[static_cast<std::size_t>(n)];
    label = new QLabel(w);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("Ang. pos. (°)"));
    box = numberBox(kParamNames[n], 0, w);
    box->setMaximumWidth(QWIDGETSIZE_MAX);
    grid->addWidget(label, 2 + n / 2, (n % 2) * 2);
    grid->addWidget(box, 2 + n / 2, (n % 2) * 2 + 1);
  }
  grid->addWidget(setMask_, 0, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(5, 1);

  // Both handlers are also run once below so the labels and enabled state match the initial combo
  // and checkbox.
  connect(typeMask_, &QComboBox::currentIndexChanged, this, [this] { relabelParams(); });
  connect(useCursors_, &QCheckBox::toggled, this, [this] { enableParams(); });
  connect(setMask_, &QPushButton::clicked, this, [this] { setMask(); });
  relabelParams();
  enableParams();
}

// Only the first labels.size() labels are rewritten; any further label keeps its previous text.
void MaskToolsTab::relabelParams() {
  const auto labels = MaskParamLabels(static_cast<MaskType>(typeMask_->currentIndex()));
  for (std::size_t n = 0; n < labels.size(); ++n)
    paramLabels_[n]->setText(
        QString::fromUtf8(labels[n].data(), static_cast<int>(labels[n].size())));
}

// The boxes can be typed into only while the graphical cursors are not used, since otherwise
// setMaskParams fills them.
void MaskToolsTab::enableParams() {
  for (QLineEdit *box : params_)
    box->setEnabled(!useCursors_->isChecked());
}

bool MaskToolsTab::useGraphicalCursors() const { return useCursors_->isChecked(); }

// Writes only while cursors are in use, and only the first four boxes; boxes five and six keep
// what they hold.
void MaskToolsTab::setMaskParams(double p1, double p2, double p3, double p4) {
  if (!useGraphicalCursors())
    return;
  const double values[] = {p1, p2, p3, p4};
  for (std::size_t n = 0; n < 4; ++n)
    params_[n]->setText(numberText(values[n]));
}

void MaskToolsTab::setMask() {
  MaskRequest r;
  r.type = static_cast<MaskType>(typeMask_->currentIndex());
  r.name = nomMask_->text().trimmed().toStdString();
  r.fromCursors = useGraphicalCursors();
  const MapCursorCoords c = cursors_();
  r.cursors = {c.x1, c.y1, c.x2, c.y2};
  for (std::size_t n = 0; n < params_.size(); ++n)
    r.params[n] = numberIn(params_[n]);
  r.symmetry = static_cast<MaskSymmetry>(symmetry_->currentIndex());
  const std::string image = shownName_();
  if (const auto problem = MaskProblem(*images_, image, r)) {
    warn(QString::fromStdString(*problem));
    return;
  }
  SetMask(*images_, image, r);
}

// The slice spin box's maximum is updated to the nz of the selected volume in the new 3D
// workspace, at least 1. Signals are blocked so that a clamped value does not start a projection.
// When the name is not found, the maximum stays as it was.
void Graph2DToolsPanel::setWorkspaces(spectlist &images, spectlist &curves, spectlist &volumes) {
  images_ = &images;
  curves_ = &curves;
  volumes_ = &volumes;
  masks_->setImages(images);
  if (const spectre *s = volumes_->find(choix3D_->currentText().toStdString())) {
    const QSignalBlocker block(slice_);
    slice_->setMaximum(std::max(1, s->nz()));
  }
}

bool Graph2DToolsPanel::useGraphicalCursors() const { return masks_->useGraphicalCursors(); }

void Graph2DToolsPanel::setMaskParams(double p1, double p2, double p3, double p4) {
  masks_->setMaskParams(p1, p2, p3, p4);
}

void Graph2DToolsPanel::setMask() { masks_->setMask(); }

// Proj3D -------------------------------------------------------------------

QWidget *Graph2DToolsPanel::buildProj3DTab() {
  auto *w = new QWidget;
  auto *grid = new QGridLayout(w);
  auto *choix = new SpectrumNameBox(w);
  connect(choix, &SpectrumNameBox::droppingDown, this, [this] { rebuildVolumeList(); });
  choix3D_ = choix;
  choix3D_->setObjectName("ChoixSpectre3D");
  choix3D_->setEditText("data3D");
  choix3D_->setMinimumWidth(110);
  // Recorded so that leaving the box without changing the name does not rerun volumeChanged.
  lastVolume_ = choix3D_->currentText();
  auto *replot = new QPushButton("Replot", w);
  buttons_[1] = replot;
  xProj_ = axisCombo("Xprojection", 0, w);
  yProj_ = axisCombo("Yprojection", 1, w);
  static constexpr const char *kRangeNames[] = {"XminProj", "XmaxProj",  "YminProj",
                                                "YmaxProj", "ltMinProj", "ltMaxProj"};
  // Initial ranges: X 1 to 128, Y 1 to 128, t 0 to 30.
  static constexpr double kRangeInitial[] = {1, 128, 1, 128, 0, 30};
  for (int n = 0; n < 6; ++n)
    ranges_[static_cast<std::size_t>(n)] = numberBox(kRangeNames[n], kRangeInitial[n], w);
  slice_ = new QSpinBox(w);
  slice_->setObjectName("SliceNumber");
  slice_->setToolTip("Scanning trough the 3rd coordinate");
  // Starts at 1..1 and widens to the volume's nz only when "data3D" already exists in the 3D
  // workspace.
  slice_->setRange(1, 1);
  if (const spectre *s = volumes_->find("data3D"))
    slice_->setMaximum(std::max(1, s->nz()));

  grid->addWidget(new QLabel("3D spectrum", w), 0, 0);
  grid->addWidget(choix3D_, 0, 1, 1, 2);
  grid->addWidget(replot, 0, 3, 1, 2);
  grid->addWidget(new QLabel("abscisse", w), 1, 0);
  grid->addWidget(xProj_, 1, 1);
  grid->addWidget(new QLabel("ordonnée", w), 1, 2);
  grid->addWidget(yProj_, 1, 3);
  grid->addWidget(new QLabel("Slice", w), 1, 4);
  grid->addWidget(slice_, 1, 5);
  static constexpr const char *kRangeCaptions[] = {"X from", "Y from", "t from"};
  for (int n = 0; n < 3; ++n) {
    grid->addWidget(new QLabel(kRangeCaptions[n], w), 2 + n, 0);
    grid->addWidget(ranges_[static_cast<std::size_t>(2 * n)], 2 + n, 1);
    grid->addWidget(new QLabel("to", w), 2 + n, 2, Qt::AlignRight);
    grid->addWidget(ranges_[static_cast<std::size_t>(2 * n + 1)], 2 + n, 3);
  }
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(6, 1);

  connect(replot, &QPushButton::clicked, this, [this] { projectVolume(); });
  // Every slice change sets the t range and reprojects, so scrolling the spin box steps through
  // the volume.
  connect(slice_, &QSpinBox::valueChanged, this, [this](int v) { selectSlice(v); });
  // A choice from the list takes effect at once; a typed name takes effect on editingFinished, and
  // only if it differs from lastVolume_.
  connect(choix3D_, &QComboBox::textActivated, this, [this] { volumeChanged(); });
  // Leaving the box acts only on a name that was changed.
  connect(choix3D_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (choix3D_->currentText() != lastVolume_)
      volumeChanged();
  });
  return w;
}

// The typed text is kept across the refill, and signals are blocked so that clearing and adding
// items do not trigger the selection handlers.
void Graph2DToolsPanel::rebuildVolumeList() {
  const QString text = choix3D_->currentText();
  const QSignalBlocker block(choix3D_);
  choix3D_->clear();
  for (const std::string &name : SpectrumNames(*volumes_))
    choix3D_->addItem(QString::fromStdString(name));
  choix3D_->setEditText(text);
}

// The t boxes become the third-axis limits. The projection is written into the image the window
// shows, and the window repaints only when ProjectInto reports success.
void Graph2DToolsPanel::projectVolume() {
  ProjectionRanges r;
  r.xmin = numberIn(ranges_[0]);
  r.xmax = numberIn(ranges_[1]);
  r.ymin = numberIn(ranges_[2]);
  r.ymax = numberIn(ranges_[3]);
  r.zmin = numberIn(ranges_[4]);
  r.zmax = numberIn(ranges_[5]);
  if (ProjectInto(*volumes_, *images_, choix3D_->currentText().toStdString(), host_.shownName(),
                  axisOf(xProj_), axisOf(yProj_), r))
    host_.repaintShown();
}

// When the volume is found and SliceRange yields a range, it is written into the t boxes. The
// projection runs in every case, even for an unknown volume, and ProjectInto decides what happens.
void Graph2DToolsPanel::selectSlice(int slice) {
  if (const spectre *s = volumes_->find(choix3D_->currentText().toStdString()))
    if (const auto range = SliceRange(*s, slice)) {
      ranges_[4]->setText(numberText(range->first));
      ranges_[5]->setText(numberText(range->second));
    }
  projectVolume();
}

void Graph2DToolsPanel::chooseVolume(const QString &name) {
  choix3D_->setEditText(name);
  volumeChanged();
}

// lastVolume_ is updated first, so the editingFinished handler does not repeat this for the same
// name. An unknown name changes nothing further.
void Graph2DToolsPanel::volumeChanged() {
  lastVolume_ = choix3D_->currentText();
  const spectre *s = volumes_->find(choix3D_->currentText().toStdString());
  if (!s)
    return;
  {
    const QSignalBlocker block(slice_);
    slice_->setMaximum(std::max(1, s->nz()));
  }
  // The finite values only, as the window's own automatic Z.
  const FiniteRange range = FiniteValueRange(*s);
  // Automatic Z is taken from the finite values only. With no finite value the upper limit becomes
  // 1.0, and the lower limit stays range.lo.
  host_.applyAutoZRange(range.lo, range.count == 0 ? 1.0 : range.hi);
  projectVolume();
}

// Sums and tests --------------------------------------------------------------

QWidget *Graph2DToolsPanel::buildSumsTab() {
  auto *w = new QWidget;
  auto *grid = new QGridLayout(w);
  // Default centre (64, 64) and step 1.
  xcen_ = numberBox("Xcen", 64, w);
  ycen_ = numberBox("Ycen", 64, w);
  binning_ = numberBox("BinningStepBox", 1, w);
  auto *calculate = new QPushButton("Calculate Circular Sum", w);
  buttons_[2] = calculate;
  grid->addWidget(new QLabel("Xcen", w), 0, 0);
  grid->addWidget(xcen_, 0, 1);
  grid->addWidget(new QLabel("Ycen", w), 1, 0);
  grid->addWidget(ycen_, 1, 1);
  grid->addWidget(new QLabel("Step", w), 2, 0);
  grid->addWidget(binning_, 2, 1);
  grid->addWidget(calculate, 3, 0, 1, 3, Qt::AlignLeft);
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(2, 1);
  // The button sums around the centre exactly as typed. Leaving a centre box first rounds half to
  // even, so 64.5 becomes 64 and 65.5 becomes 66.
  connect(calculate, &QPushButton::clicked, this, [this] { circularSumAround(false); });
  // Leaving a centre box sums around the integer centre.
  for (QLineEdit *box : {xcen_, ycen_})
    connect(box, &QLineEdit::editingFinished, this, [this] { circularSumAround(true); });
  return w;
}

QWidget *Graph2DToolsPanel::buildTestsTab() {
  auto *w = new QWidget;
  auto *grid = new QGridLayout(w);
  rotation_ = numberBox("RotationAngleBox", 0, w);
  grid->addWidget(new QLabel("Rotation angle (°)", w), 0, 0);
  grid->addWidget(rotation_, 0, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(2, 1);
  // No button on this tab; button() skips null entries.
  buttons_[3] = nullptr;
  return w;
}

// Does nothing when the shown name is not in the 2D workspace. The sum is stored in the 1D
// workspace, and the host then sends its workspace notification.
void Graph2DToolsPanel::circularSumAround(bool roundCentre) {
  const spectre *image = images_->find(host_.shownName());
  if (!image)
    return;
  double x0 = numberIn(xcen_), y0 = numberIn(ycen_);
  if (roundCentre) {
    x0 = RoundHalfEven(x0);
    y0 = RoundHalfEven(y0);
  }
  StoreCircularSum(*image, *curves_, x0, y0, numberIn(binning_));
  host_.notifyWorkspacesChanged();
}

// Returns the first stored button whose caption matches, or nullptr.
QPushButton *Graph2DToolsPanel::button(const QString &caption) const {
  for (QPushButton *b : buttons_)
    if (b && b->text() == caption)
      return b;
  return nullptr;
}

// Menu entries ---------------------------------------------------------------

void Graph2DToolsPanel::extractSelection() {
  // When an extraction is published, the cursors are reset to span the whole extracted image. For
  // example, a 20 x 10 result puts them on cells (0, 0) and (19, 9).
  const MapCursorCoords c = host_.cursorCoords();
  if (const auto box = PublishExtraction(*images_, host_.shownName(), {c.x1, c.y1, c.x2, c.y2}))
    host_.setCursorCells(0, 0, box->nx - 1, box->ny - 1);
}

void Graph2DToolsPanel::rotateMap() {
  // The angle comes from the Tests tab's box; nothing is repainted here.
  PublishRotation(*images_, host_.shownName(), numberIn(rotation_));
}

void Graph2DToolsPanel::circularSum() { circularSumAround(false); }

// The divisor is the window's monitor box value. When DivideByMonitor reports a problem, the
// warning is shown and no repaint happens.
void Graph2DToolsPanel::divideByMonitor() {
  spectre *image = images_->find(host_.shownName());
  if (!image)
    return;
  if (const auto problem = DivideByMonitor(*image, host_.monitorBoxValue())) {
    warn(QString::fromStdString(*problem));
    return;
  }
  host_.repaintShown();
}

void Graph2DToolsPanel::delete2D() {
  // When Delete2D names a next image, the window shows it through its full selector change.
  if (const auto next = Delete2D(*images_, host_.shownName()))
    host_.showSpectrum(*next);
}

void Graph2DToolsPanel::delete3D() {
  // The next volume goes through chooseVolume, so the slice range, automatic Z and projection
  // follow it.
  if (const auto next = Delete3D(*volumes_, choix3D_->currentText().toStdString()))
    chooseVolume(QString::fromStdString(*next));
}

// An empty path means the dialog was cancelled. Read errors are logged with a "!! " prefix and
// also shown as a warning.
void Graph2DToolsPanel::read4Columns() {
  const QString file = chooseFile("Read 4 columns file (X,Y,t,Z)", "*.*");
  if (file.isEmpty())
    return;
  try {
    LoadFourColumns(file.toStdString(), *volumes_);
  } catch (const std::exception &e) {
    LogLine(std::string("!! ") + e.what());
    warn(QString::fromStdString(e.what()));
  }
}

} // namespace dravone::gui
