/*
 * An image viewer window that reads a picture file with Qt's image readers, shows it unscaled in a
 * scroll area, resamples it to a typed size, saves it, or turns it into a spectrum of the 2D
 * workspace. picture_ holds the current image: LoadPicture sets it, ScaleImage replaces it with
 * the resampled result, and MoveTo, Threshold and the save entries read it, mostly through the
 * RgbImage conversions at the top. The width and height boxes keep the aspect ratio when stepped,
 * through SizeSpinBox's stepped signal and followAspect, guarded by aspectLock_. Three status
 * panels show size, timing and file name.
 */
#include "plots/image_view_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/window_factories.h"
#include "interp/publish.h"
#include "model/spectlist.h"

namespace dravone::gui {

// Emits stepped with the old and new value only when arrow or wheel stepping changed the value;
// stepping up at the maximum emits nothing. Typed values never emit it.
void SizeSpinBox::stepBy(int steps) {
  const int previous = value();
  QSpinBox::stepBy(steps);
  if (value() != previous)
    emit stepped(previous, value());
}

// Return or Enter emits entered after the normal key handling, so the box has already taken the
// typed value.
void SizeSpinBox::keyPressEvent(QKeyEvent *e) {
  QSpinBox::keyPressEvent(e);
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    emit entered();
}

// A null image gives the default RgbImage. Otherwise each pixel is converted to 32-bit RGB and
// stored row by row at y * width + x as 0xRRGGBB, with the top byte cleared.
RgbImage ToRgbImage(const QImage &image) {
  RgbImage out;
  if (image.isNull())
    return out;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  out.width = rgb.width();
  out.height = rgb.height();
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = line[x] & 0xFFFFFFu;
  }
  return out;
}

// Writes three bytes per pixel: red from bits 16-23, green from 8-15, blue from 0-7. For example,
// 0x102030 becomes 0x10, 0x20, 0x30.
QImage FromRgbImage(const RgbImage &image) {
  QImage out(image.width, image.height, QImage::Format_RGB888);
  for (int y = 0; y < image.height; ++y) {
    uchar *line = out.scanLine(y);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.at(x, y);
      line[3 * x] = static_cast<uchar>(p >> 16);
      line[3 * x + 1] = static_cast<uchar>(p >> 8);
      line[3 * x + 2] = static_cast<uchar>(p);
    }
  }
  return out;
}

namespace {

// For example, "640 x 480".
QString SizeText(const QSize &s) { return QString("%1 x %2").arg(s.width()).arg(s.height()); }

// Dialog filter of every format Qt reads here.
QString ReadableFilter() {
  // One "*.ext" pattern per format that Qt's reader supports, followed by a catch-all entry.
  QStringList patterns;
  for (const QByteArray &f : QImageReader::supportedImageFormats())
    patterns << "*." + QString::fromLatin1(f);
  return "All images (" + patterns.join(' ') + ");;All files (*)";
}

} // namespace

