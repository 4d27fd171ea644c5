#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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
  void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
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

  void updateSetsTheQzRangeOfTheWindow() {
    click("UpdateQzButton");
    // 4 pi sin(0.4 deg) / 3 and 4 pi sin(4 deg) / 0.2
    QVERIFY(std::abs(child<QLineEdit>("QzMinBox")->text().toDouble() - 0.02924) < 5e-6);
    QVERIFY(std::abs(child<QLineEdit>("QzMaxBox")->text().toDouble() - 4.383) < 5e-4);
  }
};

QTEST_MAIN(VeziduFormTest)
#include "vezidu_form_test.moc"
