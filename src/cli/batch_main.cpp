// dravone-batch: prepares a sequence and runs it to its end, without windows.
//
//   dravone-batch [--workdir DIR] [--sequences DIR] [--log NAME] [--set NAME=VALUE]...
//                 [-e STATEMENT]... [-f DIM:FORMULA]... [FILE.seq]
//   dravone-batch --each LIST [--jobs N] [--index K] [the options above but --log] [FILE.seq]
//
// Every log line is also printed on standard output. The first error of a
// line ends the program: its message goes to standard error and the exit
// status is 1. The -e statements and -f spectrum formulas run after the
// sequence, in the order given. "pause" does not wait; "delay" sleeps. With --each, the
// program runs itself once per file of LIST (see common/each_run.h).
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/each_run.h"
#include "interp/expression_parser.h"
#include "interp/formula.h"
#include "interp/runner.h"
#include "io/file_access.h"
#include "model/log.h"
#include "model/memory_budget.h"
#include "model/seeding.h"
#include "settings_file.h"

namespace {

// A --set parameter: NAME=NUMBER, or NAME=text:VALUE for a string variable.
struct Parameter {
  std::string name;
  bool isText = false;
  double number = 0;
  std::string text;
};

// A step run after the sequence: an -e statement or an -f spectrum formula.
struct Step {
  enum Kind { Statement, Formula } kind = Statement;
  std::string text;  // as given on the command line
  int dimension = 0; // of a formula: its workspace
  std::string formula;
};

struct Options {
  std::optional<std::string> workDir;
  std::optional<std::string> sequences;
  std::optional<std::string> logName;
  std::vector<Step> steps;
  std::optional<std::string> file;
  std::vector<std::string> sets; // as given, also handed on to --each runs
  std::vector<Parameter> parameters;
  std::optional<std::string> each;
  std::optional<long> jobs;
  std::optional<long> index;
};

constexpr const char *kUsage =
    "usage: dravone-batch [--workdir DIR] [--sequences DIR] [--log NAME] [--set NAME=VALUE]...\n"
    "                     [-e STATEMENT]... [-f DIM:FORMULA]... [FILE.seq]\n"
    "       dravone-batch --each LIST [--jobs N] [--index K] [--workdir DIR] [--sequences DIR]\n"
    "                     [--set NAME=VALUE]... [-e STATEMENT]... [-f DIM:FORMULA]... [FILE.seq]\n"
    "  --set NAME=NUMBER or NAME=text:VALUE sets a variable before the first line (NAME$ for "
    "text).\n"
    "  -f DIM:FORMULA computes a spectrum of workspace DIM (1, 2 or 3) point by point, e.g.\n"
    "  -f \"2:C=ACUP+ACDOWN\"; -e and -f run after FILE.seq, in the order given.\n"
    "  --each runs the sequence once per line of LIST (\"-\": standard input), each in its own\n"
    "  process with file$ = the path and base$ = its name without folder and extension, N at\n"
    "  once (default: the number of processors), logs in the folder \"logs\" of the working\n"
    "  directory; --index K runs line K only (from 0), for job arrays.\n";

// Prints why the command line is refused; the caller then shows the usage.
bool Refuse(const std::string &why) {
  std::fprintf(stderr, "dravone-batch: %s\n", why.c_str());
  return false;
}

bool ParseParameter(const std::string &arg, Parameter &p) {
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    return Refuse("--set " + arg + ": expected NAME=VALUE");
  p.name = arg.substr(0, eq);
  if (!dravone::IsIdentifier(p.name))
    return Refuse("--set " + arg + ": \"" + p.name + "\" is not a variable name");
  const std::string value = arg.substr(eq + 1);
  constexpr std::string_view kText = "text:";
  if (value.starts_with(kText)) {
    p.isText = true;
    p.text = value.substr(kText.size());
    return true;
  }
  if (!dravone::ParseWholeReal(value, p.number))
    return Refuse("--set " + arg + ": \"" + value + "\" is not a number (NAME=text:" + value +
                  " sets a string)");
  return true;
}

bool ParseFormula(const std::string &arg, Step &step) {
  step.kind = Step::Formula;
  step.text = arg;
  if (arg.size() < 2 || arg[1] != ':' || arg[0] < '1' || arg[0] > '3')
    return Refuse("-f " + arg + ": expected DIM:FORMULA with DIM 1, 2 or 3");
  step.dimension = arg[0] - '0';
  step.formula = arg.substr(2);
  if (step.formula.find('=') == std::string::npos)
    return Refuse("-f " + arg + ": the formula must read NAME=EXPRESSION");
  return true;
}

bool ParseCount(const std::string &option, const char *text, long minimum, long &out) {
  long long v = 0;
  if (!dravone::ParseWholeInt(text, v) || v < minimum || v > 1'000'000'000)
    return Refuse(option + " " + text + ": expected a whole number from " +
                  std::to_string(minimum));
  out = static_cast<long>(v);
  return true;
}

// Headless host: an evaluator error cannot wait for "Continue", so it ends the line.
class BatchHost : public dravone::RunnerHost {
public:
  void ParserError(std::string_view message) override {
    throw std::runtime_error(std::string(message));
  }
};

bool ParseOptions(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::optional<std::string> &target) {
      if (i + 1 >= argc)
        return false;
      target = argv[++i];
      return true;
    };
    if (a == "--workdir") {
      if (!value(o.workDir))
        return false;
    } else if (a == "--sequences") {
      if (!value(o.sequences))
        return false;
    } else if (a == "--log") {
      if (!value(o.logName))
        return false;
    } else if (a == "-e") {
      if (i + 1 >= argc)
        return false;
      Step statement;
      statement.text = argv[++i];
      o.steps.push_back(std::move(statement));
    } else if (a == "-f") {
      if (i + 1 >= argc)
        return false;
      if (!ParseFormula(argv[++i], o.steps.emplace_back()))
        return false;
    } else if (a == "--set") {
      if (i + 1 >= argc)
        return false;
      o.sets.emplace_back(argv[++i]);
      if (!ParseParameter(o.sets.back(), o.parameters.emplace_back()))
        return false;
    } else if (a == "--each") {
      if (!value(o.each))
        return false;
    } else if (a == "--jobs" || a == "--index") {
      if (i + 1 >= argc)
        return false;
      long n = 0;
      if (!ParseCount(a, argv[++i], a == "--jobs" ? 1 : 0, n))
        return false;
      (a == "--jobs" ? o.jobs : o.index) = n;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else if (!o.file) {
      o.file = a;
    } else {
      return false;
    }
  }
  if ((o.jobs || o.index) && !o.each)
    return Refuse("--jobs and --index go with --each");
  if (o.each && o.logName)
    return Refuse("--log does not go with --each: every run logs to logs/<base>.txt");
  return o.file || !o.steps.empty();
}

// The stored working directory and log name, replaced by the options for
// this run only; the sequence folder from --sequences, else from the store.
// The settings file is read without Qt: loading Qt would cost more than a
// short run itself, and every --each run pays the start-up.
void ApplySettings(const Options &o) {
  dravone::settings::ApplyMemoryBudgetFromSettingsFile();
  dravone::SetStrictMemoryBudget(true);
  dravone::settings::ApplyLogSettings(o.workDir, o.logName);
  if (o.sequences) {
    dravone::SetSequenceFolder(*o.sequences);
    return;
  }
  if (const auto folder = dravone::settings::StoredSequenceFolder())
    dravone::SetSequenceFolder(*folder);
}

// A run ended by a signal leaves no file half written under its final name.
void OnTerminationSignal(int sig) {
  dravone::RemovePartialOutputs();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void RemovePartialOutputsOnSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, OnTerminationSignal);
}

