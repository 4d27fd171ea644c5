#pragma once
// Tperbox: the control of one curve slot of the 1D plot window. It paints the
// slot letter ("A:") in the slot colour, then a visibility check box, a scale
// scroll bar over min..max and a four-character label of the factor.
//
// It talks to its window by CurveControlEvent (notification 11424) carrying a
// slot code w and a value l:
//   (spectre, 3) / (spectre, 2)   the check box was unchecked / checked;
//   (spectre + 10, valeur)        valeur was set, or the scroll bar released;
//   (spectre, 1) then the valeur  left click on the letter;
//   (spectre, -1)                 right click on the letter.

#include <QColor>
#include <QEvent>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QScrollBar;

namespace dravone::gui {

inline constexpr int kCurveControlNotify = 11424;

class CurveControlEvent : public QEvent {
public:
  CurveControlEvent(int w, int l)
      : QEvent(static_cast<QEvent::Type>(kCurveControlNotify)), w_(w), l_(l) {}
  int w() const { return w_; }
  int l() const { return l_; }

private:
  int w_, l_;
};

class Tperbox : public QWidget {
  Q_OBJECT
public:
  explicit Tperbox(QWidget *parent = nullptr);

  // The window that receives the notifications.
  void bind(QObject *target) { target_ = target; }

  int valeur() const { return valeur_; }
  // Clamps to min..max, moves the bar, updates the label and notifies.
  void setValeur(int v);
  int min() const { return min_; }
  int max() const { return max_; }
  // Both clamped to 1..31.
  void setRange(int min, int max);
  int spectre() const { return spectre_; }
  void setSpectre(int slot);
  QColor couleur() const { return couleur_; }
  void setCouleur(const QColor &c);

  bool isChecked() const;
  void setChecked(bool on);
  QCheckBox *checkBox() const { return check_; }
  QScrollBar *scrollBar() const { return bar_; }
  QString labelText() const;

protected:
  void paintEvent(QPaintEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;

private:
  void send(int w, int l);
  void showLabel(int v);

  QPointer<QObject> target_;
  QCheckBox *check_ = nullptr;
  QScrollBar *bar_ = nullptr;
  QLabel *label_ = nullptr;
  int valeur_ = 6;
  int min_ = 1;
  int max_ = 31;
  int spectre_ = 1;
  QColor couleur_ = Qt::black;
  bool settingBar_ = false;
};

} // namespace dravone::gui
