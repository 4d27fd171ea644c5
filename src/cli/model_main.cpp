// dravone-model: fits a model saved by the fitting window (or written by
// hand) to a spectrum file, and runs the window's simulations from the same
// model, without the window. Models, fits, simulations and formats all come
// from the core.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fit/fit_run.h"
#include "fit/model_file.h"
#include "fit/simulation.h"
#include "io/formats.h"
#include "io/text.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"
#include "settings_file.h"

namespace {

using namespace dravone;

// Command-line tool with two commands, fit and simulate, both working from a model file read by
// ReadFitModel. main applies the stored memory budget in strict mode, then sends "simulate" to
// simulate() with the words after it; every other command line goes through parse(), which accepts
// only "fit". The fit path reads the model, lets the options override its method and iteration
// cap, reads the data with the reader readerFor chooses, picks one spectrum with pickData, loads
// the model into the shared fit state, runs a formula or object fit, prints it with printResult
// and optionally writes the fitted model and curve. The simulate path checks the kind and every
// output writer before reading anything, then runs the simulation with a stop flag that SIGINT
// sets, and writes each spectrum through each writer. Failures exit through fail with status 1;
// unusable command lines exit through refuse with status 2 and the usage text.
constexpr const char *kUsage =
    "usage: dravone-model fit MODEL.json DATA [--method simplex|bfgs|lm|dfp] [--from FORMAT]\n"
    "                     [--iterations N] [--out FITTED.json] [--curve FIT.1D] [--quiet]\n"
    "Fits the model of MODEL.json to the spectrum read from DATA (format from --from, or\n"
    "guessed from its extension) and prints the fitted parameters with their standard\n"
    "uncertainties and the stop reason. --out saves the model with the fitted values and\n"
    "the result; --curve writes the fitted curve in the format of its extension.\n"
    "\n"
    "usage: dravone-model simulate MODEL.json KIND OUT... [--input FILE]... [--threads N]\n"
    "                     [--quiet]\n"
    "       dravone-model simulate --list\n"
    "Runs the simulation KIND (see --list) of the fitting window on the object model and\n"
    "simulation settings of MODEL.json and writes every spectrum it creates into the folder\n"
    "of each OUT, named after the spectrum, in the format of OUT's extension (.1D/.2D grid\n"
    "files, .txt ASCII columns, .nxs NeXus, ...): out/sim.txt writes out/SqPY.txt. --input\n"
    "reads spectra the simulation needs (a structure factor, the field components).\n"
    "Progress goes to standard error; Ctrl-C stops within about a second and writes\n"
    "nothing. Settings that would give NaN or empty maps, and a simulation needing more\n"
    "than 1e11 model evaluations, are refused before it starts.\n";

// Stop flag shared with the running simulation through SimulationControl::stop; only onInterrupt
// sets it and nothing clears it.
std::atomic<bool> gStop{false};
// Installed only by simulate, so Ctrl-C during a fit keeps the default signal behaviour.
extern "C" void onInterrupt(int) { gStop = true; }

// Filled by parse for the fit command; an empty string or iterations of 0 means the option was not
// given, and main then leaves the model's stored setting as it is.
struct Options {
  std::string model, data, method, from, out, curve;
  int iterations = 0;
  bool quiet = false;
};

// Used once the command line has been accepted; unlike refuse it prints no usage text.
[[noreturn]] void fail(const std::string &message) {
  std::cerr << "dravone-model: " << message << "\n";
  std::exit(1);
}

// A command line the program cannot take: why, then the usage, and status 2.
[[noreturn]] void refuse(const std::string &why) {
  std::cerr << "dravone-model: " << why << "\n" << kUsage;
  std::exit(2);
}

// Options may come before, between or after the positional words, which must be exactly "fit", a
// model file and a data file: "--quiet fit m.json d.txt" is accepted. value() consumes the
// following word even when it starts with "--", so "--out --quiet" saves to a file named
// "--quiet". A lone "--" is refused as an unknown option.
Options parse(int argc, char **argv) {
  Options o;
  std::vector<std::string> args;
  for (int n = 1; n < argc; ++n) {
    const std::string_view a = argv[n];
    auto value = [&]() -> std::string {
      if (n + 1 >= argc)
        refuse(std::string(a) + " needs a value");
      return argv[++n];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--method") {
      o.method = value();
      // The method name is checked here so that main can dereference MethodByName's result without
      // a further test.
      if (!MethodByName(o.method))
        refuse("unknown method \"" + o.method + "\" (simplex, bfgs, lm, dfp)");
    } else if (a == "--from") {
      o.from = value();
    } else if (a == "--out") {
      o.out = value();
    } else if (a == "--curve") {
      o.curve = value();
    } else if (a == "--iterations") {
      const std::string v = value();
      // std::stoi throws on text that is not a number or is out of range; both cases become 0, so
      // the single check below refuses them together with 0 and negative counts.
      try {
        o.iterations = std::stoi(v);
      } catch (const std::exception &) {
        o.iterations = 0;
      }
      if (o.iterations < 1)
        refuse("--iterations needs a positive whole number, not \"" + v + "\"");
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a.substr(0, 2) == "--") {
      refuse("unknown option " + std::string(a));
    } else {
      args.emplace_back(a);
    }
  }
  if (args.empty() || args[0] != "fit")
    refuse(args.empty() ? "no command" : "unknown command \"" + args[0] + "\"");
  if (args.size() != 3)
    refuse("fit expects a model file and a data file");
  o.model = args[1];
  o.data = args[2];
  return o;
}

// An explicit --from wins and must name a format that has a read function. Otherwise the data
// file's extension has to match exactly one reader: no match or several matches both fail and ask
// for --from.
const FileFormat &readerFor(const Options &o) {
  if (!o.from.empty()) {
    const FileFormat *f = FindFormat(o.from);
    if (!f || !f->read)
      fail("no reader for the format \"" + o.from + "\"");
    return *f;
  }
  const std::vector<const FileFormat *> found = ReadersForExtension(ExtOf(o.data));
  if (found.size() != 1)
    fail("cannot tell the format of " + o.data + " from its extension; give --from FORMAT");
  return *found.front();
}

// The spectrum named in the model when the file holds it, else the first one.
LoadedSpectrum pickData(const std::vector<LoadedSpectrum> &loaded, const FitModelFile &m) {
  if (loaded.empty())
    fail("no spectrum could be read from the data file");
  // The matching spectrum is returned as a copy; when nothing matches, the first spectrum in the
  // file is used without a warning.
  for (const LoadedSpectrum &s : loaded)
    if (SameName(s.name, m.dataSpectrum))
      return s;
  return loaded.front();
}

// Everything goes to standard output. Each parameter is printed in one of three forms: held at a
// limit, value alone when the uncertainty matrix is singular, or value with its standard
// uncertainty.
void printResult(const FitResult &r) {
  std::printf("method: %s\n", r.methodLabel.c_str());
  // A stop request normally is the reason itself ("stopped"); the mark is
  // only added when the reason text tells something else.
  const bool markStop = r.stopped && r.reason != StopReason::Stopped;
  std::printf("stop reason: %s%s\n",
              r.reasonText.empty() ? "(no minimum found)" : r.reasonText.c_str(),
              markStop ? " (stopped)" : "");
  std::printf("cost: %.9g over %d points, %d iterations, %ld evaluations\n", r.cost, r.points,
              r.iterations, r.evaluations);
  const FitUncertainty &u = r.uncertainty;
  for (std::size_t i = 0; i < r.values.size(); ++i) {
    if (u.held(i))
      std::printf("%s = %.10g (at a limit: held fixed for the uncertainties)\n", r.names[i].c_str(),
                  r.values[i]);
    else if (u.singular)
      std::printf("%s = %.10g\n", r.names[i].c_str(), r.values[i]);
    else
      std::printf("%s = %.10g +/- %.4g\n", r.names[i].c_str(), r.values[i], u.sigma[i]);
  }
  // A singular matrix prints its problem text instead of correlations; with a single parameter the
  // 1x1 correlation matrix is left out.
  if (u.singular) {
    std::printf("uncertainties: %s\n", u.problem.c_str());
  } else if (r.values.size() > 1) {
    std::printf("correlation:\n");
    for (const auto &row : u.correlation) {
      for (double c : row)
        std::printf(" %7.4f", c);
      std::printf("\n");
    }
  }
}

} // namespace

