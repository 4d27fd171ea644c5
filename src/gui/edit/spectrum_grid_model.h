#pragma once
// The values of one spectrum as a table, read from the workspace on demand so
// that a 2048 x 2048 image costs no more than the cells on screen.
//
// Curve (1D): one row per point i, columns "X", "Z" and "Mon" (x, val, mon),
// the row header i. Image (2D): column i and row j hold val of point (i, j)
// of the first z plane, the headers are the indexes. Reals show with two
// decimals while that form is short and says something (0.01 <= |v| < 1e15,
// or 0); others (1e-5, 1e300, NaN) show in the general form, which keeps
// their magnitude. A cell's tooltip holds the full value (shortest form that
// reads back, at most 15 significant digits).

#include <QAbstractTableModel>
#include <QString>
#include <vector>

namespace dravone {
class spectlist;
class spectre;
} // namespace dravone

namespace dravone::gui {

class SpectrumGridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  // Shows slot `slot` of `list` (nothing when list is null or the slot empty).
  void show(const spectlist *list, int slot, bool image);
  void clear() { show(nullptr, 0, false); }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

  // The longest text a cell of `column` shows, found when the spectrum was
  // shown (for an image one text for every column, so the grid stays even).
  QString widestText(int column) const;

  static QString CellText(double v); // what a cell shows
  static QString FullText(double v); // its tooltip

private:
  // The spectrum when it still has the shape the table was built for; the
  // workspace may change between two paints.
  const spectre *current() const;
  double value(const spectre &s, int row, int column) const;
  void findWidestTexts(const spectre &s);

  const spectlist *list_ = nullptr;
  int slot_ = 0;
  bool image_ = false;
  int nx_ = 0;
  int ny_ = 0;
  std::vector<QString> widest_;
};

} // namespace dravone::gui
