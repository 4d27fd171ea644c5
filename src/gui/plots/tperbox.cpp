/*
 * Builds one row of controls and turns what the user does with it into CurveControlEvents for the
 * bound window. The letter is painted by paintEvent into the layout's left margin, and the check
 * box, scroll bar and label sit to its right. Events go out synchronously through send, and
 * nothing goes out when no window is bound. settingBar_ is raised whenever this code moves the bar
 * itself, so the bar's valueChanged handler acts only on the user's arrow and page clicks.
 */
#include "plots/tperbox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "plots/plot1d_model.h"

namespace dravone::gui {

namespace {
// Also the layout's left margin, so the child widgets never cover the painted letter.
constexpr int kLetterWidth = 22; // "A:" painted in this many pixels at the left
constexpr int kClickWidth = 10;  // clicks in the first 10 pixels hit the letter
} // namespace

Tperbox::Tperbox(QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kLetterWidth, 0, 0, 0);
  row->setSpacing(3);
  check_ = new QCheckBox;
  check_->setChecked(true);
  bar_ = new QScrollBar(Qt::Horizontal);
  bar_->setRange(min_, max_);
  bar_->setValue(valeur_);
  bar_->setMinimumWidth(60);
  label_ = new QLabel;
  label_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  row->addWidget(check_);
  row->addWidget(bar_, 1);
  row->addWidget(label_);
  showLabel(valeur_);

  connect(check_, &QCheckBox::toggled, this, [this](bool on) { send(spectre_, on ? 2 : 3); });
  // While the bar is dragged only the label follows; the release sets valeur.
  connect(bar_, &QScrollBar::sliderMoved, this, [this](int v) { showLabel(v); });
  connect(bar_, &QScrollBar::sliderReleased, this, [this] { setValeur(bar_->value()); });
  // valueChanged also fires during a drag and when setValeur or setRange move the bar; only the
  // remaining cases call setValeur, which avoids a second notification or a loop.
  connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
    if (!settingBar_ && !bar_->isSliderDown())
      setValeur(v); // arrows and page clicks
  });
}

void Tperbox::send(int w, int l) {
  // target_ is a QPointer, so a window that was destroyed after bind reads as null here too.
  if (!target_)
    return;
  // sendEvent delivers the event before returning, so the stack object outlives its handling.
  CurveControlEvent e(w, l);
  QCoreApplication::sendEvent(target_, &e);
}

void Tperbox::showLabel(int v) { label_->setText(QString::fromStdString(ScaleLabel(v))); }

QString Tperbox::labelText() const { return label_->text(); }

void Tperbox::setValeur(int v) {
  valeur_ = ClampScale(v, min_, max_);
  // Without this flag, the bar's valueChanged would call setValeur again from inside setValeur.
  settingBar_ = true;
  bar_->setValue(valeur_);
  settingBar_ = false;
  showLabel(valeur_);
  send(spectre_ + 10, valeur_);
}

void Tperbox::setRange(int min, int max) {
  min_ = ClampScale(min);
  max_ = ClampScale(max);
  // A range change can make the bar adjust its own value; the flag keeps that from being sent as a
  // new valeur.
  settingBar_ = true;
  bar_->setRange(min_, max_);
  settingBar_ = false;
}

void Tperbox::setSpectre(int slot) {
  spectre_ = slot;
  update();
}

void Tperbox::setCouleur(const QColor &c) {
  couleur_ = c;
  update();
}

bool Tperbox::isChecked() const { return check_->isChecked(); }
void Tperbox::setChecked(bool on) { check_->setChecked(on); }

void Tperbox::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(couleur_);
  // Slot 1 paints "A:", slot 2 "B:", and so on.
  const QChar letter(QLatin1Char(static_cast<char>('A' + spectre_ - 1)));
  p.drawText(QRect(0, 0, kLetterWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
             QString(letter) + ":");
}

void Tperbox::mousePressEvent(QMouseEvent *e) {
  // Only the first kClickWidth pixels of the letter area count as a click on the letter.
  if (e->position().x() >= kClickWidth)
    return QWidget::mousePressEvent(e);
  if (e->button() == Qt::LeftButton) {
    send(spectre_, 1);
    // A left click repeats the current factor after the selection code, so the window gets both.
    send(spectre_ + 10, valeur_);
  } else if (e->button() == Qt::RightButton) {
    send(spectre_, -1);
  }
}

} // namespace dravone::gui
