// Each of these windows, opened at the size it starts with, shows every
// control inside the window (none behind the frame, none needing a scroll
// bar), every caption whole and every number box wide enough for its number.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QtTest>

#include "app/main_window.h"
#include "app/window_factories.h"
#include "interp/list_windows.h"

using namespace dravone::gui;

namespace {

// Builds the label used in a problem line: the object name, or the class name when the widget has
// none, followed by the quoted caption for buttons and labels, so the report names the control as
// it appears on screen.
QString Name(const QWidget *w) {
  const QString text =
      w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
  if (const auto *b = qobject_cast<const QAbstractButton *>(w))
    return text + " \"" + b->text() + "\"";
  if (const auto *l = qobject_cast<const QLabel *>(w))
    return text + " \"" + l->text() + "\"";
  return text;
}

// Drops each ampersand that is followed by another character, so mnemonic markers take no width; a
// doubled pair keeps one ampersand, e.g. "Save && &Quit" becomes "Save & Quit".
QString Plain(QString caption) {
  caption.remove(QRegularExpression("&(?=[^&])"));
  return caption;
}

// Pixels a line edit leaves for its text (the frame and the edit's own
// margin of 2 pixels on each side).
int TextRoom(const QLineEdit *e) {
  // The frame is counted on both sides only when the edit has one, and the 4 is the 2-pixel inner
  // margin per side; e.g. width 80, frame 1, no text margins leaves 80 - 2 - 4 = 74 pixels.
  const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
  const QMargins m = e->textMargins();
  return e->width() - 2 * frame - 4 - m.left() - m.right();
}

// Only line edits whose trimmed text parses as a double are held to the width test; other text in
// line edits is never measured.
bool IsNumber(const QString &text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

// Walks the visible widget tree of one window and appends one line per fault to problems, which
// stays empty when everything fits; construct it with the window, call run, then read problems.
class LayoutCheck {
public:
  explicit LayoutCheck(QWidget *window) : window_(window) {}
  QStringList problems;

  void run() { walk(window_); }

private:
  // Depth first over direct children; a widget that the window would not show, or that is a window
  // of its own, is skipped together with everything under it.
  void walk(QWidget *parent) {
    for (QWidget *w : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisibleTo(window_) || w->isWindow())
        continue;
      // Each control is checked before its children, so a container that is too small is reported
      // as well as the controls it holds.
      check(w);
      // Composite controls lay out their own parts.
      if (!qobject_cast<QComboBox *>(w) && !qobject_cast<QAbstractSpinBox *>(w) &&
          !qobject_cast<QAbstractScrollArea *>(w) && !qobject_cast<QMenuBar *>(w))
        walk(w);
    }
  }

  // The window title and the widget's Name prefix every line, so the reports of several windows
  // stay apart.
  void problem(const QWidget *w, const QString &what) {
    problems << QString("%1 / %2: %3").arg(window_->windowTitle(), Name(w), what);
  }

  void check(QWidget *w) {
    // Only these kinds of control are measured; plain containers are only passed through by walk.
    const bool control = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
                         qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                         qobject_cast<QAbstractSpinBox *>(w) ||
                         qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QScrollBar *>(w) ||
                         qobject_cast<QMenuBar *>(w) || qobject_cast<QGroupBox *>(w);
    if (!control)
      return;
    // Inside its parent and inside the window, with some room of its own.
    const QRect inWindow(w->mapTo(window_, QPoint(0, 0)), w->size());
    // A control under 4 pixels either way is reported as squeezed and skips the position test;
    // otherwise its geometry must lie inside its parent and, mapped to window coordinates, inside
    // the window, which also catches a control clipped by a container further up.
    if (w->width() < 4 || w->height() < 4)
      problem(w, QString("squeezed to %1 x %2").arg(w->width()).arg(w->height()));
    else if (!w->parentWidget()->rect().contains(w->geometry()) ||
             !window_->rect().contains(inWindow))
      problem(w, "lies outside the visible area");
    const QFontMetrics fm(w->font());
    if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty()) {
      // The room is the contents rectangle less the label's own margin on every side.
      const QRect room = l->contentsRect().marginsRemoved(
          QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
      // A wrapped label is judged by the height it needs at its width, and rich text by its size
      // hint because tags take no width; plain text is measured line by line and must also fit one
      // text line in height.
      if (l->wordWrap()) {
        if (l->heightForWidth(l->width()) > l->height())
          problem(w, QString("wrapped caption needs %1 px high, has %2")
                         .arg(l->heightForWidth(l->width()))
                         .arg(l->height()));
      } else if (Qt::mightBeRichText(l->text())) {
        if (l->sizeHint().width() > l->width())
          problem(w, "caption cut");
      } else {
        int widest = 0;
        for (const QString &line : Plain(l->text()).split('\n'))
          widest = std::max(widest, fm.horizontalAdvance(line));
        if (widest > room.width() || fm.height() > room.height())
          problem(w, QString("caption needs %1 px, has %2").arg(widest).arg(room.width()));
      }
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty()) {
      // The larger of the bare text width and the size hint is used, so the style's padding around
      // the caption counts too.
      const int needed = std::max(fm.horizontalAdvance(Plain(b->text())), b->sizeHint().width());
      if (needed > b->width() || fm.height() > b->height())
        problem(w, QString("caption needs %1 px, has %2").arg(needed).arg(b->width()));
    }
    if (auto *g = qobject_cast<QGroupBox *>(w); g && !g->title().isEmpty()) {
      // The title is compared with the whole box width, with no allowance for the frame.
      if (fm.horizontalAdvance(Plain(g->title())) > g->width())
        problem(w, "title cut");
    }
    if (auto *e = qobject_cast<QLineEdit *>(w); e && IsNumber(e->text())) {
      // e.g. a number wider than the room TextRoom gives is reported with its text.
      if (fm.horizontalAdvance(e->text()) > TextRoom(e))
        problem(w, "number \"" + e->text() + "\" shown in part");
    }
    // A spin box is as wide as the longest number of its range.
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w); s && s->sizeHint().width() > s->width())
      problem(w, QString("needs %1 px, has %2").arg(s->sizeHint().width()).arg(s->width()));
    // Each visible menu must have its geometry inside the bar; one laid out past the bar's edge is
    // reported.
    if (auto *m = qobject_cast<QMenuBar *>(w)) {
      for (QAction *a : m->actions())
        if (a->isVisible() && !m->rect().contains(m->actionGeometry(a)))
          problem(w, "menu \"" + a->text() + "\" hidden");
    }
  }

  QWidget *window_;
};

} // namespace

