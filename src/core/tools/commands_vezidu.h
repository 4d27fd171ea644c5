#pragma once
// The VezIDU commands in three parts, so that the VezIDU window can run the
// long computations away from its own thread and a sequence runs them the
// same way in one go:
//  1. Prepare*, on the thread that owns the workspaces: the inputs are found
//     and copied out. A missing one stops here with the window's message.
//  2. The job, on any thread: it reads only its copies and touches neither a
//     workspace nor the log.
//  3. FinishJob, on the thread that owns the workspaces again: the results
//     are published; a refusal is logged as a "!! " line and the results it
//     left out of date are removed, so that no earlier result passes for the
//     one asked for.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interp/command_table.h"
#include "tools/vezidu.h"

namespace dravone::vezidu {

// A spectrum and the workspace (1, 2 or 3) it belongs in.
struct Output {
  int dimension = 1;
  spectre spectrum;
};

// A spectrum named in a workspace.
struct Named {
  int dimension = 1;
  std::string name;
};

struct JobResult {
  std::vector<Output> outputs; // published in this order
  std::vector<Named> stale;    // results a refusal left out of date: removed
  std::vector<Named> inputs;   // never removed, even when named as a stale result
  std::string refusal;         // "Operation: problem"; empty when nothing was refused
};

using Job = std::function<JobResult(const Progress &)>;

// The job of the Vezidu… sequence command `command` (ignoring case) with the
// arguments of its line. Throws std::runtime_error with kMissingInput (after
// a "!! " line naming the spectrum) when an input is missing, and
// std::logic_error for a command that is not one of them.
Job PrepareJob(std::string_view command, const CommandArgs &a);

// "ALL" with the arguments of "VeziduALL" and the names of every map of the
// chain (the sequence command fixes the three intermediate ones).
Job PrepareChainJob(const CommandArgs &a, const ChainNames &names);

// Publishes what a job gave; a refusal becomes a "!! " line and its stale
// results are removed. On the thread that owns the workspaces.
void FinishJob(JobResult &&r);

} // namespace dravone::vezidu
