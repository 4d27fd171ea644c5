#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <numbers>

#include "../core/tools/vezidu_synthetic.h"
#include "interp/publish.h"
#include "interp/runner.h"
#include "model/spectlist.h"
#include "tools/vezidu_form.h"

using dravone::spectre;
using dravone::Workspace1D;
using dravone::Workspace2D;
using dravone::gui::TVeziduForm;

class VeziduFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TVeziduForm> form;
  QStringList messages;

  template <class T> T *child(const char *name) {
    T *w = form->findChild<T *>(name);
    if (!w)
      qFatal("missing control %s", name);
    return w;
  }
  // Presses a button and waits for the work it started to end.
  void click(const char *button) {
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    form->waitForWork();
  }
  QString status() { return child<QLabel>("StatusLabel")->text(); }

  // A 1D spectrum of n points x = x0 + k dx with val = f(x).
  template <class F> static void Curve(const char *name, int n, double x0, double dx, F f) {
    auto &ws = Workspace1D();
    spectre &s = *ws.slot(ws.NewSpectre(name, n, 1, 1));
    for (int k = 0; k < n; ++k) {
      s.at(k).x = x0 + k * dx;
      s.at(k).val = f(s.at(k).x);
      s.at(k).mon = 1;
    }
  }

private slots:
  void init() {
    form = std::make_unique<TVeziduForm>();
    messages.clear();
    form->showMessage = [this](const QString &, const QString &text) { messages << text; };
  }
  void cleanup() { form.reset(); }

  void simulationRunsFromTheWindowAndPublishesTheMap() {
    // Reflectivity R(Q) = Q on a grid where interpolation is exact, white beam 2.
    Curve("Cu20Si", 201, 0, 0.5, [](double q) { return q; });
    Curve("FaisceauBlancULMA", 41, 0, 0.1, [](double) { return 2.0; });
    QCOMPARE(status(), QString("Status"));
    click("SimulButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QCOMPARE(status(), QString("Finished"));
    const spectre *map = Workspace2D().find("DataVezidu");
    QVERIFY(map);
    QCOMPARE(map->nx(), 91);  // theta 0.4 .. 4 by 0.04
    QCOMPARE(map->ny(), 281); // lambda 0.2 .. 3 by 0.01
    const auto &p = map->at(10, 30);
    QVERIFY(std::abs(p.x - 0.8) < 1e-12 && std::abs(p.y - 0.5) < 1e-12);
    const double q = 4 * std::numbers::pi * std::sin(0.8 * std::numbers::pi / 180) / 0.5;
    QVERIFY(std::abs(p.val - 2 * q) < 1e-9 * q);
  }

  void aMissingInputIsRefusedWithTheWindowMessage() {
    child<QLineEdit>("WhiteBeamSpectrum")->setText("NoSuchBeam");
    click("SimulButton");
    QCOMPARE(messages, QStringList{"Le spectre de data n'existe pas !"});
    QCOMPARE(status(), QString("Status")); // not "Finished"
    messages.clear();
    child<QLineEdit>("RawDataBox")->setText("NoSuchMap");
    click("AllButton"); // stops at its first step
    QCOMPARE(messages, QStringList{"Le spectre de data n'existe pas !"});
    messages.clear();
    child<QLineEdit>("LambdaStepBox")->setText("fast");
    click("ReconstructButton");
    QCOMPARE(messages, QStringList{"'fast' is not a valid floating point value"});
  }

  // The window passes its fields in the commands' order: its "ALL" gives the
  // map that the sequence command gives with the same values (the zeros of
  // the defaults changed, so that no two swapped fields could agree).
  void dataChainThroughTheWindowEqualsTheSequenceCommand() {
    using namespace dravone;
    vezidu::Geometry g;
    g.channel0A = 3;
    PublishSpectrum(Workspace2D(), vezidu_synthetic::RawMap(g));
    PublishSpectrum(Workspace1D(), vezidu_synthetic::Trajectory());
    PublishSpectrum(Workspace1D(), vezidu_synthetic::WhiteBeamCurve());
    child<QLineEdit>("Channel0ABox")->setText("3");
    child<QLineEdit>("LminBox")->setText("0.5");
    child<QLineEdit>("QzminDPbox")->setText("0.01");
    click("ProcessTrajectoryButton");
    click("AllButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    const spectre *window = Workspace2D().find("Qz");
    QVERIFY(window);

    Runner run;
    run.ExecuteLine("VeziduALL[da12345,\"QzRef\",1920,0.855,24.6,80,2.1,119,12450,TrajI,TrajD,3,"
                    "WhiteBeamULMA,0.5,0.1,30,0.01,0.002,0.4];",
                    0);
    const spectre *command = Workspace2D().find("QzRef");
    QVERIFY(command);
    QCOMPARE(window->nx(), command->nx());
    QCOMPARE(window->ny(), command->ny());
    double total = 0;
    for (int i = 0; i < window->nx(); ++i)
      for (int j = 0; j < window->ny(); ++j) {
        QCOMPARE(window->at(i, j).x, command->at(i, j).x);
        QCOMPARE(window->at(i, j).y, command->at(i, j).y);
        QCOMPARE(window->at(i, j).val, command->at(i, j).val);
        total += window->at(i, j).val;
      }
    QVERIFY(total > 0); // the chain carried the reflectivity through
  }

  // A refusal shows its reason in the window, leaves "Status" rather than
  // "Finished" and removes the result of the name asked for; "ALL" stops at
  // the refused step instead of going on with the maps of the previous run.
  void aRefusalIsShownAndLeavesNoStaleResult() {
    using namespace dravone;
    PublishSpectrum(Workspace2D(), vezidu_synthetic::RawMap(vezidu::Geometry{}));
    PublishSpectrum(Workspace1D(), vezidu_synthetic::Trajectory());
    PublishSpectrum(Workspace1D(), vezidu_synthetic::WhiteBeamCurve());
    Curve("Cu20Si", 301, 0, 0.02, [](double q) { return 1 / (1 + q); });
    Curve("FaisceauBlancULMA", 41, 0, 0.1, [](double) { return 2.0; });
    click("ProcessTrajectoryButton");
    click("AllButton");
    click("SimulButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QVERIFY(Workspace2D().find("Qz") && Workspace2D().find("DataVezidu"));

    struct Case {
      const char *field, *value, *button;
      QString message;
      QStringList removed, kept;
    };
    const Case cases[] = {
        {"QzStepDPbox",
         "0",
         "AllButton",
         "MapQz: the Qz range 0, 0, 0.4 gives no grid",
         {"Qz"},
         {"calL", "normL", "calT"}},
        {"LambdaStepBox",
         "0",
         "SimulButton",
         "SimulateMap: the lambda range 0.2, 0, 3 gives no grid",
         {"DataVezidu"},
         {}},
        {"nPtsResolution",
         "1e8",
         "Convolve1DButton",
         "Convolve1D: a resolution of 100000000 points is longer than the 601 points that data of "
         "301 points can use",
         {},
         {}},
    };
    for (const Case &c : cases) {
      messages.clear();
      const QString before = child<QLineEdit>(c.field)->text();
      child<QLineEdit>(c.field)->setText(c.value);
      QElapsedTimer clock;
      clock.start();
      click(c.button);
      QVERIFY2(clock.elapsed() < 2000, c.button); // refused before any large allocation
      QCOMPARE(messages, QStringList{c.message});
      QCOMPARE(status(), QString("Status"));
      for (const QString &name : c.removed)
        QVERIFY2(!Workspace2D().find(name.toStdString()), qPrintable(name));
      for (const QString &name : c.kept)
        QVERIFY2(Workspace2D().find(name.toStdString()), qPrintable(name));
      child<QLineEdit>(c.field)->setText(before);
    }
  }

  // A long computation runs away from the window's thread: the click returns
  // at once, the window keeps handling events, the status says it calculates
  // with a progress bar and the buttons that start work are disabled; the
  // result is published when it ends.
  void theWindowStaysResponsiveWhileItWorks() {
    Curve("Cu20Si", 40001, 0, 0.0001, [](double q) { return 1 / (1 + q); });
    child<QLineEdit>("nPtsResolution")->setText("40001");
    child<QLineEdit>("dTResolutionBox")->setText("0.5");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    QTest::mouseClick(child<QPushButton>("Convolve1DButton"), Qt::LeftButton);
    QVERIFY(form->working()); // the click did not wait for the work
    QCOMPARE(status(), QString("Calculating"));
    QVERIFY(child<QProgressBar>("ProgressBar")->isVisible());
    for (const char *b : {"SimulButton", "Convolve1DButton", "AllButton", "MapQzButton"})
      QVERIFY2(!child<QPushButton>(b)->isEnabled(), b);
    QVERIFY(child<QPushButton>("UpdateQzButton")->isEnabled());
    QVERIFY(!dravone::Workspace1D().find("DataVeziduConv1D"));
    QTRY_VERIFY_WITH_TIMEOUT(!form->working(), 120000);
    QVERIFY2(ticks > 2, qPrintable(QString::number(ticks)));
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QCOMPARE(status(), QString("Finished"));
    QVERIFY(child<QPushButton>("Convolve1DButton")->isEnabled());
    QVERIFY(!child<QProgressBar>("ProgressBar")->isVisible());
    const spectre *result = dravone::Workspace1D().find("DataVeziduConv1D");
    QVERIFY(result);
    QCOMPARE(result->nx(), 40001);
  }

  // At the start size, on every tab, every caption shows whole: labels,
  // buttons, group titles, tab titles and the status in each of its texts.
  void everyCaptionIsWholeAtTheStartSize() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->size(), form->sizeHint());
    auto *tabs = form->findChild<QTabWidget *>("PageControl1");
    QStringList cut;
    auto check = [&cut](const QWidget *w, const QString &text, int room) {
      const QFontMetrics metrics(w->font());
      for (const QString &line : text.split('\n'))
        if (metrics.horizontalAdvance(line) > room)
          cut << QString("%1 (%2 px in %3)")
                     .arg(line)
                     .arg(metrics.horizontalAdvance(line))
                     .arg(room);
    };
    for (int t = 0; t < tabs->count(); ++t) {
      tabs->setCurrentIndex(t);
      QTest::qWait(20);
      const QTabBar *bar = tabs->tabBar();
      check(bar, bar->tabText(t), bar->tabRect(t).width());
      for (const QLabel *l : form->findChildren<QLabel *>())
        if (l->isVisible())
          check(l, l->text(), l->contentsRect().width());
      for (const QPushButton *b : form->findChildren<QPushButton *>())
        if (b->isVisible())
          check(b, b->text(), b->width() - 8);
      for (const QGroupBox *g : form->findChildren<QGroupBox *>())
        if (g->isVisible())
          check(g, g->title(), g->width() - 16);
    }
    QLabel *statusLabel = child<QLabel>("StatusLabel");
    for (const char *text : {"Calculating", "Finished", "Status"}) {
      statusLabel->setText(text); // measured before the layout could widen it
      check(statusLabel, text, statusLabel->contentsRect().width());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
  }

  void updateSetsTheQzRangeOfTheWindow() {
    click("UpdateQzButton");
    // 4 pi sin(0.4 deg) / 3 and 4 pi sin(4 deg) / 0.2
    QVERIFY(std::abs(child<QLineEdit>("QzMinBox")->text().toDouble() - 0.02924) < 5e-6);
    QVERIFY(std::abs(child<QLineEdit>("QzMaxBox")->text().toDouble() - 4.383) < 5e-4);
  }
};

QTEST_MAIN(VeziduFormTest)
#include "vezidu_form_test.moc"