// All test functions share one main window made in initTestCase; the child windows each row opens
// stay open, minimised.
class WindowLayoutTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Tprincipalform> main_;

  // A failing check ends only this helper, not its caller; the test is still marked as failed.
  void checkShown(QWidget *window, const QSize &start) {
    QVERIFY(window);
    QCOMPARE(window->size(), start);
    LayoutCheck check(window);
    check.run();
    QVERIFY2(check.problems.isEmpty(), qPrintable(check.problems.join('\n')));
  }

private slots:
  void initTestCase() {
    main_ = std::make_unique<Tprincipalform>();
    main_->createStartupWindows();
    // A fixed 1600 x 1000 main window gives the child windows the same room on every run.
    main_->resize(1600, 1000);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
  }
  void cleanupTestCase() { main_.reset(); }

  // An invalid QSize() means no start size is checked for that entry, only its captions and
  // layout.
  void childWindowsAtTheirStartSizes_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QSize>("frame"); // the size of the child window with its title bar
    QTest::newRow("editor") << "EditData" << QSize(520, 270);
    QTest::newRow("log") << "Log file" << QSize(468, 387);
    QTest::newRow("KSL options") << "KSL options" << QSize();
    QTest::newRow("operations") << "2D spectra operations" << QSize(230, 228);
    QTest::newRow("scalar operations") << "2D spectra scalar operations" << QSize(230, 228);
    QTest::newRow("resolution") << "Resolution" << QSize(169, 253);
    QTest::newRow("zoning") << "Zonage" << QSize(520, 270);
    QTest::newRow("script") << "Parser" << QSize(520, 270);
    QTest::newRow("image viewer") << "ImageView" << QSize();
  }
  void childWindowsAtTheirStartSizes() {
    QFETCH(QString, entry);
    QFETCH(QSize, frame);
    // The window is restored by its entry name and given a short wait, so its layout has settled
    // before it is measured.
    main_->restoreWindow(entry);
    QMdiSubWindow *sub = main_->singleWindow(entry);
    QVERIFY(sub);
    QTest::qWait(20);
    // A window may start wider than its given size to show its whole caption.
    if (frame.isValid()) {
      // The height must match exactly; the width may only exceed the given one when the widget
      // sets kWholeCaption.
      QCOMPARE(sub->height(), frame.height());
      QVERIFY(sub->width() == frame.width() ||
              (sub->widget()->property(kWholeCaption).toBool() && sub->width() > frame.width()));
    }
    QCOMPARE(CaptionShortfall(sub), 0);
    // The inner widget is checked, not the sub-window with its title bar.
    LayoutCheck check(sub->widget());
    check.run();
    // Minimised before the verdict, so it is out of the way even when the verdict fails and
    // returns.
    sub->showMinimized();
    QVERIFY2(check.problems.isEmpty(), qPrintable(check.problems.join('\n')));
  }

  void listWindowsAtTheirStartSizes() {
    auto *variables = main_->findChild<TVariablesListeForm *>();
    auto *functions = main_->findChild<Tfunctionslisteform *>();
    // Both list windows are children of the main window but are shown and waited for on their own.
    for (QWidget *w : {static_cast<QWidget *>(variables), static_cast<QWidget *>(functions)}) {
      QVERIFY(w);
      w->show();
      QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    checkShown(variables, QSize(192, 480));
    checkShown(functions, QSize(270, 480));
    // Hiding happens even after a failed checkShown, since a failure there only ends the helper.
    variables->hide();
    functions->hide();
  }

  // Checks the main window itself, menu bar included; scroll areas are checked but not entered.
  void mainWindowMenus() {
    LayoutCheck check(main_.get());
    check.run();
    QVERIFY2(check.problems.isEmpty(), qPrintable(check.problems.join('\n')));
  }
};

QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
