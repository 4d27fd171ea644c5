/*
 * Edits the shared KSL reading options through six spin boxes in a form, each starting from the
 * current value in KslReadingOptions(). A change in any box writes all six values back at once.
 * Pressing Enter in the image-size box also copies its value into x max and y max.
 */
#include "app/ksl_options_form.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QSpinBox>

#include "app/window_factories.h"
#include "io/instrument_files.h"

namespace dravone::gui {

TLectureKSLoptionsForm::TLectureKSLoptionsForm(QWidget *parent) : QWidget(parent) {
  setObjectName("LectureKSLoptionsForm");
  setWindowTitle("Lecture KSL options");
  // addSingleWindow reads this property and widens the sub-window until the whole caption shows.
  setProperty(kWholeCaption, true);
  // The form layout is owned by this widget and is reached again through layout() in addField.
  new QFormLayout(this);
  const KslOptions &o = KslReadingOptions();
  xminImageKSL = addField("xminImageKSL", "x min", o.xmin);
  XmaxImageKSL = addField("XmaxImageKSL", "x max", o.xmax);
  YminImageKSL = addField("YminImageKSL", "y min", o.ymin);
  YmaxImageKSL = addField("YmaxImageKSL", "y max", o.ymax);
  SamplingImageKSL = addField("SamplingImageKSL", "Sampling", o.sampling);
  ImageSize = addField("ImageSize", "Image size", o.imageSize);
  ImageSize->installEventFilter(this);
}

QSpinBox *TLectureKSLoptionsForm::addField(const char *name, const QString &label, int value) {
  auto *spin = new QSpinBox(this);
  spin->setObjectName(name);
  // Whole numbers only; the reader checks sizes and windows against the file.
  spin->setRange(0, 99999);
  // setValue clamps a stored value outside 0 to 99999, and it runs before the connection, so that
  // clamped value is written back only at the next change.
  spin->setValue(value);
  connect(spin, &QSpinBox::valueChanged, this, [this] { storeOptions(); });
  static_cast<QFormLayout *>(layout())->addRow(label, spin);
  return spin;
}

void TLectureKSLoptionsForm::storeOptions() {
  // The fields are assigned as each addField returns, and ImageSize is the last of them, so a null
  // ImageSize means some fields may not exist yet.
  if (!ImageSize)
    return; // still building the fields
  KslOptions &o = KslReadingOptions();
  o.xmin = xminImageKSL->value();
  o.xmax = XmaxImageKSL->value();
  o.ymin = YminImageKSL->value();
  o.ymax = YmaxImageKSL->value();
  o.sampling = SamplingImageKSL->value();
  o.imageSize = ImageSize->value();
}

bool TLectureKSLoptionsForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ImageSize && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Commits the typed text before copying, so typing 2048 and pressing Enter sets x max and y
      // max to 2048; each setValue then stores the options again.
      ImageSize->interpretText();
      XmaxImageKSL->setValue(ImageSize->value());
      YmaxImageKSL->setValue(ImageSize->value());
    }
  }
  // The key press still goes on to the box.
  return QWidget::eventFilter(watched, event);
}

QWidget *CreateKslOptionsWindow() { return new TLectureKSLoptionsForm; }

} // namespace dravone::gui