TImageViewForm::TImageViewForm(QWidget *parent) : QWidget(parent) {
  setWindowTitle("Dravone image viewer");
  setObjectName("ImageViewForm");
  setAcceptDrops(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  buildMenus();

  auto *bar = new QHBoxLayout;
  auto *scale = new QPushButton("Scale &image");
  connect(scale, &QPushButton::clicked, this, &TImageViewForm::ScaleImage);
  filter_ = new QComboBox;
  for (std::string_view n : kFilterNames)
    filter_->addItem(QString::fromLatin1(n.data(), static_cast<int>(n.size())));
  filter_->setCurrentText("Lanczos3");
  filter_->setObjectName("FilterBox");
  // Each size box spans 0..10000 in steps of 5. Zero tells ScaleImage to keep the source size on
  // that axis, and Return or Enter scales at once.
  auto makeSize = [this](const char *object) {
    auto *box = new SizeSpinBox;
    box->setObjectName(object);
    box->setRange(0, 10000);
    box->setSingleStep(5);
    connect(box, &SizeSpinBox::entered, this, &TImageViewForm::ScaleImage);
    return box;
  };
  width_ = makeSize("WidthEdit");
  height_ = makeSize("HeightEdit");
  // Stepping one box adjusts the other through followAspect.
  connect(width_, &SizeSpinBox::stepped, this,
          [this](int previous, int v) { followAspect(width_, height_, previous, v); });
  connect(height_, &SizeSpinBox::stepped, this,
          [this](int previous, int v) { followAspect(height_, width_, previous, v); });
  bar->addWidget(scale);
  bar->addWidget(filter_);
  bar->addWidget(new QLabel("W"));
  bar->addWidget(width_);
  bar->addWidget(new QLabel("H"));
  bar->addWidget(height_);
  bar->addSpacing(12);
  auto *moveTo = new QPushButton("MoveTo");
  connect(moveTo, &QPushButton::clicked, this, &TImageViewForm::MoveTo);
  name_ = new QComboBox;
  name_->setEditable(true);
  name_->setObjectName("ComboBox1");
  // The box text is the spectrum name that MoveTo and Threshold publish under.
  name_->setEditText("ComboBox1");
  name_->setMinimumContentsLength(10);
  auto *thresh = new QPushButton("Threshold");
  connect(thresh, &QPushButton::clicked, this, &TImageViewForm::Threshold);
  threshold_ = new QSpinBox;
  threshold_->setObjectName("SeuilBox");
  threshold_->setRange(-1000000000, 1000000000);
  threshold_->setValue(128);
  bar->addWidget(moveTo);
  bar->addWidget(name_);
  bar->addWidget(thresh);
  bar->addWidget(threshold_);
  bar->addStretch(1);
  layout->addLayout(bar);

  scroll_ = new QScrollArea;
  view_ = new QLabel;
  view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidget(view_);
  // The label keeps the picture's size, set in showPicture, so the scroll area scrolls instead of
  // shrinking it.
  scroll_->setWidgetResizable(false);
  scroll_->setBackgroundRole(QPalette::Dark);
  properties_ = new QAction("Image properties", this);
  // Disabled until a picture loads; reachable from the scroll area's context menu.
  properties_->setEnabled(false);
  connect(properties_, &QAction::triggered, this, &TImageViewForm::showProperties);
  scroll_->setContextMenuPolicy(Qt::ActionsContextMenu);
  scroll_->addAction(properties_);
  layout->addWidget(scroll_, 1);

  auto *status = new QStatusBar;
  // Panel 0 (size) is 100 pixels wide and panel 1 (timing) is 150; panel 2 (file name) takes the
  // rest.
  for (int k = 0; k < 3; ++k) {
    panels_[k] = new QLabel;
    panels_[k]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (k < 2)
      panels_[k]->setFixedWidth(k == 0 ? 100 : 150);
    status->addWidget(panels_[k], k == 2 ? 1 : 0);
  }
  layout->addWidget(status);
  resize(780, 520);

  // Escape closes the window even while one of its controls has the focus.
  auto *escape = new QAction(this);
  escape->setShortcut(Qt::Key_Escape);
  escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QAction::triggered, this, &TImageViewForm::closeWindow);
  addAction(escape);

  // A picture named as the first argument of the program is shown at once.
  const QStringList args = QCoreApplication::arguments();
  // The argument is opened only if it is an existing file whose image format Qt detects.
  if (args.size() > 1 && QFileInfo(args[1]).isFile() &&
      !QImageReader::imageFormat(args[1]).isEmpty())
    LoadPicture(args[1]);
}

// Uses layout(), so it must run after the constructor has set the vertical layout. Each save entry
// passes a format suffix to savePictureAs.
void TImageViewForm::buildMenus() {
  auto *menus = new QMenuBar(this);
  QMenu *file = menus->addMenu("&File");
  file->addAction("&Open", this, &TImageViewForm::openPicture);
  QMenu *save = file->addMenu("&Save source as");
  save->addAction("Truevision Targa", this, [this] { savePictureAs("tga"); });
  save->addAction("JPEG Image", this, [this] { savePictureAs("jpg"); });
  save->addAction("Windows Bitmap", this, [this] { savePictureAs("bmp"); });
  layout()->setMenuBar(menus);
}

