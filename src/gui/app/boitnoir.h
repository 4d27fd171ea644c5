#pragma once
// The black-box window "Boite noire": shows the log, takes comments, and
// chooses the working directory and the current log.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dravone::gui {

class Tboitnoir : public QWidget {
  Q_OBJECT
public:
  // Reads the stored settings (storing the defaults of absent ones) and opens the stored log.
  explicit Tboitnoir(QWidget *parent = nullptr);
  ~Tboitnoir() override;

  // Makes `name` the current log in the stored working directory and shows
  // its earlier content followed by the opening lines, scrolled to the end.
  // When the log cannot be written it is still the current one: the error is
  // reported and the window shows the log's path and its content.
  void OpenLog(const QString &name);

  QPlainTextEdit *logText() const { return log_; }
  QLineEdit *fileNameBox() const { return fileNameBox_; }
  QLineEdit *workDirBox() const { return workDirBox_; }
  QLineEdit *commentBox() const { return commentBox_; }
  QPushButton *openButton() const { return openButton_; }

  // Dialogs and the error report, replaceable so that tests can answer them.
  std::function<std::optional<QString>(const QString &initial)> askLogName;
  std::function<QString()> chooseLogFile;
  std::function<void(const QString &message)> reportError;

protected:
  void showEvent(QShowEvent *e) override;

private:
  void showEarlier(const std::string &earlier);
  // Scrolls to the newest line, again at the next showing if hidden now.
  void showEndOfLog();
  void commentEntered();
  void fileNameEntered();
  void workDirEntered();
  void openClicked();
  void appendLine(std::string_view line);
  // Runs an action whose failure (an unwritable log) is shown, not propagated into Qt.
  void guarded(const std::function<void()> &action);

  QPlainTextEdit *log_ = nullptr;
  QLineEdit *fileNameBox_ = nullptr;
  QLineEdit *workDirBox_ = nullptr;
  QLineEdit *commentBox_ = nullptr;
  QPushButton *openButton_ = nullptr;
  bool endPending_ = false;
};

} // namespace dravone::gui
