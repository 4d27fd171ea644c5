#include "io/nexus_files.h"

#include <fcntl.h>
#include <hdf5.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "io/code_page.h"
#include "io/file_access.h"
#include "io/h5_handle.h"
#include "io/nexus.h"
#include "io/nexus_library.h"
#include "io/text.h"

namespace dravone {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Attributes the writers put themselves; a parameter of such a name would
// overwrite them and make the file unreadable.
bool IsReservedAttribute(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kReserved = {"units", "signal", "axis", "axes",
                                                                "primary"};
  return name.empty() || std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end();
}

void PutParameters(NxFile &f, const spectre &s) {
  for (const specparam &p : s.params)
    if (!IsReservedAttribute(p.name()))
      NxPutAttr(f, p.name(), p.pval);
}

void WriteAxis(NxFile &f, std::string_view name, const std::vector<double> &values,
               std::string_view units, int axis) {
  WriteVector(f, name, values, units);
  NxPutAttr(f, "primary", std::int32_t{1});
  NxPutAttr(f, "axis", std::int32_t{axis});
}

void WriteSpectrum(NxFile &f, const spectre &s) {
  const int nx = s.nx(), ny = s.ny();
  std::vector<double> x(static_cast<std::size_t>(nx));
  for (int i = 0; i < nx; ++i)
    x[i] = s.at(i, 0, 0).x;
  if (ny == 1) {
    WriteAxis(f, "xaxis", x, s.typX, 1);
    std::vector<double> z(static_cast<std::size_t>(nx));
    for (int i = 0; i < nx; ++i)
      z[i] = s.at(i, 0, 0).val;
    WriteVector(f, "z", z, "raw");
  } else {
    NxSetCompress(4, 100);
    WriteAxis(f, "xaxis", x, s.typX, 1);
    std::vector<double> y(static_cast<std::size_t>(ny));
    for (int j = 0; j < ny; ++j)
      y[j] = s.at(0, j, 0).y;
    WriteAxis(f, "yaxis", y, s.typY, 2);
    std::vector<double> z(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        z[static_cast<std::size_t>(j) * nx + i] = s.at(i, j, 0).val;
    WriteMatrix(f, "z", z, nx, ny, "raw");
  }
  NxPutAttr(f, "signal", std::int32_t{1});
  PutParameters(f, s);
}

// ---- datasets at the root of an HDF5 file ------------------------------------
// The NeXus library creates no dataset outside a group, so SaveHdf writes
// its HDF5 files with the HDF5 library itself, in the same layout.

class H5RootWriter {
public:
  explicit H5RootWriter(const std::string &path)
      : path_(path), file_(CreateFile(path), H5Fclose, "Cannot create file") {}

  // Writes a 64-bit real dataset of library-order `dims`; returns it open.
  std::unique_ptr<H5Handle> Dataset(const char *name, std::span<const double> values,
                                    std::vector<hsize_t> dims) {
    H5Handle space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose,
                   "Cannot create dataspace");
    H5Handle props(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "Cannot create dataset properties");
    if (NxCompressCode() != 0 && static_cast<std::int64_t>(values.size()) > NxCompressMinSize()) {
      std::vector<hsize_t> chunk = dims;
      const hsize_t row = values.size() / std::max<hsize_t>(1, dims[0]);
      chunk[0] = std::clamp<hsize_t>((1 << 17) / std::max<hsize_t>(1, row), 1, dims[0]);
      H5Pset_chunk(props, static_cast<int>(chunk.size()), chunk.data());
      H5Pset_deflate(props, 6);
    }
    auto set = std::make_unique<H5Handle>(
        H5Dcreate2(file_, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, props, H5P_DEFAULT), H5Dclose,
        "Cannot create dataset");
    if (H5Dwrite(*set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
      Fail();
    return set;
  }

  void Attr(hid_t obj, std::string_view name, std::string_view text) {
    if (text.empty())
      return;
    H5Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "Cannot create attribute type");
    H5Tset_size(type, text.size());
    Put(obj, name, type, text.data());
  }
  void Attr(hid_t obj, std::string_view name, std::int32_t v) { Put(obj, name, H5T_STD_I32LE, &v); }
  void Attr(hid_t obj, std::string_view name, double v) { Put(obj, name, H5T_IEEE_F64LE, &v); }

private:
  static hid_t CreateFile(const std::string &path) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // failures are reported by exceptions
    return H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT);
  }
  void Put(hid_t obj, std::string_view name, hid_t type, const void *data) {
    H5Handle space(H5Screate(H5S_SCALAR), H5Sclose, "Cannot create dataspace");
    const std::string key(name);
    if (H5Aexists(obj, key.c_str()) > 0)
      H5Adelete(obj, key.c_str());
    H5Handle attr(H5Acreate2(obj, key.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                  "Cannot create attribute");
    const hid_t memType = H5Tget_class(type) == H5T_STRING  ? type
                          : H5Tget_class(type) == H5T_FLOAT ? H5T_NATIVE_DOUBLE
                                                            : H5T_NATIVE_INT32;
    if (H5Awrite(attr, memType, data) < 0)
      Fail();
  }
  [[noreturn]] void Fail() const { throw std::runtime_error("Cannot write file " + Quoted(path_)); }

  std::string path_;
  H5Handle file_;
};

void WriteHdf5Root(const spectre &s, const std::string &path) {
  H5RootWriter w(path);
  const int nx = s.nx(), ny = s.ny();
  if (ny > 1)
    NxSetCompress(4, 100);
  std::vector<double> x(static_cast<std::size_t>(nx));
  for (int i = 0; i < nx; ++i)
    x[i] = s.at(i, 0, 0).x;
  auto axis = [&](const char *name, const std::vector<double> &v, const std::string &units,
                  int number) {
    const auto set = w.Dataset(name, v, {v.size()});
    w.Attr(*set, "units", units);
    w.Attr(*set, "primary", std::int32_t{1});
    w.Attr(*set, "axis", std::int32_t{number});
  };
  axis("xaxis", x, s.typX, 1);
  std::vector<double> z(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  if (ny > 1) {
    std::vector<double> y(static_cast<std::size_t>(ny));
    for (int j = 0; j < ny; ++j)
      y[j] = s.at(0, j, 0).y;
    axis("yaxis", y, s.typY, 2);
  }
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      z[static_cast<std::size_t>(j) * nx + i] = s.at(i, j, 0).val;
  std::vector<hsize_t> dims = {static_cast<hsize_t>(nx)};
  if (ny > 1)
    dims = {static_cast<hsize_t>(ny), static_cast<hsize_t>(nx)};
  const auto signal = w.Dataset("z", z, dims);
  w.Attr(*signal, "units", std::string_view("raw"));
  w.Attr(*signal, "signal", std::int32_t{1});
  for (const specparam &p : s.params)
    if (!IsReservedAttribute(p.name()))
      w.Attr(*signal, p.name(), p.pval);
}

void Save(const spectre &s, const std::string &path, bool inGroups) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    throw FileError(path, "The file already exists");
  if (s.nx() < 1 || s.ny() < 1 || s.nz() < 1)
    throw std::runtime_error("The spectrum " + Quoted(s.nom) + " holds no points");
  if (!inGroups && NexusCreateFormat() == NexusFormat::Hdf4)
    throw std::runtime_error("HDF files without groups are written in the HDF5 format only");
  // The NeXus library records the name it creates, so the file is written
  // in place and only listed for removal should the program be interrupted.
  const PartialOutputGuard partial(path);
  try {
    if (!inGroups) {
      WriteHdf5Root(s, path);
      return;
    }
    NxFile f(path, NxFile::Access::Create);
    NxWriteGroup(f, "entry", "NXentry");
    NxWriteGroup(f, "data", "NXdata");
    WriteSpectrum(f, s);
  } catch (...) {
    std::filesystem::remove(path, ec); // no half-written file is left behind
    throw;
  }
}

std::string OpenFirst(NxFile &f, std::string_view cls, std::string_view where) {
  const auto name = NxFindGroup(f, cls);
  if (!name)
    throw std::runtime_error("No " + std::string(cls) + " group in " + std::string(where) + " of " +
                             Quoted(f.path()));
  f.OpenGroup(*name, cls);
  return *name;
}

// ---- LoadNexus -------------------------------------------------------------

std::optional<std::string> TextAttr(NxFile &f, std::string_view name) {
  const auto a = NxGetAttr(f, name);
  if (a && a->isText())
    return a->text;
  return std::nullopt;
}

// Axis names of a list such as "polar_angle:time_of_flight" or "[Q,Q]", in
// the library's dimension order (slowest first).
std::vector<std::string> SplitAxisNames(std::string_view list) {
  std::vector<std::string> names;
  std::string current;
  auto flush = [&] {
    const auto b = current.find_first_not_of(" \t");
    const auto e = current.find_last_not_of(" \t");
    names.push_back(b == std::string::npos ? std::string() : current.substr(b, e - b + 1));
    current.clear();
  };
  for (char c : list) {
    if (c == '[' || c == ']' || c == '\0')
      continue;
    if (c == ':' || c == ',')
      flush();
    else
      current += c;
  }
  flush();
  return names;
}

struct AxisData {
  std::vector<double> values;
  std::string units;
};

// What a reader takes from a file before the spectrum changes.
struct ImageData {
  int nx = 0;
  int ny = 1;
  std::vector<double> val; // element (i, j) at j * nx + i
  AxisData x, y;
  double monitor = 0;
  std::vector<double> err; // uncertainties of val (NXcanSAS "Idev"), or empty
  std::vector<double> dq;  // Q resolutions (NXcanSAS "Qdev"), or empty
  std::string valueUnits;  // the signal's "units"
  double wavelengthNm = std::numeric_limits<double>::quiet_NaN(); // NaN: not in the file
  double distanceMm = std::numeric_limits<double>::quiet_NaN();
};

// Reads axis `name` for a signal dimension of `points` values; bin
// boundaries (one value more) become bin centres.
AxisData ReadAxis(NxFile &f, const std::string &name, int dimension, int points) {
  if (NxFindData(f, name) != 1)
    throw std::runtime_error("The axis " + Quoted(name) +
                             " named for the signal is not a dataset in " + Quoted(f.path()));
  NxDataInfo info;
  AxisData axis;
  axis.values = NxReadAsDouble(f, name, &info, static_cast<std::int64_t>(points) + 1);
  if (info.rank != 1)
    throw std::runtime_error("The axis " + Quoted(name) + " of " + Quoted(f.path()) +
                             " is not one-dimensional");
  const auto n = static_cast<std::int64_t>(axis.values.size());
  if (n == points + 1) {
    for (int k = 0; k < points; ++k)
      axis.values[k] = 0.5 * (axis.values[k] + axis.values[k + 1]);
    axis.values.resize(static_cast<std::size_t>(points));
  } else if (n != points) {
    throw std::runtime_error("The axis " + Quoted(name) + " of " + Quoted(f.path()) + " has " +
                             std::to_string(n) + " values for " + std::to_string(points) +
                             " signal points along dimension " + std::to_string(dimension));
  }
  f.OpenData(name);
  const auto units = NxGetAttr(f, "units");
  if (units && units->isText())
    axis.units = TextFromFile(units->text); // "°" from programs writing 8-bit text
  f.CloseData();
  return axis;
}

// NXcanSAS 2D data name their axes "Q,Q" and give them as 2D arrays Qx, Qy
// of the signal's shape. They become the spectrum's axes when they form a
// regular grid: Qx constant along the slow dimension (equal within a
// relative 1e-9) and Qy along the fast one, or the other way round (the first
// spectrum axis is then Qy).
bool SameWithin(double a, double b) {
  return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

// Whether v (nx x ny, fast index first) depends on the fast index only.
bool VariesAlongFastOnly(const std::vector<double> &v, int nx, int ny) {
  for (int j = 1; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      if (!SameWithin(v[static_cast<std::size_t>(j) * nx + i], v[static_cast<std::size_t>(i)]))
        return false;
  return true;
}
bool VariesAlongSlowOnly(const std::vector<double> &v, int nx, int ny) {
  for (int j = 0; j < ny; ++j)
    for (int i = 1; i < nx; ++i)
      if (!SameWithin(v[static_cast<std::size_t>(j) * nx + i], v[static_cast<std::size_t>(j) * nx]))
        return false;
  return true;
}

AxisData ReadQArray(NxFile &f, const std::string &name, const NxDataInfo &signal,
                    std::vector<double> &values) {
  NxDataInfo info;
  values = NxReadAsDouble(f, name, &info, signal.count());
  if (info.rank != 2 || info.dims != signal.dims)
    throw std::runtime_error("The axis " + Quoted(name) + " of " + Quoted(f.path()) +
                             " does not have the shape of the signal");
  AxisData axis;
  f.OpenData(name);
  const auto units = NxGetAttr(f, "units");
  if (units && units->isText())
    axis.units = TextFromFile(units->text);
  f.CloseData();
  return axis;
}

void ReadQGrid(NxFile &f, const NxDataInfo &signal, ImageData &image) {
  std::vector<double> qx, qy;
  AxisData ax = ReadQArray(f, "Qx", signal, qx);
  AxisData ay = ReadQArray(f, "Qy", signal, qy);
  const int nx = image.nx, ny = image.ny;
  const auto fast = [&](const std::vector<double> &v) {
    return std::vector<double>(v.begin(), v.begin() + nx);
  };
  const auto slow = [&](const std::vector<double> &v) {
    std::vector<double> out(static_cast<std::size_t>(ny));
    for (int j = 0; j < ny; ++j)
      out[static_cast<std::size_t>(j)] = v[static_cast<std::size_t>(j) * nx];
    return out;
  };
  if (VariesAlongFastOnly(qx, nx, ny) && VariesAlongSlowOnly(qy, nx, ny)) {
    ax.values = fast(qx);
    ay.values = slow(qy);
    image.x = std::move(ax);
    image.y = std::move(ay);
  } else if (VariesAlongSlowOnly(qx, nx, ny) && VariesAlongFastOnly(qy, nx, ny)) {
    ay.values = fast(qy);
    ax.values = slow(qx);
    image.x = std::move(ay);
    image.y = std::move(ax);
  } else {
    throw std::runtime_error("The Qx, Qy of " + Quoted(f.path()) +
                             " do not form a regular grid; only regular grids can be read");
  }
}

// "Idev", the uncertainties of an NXcanSAS signal, when the group has them.
std::vector<double> ReadIdev(NxFile &f, const NxDataInfo &signal) {
  if (NxFindData(f, "Idev") != 1)
    return {};
  NxDataInfo info;
  std::vector<double> err = NxReadAsDouble(f, "Idev", &info, signal.count());
  if (info.dims != signal.dims)
    throw std::runtime_error("The dataset \"Idev\" of " + Quoted(f.path()) +
                             " does not have the shape of the signal");
  return err;
}

// The Q resolutions of an NXcanSAS signal: the dataset the first Q axis names
// in its "resolutions" attribute (the first name of a list), else "Qdev";
// taken only when it has the signal's shape (slit resolutions of another
// shape have no place in a companion spectrum).
std::vector<double> ReadQdev(NxFile &f, const NxDataInfo &signal, const std::string &qAxis) {
  std::string name = "Qdev";
  if (!qAxis.empty() && NxFindData(f, qAxis) == 1) {
    f.OpenData(qAxis);
    const auto named = TextAttr(f, "resolutions");
    f.CloseData();
    if (named && !SplitAxisNames(*named).front().empty())
      name = SplitAxisNames(*named).front();
  }
  if (NxFindData(f, name) != 1)
    return {};
  f.OpenData(name);
  const NxDataInfo info = NxGetInfo(f);
  f.CloseData();
  if (info.dims != signal.dims || info.type == kNxChar)
    return {};
  return NxReadAsDouble(f, name, nullptr, signal.count());
}

// The spectrum a signal becomes is the largest thing a reader makes: its
// declared size is refused before any dataset is read when it does not fit the
// memory budget (a 4 KB file may declare a chunked dataset of gigabytes).
void CheckSpectrumBudget(NxFile &f, const NxSignal &signal) {
  const std::int64_t count = signal.info.count();
  if (count > 0)
    CheckMemoryBudget(f.path(), static_cast<std::size_t>(count), sizeof(specpoint),
                      "the signal " + Quoted(signal.name));
}

ImageData ReadSignalAndAxes(NxFile &f, const std::string &group) {
  const auto groupSignal = TextAttr(f, "signal");
  const auto groupAxes = TextAttr(f, "axes");

  std::optional<NxSignal> signal = NxFindSignal(f, 1);
  if (!signal && groupSignal && NxFindData(f, *groupSignal) == 1) {
    f.OpenData(*groupSignal);
    signal = NxSignal{*groupSignal, NxGetInfo(f)};
    f.CloseData();
  }
  if (!signal)
    throw std::runtime_error("No signal dataset in the group " + Quoted(group) + " of " +
                             Quoted(f.path()));
  const NxDataInfo &info = signal->info;
  if (info.rank < 1 || info.rank > 2)
    throw std::runtime_error("The signal " + Quoted(signal->name) + " of " + Quoted(f.path()) +
                             " has " + std::to_string(info.rank) +
                             " dimensions; only 1D and 2D signals can be read");
  if (info.count() > static_cast<std::int64_t>(kMaxSpectrumPoints) ||
      info.dims[0] > std::numeric_limits<int>::max() ||
      (info.rank == 2 && info.dims[1] > std::numeric_limits<int>::max()))
    throw std::runtime_error("The signal " + Quoted(signal->name) + " of " + Quoted(f.path()) +
                             " is too large");
  if (info.count() == 0)
    throw std::runtime_error("The signal " + Quoted(signal->name) + " of " + Quoted(f.path()) +
                             " is empty");
  CheckSpectrumBudget(f, *signal);

  // Axis names by convention, the attribute "axis" of the axes first.
  f.OpenData(signal->name);
  std::optional<std::string> lists[3] = {TextAttr(f, "axes"), groupAxes, std::nullopt};
  f.CloseData();
  lists[2] = TextAttr(f, signal->name + "_axes");
  auto axisName = [&](int axis) -> std::optional<std::string> {
    if (const auto found = NxFindAxis(f, axis, 1))
      return found->name;
    for (const auto &list : lists) {
      if (!list)
        continue;
      const std::vector<std::string> names = SplitAxisNames(*list);
      if (static_cast<int>(names.size()) != info.rank)
        continue;
      const std::string &name = names[static_cast<std::size_t>(info.rank - axis)];
      if (!name.empty() && name != ".")
        return name;
    }
    return std::nullopt;
  };

  ImageData image;
  image.nx = static_cast<int>(info.dims[0]);
  image.ny = info.rank == 2 ? static_cast<int>(info.dims[1]) : 1;
  const bool qGrid = info.rank == 2 && lists[2] && NxFindData(f, "Qx") == 1 &&
                     NxFindData(f, "Qy") == 1 && NxFindData(f, "Q") != 1;
  if (qGrid)
    ReadQGrid(f, info, image);
  std::string firstAxis = qGrid ? "Qx" : "";
  for (int axis = 1; axis <= info.rank && !qGrid; ++axis) {
    const auto name = axisName(axis);
    if (!name)
      throw std::runtime_error("No axis " + std::to_string(axis) + " for the signal " +
                               Quoted(signal->name) + " in " + Quoted(f.path()));
    (axis == 1 ? image.x : image.y) = ReadAxis(f, *name, axis, axis == 1 ? image.nx : image.ny);
    if (axis == 1)
      firstAxis = *name;
  }
  image.val = NxReadAsDouble(f, signal->name, nullptr, info.count());
  image.err = ReadIdev(f, info);
  image.dq = ReadQdev(f, info, firstAxis);
  f.OpenData(signal->name);
  if (const auto units = TextAttr(f, "units"))
    image.valueUnits = TextFromFile(*units);
  f.CloseData();
  return image;
}

// The first value of dataset `name` of the open group in the unit whose
// factors `units` list (from the dataset's "units"); NaN when the dataset is
// absent, empty or in a unit not listed.
double ReadScalarIn(NxFile &f, const char *name,
                    std::initializer_list<std::pair<std::string_view, double>> units) {
  if (NxFindData(f, name) != 1)
    return std::numeric_limits<double>::quiet_NaN();
  f.OpenData(name);
  const auto unit = TextAttr(f, "units");
  f.CloseData();
  const std::vector<double> v = NxReadAsDouble(f, name, nullptr, 16);
  for (const auto &[text, factor] : units)
    if (!v.empty() && unit && TextFromFile(*unit) == text)
      return v[0] * factor;
  return std::numeric_limits<double>::quiet_NaN();
}

// The wavelength (in nm) and the sample-detector distance (in mm) an
// NXcanSAS entry gives in its instrument's source and detector, when it does.
void ReadInstrumentValues(NxFile &f, ImageData &image) {
  const auto instrument = NxFindGroup(f, "NXinstrument");
  if (!instrument)
    return;
  f.OpenGroup(*instrument, "NXinstrument");
  if (const auto source = NxFindGroup(f, "NXsource")) {
    f.OpenGroup(*source, "NXsource");
    image.wavelengthNm = ReadScalarIn(f, "incident_wavelength",
                                      {{"nm", 1.0}, {"A", 0.1}, {"Å", 0.1}, {"angstrom", 0.1}});
    f.CloseGroup();
  }
  if (const auto detector = NxFindGroup(f, "NXdetector")) {
    f.OpenGroup(*detector, "NXdetector");
    image.distanceMm = ReadScalarIn(f, "SDD", {{"mm", 1.0}, {"cm", 10.0}, {"m", 1000.0}});
    f.CloseGroup();
  }
  f.CloseGroup();
}

ImageData ReadNexusImage(const std::string &path) {
  NxFile f(path, NxFile::Access::Read);
  const std::string entry = OpenFirst(f, "NXentry", "the file");
  const std::string data = OpenFirst(f, "NXdata", "the entry " + Quoted(entry));
  ImageData image = ReadSignalAndAxes(f, data);
  f.CloseData();
  f.CloseGroup();
  try {
    ReadInstrumentValues(f, image); // values beside the data: a file without them is whole
  } catch (const std::runtime_error &) {
    image.wavelengthNm = image.distanceMm = std::numeric_limits<double>::quiet_NaN();
  }
  return image;
}

ImageData ReadQrtImage(const std::string &path) {
  NxFile f(path, NxFile::Access::Read);
  OpenFirst(f, "NXentry", "the file");
  OpenFirst(f, "NXmonitor", "the entry");
  if (NxFindData(f, "monitor") != 1)
    throw std::runtime_error("No dataset \"monitor\" in the monitor group of " + Quoted(path));
  f.OpenData("monitor");
  const NxDataInfo monitorInfo = NxGetInfo(f);
  f.CloseData();
  if (monitorInfo.type != kNxInt32)
    throw std::runtime_error("Types do not match: \"monitor\" in " + Quoted(path));
  const auto counts = NxReadAsDouble(f, "monitor", nullptr, 1 << 20);
  if (counts.empty())
    throw std::runtime_error("The dataset \"monitor\" of " + Quoted(path) + " is empty");
  f.CloseGroup();

  OpenFirst(f, "NXdata", "the entry");
  const auto found = NxFindSignal(f, 1);
  if (!found)
    throw std::runtime_error("No signal dataset in the data group of " + Quoted(path));
  CheckSpectrumBudget(f, *found);
  const NxMatrix32 signal = ReadMatrix32(f, found->name);
  if (signal.nx < 1 || signal.ny < 1)
    throw std::runtime_error("The signal of " + Quoted(path) + " is empty");
  auto axis = [&](const char *name, int points) {
    const NxMatrix32 m = ReadMatrix32(f, name);
    if (m.values.size() != static_cast<std::size_t>(points))
      throw std::runtime_error(std::string("The axis \"") + name + "\" of " + Quoted(path) +
                               " does not match the signal");
    return AxisData{std::vector<double>(m.values.begin(), m.values.end()), "raw"};
  };
  ImageData image;
  image.nx = signal.nx;
  image.ny = signal.ny;
  image.val.assign(signal.values.begin(), signal.values.end());
  image.x = axis("x_axis", signal.nx);
  if (signal.ny > 1)
    image.y = axis("y_axis", signal.ny);
  image.monitor = counts[0];
  return image;
}

// ---- reading in a child process -----------------------------------------------
// The HDF libraries are not safe on damaged files: damaged copies of real
// files made the HDF4 library free memory twice and the HDF5 library read
// past a buffer while decoding attributes. Readers therefore run the library
// in a child process and take the result through a pipe, so that such a file
// ends in an error message instead of a crash or corrupted memory.

class Packer {
public:
  template <class T> void Put(const T &v) {
    buf.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  void Put(const std::string &s) {
    Put(static_cast<std::uint64_t>(s.size()));
    buf += s;
  }
  void Put(const std::vector<double> &v) {
    Put(static_cast<std::uint64_t>(v.size()));
    if (!v.empty())
      buf.append(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(double));
  }
  std::string buf;
};

class Unpacker {
public:
  explicit Unpacker(std::string_view b) : b_(b) {}
  template <class T> void Get(T &v) {
    Need(sizeof v);
    std::memcpy(&v, b_.data(), sizeof v);
    b_.remove_prefix(sizeof v);
  }
  void Get(std::string &s) {
    std::uint64_t n = 0;
    Get(n);
    Need(n);
    s.assign(b_.data(), n);
    b_.remove_prefix(n);
  }
  void Get(std::vector<double> &v) {
    std::uint64_t n = 0;
    Get(n);
    Need(n * sizeof(double));
    v.resize(n);
    if (n > 0)
      std::memcpy(v.data(), b_.data(), n * sizeof(double));
    b_.remove_prefix(n * sizeof(double));
  }

private:
  void Need(std::uint64_t n) const {
    if (n > b_.size())
      throw std::runtime_error("Incomplete result of the NeXus reader");
  }
  std::string_view b_;
};

std::string Pack(const ImageData &m) {
  Packer p;
  p.Put(m.nx);
  p.Put(m.ny);
  p.Put(m.monitor);
  p.Put(m.val);
  p.Put(m.x.values);
  p.Put(m.x.units);
  p.Put(m.y.values);
  p.Put(m.y.units);
  p.Put(m.err);
  p.Put(m.dq);
  p.Put(m.valueUnits);
  p.Put(m.wavelengthNm);
  p.Put(m.distanceMm);
  return std::move(p.buf);
}

ImageData Unpack(std::string_view bytes) {
  Unpacker u(bytes);
  ImageData m;
  u.Get(m.nx);
  u.Get(m.ny);
  u.Get(m.monitor);
  u.Get(m.val);
  u.Get(m.x.values);
  u.Get(m.x.units);
  u.Get(m.y.values);
  u.Get(m.y.units);
  u.Get(m.err);
  u.Get(m.dq);
  u.Get(m.valueUnits);
  u.Get(m.wavelengthNm);
  u.Get(m.distanceMm);
  const auto points = static_cast<std::size_t>(m.nx) * static_cast<std::size_t>(m.ny);
  if (m.nx < 1 || m.ny < 1 || m.val.size() != points ||
      m.x.values.size() != static_cast<std::size_t>(m.nx) ||
      (m.ny > 1 && m.y.values.size() != static_cast<std::size_t>(m.ny)) ||
      (!m.err.empty() && m.err.size() != points) || (!m.dq.empty() && m.dq.size() != points))
    throw std::runtime_error("Inconsistent result of the NeXus reader");
  return m;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0)
      return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A child that sends nothing for this long is taken as hung in the library.
constexpr int kReaderTimeoutMs = 300000;

// Everything the child sends until it closes the pipe; kills it when it
// stays silent too long.
std::string ReceiveResult(int fd, pid_t pid, bool &timedOut) {
  std::string bytes;
  std::size_t received = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kReaderTimeoutMs);
    if (ready == 0) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (ready < 0 && errno == EINTR)
      continue;
    if (bytes.size() - received < (1 << 20))
      bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4 << 20));
    const ssize_t n = ready > 0 ? ::read(fd, bytes.data() + received, bytes.size() - received) : -1;
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    received += static_cast<std::size_t>(n);
  }
  bytes.resize(received);
  return bytes;
}

