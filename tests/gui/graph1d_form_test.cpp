#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <qcustomplot.h>

#include "app/notifications.h"
#include "model/log.h"
#include "plots/graph1d_form.h"
#include "plots/tperbox.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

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
  std::vector<std::pair<int, int>> seen;

protected:
  bool event(QEvent *e) override {
    if (static_cast<int>(e->type()) == kCurveControlNotify) {
      const auto *c = static_cast<CurveControlEvent *>(e);
      seen.emplace_back(c->w(), c->l());
      return true;
    }
    return QObject::event(e);
  }
};

using Seen = std::vector<std::pair<int, int>>;

} // namespace

class Graph1DFormTest : public QObject {
  Q_OBJECT

  spectlist ws_;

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
  void init() { fill(); }

  void startsWithTheFirstFourSpectra() {
    Tgraph1dform w(ws_);
    QCOMPARE(w.windowTitle(), QString("Graph1D"));
    for (int k = 0; k < 4; ++k) {
      QCOMPARE(w.selector(k)->currentText(), QString(QChar('A' + k)));
      QCOMPARE(w.selector(k)->objectName(), QString("cocourbe%1").arg(k + 1));
      QCOMPARE(w.perbox(k)->valeur(), 6);
    }
    QCOMPARE(w.plotted(0).curve.y, (std::vector<double>{10, 20, 30}));
    QCOMPARE(w.chart()->graph(2)->dataCount(), 2);
    QCOMPARE(w.selector(0)->toolTip(), QString("curve A\nT : 300"));
    QCOMPARE(w.chart()->xAxis->label(), QString("raw"));
    QCOMPARE(w.formulaBox()->text(), QString("mini-parser"));
    QCOMPARE(w.fileNumber()->value(), 88888);
    // The cursors start at both ends of curve A.
    QCOMPARE(w.cursorXBox(1)->text(), QString("1.0000000"));
    QCOMPARE(w.cursorXBox(2)->text(), QString("3.0000000"));
    QCOMPARE(w.integralBox()->text(), QString("0.0000000000"));
  }

