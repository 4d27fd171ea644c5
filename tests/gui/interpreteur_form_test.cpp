/*
 * Drives the script interpreter form through Qt Test. Each test gets a fresh form whose
 * message-box hook is swapped for a recorder, then checks the controls, status label, window title
 * and parser variables. A run advances one program line per timer tick. Most tests call tick() by
 * hand so every step is deterministic, and only one lets the 200 ms timer run on its own. The
 * cases cover stop and continue, line and evaluator errors, the one-line command box, running a
 * selection, include files, opening sequence files with mixed line ends, the list-window entries,
 * and the form inside the main window.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <QAction>
#include <QMdiSubWindow>

#include "app/main_window.h"
#include "interp/expression_parser.h"
#include "interp/interpreteur_form.h"

using dravone::gui::Tinterpreteurform;

// Holds one form per test: init and cleanup bracket every test slot, so no run, variable or
// recorded box carries into the next test.
class InterpreteurFormTest : public QObject {
  Q_OBJECT

  struct Box {
    // One message the form asked to show, kept in the order it was asked.
    QString title, text;
  };

  // Held by unique_ptr so cleanup can destroy the form and init can build a new one.
  std::unique_ptr<Tinterpreteurform> form;
  // Filled only by the showMessage hook set in init; tests count its entries to count errors.
  QList<Box> boxes;

  // Looks a control up by object name; qFatal ends the whole run instead of returning null, so
  // callers can use the pointer directly.
  template <class T> T *child(const char *name) {
    T *w = form->findChild<T *>(name);
    if (!w)
      qFatal("missing control %s", name);
    return w;
  }
  QString status() { return child<QLabel>("ScriptStatus")->text(); }
  // Script lines assign lower-case names such as b=a+1, and these tests read them back in upper
  // case as "B".
  double var(const char *name) { return form->runner().Parser1().variableValue(name); }
  // A real mouse click, so the button's clicked handler runs as it would for a user.
  void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }

private slots:
  // The recorder replaces the form's own message box, so no modal dialog stops a test waiting for
  // input.
  void init() {
    form = std::make_unique<Tinterpreteurform>();
    boxes.clear();
    form->showMessage = [this](const QString &title, const QString &text) {
      boxes.push_back({title, text});
    };
  }
  void cleanup() { form.reset(); }

  void initialState() {
    QCOMPARE(form->windowTitle(), QString("Parser"));
    QCOMPARE(status(), QString("Paused"));
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QString("Edit1"));
    QCOMPARE(child<QPushButton>("ScriptExecuteSelectionButton")->text(),
             QString("ExecuteSelection"));
    QCOMPARE(form->timer()->interval(), 200);
    QVERIFY(!form->timer()->isActive());
    QCOMPARE(var("X"), 10.0);
    QCOMPARE(form->editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
  }

  // The three lines are "a=1;", a comment line and "b=a+1;". Tick 1 runs a=1 and shows it in the
  // title. Tick 2 passes over the comment and runs b, so B becomes 2. Tick 3 finds no line left,
  // so it resets title and status and stops the timer.
  void executeRunsOneLinePerTick() {
    form->editor()->setPlainText("a=1;\n;comment\nb=a+1;");
    click("ScriptExecuteButton");
    QCOMPARE(status(), QString("Running..."));
    QVERIFY(form->timer()->isActive());
    form->tick();
    QCOMPARE(form->windowTitle(), QString("séq : a=1;"));
    // Only the first line has run, so B still has its initial 0.
    QCOMPARE(var("B"), 0.0);
    form->tick(); // skips the comment
    QCOMPARE(var("B"), 2.0);
    form->tick();
    QCOMPARE(form->windowTitle(), QString("pas de séquence en cours"));
    QCOMPARE(status(), QString("Paused"));
    QVERIFY(!form->timer()->isActive());
  }

  // Two lines plus the finishing tick at 200 ms each end well inside the 3000 ms limit.
  void theTimerDrivesTheRun() {
    form->editor()->setPlainText("a=5;\nb=6;");
    click("ScriptExecuteButton");
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Paused"), 3000);
    QCOMPARE(var("B"), 6.0);
  }

  // After one tick, Stop halts the timer and resets status and title. A tick while stopped runs
  // nothing, so B stays 0. Continue restarts the timer at the next unrun line, so one tick then
  // runs b=2.
  void stopAndContinue() {
    form->editor()->setPlainText("a=1;\nb=2;\nc=3;");
    click("ScriptExecuteButton");
    form->tick();
    click("ScriptStopButton");
    QVERIFY(!form->timer()->isActive());
    QCOMPARE(status(), QString("Paused"));
    QCOMPARE(form->windowTitle(), QString("pas de séquence en cours"));
    form->tick();
    QCOMPARE(var("B"), 0.0);
    click("ContinueButton");
    QVERIFY(form->timer()->isActive());
    QCOMPARE(status(), QString("Paused")); // Continue leaves the status text
    form->tick();
    QCOMPARE(var("B"), 2.0);
  }

  void lineErrorPausesShowsItAndContinueRetries() {
    form->editor()->setPlainText("a=1;\nnosuch[1];\nb=2;");
    click("ScriptExecuteButton");
    form->tick();
    form->tick();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QString("fonction non valide à la ligne 1:nosuch[1];"));
    QVERIFY(!form->timer()->isActive());
    QCOMPARE(form->runner().CurrentLine(), 1);
    click("ContinueButton");
    form->tick();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(form->runner().CurrentLine(), 1);
  }

  // An evaluator error gives a titled box whose body repeats the title. X reads 0 afterwards, not
  // the preset 10 seen in initialState. Unlike a line error, Continue then goes on to the next
  // line, y=1.
  void evaluatorErrorBox() {
    form->editor()->setPlainText("x=2+;\ny=1;");
    click("ScriptExecuteButton");
    form->tick();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].title.startsWith("Error parsing expression:"));
    // The message is in the body too: a title bar may cut it.
    QVERIFY(boxes[0].text.startsWith("erreur"));
    QVERIFY(boxes[0].text.contains(boxes[0].title));
    QVERIFY(!form->timer()->isActive());
    QCOMPARE(var("X"), 0.0);
    click("ContinueButton");
    form->tick();
    QCOMPARE(var("Y"), 1.0);
  }

  void commandBoxRunsAtOnce() {
    auto *edit = child<QLineEdit>("Edit1");
    edit->setText("zz=4*2");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), QString("zz=4*2;"));
    QCOMPARE(var("ZZ"), 8.0);
    edit->setText("=5;");
    QTest::keyClick(edit, Qt::Key_Enter);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QString("variable non valide à la ligne 1:=5;"));
  }

  // "a=1;\n" takes positions 0 to 4, so selecting 5 to 14 covers exactly the last two lines. Only
  // those two become program lines, and A is never assigned.
  void executeSelectionRunsTheSelectedLines() {
    form->editor()->setPlainText("a=1;\nb=2;\nc=3;");
    QTextCursor c = form->editor()->textCursor();
    c.setPosition(5);
    c.setPosition(14, QTextCursor::KeepAnchor); // "b=2;\nc=3;"
    form->editor()->setTextCursor(c);
    click("ScriptExecuteSelectionButton");
    QCOMPARE(form->runner().ProgramLines().size(), std::size_t{2});
    form->tick();
    form->tick();
    QCOMPARE(var("A"), 0.0);
    QCOMPARE(var("C"), 3.0);
  }

  // Inside the main window the form sits in a sub-window found by the caption "Parser". Its menu
  // entry restores the sub-window from minimised. The form's title text, here the line just run,
  // shows on the sub-window frame.
  void mainWindowRestoresItAndShowsTheLineRun() {
    dravone::gui::Tprincipalform main;
    main.createStartupWindows();
    QMdiSubWindow *sub = main.singleWindow("Parser");
    QVERIFY(sub);
    QVERIFY(main.action("Windows/Parser")->isEnabled());
    auto *parser = qobject_cast<Tinterpreteurform *>(sub->widget());
    QVERIFY(parser);
    sub->showMinimized();
    main.action("Windows/Parser")->trigger();
    QVERIFY(!sub->isMinimized());
    parser->editor()->setPlainText("a=1;");
    parser->executeAll();
    parser->tick();
    QCOMPARE(sub->windowTitle(), QString("séq : a=1;"));
  }

  void listEntriesWaitForTheirWindows() {
    // Finds a menu entry by its exact caption; "suivi " keeps its trailing space.
    auto entry = [this](const QString &caption) {
      for (QAction *a : form->findChildren<QAction *>())
        if (a->text() == caption)
          return a;
      qFatal("missing entry");
    };
    // These entries stay disabled until their window is set; "fonctions du programme" is on from
    // the start.
    for (const char *c : {"suivi ", "variables", "fonctions mathématiques"})
      QVERIFY2(!entry(c)->isEnabled(), c);
    QVERIFY(entry("fonctions du programme")->isEnabled());

    QWidget variables, functions;
    form->setVariableListWindow(&variables);
    QVERIFY(entry("suivi ")->isEnabled());
    QVERIFY(entry("variables")->isEnabled());
    QVERIFY(!entry("fonctions mathématiques")->isEnabled());
    form->setFunctionListWindow(&functions);
    QVERIFY(entry("fonctions mathématiques")->isEnabled());

    // Counts calls to the variablesChanged hook.
    int refreshed = 0;
    form->variablesChanged = [&] { ++refreshed; };
    // "suivi " only shows the variable window. "variables" toggles it and refreshes only when it
    // goes from hidden to shown. "fonctions mathématiques" toggles the function window.
    entry("suivi ")->trigger(); // shows without refreshing
    QVERIFY(variables.isVisible());
    QCOMPARE(refreshed, 0);
    entry("variables")->trigger(); // shown: hides
    QVERIFY(!variables.isVisible());
    entry("variables")->trigger(); // hidden: refreshes and shows
    QVERIFY(variables.isVisible());
    QCOMPARE(refreshed, 1);
    entry("fonctions mathématiques")->trigger();
    QVERIFY(functions.isVisible());
    entry("fonctions mathématiques")->trigger();
    QVERIFY(!functions.isVisible());
  }

  // "inc=absent;" asks for absent.seq from the sequence folder. With that folder unreadable, the
  // run never starts: one box names the file, the timer stays off and the status stays Paused.
  void missingIncludeDoesNotStart() {
    dravone::SetSequenceFolder("/nonexistent-dravone-folder");
    form->editor()->setPlainText("inc=absent;");
    click("ScriptExecuteButton");
    dravone::SetSequenceFolder("");
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].text.contains("absent.seq"));
    QVERIFY(!form->timer()->isActive());
    QCOMPARE(status(), QString("Paused"));
  }

  // A sequence file from any editor opens as its lines; a folder or a missing
  // file shows the error box and leaves the editor as it was.
  void openSequenceReadsEveryLineEndAndRefusesFolders() {
    // The directory and everything in it are removed when it goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("mac.seq");
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // Leading bytes before the text, then lines ended by CR, CRLF and CR. The expected editor
      // text has none of the leading bytes, one line per ending, and no empty last line.
      f.write("\xEF\xBB\xBF"
              "a=1;\rb=a+1;\r\nc=b*3;\r");
    }
    QVERIFY(form->openSequence(file));
    QCOMPARE(form->editor()->toPlainText(), QString("a=1;\nb=a+1;\nc=b*3;"));
    // Three lines need four ticks, and the fifth is spare; C = (1+1)*3 = 6.
    form->executeAll();
    for (int n = 0; n < 5; ++n)
      form->tick();
    QCOMPARE(var("C"), 6.0);
    QVERIFY(boxes.isEmpty());

    // A directory named like a sequence file and a name with no file behind it both fail the same
    // way: false, one "Cannot open file" box naming it, and the editor text kept.
    QVERIFY(QDir(dir.path()).mkdir("folder.seq"));
    for (const char *name : {"folder.seq", "absent.seq"}) {
      boxes.clear();
      QVERIFY(!form->openSequence(dir.filePath(name)));
      QCOMPARE(boxes.size(), 1);
      QVERIFY(boxes[0].text.startsWith("Cannot open file"));
      QVERIFY(boxes[0].text.contains(name));
      QCOMPARE(form->editor()->toPlainText(), QString("a=1;\nb=a+1;\nc=b*3;"));
    }
  }

  // Text typed or pasted with lone CR line ends runs every line.
  void editorTextWithLoneCrRunsEveryLine() {
    // Two lines need three ticks, and four are given; B = 2*5 = 10.
    form->editor()->setPlainText("a=2;\rb=a*5;");
    form->executeAll();
    for (int n = 0; n < 4; ++n)
      form->tick();
    QCOMPARE(var("B"), 10.0);
  }
};

// Builds the test application's main, which runs every private slot in order. The moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(InterpreteurFormTest)
#include "interpreteur_form_test.moc"
