// The shared "Recent files" list and its menus.
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "app/main_window.h"
#include "app/recent_files.h"
#include "model/spectlist.h"

using namespace dravone;
using namespace dravone::gui;

// Each test starts with no "RecentFiles" entry in a settings folder of its own, so the list a test
// reads holds only the paths that test added.
class RecentFilesTest : public QObject {
  Q_OBJECT
  QTemporaryDir config_; // the per-user settings of this run
  // Only builds the paths named in the list; the one test that opens a file writes it here first,
  // and the others never create their files.
  QTemporaryDir dir_;

  QString file(int n) const { return dir_.filePath(QString("run%1.txt").arg(n)); }
  // Reads back each action's data, which holds the full path, so the check does not depend on how
  // the menu labels its entries.
  static QStringList entries(const QMenu &m) {
    QStringList out;
    for (const QAction *a : m.actions())
      out << a->data().toString();
    return out;
  }

private slots:
  void initTestCase() {
    // Pointing user-scope native settings at config_ before any QSettings is made keeps every test
    // away from the real per-user list.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
  }
  void init() { QSettings("QRT_programs", "Dravone").remove("RecentFiles"); }

  // Twelve additions against a limit of ten: files 1 and 2 fall off the end and the newest, 12,
  // comes first, so the expected list runs from 12 down to 3.
  void keepsTheTenMostRecentFirst() {
    for (int n = 1; n <= 12; ++n)
      AddRecentFile(file(n));
    QStringList expected;
    for (int n = 12; n >= 3; --n)
      expected << file(n);
    QCOMPARE(RecentFiles(), expected);
    // Opening a listed file again moves it first, without a second entry.
    AddRecentFile(file(7));
    QCOMPARE(RecentFiles().size(), 10);
    QCOMPARE(RecentFiles().first(), file(7));
    QCOMPARE(RecentFiles().count(file(7)), 1);
    // Relative paths are stored absolute.
    AddRecentFile("relative.txt");
    QCOMPARE(RecentFiles().first(), QFileInfo("relative.txt").absoluteFilePath());
  }

  // Both menus show the one shared list, but a menu attached before the additions shows them only
  // after RefreshRecentFilesMenu has run on it.
  void menusFollowTheSharedList() {
    QMenu first, second;
    QString opened;
    AttachRecentFilesMenu(&first, &first, [&](const QString &f) { opened = f; });
    AttachRecentFilesMenu(&second, &second, [](const QString &) {});
    QCOMPARE(first.actions().size(), 1); // "(none)", disabled
    QVERIFY(!first.actions().first()->isEnabled());
    AddRecentFile(file(1));
    AddRecentFile(file(2));
    RefreshRecentFilesMenu(&second); // what opening it does
    QCOMPARE(entries(second), (QStringList{file(2), file(1)}));
    RefreshRecentFilesMenu(&first);
    // Index 1 is file(1), because the newest, file(2), sits at index 0.
    first.actions().at(1)->trigger();
    QCOMPARE(opened, file(1));
  }

  void mainWindowOpensARecentFile() {
    Tprincipalform w;
    QString warned;
    w.showWarning = [&](const QString &t) { warned = t; };
    QVERIFY(w.recentFilesMenu());
    const QString curve = dir_.filePath("recent_curve.out");
    std::ofstream(curve.toStdString()) << "1 10\n2 20\n";
    AddRecentFile(curve);
    RefreshRecentFilesMenu(w.recentFilesMenu());
    w.recentFilesMenu()->actions().first()->trigger();
    QVERIFY(Workspace1D().find("recent_curve"));
    QCOMPARE(Workspace1D().find("recent_curve")->at(1).val, 20.0);
    // A file gone since is reported by name and leaves the list.
    const QString gone = dir_.filePath("gone.out");
    AddRecentFile(gone);
    // The failed open names the file in the warning and drops it from the list, leaving only
    // curve.
    QVERIFY(!w.openFile(gone));
    QVERIFY2(warned.contains("gone.out"), qPrintable(warned));
    QCOMPARE(RecentFiles(), QStringList{curve});
  }
};

QTEST_MAIN(RecentFilesTest)
#include "recent_files_test.moc"
