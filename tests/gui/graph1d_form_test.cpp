/*
 * Qt Test cases for the Graph1D window (Tgraph1dform) and its Tperbox scale controls, all driven
 * from one spectlist that init() refills with curves A–D before each test. initTestCase points
 * user QSettings at a temporary directory, so the recent-files list the tests read back is written
 * only for this run. Message boxes and file dialogs are replaced by assigning the form's warn,
 * inform and chooseFile callbacks, so every test runs without user input. Helpers build curves,
 * record curve-control events, measure what a line edit shows, and host the form in an MDI
 * sub-window the way the main window does.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <qcustomplot.h>

#include "app/notifications.h"
#include "app/recent_files.h"
#include "io/nxcansas_files.h"
#include "model/log.h"
#include "plots/graph1d_form.h"
#include "plots/tperbox.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// Adds a spectre to ws with one point per pair, written in order into at(0), at(1) and so on; typX
// becomes the x-axis kind, which the form shows as the x label (compare the "raw" and "q" checks
// below).
void AddCurve(spectlist &ws, const char *name, std::initializer_list<std::pair<double, double>> pts,
              const char *typX = "raw") {
  const int n = ws.NewSpectre(name, static_cast<int>(pts.size()), 1, 1);
  spectre &s = *ws.slot(n);
  s.typX = typX;
  int i = 0;
  for (auto [x, v] : pts) {
    s.at(i).x = x;
    s.at(i).val = v;
    ++i;
  }
}

// Records the curve-control notifications a Tperbox sends.
class Recorder : public QObject {
public:
  // One (w, l) pair per received event, in arrival order; tests compare the whole vector, so both
  // order and count matter.
  std::vector<std::pair<int, int>> seen;

protected:
  bool event(QEvent *e) override {
    // Only the custom curve-control event type is recorded and marked handled; every other event
    // goes to QObject so the recorder still behaves as a plain object.
    if (static_cast<int>(e->type()) == kCurveControlNotify) {
      const auto *c = static_cast<CurveControlEvent *>(e);
      seen.emplace_back(c->w(), c->l());
      return true;
    }
    return QObject::event(e);
  }
};

using Seen = std::vector<std::pair<int, int>>;

// The text area of a line edit, from its style and margins.
QRect TextArea(const QLineEdit *e) {
  // Rebuilds the style option the line edit paints with, so the style reports the same contents
  // rectangle the edit really uses; the frame width is zero when the edit has no frame.
  QStyleOptionFrame opt;
  opt.initFrom(e);
  opt.rect = e->rect();
  opt.lineWidth =
      e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
  return r.marginsRemoved(e->textMargins()).adjusted(2, 0, -2, 0); // the edit's inner margin
}

// Whether the box shows all of its text: it fits the text area, so nothing
// is scrolled out of sight.
bool ShowsWhole(QLineEdit *e) {
  // Compares the pixel width of the whole text with the visible text width; equal widths still
  // count as fitting.
  return e->fontMetrics().horizontalAdvance(e->text()) <= TextArea(e).width();
}

// Whether the box shows its text from the first character, once painted.
bool ShowsFromStart(QLineEdit *e) {
  // Painting first lets the edit settle its horizontal scroll, so the cursor rectangle queried
  // next reflects what is on screen.
  e->repaint();
  const QRect cursor = e->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // With the cursor at position 0, its rectangle sits at the left edge of the text area only when
  // the first character is in view; 2 px of slack allows for the cursor's own width.
  return e->cursorPosition() == 0 && cursor.center().x() <= TextArea(e).left() + 2;
}

// The 1D window as the main window adopts it: a sub-window of its start size.
struct AdoptedWindow {
  // Declared before w and destroyed last; once addSubWindow has reparented w, the area's
  // sub-window owns and deletes the form.
  QMdiArea area;
  Tgraph1dform *w;
  explicit AdoptedWindow(spectlist &ws) : w(new Tgraph1dform(ws)) {
    const QSize start = w->size();
    // The area is made larger than the form's start size so the sub-window is not clipped by its
    // parent.
    area.resize(1200, 800);
    // The sub-window is sized to the size the form chose for itself, so tests see the start size
    // the main window would give it.
    area.addSubWindow(w)->resize(start);
    area.show();
  }
};

} // namespace

class Graph1DFormTest : public QObject {
  Q_OBJECT

  spectlist ws_;
  QTemporaryDir config_; // the per-user settings of this run

  // Four curves of 3, 3, 2 and 1 points; slot 1 holds A, as the tooltip check "curve A\nT : 300"
  // in startsWithTheFirstFourSpectra shows.
  void fill() {
    ws_.clear();
    AddCurve(ws_, "A", {{1, 10}, {2, 20}, {3, 30}});
    AddCurve(ws_, "B", {{1, 1}, {2, 2}, {3, 3}});
    AddCurve(ws_, "C", {{0.5, 5}, {1.5, 6}});
    AddCurve(ws_, "D", {{1, 7}});
    ws_.slot(1)->com = "curve A";
    ws_.slot(1)->StoreParam("T", 300);
  }

private slots:
  void initTestCase() {
    // Runs once before any test, so every settings write in the suite, including RecentFiles, goes
    // to config_.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
  }
  // Runs before every test, so changes one test makes to ws_ never reach the next.
  void init() { fill(); }

  void startsWithTheFirstFourSpectra() {
    Tgraph1dform w(ws_);
    QCOMPARE(w.windowTitle(), QString("Graph1D"));
    for (int k = 0; k < 4; ++k) {
      QCOMPARE(w.selector(k)->currentText(), QString(QChar('A' + k)));
      QCOMPARE(w.selector(k)->objectName(), QString("cocourbe%1").arg(k + 1));
      // A valeur of 6 leaves a curve unscaled: A is plotted as 10, 20, 30.
      QCOMPARE(w.perbox(k)->valeur(), 6);
    }
    QCOMPARE(w.plotted(0).curve.y, (std::vector<double>{10, 20, 30}));
    // Graph 2 shows curve C, which has two points.
    QCOMPARE(w.chart()->graph(2)->dataCount(), 2);
    QCOMPARE(w.selector(0)->toolTip(), QString("curve A\nT : 300"));
    QCOMPARE(w.chart()->xAxis->label(), QString("raw"));
    QCOMPARE(w.formulaBox()->text(), QString("mini-parser"));
    // 88888 is the number GetByNumber later looks for in readersSaversAndMessages.
    QCOMPARE(w.fileNumber()->value(), 88888);
    // The cursors start at both ends of curve A.
    QCOMPARE(w.cursorXBox(1)->text(), QString("1"));
    QCOMPARE(w.cursorXBox(2)->text(), QString("3"));
    QCOMPARE(w.integralBox()->text(), QString("0"));
  }

  void readOutsShowTheirNumbersFromTheFirstDigit() {
    ws_.clear();
    AddCurve(ws_, "A", {{1000.5, 5}, {3190, 3190}, {4200, 2197686}});
    AdoptedWindow a(ws_);
    Tgraph1dform &w = *a.w;
    QVERIFY(QTest::qWaitForWindowExposed(&a.area));
    w.ReplotAll(); // the integral between the cursors at both ends
    // The integral sums the values after cursor 1 up to and including cursor 2: 3190 + 2197686 =
    // 2200876, the first point's 5 being left out (mouseClicksPlaceCursors gives 30 the same way).
    QCOMPARE(w.integralBox()->text(), QString("2200876"));
    w.StepCursor(1, +1);
    QCOMPARE(w.cursorXBox(1)->text(), QString("3190"));
    QCOMPARE(w.cursorYBox(1)->text(), QString("3190"));
    for (QLineEdit *e :
         {w.integralBox(), w.cursorXBox(1), w.cursorYBox(1), w.cursorXBox(2), w.cursorYBox(2)}) {
      QVERIFY2(ShowsWhole(e) && ShowsFromStart(e), qPrintable(e->objectName()));
    }
    // A twelve-digit count must still fit its box whole.
    ws_.find("A")->moniteur = 123456789012;
    w.calculation()->setCurrentText("Monitor counts");
    QCOMPARE(w.integralBox()->text(), QString("123456789012"));
    QVERIFY(ShowsWhole(w.integralBox()));
    // Too long for its box, a number still shows its first digits.
    ws_.find("A")->at(1).val = 1.0 / 3;
    w.ReplotAll();
    QCOMPARE(w.cursorYBox(1)->text(), QString("0.333333333333333"));
    QVERIFY(ShowsFromStart(w.cursorYBox(1)));
  }

  void startSizeShowsEveryControlWhole() {
    AdoptedWindow a(ws_);
    Tgraph1dform &w = *a.w;
    QVERIFY(QTest::qWaitForWindowExposed(&a.area));
    // The start size the form gives itself, taken over by its sub-window.
    QCOMPARE(w.parentWidget()->size(), QSize(520, 400));
    QVERIFY(w.findChildren<QScrollArea *>().isEmpty()); // nothing waits behind a scroll bar
    const QRect inside = w.rect();
    for (QWidget *c : w.findChildren<QWidget *>()) {
      // Popups, combo drop-down containers and the inner parts of combo and spin boxes are
      // skipped; their owners lay them out, and their geometry need not lie inside the form.
      if (!c->isVisibleTo(&w) || c->inherits("QMenu") || c->inherits("QComboBoxPrivateContainer") ||
          !c->parentWidget() || c->parentWidget()->inherits("QComboBox") ||
          c->parentWidget()->inherits("QAbstractSpinBox"))
        continue;
      // The child's rectangle is mapped into form coordinates so it can be tested against the
      // form's own rectangle.
      const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
      QVERIFY2(inside.contains(r),
               qPrintable(c->objectName() + " " + c->metaObject()->className()));
      // Buttons, captions and lists are not squeezed below what they need.
      if (c->inherits("QAbstractButton") || c->inherits("QLabel") || c->inherits("QComboBox")) {
        QVERIFY2(c->width() >= c->minimumSizeHint().width(), qPrintable(c->objectName()));
        QVERIFY2(c->height() >= c->minimumSizeHint().height(), qPrintable(c->objectName()));
      }
    }
    // Captions of the push buttons are whole (Xauto, Yauto among them).
    for (QPushButton *b : w.findChildren<QPushButton *>())
      QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 8,
               qPrintable(b->text()));
    // The legend lies outside the plot: it covers neither curves nor cursor captions.
    w.chart()->replot();
    QVERIFY(w.chart()->legend->itemCount() > 0);
    QVERIFY(!w.chart()->legend->outerRect().intersects(w.chart()->axisRect()->outerRect()));
  }

  void automaticAxesIgnoreInfinitiesAndStayPut() {
    // Curve A holds +inf and -inf values; ref draws the same finite points without them, so both
    // charts should pick the same y range.
    const double inf = std::numeric_limits<double>::infinity();
    ws_.clear();
    AddCurve(ws_, "A", {{1, 0}, {2, 5}, {3, inf}, {4, 20}, {5, -inf}});
    spectlist finite;
    AddCurve(finite, "A", {{1, 0}, {2, 5}, {4, 20}});
    Tgraph1dform w(ws_), ref(finite);
    // Ten replots check that the automatic range does not creep from one replot to the next.
    for (int n = 0; n < 10; ++n)
      w.ReplotAll();
    const QCPRange y = w.chart()->yAxis->range(), yRef = ref.chart()->yAxis->range();
    QCOMPARE(y.lower, yRef.lower);
    QCOMPARE(y.upper, yRef.upper);
    QVERIFY(y.lower < 0 && y.lower > -1 && y.upper > 20 && y.upper < 21);
    // The x range still reaches x = 5, whose value is -inf, so only the y values are left out.
    QCOMPARE(w.chart()->xAxis->range().upper, 5.0);
  }

  void aOnePointCurveHasAMarker() {
    Tgraph1dform w(ws_); // D holds the single point (1, 7)
    w.resize(700, 500);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCustomPlot *c = w.chart();
    c->replot();
    const QImage image = c->toPixmap().toImage();
    const QPoint at(static_cast<int>(c->xAxis->coordToPixel(1)),
                    static_cast<int>(c->yAxis->coordToPixel(7)));
    // Counts pixels of exactly this colour in a 7 x 7 square centred on the point (1, 7); a bare
    // one-point line would draw nothing there, so at least 9 means a marker was drawn.
    int green = 0;
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy)
        green += image.pixelColor(at + QPoint(dx, dy)) == QColor(0x00, 0x7F, 0x00) ? 1 : 0;
    QVERIFY2(green >= 9, qPrintable(QString::number(green)));
  }

  void droppedFilesOpenInTheFirstSlot() {
    QTemporaryDir dir;
    const QString file = dir.filePath("dropped.out");
    std::ofstream(file.toStdString()) << "1 2\n2 4\n3 8\n";
    const QString noise = dir.filePath("noise.bin");
    // Six bytes, including a zero, that no reader accepts.
    std::ofstream(noise.toStdString()) << std::string("\x01\x02\xff\x00zz", 6);
    Tgraph1dform w(ws_);
    QString warned;
    w.warn = [&](const QString &t) { warned = t; };
    const auto drop = [&](const QStringList &files) {
      QMimeData mime;
      QList<QUrl> urls;
      for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
      mime.setUrls(urls);
      QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &mime, Qt::LeftButton, {});
      // A real drag sends enter before drop, and the drop only counts after enter has been
      // accepted, so both are sent in that order.
      QCoreApplication::sendEvent(&w, &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent e(QPointF(60, 60), Qt::CopyAction, &mime, Qt::LeftButton, {});
      QCoreApplication::sendEvent(&w, &e);
    };
    drop({file});
    QCOMPARE(w.selector(0)->currentText(), QString("dropped"));
    QCOMPARE(w.plotted(0).curve.y, (std::vector<double>{2, 4, 8}));
    QVERIFY(ws_.find("dropped"));
    // The global Workspace1D holds no "dropped": the curve lives in the form's ws_.
    QCOMPARE(Workspace1D().IndexOf("dropped"), -1); // taken over by the window's workspace
    QCOMPARE(RecentFiles().value(0), QFileInfo(file).absoluteFilePath());
    // A file no reader knows is reported by name and leaves the slot alone.
    drop({noise});
    // The warning must name the file that failed to load.
    QVERIFY2(warned.contains("noise.bin"), qPrintable(warned));
    QCOMPARE(w.selector(0)->currentText(), QString("dropped"));
    // A drag without files is refused.
    QMimeData text;
    text.setText("dropped.out");
    QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &enter);
    QVERIFY(!enter.isAccepted());
  }

  void selectorChangeReplotsAndListsFollowTheWorkspace() {
    Tgraph1dform w(ws_);
    AddCurve(ws_, "E", {{5, 1}, {6, 2}}, "q");
    // Opening the drop-down rebuilds the lists, so E, added after the form was built, appears: 4
    // curves plus E give 5 entries.
    w.selector(1)->showPopup(); // drop-down rebuilds the lists
    w.selector(1)->hidePopup();
    QCOMPARE(w.selector(1)->count(), 5);
    QCOMPARE(w.selector(1)->itemText(4), QString("E"));
    w.selector(0)->setEditText("E");
    // Return in the editable combo commits the typed name and replots slot 0 with E, whose typX
    // "q" becomes the x label.
    QTest::keyClick(w.selector(0)->lineEdit(), Qt::Key_Return);
    QCOMPARE(w.plotted(0).curve.x, (std::vector<double>{5, 6}));
    QCOMPARE(w.chart()->xAxis->label(), QString("q"));
    w.selector(1)->setEditText("nothing");
    QTest::keyClick(w.selector(1)->lineEdit(), Qt::Key_Return);
    // An unknown name leaves its graph empty instead of failing.
    QCOMPARE(w.chart()->graph(1)->dataCount(), 0);
  }

  void perboxSendsItsMessages() {
    Tperbox box;
    Recorder r;
    box.bind(&r);
    box.setSpectre(2);
    box.resize(200, 24);
    box.setChecked(false);
    box.setChecked(true);
    box.setValeur(40);
    // 40 is clamped to 31, whose label reads " 32M".
    QCOMPARE(box.valeur(), 31);
    QCOMPARE(box.labelText(), QString(" 32M"));
    box.setValeur(-3);
    QCOMPARE(box.labelText(), QString("1/32"));
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(3, 10));
    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(3, 10));
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(150, 10)); // not on the letter
    // Each of the seven actions above, from the two setChecked calls to the three clicks, sends
    // exactly one message, in that order.
    QCOMPARE(r.seen, (Seen{{2, 3}, {2, 2}, {12, 31}, {12, 1}, {2, 1}, {12, 1}, {2, -1}}));
    // The scroll bar's arrows set valeur at once.
    r.seen.clear();
    box.scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(r.seen, (Seen{{12, 2}}));
  }

  void perboxDrivesItsCurve() {
    Tgraph1dform w(ws_);
    // Valeur 8 multiplies B by 4 (1, 2, 3 become 4, 8, 12), while the default 6 leaves it
    // unchanged.
    w.perbox(1)->setValeur(8);
    QCOMPARE(w.scale(1), 8);
    QCOMPARE(w.plotted(1).curve.y, (std::vector<double>{4, 8, 12}));
    // Unchecking only hides graph 1; checking again shows it.
    w.perbox(1)->checkBox()->setChecked(false);
    QVERIFY(!w.chart()->graph(1)->visible());
    w.perbox(1)->checkBox()->setChecked(true);
    QVERIFY(w.chart()->graph(1)->visible());
  }

  void mouseClicksPlaceCursors() {
    Tgraph1dform w(ws_);
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.chart()->replot();
    QCustomPlot *c = w.chart();
    // Clicks are made at mid-height of the plot, so only their x position matters.
    const int y = static_cast<int>(c->yAxis->coordToPixel(c->yAxis->range().center()));
    const auto at = [&](double x) {
      return QPoint(static_cast<int>(c->xAxis->coordToPixel(x)), y);
    };
    // 1.9 lands on the nearest point of A, index 1 at x = 2; the right button moves cursor 2 to x
    // = 3 in the same way.
    QTest::mouseClick(c, Qt::LeftButton, {}, at(1.9));
    QCOMPARE(w.cursorIndex(1), 1);
    QCOMPARE(w.cursorXBox(1)->text(), QString("2"));
    QCOMPARE(w.cursorYBox(1)->text(), QString("20"));
    QTest::mouseClick(c, Qt::RightButton, {}, at(2.8));
    QCOMPARE(w.cursorIndex(2), 2);
    // Only the point after cursor 1 is summed here: 30.
    QCOMPARE(w.integralBox()->text(), QString("30"));
    QCOMPARE(w.cursorX(2), 3.0);

    // Steps move along curve A and stop at its ends.
    w.StepCursor(1, -1);
    QCOMPARE(w.cursorXBox(1)->text(), QString("1"));
    // A second step down stops at index 0 instead of leaving the curve.
    w.StepCursor(1, -1);
    QCOMPARE(w.cursorIndex(1), 0);
    QCOMPARE(w.integralBox()->text(), QString("30")); // stepping leaves the box

    // The integral of curve B, then its monitor.
    w.curveToIntegrate()->setCurrentText("B");
    // For B, with cursors at indices 0 and 2, the sum is 2 + 3 = 5.
    QCOMPARE(w.integralBox()->text(), QString("5"));
    ws_.find("B")->moniteur = 1234;
    w.calculation()->setCurrentText("Monitor counts");
    QCOMPARE(w.integralBox()->text(), QString("1234"));

    // Zoom to the cursors and back.
    const QCPRange before = c->xAxis->range();
    // Zooming in sets the x range to the two cursor positions, 1 to 3, and SpeedButton8 then reads
    // "Xman"; zooming out restores the saved range.
    w.ZoomIn();
    QCOMPARE(c->xAxis->range().lower, 1.0);
    QCOMPARE(c->xAxis->range().upper, 3.0);
    QCOMPARE(w.button("SpeedButton8")->text(), QString("Xman"));
    w.ZoomOut();
    QCOMPARE(c->xAxis->range().lower, before.lower);
    QCOMPARE(c->xAxis->range().upper, before.upper);
  }

  void formulaBoxEvaluatesSavesAndReplots() {
    Tgraph1dform w(ws_);
    QTemporaryDir dir;
    // Curves created from the formula box are written as <name>.txt into this folder.
    w.autoSaveFolder = dir.path();
    w.formulaBox()->setText("A2=A*2");
    QTest::keyClick(w.formulaBox(), Qt::Key_Return);
    QVERIFY(ws_.find("A2"));
    // Point 2 of A is 30, so A2 holds 60 there.
    QCOMPARE(ws_.find("A2")->at(2).val, 60.0);
    QVERIFY(QFile::exists(dir.filePath("A2.txt")));
    // A bad formula is reported, not thrown.
    QString warned;
    w.warn = [&](const QString &t) { warned = t; };
    w.formulaBox()->setText("A3=A*(");
    QTest::keyClick(w.formulaBox(), Qt::Key_Return);
    // A bad formula reaches warn instead of escaping as an exception.
    QVERIFY(!warned.isEmpty());
  }

  void refreshReplotsAndLogYToggles() {
    Tgraph1dform w(ws_);
    ws_.find("A")->at(0).val = 99;
    // A refresh notification replots from the workspace, so edits made outside the form show up.
    Notify(&w, kRefresh);
    QCOMPARE(w.plotted(0).curve.y.front(), 99.0);
    // The cursor values follow the curve (as after "/ Moniteur" in another window).
    for (int i = 0; i < 3; ++i)
      ws_.find("A")->at(i).val /= 10;
    Notify(&w, kRefresh);
    // Cursor 1 is on index 0 (99 / 10 = 9.9), cursor 2 on index 2 (30 / 10 = 3).
    QCOMPARE(w.cursorYBox(1)->text(), QString("9.9"));
    QCOMPARE(w.cursorYBox(2)->text(), QString("3"));
    w.button("ToggleLinLog")->click();
    QCOMPARE(w.button("ToggleLinLog")->text(), QString("Log"));
    QVERIFY(w.logY());
    w.button("ToggleLinLog")->click();
    QCOMPARE(w.button("ToggleLinLog")->text(), QString("Lin"));
  }

  void readersSaversAndMessages() {
    Tgraph1dform w(ws_);
    QTemporaryDir dir;
    QString answer, warned, informed;
    // Whatever the dialog asks, the chooser returns the path set in answer just before each
    // action.
    w.chooseFile = [&](const QString &, const QString &, bool, const QString &) { return answer; };
    w.warn = [&](const QString &t) { warned = t; };
    w.inform = [&](const QString &t) { informed = t; };

    answer = dir.filePath("L_mon.dat");
    std::ofstream(answer.toStdString())
        << "# type: array_1d(2)\n# xlabel: L\n1 5 0.5 9\n2 6 0.6 9\n";
    w.action("Open/Read McStas")->trigger();
    QCOMPARE(w.selector(0)->currentText(), QString("L_mon"));
    // The second column of the McStas data gives the y values 5 and 6.
    QCOMPARE(w.plotted(0).curve.y, (std::vector<double>{5, 6}));
    QCOMPARE(RecentFiles().value(0), QFileInfo(answer).absoluteFilePath());

    // Save to NeXus refuses an existing file.
    answer = dir.filePath("exists.nxs");
    std::ofstream(answer.toStdString()) << "x";
    w.action("Save/Save to NeXus/A")->trigger();
    QCOMPARE(warned, QString("The file already exists"));

    // .XY takes the formula box text as comment and writes curve A.
    answer = dir.filePath("a.XY");
    w.action("Save/Save to .XY")->trigger();
    QVERIFY(QFile::exists(answer));
    // Saving to .XY stores the formula-box text as the comment of the curve in the first slot, now
    // L_mon.
    QCOMPARE(QString::fromStdString(ws_.find("L_mon")->com), QString("mini-parser"));

    // A broken file is reported and changes nothing.
    answer = dir.filePath("bad.txt");
    std::ofstream(answer.toStdString()) << "comment\n5\n1 2\n";
    warned.clear();
    w.action("Open/Read From ASCII")->trigger();
    QVERIFY(warned.contains("bad.txt"));
    // The broken file adds no spectre "bad".
    QCOMPARE(ws_.IndexOf("bad"), -1);

    // Get: nothing numbered 88888 in the manip directory.
    SetWorkDir(dir.path().toStdString());
    // Looks for the form's file number 88888 in the work directory, which holds none.
    w.GetByNumber();
    QCOMPARE(informed, QString("File not Found"));
  }

  // Curve A goes to NXcanSAS with its companions and reads back through the
  // core reader; an existing file is refused in one message, without the
  // dialog's replace question; a Q axis without a unit is refused with the
  // writer's hint at QUnits. The x-axis title names the Q unit.
  void savesNxCanSasAndShowsTheQUnit() {
    ws_.clear();
    AddCurve(ws_, "I", {{0.1, 50}, {0.2, 20}, {0.3, 5}}, "nm-1");
    AddCurve(ws_, "I_err", {{0.1, 7}, {0.2, 4.5}, {0.3, 2}}, "nm-1");
    AddCurve(ws_, "I_dq", {{0.1, 0.01}, {0.2, 0.02}, {0.3, 0.03}}, "nm-1");
    AddCurve(ws_, "raw", {{1, 1}, {2, 2}}, "q");
    Tgraph1dform w(ws_);
    QCOMPARE(w.selector(0)->currentText(), QString("I"));
    QCOMPARE(w.chart()->xAxis->label(), QString("Q (1/nm)"));
    QTemporaryDir dir;
    // The chooser returns a name without extension, and the form adds .h5.
    QString answer = dir.filePath("curve"); // the extension is added
    QStringList warned;
    int mode = -1;
    w.chooseFile = [&](const QString &, const QString &filter, Tgraph1dform::FileDialogMode m,
                       const QString &) {
      mode = m;
      // Only a dialog whose filter lists *.h5 gets the path; any other dialog gets an empty
      // string.
      return filter.contains("*.h5") ? answer : QString();
    };
    w.warn = [&](const QString &t) { warned << t; };

    w.action("Save/Save to NXcanSAS")->trigger();
    QVERIFY2(warned.isEmpty(), qPrintable(warned.join("\n")));
    QCOMPARE(mode, int(Tgraph1dform::SaveNewFileDialog));
    const std::string file = dir.filePath("curve.h5").toStdString();
    // Reads the file back into the global Workspace1D as "back" plus the companions "back_err" and
    // "back_dq".
    LoadNxCanSas(file, "back");
    const spectre *back = Workspace1D().find("back");
    const spectre *err = Workspace1D().find("back_err");
    const spectre *dq = Workspace1D().find("back_dq");
    QVERIFY(back && err && dq);
    QCOMPARE(QString::fromStdString(back->typX), QString("1/nm"));
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(back->at(i).x, ws_.find("I")->at(i).x);
      QCOMPARE(back->at(i).val, ws_.find("I")->at(i).val);
      QCOMPARE(err->at(i).val, ws_.find("I_err")->at(i).val);
      QCOMPARE(dq->at(i).val, ws_.find("I_dq")->at(i).val);
    }
    // The read-back curves are removed from the global workspace so no later test finds them
    // there.
    for (const char *n : {"back", "back_err", "back_dq"})
      Workspace1D().DeleteSpectre(n);

    // The same path again: the file now exists, and exactly one message must come back.
    w.action("Save/Save to NXcanSAS")->trigger();
    QCOMPARE(warned, QStringList{"The file already exists"});

    warned.clear();
    // The curve "raw" has typX "q" with no unit, which the NXcanSAS writer refuses.
    w.showInFirstSlot("raw");
    QCOMPARE(w.chart()->xAxis->label(), QString("q"));
    answer = dir.filePath("raw.h5");
    w.action("Save/Save to NXcanSAS")->trigger();
    QCOMPARE(warned.size(), 1);
    QVERIFY2(warned.front().contains("QUnits") && warned.front().contains("raw"),
             qPrintable(warned.front()));
    // A refused save writes no file.
    QVERIFY(!QFile::exists(answer));
  }

  void deleteCommands() {
    Tgraph1dform w(ws_);
    w.action("Edit/Delete/B")->trigger();
    QCOMPARE(ws_.IndexOf("B"), -1);
    // With B deleted, selector 1 falls back to A.
    QCOMPARE(w.selector(1)->currentText(), QString("A"));
    AddCurve(ws_, "PH", {{1, 1}});
    w.action("Operation/Delete/All")->trigger();
    // Deleting all leaves exactly one spectre in ws_, with C1H and C2H showing in the selectors
    // checked next.
    QCOMPARE(ws_.count(), 1);
    QCOMPARE(w.selector(0)->currentText(), QString("C1H"));
    QCOMPARE(w.selector(2)->currentText(), QString("C2H"));
  }

  void closeRequestReleasesTheWindow() {
    // QPointer becomes null once the form is deleted, which is how the test sees the release.
    QPointer<Tgraph1dform> w = new Tgraph1dform(ws_);
    Notify(w, kCloseRequest);
    // QTRY_VERIFY keeps processing events until the pointer is null, so release through the event
    // loop still passes.
    QTRY_VERIFY(w.isNull());
  }
};

QTEST_MAIN(Graph1DFormTest)
#include "graph1d_form_test.moc"
