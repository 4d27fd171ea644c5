/*
 * Turns program text into a prepared line list and executes it one statement per tick. Prepare
 * expands "inc=" lines from the sequence folder, one nesting level per pass, cuts every line at
 * its first ";" and records the line of each label. Tick skips comment lines, runs ExecuteLine and
 * moves to the index it returns, unless Start was called while the line ran. ExecuteLine handles
 * labels, if/then, goto, assignments through the expression parser and commands found in the
 * command table, whose arguments ResolveArgument turns into texts and values. The host hears of
 * timer, status, caption and variable changes, and a failing line pauses the run before its error
 * propagates.
 */
#include "interp/runner.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "interp/expression_parser.h"
#include "io/text.h"
#include "model/log.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

// An empty optional means no folder was set, so SequenceFolder falls back to its default.
std::optional<std::string> &SequenceFolderSetting() {
  static std::optional<std::string> folder;
  return folder;
}

bool IsComment(std::string_view line) {
  // After CutAtSemicolon an empty source line is ";", so it counts as a comment here; so does any
  // one-character statement, whose ";" lands at index 1.
  return (!line.empty() && line[0] == ';') || (line.size() > 1 && line[1] == ';');
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Ends the line with its first ";" (appending one when it has none).
void CutAtSemicolon(std::string &line) {
  // For example "a=1;b=2" becomes "a=1;" and "goto la" becomes "goto la;", so every prepared line
  // ends with exactly one ";".
  const std::size_t semi = line.find(';');
  if (semi == std::string::npos)
    line += ';';
  else
    line.erase(semi + 1);
}

// A name counts as a spectrum when any of the three workspaces gives it a positive slot.
bool IsSpectrumName(std::string_view a) {
  return Workspace1D().IndexOf(a) > 0 || Workspace2D().IndexOf(a) > 0 ||
         Workspace3D().IndexOf(a) > 0;
}

// The comparison operators of a condition, in the order they are tried.
enum class Op { GreaterEqual, Different, LessEqual, Equal, Less, Greater };
struct OpText {
  std::string_view text;
  Op op;
};
// The two-character operators come first, so "a>=b" is split at ">=" and not at "=" or ">".
constexpr OpText kOperators[] = {{">=", Op::GreaterEqual}, {"<>", Op::Different},
                                 {"<=", Op::LessEqual},    {"=", Op::Equal},
                                 {"<", Op::Less},          {">", Op::Greater}};

// A NaN difference behaves as the processor's unordered comparison: the
// "less or equal" family holds, the "greater" family does not.
bool Holds(Op op, double d) {
  const bool nan = std::isnan(d);
  switch (op) {
  case Op::GreaterEqual: return !nan && d >= 0;
  case Op::Different: return !nan && d != 0;
  case Op::LessEqual: return nan || d <= 0;
  case Op::Equal: return nan || d == 0;
  case Op::Less: return nan || d < 0;
  case Op::Greater: return !nan && d > 0;
  }
  return false;
}

} // namespace

// Trailing separators are stripped, keeping a lone root character, so that parent_path gives the
// working directory's parent: "/data/work/" gives "/data/sequences". An empty working directory
// gives the relative "sequences".
std::string SequenceFolder() {
  if (const auto &set = SequenceFolderSetting())
    return *set;
  std::string work = WorkDir();
  while (work.size() > 1 && (work.back() == '/' || work.back() == '\\'))
    work.pop_back();
  if (work.empty())
    return "sequences";
  const std::filesystem::path parent = std::filesystem::path(work).parent_path();
  return (parent / "sequences").string();
}

