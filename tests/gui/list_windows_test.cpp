/*
 * Tests the variable and function list windows built on the expression parser. The variable grid
 * has one header row, then one row per name in parser.variableNames() order, each with its value
 * formatted as text. RefreshVariables rebuilds those rows from the parser. The script window keeps
 * a hidden variable list that refreshes after each command. The function grid puts one-argument
 * and two-argument names in separate columns.
 */
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "app/window_factories.h"
#include "interp/expression_parser.h"
#include "interp/interpreteur_form.h"
#include "interp/list_windows.h"

using dravone::ExpressionParser;
using dravone::gui::Tfunctionslisteform;
using dravone::gui::TVariablesListeForm;

namespace {
// Returns an empty string for a cell with no item, so rows past a shorter column compare as empty.
QString Cell(const QTableWidget *g, int row, int column) {
  const QTableWidgetItem *item = g->item(row, column);
  return item ? item->text() : QString();
}
} // namespace

class ListWindowsTest : public QObject {
  Q_OBJECT
private slots:
  // The grid is rebuilt only by RefreshVariables; the row count is always the name count plus the
  // header.
  void variableRowsInSortedOrderWithTheirValues() {
    ExpressionParser parser;
    TVariablesListeForm list(parser);
    QCOMPARE(list.windowTitle(), QString("liste des variables "));
    const QTableWidget *g = list.grid();
    QCOMPARE(g->rowCount(), static_cast<int>(parser.variableNames().size()) + 1);
    QCOMPARE(Cell(g, 0, 0), QString("variable"));
    QCOMPARE(Cell(g, 0, 1), QString("valeur"));

    parser.assignVariable("total", 2);
    parser.assignVariable("pi4", 0.7853981633974483);
    parser.assignVariable("big", 1e20);
    list.RefreshVariables();
    const std::vector<std::string> names = parser.variableNames();
    QCOMPARE(g->rowCount(), static_cast<int>(names.size()) + 1);
    // Row r shows names[r - 1] because row 0 is the header.
    for (int r = 1; r < g->rowCount(); ++r)
      QCOMPARE(Cell(g, r, 0), QString::fromStdString(names[static_cast<std::size_t>(r - 1)]));
    // Values keep 15 significant digits, so pi/4 shows as 0.785398163397448 and 1e20 as "1e+20".
    // Names are shown upper case, and the preset A shows 0.
    const QHash<QString, QString> shown = {
        {"TOTAL", "2"}, {"PI4", "0.785398163397448"}, {"BIG", "1e+20"}, {"A", "0"}};
    for (int r = 1; r < g->rowCount(); ++r)
      if (shown.contains(Cell(g, r, 0)))
        QCOMPARE(Cell(g, r, 1), shown[Cell(g, r, 0)]);
  }

  // Long values read whole in their cells, inside the window: it widens
  // rather than need a sideways scroll.
  void longValuesShowWhole() {
    ExpressionParser parser;
    TVariablesListeForm list(parser);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    parser.assignVariable("pi", 3.141592653589793);
    parser.assignVariable("tiny", -1.23456789012345e-100);
    list.RefreshVariables();
    QTableWidget *g = list.grid();
    // Leaves room for the focus frame's horizontal margin plus one pixel on each side of the cell
    // text.
    const int margin = 2 * (g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1);
    for (int r = 1; r < g->rowCount(); ++r) {
      const QString value = Cell(g, r, 1);
      QVERIFY2(g->fontMetrics().horizontalAdvance(value) <= g->columnWidth(1) - margin,
               qPrintable(value));
    }
    // The value column must end inside the viewport, so no sideways scroll is needed.
    QVERIFY(g->columnViewportPosition(1) + g->columnWidth(1) <= g->viewport()->width());
    QVERIFY(list.width() > 192);
  }

  void scriptWindowRefreshesTheListAfterEveryLine() {
    // The factory returns a parentless widget; the explicit delete at the end also destroys the
    // child list window.
    QWidget *w = dravone::gui::CreateScriptWindow();
    auto *form = qobject_cast<dravone::gui::Tinterpreteurform *>(w);
    auto *list = form->findChild<TVariablesListeForm *>();
    // The list is a separate top-level window owned by the form and starts hidden.
    QVERIFY(list && list->isWindow() && !list->isVisible());
    // Returns the grid row holding a name, or -1 when it is absent.
    auto row = [&](const char *name) {
      for (int r = 1; r < list->grid()->rowCount(); ++r)
        if (Cell(list->grid(), r, 0) == name)
          return r;
      return -1;
    };
    QCOMPARE(Cell(list->grid(), row("X"), 1), QString("10"));
    QCOMPARE(row("TOTAL"), -1);
    form->findChild<QLineEdit *>("Edit1")->setText("total=2");
    // Running the command refreshes the list even though it is not shown.
    form->runCommandBox();
    QVERIFY(row("TOTAL") > 0);
    QCOMPARE(Cell(list->grid(), row("TOTAL"), 1), QString("2"));
    delete w;
  }

  // Column 0 lists the one-argument names and column 1 the two-argument names. The row count
  // follows the longer list, and cells below the end of a list are empty.
  void functionColumnsByArgumentCount() {
    Tfunctionslisteform list;
    QCOMPARE(list.windowTitle(), QString("liste des fonctions"));
    const auto one = ExpressionParser::functionNames(1), two = ExpressionParser::functionNames(2);
    const QTableWidget *g = list.grid();
    QCOMPARE(g->rowCount(), static_cast<int>(std::max(one.size(), two.size())) + 1);
    QCOMPARE(Cell(g, 0, 0), QString("1 param"));
    QCOMPARE(Cell(g, 0, 1), QString("2 params"));
    QCOMPARE(Cell(g, 1, 0), QString::fromStdString(one.front()));
    QCOMPARE(Cell(g, static_cast<int>(two.size()), 1), QString::fromStdString(two.back()));
    QCOMPARE(Cell(g, static_cast<int>(two.size()) + 1, 1), QString());
  }
};

QTEST_MAIN(ListWindowsTest)
#include "list_windows_test.moc"
