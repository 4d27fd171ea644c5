/*
 * Tests the main MDI window Tprincipalform. The cases cover menu actions by path, which entries
 * are on after createStartupWindows, the workspaces seeded at construction, the cap on extra graph
 * windows, routing of refresh notifications, quit confirmation, single windows that minimise on
 * close, startup geometry, where warnings go, and help without a browser. The confirmQuit and
 * openUrl hooks stand in for the quit question and the browser, and many tests set confirmQuit to
 * answer yes before the window goes out of scope. AnswerBoxes dismisses modal boxes a command
 * raises while it runs.
 */
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QtTest>
#include <algorithm>

#include "app/main_window.h"
#include "app/notifications.h"
#include "interp/runner.h"
#include "model/log.h"
#include "model/spectlist.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// Counts the refresh notifications a window receives.
class RefreshCounter : public QObject {
public:
  // Installs itself as an event filter on the watched window, so it sees that window's events
  // before the window does.
  explicit RefreshCounter(QObject *watched) { watched->installEventFilter(this); }
  int count = 0;

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == eventType(kRefresh))
      ++count;
    // Returning false lets every event, counted or not, still reach the window.
    return false;
  }
};

} // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
private slots:
  void menusCarryEveryCaption();
  void entriesFollowTheirWindows();
  void initialGeometry();
  void warningsShowABoxAndTheCommandGoesOn();
  void helpWithoutBrowserSaysSo();
  void startupSeedsWorkspaces();
  void extraWindowRegistryIsLimitedToFour();
  void refresh1DReachesOnlyGraph1DChildren();
  void refreshAllReachesEveryChild();
  void answeringNoKeepsEverything();
  void singleWindowCloseMinimises();
};

// Each menu path must resolve to an action; QVERIFY2 names the path that fails.
void MainWindowTest::menusCarryEveryCaption() {
  Tprincipalform w;
  QCOMPARE(w.windowTitle(), QString("Dravone"));
  for (const char *path : {"Windows/Graph1D",
                           "Windows/Graph2D",
                           "Windows/Graph 2D3D",
                           "Windows/Graph4D",
                           "Windows/Parser",
                           "Windows/Log file",
                           "Windows/EditData",
                           "Windows/Fitting",
                           "Windows/ImageView",
                           "Windows/Special/Resolution",
                           "Windows/Special/Zonage",
                           "Windows/Special/VezIDU",
                           "Windows/Special/McStas",
                           "Windows/New/1D",
                           "Windows/New/2D",
                           "Windows/New/2D3D",
                           "Windows/Delete",
                           "Windows/Basic",
                           "Windows/VezIDU processing",
                           "Windows/Revert to old Graph2D",
                           "Help/Help",
                           "Help/Parser",
                           "Help/Bug report",
                           "Help/About..."})
    QVERIFY2(w.action(path) != nullptr, path);
}

void MainWindowTest::entriesFollowTheirWindows() {
  Tprincipalform w;
  w.createStartupWindows();
  QVERIFY(w.action("Windows/Parser")->isEnabled());
  QVERIFY(w.action("Windows/Log file")->isEnabled());
  for (const char *always : {"Windows/Delete", "Help/Help", "Help/Parser", "Help/About..."})
    QVERIFY2(w.action(always)->isEnabled(), always);
  // Windows made at start-up have their entries on from the start.
  for (const char *made : {"Windows/Graph1D", "Windows/Basic", "Windows/New/1D", "Windows/Fitting",
                           "Help/Bug report", "Windows/Special/VezIDU", "Windows/VezIDU processing",
                           "Windows/Graph2D", "Windows/Revert to old Graph2D", "Windows/New/2D",
                           "Windows/Graph 2D3D", "Windows/Graph4D", "Windows/ImageView"})
    QVERIFY2(w.action(made)->isEnabled(), made);
  for (const char *made :
       {"Windows/EditData", "Windows/Special/Resolution", "Windows/Special/Zonage"})
    QVERIFY2(w.action(made)->isEnabled(), made);
  w.confirmQuit = [] { return true; };
}

// Constructing the window is enough to seed all three workspaces; IndexOf gives a positive index
// for each seeded name.
void MainWindowTest::startupSeedsWorkspaces() {
  Tprincipalform w;
  QVERIFY(Workspace2D().IndexOf("ACUP") > 0);
  QVERIFY(Workspace1D().IndexOf("PV") > 0);
  QVERIFY(Workspace3D().IndexOf("data3D") > 0);
}

