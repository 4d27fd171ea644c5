// The 2D window's tools panel driven through a stand-in window.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include "model/spectlist.h"
#include "ops/small_angle.h"
#include "plots/graph2d_tools_panel.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// The window side: records what the panel asks of it; "painting" reads the
// shown image's monitor into the monitor box, as PaintMap does.
class FakeHost : public Graph2DToolsHost {
public:
  // Starts on "I", the image that init creates, so paint finds it.
  std::string shown = "I";
  MapCursorCoords cursors;
  // The cells last passed to setCursorCells; -1 until the panel calls it.
  std::array<int, 4> cells{-1, -1, -1, -1};
  double monitorBox = 0;
  // Every host request the panel makes, in order and as text, so cases can compare whole
  // sequences.
  QStringList calls;

  std::string shownName() const override { return shown; }
  MapCursorCoords cursorCoords() const override { return cursors; }
  void setCursorCells(int ix1, int iy1, int ix2, int iy2) override { cells = {ix1, iy1, ix2, iy2}; }
  double monitorBoxValue() const override { return monitorBox; }
  // Paints after switching, so monitorBox follows the newly shown image.
  void showSpectrum(const std::string &name) override {
    shown = name;
    calls << QString("show %1").arg(QString::fromStdString(name));
    paint();
  }
  void applyAutoZRange(double zmin, double zmax) override {
    calls << QString("autoZ %1 %2").arg(zmin).arg(zmax);
    paint();
  }
  void repaintShown() override {
    calls << "repaint";
    paint();
  }
  // Only recorded as "2051"; nothing is painted.
  void notifyWorkspacesChanged() override { calls << "2051"; }

  void paint() {
    // When the shown name is not found, for example "" after the last image is deleted, monitorBox
    // keeps its old value.
    if (const spectre *s = Workspace2D().find(shown))
      monitorBox = s->moniteur;
  }
};

spectre &NewImage(std::string_view name, int nx, int ny) {
  spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre(name, nx, ny, 1));
  // Uses the coordinates the new spectrum already holds; for the 2D images here (3, 4) comes out
  // as 1 + 3 + 400 = 404.
  for (specpoint &p : s.points())
    p.val = 1 + p.x + 100 * p.y;
  return s;
}

// The values in points() order, so comparing two lists also compares the layout.
std::vector<double> ValuesOf(const spectre &s) {
  std::vector<double> v;
  for (const specpoint &p : s.points())
    v.push_back(p.val);
  return v;
}

} // namespace

class Graph2DToolsPanelTest : public QObject {
  Q_OBJECT
private slots:
  // Each case gets empty workspaces, a new host and a 30 x 30 image "I". The panel is built last
  // because it is given the host and may read the image.
  void init() {
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
    host = std::make_unique<FakeHost>();
    NewImage("I", 30, 30);
    panel = std::make_unique<Graph2DToolsPanel>(*host);
    panel->warn = [this](const QString &t) { warnings << t; };
    warnings.clear();
  }
  // The panel is given the host, so it is destroyed before the next init replaces the host.
  void cleanup() { panel.reset(); }

  void controlsStartWithTheirCaptionsAndValues() {
    QCOMPARE(panel->count(), 4);
    QCOMPARE(panel->tabText(0) + panel->tabText(1) + panel->tabText(2) + panel->tabText(3),
             QString("MasksProj3DSumsTests"));
    QCOMPARE(panel->typeMaskCombo()->count(), 7);
    QCOMPARE(panel->typeMaskCombo()->currentText(), QString("rectangle"));
    QCOMPARE(panel->nomMaskEdit()->text(), QString("Masque1"));
    QCOMPARE(panel->checkBoxMasks()->text(), QString("use graphical cursors"));
    QVERIFY(panel->useGraphicalCursors());
    QCOMPARE(panel->symmetryBox()->currentText(), QString("none"));
    QCOMPARE(panel->xProjection()->currentText() + panel->yProjection()->currentText(),
             QString("XY"));
    const QStringList ranges = {panel->xMinProj()->text(),  panel->xMaxProj()->text(),
                                panel->yMinProj()->text(),  panel->yMaxProj()->text(),
                                panel->ltMinProj()->text(), panel->ltMaxProj()->text()};
    // The default projection and range texts, before any volume has been chosen.
    QCOMPARE(ranges, QStringList({"1", "128", "1", "128", "0", "30"}));
    QCOMPARE(panel->sliceNumber()->value(), 1);
    QCOMPARE(panel->sliceNumber()->toolTip(), QString("Scanning trough the 3rd coordinate"));
    QCOMPARE(panel->choixSpectre3D()->currentText(), QString("data3D"));
    QCOMPARE(panel->xCen()->text() + " " + panel->yCen()->text() + " " +
                 panel->binningStepBox()->text(),
             QString("64 64 1"));
    QCOMPARE(panel->rotationAngleBox()->text(), QString("0"));
    for (const char *caption : {"Set Mask", "Replot", "Calculate Circular Sum"})
      QVERIFY2(panel->button(caption), caption);
  }

