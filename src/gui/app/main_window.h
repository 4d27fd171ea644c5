#pragma once
// The multiple-document main window "Dravone": menus, the single-instance
// child windows, the registry of extra plot windows and the relay of refresh
// notifications.

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <array>
#include <functional>

#include "app/window_entries.h"

class QMdiArea;
class QMdiSubWindow;
class QAction;
class QMenu;
class QUrl;

namespace dravone::gui {

// Stand-in for an extra plot window until the plot windows exist: counts the
// refreshes it receives and releases itself on a close request.
class PlaceholderPlot : public QWidget {
  Q_OBJECT
public:
  explicit PlaceholderPlot(const QString &caption, QWidget *parent = nullptr);
  int refreshCount() const { return refreshes_; }

protected:
  bool event(QEvent *e) override;

private:
  int refreshes_ = 0;
};

class Tprincipalform : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int kExtraSlots = 4;

  explicit Tprincipalform(QWidget *parent = nullptr);
  ~Tprincipalform() override;

  QMdiArea *mdiArea() const { return mdi_; }

  // Adds a single-instance window under the menu caption that restores it;
  // the entries that need it become enabled. A place or size the window gave
  // itself beforehand (move, resize) is taken as its frame's in the main
  // window. Closing it only minimises it.
  QMdiSubWindow *addSingleWindow(const QString &menuCaption, QWidget *window,
                                 Qt::WindowStates initialState = Qt::WindowNoState);
  QMdiSubWindow *singleWindow(const QString &menuCaption) const;
  // Restores (window state normal) the window registered under the caption.
  void restoreWindow(const QString &menuCaption);

  // "New" > "1D" / "2D": fills the first empty registry slot; nullptr when all four are taken.
  QWidget *newExtra1D();
  QWidget *newExtra2D();
  // "Delete": close request to the active child if it is a registered extra window.
  void deleteActiveExtra();
  int extraCount1D() const;
  int extraCount2D() const;

  // Menu action by its caption path, e.g. "Windows/Special/Zonage".
  QAction *action(const QString &path) const;
  // "File", "Recent files": the shared list of recently opened files.
  QMenu *recentFilesMenu() const { return recentMenu_; }

  // "File", "Open..." and the recent files: reads the file with the reader
  // the script command openAny would choose; a 1D or 2D result is shown in
  // the first slot of the Graph1D or Graph2D window (any window with an
  // invokable showInFirstSlot(QString)), then every child window refreshes.
  // False, after a warning, when the file cannot be read.
  bool openFile(const QString &path);

  // The quit question; replaceable so that tests can answer it.
  std::function<bool()> confirmQuit;
  // Opens a help page in the web browser; false when none is available.
  std::function<bool(const QUrl &page)> openUrl;
  // The box of a warning that lets a command go on (the core's warning sink
  // while this window exists).
  std::function<void(const QString &message)> showWarning;

  // True once quitting has been confirmed.
  bool ending() const { return ending_; }

  // Creates the single-instance windows of the start-up sequence.
  void createStartupWindows();

protected:
  bool event(QEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

private:
  void buildMenus();
  QAction *addMenuAction(QMenu *menu, const QString &path, const QString &caption,
                         std::function<void()> command = {});
  // A registry slot stays taken once used, even after its window is deleted.
  struct ExtraSlot {
    bool used = false;
    QPointer<QWidget> window;
  };
  using ExtraTable = std::array<ExtraSlot, kExtraSlots>;
  QWidget *newExtra(ExtraTable &table, const QString &caption);
  static int taken(const ExtraTable &table);
  void relayRefresh(bool onlyGraph1D);
  void showAbout();
  void openHelp(const QString &key, const QString &fallback);

  QMdiArea *mdi_ = nullptr;
  QMenu *recentMenu_ = nullptr;
  QMap<QString, QAction *> actions_;
  QMap<QString, QMdiSubWindow *> singles_;
  WindowEntries entries_;
  bool ending_ = false;
  ExtraTable extra1D_{};
  ExtraTable extra2D_{};
};

// The about box "About Dravone".
class TAboutBox;

// How many pixels of its caption the title bar of `sub` would cut (0 when it shows whole).
int CaptionShortfall(const QMdiSubWindow *sub);
// Widens `sub` just enough for its caption to show whole.
void WidenToCaption(QMdiSubWindow *sub);

// Whether the run is ending (quit confirmed in the main window holding `w`,
// or the application closing down): waits inside commands return at once.
bool ApplicationEnding(const QWidget *w);

} // namespace dravone::gui
