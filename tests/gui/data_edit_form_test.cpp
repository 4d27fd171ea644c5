/*
 * Tests Tdataeditform, the editor for spectra held in the 1D and 2D workspaces. Before each test
 * the three workspaces are emptied and seeded again, and a new form is built. Its showError member
 * collects messages into a list instead of showing them. The tests switch modes with the Choix1D
 * and Choix2D buttons, pick a spectrum by name and read the grid's model. Cells show values with
 * two decimals or in exponent form, and the tooltip holds the full value. The tool buttons open,
 * save and delete spectra, with the file dialog replaced by chooseSpeFile.
 */
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/main_window.h"
#include "edit/data_edit_form.h"
#include "edit/spectrum_grid_model.h"
#include "io/native_files.h"
#include "io/text.h"
#include "model/log.h"
#include "model/seeding.h"
#include "model/spectlist.h"

using dravone::spectre;
using dravone::Workspace1D;
using dravone::Workspace2D;
using dravone::gui::Tdataeditform;

namespace {
// An image whose value tells its indexes apart: val(i, j) = 10 i + j.
spectre &MakeImage(const char *name, int nx, int ny) {
  // NewSpectre returns a slot number and slot() gives the spectrum in it. Each value is 10 i + j,
  // so at(2, 1) holds 21.
  spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre(name, nx, ny, 1));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      s.at(i, j).val = 10 * i + j;
  return s;
}

// Returns the display-role text of one cell.
QString Cell(const QAbstractItemModel *m, int row, int column) {
  return m->data(m->index(row, column)).toString();
}
} // namespace

class DataEditFormTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Tdataeditform> form;
  // Holds the texts the form passes to showError during the current test.
  QStringList errors;

