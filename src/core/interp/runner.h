#pragma once
// The sequence runner: prepares a program (includes, labels), steps through
// it one statement at a time and executes statements (comments, labels,
// conditions, jumps, assignments, commands). Independent of any toolkit: the
// window or the batch program plugs in through RunnerHost.

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interp/command_table.h"

namespace dravone {

class ExpressionParser;

// Error of a sequence line; the message ends with the line index and text.
class EvarError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Folder of sequences and include files. Until set, a "sequences" folder
// beside the working directory; setting "" returns to that default.
std::string SequenceFolder();
void SetSequenceFolder(std::string folder);

// The lines of a sequence or include file. CR LF, LF and a lone CR all end a
// line and a leading UTF-8 byte-order mark is skipped, so files from any
// editor read alike. A missing file, or a folder given as the file, throws
// std::runtime_error "Cannot open file ..." before anything runs; so does a
// file of more than `maxLines` lines.
std::vector<std::string> ReadSequenceFile(const std::string &path,
                                          std::size_t maxLines = 1'000'000);

// What the runner asks of its surroundings. Every hook has a default that
// does nothing, which is what a headless run needs.
class RunnerHost {
public:
  virtual ~RunnerHost() = default;
  virtual void TimerChanged(bool /*enabled*/) {}
  virtual void StatusChanged(std::string_view /*status*/) {}   // "Running..." / "Paused"
  virtual void CaptionChanged(std::string_view /*caption*/) {} // "séq : " + line, ...
  // Compile error of the evaluator: the box whose title is the message and
  // whose body is "erreur". May throw to abort the line.
  virtual void ParserError(std::string_view /*message*/) {}
  virtual void VariablesChanged() {}
  // Lets the application handle its pending events (during "delay").
  virtual void ProcessEvents() {}
  // The application is ending: a wait ("delay") returns at once.
  virtual bool Ending() const { return false; }
  // Whether lines ask for the caption to be updated (skipped when headless).
  virtual bool WantsCaption() const { return false; }
};

class Runner {
public:
  static constexpr int kLabels = 26;
  static constexpr int kMaxIncludeDepth = 32;
  static constexpr std::size_t kMaxProgramLines = 1'000'000;

  explicit Runner(RunnerHost *host = nullptr);
  ~Runner();
  Runner(const Runner &) = delete;
  Runner &operator=(const Runner &) = delete;

  // Program text and prepared program.
  std::vector<std::string> &SourceLines() { return sourceLines_; }
  const std::vector<std::string> &ProgramLines() const { return programLines_; }
  const std::string &IncludeName() const { return includeName_; }
  int LabelLine(int label) const { return labelLines_.at(static_cast<std::size_t>(label)); }

  int Running() const { return running_; }
  int CurrentLine() const { return currentLine_; }
  bool TimerEnabled() const { return timerEnabled_; }
  const std::string &Status() const { return status_; }

  ExpressionParser &Parser1() { return *parser_; }
  CommandTable &Commands() { return commands_; }
  ProgramVariables &RegisteredVars() { return vars_; }
  RunnerHost *Host() const { return host_; }

  // Builds ProgramLines and the label lines from SourceLines. Throws
  // std::runtime_error for a missing include file or includes nested deeper
  // than kMaxIncludeDepth; ProgramLines then keeps what was built so far.
  void Prepare();
  void Start();
  // One timer step: runs at most one line. An error of the line pauses the
  // run and propagates; CurrentLine stays on the failed line.
  void Tick();
  // Executes one statement; returns the index of the next line to run.
  int ExecuteLine(std::string_view text, int lineIndex);
  void Stop();
  void Continue();
  void Pause();

  // Runs the prepared program from its first line to its end without the
  // timer ("pause" does not wait). Errors propagate as from Tick.
  void RunToEnd();

  // Cuts a command line into arguments and calls its routine.
  void CallCommand(std::string_view text, int lineIndex);
  // Registers a program variable and creates its evaluator variable at 0.
  tvaripar &RegisterVariable(std::string_view name);

  // Parameters given before the run (dravone-batch --set): a number as an
  // assignment sets it, a text as setString sets the string of a registered
  // variable (read back as name$). Throw std::invalid_argument for a name
  // that is not an identifier.
  void DefineNumber(std::string_view name, double value);
  void DefineText(std::string_view name, std::string_view text);

  // Evaluates an expression with Parser1; a compile error goes to the
  // evaluator's error handler (pause and box) and gives 0.
  double Evaluate(std::string_view expression);

  // Keeps the step timer off for its lifetime. Start, Stop, Continue and
  // Pause during the hold decide the state the timer returns to; without
  // them it returns to its state before the hold.
  class [[nodiscard]] TimerHold {
  public:
    explicit TimerHold(Runner &r) : r_(r) {
      ++r_.holds_;
      r_.ApplyTimer();
    }
    ~TimerHold() {
      --r_.holds_;
      r_.ApplyTimer();
    }
    TimerHold(const TimerHold &) = delete;
    TimerHold &operator=(const TimerHold &) = delete;

  private:
    Runner &r_;
  };
  TimerHold HoldTimer() { return TimerHold(*this); }

private:
  void SetTimer(bool wanted);
  void ApplyTimer();
  void SetStatus(std::string_view status);
  void ParserFailed(std::string_view message);
  [[noreturn]] void Fail(std::string_view what, int lineIndex, std::string_view text);
  void AppendInclude(std::string_view name, std::vector<std::string> &out);
  void ScanLabels();
  int LabelIndex(std::string_view twoChars) const;
  bool ConditionHolds(std::string_view condition);
  void Assign(std::string_view text, int lineIndex);
  void ResolveArgument(std::string_view a, int i, CommandArgs &args);

  RunnerHost *host_;
  RunnerHost nullHost_;
  std::unique_ptr<ExpressionParser> parser_;
  CommandTable commands_;
  ProgramVariables vars_;
  CommandArgs args_;

  std::vector<std::string> sourceLines_;
  std::vector<std::string> programLines_;
  std::string includeName_;
  std::array<int, kLabels> labelLines_{};
  int running_ = 0;
  int currentLine_ = 0;
  bool timerWanted_ = false;  // state asked by Start/Stop/Continue/Pause
  bool timerEnabled_ = false; // actual state: wanted and not held
  int holds_ = 0;
  unsigned starts_ = 0; // counts Start calls
  std::string status_ = "Paused";
};

} // namespace dravone
