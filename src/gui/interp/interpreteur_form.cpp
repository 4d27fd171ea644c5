/*
 * Builds the script window and links it to a Runner, to which the window is itself the RunnerHost.
 * Execute, ExecuteSelection and the command box hand text to the runner, and errors thrown while
 * preparing, ticking or running a command go to showMessage. The runner switches Timer1 on and off
 * through TimerChanged, and each timeout asks it for one more Tick. CreateScriptWindow attaches
 * the two list windows and links the variable list to the variablesChanged hook.
 */
#include "interp/interpreteur_form.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/window_factories.h"
#include "interp/list_windows.h"
#include "interp/multimemo.h"
#include "io/text.h"

namespace dravone::gui {

namespace {
// The length is passed explicitly because a string_view from the runner need not end in a null
// character.
QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Lines of an editor text; an empty page is one empty line.
std::vector<std::string> SplitLines(const QString &text) {
  QString t = text;
  // QTextCursor::selectedText returns U+2029 where the selection crosses a line break; without
  // this, a multi-line selection would reach the runner as one line.
  t.replace(QChar(0x2029), '\n'); // paragraph separators of a selection
  const QByteArray utf8 = t.toUtf8();
  std::vector<std::string> lines =
      SplitTextLines(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  // With nothing selected, ExecuteSelection still gives the runner one empty line rather than
  // none.
  if (lines.empty())
    lines.emplace_back();
  return lines;
}
} // namespace

Tinterpreteurform::Tinterpreteurform(QWidget *parent) : QWidget(parent) {
  setObjectName("interpreteurform");
  setWindowTitle("Parser");

  // The saved folder is set here, before mem1 is built, so the editor's file dialogs open in it at
  // 280.
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "QRT_programs");
  if (settings.contains("RepertoireSequences"))
    SetSequenceFolder(settings.value("RepertoireSequences").toString().toStdString());

  menu_ = new QMenuBar(this);
  QMenu *parserMenu = menu_->addMenu("Parser :");
  // "suivi " and "variables" share the kVariableList key, so both follow that window's entry
  // state. This entry only toggles the window, while "variables" refreshes the list before showing
  // it.
  entries_.add(parserMenu->addAction("suivi ", this,
                                     [this] { ToggleWindow(entries_.window(kVariableList)); }),
               kVariableList);
  entries_.add(parserMenu->addAction("variables", this, &Tinterpreteurform::toggleVariables),
               kVariableList);
  QMenu *functions = parserMenu->addMenu("fonctions");
  entries_.add(functions->addAction("fonctions mathématiques", this,
                                    [this] { ToggleWindow(entries_.window(kFunctionList)); }),
               kFunctionList);
  functions->addAction("fonctions du programme");

  ScriptStatus = new QLabel("Paused");
  ScriptStatus->setObjectName("ScriptStatus");
  QFont big = ScriptStatus->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  ScriptStatus->setFont(big);
  ScriptStatus->setStyleSheet("color: red");

  Label1 = new QLabel("Command :");
  Label1->setObjectName("Label1");
  Edit1 = new QLineEdit("Edit1");
  Edit1->setObjectName("Edit1");

  mem1 = new tmultimemo;
  mem1->setObjectName("mem1");
  mem1->setMaxvalue(10);
  mem1->setActivepage(1);
  mem1->editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
  mem1->editor()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mem1->editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mem1->editor()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mem1->filter = kSequenceFilter;
  mem1->setDefaultext(kDefaultExtension);
  mem1->directory = QString::fromStdString(SequenceFolder());

  auto button = [this](const char *name, const char *caption) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    return b;
  };
  ScriptExecuteButton = button("ScriptExecuteButton", "Execute");
  ScriptExecuteSelectionButton = button("ScriptExecuteSelectionButton", "ExecuteSelection");
  ScriptStopButton = button("ScriptStopButton", "STOP");
  ContinueButton = button("ContinueButton", "Continue");

  auto *top = new QHBoxLayout;
  top->addWidget(ScriptStatus);
  top->addStretch();
  top->addWidget(Label1);
  top->addWidget(Edit1, 1);
  auto *buttons = new QHBoxLayout;
  for (QPushButton *b :
       {ScriptExecuteButton, ScriptExecuteSelectionButton, ScriptStopButton, ContinueButton})
    buttons->addWidget(b);
  buttons->addStretch();
  auto *layout = new QVBoxLayout(this);
  layout->setMenuBar(menu_);
  layout->addLayout(top);
  layout->addWidget(mem1, 1);
  layout->addLayout(buttons);

  // The interval is set but the timer is not started; only the runner starts and stops it, through
  // TimerChanged.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kTickMs);

  showMessage = [this](const QString &title, const QString &text) {
    QMessageBox::critical(this, title, text, QMessageBox::Ok);
  };

  connect(ScriptExecuteButton, &QPushButton::clicked, this, &Tinterpreteurform::executeAll);
  connect(ScriptExecuteSelectionButton, &QPushButton::clicked, this,
          &Tinterpreteurform::executeSelection);
  connect(ScriptStopButton, &QPushButton::clicked, this, &Tinterpreteurform::stop);
  connect(ContinueButton, &QPushButton::clicked, this, &Tinterpreteurform::continueRun);
  connect(Edit1, &QLineEdit::returnPressed, this, &Tinterpreteurform::runCommandBox);
  connect(Timer1, &QTimer::timeout, this, &Tinterpreteurform::tick);

