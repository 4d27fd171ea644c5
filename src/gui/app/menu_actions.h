#pragma once
// The menu commands of a window, found again by their path: the menu's path
// and the caption, as in "File/Save picture". The windows use it for entries
// they change later (check marks, enabling) and tests for driving the menus.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>

namespace dravone::gui {

class MenuActions {
public:
  // Adds `caption` to `menu` under `path`; `command` (none for an entry
  // without action) runs in the thread and lifetime of `context`.
  QAction *add(QObject *context, QMenu *menu, const QString &path, const QString &caption,
               std::function<void()> command) {
    QAction *a = menu->addAction(caption);
    if (command)
      QObject::connect(a, &QAction::triggered, context, std::move(command));
    actions_[path + "/" + caption] = a;
    return a;
  }
  // The entry "path/caption", or nullptr.
  QAction *find(const QString &fullPath) const {
    const auto it = actions_.find(fullPath);
    return it == actions_.end() ? nullptr : it->second;
  }

private:
  std::map<QString, QAction *> actions_;
};

} // namespace dravone::gui