bool TImageViewForm::LoadPicture(const QString &fileName) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QElapsedTimer clock;
  clock.start();
  QImageReader reader(fileName);
  // Applies any orientation stored in the file.
  reader.setAutoTransform(true);
  // Formats are recognised by content too, so a misnamed file still opens.
  reader.setDecideFormatFromContent(true);
  QImage image = reader.read();
  QApplication::restoreOverrideCursor();
  // On failure picture_ keeps the previous image, yet the properties entry is disabled.
  if (image.isNull()) {
    properties_->setEnabled(false);
    showProblem("Cannot read the picture " + fileName + ": " + reader.errorString());
    return false;
  }
  picture_ = std::move(image);
  fileName_ = fileName;
  format_ = QString::fromLatin1(reader.format());
  showPicture();
  panels_[0]->setText(SizeText(picture_.size()));
  // The load time covers reading and decoding, and also showing the picture.
  panels_[1]->setText(QString("load time: %1ms").arg(clock.elapsed()));
  panels_[2]->setText(fileName);
  aspectLock_ = true;
  width_->setValue(picture_.width());
  height_->setValue(picture_.height());
  aspectLock_ = false;
  properties_->setEnabled(true);
  return true;
}

// Resizing the label to the picture lets the scroll area scroll over it.
void TImageViewForm::showPicture() {
  view_->setPixmap(QPixmap::fromImage(picture_));
  view_->resize(picture_.size());
}

void TImageViewForm::ScaleImage() {
  if (picture_.isNull())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const RgbImage source = ToRgbImage(picture_);
  QElapsedTimer clock;
  clock.start();
  // A zero box keeps the source size: W = 0 and H = 300 on an 800x600 picture give 800x300.
  const int w = width_->value() != 0 ? width_->value() : source.width;
  const int h = height_->value() != 0 ? height_->value() : source.height;
  // An unknown filter name falls back to Lanczos3.
  const auto filter = FilterByName(filter_->currentText().toStdString());
  std::optional<RgbImage> scaled;
  // At the same size there is no resampling, but the picture still passes through FromRgbImage and
  // becomes 24-bit.
  if (w == source.width && h == source.height)
    scaled = source; // only the conversion to 24 bits
  else
    scaled = Resample(source, w, h, filter.value_or(ResampleFilter::Lanczos3));
  QApplication::restoreOverrideCursor();
  // When Resample returns nothing, picture_ is left unchanged.
  if (!scaled) {
    showProblem(QString("Cannot scale the picture to %1 x %2 pixels").arg(w).arg(h));
    return;
  }
  picture_ = FromRgbImage(*scaled);
  showPicture();
  // The clock starts after the source conversion, so the time covers resampling, the conversion
  // back and the display.
  panels_[1]->setText(QString("stretch time: %1ms").arg(clock.elapsed()));
  panels_[0]->setText(SizeText(picture_.size()));
}

// Does nothing while aspectLock_ is set. Otherwise the other box receives FollowAspect of its own
// value, the new value and the previous one.
void TImageViewForm::followAspect(QSpinBox *changed, QSpinBox *other, int previous, int value) {
  (void)changed;
  if (aspectLock_)
    return;
  aspectLock_ = true;
  other->setValue(FollowAspect(other->value(), value, previous));
  aspectLock_ = false;
}

// Converts the whole picture and publishes it into the 2D workspace under the name box's text. An
// empty result from PictureToSpectrum is reported as no picture loaded; the spectrum is copied
// into PublishSpectrum because s is const.
void TImageViewForm::MoveTo() {
  const auto s = PictureToSpectrum(ToRgbImage(picture_), name_->currentText().toStdString());
  if (!s) {
    showProblem("No picture is loaded");
    return;
  }
  PublishSpectrum(Workspace2D(), spectre(*s));
}

// Like MoveTo, but the spectrum comes from ThresholdMap with the threshold box's value.
void TImageViewForm::Threshold() {
  const auto s =
      ThresholdMap(ToRgbImage(picture_), name_->currentText().toStdString(), threshold_->value());
  if (!s) {
    showProblem("No picture is loaded");
    return;
  }
  PublishSpectrum(Workspace2D(), spectre(*s));
}

