#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "app/notifications.h"
#include "app/window_factories.h"
#include "model/seeding.h"

namespace dravone::gui {

void Notify(QObject *target, Notification n) {
  if (!target)
    return;
  QEvent e(eventType(n));
  QCoreApplication::sendEvent(target, &e);
}

PlaceholderPlot::PlaceholderPlot(const QString &caption, QWidget *parent) : QWidget(parent) {
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(400, 300);
}

bool PlaceholderPlot::event(QEvent *e) {
  if (e->type() == eventType(kRefresh)) {
    ++refreshes_;
    update();
    return true;
  }
  if (e->type() == eventType(kCloseRequest)) {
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

Tprincipalform::Tprincipalform(QWidget *parent) : QMainWindow(parent) {
  setWindowTitle("Dravone");
  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  buildMenus();
  resize(1200, 800);
  SeedWorkspaces();
  confirmQuit = [this] {
    return QMessageBox::warning(this, "Dravone", "DO YOU WANT TO QUIT THE PROGRAM ?",
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
  };
}

QAction *Tprincipalform::addMenuAction(QMenu *menu, const QString &path, const QString &caption,
                                       std::function<void()> command) {
  QAction *a = menu->addAction(caption);
  if (command)
    connect(a, &QAction::triggered, this, std::move(command));
  actions_.insert(path + "/" + caption, a);
  return a;
}

void Tprincipalform::buildMenus() {
  QMenu *windows = menuBar()->addMenu("Windows");
  auto restore = [this](const QString &caption) {
    return [this, caption] { restoreWindow(caption); };
  };
  QAction *inert = windows->addAction("Main :");
  inert->setEnabled(false);
  for (const char *c : {"Graph1D", "Graph2D", "Graph 2D3D", "Graph4D", "Parser", "Log file",
                        "EditData", "Fitting", "ImageView"})
    addMenuAction(windows, "Windows", c, restore(c));

  QMenu *special = windows->addMenu("Special");
  for (const char *c : {"Resolution", "Zonage", "VezIDU"})
    addMenuAction(special, "Windows/Special", c, restore(c));
  addMenuAction(special, "Windows/Special", "McStas", [] {});

  QMenu *created = windows->addMenu("New");
  addMenuAction(created, "Windows/New", "1D", [this] { newExtra1D(); });
  addMenuAction(created, "Windows/New", "2D", [this] { newExtra2D(); });
  addMenuAction(created, "Windows/New", "2D3D", [] {});
  addMenuAction(windows, "Windows", "Delete", [this] { deleteActiveExtra(); });
  windows->addSeparator();
  QAction *config = windows->addAction("CONFIGURATION");
  config->setEnabled(false);
  addMenuAction(windows, "Windows", "Basic", restore("Graph1D"));
  addMenuAction(windows, "Windows", "VezIDU processing", restore("VezIDU"));
  addMenuAction(windows, "Windows", "Revert to old Graph2D", [this] {
    restoreWindow("Graph2D");
    if (QMdiSubWindow *s = singleWindow("Graph 2D3D"))
      s->showMinimized();
  });

  QMenu *help = menuBar()->addMenu("Help");
  addMenuAction(help, "Help", "Help",
                [this] { openHelp("help/manual", "https://dravone.example.org/manual.html"); });
  addMenuAction(help, "Help", "Parser",
                [this] { openHelp("help/parser", "https://dravone.example.org/parser.html"); });
  addMenuAction(help, "Help", "Bug report", restore("Bug report"));
  addMenuAction(help, "Help", "About...", [this] { showAbout(); });

  // Entries whose window does not exist yet stay visible but disabled.
  for (const char *path :
       {"Windows/Graph1D", "Windows/Graph2D", "Windows/Graph 2D3D", "Windows/Graph4D",
        "Windows/Parser", "Windows/Log file", "Windows/EditData", "Windows/Fitting",
        "Windows/ImageView", "Windows/Special/Resolution", "Windows/Special/Zonage",
        "Windows/Special/VezIDU", "Windows/Basic", "Windows/VezIDU processing",
        "Windows/Revert to old Graph2D", "Help/Bug report"})
    actions_.value(path)->setEnabled(false);
}

QAction *Tprincipalform::action(const QString &path) const { return actions_.value(path); }

QMdiSubWindow *Tprincipalform::addSingleWindow(const QString &menuCaption, QWidget *window,
                                               Qt::WindowStates initialState) {
  QMdiSubWindow *sub = mdi_->addSubWindow(window);
  sub->installEventFilter(this);
  singles_.insert(menuCaption, sub);
  for (auto it = actions_.cbegin(); it != actions_.cend(); ++it)
    if (it.key().endsWith("/" + menuCaption))
      it.value()->setEnabled(true);
  if (menuCaption == "Graph1D")
    actions_.value("Windows/Basic")->setEnabled(true);
  if (menuCaption == "VezIDU")
    actions_.value("Windows/VezIDU processing")->setEnabled(true);
  if (menuCaption == "Graph2D")
    actions_.value("Windows/Revert to old Graph2D")->setEnabled(true);
  sub->setWindowState(initialState);
  sub->show();
  return sub;
}

QMdiSubWindow *Tprincipalform::singleWindow(const QString &menuCaption) const {
  return singles_.value(menuCaption, nullptr);
}

void Tprincipalform::restoreWindow(const QString &menuCaption) {
  if (QMdiSubWindow *s = singleWindow(menuCaption)) {
    s->showNormal();
    s->raise();
    mdi_->setActiveSubWindow(s);
  }
}

bool Tprincipalform::eventFilter(QObject *watched, QEvent *e) {
  // Single-instance windows live for the whole run: closing one minimises it.
  if (e->type() == QEvent::Close) {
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
  for (ExtraSlot &slot : table) {
    if (slot.used)
      continue;
    auto *w = new PlaceholderPlot(caption);
    QMdiSubWindow *sub = mdi_->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    slot.used = true;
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
  for (int n = 0; n < kExtraSlots; ++n)
    for (ExtraTable *table : {&extra2D_, &extra1D_}) {
      QWidget *w = (*table)[n].window;
      if (w && active->widget() == w)
        Notify(w, kCloseRequest);
    }
}

void Tprincipalform::relayRefresh(bool onlyGraph1D) {
  const QList<QMdiSubWindow *> children = mdi_->subWindowList(QMdiArea::CreationOrder);
  for (auto it = children.crbegin(); it != children.crend(); ++it) {
    QWidget *w = (*it)->widget();
    if (!w)
      continue;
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
  if (confirmQuit && !confirmQuit()) {
    e->ignore();
    return;
  }
  e->accept();
}

void Tprincipalform::showAbout() {
  TAboutBox box(this);
  box.exec();
}

void Tprincipalform::openHelp(const QString &key, const QString &fallback) {
  QSettings settings("QRT_programs", "Dravone");
  QDesktopServices::openUrl(QUrl(settings.value(key, fallback).toString()));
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
      {"KSL options", CreateKslOptionsWindow, Qt::WindowMinimized},
      {"2D spectra operations", CreateOperationDialog2D, Qt::WindowMinimized},
      {"2D spectra scalar operations", CreateScalarOperationDialog, Qt::WindowMinimized},
      {"Parser", CreateScriptWindow, Qt::WindowNoState},
      {"Log file", CreateBlackBoxWindow, Qt::WindowMinimized},
  };
  for (const Entry &e : entries)
    if (QWidget *w = e.factory())
      addSingleWindow(e.caption, w, e.state);
}

} // namespace dravone::gui