std::vector<std::string> ReadSequenceFile(const std::string &path, std::size_t maxLines) {
  std::error_code ec;
  // A folder opens as a stream on POSIX systems and would read as an empty program.
  if (std::filesystem::is_directory(path, ec))
    throw std::runtime_error("Cannot open file \"" + path + "\": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("Cannot open file \"" + path + "\"");
  SkipByteOrderMark(in);
  std::vector<std::string> lines;
  std::string line;
  // The check runs before each push, so a file of exactly maxLines lines is accepted and only a
  // further line throws.
  while (ReadTextLine(in, line)) {
    if (lines.size() >= maxLines)
      throw std::runtime_error("\"" + path + "\" is longer than " + std::to_string(maxLines) +
                               " lines");
    lines.push_back(line);
  }
  return lines;
}

void SetSequenceFolder(std::string folder) {
  if (folder.empty())
    SequenceFolderSetting().reset();
  else
    SequenceFolderSetting() = std::move(folder);
}

Runner::Runner(RunnerHost *host)
    : host_(host ? host : &nullHost_), parser_(std::make_unique<ExpressionParser>()) {
  // Every new runner starts with the evaluator variable X set to 10.
  parser_->assignVariable("X", 10);
  RegisterAllCommands(commands_);
}

Runner::~Runner() = default;

// ---------------------------------------------------------------- preparation

void Runner::Prepare() {
  labelLines_.fill(0);
  programLines_.clear();
  // A text pasted or loaded from an editor that marks UTF-8 keeps the mark.
  if (!sourceLines_.empty())
    sourceLines_.front().erase(0, sourceLines_.front().size() -
                                      WithoutByteOrderMark(sourceLines_.front()).size());
  // Each pass expands one level of includes, and an included file's own "inc=" lines wait for the
  // next pass, so the pass number is the nesting depth. The loop ends on the first pass that finds
  // no include.
  for (int pass = 0;; ++pass) {
    bool expanded = false;
    for (std::string &line : sourceLines_) {
      // The line is cut in place, so SourceLines itself loses everything after its first ";".
      CutAtSemicolon(line);
      if (line.starts_with("inc=")) {
        // The name lies between "inc=" and the final ";": "inc=foo;" gives "foo".
        const std::string name = line.substr(4, line.size() - 5);
        if (pass >= kMaxIncludeDepth)
          throw std::runtime_error("Includes nested deeper than " +
                                   std::to_string(kMaxIncludeDepth) + " levels at inc=" + name +
                                   " (a file including itself?)");
        AppendInclude(name, programLines_);
        expanded = true;
      } else {
        programLines_.push_back(line);
      }
      if (programLines_.size() > kMaxProgramLines)
        throw std::runtime_error("Program longer than " + std::to_string(kMaxProgramLines) +
                                 " lines after expanding its includes");
    }
    if (!expanded)
      break;
    // The expanded program becomes the source of the next pass, so after Prepare SourceLines holds
    // the expanded text.
    sourceLines_ = std::move(programLines_);
    programLines_.clear();
  }
  ScanLabels();
}

void Runner::AppendInclude(std::string_view name, std::vector<std::string> &out) {
  includeName_ = std::string(name);
  const std::filesystem::path path =
      std::filesystem::path(SequenceFolder()) / (std::string(name) + ".seq");
  // One line more than the program may hold, so that Prepare reports the overflow.
  const std::size_t room = kMaxProgramLines + 1 - std::min(out.size(), kMaxProgramLines);
  std::vector<std::string> lines = ReadSequenceFile(path.string(), room);
  out.insert(out.end(), std::make_move_iterator(lines.begin()),
             std::make_move_iterator(lines.end()));
}

int Runner::LabelIndex(std::string_view two) const {
  if (two.size() != 2 || (two[0] != 'L' && two[0] != 'l') || !IsLetter(two[1]))
    return -1;
  // "la" and "LA" both give 0 and "lz" gives 25; any other pair gives -1.
  return (two[1] >= 'a' ? two[1] - 'a' : two[1] - 'A');
}

