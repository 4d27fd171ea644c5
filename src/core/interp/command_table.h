#pragma once
// The command table of the sequence language and the program variables that
// commands read and write.
//
// How to add a command
// --------------------
// Every family of commands has its own source interp/commands_<family>.cpp
// with one registration function declared at the end of this header. A row is
// one line in that function, next to the routine it calls:
//
//   void Add1D(Runner& run, const CommandArgs& a) {            // a, b, result
//     AddSpectra(Workspace1D(), a.text(1), a.text(2), a.text(3));
//   }
//   void RegisterArithmeticCommands(CommandTable& t) {
//     t.Add("add1D", Add1D);
//     t.Add("addSpectre1D", Add1D);  // an alias shares the routine
//   }
//
// Arguments are numbered from 1 as on the sequence line: a.text(i) is the
// argument's text (a spectrum name, a quoted text, or a number written out),
// a.value(i) its number rounded to double, a.integer(i) its number rounded
// to the nearest integer (halves to even), a.raw(i) the extended value.
// Positions not given on the line hold "" and 0. A routine reports failures by
// throwing (the run pauses and shows the message); `run` gives the
// evaluator (`run.Parser1()`), `run.Pause()`, the program variables and
// `run.HoldTimer()` for commands that must not be interleaved with steps.
//
// Lookup takes the first row whose name equals the command ignoring case, so
// families register in the order of RegisterAllCommands (command_table.cpp);
// a new family adds its function there.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dravone {

class Runner;

// Arguments of one command line, refilled for every line.
struct CommandArgs {
  static constexpr int kMaxArgs = 19;

  std::array<long double, kMaxArgs + 1> ArgValue{}; // [1..19]; [0] unused
  std::array<std::string, kMaxArgs + 1> ArgText;    // [1..19]; [0] unused
  int count = 0;                                    // arguments given on the line

  const std::string &text(int i) const;
  long double raw(int i) const;
  double value(int i) const { return static_cast<double>(raw(i)); }
  int integer(int i) const;
  void clear();
};

// Rounds to the nearest integer, halves to the even neighbour, clamped to the
// int range (NaN gives 0).
int RoundToInt(long double v);

using CommandRoutine = void (*)(Runner &run, const CommandArgs &args);

class CommandTable {
public:
  struct Entry {
    std::string name;
    CommandRoutine routine;
  };

  // Appends a row; a name already present keeps its first routine.
  void Add(std::string_view name, CommandRoutine routine);
  // Routine of the first row named `name` ignoring case; nullptr if none.
  CommandRoutine Find(std::string_view name) const;
  const std::vector<Entry> &entries() const { return entries_; }

private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, CommandRoutine> index_; // upper-case name -> first routine
};

// A registered program variable.
struct tvaripar {
  std::string name;
  double val = 0;
  std::array<int, 5> reserved{}; // set to 0 at registration, never used
  std::string info;              // empty at registration, never used
  std::string sval;
  std::vector<double> tab;
  std::function<void(std::string_view name)> notify;
};

// Program variables in registration order, at most kMaxVars.
class ProgramVariables {
public:
  static constexpr std::size_t kMaxVars = 201;

  // nullptr when no variable has that name (ignoring case).
  tvaripar *Find(std::string_view name);
  const tvaripar *Find(std::string_view name) const;
  // Appends a record; throws std::runtime_error when the table is full.
  tvaripar &Add(std::string_view name);
  std::size_t size() const { return vars_.size(); }
  const std::vector<tvaripar> &all() const { return vars_; }

private:
  std::vector<tvaripar> vars_;
};

// Fills the table with every command, family by family.
void RegisterAllCommands(CommandTable &t);

// One registration function per family, each in interp/commands_<family>.cpp.
void RegisterBaseCommands(CommandTable &t);       // pause, delay, comments, variables, points
void RegisterFileCommands(CommandTable &t);       // open/read/save commands
void RegisterArithmeticCommands(CommandTable &t); // add1D ... Smooth2D
void RegisterProjectionCommands(CommandTable &t); // projections, integrals, cuts
void RegisterSansCommands(CommandTable &t);       // small-angle sums, masks
void RegisterReshapeCommands(CommandTable &t);    // concat, extract, resample, flips
void RegisterRemapCommands(CommandTable &t);      // reflectometry remapping
void RegisterFourierCommands(CommandTable &t);    // FFT, convolution, modulus
void RegisterCorrectionCommands(CommandTable &t); // detector corrections, peak tools
// The VezIDU chain sits above this layer: its family is in tools/commands_vezidu.cpp.
void RegisterVeziduCommands(CommandTable &t);

} // namespace dravone
