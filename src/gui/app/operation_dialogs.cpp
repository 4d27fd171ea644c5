/*
 * Builds the two arithmetic windows over Workspace2D and keeps one pointer to each, set by its
 * factory, so that ShowOperationDialog can bring a window back with an operation preset. Both
 * share OperationDialogBase: buildControls lays out the operand column and wires the buttons.
 * Every SpectrumNameBox registered through addNameBox asks for a refill when it drops down, and
 * spectre1DropDown then refills all of them at once. A click on Calculate reaches the dialog's
 * calculerClick, which reads the names from the boxes and calls the workspace arithmetic that
 * matches the operation text.
 */
#include "app/operation_dialogs.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>

#include "app/window_factories.h"
#include "model/spectlist.h"
#include "ops/arithmetic.h"

namespace dravone::gui {

namespace {

// A function-local static, so the pointer exists before its first use. QPointer becomes null if
// the window is deleted, and ShowOperationDialog then does nothing.
QPointer<Tdialogaddform> &twoSpectraDialog() {
  static QPointer<Tdialogaddform> d;
  return d;
}
QPointer<Tdialogscaladdform> &scalarDialog() {
  static QPointer<Tdialogscaladdform> d;
  return d;
}

// Collects the names of the occupied slots 1..kSlots in slot order and skips empty slots. With
// slots 1 and 3 filled, the list has two names.
QStringList workspace2DNames() {
  QStringList names;
  const spectlist &ws = Workspace2D();
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre *s = ws.slot(n))
      names << QString::fromStdString(s->nom);
  return names;
}

// Gives the edit text as typed, whether or not it is one of the listed names.
std::string text(const QComboBox *box) { return box->currentText().toStdString(); }

} // namespace

OperationDialogBase::OperationDialogBase(const QString &caption, QWidget *parent)
    : QWidget(parent) {
  setWindowTitle(caption);
  setGeometry(0, 0, 230, 228);
  // Marks the window so that the main window widens its frame to keep the caption whole.
  setProperty(kWholeCaption, true);
}

// Every box passed here is refilled together whenever any one of them drops down.
void OperationDialogBase::addNameBox(SpectrumNameBox *box) {
  nameBoxes_ << box;
  connect(box, &SpectrumNameBox::droppingDown, this, &OperationDialogBase::spectre1DropDown);
}

void OperationDialogBase::buildControls(QWidget *second) {
  spectre1 = new SpectrumNameBox(this);
  spectre1->setObjectName("spectre1");
  addNameBox(spectre1);
  operation = new QComboBox(this);
  operation->setObjectName("operation");
  operation->setEditable(true);
  // NoInsert keeps the list at the four signs. A typed text that matches none of them makes
  // calculerClick run nothing.
  operation->setInsertPolicy(QComboBox::NoInsert);
  operation->addItems({"+", "-", "*", "/"});
  operation->setCurrentText("+");
  Label2 = new QLabel("=", this);
  Label2->setObjectName("Label2");
  spectre3 = new SpectrumNameBox(this);
  spectre3->setObjectName("spectre3");
  addNameBox(spectre3);
  calculer = new QPushButton("Calculate", this);
  calculer->setObjectName("calculer");
  annuler = new QPushButton("Cancel", this);
  annuler->setObjectName("annuler");
  // Calculate dispatches to the concrete dialog's calculerClick.
  connect(calculer, &QPushButton::clicked, this, [this] { calculerClick(); });
  connect(annuler, &QPushButton::clicked, this, &OperationDialogBase::annulerClick);

  // Rows from top to bottom: first operand, sign, second operand (a name box or the scalar), "=",
  // result, then the two buttons. The operand rows span both columns.
  auto *grid = new QGridLayout(this);
  grid->addWidget(spectre1, 0, 0, 1, 2);
  grid->addWidget(operation, 1, 0);
  grid->addWidget(second, 2, 0, 1, 2);
  grid->addWidget(Label2, 3, 0);
  grid->addWidget(spectre3, 4, 0, 1, 2);
  grid->addWidget(calculer, 5, 0);
  grid->addWidget(annuler, 5, 1);
}

