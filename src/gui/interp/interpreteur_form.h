#pragma once
// The script window "Parser": edits a sequence, runs it one line per timer
// step, and runs single statements typed in its command box.

#include <QWidget>
#include <functional>
#include <memory>

#include "app/window_entries.h"
#include "interp/runner.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QMenuBar;

namespace dravone::gui {

class tmultimemo;

class Tinterpreteurform : public QWidget, private RunnerHost {
  Q_OBJECT
public:
  static constexpr int kTickMs = 200;
  static constexpr const char *kSequenceFilter = "Séquences (*.seq);;textes (*.txt)";
  static constexpr const char *kDefaultExtension = ".seq";

  explicit Tinterpreteurform(QWidget *parent = nullptr);
  ~Tinterpreteurform() override;

  Runner &runner() { return *runner_; }
  QTimer *timer() const { return Timer1; }
  // The editor of the page shown by the multi-page editor.
  QPlainTextEdit *editor() const;
  tmultimemo *pages() const { return mem1; }

  // Message boxes; replaceable so that tests can see them without blocking.
  std::function<void(const QString &title, const QString &text)> showMessage;
  // Called after every executed line (the variable list window refreshes).
  std::function<void()> variablesChanged;

  // Puts the lines of a sequence file into the editor; a missing file or a
  // folder shows the error box and leaves the editor as it was.
  bool openSequence(const QString &path);

  // The variable and function list windows shown by the menu; their entries
  // stay disabled until they are given.
  void setVariableListWindow(QWidget *w);
  void setFunctionListWindow(QWidget *w);

public slots:
  void executeAll();
  void executeSelection();
  void stop();
  void continueRun();
  void runCommandBox();
  void tick();

private:
  // RunnerHost
  void TimerChanged(bool enabled) override;
  void StatusChanged(std::string_view status) override;
  void CaptionChanged(std::string_view caption) override;
  void ParserError(std::string_view message) override;
  void VariablesChanged() override;
  void ProcessEvents() override;
  bool Ending() const override;
  bool WantsCaption() const override { return true; }

  // "variables": hides the shown list, else refreshes and shows it.
  void toggleVariables();
  void run(const QString &text);
  void showError(const std::exception &e);

  static constexpr const char *kVariableList = "variables";
  static constexpr const char *kFunctionList = "functions";
  WindowEntries entries_;
  QMenuBar *menu_ = nullptr;
  QLabel *ScriptStatus = nullptr;
  QLabel *Label1 = nullptr;
  QLineEdit *Edit1 = nullptr;
  tmultimemo *mem1 = nullptr;
  QPushButton *ScriptExecuteButton = nullptr;
  QPushButton *ScriptExecuteSelectionButton = nullptr;
  QPushButton *ScriptStopButton = nullptr;
  QPushButton *ContinueButton = nullptr;
  QTimer *Timer1 = nullptr;
  std::unique_ptr<Runner> runner_;
};

} // namespace dravone::gui