private slots:
  // Seeding after the clear means names such as ACUP, ACDOWN and PV exist in every test, and
  // spectra made by earlier tests do not.
  void init() {
    for (dravone::spectlist *w : {&Workspace1D(), &Workspace2D(), &dravone::Workspace3D()})
      w->clear();
    dravone::SeedWorkspaces();
    form = std::make_unique<Tdataeditform>();
    errors.clear();
    form->showError = [this](const QString &text) { errors << text; };
  }
  // The form is destroyed after each test, before the next init empties the workspaces again.
  void cleanup() { form.reset(); }

  void startsIn1DListingTheCurves() {
    QCOMPARE(form->windowTitle(), QString("Editions des spectres"));
    QCOMPARE(form->size(), QSize(520, 270));
    QVERIFY(!form->imageMode());
    // ACUP is an image, so the 1D list does not offer it.
    QCOMPARE(form->ComboBox1->findText("ACUP"), -1);
    QVERIFY(form->ComboBox1->findText("PV") >= 0);
    QCOMPARE(form->Edit1->placeholderText(), QString("nom=expression"));
  }

  void imageModeShowsFieldsAndGridOfACUP() {
    form->Choix2D->click();
    QVERIFY(form->imageMode());
    form->selectName("ACUP");
    const std::pair<QLineEdit *, const char *> shown[] = {
        {form->EditX, "128"},    {form->EditY, "128"},    {form->EdittypX, "raw"},
        {form->EdittypY, "raw"}, {form->Editnom, "ACUP"}, {form->Editcom, "spectre upup"}};
    for (const auto &[box, text] : shown)
      QCOMPARE(box->text(), QString(text));
    // 128 x 128 values under a header row and column of indexes: 129 x 129 cells.
    const QAbstractItemModel *m = form->grid()->model();
    // The header row and column are header data of the model, not cells, so the counts are the
    // spectrum's own 128 by 128.
    QCOMPARE(m->rowCount(), 128);
    QCOMPARE(m->columnCount(), 128);
    QCOMPARE(m->headerData(127, Qt::Horizontal).toInt(), 127);
    QCOMPARE(m->headerData(5, Qt::Vertical).toInt(), 5);
    const spectre &acup = *Workspace2D().find("ACUP");
    // The row is the y index and the column the x index, so cell (5, 7) reads at(7, 5), shown with
    // two fixed decimals.
    QCOMPARE(Cell(m, 5, 7), QString::number(acup.at(7, 5).val, 'f', 2));
  }

  void gridLayoutOfImagesAndCurves() {
    // ASYM is 3 wide and 2 high, so it fills 3 columns and 2 rows.
    MakeImage("ASYM", 3, 2);
    spectre &curve = *Workspace1D().slot(Workspace1D().NewSpectre("CRV", 2, 1, 1));
    curve.at(1) = {.mon = 7, .x = 1.5, .y = 0, .z = 0, .val = 2.125};
    form->Choix2D->click();
    form->selectName("ASYM");
    const QAbstractItemModel *m = form->grid()->model();
    QCOMPARE(m->columnCount(), 3); // x index across, y index down
    QCOMPARE(m->rowCount(), 2);
    // Row 1, column 2 is at(2, 1) = 10 × 2 + 1 = 21; row 0, column 2 is at(2, 0) = 20.
    QCOMPARE(Cell(m, 1, 2), QString("21.00"));
    QCOMPARE(Cell(m, 0, 2), QString("20.00"));
    form->Choix1D->click();
    form->selectName("CRV");
    // A curve takes one row per point and three columns. The Z column shows the point's val and
    // Mon its monitor.
    QCOMPARE(m->columnCount(), 3);
    QCOMPARE(m->rowCount(), 2);
    for (int c = 0; c < 3; ++c)
      QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), QStringList({"X", "Z", "Mon"})[c]);
    QCOMPARE(Cell(m, 1, 0), QString("1.50"));
    // 2.125 is shown to two decimals as 2.13.
    QCOMPARE(Cell(m, 1, 1), QString("2.13")); // two decimals
    QCOMPARE(Cell(m, 1, 2), QString("7.00"));
  }

  // Large, tiny and negative values show whole in the window's own cells (the
  // text fits the room the column leaves it), and the tooltip holds the
  // full value.
  void gridShowsEveryValueWhole() {
    // The values are chosen to be very large, very small or negative, with more digits than two
    // decimals hold.
    spectre &curve = *Workspace1D().slot(Workspace1D().NewSpectre("WIDE", 2, 1, 1));
    curve.at(0) = {.mon = -98765.4321, .x = 12345.67, .y = 0, .z = 0, .val = 1e300};
    curve.at(1) = {.mon = 1, .x = 0.5, .y = 0, .z = 0, .val = 1e-7};
    MakeImage("WIDEIMG", 3, 1).at(1, 0).val = 1e300;
    Workspace2D().find("WIDEIMG")->at(2, 0).val = -123456789.125;
    struct Case {
      bool image;
      const char *name;
      int row, column;
      const char *shown, *full;
    };
    // Each case names the mode, the spectrum, the cell, the display text and the tooltip. For
    // example, -98765.4321 displays as -98765.43, while 1e300 and 1e-7 display in exponent form
    // both ways.
    const Case cases[] = {
        {false, "WIDE", 0, 0, "12345.67", "12345.67"},
        {false, "WIDE", 0, 1, "1E300", "1E300"},
        {false, "WIDE", 0, 2, "-98765.43", "-98765.4321"},
        {false, "WIDE", 1, 1, "1E-7", "1E-7"},
        {true, "WIDEIMG", 0, 1, "1E300", "1E300"},
        {true, "WIDEIMG", 0, 2, "-123456789.13", "-123456789.125"},
        {true, "WIDEIMG", 0, 0, "0.00", "0"},
    };
    // The form is shown so that column widths and font metrics come from a real layout.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QFontMetrics metrics = form->grid()->fontMetrics();
    for (const Case &c : cases) {
      (c.image ? form->Choix2D : form->Choix1D)->click();
      form->selectName(c.name);
      const QAbstractItemModel *m = form->grid()->model();
      const QModelIndex cell = m->index(c.row, c.column);
      const QString where = QString("%1 (%2, %3)").arg(c.name).arg(c.row).arg(c.column);
      QCOMPARE(m->data(cell).toString(), QString(c.shown));
      QCOMPARE(m->data(cell, Qt::ToolTipRole).toString(), QString(c.full));
      // The displayed text must fit in the room the column leaves for text, or it would be cut.
      QVERIFY2(metrics.horizontalAdvance(c.shown) <= form->cellTextRoom(c.column),
               qPrintable(where + " is cut"));
    }
    // The user can widen a column beyond its fitted width.
    QHeaderView *header = form->grid()->horizontalHeader();
    // Columns are interactive, and widening section 1 by 50 pixels gives its text 50 more pixels
    // than column 0 has.
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    header->resizeSection(1, header->sectionSize(1) + 50);
    QCOMPARE(form->cellTextRoom(1), form->cellTextRoom(0) + 50);
  }

  // The cursor cuts the plot windows write at start-up replace the curves the
  // workspace was seeded with, without telling the editor: the first view of
  // the editor still shows the real cut.
  void firstViewShowsTheCurrentCut() {
    // The test's own form is destroyed first; the editor examined is the one the main window
    // creates.
    cleanup();
    dravone::gui::Tprincipalform main;
    main.createStartupWindows();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const spectre &cut = *Workspace1D().find("C1H");
    // The startup windows replace the seeded C1H with a 128-point cut.
    QCOMPARE(cut.nx(), 128); // a cut of a 128 x 128 image, not the 512 seeded points
    auto *editor = main.findChild<Tdataeditform *>();
    QVERIFY(editor != nullptr);
    // Restoring the editor window must show C1H with the cut's current size. Its last row's
    // tooltip must match FormatG15 of the last value.
    main.restoreWindow("EditData");
    QCOMPARE(editor->ComboBox1->currentText(), QString("C1H"));
    QCOMPARE(editor->EditX->text(), QString::number(cut.nx()));
    const QAbstractItemModel *m = editor->grid()->model();
    QCOMPARE(m->rowCount(), cut.nx());
    QCOMPARE(m->data(m->index(cut.nx() - 1, 1), Qt::ToolTipRole).toString(),
             QString::fromStdString(dravone::FormatG15(cut.at(cut.nx() - 1).val)));
  }

  void bigImageGridReadsOnDemand() {
    // The image is large: 2048 by 2048, about four million values.
    MakeImage("BIG", 2048, 2048);
    form->Choix2D->click();
    form->selectName("BIG");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QAbstractItemModel *m = form->grid()->model();
    QCOMPARE(m->rowCount(), 2048);
    QCOMPARE(m->columnCount(), 2048);
    // Row 2047, column 2046 is at(2046, 2047) = 20460 + 2047 = 22507.
    QCOMPARE(Cell(m, 2047, 2046), QString("22507.00"));
    // The view paints the cells it shows; it makes no widget per cell.
    QVERIFY(form->findChildren<QWidget *>().size() < 200);
    // A spectrum reshaped behind the window's back shows nothing rather than
    // reading outside its grid.
    Workspace2D().find("BIG")->ResetGrid(2, 2, 1);
    // After ResetGrid shrinks BIG to 2 by 2 under the model, an index outside it must return an
    // invalid QVariant, not a value read from outside the grid.
    QVERIFY(!m->data(m->index(2047, 2047)).isValid());
  }

  // Each keystroke in a field writes the field's whole text into the spectrum at once.
  void fieldEditsWriteThroughAtEveryKeystroke() {
    form->Choix2D->click();
    form->selectName("ACUP");
    spectre &acup = *Workspace2D().find("ACUP");
    // Clearing the box also writes through, so typing "q" then leaves typX as "q" alone.
    form->EdittypX->clear();
    QTest::keyClicks(form->EdittypX, "q");
    QCOMPARE(acup.typX, std::string("q"));
    QTest::keyClicks(form->EdittypX, "x");
    QCOMPARE(acup.typX, std::string("qx"));
    QTest::keyClicks(form->EdittypY, "2");
    QCOMPARE(acup.typY, std::string("raw2"));
    QTest::keyClicks(form->Editcom, "!");
    QCOMPARE(acup.com, std::string("spectre upup!"));

    // A rename goes on applying to the same spectrum keystroke after keystroke.
    QTest::keyClicks(form->Editnom, "XY");
    // Appending "XY" to the name renames ACUP in place. The combo shows the new name.
    QCOMPARE(acup.nom, std::string("ACUPXY"));
    QCOMPARE(form->ComboBox1->currentText(), QString("ACUPXY"));
    QTest::keyClicks(form->Editcom, "?");
    QCOMPARE(acup.com, std::string("spectre upup!?"));
  }

  // Enter in Edit1 evaluates "name=expression" in the current mode, here 2D. It adds the result
  // under that name and lists it.
  void formulaCreatesAndListsTheResult() {
    form->Choix2D->click();
    form->Edit1->setText("A=ACUP*2");
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    const spectre *a = Workspace2D().find("A");
    QVERIFY(a != nullptr);
    QCOMPARE(a->at(3, 4).val, 2 * Workspace2D().find("ACUP")->at(3, 4).val);
    QVERIFY(form->ComboBox1->findText("A") >= 0);
    QVERIFY(errors.isEmpty());

    // An incomplete expression gives exactly one error and creates no spectrum.
    form->Edit1->setText("B=ACUP*");
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    QCOMPARE(errors.size(), 1); // the evaluator's message
    QVERIFY(Workspace2D().find("B") == nullptr);
  }

  void openAddsBySavedTypeWithoutReplacing() {
    QTemporaryDir dir;
    spectre curve;
    // The two saved spectra differ in shape and typY. Opening sends the 3-point one to the 1D
    // workspace and the 4 by 4 one to the 2D workspace.
    curve.ResetGrid(3, 1, 1);
    curve.typY = "double";
    const QString curveFile =
        QString::fromStdString(dravone::SaveSpe(curve, (dir.path() + "/run").toStdString()));
    spectre image;
    image.ResetGrid(4, 4, 1);
    image.typY = "single";
    const QString imageFile =
        QString::fromStdString(dravone::SaveSpe(image, (dir.path() + "/img").toStdString()));

    QString chosen;
    form->chooseSpeFile = [&] { return chosen; };
    // Counts are taken first because the seeded workspaces are not empty.
    const int curves = Workspace1D().count(), images = Workspace2D().count();
    chosen = curveFile;
    form->SpeedButton4->click();
    form->SpeedButton4->click(); // the same file again is a second spectrum
    QCOMPARE(Workspace1D().count(), curves + 2);
    QVERIFY(Workspace1D().find("run") && Workspace1D().find("run1"));
    // The second copy gets the name run1 and becomes the selection.
    QCOMPARE(form->ComboBox1->currentText(), QString("run1"));
    chosen = imageFile;
    form->SpeedButton4->click();
    QCOMPARE(Workspace2D().count(), images + 1);
    QCOMPARE(Workspace2D().find("img")->nx(), 4);

    // A path to a missing file gives one error naming it.
    chosen = dir.path() + "/absent.spe";
    form->SpeedButton4->click();
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains("absent.spe"));
  }

  void saveOneOrAllIntoTheWorkingDirectory() {
    QTemporaryDir dir;
    const std::string oldWork = dravone::WorkDir();
    // Saving writes into the global working directory, so it is pointed at the temporary folder
    // and put back at the end.
    dravone::SetWorkDir(dir.path().toStdString());
    form->Choix2D->click();
    form->selectName("ACUP");
    form->SpeedButton2->click();
    // Saving the selected image writes it as ACUP.raw.
    QVERIFY(QFile::exists(dir.path() + "/ACUP.raw"));
    // With "tout" typed in the combo, the save button writes every spectrum of the current
    // workspace.
    form->ComboBox1->setEditText("tout");
    form->SpeedButton2->click();
    // Slots are numbered from 1 to kSlots, and an empty slot gives null. The second pattern allows
    // for a file saved under a numbered name.
    for (int n = 1; n <= dravone::spectlist::kSlots; ++n)
      if (const spectre *s = Workspace2D().slot(n)) {
        const QString name = QString::fromStdString(s->nom);
        QVERIFY2(!QDir(dir.path()).entryList({name + ".*", name + "1.*"}).isEmpty(),
                 qPrintable(name));
      }
    dravone::SetWorkDir(oldWork);
    QVERIFY(errors.isEmpty());
  }

  // Deleting frees the selected spectrum's slot, removes it from the list and moves the selection
  // to index 0.
  void deleteFreesTheSelection() {
    form->Choix2D->click();
    form->selectName("ACDOWN");
    form->SpeedButton5->click();
    QVERIFY(Workspace2D().find("ACDOWN") == nullptr);
    QCOMPARE(form->ComboBox1->findText("ACDOWN"), -1);
    QCOMPARE(form->ComboBox1->currentIndex(), 0);
  }
};

// QTEST_MAIN runs each private slot with init and cleanup around it.
QTEST_MAIN(DataEditFormTest)
#include "data_edit_form_test.moc"