// The working directory the runs will use: --workdir, else the stored one.
std::string EffectiveWorkDir(const Options &o) {
  return o.workDir ? *o.workDir : dravone::settings::ReadLogSettingsFile().workDir;
}

// The arguments of one run of --each: the options of this run, its log, the
// parameters and the two variables of its file.
std::vector<std::string> RunArguments(const Options &o, const dravone::cli::EachInput &input) {
  std::vector<std::string> args;
  if (o.workDir)
    args.insert(args.end(), {"--workdir", *o.workDir});
  if (o.sequences)
    args.insert(args.end(), {"--sequences", *o.sequences});
  args.insert(args.end(), {"--log", "logs/" + input.base});
  for (const std::string &set : o.sets)
    args.insert(args.end(), {"--set", set});
  args.insert(args.end(), {"--set", "file=text:" + input.file});
  args.insert(args.end(), {"--set", "base=text:" + input.base});
  for (const Step &step : o.steps)
    args.insert(args.end(), {step.kind == Step::Formula ? "-f" : "-e", step.text});
  if (o.file)
    args.push_back(*o.file);
  return args;
}

// An -f formula on its workspace. A formula that computes nothing (no
// spectrum of the workspace named in it, an empty expression) is an error here: in a script it is
// a mistake that would otherwise pass unnoticed.
void RunFormula(const Step &step) {
  dravone::spectlist &ws = *dravone::Workspace(step.dimension);
  // Without an error handler the evaluator throws its message, which ends the run.
  dravone::FormulaParser().OnParserError = nullptr;
  if (!dravone::EvalFormula(ws, step.formula))
    throw std::runtime_error("-f " + step.text +
                             ": nothing computed: the formula names no spectrum of workspace " +
                             std::to_string(step.dimension) + " or its expression is empty");
}

