#pragma once
// The editable drop-down list of spectrum names that the windows share.

#include <QComboBox>

namespace dravone::gui {

// A drop-down list of spectrum names that announces each opening, so that its
// window can refill it first. Typed names are not added to the list.
class SpectrumNameBox : public QComboBox {
  Q_OBJECT
public:
  explicit SpectrumNameBox(QWidget *parent = nullptr);
  void showPopup() override;

signals:
  void droppingDown();
};

} // namespace dravone::gui
