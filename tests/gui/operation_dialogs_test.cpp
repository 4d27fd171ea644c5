// The two operation dialogs: lists refilled on every drop-down, Calculate on
// the Workspace2D images, Cancel minimising, and restoring with a preset sign.
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>

#include "app/main_window.h"
#include "app/operation_dialogs.h"
#include "model/spectlist.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// Adds a 2x2 spectrum to Workspace2D with every value equal to value, except cell (zeroAt, 0),
// which is set to 0. The default of -1 matches no row, so no cell is zeroed. The reference points
// into the workspace slot.
spectre &image(std::string_view name, double value, double zeroAt = -1) {
  spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre(name, 2, 2, 1));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      s.at(i, j).val = (i == zeroAt && j == 0) ? 0.0 : value;
  return s;
}

// Returns a combo box's item texts in index order.
QStringList items(const QComboBox *box) {
  QStringList l;
  for (int n = 0; n < box->count(); ++n)
    l << box->itemText(n);
  return l;
}

} // namespace

class OperationDialogsTest : public QObject {
  Q_OBJECT

  Tprincipalform *main_ = nullptr;
  Tdialogaddform *add_ = nullptr;
  Tdialogscaladdform *scal_ = nullptr;

  // Each dialog lives inside an MDI subwindow, which is its parent widget; the minimised state is
  // read there.
  QMdiSubWindow *sub(QWidget *w) { return qobject_cast<QMdiSubWindow *>(w->parentWidget()); }

private slots:
  void initTestCase() {
    main_ = new Tprincipalform;
    // Replaces the quit confirmation with one that always agrees, so closing the main window needs
    // no answer.
    main_->confirmQuit = [] { return true; };
    main_->createStartupWindows();
    main_->show();
    // The dialogs are found by the titles of their single-instance windows. All tests share these
    // pointers and main_, so each test clears Workspace2D before filling it.
    add_ = qobject_cast<Tdialogaddform *>(main_->singleWindow("2D spectra operations")->widget());
    scal_ = qobject_cast<Tdialogscaladdform *>(
        main_->singleWindow("2D spectra scalar operations")->widget());
    QVERIFY(add_ && scal_);
  }
  void cleanupTestCase() { delete main_; }

  void createdMinimisedWithTheirControls() {
    for (OperationDialogBase *d :
         {static_cast<OperationDialogBase *>(add_), static_cast<OperationDialogBase *>(scal_)}) {
      // Both dialogs start minimised, with "+" selected and no first spectrum chosen.
      QVERIFY(sub(d)->isMinimized());
      QCOMPARE(d->operation->currentText(), QString("+"));
      QCOMPARE(items(d->operation), (QStringList{"+", "-", "*", "/"}));
      QCOMPARE(d->calculer->text(), QString("Calculate"));
      QCOMPARE(d->annuler->text(), QString("Cancel"));
      QVERIFY(d->spectre1->currentText().isEmpty());
    }
    QCOMPARE(add_->windowTitle(), QString("2D spectra operations"));
    QCOMPARE(scal_->windowTitle(), QString("2D spectra scalar operations"));
    QCOMPARE(scal_->scalarBox->text(), QString("0"));
  }

  void everyDropDownRefillsAllLists() {
    Workspace2D().clear();
    image("A", 1);
    image("B", 2);
    // Text typed into a list's edit field must survive the refill.
    add_->spectre3->setEditText("typed");
    // Opening any one drop-down refills all three lists from Workspace2D.
    add_->spectre2->showPopup();
    add_->spectre2->hidePopup();
    for (QComboBox *box :
         {static_cast<QComboBox *>(add_->spectre1), static_cast<QComboBox *>(add_->spectre2),
          static_cast<QComboBox *>(add_->spectre3)})
      QCOMPARE(items(box), (QStringList{"A", "B"}));
    QCOMPARE(add_->spectre3->currentText(), QString("typed"));
    Workspace2D().FreeSlot(1);
    image("C", 3); // takes the freed slot 1
    add_->spectre1->showPopup();
    add_->spectre1->hidePopup();
    // The lists follow slot order, not creation order: "C", in freed slot 1, comes before "B".
    QCOMPARE(items(add_->spectre3), (QStringList{"C", "B"}));
  }

