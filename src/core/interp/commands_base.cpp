// Sequence commands: pauses, comments, program variables and points.
#include <chrono>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "interp/command_table.h"
#include "interp/runner.h"
#include "interp/script_files.h"
#include "io/text.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/op_guards.h"

namespace dravone {

namespace {

// Largest program-variable array "setTab" builds.
constexpr std::size_t kMaxTab = 10'000'000;

// Joins the texts of arguments first..last with no separator; positions left empty on the line add
// nothing, so "a", "b" and "" give "ab".
std::string Concat(const CommandArgs &a, int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i)
    out += a.text(i);
  return out;
}

// Only finds a variable and never registers one; the thrown message names the calling command.
tvaripar &RegisteredVariable(Runner &run, const std::string &name, std::string_view command) {
  tvaripar *v = run.RegisteredVars().Find(name);
  if (!v)
    throw std::runtime_error(std::string(command) + ": variable " + name +
                             " is not registered (write @" + name + " in an earlier argument)");
  return *v;
}

void Pause(Runner &run, const CommandArgs &) { run.Pause(); }

// Waits more than the given seconds while the application keeps handling its
// events; the step timer stays off meanwhile.
void Delay(Runner &run, const CommandArgs &a) {
  // The hold lives until Delay returns, so the step timer stays off for the whole wait, early
  // exits included.
  const auto hold = run.HoldTimer();
  const double seconds = a.value(1);
  // The negated test also rejects NaN, so a negative or non-numeric delay returns at once.
  if (!(seconds >= 0))
    return;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed > seconds)
      break;
    run.Host()->ProcessEvents();
    // The wait ends early when the host reports that it is ending.
    if (run.Host()->Ending())
      break;
    const double left = seconds - elapsed;
    // Sleeps at most 10 ms between event passes; the extra 0.1 ms makes the last sleep overshoot,
    // so with 3 ms left it sleeps 3.1 ms and the strict elapsed > seconds test then passes.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left + 1e-4, 0.01)));
  }
}

void AddComment(Runner &, const CommandArgs &a) { LogLine(Concat(a, 1, 10)); }

void SetString(Runner &run, const CommandArgs &a) {
  RegisteredVariable(run, a.text(1), "setString").sval = Concat(a, 2, 10);
}

void SetTab(Runner &run, const CommandArgs &a) {
  tvaripar &v = RegisteredVariable(run, a.text(1), "setTab");
  const int start = a.integer(2);
  for (int k = 1; k <= 8; ++k) {
    // An empty argument leaves its element untouched but still takes its index: with start 5 and
    // only arguments 3 and 5 given, tab[5] and tab[7] are set and tab[6] keeps its value.
    if (a.text(k + 2).empty())
      continue;
    // Computed in long long so that a start near INT_MAX plus k does not overflow int before the
    // range check.
    const long long at = static_cast<long long>(start) + k - 1;
    if (at < 0 || static_cast<std::size_t>(at) >= kMaxTab)
      throw std::runtime_error("setTab: element " + std::to_string(at) + " of " + v.name +
                               " is outside 0.." + std::to_string(kMaxTab - 1));
    // Growing fills new elements with 0, so setting index 3 of an empty tab gives 0, 0, 0, then
    // the value.
    if (static_cast<std::size_t>(at) >= v.tab.size())
      v.tab.resize(static_cast<std::size_t>(at) + 1, 0.0);
    v.tab[static_cast<std::size_t>(at)] = a.value(k + 2);
  }
}

void AddPt(Runner &, const CommandArgs &a) {
  // A dimension that Workspace does not know gives null and the command is ignored; arguments 3 to
  // 7 are the five numbers of the point.
  if (spectlist *w = Workspace(a.integer(1)))
    w->AddPoint(a.text(2), a.value(3), a.value(4), a.value(5), a.value(6), a.value(7));
}

void AddPoint1D(Runner &, const CommandArgs &a) {
  Workspace1D().AddPoint(a.text(1), a.value(2), 0, 0, a.value(3), a.value(4));
}

spectre *FindIn(int dim, const std::string &name) {
  spectlist *w = Workspace(dim);
  return w ? w->find(name) : nullptr;
}