// Five requests give four extra 1D windows. Deleting one does not lower the count, so a later
// request returns null. The 2D registry is counted on its own and still starts at 1.
void MainWindowTest::extraWindowRegistryIsLimitedToFour() {
  Tprincipalform w;
  for (int n = 0; n < 5; ++n)
    w.newExtra1D();
  QCOMPARE(w.extraCount1D(), 4);
  QCOMPARE(w.mdiArea()->subWindowList().size(), 4);

  // Deleting one does not free its slot for the rest of the run.
  QMdiSubWindow *first = w.mdiArea()->subWindowList().first();
  w.mdiArea()->setActiveSubWindow(first);
  w.action("Windows/Delete")->trigger();
  // QTRY_COMPARE waits because the deleted sub-window may leave the list only after events are
  // processed.
  QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 3);
  QVERIFY(w.newExtra1D() == nullptr);
  QCOMPARE(w.extraCount1D(), 4);

  QVERIFY(w.newExtra2D() != nullptr);
  QCOMPARE(w.extraCount2D(), 1);
}

// kRefresh1D reaches the window from newExtra1D as one refresh event. The 2D window gets none, and
// so does a plot whose caption only resembles Graph1D, so a caption alone does not select it.
void MainWindowTest::refresh1DReachesOnlyGraph1DChildren() {
  Tprincipalform w;
  RefreshCounter g1(w.newExtra1D());
  RefreshCounter g2(w.newExtra2D());
  auto *other = new PlaceholderPlot("Graph1D copy");
  w.mdiArea()->addSubWindow(other);
  Notify(&w, kRefresh1D);
  QCOMPARE(g1.count, 1);
  QCOMPARE(g2.count, 0);
  QCOMPARE(other->refreshCount(), 0);
}

void MainWindowTest::refreshAllReachesEveryChild() {
  Tprincipalform w;
  RefreshCounter g1(w.newExtra1D());
  RefreshCounter g2(w.newExtra2D());
  Notify(&w, kRefreshAll);
  QCOMPARE(g1.count, 1);
  QCOMPARE(g2.count, 1);
}

// A "no" from confirmQuit makes close return false after asking exactly once. The window, its
// sub-window and the workspace data all stay. Answering yes afterwards lets the same close
// succeed.
void MainWindowTest::answeringNoKeepsEverything() {
  Tprincipalform w;
  w.show();
  w.newExtra1D();
  int asked = 0;
  w.confirmQuit = [&asked] {
    ++asked;
    return false;
  };
  QVERIFY(!w.close());
  QCOMPARE(asked, 1);
  QVERIFY(w.isVisible());
  QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
  QVERIFY(Workspace2D().IndexOf("ACUP") > 0);

  w.confirmQuit = [] { return true; };
  QVERIFY(w.close());
}

// Closing a single window minimises it instead of destroying it, and its menu entry restores it.
void MainWindowTest::singleWindowCloseMinimises() {
  Tprincipalform w;
  w.show();
  auto *label = new QLabel("log");
  QMdiSubWindow *sub = w.addSingleWindow("Log file", label);
  QVERIFY(w.action("Windows/Log file")->isEnabled());
  sub->close();
  QVERIFY(sub->isMinimized());
  w.action("Windows/Log file")->trigger();
  QVERIFY(!sub->isMinimized());
  w.confirmQuit = [] { return true; };
}

namespace {

// Runs `action`, answering OK to every message box it opens; returns their texts.
QStringList AnswerBoxes(const std::function<void()> &action) {
  // The 20 ms timer keeps firing inside the box's own modal event loop, so each box is read and
  // accepted while action is still running. Texts are returned in the order the boxes appeared.
  QStringList texts;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      texts << box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  poll.start(20);
  action();
  return texts;
}

// Adds a 3 by 3 map to Workspace2D with x = i * step and y = j. For example, step 2 gives x values
// 0, 2 and 4.
spectre &Map(std::string_view name, const char *typX, double step) {
  spectre &m = *Workspace2D().slot(Workspace2D().NewSpectre(name, 3, 3, 1));
  m.typX = typX;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      m.at(i, j).x = i * step;
      m.at(i, j).y = j;
    }
  return m;
}

} // namespace

