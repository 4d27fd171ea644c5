#pragma once
// Notifications between the main window and its children, as custom events
// carrying the historical message numbers. They are sent, never posted.

#include <QEvent>
#include <QWidget>

namespace dravone::gui {

enum Notification : int {
  kCloseRequest = 2048, // to a registered extra plot window: release yourself
  kRefresh = 2049,      // to plot windows: redraw from the workspaces
  kRefreshAll = 2051,   // to the main window: relay 2049 to every child
  kRefresh1D = 2052,    // to the main window: relay 2049 to children captioned "Graph1D"
};

inline QEvent::Type eventType(Notification n) { return static_cast<QEvent::Type>(n); }

// Sends notification `n` synchronously to `target`.
void Notify(QObject *target, Notification n);

// What a registered extra window does on kCloseRequest: its MDI frame (or,
// outside the MDI area, the window itself) is closed and deleted.
void ReleaseWindow(QWidget *window);

} // namespace dravone::gui
