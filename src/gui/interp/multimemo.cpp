/*
 * Implements a multi-page text editor widget: a spin box picks the page, a label shows its short
 * name and one shared QPlainTextEdit shows its text. Page texts, names and paths live in fixed
 * arrays reached through index(), and the editor's text is copied back into its array slot only
 * when the page changes or before all pages are copied, so the shown page's slot lags behind the
 * editor until then. File, print and search actions run from a popup menu built once in the
 * constructor. Dialogs and message boxes go through replaceable std::function members, and file
 * reading reports failures by throwing.
 */
#include "interp/multimemo.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <stdexcept>

namespace dravone::gui {

namespace {
// Builds the message shared by read and write failures, e.g. ("Cannot open file", "/a/b.txt", "it
// is a folder") gives: Cannot open file "/a/b.txt": it is a folder.
std::runtime_error FileError(const QString &what, const QString &path, const QString &why) {
  return std::runtime_error((what + " \"" + path + "\": " + why).toStdString());
}

// Empty parts are kept, so "a\n" gives ["a", ""] and "" gives [""], and join('\n') gives the same
// text back.
QStringList LinesOf(const QString &text) { return text.split('\n'); }
} // namespace

QString ReadEditorText(const QString &path) {
  QFile file(path);
  // Checked first so that a folder is reported with its own reason rather than with whatever open
  // or read would say about it.
  if (QFileInfo(path).isDir())
    throw FileError("Cannot open file", path, "it is a folder");
  if (!file.open(QIODevice::ReadOnly))
    throw FileError("Cannot open file", path, file.errorString());
  const QByteArray bytes = file.readAll();
  // readAll returns what it could read even after a failure, so the device error is checked on its
  // own.
  if (file.error() != QFileDevice::NoError)
    throw FileError("Cannot read file", path, file.errorString());
  // Strict UTF-8 first; any invalid sequence sets hasError, and the whole file is then decoded
  // again as Latin-1, which maps every byte, so content alone never makes reading fail.
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  if (utf8.hasError())
    text = QString::fromLatin1(bytes); // files of older systems
  // CR LF must be replaced before lone CR; in the other order "\r\n" would become "\n\n", an extra
  // empty line.
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

tmultimemo::tmultimemo(QWidget *parent) : QWidget(parent) {
  setObjectName("tmultimemo");
  // Every page starts named kUnknownName with an empty path; save() relies on that name to send a
  // page that was never saved to saveAs.
  names_.fill(kUnknownName);

  nameLabel_ = new QLabel(kUnknownName, this);
  nameLabel_->setObjectName("nameLabel");
  pageSelector_ = new QSpinBox(this);
  pageSelector_->setObjectName("pageSelector");
  // The range follows maxvalue_, which starts at 1, so only page 1 can be reached until
  // setMaxvalue or newPage widens it.
  pageSelector_->setRange(1, maxvalue_);
  pageSelector_->setToolTip("page");
  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName("editor");
  // A custom policy makes right-clicks emit customContextMenuRequested, which shows popup_ instead
  // of the editor's own menu.
  editor_->setContextMenuPolicy(Qt::CustomContextMenu);

  auto *strip = new QHBoxLayout;
  strip->setContentsMargins(0, 0, 0, 0);
  strip->addWidget(nameLabel_);
  strip->addStretch();
  strip->addWidget(pageSelector_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(strip);
  layout->addWidget(editor_, 1);

  showWarning = [this](const QString &text) {
    QMessageBox::warning(this, "Dravone", text, QMessageBox::Ok);
  };
  showError = [this](const QString &text) {
    QMessageBox::critical(this, "Dravone", text, QMessageBox::Ok);
  };
  chooseOpenFile = [this] {
    // directory and filter are read when the dialog opens, so values set after construction take
    // effect.
    return QFileDialog::getOpenFileName(this, "Ouvrir", directory, filter);
  };
  chooseSaveFile = [this] {
    QFileDialog dialog(this, "Enregistrer sous", directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultext_);
    // An empty string stands for cancel, the same convention getOpenFileName gives chooseOpenFile.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };

  // Must follow the creation of editor_, because the edit actions are connected to it.
  buildMenu();
  buildFindDialog();
  // pageChanged stores the page being left before loading the new one; valueChanged also fires
  // when setRange clamps the current value.
  connect(pageSelector_, &QSpinBox::valueChanged, this, &tmultimemo::pageChanged);
  connect(editor_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { popup_->exec(editor_->viewport()->mapToGlobal(at)); });
}

tmultimemo::~tmultimemo() = default;

void tmultimemo::buildMenu() {
  // Owned by the widget; the constructor's context-menu handler shows it at the click position.
  popup_ = new QMenu(this);
  QMenu *file = popup_->addMenu("&Fichier");
  file->addAction("&Nouveau", this, &tmultimemo::newPage);
  file->addAction("&ouvrir...", this, &tmultimemo::openFile);
  file->addAction("&Insérer...", this, &tmultimemo::insertFile);
  file->addAction("&Enregistrer", this, &tmultimemo::save);
  file->addAction("&Enregistrer sous...", this, &tmultimemo::saveAs);
  file->addSeparator();
  file->addAction("&Imprimer", this, &tmultimemo::print);
  file->addAction("&Configuration de l'impression...", this, &tmultimemo::printSetup);

  QMenu *edit = popup_->addMenu("&Edition");
  edit->addAction("&Défaire", editor_, &QPlainTextEdit::undo);
  edit->addSeparator();
  edit->addAction("&Couper", editor_, &QPlainTextEdit::cut);
  edit->addAction("Co&pier", editor_, &QPlainTextEdit::copy);
  edit->addAction("C&oller", editor_, &QPlainTextEdit::paste);
  edit->addSeparator();
  edit->addAction("C&hercher...", this, &tmultimemo::showFind);
  // Entries without an action are shown disabled rather than doing nothing.
  edit->addAction("Re&mplacer...")->setEnabled(false);

  QMenu *global = popup_->addMenu("&Global");
  global->addAction("&Effacer tout", this, &tmultimemo::clearAll);
  global->addAction("&Chercher..")->setEnabled(false);
  global->addAction("&Sauver tout", this, &tmultimemo::copyAllToClipboard);
}

void tmultimemo::buildFindDialog() {
  // Built once and hidden; showFind reuses it, so the search text stays between uses.
  findDialog_ = new QDialog(this);
  findDialog_->setObjectName("findDialog");
  findDialog_->setWindowTitle("Chercher");
  findText_ = new QLineEdit(findDialog_);
  findText_->setObjectName("findText");
  auto *buttons = new QDialogButtonBox(findDialog_);
  QPushButton *next = buttons->addButton("Suivant", QDialogButtonBox::AcceptRole);
  // As the default button, Enter in the text field triggers a search.
  next->setDefault(true);
  buttons->addButton("Annuler", QDialogButtonBox::RejectRole);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel("Chercher :", findDialog_));
  row->addWidget(findText_, 1);
  auto *layout = new QVBoxLayout(findDialog_);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // The dialog stays open after a hit, so repeated clicks step through the matches by way of
  // lastHit_.
  connect(next, &QPushButton::clicked, this, [this] { findNext(findText_->text()); });
  connect(buttons, &QDialogButtonBox::rejected, findDialog_, &QDialog::close);
}

void tmultimemo::setMaxvalue(int n) {
  // Clamped into 1 .. kPages: 0 gives 1, 7 stays 7, 25 gives 19.
  maxvalue_ = n <= 0 ? 1 : n >= kPages + 1 ? kPages : n;
  pageSelector_->setRange(1, maxvalue_); // clamping the value changes the page
}

void tmultimemo::setActivepage(int n) {
  // Out-of-range requests are dropped; setValue emits valueChanged, and so switches pages, only
  // when n differs from the current page.
  if (n >= 1 && n <= maxvalue_)
    pageSelector_->setValue(n);
}

void tmultimemo::setDefaultext(const QString &ext) {
  QString e = ext;
  if (e.startsWith('.'))
    e.remove(0, 1);
  // Only one leading dot is removed, then the first three characters are kept: ".html" gives
  // "htm".
  defaultext_ = e.left(3);
}

QString tmultimemo::PageNameOf(const QString &path) {
  const QString file = QFileInfo(path).fileName();
  // The text before the first '.', cut to kNameLength characters: "/d/run.v2.seq" gives "run", and
  // ".profile" gives an empty name.
  return file.section('.', 0, 0).left(kNameLength);
}

// index() keeps any page number inside the arrays, so this never writes out of bounds.
void tmultimemo::storeActivePage() { pages_[index(activepage_)] = LinesOf(editor_->toPlainText()); }

void tmultimemo::pageChanged(int value) {
  // Must run before activepage_ changes, or the text of the page being left would be written to
  // the new page's slot.
  storeActivePage();
  activepage_ = value;
  editor_->setPlainText(pages_[index(value)].join('\n'));
  nameLabel_->setText(names_[index(value)]);
}

void tmultimemo::nameActivePage(const QString &path) {
  // The full path is what save() writes to; the short name is only shown and used as the print
  // document name.
  paths_[index(activepage_)] = path;
  names_[index(activepage_)] = PageNameOf(path);
  nameLabel_->setText(names_[index(activepage_)]);
}

void tmultimemo::newPage() {
  // At kPages no page is added and the last page is simply shown again.
  if (maxvalue_ < kPages)
    setMaxvalue(maxvalue_ + 1);
  setActivepage(maxvalue_);
}

bool tmultimemo::openFile() {
  const QString path = chooseOpenFile();
  if (path.isEmpty())
    return false;
  try {
    QString text = ReadEditorText(path);
    if (text.endsWith('\n')) // the end of the last line starts no line of its own
      text.chop(1);
    // Only the editor changes here; the page's stored lines catch up when the page is left.
    editor_->setPlainText(text);
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
    return false;
  }
  // Reached only after a successful read, so a failed open keeps the page's old name and path.
  nameActivePage(path);
  return true;
}

bool tmultimemo::insertFile() {
  const QString path = chooseOpenFile();
  if (path.isEmpty())
    return false;
  try {
    // insertText replaces any selection; the page keeps its name and path, unlike openFile.
    editor_->textCursor().insertText(ReadEditorText(path));
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

bool tmultimemo::writeActivePage(const QString &path) {
  // Written beside the file and renamed when complete: a failed save never
  // leaves the old file half overwritten.
  QSaveFile file(path);
  // A non-empty page always ends with one line break, the one openFile chops on reading; an empty
  // page gives an empty file.
  QByteArray bytes = editor_->toPlainText().toUtf8();
  if (!bytes.isEmpty() && !bytes.endsWith('\n'))
    bytes.append('\n');
  // If any step fails the chain stops, and an uncommitted QSaveFile is discarded, leaving the
  // target as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    showError(
        QString::fromStdString(FileError("Cannot write file", path, file.errorString()).what()));
    return false;
  }
  return true;
}

bool tmultimemo::save() {
  // A page with no real name or no path goes through the save dialog instead.
  if (names_[index(activepage_)] == kUnknownName || paths_[index(activepage_)].isEmpty())
    return saveAs();
  return writeActivePage(paths_[index(activepage_)]);
}

bool tmultimemo::saveAs() {
  const QString path = chooseSaveFile();
  // Cancel returns before anything is written; the page is renamed only after a successful write.
  if (path.isEmpty() || !writeActivePage(path))
    return false;
  nameActivePage(path);
  return true;
}

void tmultimemo::print() {
  // Created on first use and shared with printSetup, so page settings chosen there apply to later
  // prints.
  if (!printer_)
    printer_ = std::make_unique<QPrinter>();
  QPrintDialog dialog(printer_.get(), this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // Prints the editor's current text, that is the active page, under its short name.
  printer_->setDocName(names_[index(activepage_)]);
  editor_->print(printer_.get());
}

void tmultimemo::printSetup() {
  if (!printer_)
    printer_ = std::make_unique<QPrinter>();
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

void tmultimemo::showFind() {
  findDialog_->show();
  findDialog_->raise();
  findText_->setFocus();
}

bool tmultimemo::findNext(const QString &text) {
  if (text.isEmpty())
    return false;
  const QString content = editor_->toPlainText();
  // Case-insensitive search starting at lastHit_, the position just after the previous match.
  qsizetype hit = content.indexOf(text, lastHit_, Qt::CaseInsensitive);
  // Wraps to the start at most once; when lastHit_ is already 0 the first search covered the whole
  // text. E.g. "ab ab" with "ab": hits at 0 and 3 move lastHit_ to 2 and 5; the next search fails
  // from 5, wraps and finds 0 again.
  if (hit < 0 && lastHit_ != 0) {
    lastHit_ = 0;
    hit = content.indexOf(text, 0, Qt::CaseInsensitive);
  }
  if (hit < 0) {
    showWarning(kNotFound);
    findDialog_->close();
    return false;
  }
  QTextCursor cursor = editor_->textCursor();
  cursor.setPosition(static_cast<int>(hit));
  // The anchor stays at the start while the position moves to the end, so the match is selected.
  cursor.setPosition(static_cast<int>(hit + text.size()), QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
  editor_->setFocus();
  lastHit_ = static_cast<int>(hit + text.size());
  return true;
}

void tmultimemo::clearAll() {
  // Clears the stored lines of pages 1 .. maxvalue and the editor; names and paths are kept.
  for (int n = 1; n <= maxvalue_; ++n)
    pages_[index(n)].clear();
  editor_->clear();
}

QString tmultimemo::copyAllToClipboard() {
  // The page shown is stored first, so that its newest text is copied too.
  storeActivePage();
  QStringList lines;
  // Each page adds a line " ", a header line with its path, another " ", then its lines; all are
  // joined by '\n'.
  for (int n = 1; n <= maxvalue_; ++n) {
    lines << " "
          << "Fichier 1 : " + paths_[index(n)] << " ";
    lines << pages_[index(n)];
  }
  const QString text = lines.join('\n');
  QGuiApplication::clipboard()->setText(text);
  return text;
}

} // namespace dravone::gui