// A null picture returns false without a message. An open failure or a short write shows the file
// error and returns false.
bool TImageViewForm::SaveTarga(const QString &fileName) {
  if (picture_.isNull())
    return false;
  const std::vector<std::uint8_t> bytes = EncodeTarga(ToRgbImage(picture_));
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size())) {
    showProblem("Cannot write " + fileName + ": " + f.errorString());
    return false;
  }
  return true;
}

void TImageViewForm::openPicture() {
  const QString f = QFileDialog::getOpenFileName(this, "Open Image", QString(), ReadableFilter());
  if (!f.isEmpty())
    LoadPicture(f);
}

void TImageViewForm::savePictureAs(const QString &format) {
  if (picture_.isNull())
    return;
  // Any format other than "tga" or "jpg" gets the bitmap filter.
  const QString filter = format == "tga"   ? "Truevision Targa (*.tga)"
                         : format == "jpg" ? "JPEG Image (*.jpg *.jpeg)"
                                           : "Windows Bitmap (*.bmp)";
  QFileDialog dialog(this, "Save image as", QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The suffix is added when the chosen name has none.
  dialog.setDefaultSuffix(format);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  const QString f = dialog.selectedFiles().first();
  // Targa goes through SaveTarga. Other formats are converted to 24-bit RGB and written by Qt's
  // writer for that suffix.
  if (format == "tga")
    SaveTarga(f);
  else if (!picture_.convertToFormat(QImage::Format_RGB888).save(f, format.toLatin1().constData()))
    showProblem("Cannot write " + f);
}

// Opens a modal dialog. After ScaleImage, the pixel rows describe the scaled picture_ while the
// file rows still describe the file that was read.
void TImageViewForm::showProperties() {
  if (picture_.isNull())
    return;
  QDialog dialog(this);
  dialog.setWindowTitle("Image properties");
  auto *form = new QFormLayout(&dialog);
  const QFileInfo info(fileName_);
  form->addRow("File:", new QLabel(info.fileName()));
  form->addRow("Folder:", new QLabel(info.absolutePath()));
  form->addRow("Format:", new QLabel(format_.toUpper()));
  form->addRow("File size:", new QLabel(QString("%1 bytes").arg(info.size())));
  form->addRow("Size:", new QLabel(SizeText(picture_.size()) + " pixels"));
  form->addRow("Bits per pixel:", new QLabel(QString::number(picture_.depth())));
  form->addRow("Alpha channel:", new QLabel(picture_.hasAlphaChannel() ? "yes" : "no"));
  form->addRow("Grey scale:", new QLabel(picture_.isGrayscale() ? "yes" : "no"));
  // Dots per metre times 0.0254 metres per inch gives dpi; 3780 becomes 96.
  form->addRow("Resolution:", new QLabel(QString("%1 x %2 dpi")
                                             .arg(qRound(picture_.dotsPerMeterX() * 0.0254))
                                             .arg(qRound(picture_.dotsPerMeterY() * 0.0254))));
  for (const QString &key : picture_.textKeys())
    form->addRow(key + ":", new QLabel(picture_.text(key).left(200)));
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  form->addRow(buttons);
  dialog.exec();
}

// A warning box titled with the window's title.
void TImageViewForm::showProblem(const QString &text) {
  QMessageBox::warning(this, windowTitle(), text);
}

// Panels are numbered 1 to 3 here; any other number gives an empty string.
QString TImageViewForm::statusText(int panel) const {
  return panel >= 1 && panel <= 3 ? panels_[panel - 1]->text() : QString();
}

// Any URL list is accepted on entry; dropEvent then loads only a local file.
void TImageViewForm::dragEnterEvent(QDragEnterEvent *e) {
  if (e->mimeData()->hasUrls())
    e->acceptProposedAction();
}

void TImageViewForm::dropEvent(QDropEvent *e) {
  // Only the first of several dropped files is shown.
  const QList<QUrl> urls = e->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile()) {
    e->acceptProposedAction();
    LoadPicture(urls.first().toLocalFile());
  }
}

// With a parent, the parent is closed instead of this widget.
void TImageViewForm::closeWindow() {
  // Inside the main window the frame's close minimises the window.
  if (QWidget *frame = parentWidget())
    frame->close();
  else
    close();
}

// Factory used to open the image viewer window.
QWidget *CreateImageViewWindow() { return new TImageViewForm; }

} // namespace dravone::gui
