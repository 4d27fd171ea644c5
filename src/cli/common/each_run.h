#pragma once
// One sequence over a list of files: every file is run by its own
// dravone-batch process (fresh workspaces, its own log), several at once. A
// run that fails or crashes is reported and never stops the others.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravone::cli {

// One line of the list.
struct EachInput {
  std::string file; // the path, absolute
  std::string base; // its file name without folder and extension
};

// The non-blank lines of `list` ("-": standard input), surrounding blanks, a
// carriage return and a leading UTF-8 byte-order mark removed; relative paths are taken from the
// current folder. Throws std::runtime_error when the list cannot be read or two lines share a base
// name (their logs and outputs would overwrite each other).
std::vector<EachInput> ReadEachList(const std::string &list);

// How the runs are started and reported.
struct EachPlan {
  // The program's arguments for one input (without the program name).
  std::function<std::vector<std::string>(const EachInput &input)> arguments;
  int jobs = 1;
  // Folder of the per-run logs "<base>.txt"; a failed run's error is appended there.
  std::string logFolder;
  // The runs' working folder. The "NAME.<pid>.part" files of a run killed by
  // a signal are removed from it, its subfolders one level down and the folder
  // of the run's input.
  std::string workFolder;
};

// Runs every input, at most plan.jobs at once, with progress on standard
// error, then the closing line "N passed, M failed" and one line per failed
// input with its error. Returns the exit status: 0 when all passed, 1 when
// any failed, 128 + signal number when a termination signal stopped the
// runs (the running ones are ended and not counted; the summary then names
// every input not finished on a line "not finished: PATH").
int RunEach(const std::vector<EachInput> &inputs, const EachPlan &plan);

// Number of processors this process may use.
int AvailableProcessors();

} // namespace dravone::cli
