#pragma once
// Opening files the quick way, shared by the main window and the plot
// windows: the "Recent files" list of the File menus, a per-user setting of
// the organisation "QRT_programs" (application "Dravone", key "RecentFiles",
// the ten most recent files, most recent first), files dropped on a window,
// and the reading of such a file by the reader the script command openAny
// would choose (by its extension, else by its content).
//
// A window uses it in three steps:
//   AttachRecentFilesMenu(fileMenu->addMenu("Recent files"), this, open);
//   AcceptFileDrops(this, [this](const QStringList &files) { ... open each ... });
//   and in `open`: OpenAnyFile(path), then show what it made.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "io/formats.h"
#include "model/spectlist.h"

class QMenu;
class QObject;
class QWidget;

namespace dravone::gui {

inline constexpr int kRecentFilesKept = 10;

// The list, most recent first.
QStringList RecentFiles();
// Puts the file (made absolute) first; an older entry of the same file goes,
// and so does the eleventh.
void AddRecentFile(const QString &path);
void RemoveRecentFile(const QString &path);

// Keeps `menu` filled with the recent files (rebuilt each time it opens, so
// that every window's menu follows the shared list); choosing an entry calls
// `open` with its path in the thread and lifetime of `context`. An empty list
// shows one disabled entry "(none)".
void AttachRecentFilesMenu(QMenu *menu, QObject *context,
                           std::function<void(const QString &)> open);
// Refills `menu` now (what opening it does).
void RefreshRecentFilesMenu(QMenu *menu);

// Lets `target` take local files dropped on it (or on a child that takes no
// drops itself): `open` gets their paths in the order of the drop. Drags
// that carry no local file are refused.
void AcceptFileDrops(QWidget *target, std::function<void(const QStringList &)> open);

// Reads `path` with the reader openAny chooses, into spectra named after the
// file's base name in the workspace of their dimension, and logs it as
// openAny does. A file read becomes the most recent file; a file that no
// longer exists leaves the list. Throws (a FileError naming the file) when
// it cannot be read.
std::vector<LoadedSpectrum> OpenAnyFile(const QString &path);

// OpenAnyFile for a window of one `dimension`: the names of the spectra of
// that dimension the file gave, moved from the application's workspace
// (where the readers publish) into the window's own `workspace` when it is
// another one. A file that cannot be read, or gives nothing of that
// dimension, goes to `warn` and gives an empty list.
std::vector<std::string> OpenAnyFileInto(const QString &path, int dimension, spectlist &workspace,
                                         const std::function<void(const QString &)> &warn);

} // namespace dravone::gui
