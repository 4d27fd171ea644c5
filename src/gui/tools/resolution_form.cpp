/*
 * Builds the resolution-function form: two group boxes holding six captioned line edits, and a
 * Plot button. plot reads every box with readSettings, computes ResolutionProfile from the
 * settings, publishes it into Workspace1D and then sends kRefreshAll to the top-level window. Any
 * error, whether an unreadable box or an exception from the computation, goes through the
 * replaceable showError callback and stops before the notification. TZonageForm only sets its
 * name, title and size. The two factory functions return new windows that have no parent.
 */
#include "tools/resolution_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/notifications.h"
#include "app/window_factories.h"
#include "interp/publish.h"
#include "tools/resolution.h"

namespace dravone::gui {

TResolutionFonctionForm::TResolutionFonctionForm(QWidget *parent) : QWidget(parent) {
  setObjectName("ResolutionFonctionForm");
  setWindowTitle("Resolution function");
  setProperty(kWholeCaption, true);
  // By default errors appear in a modal critical box; because showError is a member, code can
  // replace it to capture the text instead.
  showError = [this](const QString &text) {
    QMessageBox::critical(this, "Dravone", text, QMessageBox::Ok);
  };
  auto addBox = [this](QGridLayout *form, const char *name, const QString &label,
                       const QString &value) {
    auto *box = new QLineEdit(value, this);
    box->setObjectName(name);
    box->setAlignment(Qt::AlignRight);
    // Room for a length such as 12345.5 without the width of a text field.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance("0000000") + 10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *caption = new QLabel(label, this);
    caption->setWordWrap(true);
    // Each call appends one caption and box pair on the row after the rows already in the grid, so
    // the call order sets the order on screen.
    const int row = form->rowCount();
    form->addWidget(caption, row, 0);
    form->addWidget(box, row, 1);
    return box;
  };
  auto makeGroup = [this](const QString &title) {
    auto *group = new QGroupBox(title, this);
    // Labels beside their boxes, a long one on two lines: every label is
    // whole and the six boxes fit the window's start height.
    auto *form = new QGridLayout(group);
    form->setColumnStretch(1, 1);
    form->setContentsMargins(4, 2, 4, 2);
    form->setVerticalSpacing(1);
    form->setHorizontalSpacing(4);
    return std::pair{group, form};
  };
  // Each group gets its own grid, so the labels of the two groups line up separately.
  auto [spectro, spectroForm] = makeGroup("Spectro Parameters");
  Wslit1Box = addBox(spectroForm, "Wslit1Box", "Width slit 1", "20");
  Wslit2box = addBox(spectroForm, "Wslit2box", "Width slit 2", "10");
  // Defaults in exponent form are read by readSettings like any other number, so "4E3" becomes
  // 4000.
  CollDist = addBox(spectroForm, "CollDist", "Collimation distance", "4E3");
  DetDist = addBox(spectroForm, "DetDist", "Detector distance", "2E3");
  auto [plotGroup, plotForm] = makeGroup("Plot parameters");
  y3box = addBox(plotForm, "y3box", "y Detector", "40");
  yStepBox = addBox(plotForm, "yStepBox", "y Step", "1");
  PlotButton = new QPushButton("Plot", this);
  PlotButton->setObjectName("PlotButton");

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(1);
  layout->addWidget(spectro);
  layout->addWidget(plotGroup);
  layout->addWidget(PlotButton);
  layout->addStretch();
  connect(PlotButton, &QPushButton::clicked, this, &TResolutionFonctionForm::plot);
  // Start position and size; the boxes' minimum widths and the grids decide how far the window can
  // shrink.
  move(0, 0);
  resize(169, 253);
}

bool TResolutionFonctionForm::readSettings(ResolutionSettings &s) {
  // Each box is paired with the field it fills, and the boxes are checked in this order. The first
  // box that fails is the one reported and focused, and fields filled before it keep their new
  // values in s.
  const std::pair<QLineEdit *, double *> boxes[] = {
      {Wslit1Box, &s.slit1Width},         {Wslit2box, &s.slit2Width},
      {CollDist, &s.collimationDistance}, {DetDist, &s.detectorDistance},
      {y3box, &s.detectorHalfSpan},       {yStepBox, &s.step}};
  for (const auto &[box, value] : boxes) {
    bool ok = false;
    // Numbers are read with a decimal point whatever the desktop's language.
    const double v = QLocale::c().toDouble(box->text().trimmed(), &ok);
    if (!ok) {
      showError("\"" + box->text() + "\" is not a valid number");
      box->setFocus();
      return false;
    }
    *value = v;
  }
  return true;
}

bool TResolutionFonctionForm::plot() {
  ResolutionSettings settings;
  if (!readSettings(settings))
    return false;
  // Exceptions from the profile or from publishing are shown, and the main window is not told.
  try {
    PublishSpectrum(Workspace1D(), ResolutionProfile(settings));
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
    return false;
  }
  // window() is the form's top-level widget, which is the form itself when it stands alone.
  Notify(window(), kRefreshAll);
  return true;
}

TZonageForm::TZonageForm(QWidget *parent) : QWidget(parent) {
  setObjectName("ZonageForm");
  setWindowTitle("ZonageForm");
  move(0, 0);
  resize(520, 270);
}

// The caller takes ownership, because neither window has a parent.
QWidget *CreateResolutionWindow() { return new TResolutionFonctionForm; }
QWidget *CreateZoningWindow() { return new TZonageForm; }

} // namespace dravone::gui