// Each field is copied into a std::string so printf receives terminated text; the fixed widths
// keep the three columns aligned for the captions in SimulationKinds.
void listKinds() {
  std::printf("%-16s %-46s %s\n", "KIND", "menu entry or button", "spectra written");
  for (const SimulationKindInfo &k : SimulationKinds())
    std::printf("%-16s %-46s %s\n", std::string(k.name).c_str(), std::string(k.caption).c_str(),
                std::string(k.results).c_str());
}

// A spectrum name as a file name: no folder separators.
std::string fileNameOf(const std::string &name) {
  std::string f = name;
  for (char &c : f)
    if (c == '/' || c == '\\')
      c = '_';
  return f;
}

// Receives the words after "simulate". --list prints the kinds and returns 0 at once, although
// options before it are still checked. Unlike parse, a lone "--" counts as a positional word here.
// The positionals are the model, the kind, then one or more outputs.
int simulate(const std::vector<std::string> &args) {
  std::vector<std::string> positional, inputs;
  int threads = 0;
  bool quiet = false;
  for (std::size_t n = 0; n < args.size(); ++n) {
    const std::string &a = args[n];
    auto value = [&]() -> std::string {
      if (n + 1 >= args.size())
        refuse(a + " needs a value");
      return args[++n];
    };
    if (a == "--list") {
      listKinds();
      return 0;
    } else if (a == "--input") {
      inputs.push_back(value());
    } else if (a == "--threads") {
      const std::string v = value();
      try {
        threads = std::stoi(v);
      } catch (const std::exception &) {
        threads = 0;
      }
      if (threads < 1)
        refuse("--threads needs a positive whole number, not \"" + v + "\"");
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a.size() > 2 && a.substr(0, 2) == "--") {
      refuse("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 3)
    refuse("simulate expects a model file, a kind and at least one output");
  const SimulationKindInfo *kind = FindSimulationKind(positional[1]);
  if (!kind)
    refuse("unknown simulation \"" + positional[1] +
           "\"; dravone-model simulate --list shows them");
  // Every output is paired with its writer before the model is read, so a bad extension fails
  // before any work or file reading.
  std::vector<std::pair<std::filesystem::path, const FileFormat *>> outs;
  for (std::size_t n = 2; n < positional.size(); ++n) {
    const std::string &out = positional[n];
    const FileFormat *writer = WriterForExtension(ExtOf(out));
    if (!writer || !writer->write)
      fail("no format writes files with the extension of " + out);
    outs.emplace_back(std::filesystem::path(out), writer);
  }
  // Any exception from reading, running or writing ends in fail with status 1; a stop request is
  // caught separately below and returns 130.
  try {
    const FitModelFile model = ReadFitModel(positional[0]);
    // The read spectra are not kept here: GatherSimulationInputs below takes what the kind needs
    // from the workspaces, where they sit under their base names.
    for (const std::string &file : inputs) {
      if (!std::filesystem::is_regular_file(file))
        fail("cannot open the input file " + file);
      ReadWithFormat(ChooseReader(file), file, BaseName(file));
    }
    // The handler is installed only after all checks and input reading, so Ctrl-C before this
    // point ends the process as usual.
    std::signal(SIGINT, onInterrupt);
    SimulationControl control;
    control.threads = threads;
    control.stop = &gStop;
    const std::string label(kind->name);
    // The carriage return makes each report overwrite the previous one on a single line of
    // standard error.
    control.progress = [&](int position, int maximum) {
      if (!quiet)
        std::fprintf(stderr, "\r%s: row %d of %d", label.c_str(), position, maximum);
    };
    const SimulationInputs in =
        GatherSimulationInputs(kind->kind, model.simulation, Workspace1D(), Workspace3D());
    SimulationOutput result;
    try {
      result =
          RunSimulation(kind->kind, TheFitState(), model.object, model.simulation, in, control);
    } catch (const SimulationStopped &) {
      // Ends the progress line. Nothing has been written at this point because writing comes after
      // the run; 130 is the usual shell status for a SIGINT ending (128 + 2).
      std::fputs("\n", stderr);
      std::fprintf(stderr, "dravone-model: %s stopped; nothing written\n", label.c_str());
      return 130;
    }
    // Ends the progress line with a newline before messages and results follow.
    if (!quiet)
      std::fputs("\n", stderr);
    for (const std::string &m : result.messages)
      std::fprintf(stderr, "%s\n", m.c_str());
    if (result.thetac)
      std::printf("critical angle: %s\n", result.thetac->c_str());
    if (result.omegaWriteBack)
      std::printf("omega for the next command: %.15g\n", *result.omegaWriteBack);
    for (const std::string &l : result.logLines)
      std::printf("%s\n", l.c_str());
    PublishSimulation(std::move(result), Workspace1D(), Workspace2D());
    for (const SimulationResult &r : result.spectra)
      for (const auto &[out, writer] : outs) {
        // Each spectrum is written once per OUT. The grid writer picks .1D or .2D from the
        // spectrum's dimension, and every other writer keeps OUT's extension. A 2D spectrum "a/b"
        // sent to out/x.1D through the grid writer is written to out/a_b.2D.
        std::string ext = out.extension().string();
        if (writer->name == "grid")
          ext = r.dimension == 1 ? ".1D" : ".2D";
        const std::filesystem::path file = out.parent_path() / (fileNameOf(r.spectrum.nom) + ext);
        // WriteWithFormat returns the path it actually wrote, and that path is what gets reported.
        const std::string written =
            WriteWithFormat(*writer, r.dimension, r.spectrum.nom, file.string());
        std::printf("%s written to %s\n", r.spectrum.nom.c_str(), written.c_str());
      }
    // Kinds that only log lines, such as the dipole test, count as producing something and do not
    // reach this failure.
    if (result.spectra.empty() && result.logLines.empty())
      fail(label + " produced nothing");
  } catch (const std::exception &e) {
    fail(e.what());
  }
  return 0;
}

int main(int argc, char **argv) {
  // The stored memory budget holds for the whole run: inputs, results and
  // work arrays together; a block past it ends the run with its message.
  dravone::settings::ApplyMemoryBudgetFromSettingsFile();
  SetStrictMemoryBudget(true);
  // simulate is dispatched before parse because parse knows only the fit command and its options;
  // it receives argv from index 2 onwards.
  if (argc > 1 && std::string_view(argv[1]) == "simulate")
    return simulate(std::vector<std::string>(argv + 2, argv + argc));
  const Options o = parse(argc, argv);
  try {
    // The model is read first so that --method and --iterations can override the settings it
    // carries.
    FitModelFile model = ReadFitModel(o.model);
    if (!o.method.empty())
      model.settings.method = *MethodByName(o.method); // checked with the command line
    if (o.iterations > 0)
      model.settings.iterMax = o.iterations;
    // Checked before the reader is chosen, so a missing file is reported as missing rather than as
    // a format problem.
    if (!std::filesystem::is_regular_file(o.data))
      fail("cannot open the data file " + o.data);
    const FileFormat &reader = readerFor(o);
    // pickData chooses among the spectra read, and the fit then uses the workspace copy of that
    // spectrum, looked up by name among spectra of its dimension.
    const LoadedSpectrum data = pickData(ReadWithFormat(reader, o.data, BaseName(o.data)), model);
    const int dim = data.dimension;
    const spectre *spectrum = Workspace(dim)->find(data.name);

    // The fit state is shared: LoadIntoState has to come before the run, and after it the state
    // holds the fitted values that WithFittedValues and the Write*Outputs calls read.
    FitState &st = TheFitState();
    LoadIntoState(st, model);
    const bool formula = model.kind == FitModelFile::Kind::Formula;
    // The percentage is integer arithmetic: position 37 of maximum 200 gives 100*37/200 = 18%, and
    // a maximum of 0 shows 0%.
    const FitProgressFn progress = [&](const FitProgress &p) {
      if (!o.quiet)
        std::fprintf(stderr, "\rfitting %s: %3d%%  cost %.6e", data.name.c_str(),
                     p.maximum > 0 ? 100 * p.position / p.maximum : 0, p.cost);
    };
    const FitResult result = formula ? RunFormulaFit(st, spectrum, dim, model.settings, progress)
                                     : RunObjectFit(st, spectrum, dim, model.settings, progress);
    if (!o.quiet)
      std::fputs("\n", stderr);
    // A refused fit prints nothing on standard output and exits with status 1.
    if (result.refused)
      fail(result.refusal);
    printResult(result);

    if (!o.out.empty())
      WriteFitModel(WithFittedValues(model, st), o.out, &result);
    // The curve's writer is looked up only after the fit has run, so a bad --curve extension is
    // reported after the fitting work and after --out has been written.
    if (!o.curve.empty()) {
      const FileFormat *writer = WriterForExtension(ExtOf(o.curve));
      if (!writer || !writer->write)
        fail("no format writes files with the extension of " + o.curve);
      spectlist &ws = *Workspace(dim);
      // These store the fitted curve under model.fitName and the difference under model.diffName
      // in the workspace, and only fitName is written to the file.
      if (formula)
        WriteFormulaOutputs(st, *spectrum, dim, ws, model.fitName, model.diffName);
      else
        WriteObjectOutputs(st, *spectrum, dim, ws, model.fitName, model.diffName);
      const std::string written = WriteWithFormat(*writer, dim, model.fitName, o.curve);
      // The actual path is reported only when the writer did not keep the requested name.
      if (written != o.curve)
        std::printf("%s written as %s\n", o.curve.c_str(), written.c_str());
    }
  } catch (const std::exception &e) {
    fail(e.what());
  }
  return 0;
}
