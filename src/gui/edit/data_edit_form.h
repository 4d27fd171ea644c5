#pragma once
// "Editions des spectres": lists the spectra of the 1D or the 2D workspace,
// shows the fields and values of the selected one, edits its name, comment
// and axis tags (every keystroke is written to the spectrum), saves, deletes
// and opens ".spe"/".raw" files, and computes spectra from formulas
// "nom=expression". Its formula box runs the evaluator every spectrum formula
// of the program shares, whose errors this window shows.
//
// The selection is the spectrum named by the selector's text in the mode's
// workspace. It is followed by its slot while its name is edited, so a
// rename goes on applying to the same spectrum.

#include <QComboBox>

#include "app/spectrum_name_box.h"
#include <QWidget>
#include <functional>

class QLineEdit;
class QRadioButton;
class QTableView;
class QToolButton;

namespace dravone {
class spectlist;
class spectre;
} // namespace dravone

namespace dravone::gui {

class SpectrumGridModel;

class Tdataeditform : public QWidget {
  Q_OBJECT
public:
  explicit Tdataeditform(QWidget *parent = nullptr);
  ~Tdataeditform() override;

  bool imageMode() const { return image_; }
  void setImageMode(bool image); // as a click on "1D" / "2D"
  spectlist &workspace() const;
  // The selected spectrum, or nullptr when the selector names none.
  spectre *selection() const;
  SpectrumGridModel *gridModel() const { return model_; }
  QTableView *grid() const { return GridMesData; }
  // Pixels a cell of `column` leaves for its text.
  int cellTextRoom(int column) const;

  // The actions of the buttons and the formula box.
  void selectName(const QString &name);
  void runFormula();
  void saveSelection();
  void saveWorkspace();
  void openFile();
  void deleteSelection();

  // Dialogs, replaceable so that tests can answer them.
  std::function<QString()> chooseSpeFile;
  std::function<void(const QString &text)> showError;

  QRadioButton *Choix1D = nullptr;
  QRadioButton *Choix2D = nullptr;
  SpectrumNameBox *ComboBox1 = nullptr;
  QLineEdit *Edit1 = nullptr;
  QLineEdit *EditX = nullptr;
  QLineEdit *EditY = nullptr;
  QLineEdit *EdittypX = nullptr;
  QLineEdit *EdittypY = nullptr;
  QLineEdit *Editnom = nullptr;
  QLineEdit *Editcom = nullptr;
  QToolButton *SpeedButton2 = nullptr;
  QToolButton *SpeedButton3 = nullptr;
  QToolButton *SpeedButton4 = nullptr;
  QToolButton *SpeedButton5 = nullptr;

protected:
  bool event(QEvent *e) override;
  void showEvent(QShowEvent *e) override;

private:
  void buildControls();
  void refillSelector(bool bothWorkspaces);
  void selectorChanged(const QString &text);
  void showSelection();
  void rereadSelection();
  void fitColumns();
  void fieldEdited(QLineEdit *box);
  void nameEdited();
  void guarded(const std::function<void()> &action);

  bool image_ = false;
  int slot_ = -1; // of the selection in the mode's workspace
  SpectrumGridModel *model_ = nullptr;
  QTableView *GridMesData = nullptr;
};

} // namespace dravone::gui
