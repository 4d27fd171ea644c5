/*
 * Writes one 1D or 2D spectrum, with optional error and resolution companions, as an NXcanSAS HDF5
 * file, and reads such files back through the generic NeXus reader. SaveNxCanSas runs its checks
 * first (existing path, empty grid, three axes, companion grids, Q units), then loads the
 * libraries, and WriteFile builds the sasentry groups. Any throw during writing removes the file.
 * H5Writer wraps each HDF5 object in an H5Handle and turns negative statuses into
 * std::runtime_error naming the path. A default origin lives in one function-local static, reached
 * through the two accessors. LoadNxCanSas maps Idev, the Q resolutions, the wavelength and the
 * distance back to companions and parameters.
 */
#include "io/nxcansas_files.h"

#include <hdf5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "io/error_companion.h"
#include "io/file_access.h"
#include "io/file_error.h"
#include "io/h5_handle.h"
#include "io/nexus.h"
#include "io/nexus_files.h"
#include "io/nexus_library.h"
#include "io/q_units.h"
#include "model/spectlist.h"

#ifndef DRAVONE_VERSION
// Fallback written into sasprocess/version when the build defines no version.
#define DRAVONE_VERSION "unknown"
#endif

namespace dravone {

namespace {

constexpr std::string_view kProgram = "Dravone";
constexpr std::string_view kWavelengthParameter = "lambda";        // nm
constexpr std::string_view kDistanceParameter = "dist Ech/detect"; // mm

// A function-local static, so the default origin is built on first use. SetNxCanSasDefaultOrigin
// and NxCanSasDefaultOrigin share this one instance.
NxCanSasOrigin &DefaultOrigin() {
  static NxCanSasOrigin origin;
  return origin;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// UTC time as YYYY-MM-DDTHH:MM:SSZ, 20 characters plus the terminator, which fits the 32-byte
// buffer. gmtime_r is the POSIX reentrant form.
std::string NowIso8601() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

// ---- a small HDF5 writer -------------------------------------------------------
// The NeXus library writes numeric attributes as scalars only, and NXcanSAS
// needs an integer array (Q_indices), so these files are written with the
// HDF5 library itself.

class H5Writer {
public:
  // path_ is declared before file_, so it is already set when Failure() builds the message for the
  // file handle. Swapping the two member declarations would break that.
  explicit H5Writer(const std::string &path)
      : path_(path), file_(Create(path), H5Fclose, Failure()) {}

  hid_t file() const { return file_; }

  // The returned handle keeps the group open. Callers hold it while creating children under it,
  // and dropping it closes the group.
  std::unique_ptr<H5Handle> Group(hid_t parent, const char *name, std::string_view nxClass,
                                  std::string_view canSasClass) {
    auto g = std::make_unique<H5Handle>(
        H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose, Failure());
    Attr(*g, "NX_class", nxClass);
    if (!canSasClass.empty())
      Attr(*g, "canSAS_class", canSasClass);
    return g;
  }

  // A 64-bit real dataset of library-order `dims` with its "units"; returned open.
  std::unique_ptr<H5Handle> Reals(hid_t parent, const char *name, std::span<const double> values,
                                  const std::vector<hsize_t> &dims, std::string_view units) {
    H5Handle space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose,
                   Failure());
    H5Handle props(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, Failure());
    // Chunking and deflate at level 6 apply only when compression is on and the value count
    // exceeds the minimum size.
    if (NxCompressCode() != 0 && static_cast<std::int64_t>(values.size()) > NxCompressMinSize()) {
      std::vector<hsize_t> chunk = dims;
      const hsize_t row = values.size() / std::max<hsize_t>(1, dims[0]);
      // The chunk spans about 2^17 values of whole rows, clamped to 1..dims[0]; the other
      // dimensions stay full. For example, a 200×256 image gives row = 256 and 131072/256 = 512,
      // clamped to 200, so it is one chunk. A 1000-point curve gets a chunk of 1000.
      chunk[0] = std::clamp<hsize_t>((1 << 17) / std::max<hsize_t>(1, row), 1, dims[0]);
      H5Pset_chunk(props, static_cast<int>(chunk.size()), chunk.data());
      H5Pset_deflate(props, 6);
    }
    // The stored type is little-endian IEEE 64-bit and the memory type is native double; HDF5
    // converts between them on write.
    auto set = std::make_unique<H5Handle>(
        H5Dcreate2(parent, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, props, H5P_DEFAULT), H5Dclose,
        Failure());
    Check(H5Dwrite(*set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()));
    Attr(*set, "units", units);
    return set;
  }

  // A scalar text dataset.
  std::unique_ptr<H5Handle> Text(hid_t parent, const char *name, std::string_view text) {
    // The string type's size is the text length. For empty text, Padded supplies one NUL byte, so
    // the buffer matches the size-1 type.
    H5Handle type(TextType(text), H5Tclose, Failure());
    H5Handle space(H5Screate(H5S_SCALAR), H5Sclose, Failure());
    auto set = std::make_unique<H5Handle>(
        H5Dcreate2(parent, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose,
        Failure());
    const std::string buffer = Padded(text);
    Check(H5Dwrite(*set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()));
    return set;
  }

  void Attr(hid_t obj, const char *name, std::string_view text) {
    H5Handle type(TextType(text), H5Tclose, Failure());
    H5Handle space(H5Screate(H5S_SCALAR), H5Sclose, Failure());
    H5Handle attr(H5Acreate2(obj, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                  Failure());
    const std::string buffer = Padded(text);
    Check(H5Awrite(attr, type, buffer.data()));
  }
  // A 1D little-endian int32 array attribute, which NXcanSAS needs for Q_indices.
  void Attr(hid_t obj, const char *name, std::span<const std::int32_t> values) {
    const hsize_t n = values.size();
    H5Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose, Failure());
    H5Handle attr(H5Acreate2(obj, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                  Failure());
    Check(H5Awrite(attr, H5T_NATIVE_INT32, values.data()));
  }

private:
  static hid_t Create(const std::string &path) {
    // Switches off HDF5's automatic error printing on the default stack before every file
    // creation.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // failures are reported by exceptions
    // H5F_ACC_EXCL makes creation fail when the file exists. This backs up the existence check in
    // SaveNxCanSas.
    return H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT);
  }
  // Fixed-length text of at least one byte (HDF5 refuses size 0).
  static hid_t TextType(std::string_view text) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    if (type >= 0)
      H5Tset_size(type, std::max<std::size_t>(1, text.size()));
    return type;
  }
  static std::string Padded(std::string_view text) {
    return text.empty() ? std::string(1, '\0') : std::string(text);
  }
  std::string Failure() const { return "Cannot write file " + Quoted(path_); }
  // Any negative herr_t becomes a std::runtime_error carrying the same "Cannot write file"
  // message.
  void Check(herr_t status) const {
    if (status < 0)
      throw std::runtime_error(Failure());
  }

  std::string path_;
  H5Handle file_;
};

// ---- the layout ------------------------------------------------------------------

struct QUnits {
  QUnit x;
  // Set by SaveNxCanSas only when ny > 1, and dereferenced by WriteData only in the 2D branch.
  std::optional<QUnit> y; // 2D only
};

// Returns the unit when QUnitOfTag recognises the tag. Otherwise it throws, naming the axis, the
// spectrum and the offending tag.
QUnit RequireQUnit(const spectre &s, const std::string &tag, const char *axis) {
  if (const auto unit = QUnitOfTag(tag))
    return *unit;
  throw std::runtime_error("The " + std::string(axis) + " axis of " + Quoted(s.nom) +
                           " is tagged " + Quoted(tag) +
                           ", not a Q unit (\"1/A\" or \"1/nm\"): give it one with QUnits");
}

// Values in the file's order: element (i, j) at j * nx + i.
std::vector<double> Values(const spectre &s, double specpoint::*field) {
  const int nx = s.nx(), ny = s.ny();
  std::vector<double> out(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      out[static_cast<std::size_t>(j) * nx + i] = s.at(i, j, 0).*field;
  return out;
}

std::string_view IntensityUnits(const spectre &s) {
  // Only the exact tag "1/cm" is kept; every other value, including empty, becomes "arbitrary".
  return s.typZ == "1/cm" ? std::string_view("1/cm") : std::string_view("arbitrary");
}

void WriteData(H5Writer &w, hid_t entry, const spectre &s, const spectre *errors,
               const spectre *resolutions, const QUnits &units) {
  const bool twoD = s.ny() > 1;
  const auto group = w.Group(entry, "sasdata", "NXdata", "SASdata");
  w.Attr(*group, "signal", "I");
  w.Attr(*group, "I_axes", twoD ? "Q,Q" : "Q");
  const std::array<std::int32_t, 2> indices{0, 1};
  w.Attr(*group, "Q_indices", std::span(indices).first(twoD ? 2 : 1));

  // 1D uses dims {nx}; 2D uses {ny, nx}, so the slowest dimension comes first, as in Values.
  std::vector<hsize_t> dims{static_cast<hsize_t>(s.nx())};
  if (twoD)
    dims = {static_cast<hsize_t>(s.ny()), static_cast<hsize_t>(s.nx())};
  const std::string_view iUnits = IntensityUnits(s);
  const auto intensity = w.Reals(*group, "I", Values(s, &specpoint::val), dims, iUnits);
  // Idev shares I's shape and units, which CheckCompanion guaranteed beforehand.
  if (errors) {
    w.Attr(*intensity, "uncertainties", "Idev");
    w.Reals(*group, "Idev", Values(*errors, &specpoint::val), dims, iUnits);
  }
  // In 2D, Qx and Qy both point their "resolutions" at the single Qdev dataset. Qdev is written in
  // the x axis's unit.
  const auto qAxis = [&](const char *name, double specpoint::*coordinate, QUnit unit) {
    const auto q = w.Reals(*group, name, Values(s, coordinate), dims, QUnitTag(unit));
    if (resolutions)
      w.Attr(*q, "resolutions", "Qdev");
  };
  if (twoD) {
    qAxis("Qx", &specpoint::x, units.x);
    qAxis("Qy", &specpoint::y, *units.y);
  } else {
    qAxis("Q", &specpoint::x, units.x);
  }
  if (resolutions)
    w.Reals(*group, "Qdev", Values(*resolutions, &specpoint::val), dims, QUnitTag(units.x));
}

// Scans every parameter, so when a name occurs several times the last one wins. Returns nullopt
// when the name is absent.
std::optional<double> Parameter(const spectre &s, std::string_view name) {
  std::optional<double> found;
  for (const specparam &p : s.params)
    if (p.name() == name)
      found = p.pval; // the last of several, as StoreParam updates it
  return found;
}

// A one-element dataset with dims {1}, not a scalar dataspace, so it goes through Reals like the
// arrays.
void WriteScalar(H5Writer &w, hid_t group, const char *name, double value, std::string_view units) {
  w.Reals(group, name, std::span(&value, 1), {1}, units);
}

void WriteInstrument(H5Writer &w, hid_t entry, const spectre &s) {
  const auto wavelength = Parameter(s, kWavelengthParameter);
  const auto distance = Parameter(s, kDistanceParameter);
  // Without either parameter, no sasinstrument group is written at all.
  if (!wavelength && !distance)
    return;
  const auto instrument = w.Group(entry, "sasinstrument", "NXinstrument", "SASinstrument");
  if (wavelength) {
    const auto source = w.Group(*instrument, "sassource", "NXsource", "SASsource");
    w.Text(*source, "radiation", "neutron");
    WriteScalar(w, *source, "incident_wavelength", *wavelength, "nm");
  }
  if (distance) {
    const auto detector = w.Group(*instrument, "sasdetector", "NXdetector", "SASdetector");
    w.Text(*detector, "name", "detector");
    WriteScalar(w, *detector, "SDD", *distance, "mm");
  }
}

void WriteProcess(H5Writer &w, hid_t entry, const NxCanSasOrigin &origin) {
  const auto process = w.Group(entry, "sasprocess", "NXprocess", "SASprocess");
  w.Text(*process, "name", kProgram);
  w.Text(*process, "program", kProgram);
  w.Text(*process, "version", DRAVONE_VERSION);
  // An empty origin date means the time of writing. An empty madeBy leaves out the whole sasnote.
  w.Text(*process, "date", origin.date.empty() ? NowIso8601() : origin.date);
  if (origin.madeBy.empty())
    return;
  const auto note = w.Group(*process, "sasnote", "NXnote", "SASnote");
  w.Text(*note, "type", "text/plain");
  w.Text(*note, "description", origin.madeByKind.empty() ? "made by" : origin.madeByKind);
  w.Text(*note, "data", origin.madeBy);
}

void WriteFile(const spectre &s, const spectre *errors, const spectre *resolutions,
               const std::string &path, const NxCanSasOrigin &origin, const QUnits &units) {
  // 2D data turns compression on before the writer is created, and Reals reads it through
  // NxCompressCode and NxCompressMinSize.
  if (s.ny() > 1)
    NxSetCompress(4, 100); // as the NeXus writer does for images
  H5Writer w(path);
  // The "default" attributes chain root → sasentry → sasdata, so readers can find the plotted
  // data.
  w.Attr(w.file(), "default", "sasentry");
  const auto entry = w.Group(w.file(), "sasentry", "NXentry", "SASentry");
  w.Attr(*entry, "version", "1.1");
  w.Attr(*entry, "default", "sasdata");
  w.Text(*entry, "definition", "NXcanSAS");
  w.Text(*entry, "title", s.com.empty() ? s.nom : s.com);
  w.Text(*entry, "run", s.nom);
  // Groups are created in the order data, instrument, sample, process.
  WriteData(w, *entry, s, errors, resolutions, units);
  WriteInstrument(w, *entry, s);
  const auto sample = w.Group(*entry, "sassample", "NXsample", "SASsample");
  w.Text(*sample, "name", s.com.empty() ? s.nom : s.com);
  WriteProcess(w, *entry, origin);
}

// A null companion passes. Only nx and ny are compared, since 3D spectra are refused earlier.
void CheckCompanion(const spectre &s, const spectre *c) {
  if (c && (c->nx() != s.nx() || c->ny() != s.ny()))
    throw std::runtime_error("The spectrum " + Quoted(c->nom) + " does not have the grid of " +
                             Quoted(s.nom));
}

} // namespace

void SetNxCanSasDefaultOrigin(NxCanSasOrigin origin) { DefaultOrigin() = std::move(origin); }
const NxCanSasOrigin &NxCanSasDefaultOrigin() { return DefaultOrigin(); }

void SaveNxCanSas(const spectre &s, const spectre *errors, const spectre *resolutions,
                  const std::string &path, const NxCanSasOrigin &origin) {
  std::error_code ec;
  // An error from exists counts as absent; H5F_ACC_EXCL still refuses an existing file later.
  if (std::filesystem::exists(path, ec))
    throw FileError(path, "The file already exists");
  // All refusals come before LoadNexusLibraries, so a spectrum that cannot be written costs no
  // library start-up.
  if (s.nx() < 1 || s.ny() < 1 || s.nz() < 1)
    throw std::runtime_error("The spectrum " + Quoted(s.nom) + " holds no points");
  if (s.nz() > 1)
    throw std::runtime_error("The spectrum " + Quoted(s.nom) +
                             " has three axes; NXcanSAS files hold 1D and 2D data");
  CheckCompanion(s, errors);
  CheckCompanion(s, resolutions);
  // The y unit is required only for 2D data; a 1D spectrum's typY is never checked.
  QUnits units{RequireQUnit(s, s.typX, "x"), std::nullopt};
  if (s.ny() > 1)
    units.y = RequireQUnit(s, s.typY, "y");
  LoadNexusLibraries();
  const PartialOutputGuard partial(path);
  try {
    WriteFile(s, errors, resolutions, path, origin, units);
  } catch (...) {
    // Removal errors go into ec and are ignored, so the original exception is the one rethrown.
    std::filesystem::remove(path, ec); // no half-written file is left behind
    throw;
  }
}

void SaveNxCanSasFromWorkspace(int dimension, const std::string &name, const std::string &path,
                               const NxCanSasOrigin &origin) {
  // Both a missing workspace and a missing name end in the same "no spectrum" error.
  const spectlist *ws = Workspace(dimension);
  const spectre *s = ws ? ws->find(name) : nullptr;
  if (!s)
    throw std::runtime_error("no spectrum " + Quoted(name) + " in the " +
                             std::to_string(dimension) + "D workspace");
  // Companions are found by the error and resolution suffixes. Absent ones come back null and are
  // simply not written.
  SaveNxCanSas(*s, FindCompanion(*ws, *s, kErrorSuffix), FindCompanion(*ws, *s, kResolutionSuffix),
               path, origin);
}

// The caller's name replaces the one read from the file. NaN wavelength or distance means absent,
// and no parameter is stored. The dimension is 2 only when ny > 1.
std::vector<LoadedSpectrum> LoadNxCanSas(const std::string &path, const std::string &name) {
  spectre s;
  NexusCompanions extra;
  LoadNexusWithCompanions(s, path, extra);
  s.nom = name;
  s.typZ = extra.valueUnits;
  if (!std::isnan(extra.wavelengthNm))
    s.StoreParam(kWavelengthParameter, extra.wavelengthNm);
  if (!std::isnan(extra.distanceMm))
    s.StoreParam(kDistanceParameter, extra.distanceMm);
  const int dimension = s.ny() > 1 ? 2 : 1;
  std::vector<spectre> companions;
  if (!extra.errors.empty())
    companions.push_back(Companion(s, extra.errors, kErrorSuffix));
  if (!extra.resolutions.empty())
    companions.push_back(Companion(s, extra.resolutions, kResolutionSuffix));
  spectlist &ws = *Workspace(dimension);
  std::vector<LoadedSpectrum> out;
  // Each returned entry takes its name from the published slot, so it reflects what the workspace
  // actually holds.
  for (int slot : PublishWithCompanions(ws, std::move(s), std::move(companions), path))
    out.push_back({dimension, ws.slot(slot)->nom});
  return out;
}

// Uses the same exact names the writer looks up. A name stored several times is listed once per
// occurrence.
std::vector<std::string> NxCanSasParametersNotWritten(const spectre &s) {
  std::vector<std::string> names;
  for (const specparam &p : s.params)
    if (p.name() != kWavelengthParameter && p.name() != kDistanceParameter)
      names.emplace_back(p.name());
  return names;
}

} // namespace dravone
