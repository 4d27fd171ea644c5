#pragma once
// The two list windows of the script window: the variables of its evaluator
// with their values, and the names of the evaluator's built-in functions.
// Both read the script window's evaluator; neither has one of its own.

#include <QWidget>

class QTableWidget;

namespace dravone {
class ExpressionParser;
}

namespace dravone::gui {

// "liste des variables ": row 0 holds the headers, row r >= 1 the r-th
// variable name in sorted order and its value.
class TVariablesListeForm : public QWidget {
  Q_OBJECT
public:
  explicit TVariablesListeForm(const ExpressionParser &parser, QWidget *parent = nullptr);
  QTableWidget *grid() const { return StringGrid1; }
  void RefreshVariables();

protected:
  void showEvent(QShowEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;

private:
  const ExpressionParser &parser_;
  QTableWidget *StringGrid1 = nullptr;
};

// "liste des fonctions": column 0 the one-argument functions, column 1 the
// two-argument ones, below the header row.
class Tfunctionslisteform : public QWidget {
  Q_OBJECT
public:
  explicit Tfunctionslisteform(QWidget *parent = nullptr);
  QTableWidget *grid() const { return StringGrid1; }
  void RefreshFunctions();

protected:
  void showEvent(QShowEvent *e) override;

private:
  QTableWidget *StringGrid1 = nullptr;
};

// A number as the variable list shows it: shortest general form, at most 15
// significant digits.
QString VariableText(double value);

} // namespace dravone::gui
