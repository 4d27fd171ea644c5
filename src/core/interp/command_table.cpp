/*
 * Implements argument access with out-of-range defaults, rounding to int, a case-insensitive
 * command table and a capped store of program variables. CommandTable::Add keeps every row in
 * entries_, but index_, keyed by the upper-cased name, keeps only the first routine per name, so
 * the call order in RegisterAllCommands decides which family wins a shared name. ProgramVariables
 * reserves its full capacity on the first Add, so references handed out earlier stay valid.
 */
#include "interp/command_table.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/spectlist.h"

namespace dravone {

namespace {
const std::string kEmpty;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}
} // namespace

const std::string &CommandArgs::text(int i) const {
  // Index 0 and anything past kMaxArgs fall back to the shared empty string, so text(0) or
  // text(20) yields "" instead of reading outside the array.
  return (i >= 1 && i <= kMaxArgs) ? ArgText[static_cast<std::size_t>(i)] : kEmpty;
}

long double CommandArgs::raw(int i) const {
  return (i >= 1 && i <= kMaxArgs) ? ArgValue[static_cast<std::size_t>(i)] : 0.0L;
}

int CommandArgs::integer(int i) const { return RoundToInt(raw(i)); }

void CommandArgs::clear() {
  ArgValue.fill(0.0L);
  for (std::string &t : ArgText)
    t.clear();
  count = 0;
}

int RoundToInt(long double v) {
  if (std::isnan(v))
    return 0;
  // For example 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  const long double r = std::nearbyint(v); // default rounding: halves to even
  // Out-of-range values saturate: 3e9 returns INT_MAX and -3e9 returns INT_MIN.
  if (r >= static_cast<long double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (r <= static_cast<long double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

void CommandTable::Add(std::string_view name, CommandRoutine routine) {
  entries_.push_back({std::string(name), routine});
  index_.try_emplace(Upper(name), routine);
}

CommandRoutine CommandTable::Find(std::string_view name) const {
  const auto it = index_.find(Upper(name));
  return it == index_.end() ? nullptr : it->second;
}

tvaripar *ProgramVariables::Find(std::string_view name) {
  for (tvaripar &v : vars_)
    if (SameName(v.name, name))
      return &v;
  return nullptr;
}

const tvaripar *ProgramVariables::Find(std::string_view name) const {
  return const_cast<ProgramVariables *>(this)->Find(name);
}

tvaripar &ProgramVariables::Add(std::string_view name) {
  if (vars_.size() >= kMaxVars)
    throw std::runtime_error("Too many program variables (at most 201): cannot register " +
                             std::string(name));
  // Reserving kMaxVars once means emplace_back never reallocates below the cap.
  if (vars_.capacity() < kMaxVars)
    vars_.reserve(kMaxVars); // records never move once registered
  tvaripar &v = vars_.emplace_back();
  v.name = std::string(name);
  v.notify = [](std::string_view) {};
  return v;
}

void RegisterAllCommands(CommandTable &t) {
  RegisterBaseCommands(t);
  RegisterFileCommands(t);
  RegisterArithmeticCommands(t);
  RegisterProjectionCommands(t);
  RegisterSansCommands(t);
  RegisterReshapeCommands(t);
  RegisterRemapCommands(t);
  RegisterFourierCommands(t);
  RegisterCorrectionCommands(t);
  RegisterVeziduCommands(t);
}

} // namespace dravone