  void parameterBoxesFollowTheTypeAndTheCursorSwitch() {
    const auto labels = [&] {
      QStringList l;
      for (int n = 1; n <= 6; ++n)
        l << panel->paramLabel(n)->text();
      return l;
    };
    // A rectangle uses four boxes; the captions of the last two are empty.
    QCOMPARE(labels(), QStringList({"Xmin", "Ymin", "Xmax", "Ymax", "", ""}));
    panel->typeMaskCombo()->setCurrentText("ringed-sector");
    QCOMPARE(labels(), QStringList({"Xcenter", "Ycenter", "Amin", "Amax", "Rmin", "Rmax"}));
    panel->typeMaskCombo()->setCurrentText("sector");
    QCOMPARE(labels(), QStringList({"Xcenter", "Ycenter", "Ang. pos. (°)", "Opening (°)", "", ""}));

    // While the graphical cursors are in use, the parameter boxes are disabled and setMaskParams
    // writes into them.
    QVERIFY(!panel->paramBox(1)->isEnabled() && !panel->paramBox(6)->isEnabled());
    panel->setMaskParams(1, 2, 3, 4);
    QCOMPARE(panel->paramBox(4)->text(), QString("4"));
    // Unchecking the box enables the boxes for typing; from then on setMaskParams leaves them
    // alone.
    panel->checkBoxMasks()->click();
    QVERIFY(panel->paramBox(1)->isEnabled() && panel->paramBox(6)->isEnabled());
    panel->setMaskParams(9, 9, 9, 9); // typed parameters are not overwritten
    QCOMPARE(panel->paramBox(4)->text(), QString("4"));
  }

  // The second mask has the same name: the first is kept as "Masque1_Z" and the new "Masque1" is 1
  // only where both rectangles, (2, 3)-(20, 25) and (10, 12)-(28, 28), overlap.
  void setMaskTwiceWithOneNameMultiplies() {
    host->cursors = {2, 3, 20, 25};
    panel->button("Set Mask")->click();
    const std::vector<double> first = ValuesOf(*Workspace2D().find("Masque1"));
    host->cursors = {10, 12, 28, 28};
    panel->button("Set Mask")->click();
    QCOMPARE(ValuesOf(*Workspace2D().find("Masque1_Z")), first);
    const spectre &m = *Workspace2D().find("Masque1");
    QCOMPARE(m.at(10, 12).val + m.at(20, 25).val, 2.0);
    // Each of these cells lies outside one of the two rectangles: (9, 12) and (2, 3) outside the
    // second, (21, 25) and (10, 26) outside the first.
    QCOMPARE(m.at(9, 12).val + m.at(21, 25).val + m.at(10, 26).val + m.at(2, 3).val, 0.0);
  }

  void ringAndFourFoldSectorFromTypedParameters() {
    panel->checkBoxMasks()->click();
    panel->typeMaskCombo()->setCurrentText("ring");
    panel->nomMaskEdit()->setText("R");
    for (int n = 1; n <= 4; ++n)
      panel->paramBox(n)->setText(QString::number(std::array{15, 15, 4, 9}[n - 1]));
    panel->button("Set Mask")->click();
    const spectre &image = *Workspace2D().find("I");
    const spectre hole = CircleHoleMask(image, "h", 15, 15, 19, 15);
    const spectre disc = CircleMask(image, "d", 15, 15, 24, 15);
    std::vector<double> ring = ValuesOf(hole);
    for (std::size_t n = 0; n < ring.size(); ++n)
      ring[n] *= disc.points()[n].val;
    QCOMPARE(ValuesOf(*Workspace2D().find("R")), ring);
    // A new name keeps no "_Z" copy.
    QVERIFY(!Workspace2D().find("R_Z"));

    panel->typeMaskCombo()->setCurrentText("sector");
    panel->symmetryBox()->setCurrentText("4");
    panel->nomMaskEdit()->setText("S");
    panel->paramBox(3)->setText("10");
    panel->paramBox(4)->setText("20");
    panel->button("Set Mask")->click();
    std::vector<double> sum(30 * 30, 0.0);
    // Symmetry 4 repeats the 20-degree sector every 90 degrees from 10, and the result is the sum
    // of the four; no part spectra are kept.
    for (double a : {10, 100, 190, 280}) {
      const spectre s = SectorMask(image, "s", 15, 15, a, 20);
      for (std::size_t n = 0; n < sum.size(); ++n)
        sum[n] += s.points()[n].val;
    }
    QCOMPARE(ValuesOf(*Workspace2D().find("S")), sum);
    for (const char *part : {"Sa", "Sb", "Sc", "Sd", "Se", "Sf", "S_Z"})
      QVERIFY2(!Workspace2D().find(part), part);
  }

