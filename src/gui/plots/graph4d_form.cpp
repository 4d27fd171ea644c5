/*
 * Builds the volume tab and its control panel, and ties them to the shown volume. Choosing a name
 * in the 3D chooser loads that volume of the 3D workspace into volume_ and range_. Every change of
 * an angle bar, the cut style, "i/o", "iso" or a P box calls repaintVolume, which hands the box,
 * cut point, iso setting and colour scale to the view. Project, Integrate and Extract read the
 * chooser's volume and the P boxes, publish their result into the 2D or 3D workspace, then refresh
 * the matching chooser. Reset3D and stepCut need a loaded volume and return without one.
 */
#include "plots/graph4d_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/operation_dialogs.h"
#include "app/window_factories.h"
#include "interp/publish.h"
#include "io/native_files.h"
#include "io/simulation_files.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone::gui {

namespace {

// Status tip of the volume tab.
constexpr const char *kVolumeHint =
    "Demonstration of 4D plot showing two views of the same volume (4D function)";

// Accepts a comma as the decimal point, so "1,5" gives 1.5. Empty or unparsable text gives 0, so a
// P box left blank counts as coordinate 0.
double ReadBox(const QLineEdit *box) {
  bool ok = false;
  const double v = box->text().trimmed().replace(',', '.').toDouble(&ok);
  return ok ? v : 0;
}

} // namespace

// The turn bar spans -180..180 and starts at 45; the tilt bar spans -90..90 and starts at 20.
// Reset3D restores these same start angles.
TGraph4DForm::TGraph4DForm(QWidget *parent) : TGraph2D3DForm(Kind::Volume, parent) {
  // The volume tab: the view with its two angle bars at the bottom and right.
  auto *tab = new QWidget;
  tab->setStatusTip(kVolumeHint);
  auto *grid = new QGridLayout(tab);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  volumeChart_ = new VolumeChart;
  turn4D_ = new QScrollBar(Qt::Horizontal);
  turn4D_->setRange(-180, 180);
  turn4D_->setValue(45);
  tilt4D_ = new QScrollBar(Qt::Vertical);
  tilt4D_->setRange(-90, 90);
  tilt4D_->setValue(20);
  // Both bars repaint the view on every value change, including each step of a drag.
  for (QScrollBar *b : {turn4D_, tilt4D_}) {
    b->setStatusTip("set the tilt of the surface presentation");
    connect(b, &QScrollBar::valueChanged, this, &TGraph4DForm::repaintVolume);
  }
  grid->addWidget(volumeChart_, 0, 0);
  grid->addWidget(tilt4D_, 0, 1);
  grid->addWidget(turn4D_, 1, 0);
  views_->addTab(tab, "4D plot");
  // Must run before the MiseAjourChoixSpectre3D call at the end, because it creates chooser3D_.
  buildVolumePanel();

  QAction *open3D = openMenu_->addAction("Open .3D");
  connect(open3D, &QAction::triggered, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, "Open .3D", lastDialogFolder_,
                                                   "Fichiers 3D (*.3Du *.3Dd) (*.3D*)");
    if (!f.isEmpty())
      OpenFile3D(f);
  });
  QAction *ovf = openMenu_->addAction("OvF file 3D (OOMMF ascii)");
  connect(ovf, &QAction::triggered, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, "OvF file 3D", lastDialogFolder_);
    if (f.isEmpty())
      return;
    // The 3D spectrum is named after the file's base name.
    const std::string base = BaseName(f.toStdString());
    try {
      LoadOvf3D(f.toStdString(), base);
    } catch (const std::exception &e) {
      warn(QString::fromStdString(e.what()));
      return;
    }
    MiseAjourChoixSpectre3D();
    // Points the chooser at the base name with "_M" appended, then loads that name. If no such
    // volume is in the 3D workspace, LoadSpectrum3D leaves the view unchanged.
    chooser3D_->setEditText(QString::fromStdString(base) + "_M");
    LoadSpectrum3D(chooser3D_->currentText());
  });

  // Starts on "data3D"; when the workspace has no volume of that name, nothing is loaded and the
  // view stays empty.
  MiseAjourChoixSpectre3D();
  chooser3D_->setEditText("data3D");
  LoadSpectrum3D("data3D");
}