void SetExpCond(Runner &, const CommandArgs &a) {
  if (spectre *s = FindIn(a.integer(1), a.text(2)))
    s->StoreParam(a.text(3), a.value(4));
}

// dim, name, pname, variable: the parameter's value into the sequence
// variable (registered if need be). A missing spectrum or parameter stops the
// sequence: a reduction must not go on with a geometry of 0.
void GetExpCond(Runner &run, const CommandArgs &a) {
  const spectre *s = FindIn(a.integer(1), a.text(2));
  if (!s)
    throw std::runtime_error("GetExpCond: no spectrum named " + a.text(2) + " in workspace " +
                             a.text(1));
  const specparam *p = s->FindParam(a.text(3));
  if (!p)
    throw std::runtime_error("GetExpCond: " + a.text(2) + " has no parameter \"" + a.text(3) +
                             "\"");
  run.DefineNumber(a.text(4), p->pval);
}

void SetComment(Runner &, const CommandArgs &a) {
  // The comment is replaced, not appended to, by texts 3 to 10.
  if (spectre *s = FindIn(a.integer(1), a.text(2)))
    s->com = Concat(a, 3, 10);
}

void ClearSpectre(Runner &, const CommandArgs &a) {
  if (spectlist *w = Workspace(a.integer(1)))
    w->ClearSpectre(a.text(2));
}

void AddSpectre(Runner &, const CommandArgs &a) {
  if (spectlist *w = Workspace(a.integer(1)))
    guards::CreateResult("addspectre", *w, a.text(2), a.integer(3), a.integer(4), a.integer(5));
}

void Del1D(Runner &, const CommandArgs &a) { Workspace1D().DeleteSpectre(a.text(1)); }
void Del2D(Runner &, const CommandArgs &a) { Workspace2D().DeleteSpectre(a.text(1)); }
void Del3D(Runner &, const CommandArgs &a) { Workspace3D().DeleteSpectre(a.text(1)); }

// Appends one line per point of a 1D spectrum: a, a + c*(b - i), val, sqrt(val).
void AppendPsdData(Runner &, const CommandArgs &a) {
  const spectre *s = guards::FindIfUsable(Workspace1D(), a.text(1), "appendPSDdata");
  if (!s)
    return;
  const std::string path = ScriptPath(a.text(2));
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out)
    throw std::runtime_error("Cannot open file \"" + path + "\" for writing");
  const double x = a.value(3), b = a.value(4), c = a.value(5);
  // With x = 1, b = 10 and c = 0.5, point i = 2 writes 1 and 5 as its first two columns.
  for (int i = 0; i < s->nx(); ++i) {
    const double v = s->at(i).val;
    // Every line ends in CR LF on any platform, which binary mode writes unchanged.
    out << FormatG15(x) << '\t' << FormatG15(x + c * (b - i)) << '\t' << FormatG15(v) << '\t'
        << FormatG15(std::sqrt(v)) << "\r\n";
  }
  // A failed flush is reported as a write error here and not left to the stream's destructor.
  if (!out.flush())
    throw std::runtime_error("Cannot write file \"" + path + "\"");
}

// Recognises a command and does nothing, so sequence lines naming the commands registered with it
// run on without effect.
void Accepted(Runner &, const CommandArgs &) {}

} // namespace

void RegisterBaseCommands(CommandTable &t) {
  t.Add("pause", Pause);
  t.Add("delay", Delay);
  t.Add("addcomment", AddComment);
  t.Add("setString", SetString);
  t.Add("setTab", SetTab);
  t.Add("addpt", AddPt);
  t.Add("addpoint1D", AddPoint1D);
  t.Add("SetExpCond", SetExpCond);
  t.Add("GetExpCond", GetExpCond);
  t.Add("SetComment", SetComment);
  t.Add("clearspectre", ClearSpectre);
  t.Add("addspectre", AddSpectre);
  t.Add("del1D", Del1D);
  t.Add("delSpectre1D", Del1D);
  t.Add("del2D", Del2D);
  t.Add("delSpectre2D", Del2D);
  t.Add("del3D", Del3D);
  t.Add("appendPSDdata", AppendPsdData);
  t.Add("lectureFichierHADAS", Accepted);
  t.Add("ReadLAMPD17", Accepted);
}

} // namespace dravone
