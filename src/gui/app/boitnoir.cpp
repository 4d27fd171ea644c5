/*
 * Runs the black-box log window: a read-only text view fed live by the core's log listener, a
 * working-directory box, a log-name box, an Open button and a comment line. Opening a log clears
 * the view and asks the core to open the named file in the stored working directory. The file's
 * earlier content is then put above whatever lines were appended during the open, and the view
 * scrolls to the end. Stored settings are the shared state: the directory box writes the working
 * directory on every edit, and the name and directory are stored before each open. Exceptions from
 * the core are caught by guarded and shown through reportError instead of reaching Qt's event
 * loop.
 */
#include "app/boitnoir.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>

#include "app/tenter_dlg.h"
#include "app/window_factories.h"
#include "log_settings.h"
#include "model/log.h"

namespace dravone::gui {

namespace {
QString FromStd(std::string_view s) {
  // The explicit length lets a string_view that is not null-terminated convert correctly; the
  // bytes are read as UTF-8.
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The content of a log file, "" when it cannot be read.
std::string ReadLog(const std::string &path) {
  // An empty path and an unreadable file both give an empty string, which showEarlier then
  // ignores.
  if (path.empty())
    return {};
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll().toStdString();
}
} // namespace

Tboitnoir::Tboitnoir(QWidget *parent) : QWidget(parent) {
  setObjectName("boitnoir");
  setWindowTitle("Boite noire");
  // Top-left corner of the main window.
  setGeometry(0, 0, 468, 387);

  // No wrapping and both scroll bars always on, so long log lines keep their columns.
  log_ = new QPlainTextEdit;
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  workDirBox_ = new QLineEdit;
  workDirBox_->setObjectName("repertoiremanip");
  fileNameBox_ = new QLineEdit;
  fileNameBox_->setObjectName("FileNameBox");
  commentBox_ = new QLineEdit;
  commentBox_->setObjectName("CommentBox");
  commentBox_->setToolTip("Text box to add a comment in the data file");
  commentBox_->setPlaceholderText("Text box to add a comment in the data file");
  openButton_ = new QPushButton("Open");
  openButton_->setObjectName("OpenFileBoiteNoire");

  auto *top = new QHBoxLayout;
  // Stretch factors 3 and 2 give the directory box more width than the name box; the button keeps
  // its own size.
  top->addWidget(workDirBox_, 3);
  top->addWidget(fileNameBox_, 2);
  top->addWidget(openButton_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(log_, 1);
  layout->addWidget(commentBox_);

  // The hooks must be set before the end of the constructor, because the OpenLog call there can
  // already report an error.
  askLogName = [this](const QString &initial) {
    return TenterDlg::Ask(this, "Entrez le nom", initial);
  };
  chooseLogFile = [this] {
    return QFileDialog::getOpenFileName(this, "Open", FromStd(WorkDir()), "*.txt");
  };
  reportError = [this](const QString &message) { QMessageBox::critical(this, "Dravone", message); };

  connect(commentBox_, &QLineEdit::returnPressed, this, &Tboitnoir::commentEntered);
  connect(fileNameBox_, &QLineEdit::returnPressed, this, &Tboitnoir::fileNameEntered);
  connect(workDirBox_, &QLineEdit::returnPressed, this, &Tboitnoir::workDirEntered);
  connect(openButton_, &QPushButton::clicked, this, &Tboitnoir::openClicked);
  // The working directory is what the box shows, even before Enter.
  connect(workDirBox_, &QLineEdit::textChanged, this,
          [](const QString &dir) { SetWorkDir(dir.toStdString()); });

  // Each line the core logs is appended to the view while this window exists; the destructor
  // clears the listener so it never reaches a deleted widget.
  SetLogListener([this](std::string_view line) { appendLine(line); });

  const settings::LogSettings stored = settings::LoadLogSettings();
  // Setting the box fires textChanged, which stores the directory before OpenLog reads it back
  // from the settings.
  workDirBox_->setText(FromStd(stored.workDir));
  OpenLog(FromStd(stored.logName));
}

Tboitnoir::~Tboitnoir() { SetLogListener({}); }

void Tboitnoir::guarded(const std::function<void()> &action) {
  try {
    action();
  } catch (const std::exception &e) {
    reportError(QString::fromUtf8(e.what()));
  }
}

void Tboitnoir::appendLine(std::string_view line) { log_->appendPlainText(FromStd(line)); }

void Tboitnoir::OpenLog(const QString &name) {
  // Clearing first leaves only the lines the core appends while opening, so the earlier content
  // can be inserted above them.
  log_->clear();
  // The directory comes from the stored settings, and the box is rewritten to match them.
  const std::string dir = settings::ReadLogSettings().workDir;
  workDirBox_->setText(FromStd(dir));
  settings::StoreLogName(name.toStdString());
  std::string earlier;
  bool opened = false;
  // If dravone::OpenLog throws, opened stays false and guarded has already reported the error.
  guarded([&] {
    earlier = dravone::OpenLog(dir, name.toStdString());
    opened = true;
  });
  // The new log is current even when its opening lines could not be written:
  // the caption names it and the text shows what the file holds.
  const std::string path = LogPath();
  if (!opened) {
    // Any lines appended during the failed open are dropped, and the file is read directly.
    log_->clear();
    earlier = ReadLog(path);
  }
  showEarlier(earlier);
  setWindowTitle(FromStd(path));
  fileNameBox_->setText(name);
  showEndOfLog();
}

void Tboitnoir::showEarlier(const std::string &earlier) {
  if (earlier.empty())
    return;
  QString text = FromStd(earlier);
  // "a\r\nb\r" becomes "a\nb\r" after the first replace and "a\nb\n" after the second, so the
  // newline check below adds nothing.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n')); // a log kept by an old Mac editor
  // The trailing newline keeps the last earlier line apart from the first line appended during the
  // open.
  if (!text.endsWith(QLatin1Char('\n')))
    text += QLatin1Char('\n');
  QTextCursor start(log_->document());
  start.movePosition(QTextCursor::Start);
  start.insertText(text);
}

void Tboitnoir::showEndOfLog() {
  log_->moveCursor(QTextCursor::End);
  log_->ensureCursorVisible();
  QScrollBar *bar = log_->verticalScrollBar();
  bar->setValue(bar->maximum());
  // A hidden or minimised window lays its text out only when shown; the end
  // is shown again then.
  endPending_ = !log_->isVisible();
}

void Tboitnoir::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  if (endPending_)
    QMetaObject::invokeMethod(this, &Tboitnoir::showEndOfLog, Qt::QueuedConnection);
}

void Tboitnoir::commentEntered() {
  guarded([this] { LogLine(commentBox_->text().toStdString()); });
  // The box is cleared even when logging the comment failed.
  commentBox_->clear();
}

void Tboitnoir::fileNameEntered() {
  if (!fileNameBox_->text().isEmpty())
    OpenLog(fileNameBox_->text());
}

void Tboitnoir::workDirEntered() {
  // A cancelled or empty answer keeps the current name; the log is reopened either way if the name
  // box is not empty.
  if (const std::optional<QString> name = askLogName(fileNameBox_->text());
      name && !name->isEmpty())
    fileNameBox_->setText(*name);
  // Storing before fileNameEntered makes OpenLog use the new directory.
  settings::StoreWorkDir(workDirBox_->text().toStdString());
  fileNameEntered();
}

void Tboitnoir::openClicked() {
  const QString chosen = chooseLogFile();
  if (chosen.isEmpty())
    return;
  const QFileInfo file(chosen);
  // Choosing /data/run.v2.txt stores /data and opens the log "run.v2", because completeBaseName
  // drops only the last suffix.
  settings::StoreWorkDir(file.absolutePath().toStdString());
  OpenLog(file.completeBaseName());
}

QWidget *CreateBlackBoxWindow() { return new Tboitnoir; }

} // namespace dravone::gui
