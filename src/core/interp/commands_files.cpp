// Sequence commands: reading and saving spectrum files. Each keeps the step
// timer off while it works; a missing file is logged and the run goes on.
#include <filesystem>

#include "interp/command_table.h"
#include "interp/runner.h"
#include "interp/script_files.h"
#include "io/ascii_files.h"
#include "io/error_companion.h"
#include "io/formats.h"
#include "io/instrument_files.h"
#include "io/native_files.h"
#include "io/nexus_files.h"
#include "io/nxcansas_files.h"
#include "io/q_units.h"
#include "io/text.h"
#include "model/log.h"
#include "model/spectlist.h"

namespace dravone {

std::string ScriptPath(std::string_view file) {
  const std::string work = WorkDir();
  const std::filesystem::path p{std::string(file)};
  if (work.empty() || file.empty() || p.is_absolute())
    return std::string(file);
  return (std::filesystem::path(work) / p).string();
}

namespace {

void LogMissing(const std::string &file) {
  LogLine("!! echec ouverture : " + file + " n existe pas");
}

using Reader = void (*)(spectre &, const std::string &);

// dim, file, name: a new 1 x 1 x 1 spectrum filled by the reader.
void OpenWith(Runner &run, const CommandArgs &a, Reader read) {
  const auto hold = run.HoldTimer();
  spectlist *w = Workspace(a.integer(1));
  if (!w)
    return;
  const std::string &file = a.text(2);
  const std::string path = ScriptPath(file);
  if (!FileIsReadable(path)) {
    LogMissing(file);
    return;
  }
  const int slot = w->NewSpectre(a.text(3), 1, 1, 1);
  if (slot < 1)
    throw std::runtime_error("The workspace is full: cannot create " + a.text(3));
  read(*w->slot(slot), path);
}

void OpenSpectre(Runner &run, const CommandArgs &a) { OpenWith(run, a, LoadSpectreFile); }
void OpenNexus(Runner &run, const CommandArgs &a) { OpenWith(run, a, LoadNexus); }
void OpenNexusQrt(Runner &run, const CommandArgs &a) { OpenWith(run, a, LoadNexusQRT); }

// dim, file, name: the file read by the reader its extension or else its
// content names; the log says which. A reader making spectra of another
// dimension than dim still makes them, and the log says so.
void OpenAny(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const int dimension = a.integer(1);
  if (!Workspace(dimension))
    return;
  const std::string &file = a.text(2);
  const std::string path = ScriptPath(file);
  if (!FileIsReadable(path)) {
    LogMissing(file);
    return;
  }
  std::string why;
  const FileFormat &format = ChooseReader(path, &why);
  LogLine("openAny: " + file + " read as \"" + std::string(format.name) + "\" (chosen " + why +
          ")");
  for (const LoadedSpectrum &s : ReadWithFormat(format, path, a.text(3))) {
    LogLine("ouverture de : " + file + " dans : " + s.name);
    if (s.dimension != dimension)
      LogLine("!! openAny: " + s.name + " is a " + std::to_string(s.dimension) +
              "D spectrum, not " + std::to_string(dimension) + "D");
  }
}

void ReadSpectre2D(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const std::string &file = a.text(1);
  const std::string &name = a.text(2);
  spectlist &w = Workspace2D();
  if (w.IndexOf(name) < 1 && w.NewSpectre(name, 1, 1, 1) < 1)
    throw std::runtime_error("The workspace is full: cannot create " + name);
  const std::string path = ScriptPath(file);
  if (!FileIsReadable(path)) {
    LogMissing(file);
    return;
  }
  LoadSpe(*w.find(name), path);
  LogLine("ouverture de : " + file + " dans : " + name);
}

// prefix + "XY" + the last four characters of "000" + run + ".dat"
void OpenVorx(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const std::string number = "000" + FormatG15(a.value(2));
  const std::string file = a.text(1) + "XY" + number.substr(number.size() - 4) + ".dat";
  const std::string path = ScriptPath(file);
  if (!FileIsReadable(path)) {
    LogMissing(file);
    return;
  }
  const int slot = Workspace2D().NewSpectre(a.text(3), kVorxSide, kVorxSide, 1);
  if (slot < 1)
    throw std::runtime_error("The workspace is full: cannot create " + a.text(3));
  LoadVorxDat(*Workspace2D().slot(slot), path);
}

void ReadHadasGlatt(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  LoadHadasSmoothed(ScriptPath(a.text(1)), a.text(2));
}

void SaveIn(Runner &run, spectlist *w, const std::string &name, const std::string &file) {
  const auto hold = run.HoldTimer();
  if (!w)
    return;
  if (const spectre *s = w->find(name))
    SaveSpectreFile(*s, ScriptPath(file));
}

void SaveSpectre(Runner &run, const CommandArgs &a) {
  SaveIn(run, Workspace(a.integer(1)), a.text(2), a.text(3));
}
void SaveSpectre1D(Runner &run, const CommandArgs &a) {
  SaveIn(run, &Workspace1D(), a.text(1), a.text(2));
}
void SaveSpectre2D(Runner &run, const CommandArgs &a) {
  SaveIn(run, &Workspace2D(), a.text(1), a.text(2));
}
void SaveSpectre3D(Runner &run, const CommandArgs &a) {
  SaveIn(run, &Workspace3D(), a.text(1), a.text(2));
}

using Writer = void (*)(const spectre &, const std::string &);

// name, file, up to 8 texts making the comment written first.
void SaveAsciiWith(Runner &run, const CommandArgs &a, spectlist &w, Writer write) {
  const auto hold = run.HoldTimer();
  spectre *s = w.find(a.text(1));
  if (!s)
    return;
  std::string comment;
  for (int i = 3; i <= 10; ++i)
    comment += a.text(i);
  s->com = comment;
  write(*s, ScriptPath(a.text(2)));
}

void SaveToAscii1D(Runner &run, const CommandArgs &a) {
  SaveAsciiWith(run, a, Workspace1D(), SaveAscii1D);
}
void SaveToAscii2D(Runner &run, const CommandArgs &a) {
  SaveAsciiWith(run, a, Workspace2D(), SaveAscii2D);
}
void SaveToAscii3D(Runner &run, const CommandArgs &a) {
  SaveAsciiWith(run, a, Workspace3D(), SaveAscii3D);
}

// The running sequence's text, recorded in the files it writes.
std::string SequenceText(const Runner &run) {
  std::string text;
  for (const std::string &line : run.ProgramLines())
    text += line + "\n";
  return text;
}

// dim, name, file: name with its companions name_err and name_dq as an
// NXcanSAS file. An existing file is logged and kept.
void SaveNxCanSasCommand(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  const std::string path = ScriptPath(a.text(3));
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    LogLine("!! SaveNXcanSAS: " + a.text(3) + " existe deja");
    return;
  }
  SaveNxCanSasFromWorkspace(a.integer(1), a.text(2), path, {SequenceText(run), "sequence", {}});
}

// dim, name, unit ("1/A" or "1/nm"): converts the Q axes of name and of its
// companions, and the resolutions of name_dq, to the unit; axes tagged with
// no unit are tagged with it as they stand.
void QUnitsCommand(Runner &run, const CommandArgs &a) {
  const auto hold = run.HoldTimer();
  spectlist *w = Workspace(a.integer(1));
  if (!w)
    return;
  const auto unit = QUnitOfTag(a.text(3));
  if (!unit)
    throw std::runtime_error("QUnits: \"" + a.text(3) + "\" is not a Q unit (\"1/A\" or \"1/nm\")");
  spectre *s = w->find(a.text(2));
  if (!s)
    throw std::runtime_error("QUnits: no spectrum \"" + a.text(2) + "\"");
  const std::optional<QUnit> from = QUnitOfTag(s->typX);
  spectre *errors = FindCompanion(*w, *s, kErrorSuffix);
  spectre *resolutions = FindCompanion(*w, *s, kResolutionSuffix);
  ConvertQUnits(*s, *unit);
  if (errors)
    ConvertQUnits(*errors, *unit);
  if (resolutions) {
    if (from)
      for (specpoint &p : resolutions->points())
        p.val = ConvertQ(p.val, *from, *unit);
    ConvertQUnits(*resolutions, *unit);
  }
}

} // namespace

void RegisterFileCommands(CommandTable &t) {
  t.Add("openspectre", OpenSpectre);
  t.Add("openNeXuS", OpenNexus);
  t.Add("openNeXuSQRT", OpenNexusQrt);
  t.Add("openAny", OpenAny);
  t.Add("readspectre2D", ReadSpectre2D);
  t.Add("openVORX", OpenVorx);
  t.Add("readHADASglatt", ReadHadasGlatt);
  t.Add("SaveSpectre", SaveSpectre);
  t.Add("SaveSpectre1D", SaveSpectre1D);
  t.Add("SaveSpectre2D", SaveSpectre2D);
  t.Add("SaveSpectre3D", SaveSpectre3D);
  t.Add("saveToASCII1D", SaveToAscii1D);
  t.Add("saveToASCII2D", SaveToAscii2D);
  t.Add("saveToASCII3D", SaveToAscii3D);
  t.Add("SaveNXcanSAS", SaveNxCanSasCommand);
  t.Add("QUnits", QUnitsCommand);
}

} // namespace dravone