  void choosingAVolumeProjectsItIntoTheShownImage() {
    spectre &vol = *Workspace3D().slot(Workspace3D().NewSpectre("V", 4, 5, 6));
    for (specpoint &p : vol.points())
      p.val = 100 * p.x + 10 * p.y + p.z; // the reset coordinates are the indexes
    panel->xProjection()->setCurrentText("Z");
    panel->yProjection()->setCurrentText("X");
    panel->chooseVolume("V");
    QCOMPARE(panel->sliceNumber()->maximum(), 6);
    // The first plane z = 0 has values from 0 to 100 x 3 + 10 x 4 = 340; the new Z range is
    // applied before the repaint.
    QCOMPARE(host->calls, QStringList({"autoZ 0 340", "repaint"})); // the first plane's range
    const spectre *t = Workspace2D().find("I");
    QCOMPARE(t->nx(), 6);
    QCOMPARE(t->ny(), 4);
    // With Z across and X down, cell (2, 1) is z = 2, x = 1, summed over y = 1..4: 4 x 102 + 10 x
    // (1 + 2 + 3 + 4) = 508.
    QCOMPARE(t->at(2, 1).val, 4 * 102.0 + 10 * (1 + 2 + 3 + 4)); // y = 1..4 of 0..4

    // Slice 3 of z = 0..5 keeps the plane z = 2 only.
    panel->xProjection()->setCurrentText("X");
    panel->yProjection()->setCurrentText("Y");
    // Slice 3 sets the third-coordinate range to 1.01..2, which keeps only z = 2; cell (1, 3) is
    // then 100 + 30 + 2 = 132.
    panel->sliceNumber()->setValue(3);
    QCOMPARE(panel->ltMinProj()->text() + " " + panel->ltMaxProj()->text(), QString("1.01 2"));
    t = Workspace2D().find("I");
    QCOMPARE(t->nx(), 4);
    QCOMPARE(t->at(1, 3).val, 132.0);

    // The drop-down lists the volumes; a missing name changes nothing.
    Workspace3D().NewSpectre("W", 1, 1, 2);
    // Opening the popup refreshes the list, which now holds both volumes, and the choice stays on
    // "V".
    panel->choixSpectre3D()->showPopup();
    panel->choixSpectre3D()->hidePopup();
    QCOMPARE(panel->choixSpectre3D()->count(), 2);
    QCOMPARE(panel->choixSpectre3D()->currentText(), QString("V"));
    host->calls.clear();
    // An unknown volume leaves nothing to project, so Replot asks nothing of the host.
    panel->chooseVolume("nothing");
    panel->button("Replot")->click();
    QVERIFY(host->calls.isEmpty());
  }

