#pragma once
// Menu entries that bring up a window. An entry is enabled exactly while the
// window it names exists, so an entry whose window is not built yet stays in
// its menu, visible but disabled, and becomes usable as soon as the window is
// registered.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;

namespace dravone::gui {

class WindowEntries {
public:
  // `entry` needs the window known as `window`; disabled until it exists.
  void add(QAction *entry, const QString &window);
  // Registers (or with nullptr forgets) the window known as `name`; its entries follow.
  void setWindow(const QString &name, QWidget *w);
  QWidget *window(const QString &name) const { return windows_.value(name); }

private:
  struct Entry {
    QPointer<QAction> action;
    QString window;
  };
  void update();

  QList<Entry> entries_;
  QHash<QString, QPointer<QWidget>> windows_;
};

// The frame of a window shown inside the main window (its sub-window), or the window itself.
QWidget *WindowFrame(QWidget *w);

// Shows a hidden or minimised window, hides a shown one.
void ToggleWindow(QWidget *w);

} // namespace dravone::gui
