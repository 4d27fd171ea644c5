// Quitting while a long fit runs ends the run at once: the fit is stopped
// before its next objective evaluation instead of finishing its round.
// With DRAVONE_SHOW_PAUSE_MS set, the window is shown and each step waits
// that long, so that the screen can be looked at while the test runs.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <cstdio>

#include "app/main_window.h"
#include "fit/fitting_form.h"
#include "model/spectlist.h"

using namespace dravone::gui;

namespace {

void MakeMap(const char *name) {
  auto &ws = dravone::Workspace2D();
  dravone::spectre &s = *ws.slot(ws.NewSpectre(name, 700, 700, 1));
  for (int i = 0; i < 700; ++i)
    for (int j = 0; j < 700; ++j) {
      auto &p = s.at(i, j);
      p.x = i * 0.2;
      p.y = j * 0.2;
      p.val = 90 * std::exp(-(std::pow(p.x - 70, 2) + std::pow(p.y - 70, 2)) / 900);
      p.mon = 1;
    }
}

int PauseMs() { return qEnvironmentVariableIntValue("DRAVONE_SHOW_PAUSE_MS"); }

void Say(const char *what) {
  std::fprintf(stderr, "%lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
               what);
}

} // namespace

class QuitDuringFitTest : public QObject {
  Q_OBJECT
private slots:
  void quitEndsALongFitAtOnce() {
    MakeMap("MAP");
    auto main = std::make_unique<Tprincipalform>();
    main->createStartupWindows();
    main->resize(1600, 1000);
    main->show();
    QMdiSubWindow *sub = main->singleWindow("Fitting");
    auto *fit = qobject_cast<TFittingForm *>(sub->widget());
    QVERIFY(fit);
    sub->showNormal();
    sub->resize(1200, 620);
    fit->findChild<QButtonGroup *>("ChoixDim")->button(1)->click();
    fit->findChild<QComboBox *>("ChoixSpectre2D")->setCurrentText("MAP");
    fit->findChild<QPlainTextEdit *>("Memo1")->setPlainText("50\n60\n800");
    fit->findChild<QButtonGroup *>("RadioGroup1")->button(0)->setChecked(true); // simplex
    fit->findChild<QSpinBox *>("IterMaxBox")->setValue(100000);
    main->confirmQuit = [] { return true; };
    const int pause = PauseMs();

    // STOP first: the fit ends within a second and says so.
    QVERIFY(fit->startFit());
    Say("fit started");
    QTest::qWait(std::max(pause, 1000));
    QVERIFY(fit->fitRunning());
    QElapsedTimer sinceStop;
    sinceStop.start();
    Say("STOP");
    QTest::mouseClick(fit->findChild<QPushButton *>("StopButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fit->findChild<QLabel *>("StopReasonBox")->text(), QString("stopped"),
                              10'000);
    const qint64 stopMs = sinceStop.elapsed();
    Say(qPrintable(QString("stopped after %1 ms").arg(stopMs)));
    QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
    QVERIFY(fit->findChild<QProgressBar *>("ProgressBar")->text().contains("stopped"));
    QTRY_VERIFY_WITH_TIMEOUT(!fit->fitRunning(), 10'000); // the output spectra are made
    Say("outputs published");
    QTest::qWait(pause);

    // Then quit while a second fit runs.
    QVERIFY(fit->startFit());
    Say("second fit started");
    QElapsedTimer sinceQuit;
    QTimer::singleShot(std::max(pause, 1000), main.get(), [&] {
      Say("quit");
      sinceQuit.start();
      main->close();
    });
    QApplication::exec();
    QVERIFY(fit->fitRunning()); // the event loop ended with the fit under way
    main.reset();               // closing the windows ends the fit
    const qint64 quitMs = sinceQuit.elapsed();
    Say(qPrintable(QString("windows gone %1 ms after the quit").arg(quitMs)));
    QVERIFY2(quitMs < 1000, qPrintable(QString::number(quitMs)));
  }
};

QTEST_MAIN(QuitDuringFitTest)
#include "quit_during_fit_test.moc"