// Each box keeps what was typed in it: the text is read before clear() and put back with
// setEditText. The blocker stops clear and addItems from emitting text changes in between.
void OperationDialogBase::spectre1DropDown() {
  const QStringList names = workspace2DNames();
  for (SpectrumNameBox *box : nameBoxes_) {
    const QString typed = box->currentText();
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(names);
    box->setEditText(typed);
  }
}

// Inside the MDI area the sub-window frame is minimised; outside it, the widget minimises itself.
void OperationDialogBase::annulerClick() {
  if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
    sub->showMinimized();
  else
    showMinimized();
}

// Sets the sign first, then shows the frame normally, raises it and makes it the area's active
// sub-window.
void OperationDialogBase::restoreWithOperation(const QString &sign) {
  operation->setCurrentText(sign);
  if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
    sub->showNormal();
    sub->raise();
    if (QMdiArea *area = sub->mdiArea())
      area->setActiveSubWindow(sub);
  } else {
    showNormal();
    raise();
  }
}

Tdialogaddform::Tdialogaddform(QWidget *parent)
    : OperationDialogBase("2D spectra operations", parent) {
  // spectre2 is created before buildControls so that the layout can place it in the second-operand
  // row. It is registered afterwards, so it is refilled along with spectre1 and spectre3.
  spectre2 = new SpectrumNameBox(this);
  spectre2->setObjectName("spectre2");
  buildControls(spectre2);
  addNameBox(spectre2);
}

void Tdialogaddform::calculerClick() {
  spectlist &ws = Workspace2D();
  // The names go to the arithmetic unchanged: "-" with a, b and c runs SubSpectra(ws, "a", "b",
  // "c").
  if (operation->currentText() == "+")
    AddSpectra(ws, text(spectre1), text(spectre2), text(spectre3));
  else if (operation->currentText() == "-")
    SubSpectra(ws, text(spectre1), text(spectre2), text(spectre3));
  else if (operation->currentText() == "*")
    MulSpectra(ws, text(spectre1), text(spectre2), text(spectre3));
  else if (operation->currentText() == "/")
    DivSpectra(ws, text(spectre1), text(spectre2), text(spectre3));
}

Tdialogscaladdform::Tdialogscaladdform(QWidget *parent)
    : OperationDialogBase("2D spectra scalar operations", parent) {
  scalarBox = new QLineEdit("0", this);
  scalarBox->setObjectName("scalarBox");
  auto *validator = new QDoubleValidator(scalarBox);
  // The C locale makes the decimal separator a dot, matching the QLocale::c() parse in
  // calculerClick.
  validator->setLocale(QLocale::c());
  validator->setDecimals(10);
  validator->setNotation(QDoubleValidator::StandardNotation);
  scalarBox->setValidator(validator);
  buildControls(scalarBox);
}

void Tdialogscaladdform::calculerClick() {
  bool ok = false;
  // Text that is still incomplete, such as "" or "-", fails to parse and returns before the
  // workspace is touched.
  const double k = QLocale::c().toDouble(scalarBox->text(), &ok);
  if (!ok)
    return;
  spectlist &ws = Workspace2D();
  // For example, "*" with k = 2.5 runs ScalMul(ws, spectre1 text, spectre3 text, 2.5).
  if (operation->currentText() == "+")
    ScalAdd(ws, text(spectre1), text(spectre3), k);
  else if (operation->currentText() == "-")
    ScalSub(ws, text(spectre1), text(spectre3), k);
  else if (operation->currentText() == "*")
    ScalMul(ws, text(spectre1), text(spectre3), k);
  else if (operation->currentText() == "/")
    ScalDiv(ws, text(spectre1), text(spectre3), k);
}

void ShowOperationDialog(OperationDialog which, const QString &sign) {
  OperationDialogBase *d = nullptr;
  if (which == OperationDialog::TwoSpectra)
    d = twoSpectraDialog();
  else
    d = scalarDialog();
  // A null QPointer, for a dialog never created or already deleted, converts to nullptr here.
  if (d)
    d->restoreWithOperation(sign);
}

QWidget *CreateOperationDialog2D() {
  auto *d = new Tdialogaddform;
  // Records the new window for ShowOperationDialog; a later call replaces it with the newest
  // window.
  twoSpectraDialog() = d;
  return d;
}

QWidget *CreateScalarOperationDialog() {
  auto *d = new Tdialogscaladdform;
  scalarDialog() = d;
  return d;
}

} // namespace dravone::gui
