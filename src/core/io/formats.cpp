/*
 * Binds each format a user can name to its reader, its writer and the check listing the parameters
 * that writer drops, and answers lookups by name, by extension and by a file's first bytes.
 * Readers come in several shapes: some fill a free spectrum that is moved into a new workspace
 * slot afterwards, some publish and return slot numbers themselves, and some also publish an error
 * companion. Every reader ends in named(), which reports each spectrum's workspace dimension and
 * stored name. ChooseReader tries the extension first and the content second, and refuses when
 * neither gives exactly one format.
 */
#include "io/formats.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "io/ascii_files.h"
#include "io/bsl_files.h"
#include "io/error_companion.h"
#include "io/file_access.h"
#include "io/file_error.h"
#include "io/instrument_files.h"
#include "io/mcstas_files.h"
#include "io/native_files.h"
#include "io/nexus_files.h"
#include "io/nxcansas_files.h"
#include "io/plot1d_files.h"
#include "io/sans_text_files.h"
#include "io/simulation_files.h"
#include "io/text.h"
#include "model/spectlist.h"

namespace dravone {

namespace {

// Reads each name back from its workspace slot, so the report shows the names the workspace
// actually holds, in the order the slots were given.
std::vector<LoadedSpectrum> named(int dimension, std::span<const int> slots) {
  std::vector<LoadedSpectrum> out;
  for (int n : slots)
    out.push_back({dimension, Workspace(dimension)->slot(n)->nom});
  return out;
}

// Readers that fill a spectrum handed to them: read into a free one, then publish.
template <auto Load>
std::vector<LoadedSpectrum> intoNew(int dimension, const std::string &file,
                                    const std::string &name) {
  // The loader fills a local spectrum before any slot exists, so a loader that throws leaves the
  // workspace untouched.
  spectre s;
  Load(s, file);
  s.nom = name;
  // NewSpectre with sizes 0 only reserves a named slot, and the loaded spectrum replaces it by
  // move. A result below 1 means no slot was given.
  const int n = Workspace(dimension)->NewSpectre(name, 0, 0, 0);
  if (n < 1)
    throw FileError(file, "the workspace is full");
  *Workspace(dimension)->slot(n) = std::move(s);
  return named(dimension, std::array{n});
}

// For loaders that publish into the 2D workspace themselves and return the one slot they used.
template <auto Load> std::vector<LoadedSpectrum> one2D(const std::string &f, const std::string &n) {
  return named(2, std::array{Load(f, n)});
}
template <auto Load>
std::vector<LoadedSpectrum> many(int dimension, const std::string &f, const std::string &n) {
  // For loaders that publish several spectra, such as one per field component, and return all of
  // their slots.
  const std::vector<int> slots = Load(f, n);
  return named(dimension, slots);
}

// 1D or 2D by the spectrum's second size, for files that hold either.
int dimensionOf(const spectre &s) { return s.ny() > 1 ? 2 : 1; }

// Readers that fill a spectrum of either dimension.
template <auto Load, bool GridFile = false>
std::vector<LoadedSpectrum> intoNewAnyDim(const std::string &file, const std::string &name) {
  // Without a grid extension, a spectrum whose second size is above 1 goes to the 2D workspace and
  // any other goes to 1D.
  spectre s;
  Load(s, file);
  int dimension = dimensionOf(s);
  if constexpr (GridFile) {
    // Grid files name their dimension in the extension (".1D", ".2D", ".3D").
    const std::string ext = ExtOf(file);
    // The extension overrides the sizes: "map.2d" gives ".2d", where ext[1] is '2', so dimension
    // 2. A ".3D" file therefore lands in 3D even when nz is 1. Other grid names fall back to 3D
    // only when nz exceeds 1.
    if (ext.size() == 3 && (ext[2] == 'D' || ext[2] == 'd') && ext[1] >= '1' && ext[1] <= '3')
      dimension = ext[1] - '0';
    else if (s.nz() > 1)
      dimension = 3;
  }
  s.nom = name;
  const int n = Workspace(dimension)->NewSpectre(name, 0, 0, 0);
  if (n < 1)
    throw FileError(file, "the workspace is full");
  *Workspace(dimension)->slot(n) = std::move(s);
  return named(dimension, std::array{n});
}

// NeXus files, with the NXcanSAS uncertainties in an error companion.
std::vector<LoadedSpectrum> readNexus(const std::string &file, const std::string &name) {
  // LoadNexusWithErrors leaves `errors` empty when the file carries no uncertainties, and then no
  // companion is built. PublishWithErrors returns the slots of the spectrum and of any companion.
  spectre s;
  std::vector<double> errors;
  LoadNexusWithErrors(s, file, errors);
  s.nom = name;
  const int dimension = dimensionOf(s);
  std::optional<spectre> err;
  if (!errors.empty())
    err = ErrorCompanion(s, errors);
  const std::vector<int> slots =
      PublishWithErrors(*Workspace(dimension), std::move(s), std::move(err), file);
  return named(dimension, slots);
}

// Ignores the dimension and reports the name it was given as the file written.
std::string writeVorx(const spectre &s, int, const std::string &file) {
  SaveVorxDat(s, file);
  return file;
}
// Strips the extension before calling the saver, so "run.spe" becomes "run". The name SaveSpe
// returns, possibly ending in ".raw", is what the caller reports.
std::string writeSpe(const spectre &s, int, const std::string &file) {
  // The writer adds ".spe" or ".raw" itself, after the spectrum's x type.
  return SaveSpe(s, file.substr(0, file.size() - ExtOf(file).size()));
}
// Adapts a saver taking only the spectrum and the file name; the dimension is dropped and the
// requested name is returned unchanged.
template <auto Save> std::string writeAs(const spectre &s, int, const std::string &file) {
  Save(s, file);
  return file;
}
// Any dimension other than 1 or 2 uses the 3D layout.
std::string writeAscii(const spectre &s, int dimension, const std::string &file) {
  switch (dimension) {
  case 1: SaveAscii1D(s, file); break;
  case 2: SaveAscii2D(s, file); break;
  default: SaveAscii3D(s, file); break;
  }
  return file;
}

// McStas 1D detector files, with their I_err column in an error companion.
std::vector<LoadedSpectrum> readMcStas1D(const std::string &file, const std::string &name) {
  // Always publishes into the 1D workspace. The I_err column becomes a companion only when
  // LoadMcStas filled `errors`.
  spectre s;
  std::vector<double> errors;
  LoadMcStas(s, file, &errors);
  s.nom = name;
  std::optional<spectre> err;
  if (!errors.empty())
    err = ErrorCompanion(s, errors);
  return named(1, PublishWithErrors(Workspace1D(), std::move(s), std::move(err), file));
}

// Lists every parameter of the spectrum, one name each; a spectrum without parameters gives an
// empty list and nothing is reported lost.
ParametersLeftOut allParameters(const spectre &s) {
  ParametersLeftOut out{{}, "the format holds no parameters"};
  for (const specparam &p : s.params)
    out.names.emplace_back(p.name());
  return out;
}
ParametersLeftOut gridParameters(const spectre &s) {
  // The names themselves come from GridParametersNotWritten; this only pairs them with the reason
  // shown to the user.
  return {GridParametersNotWritten(s), "grid files hold at most 21 parameters"};
}
ParametersLeftOut nxCanSasParameters(const spectre &s) {
  return {NxCanSasParametersNotWritten(s),
          "NXcanSAS files keep only the wavelength \"lambda\" and the distance \"dist "
          "Ech/detect\""};
}
// NXcanSAS files take the spectrum's companions name_err and name_dq along.
std::string writeNxCanSas(const spectre &s, int dimension, const std::string &file) {
  // The saver finds the spectrum again by dimension and name in the workspace, which is how it
  // reaches the name_err and name_dq companions stored beside it; `s` contributes only its name.
  SaveNxCanSasFromWorkspace(dimension, s.nom, file, NxCanSasDefaultOrigin());
  return file;
}
ParametersLeftOut nexusParameters(const spectre &s) {
  // Pairs the names NexusParametersNotWritten gives with the reason shown to the user.
  return {NexusParametersNotWritten(s), "names the NeXus writer gives its own attributes"};
}

bool sameText(std::string_view a, std::string_view b) { return SameName(a, b); }

// Splits on single spaces and compares each piece whole: ".spe .raw" against ".RAW" fails on
// ".spe", drops up to the space, then matches ".raw" through SameName. An empty list never
// matches, so formats with "" claim no extension.
bool listHas(std::string_view list, std::string_view ext) {
  while (!list.empty()) {
    const std::size_t sp = list.find(' ');
    if (sameText(list.substr(0, sp), ext))
      return true;
    if (sp == std::string_view::npos)
      break;
    list.remove_prefix(sp + 1);
  }
  return false;
}

// Order matters: FindFormat and WriterForExtension return the first match, and ReadersForContent
// dereferences FindFormat results, so every name it adds must appear here. A null read marks a
// write-only format and a null write a read-only one.
const FileFormat kFormats[] = {
    // Native, ASCII and NeXus files: readers and writers live with their own file families.
    {"spe", "native spectrum file (\".raw\" for spectra of x type raw)", ".spe .raw", ".spe .raw",
     intoNewAnyDim<LoadSpe>, writeSpe, allParameters},
    {"grid", "grid file of a 1D, 2D or 3D spectrum", ".1D .2D .3D", ".1D .2D .3D",
     intoNewAnyDim<LoadSpectreFile, true>, writeAs<SaveSpectreFile>, gridParameters},
    {"ascii", "ASCII columns of the spectrum's dimension", "", ".txt", nullptr, writeAscii,
     allParameters},
    {"mask", "2D mask", ".msk", ".msk",
     [](const std::string &f, const std::string &n) { return intoNew<LoadMask>(2, f, n); },
     writeAs<SaveMask>, allParameters},
    {"nexus", "NeXus file (NXcanSAS Idev in name_err)", ".nxs", ".nxs", readNexus,
     writeAs<SaveNexus>, nexusParameters},
    {"nxcansas", "NXcanSAS reduced SANS data, 1D I(Q) or 2D I(Qx,Qy), with name_err and name_dq",
     ".h5", ".h5", LoadNxCanSas, writeNxCanSas, nxCanSasParameters},
    {"hdf", "NeXus data at the root of an HDF file", "", ".hdf", nullptr, writeAs<SaveHdf>,
     nexusParameters},
    // ".nex" files are the laboratory's own layout, which the generic reader does not know.
    {"nexusqrt", "NeXus file of the laboratory's .nex layout", ".nex", "",
     intoNewAnyDim<LoadNexusQRT>, nullptr},
    // Instrument data files.
    {"vorx", "VORX small-angle detector, 128 x 128", "", "",
     [](const std::string &f, const std::string &n) { return intoNew<LoadVorxDat>(2, f, n); },
     writeVorx, allParameters},
    {"solk", "SOLK small-angle detector, 64 x 64", "", "",
     [](const std::string &f, const std::string &n) { return intoNew<LoadSolkDat>(2, f, n); },
     nullptr},
    {"ksl", "KSL image plate (with the KSL reading options)", ".image", "",
     [](const std::string &f, const std::string &n) {
       return named(2, std::array{LoadKslImage(f, n)});
     },
     nullptr},
    {"uxd", "diffractometer scan, UXD text", ".uxd", "",
     [](const std::string &f, const std::string &n) { return intoNew<LoadUxd>(1, f, n); }, nullptr},
    {"r58", "R58 powder diffractometer scan", "", "",
     [](const std::string &f, const std::string &n) { return intoNew<LoadR58Dat>(1, f, n); },
     nullptr},
    // Files of the 1D plot window.
    {"mcstas", "McStas/McXtrace 1D detector output (# type: array_1d), errors in name_err", "", "",
     readMcStas1D, nullptr},
    {"mcstas2d", "McStas/McXtrace 2D monitor (# type: array_2d), errors in name_err", "", "",
     [](const std::string &f, const std::string &n) { return many<LoadMcStas2D>(2, f, n); },
     nullptr},
    {"text1d", "1D text curve: comment, count, x val lines", "", "",
     [](const std::string &f, const std::string &n) { return intoNew<LoadText1D>(1, f, n); },
     nullptr},
    {"xy", "x, val, square root of val columns", "", ".XY", nullptr, writeAs<SaveXY>,
     allParameters},
    {"lampd17", "D17 reflectometer, LAMP text export", "", "", one2D<LoadLampD17>, nullptr},
    {"hadaspsd", "HADAS position-sensitive detector image", "", "",
     [](const std::string &f, const std::string &) {
       return named(2, std::array{LoadHadasPsd(f)});
     },
     nullptr},
    {"hadassmoothed", "HADAS smoothed map (.dat with .x, .y, .logz)", "", "",
     one2D<LoadHadasSmoothed>, nullptr},
    {"reflex", "Reflex detector image, 800 x 600", "", "", one2D<LoadReflexDat>, nullptr},
    // Simulation and grid files.
    {"trvn", "TRVN simulation map", "", "", one2D<LoadTrvnCalc>, nullptr},
    {"matlab", "Matlab three-column export", "", "", one2D<LoadMatlabAscii>, nullptr},
    {"freexyz", "free XYZ points on a declared grid", "", "", one2D<LoadFreeXyz>, nullptr},
    {"xyz", "three-column XYZ file with sizes", "", "", one2D<LoadXyzColumns>, nullptr},
    {"isgisaxs", "IsGISAXS output (_SAS, _IF, _SF)", "", "",
     [](const std::string &f, const std::string &n) { return many<LoadIsGisaxs>(2, f, n); },
     nullptr},
    {"ovf2d", "OOMMF vector field, 2D (_M, _Mx, _My, _Mz)", "", "",
     [](const std::string &f, const std::string &n) { return many<LoadOvf2D>(2, f, n); }, nullptr},
    {"ovf3d", "OOMMF vector field, 3D (_M, _Mx, _My, _Mz)", "", "",
     [](const std::string &f, const std::string &n) { return many<LoadOvf3D>(3, f, n); }, nullptr},
    {"surfer", "Surfer ASCII grid", ".grd", "", one2D<LoadSurferGrd>, nullptr},
    // Small-angle scattering text; intensity errors go to a name_err companion.
    {"nist", "NIST/ANSTO SANS text: raw detector image, Qx-Qy columns or I(Q) (.ABS)", ".asc .abs",
     "", LoadNistSans, nullptr},
    {"bsl", "BSL/OTOKO header file and the float data files it names (name_1, name_2, ...)", "", "",
     LoadBsl, nullptr},
    {"colette", "ISIS COLETTE I(Q) text: Q, I, dI", "", "", LoadColette, nullptr},
    {"columns", "plain Q, I [, dI] columns", "", "", LoadColumns1D, nullptr},
    {"qxqy", "Qx, Qy, I [, dI] columns on a regular grid, in any order", "", "", LoadQxQyColumns,
     nullptr},
};

} // namespace

// A view over the static table, valid for the whole program.
std::span<const FileFormat> FileFormats() { return kFormats; }

// Linear search in table order; the comparison goes through SameName, the same rule listHas uses.
const FileFormat *FindFormat(std::string_view name) {
  for (const FileFormat &f : kFormats)
    if (sameText(f.name, name))
      return &f;
  return nullptr;
}

// An empty extension finds nothing, so files without one fall through to the content checks.
// Formats that list an extension but have no reader are skipped.
std::vector<const FileFormat *> ReadersForExtension(std::string_view ext) {
  std::vector<const FileFormat *> out;
  if (ext.empty())
    return out;
  for (const FileFormat &f : kFormats)
    if (f.read && listHas(f.readExtensions, ext))
      out.push_back(&f);
  return out;
}

// Returns the first table entry whose write list holds the extension, so table order settles any
// overlap.
const FileFormat *WriterForExtension(std::string_view ext) {
  if (ext.empty())
    return nullptr;
  for (const FileFormat &f : kFormats)
    if (listHas(f.writeExtensions, ext))
      return &f;
  return nullptr;
}

namespace {

// Returns fewer bytes when the file is shorter, and an empty text when it cannot be opened,
// because gcount is then 0.
std::string firstBytes(const std::string &file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  std::string head(count, '\0');
  in.read(head.data(), static_cast<std::streamsize>(count));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

// Reads 2048 + 8 bytes so that a signature starting at 2048 still fits whole. The offsets tried go
// 0, 512, 1024, 2048, and the next, 4096, fails the bound. The HDF4 signature is checked only at
// the start.
bool hasHdfSignature(const std::string &file) {
  // HDF5 keeps its signature at 0, 512, 1024, ... (a user block may come first).
  constexpr std::string_view kHdf5 = "\x89HDF\r\n\x1a\n";
  constexpr std::string_view kHdf4 = "\x0e\x03\x13\x01";
  const std::string head = firstBytes(file, 2048 + kHdf5.size());
  if (std::string_view(head).starts_with(kHdf4))
    return true;
  for (std::size_t at = 0; at + kHdf5.size() <= head.size(); at = at ? at * 2 : 512)
    if (std::string_view(head).substr(at, kHdf5.size()) == kHdf5)
      return true;
  return false;
}

// Shared by isOvfText and FormatNamedByLine, so detection and the message naming the format agree.
constexpr std::string_view kOvfSignature = "# OOMMF";
constexpr std::string_view kMcStasSignatures[] = {"# Format: McCode", "# Format: McStas",
                                                  "# Format: McXtrace", "# type: array_"};

// A signature anywhere in the first 4096 bytes counts, not only at the start of the file.
bool isMcStasText(const std::string &file) {
  const std::string head = firstBytes(file, 4096);
  for (std::string_view signature : kMcStasSignatures)
    if (head.find(signature) != std::string::npos)
      return true;
  return false;
}

// OOMMF vector fields, OVF 1.0 ("# OOMMF: rectangular mesh v1.0") and 2.0
// ("# OOMMF OVF 2.0"), name themselves on their first line.
bool isOvfText(const std::string &file) {
  // Only the start of the file counts, after any UTF-8 byte-order mark; 256 bytes are enough for
  // the first line.
  const std::string head = firstBytes(file, 256);
  return WithoutByteOrderMark(head).starts_with(kOvfSignature);
}

// Joins the names with ", ": nist and columns give "nist, columns".
std::string formatList(const std::vector<const FileFormat *> &formats) {
  std::string out;
  for (const FileFormat *f : formats)
    out += (out.empty() ? "" : ", ") + std::string(f->name);
  return out;
}

} // namespace

// Unlike isMcStasText, only a line that begins with a signature, after its mark and surrounding
// spaces are removed, names a format.
std::string_view FormatNamedByLine(std::string_view line) {
  line = TrimmedLine(WithoutByteOrderMark(line));
  if (line.starts_with(kOvfSignature))
    return "an OOMMF vector field (formats ovf2d, ovf3d)";
  for (std::string_view signature : kMcStasSignatures)
    if (line.starts_with(signature))
      return "a McStas detector file (formats mcstas, mcstas2d)";
  return {};
}

// A format without a reader raises a plain runtime_error, not a FileError, since no file has been
// touched yet.
std::vector<LoadedSpectrum> ReadWithFormat(const FileFormat &format, const std::string &file,
                                           const std::string &name) {
  if (!format.read)
    throw std::runtime_error("reading the format \"" + std::string(format.name) +
                             "\" is not available");
  return format.read(file, name);
}

// The HDF, OVF and McStas tests each return a single format at once, and their order decides a
// file that matches more than one. The tests after them accumulate, so a file fitting both nist
// and columns gives two readers and ChooseReader refuses it as ambiguous.
std::vector<const FileFormat *> ReadersForContent(const std::string &file) {
  std::vector<const FileFormat *> out;
  const auto add = [&](std::string_view name) { out.push_back(FindFormat(name)); };
  if (hasHdfSignature(file)) {
    add("nexus");
    return out;
  }
  if (isOvfText(file)) {
    // The first plane of a volume too: "ovf3d", named, reads all of it.
    add("ovf2d");
    return out;
  }
  if (isMcStasText(file)) {
    // IsMcStas2DFile chooses between the 2D monitor reader and the 1D detector reader.
    add(IsMcStas2DFile(file) ? "mcstas2d" : "mcstas");
    return out;
  }
  if (LooksLikeNistSans(file))
    add("nist");
  if (LooksLikeBslHeader(file))
    add("bsl");
  if (LooksLikeColette(file))
    add("colette");
  if (LooksLikeQxQyColumns(file))
    add("qxqy");
  // Only two or three plain columns fit "columns"; one column, or four or more, does not.
  const int columns = PlainColumnCount(file);
  if (columns == 2 || columns == 3)
    add("columns");
  return out;
}

// The folder and readability checks come first so that the content tests, which read quietly and
// fail silently, only see an openable file. The extension decides only when it names exactly one
// reader; otherwise the content is tried, and a single content match wins even when the extension
// named several.
const FileFormat &ChooseReader(const std::string &file, std::string *why) {
  RefuseFolder(file);
  if (!FileIsReadable(file))
    throw FileError(file, "cannot open the file");
  const std::vector<const FileFormat *> byExtension = ReadersForExtension(ExtOf(file));
  if (byExtension.size() == 1) {
    if (why)
      *why = "by its extension";
    return *byExtension.front();
  }
  const std::vector<const FileFormat *> byContent = ReadersForContent(file);
  if (byContent.size() == 1) {
    if (why)
      *why = "by its content";
    return *byContent.front();
  }
  // The error lists the content candidates when there are any, and the extension candidates
  // otherwise.
  if (byContent.empty() && byExtension.empty())
    throw FileError(file, "no reader recognises the file");
  throw FileError(file, "the file fits several readers (" +
                            formatList(byContent.empty() ? byExtension : byContent) + ")");
}

// Returns an empty list, with an empty reason, when the format has no writer or no check.
ParametersLeftOut ParametersNotWritten(const FileFormat &format, const spectre &s) {
  if (!format.write || !format.leftOut)
    return {};
  return format.leftOut(s);
}

// A dimension without a workspace is refused with the same message as an unknown name. The
// returned name comes from the writer, which may differ from `file`.
std::string WriteWithFormat(const FileFormat &format, int dimension, const std::string &name,
                            const std::string &file) {
  if (!format.write)
    throw std::runtime_error("writing the format \"" + std::string(format.name) +
                             "\" is not available");
  const spectlist *ws = Workspace(dimension);
  const spectre *s = ws ? ws->find(name) : nullptr;
  if (!s)
    throw std::runtime_error("no spectrum \"" + name + "\" in the " + std::to_string(dimension) +
                             "D workspace");
  return format.write(*s, dimension, file);
}

} // namespace dravone
