#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

#include "app/main_window.h"
#include "app/notifications.h"
#include "model/spectlist.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// Counts the refresh notifications a window receives.
class RefreshCounter : public QObject {
public:
  explicit RefreshCounter(QObject *watched) { watched->installEventFilter(this); }
  int count = 0;

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == eventType(kRefresh))
      ++count;
    return false;
  }
};

} // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
private slots:
  void menusCarryEveryCaption();
  void startupSeedsWorkspaces();
  void extraWindowRegistryIsLimitedToFour();
  void refresh1DReachesOnlyGraph1DChildren();
  void refreshAllReachesEveryChild();
  void answeringNoKeepsEverything();
  void singleWindowCloseMinimises();
};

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
  // A window that does not exist yet keeps its entry, disabled.
  QVERIFY(!w.action("Windows/EditData")->isEnabled());
  QVERIFY(w.action("Windows/New/1D")->isEnabled());
}

void MainWindowTest::startupSeedsWorkspaces() {
  Tprincipalform w;
  QVERIFY(Workspace2D().IndexOf("ACUP") > 0);
  QVERIFY(Workspace1D().IndexOf("PV") > 0);
  QVERIFY(Workspace3D().IndexOf("data3D") > 0);
}

void MainWindowTest::extraWindowRegistryIsLimitedToFour() {
  Tprincipalform w;
  for (int n = 0; n < 5; ++n)
    w.action("Windows/New/1D")->trigger();
  QCOMPARE(w.extraCount1D(), 4);
  QCOMPARE(w.mdiArea()->subWindowList().size(), 4);

  // Deleting one does not free its slot for the rest of the run.
  QMdiSubWindow *first = w.mdiArea()->subWindowList().first();
  w.mdiArea()->setActiveSubWindow(first);
  w.action("Windows/Delete")->trigger();
  QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 3);
  QVERIFY(w.newExtra1D() == nullptr);
  QCOMPARE(w.extraCount1D(), 4);

  QVERIFY(w.newExtra2D() != nullptr);
  QCOMPARE(w.extraCount2D(), 1);
}

void MainWindowTest::refresh1DReachesOnlyGraph1DChildren() {
  Tprincipalform w;
  RefreshCounter g1(w.newExtra1D());
  auto *g2 = static_cast<PlaceholderPlot *>(w.newExtra2D());
  auto *other = new PlaceholderPlot("Graph1D copy");
  w.mdiArea()->addSubWindow(other);
  Notify(&w, kRefresh1D);
  QCOMPARE(g1.count, 1);
  QCOMPARE(g2->refreshCount(), 0);
  QCOMPARE(other->refreshCount(), 0);
}

void MainWindowTest::refreshAllReachesEveryChild() {
  Tprincipalform w;
  RefreshCounter g1(w.newExtra1D());
  auto *g2 = static_cast<PlaceholderPlot *>(w.newExtra2D());
  Notify(&w, kRefreshAll);
  QCOMPARE(g1.count, 1);
  QCOMPARE(g2->refreshCount(), 1);
}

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

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
