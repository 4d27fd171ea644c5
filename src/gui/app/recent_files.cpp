/*
 * Keeps the recent-file list in the per-user settings and reads it again on each use, so every
 * window's menu sees the same list. RecentFiles cleans what is stored, and AddRecentFile and
 * RemoveRecentFile rewrite it. The menu is rebuilt from the list before each opening. OpenAnyFile
 * chooses a reader, reads the file, logs and then records it. OpenAnyFileInto wraps it for one
 * dimension: it turns errors into warnings and moves the spectra into a window's own workspace.
 */
#include "app/recent_files.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include "io/text.h"
#include "model/log.h"

namespace dravone::gui {

namespace {

const QString kRecentKey = QStringLiteral("RecentFiles");

QSettings Store() { return QSettings(QStringLiteral("QRT_programs"), QStringLiteral("Dravone")); }

// Paths are stored in absolute form, so one file reached by two relative paths counts once, and
// removal compares that same form.
QString Absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

void StoreList(const QStringList &list) {
  QSettings s = Store();
  s.setValue(kRecentKey, list);
}

// Only local-file URLs count, so a drag carrying only web links or text gives an empty list and is
// refused.
QStringList LocalFiles(const QMimeData *mime) {
  QStringList files;
  if (!mime || !mime->hasUrls())
    return files;
  for (const QUrl &url : mime->urls())
    if (url.isLocalFile())
      files << url.toLocalFile();
  return files;
}

// Takes the drag and drop events of the widget it watches.
class FileDropFilter : public QObject {
public:
  // Parented to the target, so the filter is deleted along with the widget it watches.
  FileDropFilter(QWidget *target, std::function<void(const QStringList &)> open)
      : QObject(target), open_(std::move(open)) {}

protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto *drag = static_cast<QDropEvent *>(e);
      // Returning false leaves a drag without local files to the widget's own handling.
      if (LocalFiles(drag->mimeData()).isEmpty())
        return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto *drop = static_cast<QDropEvent *>(e);
      const QStringList files = LocalFiles(drop->mimeData());
      if (files.isEmpty())
        return false;
      drop->acceptProposedAction();
      open_(files);
      return true;
    }
    default: return QObject::eventFilter(watched, e);
    }
  }

private:
  std::function<void(const QStringList &)> open_;
};

} // namespace

// Drops empty entries and cuts the list to kRecentFilesKept, so a stored list with more entries
// still gives at most ten.
QStringList RecentFiles() {
  QStringList list = Store().value(kRecentKey).toStringList();
  list.removeAll(QString());
  if (list.size() > kRecentFilesKept)
    list = list.mid(0, kRecentFilesKept);
  return list;
}

// For example, with list [b, a] and path a: a is removed and then prepended, giving [a, b]. When
// the list already holds ten, mid cuts the eleventh.
void AddRecentFile(const QString &path) {
  const QString file = Absolute(path);
  QStringList list = RecentFiles();
  list.removeAll(file);
  list.prepend(file);
  StoreList(list.mid(0, kRecentFilesKept));
}

void RemoveRecentFile(const QString &path) {
  QStringList list = RecentFiles();
  // The setting is written only when an entry was actually removed.
  if (list.removeAll(Absolute(path)) > 0)
    StoreList(list);
}

void RefreshRecentFilesMenu(QMenu *menu) {
  // The actions carry the path; the command is connected once, on the menu.
  menu->clear();
  const QStringList list = RecentFiles();
  if (list.isEmpty()) {
    menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
    return;
  }
  int n = 0;
  for (const QString &file : list) {
    // "&1" ... "&9", "1&0": keyboard shortcuts in the list's order.
    const QString number = ++n < 10 ? QString("&%1").arg(n) : QString("1&0");
    QAction *a = menu->addAction(number + "  " + file);
    // The data holds the bare path, so the number prefix in the caption never reaches open.
    a->setData(file);
    a->setToolTip(file);
  }
}

void AttachRecentFilesMenu(QMenu *menu, QObject *context,
                           std::function<void(const QString &)> open) {
  menu->setToolTipsVisible(true);
  // Rebuilt on aboutToShow, so a file added from another window since the last opening is listed.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { RefreshRecentFilesMenu(menu); });
  // Connected once on the menu rather than per action, so clearing the actions keeps this
  // connection.
  QObject::connect(menu, &QMenu::triggered, context, [open = std::move(open)](QAction *a) {
    const QString file = a->data().toString();
    if (!file.isEmpty())
      open(file);
  });
  // Filled right away too, so the menu has entries before its first opening.
  RefreshRecentFilesMenu(menu);
}

void AcceptFileDrops(QWidget *target, std::function<void(const QStringList &)> open) {
  target->setAcceptDrops(true);
  target->installEventFilter(new FileDropFilter(target, std::move(open)));
}

std::vector<LoadedSpectrum> OpenAnyFile(const QString &path) {
  const std::string file = path.toStdString();
  // If the read below then throws, AddRecentFile is never reached, so a missing file stays out of
  // the list.
  if (!QFileInfo(path).exists())
    RemoveRecentFile(path); // the reader's error below names the file
  std::string why;
  const FileFormat &format = ChooseReader(file, &why);
  LogLine("openAny: " + file + " read as \"" + std::string(format.name) + "\" (chosen " + why +
          ")");
  std::vector<LoadedSpectrum> made = ReadWithFormat(format, file, BaseName(file));
  for (const LoadedSpectrum &s : made)
    LogLine("ouverture de : " + file + " dans : " + s.name);
  // Recorded only after a read that did not throw.
  AddRecentFile(path);
  return made;
}

std::vector<std::string> OpenAnyFileInto(const QString &path, int dimension, spectlist &workspace,
                                         const std::function<void(const QString &)> &warn) {
  std::vector<LoadedSpectrum> made;
  try {
    made = OpenAnyFile(path);
  } catch (const std::exception &e) {
    warn(QString::fromStdString(e.what()));
    return {};
  }
  std::vector<std::string> names;
  for (const LoadedSpectrum &s : made)
    if (s.dimension == dimension)
      names.push_back(s.name);
  if (names.empty()) {
    QStringList where;
    // For example, asking for 1D from a file that gave only "map" warns "... holds no 1D spectrum;
    // read as map (2D)".
    for (const LoadedSpectrum &s : made)
      where << QString("%1 (%2D)").arg(QString::fromStdString(s.name)).arg(s.dimension);
    warn(path + QString(" holds no %1D spectrum; read as ").arg(dimension) + where.join(", "));
    return {};
  }
  // The readers publish into the global workspace of each dimension. Each requested spectrum is
  // copied into the window's workspace and deleted from the global one, so it exists only once.
  spectlist &global = dimension == 1 ? Workspace1D() : Workspace2D();
  if (&workspace != &global)
    for (const std::string &name : names)
      if (const spectre *s = global.find(name)) {
        workspace.CopySpectre(*s);
        global.DeleteSpectre(name);
      }
  return names;
}

} // namespace dravone::gui
