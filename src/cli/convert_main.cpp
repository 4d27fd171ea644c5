// dravone-convert: reads a spectrum file in any format the program reads and
// writes it in another. Formats come from the core's format table.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "io/error_companion.h"
#include "io/formats.h"
#include "io/nxcansas_files.h"
#include "io/text.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"
#include "settings_file.h"

namespace {

using namespace dravone;

constexpr const char *kUsage =
    "usage: dravone-convert [--from FORMAT] [--to FORMAT] INPUT OUTPUT\n"
    "       dravone-convert --formats\n"
    "Reads INPUT (format from --from, or chosen by its extension or content) into spectra named\n"
    "after its base name and writes them in the format of OUTPUT's extension (or --to).\n"
    "A file read into several spectra is written as OUTPUT's base name followed by each\n"
    "spectrum's suffix.\n";

// Empty from or to means not given: the reader is then chosen from INPUT's extension or content,
// and the writer from OUTPUT's extension.
struct Options {
  std::string from, to, input, output;
};

// Status 1 marks a failed conversion, while refuse uses status 2 for a command line the program
// cannot take.
[[noreturn]] void fail(const std::string &message) {
  std::cerr << "dravone-convert: " << message << "\n";
  std::exit(1);
}

// A command line the program cannot take: why, then the usage, and status 2.
[[noreturn]] void refuse(const std::string &why) {
  std::cerr << "dravone-convert: " << why << "\n" << kUsage;
  std::exit(2);
}

// Prints one line per format: the name padded to 14 columns, "r" and "w" flags with "-" for a
// missing mode (a read-only format shows "r-"), then the description and extensions. The write
// extensions are shown only when they differ from the read ones.
void listFormats() {
  for (const FileFormat &f : FileFormats()) {
    std::string modes = std::string(f.read ? "r" : "-") + (f.write ? "w" : "-");
    std::string ext(f.readExtensions);
    if (!f.writeExtensions.empty() && f.writeExtensions != f.readExtensions)
      ext += (ext.empty() ? "" : " ") + std::string("write: ") + std::string(f.writeExtensions);
    std::printf("%-14s %s  %s%s%s\n", std::string(f.name).c_str(), modes.c_str(),
                std::string(f.description).c_str(), ext.empty() ? "" : "  ", ext.c_str());
  }
}

// --formats and --help end the program as soon as they are met, even after other arguments. Only
// arguments starting with "--" are refused as unknown, so "-" or "-x" counts as a file. Exactly
// two files are required.
Options parse(int argc, char **argv) {
  Options o;
  std::vector<std::string> files;
  for (int n = 1; n < argc; ++n) {
    const std::string_view a = argv[n];
    if (a == "--formats") {
      listFormats();
      std::exit(0);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--from" || a == "--to") {
      if (n + 1 >= argc)
        refuse(std::string(a) + " needs a format name");
      (a == "--from" ? o.from : o.to) = argv[++n];
    } else if (a.size() > 1 && a[0] == '-' && a.substr(0, 2) == "--") {
      refuse("unknown option " + std::string(a));
    } else {
      files.emplace_back(a);
    }
  }
  if (files.size() != 2)
    refuse("expected an input and an output file");
  o.input = files[0];
  o.output = files[1];
  return o;
}

// A --from format must exist and be readable. Without it, ChooseReader picks a format and the
// choice with its reason goes to standard error. If no format can be chosen, the program ends with
// status 1 and suggests --from.
const FileFormat &readerFor(const Options &o) {
  if (!o.from.empty()) {
    const FileFormat *f = FindFormat(o.from);
    if (!f)
      fail("unknown format \"" + o.from + "\" (see --formats)");
    if (!f->read)
      fail("the format \"" + o.from + "\" cannot be read");
    return *f;
  }
  try {
    std::string why;
    const FileFormat &f = ChooseReader(o.input, &why);
    std::cerr << "dravone-convert: reading " << o.input << " as \"" << f.name << "\" ("
              << f.description << "), chosen " << why << "\n";
    return f;
  } catch (const std::exception &e) {
    fail(std::string(e.what()) + "; give --from FORMAT");
  }
}

const FileFormat &writerFor(const Options &o) {
  const FileFormat *f = o.to.empty() ? WriterForExtension(ExtOf(o.output)) : FindFormat(o.to);
  if (!f)
    fail(o.to.empty()
             ? "no format writes files with the extension of " + o.output + "; give --to FORMAT"
             : "unknown format \"" + o.to + "\" (see --formats)");
  if (!f->write)
    fail("the format \"" + std::string(f->name) + "\" cannot be written");
  return *f;
}

// OUTPUT for a single spectrum; OUTPUT's folder and base name + suffix + extension otherwise.
std::string outputName(const Options &o, const std::string &inputName, const LoadedSpectrum &s,
                       bool several) {
  // With stem S and extension E of OUTPUT, and input name "run": spectrum "run" gives S+E,
  // "run_err" gives S+"_err"+E, and "x" gives S+"_x"+E.
  if (!several)
    return o.output;
  const std::string ext = ExtOf(o.output);
  const std::string stem = o.output.substr(0, o.output.size() - ext.size());
  // The spectrum named after the input itself keeps OUTPUT's name; the others add their suffix.
  const std::string suffix =
      s.name.starts_with(inputName) ? s.name.substr(inputName.size()) : "_" + s.name;
  return stem + suffix + ext;
}

// Tells, on standard error, which parameters of spectrum `s` the file `written` lost.
void reportParametersLeftOut(const FileFormat &writer, const LoadedSpectrum &s,
                             const std::string &written) {
  // The spectrum is looked up in its workspace after writing. If the workspace or the spectrum is
  // missing, nothing is reported.
  const spectlist *ws = Workspace(s.dimension);
  const spectre *spectrum = ws ? ws->find(s.name) : nullptr;
  if (!spectrum)
    return;
  const ParametersLeftOut left = ParametersNotWritten(writer, *spectrum);
  if (left.names.empty())
    return;
  std::string names;
  for (const std::string &n : left.names)
    names += (names.empty() ? "\"" : ", \"") + n + "\"";
  std::cerr << "dravone-convert: " << written << ": " << left.names.size()
            << (left.names.size() == 1 ? " parameter" : " parameters") << " not written ("
            << left.reason << "): " << names << "\n";
}

// Writers that take a spectrum's companions along (NXcanSAS files hold the
// errors and resolutions beside the values) need no file of their own for a
// companion read with its spectrum.
bool writtenWithItsSpectrum(const FileFormat &writer, const std::vector<LoadedSpectrum> &loaded,
                            const LoadedSpectrum &s) {
  // Only the nxcansas writer folds companions in. An error or resolution spectrum is dropped only
  // when its main spectrum, with the same dimension, was loaded too.
  if (writer.name != "nxcansas")
    return false;
  for (std::string_view suffix : {kErrorSuffix, kResolutionSuffix})
    if (s.name.ends_with(suffix))
      for (const LoadedSpectrum &main : loaded)
        if (main.dimension == s.dimension &&
            main.name == s.name.substr(0, s.name.size() - suffix.size()))
          return true;
  return false;
}

// Arguments are joined by single spaces without quoting, so an argument that contains spaces
// cannot be told apart afterwards.
std::string commandLine(int argc, char **argv) {
  std::string text = "dravone-convert";
  for (int n = 1; n < argc; ++n)
    text += std::string(" ") + argv[n];
  return text;
}

} // namespace

