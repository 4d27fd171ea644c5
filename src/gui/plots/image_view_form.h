#pragma once
// The image viewer: shows a picture file read by Qt's image readers,
// rescales it with one of seven filters, saves it as a Targa file and turns
// it into a 2D spectrum, either the raw pixel values ("MoveTo") or a 0/1
// threshold map ("Threshold"). The computations live in ops/picture.h.

#include <QImage>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include "ops/picture.h"

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;

namespace dravone::gui {

// A size box whose arrows report the change (the aspect rule follows the
// arrows, not typing) and whose Enter key asks for the scale.
class SizeSpinBox : public QSpinBox {
  Q_OBJECT
public:
  using QSpinBox::QSpinBox;
  void stepBy(int steps) override;
signals:
  void stepped(int previous, int value);
  void entered();

protected:
  void keyPressEvent(QKeyEvent *e) override;
};

class TImageViewForm : public QWidget {
  Q_OBJECT
public:
  explicit TImageViewForm(QWidget *parent = nullptr);

  // Reads a picture; false (with the reader's message shown) when it fails.
  bool LoadPicture(const QString &fileName);
  // "Scale image": stretches to the target sizes (0 = the picture's own).
  void ScaleImage();
  // "MoveTo" and "Threshold" into the 2D workspace.
  void MoveTo();
  void Threshold();
  // Writes the picture as a 24-bit Targa file; false when it cannot be written.
  bool SaveTarga(const QString &fileName);

  const QImage &picture() const { return picture_; }
  QSpinBox *widthBox() const { return width_; }
  QSpinBox *heightBox() const { return height_; }
  QComboBox *filterBox() const { return filter_; }
  QComboBox *nameBox() const { return name_; }
  QSpinBox *thresholdBox() const { return threshold_; }
  QAction *propertiesAction() const { return properties_; }
  QString statusText(int panel) const;
  QString fileName() const { return fileName_; }

protected:
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dropEvent(QDropEvent *e) override;

private:
  void closeWindow();
  void buildMenus();
  void openPicture();
  void savePictureAs(const QString &format);
  void showPicture();
  void followAspect(QSpinBox *changed, QSpinBox *other, int previous, int value);
  void showProperties();
  void showProblem(const QString &text);

  QImage picture_;
  QString fileName_;
  QString format_;
  QLabel *view_ = nullptr;
  QScrollArea *scroll_ = nullptr;
  SizeSpinBox *width_ = nullptr;
  SizeSpinBox *height_ = nullptr;
  QComboBox *filter_ = nullptr;
  QComboBox *name_ = nullptr;
  QSpinBox *threshold_ = nullptr;
  QAction *properties_ = nullptr;
  QLabel *panels_[3] = {};
  bool aspectLock_ = false;
};

// Conversions between Qt images and the plain raster of the operations.
RgbImage ToRgbImage(const QImage &image);
QImage FromRgbImage(const RgbImage &image);

} // namespace dravone::gui
