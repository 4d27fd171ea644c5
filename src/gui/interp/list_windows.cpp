#include "interp/list_windows.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "interp/expression_parser.h"

namespace dravone::gui {

namespace {
// The grids imitate a fixed header row (and column): those cells look like
// headers and cannot be selected or edited; every other cell is read-only.
QTableWidget *MakeGrid(QWidget *owner, int rows, std::initializer_list<int> widths) {
  auto *grid = new QTableWidget(rows, static_cast<int>(widths.size()), owner);
  grid->setObjectName("StringGrid1");
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(24);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  int c = 0;
  for (int w : widths)
    grid->setColumnWidth(c++, w);
  grid->horizontalHeader()->setStretchLastSection(true);
  auto *layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid);
  return grid;
}

void SetCell(QTableWidget *grid, int row, int column, const QString &text, bool fixed) {
  auto *item = new QTableWidgetItem(text);
  if (fixed) {
    item->setFlags(Qt::ItemIsEnabled);
    item->setBackground(grid->palette().button());
    item->setForeground(grid->palette().buttonText());
  } else {
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  grid->setItem(row, column, item);
}

// The value column is at least as wide as its longest value, so every number
// reads whole from its first digit; the name column gives up the room its
// names do not need (down to its header). Returns the pixels the value column
// lacks inside the grid's viewport.
int FitValueColumn(QTableWidget *grid, int nameColumnMax) {
  grid->resizeColumnToContents(0);
  grid->setColumnWidth(0, std::min(grid->columnWidth(0), nameColumnMax));
  int content = 0;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (const QTableWidgetItem *item = grid->item(r, 1))
      content = std::max(content, grid->fontMetrics().horizontalAdvance(item->text()));
  // The item delegate keeps a focus-frame margin and a pixel clear on each side.
  content += 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 4;
  const int room = grid->viewport()->width() - grid->columnWidth(0);
  grid->horizontalHeader()->setStretchLastSection(content <= room);
  grid->setColumnWidth(1, std::max(content, room));
  return std::max(0, content - room);
}

constexpr int kNameColumnWidth = 97;

QString FromStd(const std::string &s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

QString VariableText(double value) { return QString::number(value, 'g', 15); }

TVariablesListeForm::TVariablesListeForm(const ExpressionParser &parser, QWidget *parent)
    : QWidget(parent), parser_(parser) {
  setObjectName("VariablesListeForm");
  setWindowTitle("liste des variables ");
  StringGrid1 = MakeGrid(this, 30, {kNameColumnWidth, 64});
  resize(192, 480);
  RefreshVariables();
}

void TVariablesListeForm::RefreshVariables() {
  const std::vector<std::string> names = parser_.variableNames();
  StringGrid1->setRowCount(static_cast<int>(names.size()) + 1);
  SetCell(StringGrid1, 0, 0, "variable", true);
  SetCell(StringGrid1, 0, 1, "valeur", true);
  for (int r = 1; r <= static_cast<int>(names.size()); ++r) {
    const std::string &name = names[static_cast<std::size_t>(r - 1)];
    SetCell(StringGrid1, r, 0, FromStd(name), true);
    const QString value = VariableText(parser_.variableValue(name));
    SetCell(StringGrid1, r, 1, value, false);
    StringGrid1->item(r, 1)->setToolTip(value);
  }
  // The window widens rather than hide the end of a value behind a scroll bar.
  if (const int lacking = FitValueColumn(StringGrid1, kNameColumnWidth); lacking > 0 && isVisible())
    resize(width() + lacking, height());
}

void TVariablesListeForm::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  RefreshVariables();
}

void TVariablesListeForm::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  FitValueColumn(StringGrid1, kNameColumnWidth);
}

Tfunctionslisteform::Tfunctionslisteform(QWidget *parent) : QWidget(parent) {
  setObjectName("functionslisteform");
  setWindowTitle("liste des fonctions");
  StringGrid1 = MakeGrid(this, 30, {108, 101});
  resize(270, 480);
  RefreshFunctions();
}

void Tfunctionslisteform::RefreshFunctions() {
  const std::vector<std::string> one = ExpressionParser::functionNames(1);
  const std::vector<std::string> two = ExpressionParser::functionNames(2);
  StringGrid1->setRowCount(static_cast<int>(std::max(one.size(), two.size())) + 1);
  StringGrid1->clearContents();
  SetCell(StringGrid1, 0, 0, "1 param", true);
  SetCell(StringGrid1, 0, 1, "2 params", true);
  int column = 0;
  for (const std::vector<std::string> *names : {&one, &two}) {
    int row = 1;
    for (const std::string &name : *names)
      SetCell(StringGrid1, row++, column, FromStd(name), false);
    ++column;
  }
}

void Tfunctionslisteform::showEvent(QShowEvent *e) {
  RefreshFunctions();
  QWidget::showEvent(e);
}

} // namespace dravone::gui