int main(int argc, char **argv) {
  const Options o = parse(argc, argv);
  dravone::settings::ApplyMemoryBudgetFromSettingsFile();
  SetStrictMemoryBudget(true);
  // Both formats are settled before anything is read, so a bad format ends the program before any
  // work is done.
  const FileFormat &reader = readerFor(o);
  const FileFormat &writer = writerFor(o);
  SetNxCanSasDefaultOrigin({commandLine(argc, argv), "command line", {}});
  try {
    const std::string name = BaseName(o.input);
    std::vector<LoadedSpectrum> loaded = ReadWithFormat(reader, o.input, name);
    // The predicate checks against a copy of the list, because erase_if moves elements of loaded
    // while it runs.
    std::erase_if(loaded, [&, all = loaded](const LoadedSpectrum &s) {
      return writtenWithItsSpectrum(writer, all, s);
    });
    for (const LoadedSpectrum &s : loaded) {
      // The choice between one file and several is made after companions are dropped. An NXcanSAS
      // spectrum read with its errors therefore keeps OUTPUT's own name.
      const std::string wanted = outputName(o, name, s, loaded.size() > 1);
      const std::string written = WriteWithFormat(writer, s.dimension, s.name, wanted);
      // The writer returns the name it actually used, and any difference is reported on standard
      // output.
      if (written != wanted)
        std::printf("%s written as %s\n", wanted.c_str(), written.c_str());
      reportParametersLeftOut(writer, s, written);
    }
  } catch (const std::exception &e) {
    // Any read or write error ends the program with status 1 and its message.
    fail(e.what());
  }
  return 0;
}
