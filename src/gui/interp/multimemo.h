#pragma once
// tmultimemo: a text editor with up to 19 pages. The editor shows the active
// page; each page keeps its stored text, a short name (the file name without
// folder, cut before its first ".") and the full path of its file. A page's
// stored text is brought up to date when the page is left, so the page shown
// has its newest text only in the editor.
//
// Its popup menu opens, inserts, saves and prints files, edits, searches and
// handles all pages at once.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QSpinBox;

namespace dravone::gui {

class tmultimemo : public QWidget {
  Q_OBJECT
public:
  static constexpr int kPages = 19;
  static constexpr int kNameLength = 25;
  static constexpr const char *kUnknownName = "inconnu";
  static constexpr const char *kNotFound = "Chaîne non trouvée";

  explicit tmultimemo(QWidget *parent = nullptr);
  ~tmultimemo() override;

  QPlainTextEdit *editor() const { return editor_; }
  QSpinBox *pageSelector() const { return pageSelector_; }
  QLabel *nameLabel() const { return nameLabel_; }
  QMenu *popupMenu() const { return popup_; }
  QDialog *findDialog() const { return findDialog_; }

  int maxvalue() const { return maxvalue_; }
  // Values <= 0 become 1, values >= 20 become 19.
  void setMaxvalue(int n);
  int activepage() const { return activepage_; }
  // Shows page n (1 .. maxvalue) after storing the page left; others are ignored.
  void setActivepage(int n);

  QString directory;
  QString filter;
  QString defaultext() const { return defaultext_; }
  // Keeps the first three characters of the extension proper: ".seq" -> "seq".
  void setDefaultext(const QString &ext);

  // Stored text of page n (1 .. 19), as lines.
  QStringList pageLines(int n) const { return pages_.at(index(n)); }
  QString pageName(int n) const { return names_.at(index(n)); }
  QString pagePath(int n) const { return paths_.at(index(n)); }
  // Short name of a file as a page shows it.
  static QString PageNameOf(const QString &path);

  // The menu actions. Dialog-driven ones go through the replaceable choosers
  // below; a chooser returning an empty text means the dialog was cancelled.
  void newPage();
  bool openFile();
  bool insertFile();
  bool save();
  bool saveAs();
  void print();
  void printSetup();
  void showFind();
  // One request of the find dialog: the next match of `text` after the last
  // hit, wrapping once to the start; a miss shows "Chaîne non trouvée" and
  // closes the dialog. True when a match is selected.
  bool findNext(const QString &text);
  void clearAll();
  // Copies every page (1 .. maxvalue) with a header to the clipboard; returns the text.
  QString copyAllToClipboard();
  int lastHit() const { return lastHit_; }

  std::function<QString()> chooseOpenFile;
  std::function<QString()> chooseSaveFile;
  std::function<void(const QString &text)> showWarning;
  std::function<void(const QString &text)> showError;

private:
  static int index(int page) { return page < 1 ? 0 : page > kPages ? kPages - 1 : page - 1; }
  void pageChanged(int value);
  void storeActivePage();
  void nameActivePage(const QString &path);
  void buildMenu();
  void buildFindDialog();
  bool writeActivePage(const QString &path);

  QPlainTextEdit *editor_ = nullptr;
  QSpinBox *pageSelector_ = nullptr;
  QLabel *nameLabel_ = nullptr;
  QMenu *popup_ = nullptr;
  QDialog *findDialog_ = nullptr;
  QLineEdit *findText_ = nullptr;
  std::array<QStringList, kPages> pages_;
  std::array<QString, kPages> names_;
  std::array<QString, kPages> paths_;
  int maxvalue_ = 1;
  int activepage_ = 1;
  int lastHit_ = 0;
  QString defaultext_;
  std::unique_ptr<QPrinter> printer_; // keeps the printer setup between prints
};

// Text of a file for an editor: UTF-8, or Latin-1 when it is not valid UTF-8;
// line ends of any platform become "\n". Throws std::runtime_error naming the file.
QString ReadEditorText(const QString &path);

} // namespace dravone::gui
