#include "edit/spectrum_grid_model.h"

#include "model/spectlist.h"

namespace dravone::gui {

void SpectrumGridModel::show(const spectlist *list, int slot, bool image) {
  beginResetModel();
  const spectre *s = list ? list->slot(slot) : nullptr;
  // A spectrum without a point on some axis has no value to show.
  const bool empty = !s || s->nx() < 1 || s->ny() < 1 || s->nz() < 1;
  list_ = empty ? nullptr : list;
  slot_ = slot;
  image_ = image;
  nx_ = empty ? 0 : s->nx();
  ny_ = empty ? 0 : s->ny();
  endResetModel();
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
  if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole)
    return {};
  const spectre *s = current();
  if (!s || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return {};
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  double v = 0;
  if (image_) {
    v = s->at(index.column(), index.row()).val;
  } else {
    const specpoint &p = s->at(index.row());
    v = index.column() == 0 ? p.x : index.column() == 1 ? p.val : p.mon;
  }
  return QString::number(v, 'f', 2);
}

QVariant SpectrumGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (!image_ && o == Qt::Horizontal) {
    static const char *const kTitles[] = {"X", "Z", "Mon"};
    return section >= 0 && section < 3 ? QVariant(kTitles[section]) : QVariant();
  }
  return section;
}

} // namespace dravone::gui
