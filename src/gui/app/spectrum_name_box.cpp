/*
 * Emits droppingDown before the popup opens, so a handler connected to it refills the list first.
 */
#include "app/spectrum_name_box.h"

namespace dravone::gui {

SpectrumNameBox::SpectrumNameBox(QWidget *parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMinimumContentsLength(8);
}

void SpectrumNameBox::showPopup() {
  emit droppingDown();
  QComboBox::showPopup();
}

} // namespace dravone::gui