void Runner::ScanLabels() {
  for (std::size_t i = 0; i < programLines_.size(); ++i) {
    const std::string &line = programLines_[i];
    if (line.size() >= 3 && line[2] == ':') {
      const int label = LabelIndex(std::string_view(line).substr(0, 2));
      if (label >= 0)
        labelLines_[static_cast<std::size_t>(label)] = static_cast<int>(i);
    }
  }
}

// ---------------------------------------------------------------- run states

void Runner::SetTimer(bool wanted) {
  timerWanted_ = wanted;
  ApplyTimer();
}

void Runner::ApplyTimer() {
  // The host is told only when the actual state changes, and any live TimerHold keeps the timer
  // off whatever was asked.
  const bool enabled = timerWanted_ && holds_ == 0;
  if (enabled != timerEnabled_) {
    timerEnabled_ = enabled;
    host_->TimerChanged(enabled);
  }
}

void Runner::SetStatus(std::string_view status) {
  status_ = std::string(status);
  host_->StatusChanged(status_);
}

void Runner::Start() {
  // Tick compares this counter before and after a line to notice a restart made during it.
  ++starts_;
  currentLine_ = 0;
  running_ = 1;
  SetTimer(true);
  SetStatus("Running...");
}

void Runner::Stop() {
  running_ = 0;
  SetTimer(false);
  host_->CaptionChanged("pas de séquence en cours");
  SetStatus("Paused");
}

void Runner::Continue() {
  running_ = 1;
  SetTimer(true);
}

void Runner::Pause() { SetTimer(false); }

void Runner::Tick() {
  if (running_ <= 0)
    return;
  const int count = static_cast<int>(programLines_.size());
  if (currentLine_ >= count || currentLine_ < 0) {
    Stop();
    return;
  }
  // The skip stops at the last line, so a trailing comment is passed to ExecuteLine, which returns
  // count; the next Tick then stops the run.
  while (IsComment(programLines_[static_cast<std::size_t>(currentLine_)]) &&
         currentLine_ < count - 1)
    ++currentLine_;
  // A copy: a command that lets events run ("delay") may see a new program
  // prepared and started meanwhile, which then keeps its own position.
  const std::string line = programLines_[static_cast<std::size_t>(currentLine_)];
  const unsigned started = starts_;
  if (host_->WantsCaption())
    host_->CaptionChanged("séq : " + line);
  try {
    const int next = ExecuteLine(line, currentLine_);
    // When Start ran during the line, the new program keeps its own position of 0.
    if (started == starts_)
      currentLine_ = next;
  } catch (...) {
    // Pausing before rethrowing leaves currentLine_ on the failed line, so Continue retries it.
    Pause();
    throw;
  }
  host_->VariablesChanged();
}

void Runner::RunToEnd() {
  Start();
  // The loop ends once a Tick finds the position past the end and calls Stop.
  while (running_ > 0)
    Tick();
}

// ---------------------------------------------------------------- statements

void Runner::Fail(std::string_view what, int lineIndex, std::string_view text) {
  throw EvarError(std::string(what) + std::to_string(lineIndex) + ":" + std::string(text));
}

int Runner::ExecuteLine(std::string_view text, int n) {
  const int next = n + 1;
  for (;;) {
    if (IsComment(text))
      return next;
    // A label prefix is dropped and the rest of the line runs as an ordinary statement.
    if (text.size() >= 3 && text[2] == ':' && LabelIndex(text.substr(0, 2)) >= 0)
      text.remove_prefix(3);

    if (text.starts_with("if")) {
      const std::size_t then = text.find("then");
      if (then == std::string_view::npos) {
        Pause();
        Fail("if sans then", n, text);
      }
      // In "if a>1 then lb;", then is at 7 and the condition is substr(3, 3) = "a>1", without the
      // space before "then".
      const std::string_view condition = then > 4 ? text.substr(3, then - 4) : std::string_view();
      if (!ConditionHolds(condition))
        return next;
      const std::size_t after = std::min(then + 5, text.size());
      // After "then " either a label follows and the jump goes to its line, or the rest, as in "if
      // x=0 then y=1;", runs as a statement on the next turn of the loop.
      const int label = LabelIndex(text.substr(after, 2));
      if (label >= 0)
        return labelLines_[static_cast<std::size_t>(label)];
      text = text.substr(after);
      continue;
    }

    if (text.starts_with("goto")) {
      const int label = text.size() > 5 ? LabelIndex(text.substr(5, 2)) : -1;
      return label >= 0 ? labelLines_[static_cast<std::size_t>(label)] : next;
    }

    // Any "=" makes an assignment; conditions never get here because "if" is tested first.
    if (text.find('=') != std::string_view::npos)
      Assign(text, n);
    else
      CallCommand(text, n);
    return next;
  }
}