// The chooser refills its list from the 3D workspace each time it drops down, and loads a name
// when one is activated. NoInsert keeps typed names out of the list.
void TGraph4DForm::buildVolumePanel() {
  auto *panel = new QGroupBox;
  auto *g = new QGridLayout(panel);
  g->setContentsMargins(4, 2, 4, 2);
  g->setVerticalSpacing(1);
  chooser3D_ = new SpectrumNameBox;
  chooser3D_->setEditable(true);
  chooser3D_->setInsertPolicy(QComboBox::NoInsert);
  chooser3D_->setMinimumContentsLength(10);
  connect(chooser3D_, &SpectrumNameBox::droppingDown, this, &TGraph4DForm::MiseAjourChoixSpectre3D);
  connect(chooser3D_, &QComboBox::textActivated, this, &TGraph4DForm::LoadSpectrum3D);
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel("Spectrum"));
  top->addWidget(chooser3D_, 1);
  cutStyle_ = new QComboBox;
  cutStyle_->addItems(
      {"not cut", "cut along (Ox)", "cut along (Oy)", "cut along (Oz)", "cut sector"});
  flip_ = new QCheckBox("i/o");
  iso_ = new QCheckBox("iso");
  isoValue_ = new QLineEdit("1");
  isoValue_->setMaximumWidth(50);
  // Every panel control repaints the view at once, so the box, cut and iso settings take effect
  // without a button.
  connect(cutStyle_, &QComboBox::activated, this, &TGraph4DForm::repaintVolume);
  connect(flip_, &QCheckBox::toggled, this, &TGraph4DForm::repaintVolume);
  connect(iso_, &QCheckBox::toggled, this, &TGraph4DForm::repaintVolume);
  connect(isoValue_, &QLineEdit::returnPressed, this, &TGraph4DForm::repaintVolume);
  top->addWidget(cutStyle_);
  top->addWidget(flip_);
  top->addWidget(iso_);
  top->addWidget(isoValue_);
  g->addLayout(top, 0, 0, 1, 7);

  // The P table: rows X, Y and lambda/tau; columns P1, P2, P3 and the steppers.
  g->addWidget(new QLabel("P1            P2            P3"), 1, 1, 1, 3);
  const QString rows[3] = {"X", "Y", QString::fromUtf8("\u03bb / \u03c4")};
  // Indexed [P][axis], like boxes_. P1 starts at (-200, -100, -100), P2 at (200, 100, 100) and the
  // cut point P3 at the origin.
  const double initial[3][3] = {{-200, -100, -100}, {200, 100, 100}, {0, 0, 0}};
  // Indexed [row][P], so the colours follow the rows X, Y and the third axis.
  const char *colours[3][3] = {
      {"red", "blue", "blue"}, {"maroon", "navy", "navy"}, {"black", "black", "black"}};
  for (int a = 0; a < 3; ++a) {
    g->addWidget(new QLabel(rows[a]), a + 2, 0);
    for (int p = 0; p < 3; ++p) {
      auto *box = new QLineEdit(QString::number(initial[p][a]));
      box->setMaximumWidth(70);
      box->setStyleSheet(QString("QLineEdit { color: %1; }").arg(colours[a][p]));
      connect(box, &QLineEdit::returnPressed, this, &TGraph4DForm::repaintVolume);
      boxes_[static_cast<std::size_t>(p)][static_cast<std::size_t>(a)] = box;
      g->addWidget(box, a + 2, p + 1);
    }
    auto *spin = new QSpinBox;
    // A 0..0 range makes the steppers inert until Reset3D gives each its maximum for the loaded
    // volume.
    spin->setRange(0, 0);
    // A stepper moves only its own axis's row of P3, through stepCut.
    connect(spin, &QSpinBox::valueChanged, this, [this, a](int v) { stepCut(a, v); });
    steppers_[static_cast<std::size_t>(a)] = spin;
    g->addWidget(spin, a + 2, 4);
  }
  // Axis choices.
  auto radios = [this, g](const QString &title, int checked, int column) {
    auto *box = new QGroupBox(title);
    auto *l = new QHBoxLayout(box);
    l->setContentsMargins(2, 0, 2, 0);
    auto *group = new QButtonGroup(this);
    for (int k = 0; k < 3; ++k) {
      auto *r = new QRadioButton(QString("XYZ").mid(k, 1));
      r->setChecked(k == checked);
      group->addButton(r, k);
      l->addWidget(r);
    }
    g->addWidget(box, 1, column, 2, 1);
    return group;
  };
  axis1_ = radios("axis 1", 0, 5);
  axis2_ = radios("axis 2", 1, 6);
  auto *buttons = new QHBoxLayout;
  const std::pair<const char *, const char *> actions[] = {
      {"Project", "project onto the (Axis1, Axis2) plane at elevation given by P1"},
      {"Integrate", "Integrate between P1 and P2"},
      {"Extract", "Extract the volume defined by P1 and P2"},
      {"Reset", ""}};
  // The caption is copied into each lambda and the click dispatches on it. Any caption other than
  // the first three runs Reset3D.
  for (auto [caption, hint] : actions) {
    auto *b = new QPushButton(caption);
    b->setStatusTip(hint);
    b->setToolTip(hint);
    buttons->addWidget(b);
    const QString c = caption;
    connect(b, &QPushButton::clicked, this, [this, c] {
      if (c == "Project")
        ProjectButtonClick();
      else if (c == "Integrate")
        IntegrateButtonClick();
      else if (c == "Extract")
        Extract3DbuttonClick();
      else
        Reset3D();
    });
  }
  g->addLayout(buttons, 3, 5, 2, 2);
  volumePanelSlot()->addWidget(panel);
}

