/*
 * Drives a tmultimemo multi-page text editor through its menus, page selector, file hooks, search
 * and global commands, and checks the results through its accessors. Before each test, init builds
 * a fresh memo with ten pages. It routes showWarning and showError into the warnings and errors
 * lists, so messages are collected instead of shown. File dialogs are replaced in the same way by
 * chooseOpenFile and chooseSaveFile lambdas that return a path the test controls. Editor text is
 * stored into a page only when that page is left, so tests switch pages before reading pageLines.
 */
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "interp/multimemo.h"

using dravone::gui::tmultimemo;

namespace {
// Flattens a menu into its action texts, with "-" for each separator, so that the expected lists
// also show where the separators sit.
QStringList Titles(const QMenu *menu) {
  QStringList t;
  for (const QAction *a : menu->actions())
    t << (a->isSeparator() ? QString("-") : a->text());
  return t;
}
} // namespace

class MultimemoTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tmultimemo> memo;
  // Collects the texts sent to the memo's showWarning and showError hooks; init clears both so
  // each test sees only its own messages.
  QStringList warnings, errors;

private slots:
  void init() {
    memo = std::make_unique<tmultimemo>();
    // Ten pages are the starting count; pageChangeStoresThePageLeft relies on it when page 11 is
    // refused.
    memo->setMaxvalue(10);
    warnings.clear();
    errors.clear();
    memo->showWarning = [this](const QString &t) { warnings << t; };
    memo->showError = [this](const QString &t) { errors << t; };
  }
  // Destroying the memo after each test keeps its pages and hooks out of the next test.
  void cleanup() { memo.reset(); }

  void menusHoldTheirEntries() {
    QCOMPARE(Titles(memo->popupMenu()), QStringList({"&Fichier", "&Edition", "&Global"}));
    // Each top-level action carries a submenu; indexes 0 to 2 follow the order of the titles
    // checked just above.
    const QList<QAction *> subs = memo->popupMenu()->actions();
    QCOMPARE(Titles(subs[0]->menu()),
             QStringList({"&Nouveau", "&ouvrir...", "&Insérer...", "&Enregistrer",
                          "&Enregistrer sous...", "-", "&Imprimer",
                          "&Configuration de l'impression..."}));
    QCOMPARE(Titles(subs[1]->menu()), QStringList({"&Défaire", "-", "&Couper", "Co&pier", "C&oller",
                                                   "-", "C&hercher...", "Re&mplacer..."}));
    QCOMPARE(Titles(subs[2]->menu()),
             QStringList({"&Effacer tout", "&Chercher..", "&Sauver tout"}));
  }

  void pageCountStaysWithinOneToNineteen() {
    // Pairs of requested and kept page counts: anything below 1 becomes 1 and anything above 19
    // becomes 19, so -3 gives 1 and 20 gives 19; the spin box maximum always matches.
    const std::pair<int, int> cases[] = {{0, 1}, {-3, 1}, {7, 7}, {19, 19}, {20, 19}, {99, 19}};
    for (const auto &[given, kept] : cases) {
      memo->setMaxvalue(given);
      QCOMPARE(memo->maxvalue(), kept);
      QCOMPARE(memo->pageSelector()->maximum(), kept);
    }
    // "&Nouveau" adds a page up to 19 and shows the last one.
    memo->setMaxvalue(18);
    // From 18 pages, newPage grows the count to 19 and shows the new last page.
    memo->newPage();
    QCOMPARE(memo->maxvalue(), 19);
    QCOMPARE(memo->activepage(), 19);
    memo->setActivepage(3);
    // At the 19-page limit, newPage adds nothing but still jumps to the last page, here from page
    // 3 to page 19.
    memo->newPage();
    QCOMPARE(memo->maxvalue(), 19);
    QCOMPARE(memo->activepage(), 19);
  }

  void pageChangeStoresThePageLeft() {
    memo->editor()->setPlainText("a=1;\nb=2;");
    QVERIFY(memo->pageLines(1).isEmpty()); // stored only when left
    // Setting the spin box value alone switches pages. The editor text is split at newlines into
    // page 1's lines, and page 2's empty text is loaded.
    memo->pageSelector()->setValue(2);
    QCOMPARE(memo->activepage(), 2);
    QCOMPARE(memo->pageLines(1), QStringList({"a=1;", "b=2;"}));
    QCOMPARE(memo->editor()->toPlainText(), QString());
    memo->editor()->setPlainText("second");
    // setActivepage takes the same path: page 2's text is stored, and page 1's lines are joined
    // with "\n" back into the editor.
    memo->setActivepage(1);
    QCOMPARE(memo->editor()->toPlainText(), QString("a=1;\nb=2;"));
    QCOMPARE(memo->pageLines(2), QStringList({"second"}));
    memo->setActivepage(11); // beyond maxvalue: ignored
    QCOMPARE(memo->activepage(), 1);
  }

  void pageNamesFromFiles() {
    // PageNameOf keeps the file name up to its first dot ("scan.old.seq" gives "scan") and cuts it
    // to 25 characters, as the last case shows.
    const std::pair<const char *, const char *> cases[] = {
        {"/data/scan.old.seq", "scan"},
        {"/data/run1.seq", "run1"},
        {"/data/noext", "noext"},
        {"/d/abcdefghijklmnopqrstuvwxyz0123.seq", "abcdefghijklmnopqrstuvwxy"},
    };
    for (const auto &[path, name] : cases)
      QCOMPARE(tmultimemo::PageNameOf(path), QString(name));
  }

  void openSaveAndSaveAsNameThePage() {
    QTemporaryDir dir;
    const QString scan = dir.path() + "/scan.old.seq";
    QFile f(scan);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // CRLF line ends are written here; after opening, the editor holds "\n" breaks and no trailing
    // break.
    f.write("x=1;\r\ny=2;\r\n");
    f.close();
    QString chosen = scan;
    int saveDialogs = 0;
    // Both lambdas capture chosen by reference, so they return whatever path it holds when called;
    // saveDialogs counts how many times a save dialog would have appeared.
    memo->chooseOpenFile = [&] { return chosen; };
    memo->chooseSaveFile = [&] {
      ++saveDialogs;
      return chosen;
    };
    QCOMPARE(memo->nameLabel()->text(), QString("inconnu"));
    QVERIFY(memo->openFile());
    QCOMPARE(memo->editor()->toPlainText(), QString("x=1;\ny=2;"));
    QCOMPARE(memo->nameLabel()->text(), QString("scan"));
    // openFile records the path for page 1, next to the page name taken from it.
    QCOMPARE(memo->pagePath(1), scan);

    // A page never saved asks for a file; after that "&Enregistrer" writes in place.
    memo->setActivepage(2);
    memo->editor()->setPlainText("z=3;");
    chosen = dir.path() + "/run1.seq";
    // Page 2 has no path yet, so save asks once through chooseSaveFile and names the page from the
    // chosen file.
    QVERIFY(memo->save());
    QCOMPARE(saveDialogs, 1);
    QCOMPARE(memo->nameLabel()->text(), QString("run1"));
    memo->editor()->setPlainText("z=4;");
    // The second save writes to page 2's stored path without asking; the file holds the text
    // followed by one "\n".
    QVERIFY(memo->save());
    QCOMPARE(saveDialogs, 1);
    QFile saved(chosen);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("z=4;\n"));

    // Insert replaces the selection with the file's text.
    chosen = scan;
    memo->editor()->selectAll();
    // Unlike openFile, the inserted text keeps a trailing "\n" in the editor.
    QVERIFY(memo->insertFile());
    QCOMPARE(memo->editor()->toPlainText(), QString("x=1;\ny=2;\n"));

    // A file that cannot be read leaves the page as it was.
    chosen = dir.path() + "/absent.seq";
    // An unreadable file makes openFile return false and report exactly one error naming the file;
    // page 2 keeps the name "run1".
    QVERIFY(!memo->openFile());
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains("absent.seq"));
    QCOMPARE(memo->nameLabel()->text(), QString("run1"));
    // A cancelled dialog does nothing.
    chosen.clear();
    // An empty path from the hook counts as a cancel: false, and no new error.
    QVERIFY(!memo->openFile());
    QCOMPARE(errors.size(), 1);
  }

  void searchWrapsOnceThenReportsAMiss() {
    // The search ignores case: "alpha" matches "Alpha" at position 0 and "ALPHA" at position 11.
    memo->editor()->setPlainText("Alpha beta\nALPHA gamma");
    memo->showFind();
    QVERIFY(memo->findNext("alpha"));
    QCOMPARE(memo->editor()->textCursor().selectedText(), QString("Alpha"));
    // lastHit is 5, the end of the first match (start 0 plus length 5), which is where the next
    // search begins.
    QCOMPARE(memo->lastHit(), 5);
    QVERIFY(memo->findNext("alpha"));
    QCOMPARE(memo->editor()->textCursor().selectionStart(), 11);
    // No match follows position 16, so the search restarts once from the start and hits position 0
    // again, with no warning.
    QVERIFY(memo->findNext("alpha")); // from the end: wraps to the start
    QCOMPARE(memo->editor()->textCursor().selectionStart(), 0);
    QVERIFY(warnings.isEmpty());

    // A miss even after wrapping returns false, gives the single warning and hides the find
    // dialog.
    QVERIFY(!memo->findNext("delta"));
    QCOMPARE(warnings, QStringList({"Chaîne non trouvée"}));
    QVERIFY(!memo->findDialog()->isVisible());
  }

  void globalEntriesClearAndCopyEveryPage() {
    memo->setMaxvalue(2);
    memo->editor()->setPlainText("one");
    memo->setActivepage(2);
    memo->editor()->setPlainText("two\nthree");
    // The page shown is copied with its newest text.
    const QString expected = " \nFichier 1 : \n \none\n \nFichier 1 : \n \ntwo\nthree";
    // For each page, the text is a header block followed by its lines. Page 2 contributes the
    // editor's current text, which has not yet been stored.
    QCOMPARE(memo->copyAllToClipboard(), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // clearAll empties the editor, clears page 1's stored lines and resets its name to "inconnu".
    memo->clearAll();
    QCOMPARE(memo->editor()->toPlainText(), QString());
    QVERIFY(memo->pageLines(1).isEmpty());
    QCOMPARE(memo->pageName(1), QString("inconnu"));
  }
};

// QTEST_MAIN creates the application object that the widgets and the clipboard need.
QTEST_MAIN(MultimemoTest)
#include "multimemo_test.moc"