bool Runner::ConditionHolds(std::string_view condition) {
  for (const OpText &o : kOperators) {
    const std::size_t at = condition.find(o.text);
    if (at == std::string_view::npos)
      continue;
    std::string difference(condition.substr(0, at));
    difference += "-(";
    difference += condition.substr(at + o.text.size());
    difference += ')';
    // "x<>3" is evaluated as "x-(3)" and its sign decides the result; a condition with no operator
    // is false.
    return Holds(o.op, Evaluate(difference));
  }
  return false;
}

void Runner::Assign(std::string_view text, int n) {
  const std::size_t eq = text.find('=');
  const std::string_view name = text.substr(0, eq);
  const std::size_t semi = text.find(';', eq + 1);
  const std::string_view expression =
      text.substr(eq + 1, semi == std::string_view::npos ? std::string_view::npos : semi - eq - 1);
  // The expression is evaluated before the name is checked, so a compile error reaches the parser
  // handler before any invalid-name error.
  const double value = Evaluate(expression);
  if (!IsIdentifier(name)) {
    Pause();
    Fail("variable non valide à la ligne ", n, text);
  }
  try {
    // A registered program variable also gets the value and notifies its listeners before the
    // evaluator variable is set.
    if (tvaripar *v = vars_.Find(name)) {
      v->val = value;
      v->notify(v->name);
    }
    parser_->assignVariable(name, value);
  } catch (...) {
    Pause();
    Fail("variable non valide à la ligne ", n, text);
  }
}

double Runner::Evaluate(std::string_view expression) {
  try {
    parser_->compile(expression);
  } catch (const ParserError &e) {
    ParserFailed(e.what());
    // After a compile error the host has been told and the run paused; the statement then
    // continues with 0 unless the host threw.
    return 0;
  }
  return parser_->evaluate();
}

void Runner::ParserFailed(std::string_view message) {
  Pause();
  host_->ParserError(message);
}

// ---------------------------------------------------------------- commands

void Runner::CallCommand(std::string_view text, int n) {
  std::string_view name;
  std::string_view argText;
  // "name[a,b]" splits into a name and "a,b"; without a "[" the name runs up to the ";".
  const std::size_t open = text.find('[');
  if (open != std::string_view::npos) {
    name = text.substr(0, open);
    std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos)
      close = text.find(';', open + 1); // no "]": the statement ends the arguments
    argText = text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                    : close - open - 1);
  } else {
    name = text.substr(0, text.find(';'));
  }
  const CommandRoutine routine = commands_.Find(name);
  if (!routine) {
    Pause();
    Fail("fonction non valide à la ligne ", n, text);
  }

  // Local arguments: a routine that lets events run ("delay") may see the
  // command box start another command meanwhile.
  CommandArgs args;
  if (!argText.empty()) {
    std::size_t p = 0;
    int i = 0;
    // Arguments are numbered from 1. A quoted argument is taken literally up to the next quote,
    // and only a comma right after that quote leads to another argument: print["x=",n] gives
    // ArgText[1] "x=" and resolves "n" as the second.
    while (i < CommandArgs::kMaxArgs) {
      ++i;
      if (p < argText.size() && argText[p] == '"') {
        const std::size_t q = argText.find('"', p + 1);
        if (q == std::string_view::npos) {
          args.ArgText[static_cast<std::size_t>(i)] = std::string(argText.substr(p + 1));
          break;
        }
        args.ArgText[static_cast<std::size_t>(i)] = std::string(argText.substr(p + 1, q - p - 1));
        if (q + 1 < argText.size() && argText[q + 1] == ',') {
          p = q + 2;
          continue;
        }
        break;
      }
      const std::size_t comma = argText.find(',', p);
      ResolveArgument(
          argText.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p),
          i, args);
      if (comma == std::string_view::npos)
        break;
      p = comma + 1;
    }
    // count is the number of the last argument reached, at most kMaxArgs.
    args.count = i;
  }
  routine(*this, args);
}

