/*
 * Runs the multiple-document main window and its helpers. The menus are built once, and each
 * action is indexed under a "path/caption" key; entries that restore a window are tied to it
 * through entries_ and enabled once addSingleWindow registers it. Single-instance windows are kept
 * in singles_ by menu caption, and the event filter minimises them instead of closing them. Extra
 * 1D and 2D plot windows fill fixed four-slot tables that never free a slot. Notify carries the
 * custom events: refresh events sent to the main window are relayed to the children, and close
 * requests go to extra windows. Quitting asks confirmQuit, then sets ending_ so that waiting
 * commands return.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/notifications.h"
#include "app/recent_files.h"
#include "app/window_factories.h"
#include "model/log.h"
#include "model/seeding.h"
#include "model/warning.h"

namespace dravone::gui {

// A null target is ignored; the event is sent synchronously, so it is handled before Notify
// returns.
void Notify(QObject *target, Notification n) {
  if (!target)
    return;
  QEvent e(eventType(n));
  QCoreApplication::sendEvent(target, &e);
}

void ReleaseWindow(QWidget *window) {
  // A window inside a sub-window goes by closing its frame with delete-on-close, which deletes the
  // window with it; a free window is deleted once control returns to the event loop.
  if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget())) {
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->close();
  } else {
    window->deleteLater();
  }
}

PlaceholderPlot::PlaceholderPlot(const QString &caption, QWidget *parent) : QWidget(parent) {
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(400, 300);
}

bool PlaceholderPlot::event(QEvent *e) {
  if (e->type() == eventType(kRefresh)) {
    // Each refresh is counted and a repaint scheduled; the event is consumed.
    ++refreshes_;
    update();
    return true;
  }
  if (e->type() == eventType(kCloseRequest)) {
    // Closing the frame removes the whole sub-window; extra windows get delete-on-close on their
    // frame in newExtra.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
      sub->close();
    else
      close();
    return true;
  }
  return QWidget::event(e);
}

class TAboutBox : public QDialog {
public:
  explicit TAboutBox(QWidget *parent) : QDialog(parent) {
    setWindowTitle("About Dravone");
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel("Dravone");
    QFont big = name->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    name->setFont(big);
    // The labels are centred in a column above an OK button that is the default, so Enter closes
    // the box.
    for (QLabel *l : {name, new QLabel("Version 1.6"), new QLabel("(January 2005)")}) {
      l->setAlignment(Qt::AlignCenter);
      layout->addWidget(l);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
  }
};

namespace {
// Room the title bar leaves for the caption of `sub` at its current width.
int CaptionRoom(const QMdiSubWindow *sub) {
  // The option mirrors how the title bar is painted, as active and with every sub-control, so the
  // label rectangle excludes the buttons these window flags add.
  QStyleOptionTitleBar opt;
  opt.initFrom(sub);
  opt.rect =
      QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub));
  opt.titleBarFlags = sub->windowFlags();
  opt.titleBarState = Qt::WindowActive;
  opt.text = sub->windowTitle();
  opt.icon = sub->windowIcon();
  opt.subControls = QStyle::SC_All;
  return sub->style()
      ->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, sub)
      .width();
}
} // namespace

int CaptionShortfall(const QMdiSubWindow *sub) {
  QFont font = sub->font();
  font.setBold(true); // the caption of the active window may be drawn bold
  const int needed = QFontMetrics(font).horizontalAdvance(sub->windowTitle());
  // A caption needing 180 pixels with 150 of room gives 30; with 200 of room it gives 0.
  return std::max(0, needed - CaptionRoom(sub));
}

void WidenToCaption(QMdiSubWindow *sub) {
  // Four pixels of margin are added, so a shortfall of 30 widens the frame by 34.
  if (const int missing = CaptionShortfall(sub); missing > 0)
    sub->resize(sub->width() + missing + 4, sub->height());
}

Tprincipalform::Tprincipalform(QWidget *parent) : QMainWindow(parent) {
  setWindowTitle("Dravone");
  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  buildMenus();
  resize(1200, 800);
  SeedWorkspaces();
  openUrl = [](const QUrl &page) { return QDesktopServices::openUrl(page); };
  showWarning = [this](const QString &message) {
    QMessageBox::critical(this, "Dravone", message, QMessageBox::Ok);
  };
  // Core warnings pass through showWarning, so a test that replaces it also catches them; the
  // destructor clears the sink.
  SetWarningSink([this](std::string_view message) {
    showWarning(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
  });
  // No is the default button, so Enter does not quit.
  confirmQuit = [this] {
    return QMessageBox::warning(this, "Dravone", "DO YOU WANT TO QUIT THE PROGRAM ?",
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
  };
}

Tprincipalform::~Tprincipalform() { SetWarningSink({}); }

QAction *Tprincipalform::addMenuAction(QMenu *menu, const QString &path, const QString &caption,
                                       std::function<void()> command) {
  QAction *a = menu->addAction(caption);
  // An action without a command is still created and indexed.
  if (command)
    connect(a, &QAction::triggered, this, std::move(command));
  // A second action with the same path and caption replaces the first in the index.
  actions_.insert(path + "/" + caption, a);
  return a;
}

void Tprincipalform::buildMenus() {
  QMenu *file = menuBar()->addMenu("File");
  addMenuAction(file, "File", "Open...", [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, "Open", QString::fromStdString(WorkDir()));
    if (!path.isEmpty())
      openFile(path);
  });
  recentMenu_ = file->addMenu("Recent files");
  AttachRecentFilesMenu(recentMenu_, this, [this](const QString &path) { openFile(path); });

  QMenu *windows = menuBar()->addMenu("Windows");
  // An entry that brings up a window is enabled only once that window exists.
  auto show = [this](QMenu *menu, const QString &path, const QString &caption,
                     const QString &window, std::function<void()> command) {
    // entries_ links the action to the window caption and enables it once that window is
    // registered.
    entries_.add(addMenuAction(menu, path, caption, std::move(command)), window);
  };
  auto restore = [this](const QString &caption) {
    return [this, caption] { restoreWindow(caption); };
  };
  // Disabled items serve as headings within the menu.
  QAction *inert = windows->addAction("Main :");
  inert->setEnabled(false);
  for (const char *c : {"Graph1D", "Graph2D", "Graph 2D3D", "Graph4D", "Parser", "Log file",
                        "EditData", "Fitting", "ImageView"})
    show(windows, "Windows", c, c, restore(c));

  QMenu *special = windows->addMenu("Special");
  for (const char *c : {"Resolution", "Zonage", "VezIDU"})
    show(special, "Windows/Special", c, c, restore(c));
  addMenuAction(special, "Windows/Special", "McStas", [] {});

  // Extra plot windows are of the kind of the single plot windows.
  QMenu *created = windows->addMenu("New");
  // The New entries are enabled along with the Graph1D and Graph2D windows.
  show(created, "Windows/New", "1D", "Graph1D", [this] { newExtra1D(); });
  show(created, "Windows/New", "2D", "Graph2D", [this] { newExtra2D(); });
  addMenuAction(created, "Windows/New", "2D3D", [] {});
  addMenuAction(windows, "Windows", "Delete", [this] { deleteActiveExtra(); });
  windows->addSeparator();
  QAction *config = windows->addAction("CONFIGURATION");
  config->setEnabled(false);
  show(windows, "Windows", "Basic", "Graph1D", restore("Graph1D"));
  show(windows, "Windows", "VezIDU processing", "VezIDU", restore("VezIDU"));
  show(windows, "Windows", "Revert to old Graph2D", "Graph2D", [this] {
    // Restores the old Graph2D window and minimises the Graph 2D3D window if it exists.
    restoreWindow("Graph2D");
    if (QMdiSubWindow *s = singleWindow("Graph 2D3D"))
      s->showMinimized();
  });

  QMenu *help = menuBar()->addMenu("Help");
  addMenuAction(help, "Help", "Help",
                [this] { openHelp("help/manual", "https://dravone.example.org/manual.html"); });
  addMenuAction(help, "Help", "Parser",
                [this] { openHelp("help/parser", "https://dravone.example.org/parser.html"); });
  show(help, "Help", "Bug report", "Bug report", restore("Bug report"));
  addMenuAction(help, "Help", "About...", [this] { showAbout(); });
}

QAction *Tprincipalform::action(const QString &path) const { return actions_.value(path); }

bool Tprincipalform::openFile(const QString &path) {
  std::vector<LoadedSpectrum> made;
  try {
    made = OpenAnyFile(path);
  } catch (const std::exception &e) {
    showWarning(QString::fromStdString(e.what()));
    return false;
  }
  // Each spectrum goes to the first slot of the plot window of its dimension
  // when that window can show one by name; the others see it at the refresh.
  for (int dimension : {2, 1}) {
    const auto it = std::find_if(made.begin(), made.end(), [dimension](const LoadedSpectrum &s) {
      return s.dimension == dimension;
    });
    const QString caption = dimension == 1 ? "Graph1D" : "Graph2D";
    QMdiSubWindow *sub = singleWindow(caption);
    QWidget *w = sub ? sub->widget() : nullptr;
    // The method is looked up at run time; a window without it is neither fed nor restored.
    if (it == made.end() || !w || w->metaObject()->indexOfMethod("showInFirstSlot(QString)") < 0)
      continue;
    QMetaObject::invokeMethod(w, "showInFirstSlot",
                              Q_ARG(QString, QString::fromStdString(it->name)));
    restoreWindow(caption);
  }
  // Every child refreshes, even when nothing was placed.
  relayRefresh(false);
  return true;
}

QMdiSubWindow *Tprincipalform::addSingleWindow(const QString &menuCaption, QWidget *window,
                                               Qt::WindowStates initialState) {
  // The place and size a window gives itself before it is adopted are those of its frame.
  const bool moved = window->testAttribute(Qt::WA_Moved);
  const bool resized = window->testAttribute(Qt::WA_Resized);
  const QRect frame = window->geometry();
  QMdiSubWindow *sub = mdi_->addSubWindow(window);
  sub->installEventFilter(this);
  if (moved)
    sub->move(frame.topLeft());
  if (resized)
    sub->resize(frame.size());
  if (window->property(kWholeCaption).toBool())
    WidenToCaption(sub);
  // A second window under the same caption replaces the first in singles_.
  singles_.insert(menuCaption, sub);
  entries_.setWindow(menuCaption, window);
  // The state is set before show, so a minimised window never appears at full size first.
  sub->setWindowState(initialState);
  sub->show();
  return sub;
}

QMdiSubWindow *Tprincipalform::singleWindow(const QString &menuCaption) const {
  return singles_.value(menuCaption, nullptr);
}

void Tprincipalform::restoreWindow(const QString &menuCaption) {
  if (QMdiSubWindow *s = singleWindow(menuCaption)) {
    // showNormal undoes minimising, and the window is raised and made active.
    s->showNormal();
    s->raise();
    mdi_->setActiveSubWindow(s);
  }
}

bool Tprincipalform::eventFilter(QObject *watched, QEvent *e) {
  // Single-instance windows live for the whole run: closing one minimises it.
  if (e->type() == QEvent::Close) {
    // Only registered single windows are caught; extra windows close normally.
    for (QMdiSubWindow *s : singles_)
      if (s == watched) {
        e->ignore();
        s->showMinimized();
        return true;
      }
  }
  return QMainWindow::eventFilter(watched, e);
}

QWidget *Tprincipalform::newExtra(ExtraTable &table, const QString &caption) {
  // Slots are never freed: after four New > 1D, even with all four windows deleted, a fifth call
  // returns nullptr.
  for (ExtraSlot &slot : table) {
    if (slot.used)
      continue;
    // The caption chooses the factory; any other caption gets a PlaceholderPlot.
    QWidget *w = caption == "Graph1D"   ? CreateGraph1DWindow()
                 : caption == "Graph2D" ? CreateGraph2DWindow()
                                        : new PlaceholderPlot(caption);
    QMdiSubWindow *sub = mdi_->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    slot.used = true;
    // The QPointer becomes null when the window is deleted, while used stays true.
    slot.window = w;
    return w;
  }
  return nullptr;
}

QWidget *Tprincipalform::newExtra1D() { return newExtra(extra1D_, "Graph1D"); }
QWidget *Tprincipalform::newExtra2D() { return newExtra(extra2D_, "Graph2D"); }

int Tprincipalform::taken(const ExtraTable &table) {
  int n = 0;
  for (const ExtraSlot &s : table)
    n += s.used ? 1 : 0;
  return n;
}

int Tprincipalform::extraCount1D() const { return taken(extra1D_); }
int Tprincipalform::extraCount2D() const { return taken(extra2D_); }

void Tprincipalform::deleteActiveExtra() {
  QMdiSubWindow *active = mdi_->activeSubWindow();
  if (!active)
    return;
  // For each slot index the 2D table is checked before the 1D one; an active window that is not a
  // registered extra gets nothing.
  for (int n = 0; n < kExtraSlots; ++n)
    for (ExtraTable *table : {&extra2D_, &extra1D_}) {
      QWidget *w = (*table)[n].window;
      if (w && active->widget() == w)
        Notify(w, kCloseRequest);
    }
}

void Tprincipalform::relayRefresh(bool onlyGraph1D) {
  // Walking backwards through creation order refreshes the newest windows first.
  const QList<QMdiSubWindow *> children = mdi_->subWindowList(QMdiArea::CreationOrder);
  for (auto it = children.crbegin(); it != children.crend(); ++it) {
    QWidget *w = (*it)->widget();
    if (!w)
      continue;
    // The Graph1D filter matches by window title, not by registration.
    if (onlyGraph1D && w->windowTitle() != "Graph1D")
      continue;
    Notify(w, kRefresh);
  }
}

bool Tprincipalform::event(QEvent *e) {
  if (e->type() == eventType(kRefreshAll)) {
    relayRefresh(false);
    return true;
  }
  if (e->type() == eventType(kRefresh1D)) {
    relayRefresh(true);
    return true;
  }
  return QMainWindow::event(e);
}

void Tprincipalform::closeEvent(QCloseEvent *e) {
  // With no confirmQuit set, the program quits without asking.
  if (confirmQuit && !confirmQuit()) {
    e->ignore();
    return;
  }
  e->accept();
  // Work that waits while letting events run (a sequence inside "delay")
  // sees this and returns, so the event loop can end the run at once.
  ending_ = true;
  QCoreApplication::quit();
}

bool ApplicationEnding(const QWidget *w) {
  // While Qt is closing down, the run is ending whatever the widget.
  if (QCoreApplication::closingDown())
    return true;
  // window() gives the top-level window; a widget outside a Tprincipalform gives false unless Qt
  // is closing down.
  const auto *main = w ? qobject_cast<const Tprincipalform *>(w->window()) : nullptr;
  return main && main->ending();
}

void Tprincipalform::showAbout() {
  // The box is modal and lives on the stack until exec returns.
  TAboutBox box(this);
  box.exec();
}

void Tprincipalform::openHelp(const QString &key, const QString &fallback) {
  QSettings settings("QRT_programs", "Dravone");
  // A page stored in the settings under the key overrides the fallback; when it cannot be opened,
  // its address is shown instead.
  const QUrl page(settings.value(key, fallback).toString());
  if (!openUrl(page))
    QMessageBox::information(
        this, "Dravone", "No web browser is available to show the help page\n" + page.toString());
}

void Tprincipalform::createStartupWindows() {
  struct Entry {
    const char *caption;
    QWidget *(*factory)();
    Qt::WindowStates state;
  };
  // Order of creation at start-up; windows of later subsystems join this list.
  const Entry entries[] = {
      {"Fitting", CreateFittingWindow, Qt::WindowMinimized},
      {"EditData", CreateDataEditWindow, Qt::WindowMinimized},
      {"KSL options", CreateKslOptionsWindow, Qt::WindowMinimized},
      {"2D spectra operations", CreateOperationDialog2D, Qt::WindowMinimized},
      {"2D spectra scalar operations", CreateScalarOperationDialog, Qt::WindowMinimized},
      {"Graph1D", CreateGraph1DWindow, Qt::WindowNoState},
      {"Resolution", CreateResolutionWindow, Qt::WindowMinimized},
      {"Parser", CreateScriptWindow, Qt::WindowNoState},
      {"Bug report", CreateBugReportWindow, Qt::WindowMinimized},
      {"Log file", CreateBlackBoxWindow, Qt::WindowMinimized},
      {"Zonage", CreateZoningWindow, Qt::WindowMinimized},
      {"VezIDU", CreateVeziduWindow, Qt::WindowMinimized},
      {"Graph2D", CreateGraph2DWindow, Qt::WindowMinimized},
      {"Graph 2D3D", CreateGraph2D3DWindow, Qt::WindowNoState},
      {"Graph4D", CreateGraph4DWindow, Qt::WindowMinimized},
      {"ImageView", CreateImageViewWindow, Qt::WindowMinimized},
  };
  // A factory returning null is skipped; the table order is the creation order that relayRefresh
  // walks backwards.
  for (const Entry &e : entries)
    if (QWidget *w = e.factory())
      addSingleWindow(e.caption, w, e.state);
}

} // namespace dravone::gui
