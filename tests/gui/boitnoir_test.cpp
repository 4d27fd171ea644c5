/*
 * Tests the log window Tboitnoir, with its settings store redirected into a temporary folder that
 * also becomes the current directory. Before every test the stored settings and the MyData folder
 * are removed, so a window built then behaves as on a first run. The tests drive the window
 * through its line boxes, the Enter key and its buttons. Its dialogs are replaced by assigning the
 * function members chooseLogFile, askLogName and reportError. The tests then check the settings
 * keys, the window title, the lines written to the log file and the text shown. Two tests go
 * through the main window to open the log, and one checks the text input dialog.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "app/boitnoir.h"
#include "app/main_window.h"
#include "app/tenter_dlg.h"
#include "app/window_factories.h"
#include "model/log.h"

using namespace dravone::gui;

class BoitnoirTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  // Holds the directory current before the test case, because initTestCase moves into the
  // temporary folder and cleanupTestCase must move back.
  QString savedDir_;

  // Reaches the same user-scope store the window uses. Because of the setPath call in
  // initTestCase, it lives under tmp/config.
  static QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "QRT_programs");
  }
  QString path(const QString &rel) const { return tmp_.filePath(rel); }
  // Reads a file as lines with every CR removed and drops the one empty element left by a final
  // newline. An unopenable file gives an empty list; "a\r\nb\r\n" gives {"a", "b"}.
  static QStringList FileLines(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    QStringList lines = QString::fromUtf8(f.readAll()).remove('\r').split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
      lines.removeLast();
    return lines;
  }
  // Nothing is dropped here, so a shown text ending in a line break yields a last empty element.
  static QStringList ShownLines(const Tboitnoir &w) {
    return w.logText()->toPlainText().split('\n');
  }
  static void Enter(QLineEdit *box) { QTest::keyClick(box, Qt::Key_Return); }

private slots:
  // The settings path must be set before any window is built, so that every read and write of the
  // store lands in the temporary folder.
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("config"));
    savedDir_ = QDir::currentPath();
    QDir::setCurrent(tmp_.path());
  }
  void cleanupTestCase() { QDir::setCurrent(savedDir_); }
  // With an empty store, the next window has no stored folder or log name and picks its defaults.
  void init() {
    Store().clear();
    QDir(path("MyData")).removeRecursively();
  }

  // On a first run the window stores MyData under the current folder and the name logFile. It
  // creates the folder and starts the log with a time stamp line and an opening line.
  void firstRunCreatesSettingsFolderAndLog() {
    Tboitnoir w;
    QCOMPARE(Store().value("RepertoireManip").toString(), path("MyData"));
    QCOMPARE(Store().value("currentfile").toString(), QString("logFile"));
    const QString log = path("MyData/logFile.txt");
    QVERIFY(QFileInfo(path("MyData")).isDir());
    QCOMPARE(w.windowTitle(), log);
    QCOMPARE(w.fileNameBox()->text(), QString("logFile"));
    QCOMPARE(w.workDirBox()->text(), path("MyData"));
    QCOMPARE(QString::fromStdString(dravone::WorkDir()), path("MyData"));
    const QStringList lines = FileLines(log);
    QCOMPARE(lines.size(), 2);
    // The stamp is a date as dd/mm/yyyy, two spaces, then hh:mm:ss.
    QVERIFY(QRegularExpression("^\\d\\d/\\d\\d/\\d{4}  \\d\\d:\\d\\d:\\d\\d$")
                .match(lines[0])
                .hasMatch());
    QCOMPARE(lines[1], "ouverture de " + log);
    QCOMPARE(ShownLines(w), lines);
  }

  // Each window built on the same log appends its stamp and opening lines, so two constructions
  // leave four lines. The second window shows all of them.
  void secondRunKeepsFolderAndShowsEarlierLinesFirst() {
    Store().setValue("RepertoireManip", path("chosen"));
    Store().setValue("currentfile", "run");
    { Tboitnoir first; }
    Tboitnoir second;
    const QStringList lines = FileLines(path("chosen/run.txt"));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[3], "ouverture de " + path("chosen/run.txt"));
    QCOMPARE(ShownLines(second), lines);
    // characterCount includes the document's final paragraph separator, so minus one is the last
    // cursor position, meaning the view stands at the end.
    QCOMPARE(second.logText()->textCursor().position(),
             second.logText()->document()->characterCount() - 1);
  }

  void commentIsAppendedAndBoxEmptied() {
    Tboitnoir w;
    w.commentBox()->setText("sample changed");
    Enter(w.commentBox());
    QCOMPARE(w.commentBox()->text(), QString());
    QCOMPARE(FileLines(path("MyData/logFile.txt")).last(), QString("sample changed"));
    QCOMPARE(ShownLines(w).last(), QString("sample changed"));
  }

  // Enter in the name box opens MyData/other.txt and stores "other" as the current file.
  void fileNameEnterOpensThatLog() {
    Tboitnoir w;
    w.fileNameBox()->setText("other");
    Enter(w.fileNameBox());
    QCOMPARE(w.windowTitle(), path("MyData/other.txt"));
    QCOMPARE(Store().value("currentfile").toString(), QString("other"));
    QCOMPARE(ShownLines(w).size(), 2); // the display belongs to the new log only
  }

  // The returned path replaces the file dialog. Its folder becomes RepertoireManip and its base
  // name without ".txt" becomes currentfile.
  void openButtonStoresFolderAndOpensChosenLog() {
    Tboitnoir w;
    w.chooseLogFile = [this] { return path("data/run5/notes.txt"); };
    QTest::mouseClick(w.openButton(), Qt::LeftButton);
    QCOMPARE(Store().value("RepertoireManip").toString(), path("data/run5"));
    QCOMPARE(Store().value("currentfile").toString(), QString("notes"));
    QCOMPARE(w.windowTitle(), path("data/run5/notes.txt"));
    // Opening a log that does not exist creates it, folders included.
    QVERIFY(QFile::exists(path("data/run5/notes.txt")));

    // An empty path is read as a cancelled choice.
    w.chooseLogFile = [] { return QString(); }; // cancelled: nothing changes
    QTest::mouseClick(w.openButton(), Qt::LeftButton);
    QCOMPARE(w.windowTitle(), path("data/run5/notes.txt"));
  }

  // The lambda stands in for the name dialog and records the initial name it is offered, which is
  // the current one.
  void workDirEnterAsksNameThenOpensInThatFolder() {
    Tboitnoir w;
    QString offered;
    w.askLogName = [&](const QString &initial) -> std::optional<QString> {
      offered = initial;
      return QString("exp2");
    };
    w.workDirBox()->setText(path("exp"));
    Enter(w.workDirBox());
    QCOMPARE(offered, QString("logFile"));
    QCOMPARE(w.fileNameBox()->text(), QString("exp2"));
    QCOMPARE(Store().value("RepertoireManip").toString(), path("exp"));
    QCOMPARE(w.windowTitle(), path("exp/exp2.txt"));

    // Cancelled: the folder is still taken, with the name already in the box.
    w.askLogName = [](const QString &) { return std::optional<QString>(); };
    // A cancelled name question still switches to the new folder, keeping exp2 from the name box.
    w.workDirBox()->setText(path("exp3"));
    Enter(w.workDirBox());
    QCOMPARE(w.windowTitle(), path("exp3/exp2.txt"));
  }

  // A plain file named blocker makes blocker/sub impossible to create as a folder. The folder is
  // set in the store directly, so the next open uses it.
  void unwritableLogIsReported() {
    QFile blocker(path("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Tboitnoir w;
    QStringList errors;
    w.reportError = [&](const QString &m) { errors << m; };
    Store().setValue("RepertoireManip", path("blocker/sub"));
    w.fileNameBox()->setText("x");
    Enter(w.fileNameBox());
    // The failed open is reported once, through reportError, with the log's path in the message.
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains("blocker/sub/x.txt"));
    // The failed log is the current one: caption, name and text all tell of it.
    QCOMPARE(w.windowTitle(), path("blocker/sub/x.txt"));
    QCOMPARE(w.fileNameBox()->text(), QString("x"));
    QCOMPARE(w.logText()->toPlainText(), QString());
  }

  // The log is made read-only so that it can be read but not appended to.
  void unwritableExistingLogShowsItsContent() {
    QDir().mkpath(path("ro"));
    QFile old(path("ro/old.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier line\r\n");
    old.close();
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner));
    // Some accounts can still append despite the permission bits, so the test is skipped there.
    if (QFile(old.fileName()).open(QIODevice::Append))
      QSKIP("files stay writable for this user");
    Tboitnoir w;
    w.reportError = [](const QString &) {};
    Store().setValue("RepertoireManip", path("ro"));
    w.OpenLog("old");
    QCOMPARE(w.windowTitle(), path("ro/old.txt"));
    // The shown text keeps the file's final line break, hence the empty last element. Nothing new
    // was appended, since the file refused writes.
    QCOMPARE(ShownLines(w), QStringList({"earlier line", ""}));
  }

  // The 2000 lines are written before the main window exists, so the log window opens on a long
  // file. Its view must come up scrolled to the newest lines.
  void firstShowingShowsTheNewestLines() {
    Store().setValue("RepertoireManip", path("long"));
    QDir().mkpath(path("long"));
    QFile f(path("long/logFile.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int n = 0; n < 2000; ++n)
      f.write(QString("line %1\r\n").arg(n).toUtf8());
    f.close();

    Tprincipalform main;
    main.resize(1000, 800);
    main.createStartupWindows();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.action("Windows/Log file")->trigger();
    auto *log = qobject_cast<Tboitnoir *>(main.singleWindow("Log file")->widget());
    QScrollBar *bar = log->logText()->verticalScrollBar();
    // QTRY waits because layout and scrolling happen only as events are processed after the window
    // is shown.
    QTRY_VERIFY(bar->maximum() > 1000);
    QTRY_COMPARE(bar->value(), bar->maximum());
    const QTextBlock last = log->logText()->document()->lastBlock();
    QVERIFY(last.text().startsWith("ouverture de "));
    // Answers yes to any quit question the main window asks before it goes out of scope.
    main.confirmQuit = [] { return true; };
  }

  // Typing 40 characters leaves 30 in the box, so the edit keeps at most 30.
  void textInputDialogLooksAsExpected() {
    TenterDlg dlg("Entrez le nom", "abc");
    QCOMPARE(dlg.windowTitle(), QString("Text input"));
    QVERIFY(dlg.findChild<QLabel *>()->text() == "Entrez le nom");
    QCOMPARE(dlg.okButton()->text(), QString("OK"));
    QCOMPARE(dlg.cancelButton()->text(), QString("Annuler"));
    QCOMPARE(dlg.text(), QString("abc"));
    dlg.edit()->clear();
    QTest::keyClicks(dlg.edit(), QString(40, 'n'));
    QCOMPARE(dlg.text(), QString(30, 'n'));
  }

  // The startup windows include the log window minimized. The menu entry brings it back.
  void logFileMenuRestoresTheWindow() {
    Tprincipalform main;
    main.createStartupWindows();
    QAction *entry = main.action("Windows/Log file");
    QVERIFY(entry->isEnabled());
    QMdiSubWindow *sub = main.singleWindow("Log file");
    QVERIFY(sub && qobject_cast<Tboitnoir *>(sub->widget()));
    QVERIFY(sub->isMinimized());
    entry->trigger();
    QVERIFY(!sub->isMinimized());
  }
};

// QTEST_MAIN runs every private slot in turn. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(BoitnoirTest)
#include "boitnoir_test.moc"