  // The runner is created last, once Timer1, ScriptStatus and the editor exist, because the
  // RunnerHost callbacks reach them.
  runner_ = std::make_unique<Runner>(static_cast<RunnerHost *>(this));
  move(0, 401);
  resize(520, 270);
}

Tinterpreteurform::~Tinterpreteurform() = default;

QPlainTextEdit *Tinterpreteurform::editor() const { return mem1->editor(); }

void Tinterpreteurform::run(const QString &text) {
  // The new lines replace the runner's whole source. If Prepare throws, the error is shown and
  // Start is never called.
  runner_->SourceLines() = SplitLines(text);
  try {
    runner_->Prepare();
  } catch (const std::exception &e) {
    showError(e);
    return;
  }
  runner_->Start();
}

bool Tinterpreteurform::openSequence(const QString &path) {
  try {
    // setPlainText runs only after the whole file has been read, so a read that throws leaves the
    // editor unchanged.
    const std::vector<std::string> lines = ReadSequenceFile(path.toStdString());
    QStringList text;
    for (const std::string &line : lines)
      text << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    editor()->setPlainText(text.join('\n'));
    return true;
  } catch (const std::exception &e) {
    showError(e);
    return false;
  }
}

void Tinterpreteurform::setVariableListWindow(QWidget *w) { entries_.setWindow(kVariableList, w); }

void Tinterpreteurform::setFunctionListWindow(QWidget *w) { entries_.setWindow(kFunctionList, w); }

void Tinterpreteurform::toggleVariables() {
  QWidget *list = entries_.window(kVariableList);
  QWidget *frame = WindowFrame(list);
  // A minimized list counts as hidden, so clicking restores it with showNormal instead of hiding
  // it.
  if (frame->isVisible() && !frame->isMinimized()) {
    frame->hide();
    return;
  }
  VariablesChanged();
  frame->showNormal();
}

void Tinterpreteurform::executeAll() { run(editor()->toPlainText()); }

void Tinterpreteurform::executeSelection() { run(editor()->textCursor().selectedText()); }

void Tinterpreteurform::stop() { runner_->Stop(); }

void Tinterpreteurform::continueRun() { runner_->Continue(); }

void Tinterpreteurform::runCommandBox() {
  QString text = Edit1->text();
  // The ';' is added only when the text has none anywhere, and it is written back so the box shows
  // what was run; for example, "x=2" becomes "x=2;".
  if (!text.contains(';')) {
    text += ';';
    Edit1->setText(text);
  }
  try {
    runner_->ExecuteLine(text.toStdString(), 1);
  } catch (const std::exception &e) {
    // The runner is paused before the error box appears. The variable list is refreshed afterwards
    // even when the command failed.
    runner_->Pause();
    showError(e);
  }
  VariablesChanged();
}

void Tinterpreteurform::tick() {
  // Once the application is ending, ticks do nothing, so no further script lines run during
  // shutdown.
  if (Ending())
    return;
  try {
    runner_->Tick();
  } catch (const std::exception &e) {
    showError(e); // the runner has paused before the error reached here
  }
}

void Tinterpreteurform::showError(const std::exception &e) {
  // The error box takes the application's name as its title, or "Dravone" when no name is set.
  showMessage(QCoreApplication::applicationName().isEmpty() ? "Dravone"
                                                            : QCoreApplication::applicationName(),
              QString::fromUtf8(e.what()));
}

void Tinterpreteurform::TimerChanged(bool enabled) {
  if (enabled)
    Timer1->start();
  else
    Timer1->stop();
}

void Tinterpreteurform::StatusChanged(std::string_view status) {
  ScriptStatus->setText(FromUtf8(status));
}

void Tinterpreteurform::CaptionChanged(std::string_view caption) {
  setWindowTitle(FromUtf8(caption));
}

void Tinterpreteurform::ParserError(std::string_view message) {
  // The parser's message is both the title and, after "erreur", the body of the box.
  showMessage(FromUtf8(message), "erreur\n\n" + FromUtf8(message));
}

void Tinterpreteurform::VariablesChanged() {
  if (variablesChanged)
    variablesChanged();
}

// The runner can pump the event loop in the middle of its work so that STOP and repaints get
// through.
void Tinterpreteurform::ProcessEvents() { QCoreApplication::processEvents(); }

bool Tinterpreteurform::Ending() const { return ApplicationEnding(this); }

QWidget *CreateScriptWindow() {
  auto *form = new Tinterpreteurform;
  // The list windows are top-level windows owned by the script window, hidden
  // until its menu shows them; the variable list follows every executed line.
  auto *functions = new Tfunctionslisteform(form);
  functions->setWindowFlag(Qt::Window);
  // This list keeps a reference to the form's parser. Making it a child of the form ensures it is
  // destroyed with the form and never outlives the parser.
  auto *variables = new TVariablesListeForm(form->runner().Parser1(), form);
  variables->setWindowFlag(Qt::Window);
  form->setFunctionListWindow(functions);
  form->setVariableListWindow(variables);
  // The captured pointer stays valid for the form's lifetime because the form owns the list
  // window.
  form->variablesChanged = [variables] { variables->RefreshVariables(); };
  return form;
}

} // namespace dravone::gui