QComboBox *TGraph4DForm::chooser3D() const { return chooser3D_; }

// Lists the name of every occupied slot 1..kSlots of the 3D workspace and restores the text the
// user had typed. Signals are blocked so the refill itself does not notify the chooser's
// listeners.
void TGraph4DForm::MiseAjourChoixSpectre3D() {
  const QString text = chooser3D_->currentText();
  chooser3D_->blockSignals(true);
  chooser3D_->clear();
  const spectlist &ws = Workspace3D();
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre *s = ws.slot(n))
      chooser3D_->addItem(QString::fromStdString(s->nom));
  chooser3D_->setEditText(text);
  chooser3D_->blockSignals(false);
}

// Null when the chooser's text names no volume of the 3D workspace.
const spectre *TGraph4DForm::shownVolume() const {
  return Workspace3D().find(chooser3D_->currentText().toStdString());
}

// An unknown name, or a volume that LoadVolume rejects, leaves the previous volume, range and view
// untouched.
void TGraph4DForm::LoadSpectrum3D(const QString &name) {
  const spectre *v = Workspace3D().find(name.toStdString());
  if (!v)
    return;
  auto data = LoadVolume(*v);
  if (!data)
    return;
  volume_ = std::move(data);
  // range_ is what repaintVolume uses for the colour scale and the automatic Z boxes.
  range_ = volume_->range;
  volumeChart_->setData(&*volume_);
  repaintVolume();
}

VolumeAxes TGraph4DForm::currentAxes() const {
  // Without a loaded volume, the default axes are returned.
  return volume_ ? AxesOf(volume_->linear) : VolumeAxes{};
}

// which = 0, 1, 2 selects P1, P2 or P3; the result holds its X, Y and Z values, each read through
// ReadBox.
std::array<double, 3> TGraph4DForm::point(int which) const {
  std::array<double, 3> p{};
  for (std::size_t a = 0; a < 3; ++a)
    p[a] = ReadBox(boxes_[static_cast<std::size_t>(which)][a]);
  return p;
}

