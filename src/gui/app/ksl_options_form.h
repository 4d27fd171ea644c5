#pragma once
// "Lecture KSL options": the pixel window, sampling and image size used when a
// KSL image plate file is read. The window edits the core's KslReadingOptions(),
// which every caller of LoadKslImage uses.

#include <QWidget>

class QSpinBox;

namespace dravone::gui {

class TLectureKSLoptionsForm : public QWidget {
  Q_OBJECT
public:
  explicit TLectureKSLoptionsForm(QWidget* parent = nullptr);

  QSpinBox* xminImageKSL = nullptr;
  QSpinBox* XmaxImageKSL = nullptr;
  QSpinBox* YminImageKSL = nullptr;
  QSpinBox* YmaxImageKSL = nullptr;
  QSpinBox* SamplingImageKSL = nullptr;
  QSpinBox* ImageSize = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QSpinBox* addField(const char* name, const QString& label, int value);
  void storeOptions();
};

} // namespace dravone::gui