// At 1280 by 1024 the parser opens unminimised at (0, 401) with size 520 by 270. The log opens
// minimised and, once restored, takes 468 by 387 at the origin. Each operation dialog is 228 high,
// at least 230 wide and under 300, with its caption fully shown.
void MainWindowTest::initialGeometry() {
  Tprincipalform w;
  w.resize(1280, 1024);
  w.createStartupWindows();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QMdiSubWindow *parser = w.singleWindow("Parser");
  QVERIFY(!parser->isMinimized());
  QCOMPARE(parser->geometry(), QRect(0, 401, 520, 270));
  // Minimised at creation; restored, they take their own place and size.
  QMdiSubWindow *log = w.singleWindow("Log file");
  QVERIFY(log->isMinimized());
  log->showNormal();
  QCOMPARE(log->geometry(), QRect(0, 0, 468, 387));
  // The operation dialogs are 230 x 228, wider only where their caption needs it.
  for (const char *caption : {"2D spectra operations", "2D spectra scalar operations"}) {
    QMdiSubWindow *sub = w.singleWindow(caption);
    QVERIFY2(sub->isMinimized(), caption);
    sub->showNormal();
    QCOMPARE(sub->pos(), QPoint(0, 0));
    QCOMPARE(sub->height(), 228);
    QCOMPARE(CaptionShortfall(sub), 0);
    QVERIFY(sub->width() >= 230);
    QVERIFY(sub->width() < 300);
  }

  // The widening itself: a caption too long for the frame makes it just wide enough.
  auto *plain = new QLabel("x");
  plain->setWindowTitle("a caption far too long for a frame of this width");
  QMdiSubWindow *narrow = w.mdiArea()->addSubWindow(plain);
  narrow->resize(200, 100);
  narrow->show();
  QVERIFY(CaptionShortfall(narrow) > 0);
  // WidenToCaption grows the 200-wide frame just until no caption shortfall remains and keeps its
  // height of 100.
  WidenToCaption(narrow);
  QCOMPARE(CaptionShortfall(narrow), 0);
  QCOMPARE(narrow->height(), 100);
  w.confirmQuit = [] { return true; };
}

void MainWindowTest::warningsShowABoxAndTheCommandGoesOn() {
  // The two maps differ in X type (raw versus lambda) and in X step (1 versus 2), so concat2D
  // raises both warnings in that order. wc is deleted first, so the later IndexOf check sees a map
  // this command made.
  Map("wa", "raw", 1);
  Map("wb", "lambda", 2);
  Workspace2D().DeleteSpectre("wc");
  {
    Tprincipalform w;
    Runner run;
    const QStringList texts = AnswerBoxes([&] { run.ExecuteLine("concat2D[wa,wb,\"wc\"];", 0); });
    QCOMPARE(texts,
             QStringList({"X coordinate types not compatible", "X step sizes not compatible"}));
    QVERIFY(Workspace2D().IndexOf("wc") > 0); // the command went on

    w.confirmQuit = [] { return true; };
  }
  // Without the application window the warnings are log lines.
  std::vector<std::string> logged;
  // With a listener set, each warning arrives as a log line prefixed with "!! ".
  SetLogListener([&](std::string_view line) { logged.emplace_back(line); });
  Runner run;
  run.ExecuteLine("concat2D[wa,wb,\"wc\"];", 0);
  // Clearing the listener stops it from being called after logged goes out of scope.
  SetLogListener({});
  QVERIFY(std::find(logged.begin(), logged.end(), "!! X step sizes not compatible") !=
          logged.end());
}

void MainWindowTest::helpWithoutBrowserSaysSo() {
  Tprincipalform w;
  QUrl asked;
  // Returning false reports that no browser opened the page, which makes the window show a box
  // naming the URL.
  w.openUrl = [&](const QUrl &page) {
    asked = page;
    return false;
  };
  const QStringList texts = AnswerBoxes([&] { w.action("Help/Parser")->trigger(); });
  QVERIFY(!asked.isEmpty());
  QCOMPARE(texts.size(), 1);
  QVERIFY(texts[0].contains("No web browser"));
  QVERIFY(texts[0].contains(asked.toString()));
  w.confirmQuit = [] { return true; };
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