void TGraph4DForm::setPoint(int which, const std::array<double, 3> &p) {
  for (std::size_t a = 0; a < 3; ++a)
    ShowNumber(boxes_[static_cast<std::size_t>(which)][a], NumberText(p[a]));
}

void TGraph4DForm::setAxes(int axis1, int axis2) {
  axis1_->button(axis1)->setChecked(true);
  axis2_->button(axis2)->setChecked(true);
}

// Does nothing until a volume is loaded.
void TGraph4DForm::Reset3D() {
  if (!volume_)
    return;
  const VolumeBox b = dravone::Reset3D(currentAxes());
  setPoint(0, b.p1);
  setPoint(1, b.p2);
  setPoint(2, b.p3);
  for (std::size_t a = 0; a < 3; ++a) {
    // Signals stay blocked while the range changes, so a clamped value cannot call stepCut and
    // overwrite the P3 just written.
    steppers_[a]->blockSignals(true);
    steppers_[a]->setRange(0, b.stepperMax[a]);
    steppers_[a]->setSingleStep(1);
    steppers_[a]->blockSignals(false);
  }
  // Setting the bars repaints only if they moved; the explicit repaint below covers the case where
  // the angles were already at 45 and 20.
  turn4D_->setValue(45);
  tilt4D_->setValue(20);
  repaintVolume();
}

// Converts a stepper position into a coordinate on that axis via StepperCoordinate and writes it
// into P3's row for that axis.
void TGraph4DForm::stepCut(int axis, int position) {
  if (!volume_)
    return;
  ShowNumber(boxes_[2][static_cast<std::size_t>(axis)],
             NumberText(StepperCoordinate(currentAxes(), static_cast<VolumeAxis>(axis), position)));
  repaintVolume();
}

void TGraph4DForm::ProjectButtonClick() {
  const spectre *v = shownVolume();
  if (!v)
    return;
  const auto a1 = static_cast<VolumeAxis>(axis1_->checkedId());
  const auto a2 = static_cast<VolumeAxis>(axis2_->checkedId());
  // With distinct ids from 0..2, c is the remaining axis. For example, axis 1 = X (0) and axis 2 =
  // Z (2) give c = 1, so the plane's elevation is P1's Y value. Equal ids give a meaningless c,
  // but the check below returns before it is used.
  const int c = 3 - axis1_->checkedId() - axis2_->checkedId();
  if (a1 == a2) {
    warn("Axis 1 and axis 2 must differ");
    return;
  }
  // Origin and step from the volume on show, or from this one when none is.
  VolumeAxes axes = currentAxes();
  std::optional<VolumeData> own;
  // The shown volume's origin and step are used only when its grid counts match v. Otherwise v is
  // loaded on its own for its axes, and the view keeps what it shows.
  if (!volume_ || axes.count != std::array<int, 3>{v->nx(), v->ny(), v->nz()}) {
    own = LoadVolume(*v);
    if (!own)
      return;
    axes = AxesOf(own->linear);
  }
  auto slice = ProjectVolume(*v, axes, a1, a2, point(0)[static_cast<std::size_t>(c)]);
  if (!slice) {
    warn("The plane at P1 lies outside " + QString::fromStdString(v->nom));
    return;
  }
  // The name is taken before the slice is moved into the workspace. The 2D chooser is then
  // refilled and set to it, and the slice is loaded into the 2D views.
  const QString name = QString::fromStdString(slice->nom);
  PublishSpectrum(Workspace2D(), std::move(*slice));
  MiseAjourChoixSpectre();
  chooser()->setEditText(name);
  LoadSpectrum(name);
}