void Runner::ResolveArgument(std::string_view a, int i, CommandArgs &args) {
  const auto at = static_cast<std::size_t>(i);
  std::string &text = args.ArgText[at];
  long double &value = args.ArgValue[at];
  text = std::string(a);
  // An argument without @, $ or # stays as text when it names a spectrum; anything else is
  // evaluated, and its text becomes the value formatted by FormatG15.
  if (a.find_first_of("@$#") == std::string_view::npos) {
    if (IsSpectrumName(a))
      return;
    value = Evaluate(a);
    text = FormatG15(static_cast<double>(value));
    return;
  }
  const std::size_t dollar = a.find('$');
  // "v$" replaces the text with the string of registered variable v; the "@" and "#" forms are
  // then still tried on the same argument.
  if (dollar != std::string_view::npos && dollar >= 1)
    if (const tvaripar *v = vars_.Find(a.substr(0, dollar)))
      text = v->sval;
  // "@name" passes the bare name and registers the variable when it is unknown, so the routine can
  // store into it.
  if (a.front() == '@') {
    const std::string_view name = a.substr(1);
    text = std::string(name);
    if (!vars_.Find(name))
      RegisterVariable(name);
  }
  const std::size_t hash = a.find('#');
  if (hash != std::string_view::npos && hash >= 1) {
    const double index = Evaluate(a.substr(hash + 1));
    if (const tvaripar *v = vars_.Find(a.substr(0, hash))) {
      // "t#3" takes element 3 of the array of t, rounded from the evaluated index, and throws when
      // the index falls outside the array.
      const int k = RoundToInt(index);
      if (k < 0 || static_cast<std::size_t>(k) >= v->tab.size())
        throw std::runtime_error("Index " + std::to_string(k) + " outside the array of " + v->name +
                                 " (" + std::to_string(v->tab.size()) + " elements)");
      value = v->tab[static_cast<std::size_t>(k)];
      text = FormatG15(static_cast<double>(value));
    }
  }
}

tvaripar &Runner::RegisterVariable(std::string_view name) {
  if (vars_.size() >= ProgramVariables::kMaxVars)
    return vars_.Add(name); // refused with its message
  parser_->assignVariable(name, 0);
  return vars_.Add(name);
}

namespace {
void RequireIdentifier(std::string_view name) {
  if (!IsIdentifier(name))
    throw std::invalid_argument("\"" + std::string(name) + "\" is not a variable name");
}
} // namespace

// Unlike an assignment line, a registered variable gets its new value here without a notification.
void Runner::DefineNumber(std::string_view name, double value) {
  RequireIdentifier(name);
  if (tvaripar *v = vars_.Find(name))
    v->val = value;
  parser_->assignVariable(name, value);
}

void Runner::DefineText(std::string_view name, std::string_view text) {
  RequireIdentifier(name);
  tvaripar *v = vars_.Find(name);
  // An unknown name is registered first, which also creates its evaluator variable at 0.
  if (!v)
    v = &RegisterVariable(name);
  v->sval = std::string(text);
}

} // namespace dravone