ImageData ReadIsolated(const std::string &path, ImageData (*read)(const std::string &)) {
  LoadNexusLibraries(); // once here, rather than in every child
  int fds[2];
  if (::pipe(fds) != 0)
    throw std::runtime_error("Cannot start the NeXus reader for " + Quoted(path));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("Cannot start the NeXus reader for " + Quoted(path));
  }
  if (pid == 0) {
    ::close(fds[0]);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0)
      ::dup2(devNull, 2); // the C library's own crash report is not for the user
    std::string out;
    try {
      try {
        out = '\0' + Pack(read(path));
      } catch (...) {
        RethrowNamingFile(path);
      }
    } catch (const FileError &e) {
      out = '\2' + e.file() + '\0' + e.problem();
    } catch (const std::exception &e) {
      out = std::string("\1") + e.what();
    } catch (...) {
      out = "\1Unknown error";
    }
    WriteAll(fds[1], out);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string bytes;
  bool timedOut = false;
  int status = 0;
  try {
    bytes = ReceiveResult(fds[0], pid, timedOut);
  } catch (...) { // no memory for the result: the child is not left behind
    ::kill(pid, SIGKILL);
    ::close(fds[0]);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  ::close(fds[0]);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.empty())
    throw std::runtime_error("The file " + Quoted(path) +
                             " is damaged: the HDF library failed while reading it");
  if (bytes[0] == '\2') {
    const std::size_t end = bytes.find('\0', 1);
    throw FileError(bytes.substr(1, end - 1),
                    end == std::string::npos ? "" : bytes.substr(end + 1));
  }
  if (bytes[0] != '\0')
    throw std::runtime_error(bytes.substr(1));
  return Unpack(std::string_view(bytes).substr(1));
}

