/*
 * Keeps menu entries enabled exactly while the windows they name are registered, rechecking every
 * entry after each add or setWindow.
 */
#include "app/window_entries.h"

#include <QAction>
#include <QMdiSubWindow>

namespace dravone::gui {

void WindowEntries::add(QAction *entry, const QString &window) {
  entries_.append({entry, window});
  update();
}

void WindowEntries::setWindow(const QString &name, QWidget *w) {
  windows_.insert(name, w);
  update();
}

void WindowEntries::update() {
  // Deleted actions are skipped. A deleted window reads as null through its QPointer, so the next
  // update disables its entries.
  for (const Entry &e : std::as_const(entries_))
    if (e.action)
      e.action->setEnabled(window(e.window) != nullptr);
}

QWidget *WindowFrame(QWidget *w) {
  if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
    return sub;
  return w;
}

void ToggleWindow(QWidget *w) {
  QWidget *frame = WindowFrame(w);
  // A minimised frame is restored rather than hidden.
  if (frame->isVisible() && !frame->isMinimized())
    frame->hide();
  else
    frame->showNormal();
}

} // namespace dravone::gui
