#pragma once
// The two child windows that apply the two-spectrum and scalar arithmetic to
// the images of Workspace2D: "2D spectra operations" and "2D spectra scalar
// operations". They live for the whole run; closing one minimises it.

#include <QComboBox>
#include <QString>
#include <QWidget>

#include "app/spectrum_name_box.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace dravone::gui {

// Controls and behaviour shared by both dialogs.
class OperationDialogBase : public QWidget {
  Q_OBJECT
public:
  SpectrumNameBox *spectre1 = nullptr;
  QComboBox *operation = nullptr;
  QLabel *Label2 = nullptr;
  SpectrumNameBox *spectre3 = nullptr;
  QPushButton *calculer = nullptr;
  QPushButton *annuler = nullptr;

  // Refills every name list of the window with the Workspace2D names, in slot
  // order, keeping the texts typed in them.
  void spectre1DropDown();
  // Closes the window: as a child of the main window it is minimised.
  void annulerClick();
  virtual void calculerClick() = 0;

  // Window state normal, operation text `sign`, brought to the front.
  void restoreWithOperation(const QString &sign);

protected:
  OperationDialogBase(const QString &caption, QWidget *parent);
  // Lays out the operand row: first name, operation, `second`, "=", result.
  void buildControls(QWidget *second);
  void addNameBox(SpectrumNameBox *box);

private:
  QList<SpectrumNameBox *> nameBoxes_;
};

class Tdialogaddform : public OperationDialogBase {
  Q_OBJECT
public:
  explicit Tdialogaddform(QWidget *parent = nullptr);
  SpectrumNameBox *spectre2 = nullptr;
  // a op b = c with the texts of spectre1, spectre2, spectre3.
  void calculerClick() override;
};

class Tdialogscaladdform : public OperationDialogBase {
  Q_OBJECT
public:
  explicit Tdialogscaladdform(QWidget *parent = nullptr);
  QLineEdit *scalarBox = nullptr;
  // spectre1 op k = spectre3. A scalar text that is not a number runs nothing.
  void calculerClick() override;
};

enum class OperationDialog { TwoSpectra, Scalar };

// Restores the dialog created at start-up with its operation preset to
// "+", "-", "*" or "/"; does nothing when that dialog does not exist.
void ShowOperationDialog(OperationDialog which, const QString &sign);

} // namespace dravone::gui