int RunEach(const Options &o) {
  if (o.file)
    dravone::ReadSequenceFile(*o.file); // a missing sequence fails once, not once per file
  std::vector<dravone::cli::EachInput> inputs = dravone::cli::ReadEachList(*o.each);
  if (o.index) {
    if (static_cast<std::size_t>(*o.index) >= inputs.size())
      throw std::runtime_error("--index " + std::to_string(*o.index) + ": the list holds " +
                               std::to_string(inputs.size()) + " files (lines 0 to " +
                               std::to_string(static_cast<long>(inputs.size()) - 1) + ")");
    inputs = {inputs[static_cast<std::size_t>(*o.index)]};
  }
  const std::filesystem::path logs = std::filesystem::path(EffectiveWorkDir(o)) / "logs";
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  if (ec)
    throw std::runtime_error("Cannot create the log folder \"" + logs.string() +
                             "\": " + ec.message());
  dravone::cli::EachPlan plan;
  plan.arguments = [&o](const dravone::cli::EachInput &input) { return RunArguments(o, input); };
  plan.jobs = static_cast<int>(o.jobs.value_or(dravone::cli::AvailableProcessors()));
  plan.logFolder = logs.string();
  plan.workFolder = EffectiveWorkDir(o);
  return dravone::cli::RunEach(inputs, plan);
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.each) {
    try {
      return RunEach(options);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  RemovePartialOutputsOnSignals();
  try {
    dravone::SetLogListener([](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    });
    ApplySettings(options);
    dravone::SeedWorkspaces();

    BatchHost host;
    dravone::Runner runner(&host);
    for (const Parameter &p : options.parameters) {
      if (p.isText)
        runner.DefineText(p.name, p.text);
      else
        runner.DefineNumber(p.name, p.number);
    }
    if (options.file) {
      runner.SourceLines() = dravone::ReadSequenceFile(*options.file);
      runner.Prepare();
      runner.RunToEnd();
    }
    for (const Step &step : options.steps) {
      if (step.kind == Step::Formula) {
        RunFormula(step);
        continue;
      }
      std::string statement = step.text;
      if (statement.find(';') == std::string::npos)
        statement += ';';
      runner.ExecuteLine(statement, 1);
    }
  } catch (const std::exception &e) {
    std::fflush(stdout);
    // The evaluator separates the parts of its messages by carriage returns.
    std::string message = e.what();
    for (char &c : message)
      if (c == '\r')
        c = '\n';
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    return 1;
  }
  std::fflush(stdout);
  return 0;
}
