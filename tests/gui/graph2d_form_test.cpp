/*
 * Qt Test cases that drive the 2D map window, and in some cases the main window around it, through
 * its start state, palette and Z scaling, cursor clicks and keys, read-outs, file and picture
 * commands, and layout. initTestCase points per-user QSettings at a temporary directory for the
 * whole run, and init reseeds the workspaces before every case, so each one starts from the seeded
 * "ACUP" map however the last case changed it. File dialogs and message boxes are replaced by
 * lambdas assigned to chooseFile, warn and inform, so file commands run without a user. The
 * helpers derive expected values from workspace data or from the widgets themselves rather than
 * from fixed numbers.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "app/notifications.h"
#include "app/operation_dialogs.h"
#include "app/recent_files.h"
#include "app/window_factories.h"
#include "io/native_files.h"
#include "io/nxcansas_files.h"
#include "model/log.h"
#include "model/seeding.h"
#include "ops/colour_map.h"
#include "plots/graph1d_form.h"
#include "plots/graph2d_form.h"
#include "plots/graph2d_tools_panel.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// Dereferences the lookup directly, so it relies on init having seeded a map named "ACUP".
const spectre &Acup() { return *Workspace2D().find("ACUP"); }

// The cell of the image's largest value, away from row and column 0 where
// the start-up cursors sit.
QPoint PeakCell(const spectre &s) {
  // Starting at (1, 1) and scanning from index 1 leaves row and column 0 out. The strict ">" keeps
  // the first cell found on a tie, with i as the outer loop: equal maxima at (2, 5) and (3, 1)
  // give (2, 5).
  QPoint best(1, 1);
  for (int i = 1; i < s.nx(); ++i)
    for (int j = 1; j < s.ny(); ++j)
      if (s.at(i, j).val > s.at(best.x(), best.y()).val)
        best = QPoint(i, j);
  return best;
}

// Converts the int level to the palette's index type; the tests pass levels such as 255 or the
// result of ZLevel.
QRgb Level(const Palette &p, int level) { return p[static_cast<std::size_t>(level)]; }

// The whole text of a box lies in its visible text area, first character first.
bool ShowsWhole(const QLineEdit *e) {
  QStyleOptionFrame opt;
  opt.initFrom(e);
  // Fills in the frame width as the line edit does for itself, so subElementRect returns the same
  // contents rectangle the widget draws into.
  opt.lineWidth =
      e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  const QRect area = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
  constexpr int kInnerMargin = 2; // the line edit's own margin on each side
  // The cursor at 0 means no horizontal scroll hides leading characters. The text width must also
  // fit inside the contents less both margins: with a 100-pixel area, the text may take at most 96
  // pixels.
  return e->cursorPosition() == 0 &&
         e->fontMetrics().horizontalAdvance(e->text()) <= area.width() - 2 * kInnerMargin;
}

// Every visible control of `top` lies inside it, unclipped, with its caption whole;
// no scroll area needs its bars. Returns what is wrong.
QStringList LayoutFaults(QWidget &top) {
  QStringList faults;
  // A visible scroll area whose bar has a maximum above 0 has content larger than its viewport.
  for (QScrollArea *a : top.findChildren<QScrollArea *>())
    if (a->isVisible() &&
        (a->verticalScrollBar()->maximum() > 0 || a->horizontalScrollBar()->maximum() > 0))
      faults << "scrolls: " + a->objectName();
  for (QWidget *c : top.findChildren<QWidget *>()) {
    // Only these widget kinds count as controls; containers, frames and views are never checked.
    const bool control = qobject_cast<QLabel *>(c) || qobject_cast<QAbstractButton *>(c) ||
                         qobject_cast<QLineEdit *>(c) || qobject_cast<QComboBox *>(c) ||
                         qobject_cast<QAbstractSpinBox *>(c) || qobject_cast<QSlider *>(c);
    // Hidden widgets are skipped, and so are children of a QTabBar, such as its scroll buttons.
    if (!control || !c->isVisible() || qobject_cast<QTabBar *>(c->parentWidget()))
      continue;
    // The caption is joined to the object name so that a fault on an unnamed label or button still
    // says which one; widgets without a "text" property add an empty string.
    const QString name = c->objectName() + " " + c->property("text").toString();
    // The visible region is smaller than the widget's rect when a parent or sibling covers part of
    // it.
    if (c->visibleRegion().boundingRect() != c->rect())
      faults << "clipped: " + name;
    // A word-wrapped label or any other non-button control keeps a need of 0, so only its clipping
    // is checked.
    int need = 0;
    if (auto *l = qobject_cast<QLabel *>(c); l && !l->wordWrap())
      need = l->fontMetrics().horizontalAdvance(l->text());
    else if (qobject_cast<QAbstractButton *>(c))
      need = c->minimumSizeHint().width();
    if (c->width() < need)
      faults << QString("caption cut (%1 < %2): ").arg(c->width()).arg(need) + name;
  }
  return faults;
}

// A map of the 2D workspace, nx x ny, x = 0.01 (i + 1), y = 0.02 (j + 1),
// value `base` + i + 10 j, both axes tagged `tag`.
void AddMap(const char *name, int nx, int ny, const char *tag, double base) {
  // NewSpectre gets a third dimension of 1 for a plain 2D map, and slot turns its result into the
  // stored spectrum. With base 100, cell (3, 2) gets x 0.04, y 0.06 and value 100 + 3 + 20 = 123.
  spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre(name, nx, ny, 1));
  s.typX = tag;
  s.typY = tag;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      s.at(i, j).x = 0.01 * (i + 1);
      s.at(i, j).y = 0.02 * (j + 1);
      s.at(i, j).val = base + i + 10 * j;
    }
}

} // namespace

// Each private slot is a case; Qt Test runs initTestCase once, then init before each case.
class Graph2DFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir config_; // the per-user settings of this run
private slots:
  void initTestCase() {
    // Runs once, before any QSettings object is read, so recent files and other per-user settings
    // are written only under config_.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
  }
  // Reseeding before every case undoes edits such as the changed ACUP cell in
  // typedLimitsAndLogSwitch.
  void init() { SeedWorkspaces(); }
  void savesNxCanSasAndCaptionsTheQUnit();
  void dropsAndRecentFilesOpenIntoTheSelector();
  void startsRedWithAutomaticZ();
  void paletteChangeKeepsTheLevels();
  void typedLimitsAndLogSwitch();
  void clicksPublishCutsThatGraph1DShows();
  void stretchedClickAndCursorLines();
  void keysJAndKStepCursorOne();
  void scaleComboOutOfRangeKeepsTheScale();
  void fileCommands();
  void operationMenuPresetsTheDialogs();
  void picturesCarryTheColourScale();
  void extraWindowsAndCloseRequest();
  void everyControlWholeAtStartSize();
  void nonFinitePixelsKeepTheMapReadable();
  void fitZoomFillsTheViewAndCursorsFollow();
  void setMaskWithoutImageSaysSo();
  void longReadoutsShowWhole();
};

void Graph2DFormTest::startsRedWithAutomaticZ() {
  Tgraph2DForm w;
  QCOMPARE(w.windowTitle(), QString("Graph2D"));
  // The default place and size of the window; later cases assume 495 x 670 as its start size.
  QCOMPARE(w.pos(), QPoint(521, 0));
  QCOMPARE(w.size(), QSize(495, 670));
  // Readable at its start size: every control fits without squeezing.
  QVERIFY2(
      w.minimumSizeHint().width() <= 495 && w.minimumSizeHint().height() <= 670,
      qPrintable(
          QString("%1x%2").arg(w.minimumSizeHint().width()).arg(w.minimumSizeHint().height())));
  QCOMPARE(w.selector()->currentText(), QString("ACUP"));
  QVERIFY(w.autoZ());
  // With automatic Z, the limits equal the finite range that ValueRange reports for the shown map.
  double lo = 0, hi = 0;
  Acup().ValueRange(lo, hi);
  QCOMPARE(w.zmin(), lo);
  QCOMPARE(w.zmax(), hi);
  // The level map holds one 8-bit palette index per cell, so a 128 x 128 map gives a 128 x 128
  // image.
  QCOMPARE(w.levelMap().format(), QImage::Format_Indexed8);
  QCOMPARE(w.levelMap().size(), QSize(128, 128));
  const Palette red = BuildPalette(PaletteKind::Red, false);
  QCOMPARE(w.levelMap().colorTable(), QList<QRgb>(red.begin(), red.end()));
  const QPoint peak = PeakCell(Acup());
  // The largest value sits at the top of automatic Z and so gets the last level, 255.
  QCOMPARE(w.levelMap().pixelIndex(peak), 255);
  QCOMPARE(w.displayedBitmap().pixel(peak), Level(red, 255));
}

void Graph2DFormTest::paletteChangeKeepsTheLevels() {
  Tgraph2DForm w;
  // The copy keeps the old levels for comparison, and the raw pointer checks that the same image
  // buffer is still in use.
  const QImage before = w.levelMap().copy();
  const uchar *bits = w.levelMap().constBits();
  w.setPalette(static_cast<int>(PaletteKind::Gray));
  QCOMPARE(w.levelMap().constBits(), bits); // the same map, not a new one
  QVERIFY(std::equal(bits, bits + before.sizeInBytes(), before.constBits()));
  const QPoint peak = PeakCell(Acup());
  // The gray palette's top level is white, and inverting it turns the peak black without touching
  // the levels.
  QCOMPARE(w.displayedBitmap().pixel(peak), qRgb(255, 255, 255));
  w.setInverted(true);
  QCOMPARE(w.displayedBitmap().pixel(peak), qRgb(0, 0, 0));
  QCOMPARE(w.levelMap().constBits(), bits);
}

void Graph2DFormTest::typedLimitsAndLogSwitch() {
  Tgraph2DForm w;
  // Typing limits turns automatic Z off; a lower limit of 0 is then raised to 5 once log scaling
  // is on.
  w.setZLimits(0, 500);
  QVERIFY(!w.autoZ());
  w.setZLog(true);
  QCOMPARE(w.zmin(), 5.0);
  QCOMPARE(w.box("ZminBox")->text(), QString("5"));
  // Levels follow the typed limits: 158 is three quarters of 5..500 in log10.
  Workspace2D().find("ACUP")->at(7, 9).val = 158;
  // The refresh rebuilds the levels from the edited data. In log10, 5..500 spans 0.699..2.699 and
  // 158 lies at 2.199, which is 0.75 of the way; 0.75 x 255 = 191.25, giving level 191.
  Notify(&w, kRefresh);
  QCOMPARE(w.levelMap().pixelIndex(7, 9), 191);
  QVERIFY(!w.autoZ()); // a refresh does not bring automatic Z back
}

void Graph2DFormTest::clicksPublishCutsThatGraph1DShows() {
  Tprincipalform main;
  // Returning true lets the main window close at the end of the case without asking.
  main.confirmQuit = [] { return true; };
  main.show();
  auto *g1 = new Tgraph1dform;
  main.addSingleWindow("Graph1D", g1);
  auto *g2 = new Tgraph2DForm;
  main.addSingleWindow("Graph2D", g2);
  // The four plot slots of the 1D window are set to the cut names, so ReplotAll draws whatever
  // those spectra hold once the clicks have published them.
  const char *cuts[4] = {"C1H", "C1V", "C2H", "C2V"};
  for (int k = 0; k < 4; ++k)
    g1->selector(k)->setEditText(cuts[k]);
  g1->ReplotAll();

  const spectre &a = Acup();
  // ACUP is drawn at 100 %, one pixel per cell, so the left click puts cursor 1 on cell (40, 60)
  // and the right click puts cursor 2 on (90, 30).
  QTest::mouseClick(g2->mapView(), Qt::LeftButton, {}, QPoint(40, 60));
  QTest::mouseClick(g2->mapView(), Qt::RightButton, {}, QPoint(90, 30));
  // The cuts through both cursors, as the 1D window shows them after 2051.
  const struct {
    int slot, i, j;
    bool alongX;
  } shown[] = {{0, 40, 60, true}, {1, 40, 60, false}, {2, 90, 30, true}, {3, 90, 30, false}};
  for (const auto &s : shown) {
    const Series &c = g1->plotted(s.slot).curve;
    QCOMPARE(c.size(), std::size_t{128});
    for (int n : {0, 64, 127}) {
      const double v = s.alongX ? a.at(n, s.j).val : a.at(s.i, n).val;
      QCOMPARE(c.y[static_cast<std::size_t>(n)], v);
    }
  }
  QCOMPARE(g2->box("Xpos1")->text().toDouble(), a.at(40, 60).x);
  QCOMPARE(g2->box("Ypos2")->text().toDouble(), a.at(90, 30).y);
  QCOMPARE(g2->box("Zval1")->text().toDouble(), a.at(40, 60).val);
  // The expected sum covers the inclusive rectangle between the cursors: 51 columns (40..90) by 31
  // rows (30..60), 1581 cells. The relative tolerance of 1e-12 allows a different order of
  // addition.
  double box = 0;
  for (int i = 40; i <= 90; ++i)
    for (int j = 30; j <= 60; ++j)
      box += a.at(i, j).val;
  QVERIFY(std::abs(g2->box("somme")->text().toDouble() - box) <= 1e-12 * box);
  QCOMPARE(Workspace1D().find("PH")->nx(), 128);
  QCOMPARE(Workspace1D().find("PV")->nx(), 128);

  // Moving over the map reads the cell; off the map, and once the mouse has
  // left the view, the readout is empty: no stale cell, no made-up 0.
  const auto readout = [&] {
    return g2->box("XcrtBox")->text() + g2->box("YCrtBox")->text() + g2->box("ZCrtBox")->text();
  };
  // Sends a plain move event with no button held straight to the view, without moving the real
  // pointer.
  const auto moveTo = [&](QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, g2->mapView()->mapToGlobal(p), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(g2->mapView(), &move);
  };
  moveTo({12, 13});
  QCOMPARE(g2->box("ZCrtBox")->text().toDouble(), a.at(12, 13).val);
  // With the view widened to 400 pixels, x = 300 is inside the widget but past the 128 cells of
  // the map.
  g2->mapView()->resize(400, 400);
  moveTo({300, 13});
  QCOMPARE(readout(), QString());
  moveTo({12, 13});
  QVERIFY(!readout().isEmpty());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(g2->mapView(), &leave);
  QCOMPARE(readout(), QString());
}

void Graph2DFormTest::stretchedClickAndCursorLines() {
  Tgraph2DForm w;
  // Stretching by 200 % and 300 % gives 128 x 2 = 256 by 128 x 3 = 384 pixels. A click at (5, 5)
  // then maps to 5 / 2 = 2.5 and 5 / 3 = 1.67, truncated to cell (2, 1).
  w.setStretch(200, 300);
  QCOMPARE(w.displayedBitmap().size(), QSize(256, 384));
  QTest::mouseClick(w.mapView(), Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(w.cursors()[0].ix, 2);
  QCOMPARE(w.cursors()[0].iy, 1);

  // Back at 1:1, cursor 1 goes on cell (10, 20) and cursor 2 on (50, 70).
  w.setStretch(100, 100);
  QTest::mouseClick(w.mapView(), Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseClick(w.mapView(), Qt::RightButton, {}, QPoint(50, 70));
  const QImage &b = w.displayedBitmap();
  // Cursor 1 half a cell up and left: rows and columns 19 and 9.
  QCOMPARE(b.pixel(100, 19), qRgb(0x7F, 0, 0));
  QCOMPARE(b.pixel(9, 100), qRgb(0xFF, 0, 0));
  // Cursor 2's lines sit on its own row 70 and column 50, dark blue across and bright blue down,
  // while cursor 1's are red.
  QCOMPARE(b.pixel(100, 70), qRgb(0, 0, 0x7F));
  QCOMPARE(b.pixel(50, 100), qRgb(0, 0, 0xFF));
  w.action("File/Save picture"); // exists
  w.button("EraseCursors")->click();
  // After erasing, the pixel under cursor 1's old line shows the palette colour of its level
  // again.
  const int level = w.levelMap().pixelIndex(100, 19);
  QCOMPARE(w.displayedBitmap().pixel(100, 19), Level(w.currentPalette(), level));
  QCOMPARE(w.cursors()[1].ix, 50); // the cells are kept

  // Ticks leave room around the map; clicks still find their cell.
  w.findChild<QCheckBox *>("TicksCheckBox")->setChecked(true);
  // With ticks on, the map starts at an offset inside the view; clicks are taken relative to that
  // origin, so origin + (33, 44) is cell (33, 44).
  const QPoint o = w.mapOrigin().toPoint();
  QVERIFY(o.x() > 0);
  QTest::mouseClick(w.mapView(), Qt::LeftButton, {}, o + QPoint(33, 44));
  QCOMPARE(w.cursors()[0].ix, 33);
  QCOMPARE(w.cursors()[0].iy, 44);
}

void Graph2DFormTest::keysJAndKStepCursorOne() {
  Tgraph2DForm w;
  const spectre &a = Acup();
  QTest::mouseClick(w.mapView(), Qt::LeftButton, {}, QPoint(40, 60));
  QTest::mouseClick(w.mapView(), Qt::RightButton, {}, QPoint(90, 30));
  // Checks that the published "C1V" cut matches column i of ACUP at its first, middle and last
  // rows.
  const auto column = [&](int i) {
    const spectre *c = Workspace1D().find("C1V");
    QVERIFY(c);
    for (int n : {0, 64, 127})
      QCOMPARE(c->at(n).val, a.at(i, n).val);
  };
  const struct {
    Qt::Key key;
    int ix;
  } steps[] = {{Qt::Key_K, 41}, {Qt::Key_K, 42}, {Qt::Key_J, 41}};
  for (const auto &s : steps) {
    QTest::keyClick(w.mapView(), s.key);
    QCOMPARE(w.cursors()[0].ix, s.ix);
    QCOMPARE(w.cursors()[0].iy, 60);
    column(s.ix);
    QCOMPARE(w.box("Xpos1")->text().toDouble(), a.at(s.ix, 60).x);
  }
  QCOMPARE(w.cursors()[1].ix, 90); // cursor 2 stays

  // Held on the first and last columns.
  QTest::mouseClick(w.mapView(), Qt::LeftButton, {}, QPoint(0, 60));
  QTest::keyClick(w.mapView(), Qt::Key_J);
  QCOMPARE(w.cursors()[0].ix, 0);
  // Three presses more than there are columns still leave cursor 1 on the last column, nx - 1 =
  // 127.
  for (int k = 0; k < a.nx() + 3; ++k)
    QTest::keyClick(w.mapView(), Qt::Key_K);
  QCOMPARE(w.cursors()[0].ix, a.nx() - 1);
  column(a.nx() - 1);
}

void Graph2DFormTest::scaleComboOutOfRangeKeepsTheScale() {
  Tgraph2DForm w;
  // Return in the editable combo applies the typed percentage: 400 % gives a view scale of 4.0 and
  // puts the scale bar at 60.
  w.scaleCombo()->setEditText("400%");
  QTest::keyClick(w.scaleCombo()->lineEdit(), Qt::Key_Return);
  QCOMPARE(w.viewScale(), 4.0);
  QCOMPARE(w.scaleBar()->value(), 60);
  // 2500 % is refused: the scale, the combo's text and the bar all keep their 400 % values.
  w.scaleCombo()->setEditText("2500%");
  QTest::keyClick(w.scaleCombo()->lineEdit(), Qt::Key_Return);
  QCOMPARE(w.viewScale(), 4.0);
  QCOMPARE(w.scaleCombo()->currentText(), QString("400%"));
  QCOMPARE(w.scaleBar()->value(), 60);
  // A click at the magnified view still finds its cell.
  QTest::mouseClick(w.mapView(), Qt::LeftButton, {}, QPoint(4 * 30 + 2, 4 * 40 + 2));
  QCOMPARE(w.cursors()[0].ix, 30);
  QCOMPARE(w.cursors()[0].iy, 40);
}

void Graph2DFormTest::fileCommands() {
  QTemporaryDir dir;
  Tgraph2DForm w;
  QString answer;
  QString warned, informed;
  int warnings = 0;
  Tgraph2DForm::FileDialogMode mode = Tgraph2DForm::OpenDialog;
  // Ignores the caption and filter arguments, records the dialog mode the window asked for and
  // returns whatever path the case has set in answer.
  w.chooseFile = [&](const QString &, const QString &, Tgraph2DForm::FileDialogMode m,
                     const QString &) {
    mode = m;
    return answer;
  };
  w.warn = [&](const QString &t) {
    warned = t;
    ++warnings;
  };
  w.inform = [&](const QString &t) { informed = t; };

  // Save2D then Open: the copy is read under its file's name and shown.
  answer = dir.filePath("copy.2D");
  // The opened map takes its name from the file's base name, so "copy.2D" shows as "copy".
  w.action("File/Save2D")->trigger();
  QVERIFY(QFile::exists(answer));
  w.action("File/Open")->trigger();
  QCOMPARE(w.selector()->currentText(), QString("copy"));
  QCOMPARE(Workspace2D().find("copy")->at(64, 32).val, Acup().at(64, 32).val);

  // NeXus and HDF refuse an existing file, in one message: the dialog does
  // not ask whether to replace it first.
  for (const char *entry : {"File/Save to NeXus", "File/Save to HDF"}) {
    warnings = 0;
    w.action(entry)->trigger();
    QCOMPARE(mode, Tgraph2DForm::SaveNewFileDialog);
    QCOMPARE(warned, QString("The file already exists"));
    QCOMPARE(warnings, 1);
  }
  w.action("File/Save2D")->trigger();
  QCOMPARE(mode, Tgraph2DForm::SaveDialog); // replaced after the dialog's question

  answer = dir.filePath("raw.bin");
  w.action("File/Save to File/Save To Binary (signed 32 bits)")->trigger();
  // 128 x 128 cells at 4 bytes each gives 65536 bytes, with no header.
  QCOMPARE(QFileInfo(answer).size(), qint64{128 * 128 * 4});

  // A reader's error is a message; the display stays.
  QFile bad(dir.filePath("bad.2D"));
  QVERIFY(bad.open(QIODevice::WriteOnly));
  bad.write("not a spectrum");
  bad.close();
  warned.clear();
  // A file that does not hold a spectrum must produce a warning naming it, while the selector
  // keeps showing "copy".
  answer = bad.fileName();
  w.action("File/Open")->trigger();
  QVERIFY(warned.contains("bad.2D"));
  QCOMPARE(w.selector()->currentText(), QString("copy"));

  // With the work directory set to the empty temporary directory, "Get" finds no file and reports
  // it through inform.
  SetWorkDir(dir.path().toStdString());
  w.button("Get")->click();
  QCOMPARE(informed,
           QString("File not Found. Make sure you have defined the path in the LogFile window."));
  // The button cycles its file-type caption; one click from the start gives ".nex".
  w.button("FileTypeButton")->click();
  QCOMPARE(w.button("FileTypeButton")->text(), QString(".nex"));
}

// The shown map goes to NXcanSAS with its companions and reads back
// through the core reader; an existing file is refused in one message,
// without the dialog's replace question; axes without a Q unit are refused
// with the writer's hint at QUnits. The read-out captions name the unit.
void Graph2DFormTest::savesNxCanSasAndCaptionsTheQUnit() {
  // The map and its "_err" and "_dq" companions share size and Q unit, while "plain" is tagged in
  // pixels only.
  AddMap("map", 4, 3, "1/A", 100);
  AddMap("map_err", 4, 3, "1/A", 1);
  AddMap("map_dq", 4, 3, "1/A", 0.5);
  AddMap("plain", 4, 3, "pixel", 0);
  Tgraph2DForm w;
  w.showSpectrum("map");
  // The captions name the axes Qx and Qy and add the map's unit in brackets.
  QCOMPARE(w.caption(0)->text(), QString("Qx (1/A)"));
  QCOMPARE(w.caption(1)->text(), QString("Qy (1/A)"));
  QTemporaryDir dir;
  QString answer = dir.filePath("map.h5");
  QStringList warned;
  Tgraph2DForm::FileDialogMode mode = Tgraph2DForm::OpenDialog;
  w.chooseFile = [&](const QString &, const QString &, Tgraph2DForm::FileDialogMode m,
                     const QString &) {
    mode = m;
    return answer;
  };
  w.warn = [&](const QString &t) { warned << t; };

  w.action("File/Save to NXcanSAS")->trigger();
  QVERIFY2(warned.isEmpty(), qPrintable(warned.join("\n")));
  QCOMPARE(mode, Tgraph2DForm::SaveNewFileDialog);
  // Reading back under "back" must also create "back_err" and "back_dq" beside it.
  LoadNxCanSas(answer.toStdString(), "back");
  const spectlist &ws = Workspace2D();
  QVERIFY(ws.find("back") && ws.find("back_err") && ws.find("back_dq"));
  QCOMPARE(ws.find("back")->nx(), 4);
  QCOMPARE(ws.find("back")->ny(), 3);
  QCOMPARE(QString::fromStdString(ws.find("back")->typY), QString("1/A"));
  for (const auto &[name, copy] :
       {std::pair{"map", "back"}, {"map_err", "back_err"}, {"map_dq", "back_dq"}})
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j)
        QCOMPARE(ws.find(copy)->at(i, j).val, ws.find(name)->at(i, j).val);
  // Cell (3, 2) of AddMap's layout has x = 0.01 x 4 = 0.04 and y = 0.02 x 3 = 0.06.
  QCOMPARE(ws.find("back")->at(3, 2).x, 0.04);
  QCOMPARE(ws.find("back")->at(3, 2).y, 0.06);

  // The same path again now exists, and the case expects that one message and nothing else.
  w.action("File/Save to NXcanSAS")->trigger();
  QCOMPARE(warned, QStringList{"The file already exists"});

  warned.clear();
  w.showSpectrum("plain");
  QCOMPARE(w.caption(0)->text(), QString("X (pixel)"));
  // "plain" has no Q unit, so the save is refused with a single warning that names the map and
  // QUnits, and no file is written.
  answer = dir.filePath("plain.h5");
  w.action("File/Save to NXcanSAS")->trigger();
  QCOMPARE(warned.size(), 1);
  QVERIFY2(warned.front().contains("QUnits") && warned.front().contains("plain"),
           qPrintable(warned.front()));
  QVERIFY(!QFile::exists(answer));
}

// A dropped file opens as openAny reads it and shows its map in the
// selector; the "Recent files" menu reopens it; a file without a 2D
// spectrum is reported.
void Graph2DFormTest::dropsAndRecentFilesOpenIntoTheSelector() {
  QTemporaryDir dir;
  // The map is written to disk and removed from the workspace, so only reading the dropped file
  // can bring it back.
  AddMap("dropped", 5, 4, "1/nm", 7);
  const QString file = dir.filePath("dropped.2D");
  SaveSpectreFile(*Workspace2D().find("dropped"), file.toStdString());
  Workspace2D().DeleteSpectre("dropped");
  const QString curve = dir.filePath("curve.txt");
  {
    QFile f(curve);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Three two-column lines, which read as a curve and not as a 2D spectrum.
    f.write("1 2\n2 4\n3 8\n");
  }
  Tgraph2DForm w;
  QStringList warned;
  w.warn = [&](const QString &t) { warned << t; };
  const auto drop = [&](const QString &path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // The window must accept the drag-enter before it will get the drop.
    QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent e(QPointF(60, 60), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &e);
  };
  drop(file);
  QVERIFY2(warned.isEmpty(), qPrintable(warned.join("\n")));
  QCOMPARE(w.selector()->currentText(), QString("dropped"));
  QCOMPARE(w.levelMap().size(), QSize(5, 4));
  QCOMPARE(w.caption(0)->text(), QString("Qx (1/nm)"));
  // A successful drop puts the file's absolute path first in the recent-files list.
  QCOMPARE(RecentFiles().value(0), QFileInfo(file).absoluteFilePath());

  drop(curve);
  QCOMPARE(warned.size(), 1);
  QVERIFY2(warned.front().contains("no 2D spectrum"), qPrintable(warned.front()));
  QCOMPARE(w.selector()->currentText(), QString("dropped"));

  // The menu lists the map's file after the text file read since; choosing
  // it reads it again and shows it.
  w.selectSpectrum("ACUP");
  // Deleting "dropped" again means the menu entry must really read the file, not just select a map
  // still in memory.
  Workspace2D().DeleteSpectre("dropped");
  RefreshRecentFilesMenu(w.recentFilesMenu());
  const QList<QAction *> entries = w.recentFilesMenu()->actions();
  QVERIFY(entries.size() >= 2);
  // Each menu action keeps its file's absolute path in data().
  QCOMPARE(entries[1]->data().toString(), QFileInfo(file).absoluteFilePath());
  entries[1]->trigger();
  QCOMPARE(w.selector()->currentText(), QString("dropped"));
  QVERIFY(Workspace2D().find("dropped"));
}

// The cursor and mouse read-outs show a long number whole, from its first
// character, at the start size and in a narrower window, and keep its value.
void Graph2DFormTest::longReadoutsShowWhole() {
  // About 1.2e-300 with 15 significant digits, so every read-out becomes a long string. Cell (2,
  // 3) then holds x = 3 kLong, y = -4 kLong and value (1 + 2 + 12) kLong = 15 kLong.
  constexpr double kLong = -1.23456789012345e-300;
  {
    spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre("tiny", 4, 4, 1));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        s.at(i, j).x = kLong * (i + 1);
        s.at(i, j).y = -kLong * (j + 1);
        s.at(i, j).val = kLong * (1 + i + 4 * j);
      }
  }
  Tgraph2DForm w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.showSpectrum("tiny");
  // At 20 pixels per cell, cell (2, 3) spans 40..60 by 60..80 past the map origin, and (50, 70) is
  // its centre.
  w.setViewScale(20);
  for (const int width : {495, 380}) {
    w.resize(width, 670);
    QApplication::processEvents();
    const QPointF cell = w.mapOrigin() + QPointF(2 * 20 + 10, 3 * 20 + 10);
    // Both cursors and the mouse go to the same cell, so all three rows of boxes expect the same
    // x, y and value.
    w.PlaceMapCursor(1, cell);
    w.PlaceMapCursor(2, cell);
    QMouseEvent move(QEvent::MouseMove, cell, w.mapView()->mapToGlobal(cell), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.mapView(), &move);
    QApplication::processEvents();
    const specpoint &p = Workspace2D().find("tiny")->at(2, 3);
    const double expected[3] = {p.x, p.y, p.val};
    const char *boxes[3][3] = {{"Xpos1", "Ypos1", "Zval1"},
                               {"Xpos2", "Ypos2", "Zval2"},
                               {"XcrtBox", "YCrtBox", "ZCrtBox"}};
    for (const auto &row : boxes)
      for (int c = 0; c < 3; ++c) {
        QLineEdit *e = w.box(row[c]);
        const QString what = QString("%1 at %2: \"%3\"").arg(row[c]).arg(width).arg(e->text());
        QVERIFY2(ShowsWhole(e), qPrintable(what));
        // The shown text must keep the value to a relative error below 1e-4.
        QVERIFY2(qAbs(e->text().toDouble() / expected[c] - 1) < 1e-4, qPrintable(what));
      }
  }
}

void Graph2DFormTest::operationMenuPresetsTheDialogs() {
  Tprincipalform main;
  main.confirmQuit = [] { return true; };
  // The dialogs are added minimized; the casts rely on these factories creating these concrete
  // dialog types.
  auto *scalar = static_cast<Tdialogscaladdform *>(CreateScalarOperationDialog());
  main.addSingleWindow("2D spectra scalar operations", scalar, Qt::WindowMinimized);
  auto *two = static_cast<Tdialogaddform *>(CreateOperationDialog2D());
  main.addSingleWindow("2D spectra operations", two, Qt::WindowMinimized);
  auto *w = new Tgraph2DForm;
  main.addSingleWindow("Graph2D", w);
  // The Graph2D menu entry presets the operation of the open dialog instead of opening a new one.
  w->action("Operation/Scalar/Division")->trigger();
  QCOMPARE(scalar->operation->currentText(), QString("/"));
  w->action("Operation/Between spectra/Soustraction")->trigger();
  QCOMPARE(two->operation->currentText(), QString("-"));
}

void Graph2DFormTest::picturesCarryTheColourScale() {
  QTemporaryDir dir;
  Tgraph2DForm w;
  // Fixed Z limits of 0..100 make the colour-scale labels known in advance.
  w.setZLimits(0, 100);
  const QString png = dir.filePath("m.png"), svg = dir.filePath("m.svg");
  QVERIFY(w.savePicture(png));
  QImage img(png);
  QCOMPARE(img.height(), 160);
  // A picture wider than the 128 columns of the map makes room for the colour scale beside it.
  QVERIFY(img.width() > 128);
  // The map is drawn at one pixel per cell from the picture's top-left corner, so this pixel
  // matches the window's bitmap.
  QCOMPARE(img.pixel(3, 100), w.displayedBitmap().pixel(3, 100)); // one cell, one pixel
  QVERIFY(w.savePicture(svg, 600, 400));
  QFile f(svg);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  for (const char *label : {"1E+002", "8E+001", "5E+001", "3E+001"})
    QVERIFY2(text.contains(label), label);
  QVERIFY(w.savePicture(dir.filePath("m.pdf"), 600, 400));
  // An unsupported extension makes savePicture return false.
  QVERIFY(!w.savePicture(dir.filePath("m.gif")));
}

void Graph2DFormTest::extraWindowsAndCloseRequest() {
  Tprincipalform main;
  main.confirmQuit = [] { return true; };
  // The first call must return a 2D window. Five calls are made in all, and the case expects four
  // extra windows and four MDI subwindows afterwards.
  QWidget *first = main.newExtra2D();
  QVERIFY(qobject_cast<Tgraph2DForm *>(first));
  for (int n = 0; n < 4; ++n)
    main.newExtra2D();
  QCOMPARE(main.extraCount2D(), 4);
  QCOMPARE(main.mdiArea()->subWindowList().size(), 4);
  // The QPointer becomes null once the widget is deleted; QTRY_VERIFY keeps polling because the
  // close-request handling happens later.
  QPointer<QWidget> gone = first;
  Notify(first, kCloseRequest);
  QTRY_VERIFY(gone.isNull());
  QCOMPARE(main.mdiArea()->subWindowList().size(), 3);
}

void Graph2DFormTest::everyControlWholeAtStartSize() {
  Tgraph2DForm w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.size(), QSize(495, 670));
  auto *tabs = w.findChild<QTabWidget *>("Tabs");
  auto *tools = qobject_cast<QTabWidget *>(w.toolsPanel());
  // Optional: when the variable names a directory, a screenshot of every page is saved there for
  // inspection.
  const QString shots = qEnvironmentVariable("DRAVONE_SHOT_DIR");
  QStringList faults;
  for (int t = 0; t < tabs->count(); ++t) {
    tabs->setCurrentIndex(t);
    // On the page that holds the tools panel, each of its tabs is visited as well; every other
    // page is checked once.
    for (int k = 0; k < (tools && tabs->widget(t)->isAncestorOf(tools) ? tools->count() : 1); ++k) {
      if (tools && tabs->widget(t)->isAncestorOf(tools))
        tools->setCurrentIndex(k);
      QApplication::processEvents();
      // A page is named by its tab text, with the tools tab index added from 1 up.
      const QString page = tabs->tabText(t) + (k ? QString::number(k) : "");
      for (const QString &f : LayoutFaults(w))
        faults << page + ": " + f;
      if (!shots.isEmpty())
        w.grab().save(shots + "/graph2d_" + page + ".png");
    }
  }
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
  // Long numbers read whole, from their first digit.
  w.setZLimits(-1.23456789012345e-300, 123456789012345);
  for (const char *name : {"ZminBox", "ZmaxBox", "sommetotal", "somme", "moniteur"}) {
    QLineEdit *e = w.box(name);
    if (e->text().size() < 20)
      e->setText("-1.23456789012345e-300");
    e->setCursorPosition(0);
    QVERIFY2(ShowsWhole(e), name);
  }
}

void Graph2DFormTest::nonFinitePixelsKeepTheMapReadable() {
  // Four by three cells with value 10 j + i, so (3, 2) holds 23 and (2, 1) holds 12.
  spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre("bad", 4, 3, 1));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      s.at(i, j).val = 10 * j + i; // 0 .. 23
  // Away from row and column 0, where the start-up cursor lines are drawn.
  s.at(1, 2).val = std::numeric_limits<double>::quiet_NaN();
  s.at(3, 1).val = std::numeric_limits<double>::infinity();
  Tgraph2DForm w;
  w.selectSpectrum("bad");
  // The NaN and the infinity are left out of the automatic range.
  QCOMPARE(w.zmin(), 0.0); // the finite range
  QCOMPARE(w.zmax(), 23.0);
  QCOMPARE(w.levelMap().pixelIndex(3, 2), 255);
  QCOMPARE(w.levelMap().pixelIndex(2, 1), ZLevel(12, 0, 23, false));
  const QRgb green = NonFiniteColour(PaletteKind::Red);
  QCOMPARE(w.displayedBitmap().pixel(1, 2), green);
  QCOMPARE(w.displayedBitmap().pixel(3, 1), green);
  // (2, 2) holds 22 and is coloured by its palette level as usual.
  QCOMPARE(w.displayedBitmap().pixel(2, 2), Level(w.currentPalette(), ZLevel(22, 0, 23, false)));
  // The sums are those of the finite values, and the status says what they leave out.
  QCOMPARE(w.box("sommetotal")->text().toDouble(), 138 - 21 - 13.0);
  QVERIFY2(w.statusText().startsWith("2 of 12 cells are NaN or infinite"),
           qPrintable(w.statusText()));
  // Each palette has its own colour for non-finite cells, and the status names it; for the rainbow
  // palette it contains "white".
  w.setPalette(static_cast<int>(PaletteKind::Rainbow));
  QCOMPARE(w.displayedBitmap().pixel(1, 2), NonFiniteColour(PaletteKind::Rainbow));
  QVERIFY(w.statusText().contains("white"));

  // All NaN: every cell in that colour, none in the palette's middle.
  for (specpoint &p : s.points())
    p.val = std::numeric_limits<double>::quiet_NaN();
  // Redraws from the changed data without reselecting the map.
  w.repaintShown();
  QCOMPARE(w.displayedBitmap().pixel(2, 2), NonFiniteColour(PaletteKind::Rainbow));
  QVERIFY(w.statusText().startsWith("12 of 12"));
  // A map without non-finite cells leaves the status empty.
  w.selectSpectrum("ACUP");
  QCOMPARE(w.statusText(), QString());
}

void Graph2DFormTest::fitZoomFillsTheViewAndCursorsFollow() {
  // 800 x 400 cells is larger than the view; value i + 1000 j makes each cell's value tell its
  // indices.
  spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre("big", 800, 400, 1));
  for (int i = 0; i < 800; ++i)
    for (int j = 0; j < 400; ++j) {
      specpoint &p = s.at(i, j);
      p.x = i;
      p.y = j;
      p.val = i + 1000 * j;
    }
  Tgraph2DForm w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.viewScale(), 1.0); // ACUP fits at 100 %
  w.selectSpectrum("big");
  // Larger than the view: fitted without being asked, the proportions kept.
  const QSize view = w.mapScroll()->viewport()->size();
  QVERIFY(w.viewScale() < 1);
  QCOMPARE(w.scaleCombo()->currentText(), QString("Fit"));
  // The fitted scale is the smaller of the two ratios, so the whole map fits and its proportions
  // are kept.
  QCOMPARE(w.viewScale(), std::min(view.width() / 800.0, view.height() / 400.0));
  QVERIFY(w.mapView()->width() <= view.width() && w.mapView()->height() <= view.height());

  // A click and the readout at the scaled position of cell (600, 300) find
  // the cell under that pixel.
  const QPoint at((600 + 0.5) * w.viewScale(), (300 + 0.5) * w.viewScale());
  const int ix = static_cast<int>(at.x() / w.viewScale()),
            iy = static_cast<int>(at.y() / w.viewScale());
  // Truncation may move the pixel into a neighbouring cell by up to 1 / scale cells, and the click
  // must find whichever cell the pixel's own division gives.
  QVERIFY(std::abs(ix - 600) <= 1 / w.viewScale() && std::abs(iy - 300) <= 1 / w.viewScale());
  QTest::mouseClick(w.mapView(), Qt::LeftButton, {}, at);
  QCOMPARE(w.cursors()[0].ix, ix);
  QCOMPARE(w.cursors()[0].iy, iy);
  QMouseEvent move(QEvent::MouseMove, at, w.mapView()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w.mapView(), &move);
  // The value read under the mouse names the cell: ix + 1000 iy.
  QCOMPARE(w.box("ZCrtBox")->text(), QString::number(ix + 1000 * iy));

  // The fit follows the window; a chosen magnification ends it, "Fit" brings it back.
  w.resize(700, 670);
  const auto fitted = [&] {
    const QSize v = w.mapScroll()->viewport()->size();
    return std::min(v.width() / 800.0, v.height() / 400.0);
  };
  // The fit is redone after the resize, which is handled later, so the comparison is polled.
  QTRY_COMPARE(w.viewScale(), fitted());
  w.scaleCombo()->setEditText("100%");
  QTest::keyClick(w.scaleCombo()->lineEdit(), Qt::Key_Return);
  QCOMPARE(w.viewScale(), 1.0);
  QVERIFY(!w.fitToView());
  // setCurrentText alone does not emit textActivated, so the signal is emitted as a user's choice
  // of "Fit" would emit it.
  w.scaleCombo()->setCurrentText("Fit");
  emit w.scaleCombo()->textActivated("Fit");
  QVERIFY(w.fitToView());
  QCOMPARE(w.viewScale(), fitted());
}

void Graph2DFormTest::setMaskWithoutImageSaysSo() {
  Tgraph2DForm w;
  auto *tools = w.toolsPanel();
  // The tools panel can be left out of the window, and then there is nothing to test.
  if (!tools)
    QSKIP("the tools panel is not part of this build");
  QStringList said;
  auto *panel = qobject_cast<Graph2DToolsPanel *>(tools);
  panel->warn = [&](const QString &t) { said << t; };
  // The selector names no spectrum, so "Set Mask" must warn once with that name in quotes and
  // create no mask.
  w.selector()->setEditText("nothing here");
  panel->button("Set Mask")->click();
  QCOMPARE(said.size(), 1);
  QVERIFY2(said[0].contains("\"nothing here\" does not exist"), qPrintable(said[0]));
  QVERIFY(!Workspace2D().find("Masque1"));
}

QTEST_MAIN(Graph2DFormTest)
#include "graph2d_form_test.moc"