ImageData ReadImage(const std::string &path, ImageData (*read)(const std::string &)) {
  RefuseFolder(path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    throw FileError(path, "File does not exist");
  if (!FileIsReadable(path))
    throw FileError(path, "cannot open the file");
  return ReadIsolated(path, read);
}

// Values of the file's order (element (i, j) at j * nx + i) in point order.
void InPointOrder(const spectre &s, const ImageData &image, const std::vector<double> &in,
                  std::vector<double> &out) {
  out.clear();
  if (in.empty())
    return;
  out.resize(in.size());
  for (int i = 0; i < image.nx; ++i)
    for (int j = 0; j < image.ny; ++j)
      out[s.index(i, j)] = in[static_cast<std::size_t>(j) * image.nx + i];
}

void Fill(spectre &s, const ImageData &image, std::vector<double> *errors = nullptr) {
  s.resize(image.nx, image.ny, 1);
  for (int i = 0; i < image.nx; ++i)
    for (int j = 0; j < image.ny; ++j) {
      specpoint &p = s.at(i, j, 0);
      p.x = image.x.values[i];
      if (image.ny > 1)
        p.y = image.y.values[j];
      p.val = image.val[static_cast<std::size_t>(j) * image.nx + i];
    }
  s.typX = image.x.units;
  if (image.ny > 1)
    s.typY = image.y.units;
  if (errors)
    InPointOrder(s, image, image.err, *errors);
}

} // namespace