  void calculateDividesWithZeroWhereTheDivisorIsZero() {
    Workspace2D().clear();
    image("A", 6);
    // B is 3 everywhere except 0 at (1, 0). A/B gives 6/3 = 2, and 0 where the divisor is zero
    // rather than failing.
    image("B", 3, 1);
    add_->spectre1->setEditText("A");
    add_->spectre2->setEditText("B");
    add_->spectre3->setEditText("Q");
    add_->operation->setCurrentText("/");
    QTest::mouseClick(add_->calculer, Qt::LeftButton);
    const spectre *q = Workspace2D().find("Q");
    QVERIFY(q);
    QCOMPARE(q->at(0, 0).val, 2.0);
    QCOMPARE(q->at(1, 0).val, 0.0);

    // An operator that is not in the list produces no result spectrum.
    add_->operation->setCurrentText("x");
    add_->spectre3->setEditText("R");
    add_->calculerClick();
    QCOMPARE(Workspace2D().IndexOf("R"), -1);
    add_->operation->setCurrentText("+");
    // With "+", each cell is 6 + 3 = 9.
    add_->calculerClick();
    QCOMPARE(Workspace2D().find("R")->at(0, 0).val, 9.0);
  }

  void scalarOperations() {
    Workspace2D().clear();
    // The monitor is scaled together with the values: 5 * 2.5 = 12.5 per cell, and 10 * 2.5 = 25.
    image("A", 5).moniteur = 10;
    scal_->spectre1->setEditText("A");
    scal_->spectre3->setEditText("K");
    scal_->scalarBox->setText("2.5");
    scal_->operation->setCurrentText("*");
    QTest::mouseClick(scal_->calculer, Qt::LeftButton);
    QCOMPARE(Workspace2D().find("K")->at(1, 1).val, 12.5);
    QCOMPARE(Workspace2D().find("K")->moniteur, 25.0);
    scal_->operation->setCurrentText("/");
    // Dividing by a zero scalar creates nothing, and neither does scalar text that is not a number
    // or is empty.
    scal_->scalarBox->setText("0");
    scal_->spectre3->setEditText("Z");
    scal_->calculerClick();
    QCOMPARE(Workspace2D().IndexOf("Z"), -1);
    scal_->operation->setCurrentText("-");
    for (const char *notANumber : {"abc", ""}) {
      scal_->scalarBox->setText(notANumber);
      scal_->calculerClick();
      QCOMPARE(Workspace2D().IndexOf("Z"), -1);
    }
  }

  void cancelMinimisesAndTheEntryPointRestoresWithThePreset() {
    // ShowOperationDialog restores and activates the dialog with the given operator already
    // selected.
    ShowOperationDialog(OperationDialog::TwoSpectra, "/");
    QVERIFY(!sub(add_)->isMinimized());
    QCOMPARE(add_->operation->currentText(), QString("/"));
    QCOMPARE(main_->mdiArea()->activeSubWindow(), sub(add_));
    // Cancel only minimises, so the window can still be found by its title.
    QTest::mouseClick(add_->annuler, Qt::LeftButton);
    QVERIFY(sub(add_)->isMinimized());
    QVERIFY(main_->singleWindow("2D spectra operations"));

    ShowOperationDialog(OperationDialog::Scalar, "-");
    QVERIFY(!sub(scal_)->isMinimized());
    QCOMPARE(scal_->operation->currentText(), QString("-"));
    // Restoring one dialog leaves the other minimised.
    QVERIFY(sub(add_)->isMinimized());
    sub(scal_)->close(); // closing a single-instance window minimises it
    QVERIFY(sub(scal_)->isMinimized());
  }
};

QTEST_MAIN(OperationDialogsTest)
#include "operation_dialogs_test.moc"
