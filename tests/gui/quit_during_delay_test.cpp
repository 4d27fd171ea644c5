// Quitting while a sequence waits inside "delay" ends the event loop at once
// instead of after the delay.
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

#include "app/main_window.h"
#include "interp/expression_parser.h"
#include "interp/interpreteur_form.h"

using namespace dravone::gui;

class QuitDuringDelayTest : public QObject {
  Q_OBJECT
private slots:
  void quitEndsTheRunAtOnce() {
    Tprincipalform main;
    main.createStartupWindows();
    main.show();
    auto *parser = qobject_cast<Tinterpreteurform *>(main.singleWindow("Parser")->widget());
    QVERIFY(parser);
    parser->editor()->setPlainText("delay[120];\nafter=1;");
    main.confirmQuit = [] { return true; };

    bool waiting = false;
    QElapsedTimer sinceQuit;
    QTimer::singleShot(0, parser, [&] {
      parser->executeAll();
      parser->tick(); // enters the delay: the rest happens inside it
    });
    QTimer::singleShot(500, &main, [&] {
      waiting = parser->runner().CurrentLine() == 0 && parser->runner().Running() == 1;
      sinceQuit.start();
      main.close();
    });
    QApplication::exec();
    QVERIFY(waiting);
    // The 120 s delay was left: exec returned about as soon as the quit.
    QVERIFY2(sinceQuit.elapsed() < 30'000, qPrintable(QString::number(sinceQuit.elapsed())));
    QVERIFY(!main.isVisible());
    QCOMPARE(parser->runner().Parser1().variableValue("AFTER"), 0.0);
  }
};

QTEST_MAIN(QuitDuringDelayTest)
#include "quit_during_delay_test.moc"