void SaveNexus(const spectre &s, const std::string &path) { Save(s, path, true); }
void SaveHdf(const spectre &s, const std::string &path) { Save(s, path, false); }

void LoadNexus(spectre &s, const std::string &path) try {
  Fill(s, ReadImage(path, ReadNexusImage));
} catch (...) {
  RethrowNamingFile(path);
}

void LoadNexusWithErrors(spectre &s, const std::string &path, std::vector<double> &errors) try {
  Fill(s, ReadImage(path, ReadNexusImage), &errors);
} catch (...) {
  RethrowNamingFile(path);
}

void LoadNexusWithCompanions(spectre &s, const std::string &path, NexusCompanions &out) try {
  const ImageData image = ReadImage(path, ReadNexusImage);
  Fill(s, image, &out.errors);
  InPointOrder(s, image, image.dq, out.resolutions);
  out.valueUnits = image.valueUnits;
  out.wavelengthNm = image.wavelengthNm;
  out.distanceMm = image.distanceMm;
} catch (...) {
  RethrowNamingFile(path);
}

void LoadNexusQRT(spectre &s, const std::string &path) try {
  const ImageData image = ReadImage(path, ReadQrtImage);
  Fill(s, image);
  s.moniteur = image.monitor;
} catch (...) {
  RethrowNamingFile(path);
}

std::vector<std::string> NexusParametersNotWritten(const spectre &s) {
  std::vector<std::string> names;
  for (const specparam &p : s.params)
    if (IsReservedAttribute(p.name()))
      names.emplace_back(p.name());
  return names;
}

} // namespace dravone