  void selectorChangeReplotsAndListsFollowTheWorkspace() {
    Tgraph1dform w(ws_);
    AddCurve(ws_, "E", {{5, 1}, {6, 2}}, "q");
    w.selector(1)->showPopup(); // drop-down rebuilds the lists
    w.selector(1)->hidePopup();
    QCOMPARE(w.selector(1)->count(), 5);
    QCOMPARE(w.selector(1)->itemText(4), QString("E"));
    w.selector(0)->setEditText("E");
    QTest::keyClick(w.selector(0)->lineEdit(), Qt::Key_Return);
    QCOMPARE(w.plotted(0).curve.x, (std::vector<double>{5, 6}));
    QCOMPARE(w.chart()->xAxis->label(), QString("q"));
    w.selector(1)->setEditText("nothing");
    QTest::keyClick(w.selector(1)->lineEdit(), Qt::Key_Return);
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
    QCOMPARE(box.valeur(), 31);
    QCOMPARE(box.labelText(), QString(" 32M"));
    box.setValeur(-3);
    QCOMPARE(box.labelText(), QString("1/32"));
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(3, 10));
    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(3, 10));
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(150, 10)); // not on the letter
    QCOMPARE(r.seen, (Seen{{2, 3}, {2, 2}, {12, 31}, {12, 1}, {2, 1}, {12, 1}, {2, -1}}));
    // The scroll bar's arrows set valeur at once.
    r.seen.clear();
    box.scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(r.seen, (Seen{{12, 2}}));
  }

  void perboxDrivesItsCurve() {
    Tgraph1dform w(ws_);
    w.perbox(1)->setValeur(8);
    QCOMPARE(w.scale(1), 8);
    QCOMPARE(w.plotted(1).curve.y, (std::vector<double>{4, 8, 12}));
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
    const int y = static_cast<int>(c->yAxis->coordToPixel(c->yAxis->range().center()));
    const auto at = [&](double x) {
      return QPoint(static_cast<int>(c->xAxis->coordToPixel(x)), y);
    };
    QTest::mouseClick(c, Qt::LeftButton, {}, at(1.9));
    QCOMPARE(w.cursorIndex(1), 1);
    QCOMPARE(w.cursorXBox(1)->text(), QString("2.0000000"));
    QCOMPARE(w.cursorYBox(1)->text(), QString("20.00000000"));
    QTest::mouseClick(c, Qt::RightButton, {}, at(2.8));
    QCOMPARE(w.cursorIndex(2), 2);
    QCOMPARE(w.integralBox()->text(), QString("30.0000000000"));
    QCOMPARE(w.cursorX(2), 3.0);

    // Steps move along curve A and stop at its ends.
    w.StepCursor(1, -1);
    QCOMPARE(w.cursorXBox(1)->text(), QString("1.0000000"));
    w.StepCursor(1, -1);
    QCOMPARE(w.cursorIndex(1), 0);
    QCOMPARE(w.integralBox()->text(), QString("30.0000000000")); // stepping leaves the box

    // The integral of curve B, then its monitor.
    w.curveToIntegrate()->setCurrentText("B");
    QCOMPARE(w.integralBox()->text(), QString("5.0000000000"));
    ws_.find("B")->moniteur = 1234;
    w.calculation()->setCurrentText("Monitor counts");
    QCOMPARE(w.integralBox()->text(), QString("1234.0000000000"));

    // Zoom to the cursors and back.
    const QCPRange before = c->xAxis->range();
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
    w.autoSaveFolder = dir.path();
    w.formulaBox()->setText("A2=A*2");
    QTest::keyClick(w.formulaBox(), Qt::Key_Return);
    QVERIFY(ws_.find("A2"));
    QCOMPARE(ws_.find("A2")->at(2).val, 60.0);
    QVERIFY(QFile::exists(dir.filePath("A2.txt")));
    // A bad formula is reported, not thrown.
    QString warned;
    w.warn = [&](const QString &t) { warned = t; };
    w.formulaBox()->setText("A3=A*(");
    QTest::keyClick(w.formulaBox(), Qt::Key_Return);
    QVERIFY(!warned.isEmpty());
  }

  void refreshReplotsAndLogYToggles() {
    Tgraph1dform w(ws_);
    ws_.find("A")->at(0).val = 99;
    Notify(&w, kRefresh);
    QCOMPARE(w.plotted(0).curve.y.front(), 99.0);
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
    w.chooseFile = [&](const QString &, const QString &, bool, const QString &) { return answer; };
    w.warn = [&](const QString &t) { warned = t; };
    w.inform = [&](const QString &t) { informed = t; };

    answer = dir.filePath("L_mon.dat");
    std::ofstream(answer.toStdString())
        << "# type: array_1d(2)\n# xlabel: L\n1 5 0.5 9\n2 6 0.6 9\n";
    w.action("Open/Read McStas")->trigger();
    QCOMPARE(w.selector(0)->currentText(), QString("L_mon"));
    QCOMPARE(w.plotted(0).curve.y, (std::vector<double>{5, 6}));

    // Save to NeXus refuses an existing file.
    answer = dir.filePath("exists.nxs");
    std::ofstream(answer.toStdString()) << "x";
    w.action("Save/Save to NeXus/A")->trigger();
    QCOMPARE(warned, QString("The file already exists"));

    // .XY takes the formula box text as comment and writes curve A.
    answer = dir.filePath("a.XY");
    w.action("Save/Save to .XY")->trigger();
    QVERIFY(QFile::exists(answer));
    QCOMPARE(QString::fromStdString(ws_.find("L_mon")->com), QString("mini-parser"));

    // A broken file is reported and changes nothing.
    answer = dir.filePath("bad.txt");
    std::ofstream(answer.toStdString()) << "comment\n5\n1 2\n";
    warned.clear();
    w.action("Open/Read From ASCII")->trigger();
    QVERIFY(warned.contains("bad.txt"));
    QCOMPARE(ws_.IndexOf("bad"), -1);

    // Get: nothing numbered 88888 in the manip directory.
    SetWorkDir(dir.path().toStdString());
    w.GetByNumber();
    QCOMPARE(informed, QString("File not Found"));
  }

  void deleteCommands() {
    Tgraph1dform w(ws_);
    w.action("Edit/Delete/B")->trigger();
    QCOMPARE(ws_.IndexOf("B"), -1);
    QCOMPARE(w.selector(1)->currentText(), QString("A"));
    AddCurve(ws_, "PH", {{1, 1}});
    w.action("Operation/Delete/All")->trigger();
    QCOMPARE(ws_.count(), 1);
    QCOMPARE(w.selector(0)->currentText(), QString("C1H"));
    QCOMPARE(w.selector(2)->currentText(), QString("C2H"));
  }

  void closeRequestReleasesTheWindow() {
    QPointer<Tgraph1dform> w = new Tgraph1dform(ws_);
    Notify(w, kCloseRequest);
    QTRY_VERIFY(w.isNull());
  }
};

QTEST_MAIN(Graph1DFormTest)
#include "graph1d_form_test.moc"
