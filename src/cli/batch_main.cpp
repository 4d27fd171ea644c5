// dravone-batch: prepares a sequence and runs it to its end, without windows.
//
//   dravone-batch [--workdir DIR] [--sequences DIR] [--log NAME] [-e STATEMENT]... [FILE.seq]
//
// Every log line is also printed on standard output. The first error of a
// line ends the program: its message goes to standard error and the exit
// status is 1. "pause" does not wait; "delay" sleeps.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>

#include "interp/runner.h"
#include "io/text.h"
#include "log_settings.h"
#include "memory_settings.h"
#include "model/log.h"
#include "model/seeding.h"

namespace {

struct Options {
  std::optional<std::string> workDir;
  std::optional<std::string> sequences;
  std::optional<std::string> logName;
  std::vector<std::string> statements;
  std::optional<std::string> file;
};

constexpr const char *kUsage =
    "usage: dravone-batch [--workdir DIR] [--sequences DIR] [--log NAME] [-e STATEMENT]... "
    "[FILE.seq]\n";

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
      o.statements.emplace_back(argv[++i]);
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
  return o.file || !o.statements.empty();
}

std::vector<std::string> ReadSequence(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("Cannot open file \"" + path + "\"");
  std::vector<std::string> lines;
  std::string line;
  while (dravone::ReadTextLine(in, line))
    lines.push_back(line);
  return lines;
}

// The stored working directory and log name, replaced by the options for
// this run only; the sequence folder from --sequences, else from the store.
void ApplySettings(const Options &o) {
  dravone::settings::ApplyMemoryBudgetSetting();
  dravone::settings::ApplyLogSettings(o.workDir, o.logName);
  if (o.sequences) {
    dravone::SetSequenceFolder(*o.sequences);
    return;
  }
  const QSettings store(QSettings::NativeFormat, QSettings::UserScope, "QRT_programs");
  if (store.contains("RepertoireSequences"))
    dravone::SetSequenceFolder(store.value("RepertoireSequences").toString().toStdString());
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    dravone::SetLogListener([](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    });
    ApplySettings(options);
    dravone::SeedWorkspaces();

    BatchHost host;
    dravone::Runner runner(&host);
    if (options.file) {
      runner.SourceLines() = ReadSequence(*options.file);
      runner.Prepare();
      runner.RunToEnd();
    }
    for (std::string statement : options.statements) {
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