// Needs both a chosen volume and a shown 2D image. The sum runs between P1 and P2 on the remaining
// axis c, computed as in ProjectButtonClick. It is built under the shown image's name, published,
// and then that name is reloaded.
void TGraph4DForm::IntegrateButtonClick() {
  const spectre *v = shownVolume();
  const spectre *t = Workspace2D().find(shownName().toStdString());
  if (!v || !t)
    return;
  const int c = 3 - axis1_->checkedId() - axis2_->checkedId();
  if (axis1_->checkedId() == axis2_->checkedId()) {
    warn("Axis 1 and axis 2 must differ");
    return;
  }
  const auto uc = static_cast<std::size_t>(c);
  auto sum = IntegrateVolume(*v, static_cast<VolumeAxis>(axis1_->checkedId()),
                             static_cast<VolumeAxis>(axis2_->checkedId()), point(0)[uc],
                             point(1)[uc], t->nom);
  if (!sum)
    return;
  const QString name = QString::fromStdString(t->nom);
  PublishSpectrum(Workspace2D(), std::move(*sum));
  // Contour cursors are dropped before the image under the same name is reloaded.
  contour()->forgetCursors();
  LoadSpectrum(name);
}

// The sub-volume between P1 and P2 is published to the 3D workspace. The chooser list is
// refreshed, but the shown volume does not change.
void TGraph4DForm::Extract3DbuttonClick() {
  const spectre *v = shownVolume();
  if (!v)
    return;
  auto e = ExtractVolume(*v, point(0), point(1));
  if (!e)
    return;
  PublishSpectrum(Workspace3D(), std::move(*e));
  MiseAjourChoixSpectre3D();
}

// Reuses the 3D spectrum named after the file's base name, or creates a 1x1x1 one in a new slot.
// When no slot is given, the file is not read.
void TGraph4DForm::OpenFile3D(const QString &file) {
  const std::string base = BaseName(file.toStdString());
  spectlist &ws = Workspace3D();
  spectre *s = ws.find(base);
  if (!s)
    s = ws.slot(ws.NewSpectre(base, 1, 1, 1));
  if (!s)
    return;
  try {
    LoadSpectreFile(*s, file.toStdString());
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
    return;
  }
  lastDialogFolder_ = QFileInfo(file).absolutePath();
  MiseAjourChoixSpectre3D();
  // The chooser shows the new name, but the view keeps its volume until that name is loaded.
  chooser3D_->setEditText(QString::fromStdString(base));
  // The box spans the grid by index; the view keeps the volume it shows.
  setPoint(0, {0, 0, 0});
  // P2 becomes the last index on each axis, so a 64x32x16 grid gives (63, 31, 15).
  setPoint(1, {double(s->nx() - 1), double(s->ny() - 1), double(s->nz() - 1)});
}

// The volume view is repainted only once it has been created.
void TGraph4DForm::repaintViews() {
  TGraph2D3DForm::repaintViews();
  if (volumeChart_)
    repaintVolume();
}

// Reloads the chosen volume from the workspace, so later changes to that spectrum reach the view.
void TGraph4DForm::onRedraw() {
  TGraph2D3DForm::onRedraw();
  LoadSpectrum3D(chooser3D_->currentText());
}

// With auto scale on, the Z boxes show the loaded data's range. The colour scale itself always
// spans range_, with the selected palette and the log setting.
void TGraph4DForm::repaintVolume() {
  if (!volumeChart_)
    return;
  if (autoScaleBox()->isChecked())
    setZBoxes(range_.lo, range_.hi);
  ColourScale s;
  s.palette = paletteIndex();
  s.lo = range_.lo;
  s.hi = range_.hi;
  s.log = logBox()->isChecked();
  volumeChart_->setScale(s);
  ViewSettings v = viewSettings();
  v.horizontal = turn4D_->value();
  v.vertical = tilt4D_->value();
  volumeChart_->setSettings(v);
  VolumeScene scene;
  scene.corner1 = point(0);
  scene.corner2 = point(1);
  // "i/o" swaps the two box corners before they reach the view.
  if (flip_->isChecked())
    std::swap(scene.corner1, scene.corner2);
  scene.cut = point(2);
  scene.cutStyle = cutStyle_->currentIndex();
  scene.iso = iso_->isChecked();
  scene.isoValue = ReadBox(isoValue_);
  volumeChart_->setScene(scene);
}

// Factory used to open the volume plot window.
QWidget *CreateGraph4DWindow() { return new TGraph4DForm; }

} // namespace dravone::gui