  void divisionByTheMonitorBox() {
    spectre &image = *Workspace2D().find("I");
    image.moniteur = 2;
    // The host copies the monitor 2 into its box, and the division reads it from there.
    host->paint();
    panel->divideByMonitor();
    // 404 / 2 = 202, and the host's box then shows the image's monitor as 1, so a second division
    // changes nothing.
    QCOMPARE(Workspace2D().find("I")->at(3, 4).val, 404 / 2.0);
    QCOMPARE(host->monitorBox, 1.0);
    panel->divideByMonitor();
    QCOMPARE(Workspace2D().find("I")->at(3, 4).val, 404 / 2.0);
    QVERIFY(warnings.isEmpty());

    // A monitor of 0 gives one warning naming the image and leaves its values as they were.
    image.moniteur = 0;
    host->paint();
    panel->divideByMonitor();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains("monitor of I is 0"), qPrintable(warnings[0]));
    QCOMPARE(Workspace2D().find("I")->at(3, 4).val, 404 / 2.0);
  }

  void deletionShowsTheNextSpectrum() {
    NewImage("J", 2, 2);
    // Deleting the shown "I" shows the next image, "J"; deleting "J" then leaves the name empty,
    // and a third call finds nothing and makes no host call.
    panel->delete2D();
    QVERIFY(!Workspace2D().find("I"));
    QCOMPARE(host->calls, QStringList({"show J"}));
    panel->delete2D();
    QCOMPARE(host->calls.last(), QString("show "));
    panel->delete2D(); // nothing named "" to delete
    QCOMPARE(host->calls.size(), 2);

    NewImage("I", 3, 3);
    host->showSpectrum("I");
    for (const char *v : {"A", "data3D", "C"})
      Workspace3D().NewSpectre(v, 3, 3, 2);
    host->calls.clear();
    // Deleting the current volume moves the choice to "A", takes its 2 slices and projects again.
    panel->delete3D();
    QVERIFY(!Workspace3D().find("data3D"));
    QCOMPARE(panel->choixSpectre3D()->currentText(), QString("A"));
    QCOMPARE(panel->sliceNumber()->maximum(), 2);
    QCOMPARE(host->calls.last(), QString("repaint")); // projected again
  }

  void menuEntriesPublishTheirResults() {
    host->cursors = {4, 5, 2, 3};
    // The cursors span (2, 3)-(4, 5), so the extract is 3 wide and its first cell is the old (2,
    // 3): 1 + 2 + 300. The cursors are moved onto the extract's corners, (0, 0) and (2, 2).
    panel->extractSelection();
    QCOMPARE(Workspace2D().find("I_e")->nx(), 3);
    QCOMPARE(Workspace2D().find("I_e")->at(0, 0).val, 1 + 2 + 300.0);
    QCOMPARE(host->cells, (std::array<int, 4>{0, 0, 2, 2}));

    panel->rotationAngleBox()->setText("0");
    // Rotating by 0 degrees must reproduce the image unchanged.
    panel->rotateMap();
    QCOMPARE(ValuesOf(*Workspace2D().find("I_r")), ValuesOf(*Workspace2D().find("I")));

    panel->xCen()->setText("10.6");
    panel->yCen()->setText("12");
    panel->circularSum();
    const spectre &image = *Workspace2D().find("I");
    // The sum uses the typed x centre 10.6 and step 1, and publishing it makes exactly one host
    // call.
    QCOMPARE(ValuesOf(*Workspace1D().find("SC")), ValuesOf(CircularSum(image, "x", 10.6, 12, 1)));
    QCOMPARE(host->calls, QStringList({"2051"}));
    // Finishing the edit rounds the centre to 11 and recomputes the sum.
    emit panel->xCen()->editingFinished(); // leaving the box: integer centre
    QCOMPARE(ValuesOf(*Workspace1D().find("SC")), ValuesOf(CircularSum(image, "x", 11, 12, 1)));
  }

  void theWindowMayGiveItsOwnWorkspaces() {
    spectlist images, curves, volumes;
    images.NewSpectre("I", 8, 8, 1);
    volumes.NewSpectre("data3D", 2, 2, 5);
    // The panel then uses these lists; the slice maximum comes from their "data3D", which has 5
    // planes.
    panel->setWorkspaces(images, curves, volumes);
    QCOMPARE(panel->sliceNumber()->maximum(), 5);
    host->cursors = {1, 1, 3, 3};
    panel->button("Set Mask")->click();
    panel->circularSum();
    QVERIFY(images.find("Masque1") && !Workspace2D().find("Masque1"));
    QVERIFY(curves.find("SC") && !Workspace1D().find("SC"));
  }

  void fourColumnFilesAreReadAsData3D() {
    QTemporaryDir dir;
    const QString good = dir.filePath("v.txt"), bad = dir.filePath("bad.txt");
    // Four header lines, then X Y t Z rows. The bad file has a single row, which the reader
    // refuses.
    std::ofstream(good.toStdString()) << "c\n1\n2\n1\n0 0 5 1\n0 1 5 2\n";
    std::ofstream(bad.toStdString()) << "c\n1\n2\n1\n0 0 5 1\n";
    QString chosen = good;
    // Returns the path only for the expected caption, so any other dialog the panel opens is
    // answered with an empty string.
    panel->chooseFile = [&](const QString &caption, const QString &) {
      return caption == "Read 4 columns file (X,Y,t,Z)" ? chosen : QString();
    };
    panel->read4Columns();
    QCOMPARE(Workspace3D().find("data3D")->at(0, 1).val, 2.0);
    chosen = bad;
    panel->read4Columns();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(bad), qPrintable(warnings[0]));
    // A failed read warns with the file name and makes no call to the host.
    QCOMPARE(host->calls, QStringList()); // the display does not change
  }

private:
  std::unique_ptr<FakeHost> host;
  std::unique_ptr<Graph2DToolsPanel> panel;
  // Everything the panel passes to warn during a case; init clears it.
  QStringList warnings;
};

QTEST_MAIN(Graph2DToolsPanelTest)
#include "graph2d_tools_panel_test.moc"
