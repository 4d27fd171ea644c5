/*
 * Turns one spectrum of a workspace into a Qt table. show() records the list, slot, mode and point
 * counts, and measures the widest cell texts once. rowCount, columnCount, data and headerData then
 * answer the view from those fields, reading each value through current() at each call. current()
 * refuses a spectrum whose nx or ny changed since show(), so a paint after the workspace changed
 * gives empty cells instead of reads outside the spectrum. CellText and FullText give the two text
 * forms that cells and tooltips use.
 */
#include "edit/spectrum_grid_model.h"

#include <algorithm>
#include <cmath>

#include "io/text.h"
#include "model/spectlist.h"

namespace dravone::gui {

namespace {
// Room for a text of the general form.
constexpr std::size_t kCellChars = kG15Chars;

// True for 0 and for magnitudes in [0.01, 1e15). NaN fails every comparison, so it takes the
// general form. For example, 0.005 gives false and -123.456 gives true.
bool ShowsTwoDecimals(double v) {
  const double a = std::fabs(v);
  return v == 0 || (a >= 0.01 && a < 1e15);
}

} // namespace

// A short value keeps two decimals, so 3.14159 shows "3.14". Others, such as 1e-5, keep their
// magnitude in the general form.
QString SpectrumGridModel::CellText(double v) {
  if (ShowsTwoDecimals(v))
    return QString::number(v, 'f', 2);
  return QString::fromStdString(FormatG15(v));
}

QString SpectrumGridModel::FullText(double v) { return QString::fromStdString(FormatG15(v)); }

void SpectrumGridModel::show(const spectlist *list, int slot, bool image) {
  beginResetModel();
  const spectre *s = list ? list->slot(slot) : nullptr;
  // A spectrum without a point on some axis has no value to show.
  const bool empty = !s || s->nx() < 1 || s->ny() < 1 || s->nz() < 1;
  // An empty spectrum leaves list_ null and nx_ at zero, so current() returns null and both counts
  // are 0.
  list_ = empty ? nullptr : list;
  slot_ = slot;
  image_ = image;
  nx_ = empty ? 0 : s->nx();
  ny_ = empty ? 0 : s->ny();
  widest_.clear();
  if (!empty)
    findWidestTexts(*s);
  endResetModel();
}

void SpectrumGridModel::findWidestTexts(const spectre &s) {
  // Digits are equally wide in the fonts of tables, so the longest text is
  // the widest. A text with two decimals grows with the magnitude, so only
  // the largest positive and negative values of that form are written; the
  // others (general form) are written one by one.
  const int columns = image_ ? 1 : 3;
  // An image is walked as nx_*ny_ flat indexes, with r / ny_ giving i and r % ny_ giving j. For
  // example, ny_ = 4 and r = 9 read point (2, 1). A curve walks its nx_ points once per column.
  const int rows = image_ ? nx_ * ny_ : nx_;
  for (int c = 0; c < columns; ++c) {
    double largest = 0, lowest = 0;
    char buf[kCellChars], widest[kCellChars];
    std::size_t longest = 0;
    for (int r = 0; r < rows; ++r) {
      const double v = image_ ? s.at(r / ny_, r % ny_).val : value(s, r, c);
      if (ShowsTwoDecimals(v)) {
        largest = std::max(largest, v);
        lowest = std::min(lowest, v);
        continue;
      }
      const auto length = static_cast<std::size_t>(FormatG15To(buf, v) - buf);
      if (length > longest) {
        longest = length;
        std::copy(buf, buf + length, widest);
      }
    }
    // When no value needed the general form, longest stays 0 and the text starts empty, so the
    // two-decimal extremes decide.
    QString text = QString::fromLatin1(widest, static_cast<qsizetype>(longest));
    // Both extremes start at 0, so an all-positive column also tries "0.00". Only the longer text
    // replaces the current one.
    for (double v : {largest, lowest})
      if (const QString t = CellText(v); t.size() > text.size())
        text = t;
    widest_.push_back(text);
  }
}

QString SpectrumGridModel::widestText(int column) const {
  if (widest_.empty() || column < 0)
    return {};
  // A column past the last measured one gets the last text, which for an image is the single
  // shared text.
  return widest_[std::min(static_cast<std::size_t>(column), widest_.size() - 1)];
}

double SpectrumGridModel::value(const spectre &s, int row, int column) const {
  // Image columns are i and rows are j, matching the nx_ columns and ny_ rows that the counts
  // report.
  if (image_)
    return s.at(column, row).val;
  const specpoint &p = s.at(row);
  return column == 0 ? p.x : column == 1 ? p.val : p.mon;
}

const spectre *SpectrumGridModel::current() const {
  const spectre *s = list_ ? list_->slot(slot_) : nullptr;
  if (!s || s->nx() != nx_ || s->ny() != ny_ || s->nz() < 1)
    return nullptr;
  return s;
}

int SpectrumGridModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid())
    return 0;
  return image_ ? ny_ : nx_;
}

int SpectrumGridModel::columnCount(const QModelIndex &parent) const {
  if (parent.isValid() || nx_ == 0)
    return 0;
  return image_ ? nx_ : 3;
}

QVariant SpectrumGridModel::data(const QModelIndex &index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole && role != Qt::ToolTipRole)
    return {};
  const spectre *s = current();
  // A cell outside the shape recorded by show() gets an empty value.
  if (!s || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return {};
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  const double v = value(*s, index.row(), index.column());
  return role == Qt::ToolTipRole ? FullText(v) : CellText(v);
}

QVariant SpectrumGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (!image_ && o == Qt::Horizontal) {
    static const char *const kTitles[] = {"X", "Z", "Mon"};
    return section >= 0 && section < 3 ? QVariant(kTitles[section]) : QVariant();
  }
  // The row headers of a curve and both headers of an image show the index itself.
  return section;
}

} // namespace dravone::gui
