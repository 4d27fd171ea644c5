/*
 * Wraps the NeXus C API. NxFile owns the library handle and tracks whether a dataset is open, and
 * free functions navigate groups, find datasets by their "signal" or "axis" attributes, and read
 * or write attributes, vectors and matrices. The library reports errors through a callback into a
 * thread-local string. Each checked call either folds that text into its exception or discards it,
 * so stale text never reaches a later message. NxDataInfo keeps dimensions fastest first and
 * reverses them at the library boundary. Creation format and compression settings are module-wide
 * state that NxFile and NxWriteData read.
 */
#include "io/nexus.h"

#include <napi.h>
#include <nxconfig.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "io/file_access.h"

namespace dravone {

namespace {

// The library reports its errors through a callback; they are collected here
// and become part of the exception text of the failing call.
thread_local std::string libraryError;

// Messages of one failing call are joined with "; ". The total is cut at 2000 characters.
extern "C" void CollectLibraryError(void *, char *text) {
  if (!libraryError.empty())
    libraryError += "; ";
  libraryError += text ? text : "";
  if (libraryError.size() > 2000) // a long cascade only repeats itself
    libraryError.resize(2000);
}

void InstallErrorHook() {
  // A function-local static is initialized once and thread-safely, so the hook is installed on the
  // first NxFile only.
  static const bool installed = [] {
    NXMSetError(nullptr, CollectLibraryError);
    return true;
  }();
  (void)installed;
}

// The swap empties the thread's buffer as it returns the text, with trailing newlines and spaces
// removed.
std::string TakeLibraryError() {
  std::string text;
  text.swap(libraryError);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

[[noreturn]] void Fail(std::string what) {
  const std::string lib = TakeLibraryError();
  if (!lib.empty())
    what += " (" + lib + ")";
  throw std::runtime_error(what);
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }
std::string Where(const NxFile &f, std::string_view name) {
  return Quoted(name) + " in " + Quoted(f.path());
}

// Names are passed to a C library: copy them with their terminating zero.
std::string Z(std::string_view s) { return std::string(s); }

// Files are created as HDF5 and without compression until these are set.
NexusFormat createFormat = NexusFormat::Hdf5;
int compressCode = 0;
std::int64_t compressMinSize = 0;

// 0 marks a type that is not a plain number, and callers use it to refuse or skip. NX_CHAR counts
// as one byte.
std::size_t TypeSize(int type) {
  switch (type) {
  case NX_CHAR:
  case NX_INT8:
  case NX_UINT8: return 1;
  case NX_INT16:
  case NX_UINT16: return 2;
  case NX_FLOAT32:
  case NX_INT32:
  case NX_UINT32: return 4;
  case NX_FLOAT64:
  case NX_INT64:
  case NX_UINT64: return 8;
  default: return 0;
  }
}

// memcpy reads from an unaligned buffer position without undefined behaviour.
template <class T> double Load(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v);
}

// 64-bit integers above 2^53 lose precision as doubles, and an unknown type yields 0.
double ToDouble(int type, const unsigned char *p) {
  switch (type) {
  case NX_FLOAT32: return Load<float>(p);
  case NX_FLOAT64: return Load<double>(p);
  case NX_INT8: return Load<std::int8_t>(p);
  case NX_UINT8: return Load<std::uint8_t>(p);
  case NX_INT16: return Load<std::int16_t>(p);
  case NX_UINT16: return Load<std::uint16_t>(p);
  case NX_INT32: return Load<std::int32_t>(p);
  case NX_UINT32: return Load<std::uint32_t>(p);
  case NX_INT64: return Load<std::int64_t>(p);
  case NX_UINT64: return Load<std::uint64_t>(p);
  default: return 0;
  }
}

// count starts at 1, so a rank-0 attribute is one value.
struct AttrInfo {
  int rank = 0;
  std::int64_t count = 1;
  int type = 0;
};

// Walks the attribute directory of the open dataset (or group) for `name`.
std::optional<AttrInfo> FindAttrInfo(NxFile &f, std::string_view name) {
  // A failure to start the directory means no attribute is found; its library text is discarded.
  if (NXinitattrdir(f.handle()) != NX_OK) {
    TakeLibraryError();
    return std::nullopt;
  }
  NXname attrName;
  int rank = 0, type = 0;
  int dims[NX_MAXRANK];
  // The guard bounds the walk when the library never reports the end of the directory.
  for (int guard = 0; guard < 100000; ++guard) {
    std::memset(attrName, 0, sizeof attrName);
    if (NXgetnextattra(f.handle(), attrName, &rank, dims, &type) != NX_OK)
      break;
    // The last byte is forced to zero, so the comparison never runs past the buffer.
    attrName[sizeof attrName - 1] = 0;
    if (name != attrName)
      continue;
    AttrInfo info;
    info.rank = rank;
    info.type = type;
    if (rank < 0 || rank > NX_MAXRANK)
      break;
    for (int d = 0; d < rank; ++d) {
      // Gives up when a dimension is negative or the running product has passed 2^24.
      if (dims[d] < 0 || info.count > (1 << 24))
        return std::nullopt;
      info.count *= dims[d];
    }
    TakeLibraryError();
    return info;
  }
  TakeLibraryError();
  return std::nullopt;
}

// Empty when "units" is missing or holds a number.
std::string ReadUnits(NxFile &f) {
  const auto units = NxGetAttr(f, "units");
  return units && units->isText() ? units->text : std::string();
}

void PutData(NxFile &f, const void *data, std::string_view name) {
  if (NXputdata(f.handle(), data) != NX_OK)
    Fail("Cannot write data " + Where(f, name));
}

} // namespace

// Compares the first four bytes with a fixed signature. A file shorter than four bytes, or one
// that cannot be read, gives false.
bool NxIsHdf4File(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[4] = {};
  in.read(reinterpret_cast<char *>(magic), 4);
  return in && magic[0] == 0x0e && magic[1] == 0x03 && magic[2] == 0x13 && magic[3] == 0x01;
}

void SetNexusCreateFormat(NexusFormat format) { createFormat = format; }
NexusFormat NexusCreateFormat() { return createFormat; }

bool NexusHdf4Available() {
#ifdef WITH_HDF4
  return true;
#else
  return false;
#endif
}

// Codes other than 0, 1, 3 and 4 are refused, and 0 turns compression off. minSize is compared
// with the element count, not bytes.
void NxSetCompress(int code, std::int64_t minSize) {
  if (code != 0 && code != 1 && code != 3 && code != 4)
    throw std::runtime_error("Invalid compression option");
  compressCode = code;
  compressMinSize = minSize;
}
int NxCompressCode() { return compressCode; }
std::int64_t NxCompressMinSize() { return compressMinSize; }

// On success the collected text is dropped, so warnings from a call that worked cannot attach to a
// later failure.
void NxCheck(int status, std::string_view what) {
  if (status != NX_OK)
    Fail(std::string(what));
  TakeLibraryError();
}

// ---------------------------------------------------------------------------

NxFile::NxFile(const std::string &path, Access access, NexusFormat format) : path_(path) {
  // The hook is installed before the first library call, and text left on this thread from earlier
  // files is cleared.
  InstallErrorHook();
  TakeLibraryError();
  NXhandle h = nullptr;
  if (access == Access::Read) {
    hdf4_ = NxIsHdf4File(path);
    if (NXopen(path.c_str(), NXACC_READ, &h) != NX_OK)
      Fail(Quoted(path) + " is not a NeXus/HDF file or cannot be read");
  } else {
    hdf4_ = format == NexusFormat::Hdf4;
    if (hdf4_ && !NexusHdf4Available())
      throw std::runtime_error("The NeXus library cannot create HDF4 files");
    if (NXopen(path.c_str(), hdf4_ ? NXACC_CREATE4 : NXACC_CREATE5, &h) != NX_OK)
      Fail("Cannot create file " + Quoted(path));
  }
  handle_ = h;
  TakeLibraryError();
}

// The destructor cannot throw, so close results are ignored and their text is cleared.
NxFile::~NxFile() {
  if (!handle_)
    return;
  if (dataOpen_)
    NXclosedata(handle_);
  NXclose(&handle_);
  TakeLibraryError();
}

// Closing any dataset first keeps at most one dataset open and dataOpen_ accurate.
void NxFile::OpenGroup(std::string_view name, std::string_view cls) {
  CloseData();
  NxCheck(NXopengroup(handle_, Z(name).c_str(), Z(cls).c_str()),
          "Cannot open group " + Where(*this, name));
}

void NxFile::CloseGroup() {
  CloseData();
  NxCheck(NXclosegroup(handle_), "Cannot close group in " + Quoted(path_));
}

void NxFile::OpenData(std::string_view name) {
  CloseData();
  NxCheck(NXopendata(handle_, Z(name).c_str()), "Cannot open dataset " + Where(*this, name));
  dataOpen_ = true;
}

// The flag is cleared before the check, so a failing close is not retried by the destructor.
void NxFile::CloseData() {
  if (!dataOpen_)
    return;
  dataOpen_ = false;
  NxCheck(NXclosedata(handle_), "Cannot close dataset in " + Quoted(path_));
}

// ---------------------------------------------------------------------------

std::int64_t NxDataInfo::count() const {
  // Returns -1 if any dimension is negative, saturates at the int64 maximum on overflow, and gives
  // 0 for any zero dimension. An empty dims gives 1.
  std::int64_t n = 1;
  for (std::int64_t d : dims) {
    if (d < 0)
      return -1;
    if (d != 0 && n > std::numeric_limits<std::int64_t>::max() / d)
      return std::numeric_limits<std::int64_t>::max();
    n *= d;
  }
  return n;
}

NxDataInfo NxGetInfo(NxFile &f) {
  int rank = 0, type = 0;
  std::int64_t dims[NX_MAXRANK] = {};
  NxCheck(NXgetinfo64(f.handle(), &rank, dims, &type),
          "Cannot read dataset information in " + Quoted(f.path()));
  if (rank < 0 || rank > NX_MAXRANK)
    throw std::runtime_error("Invalid dataset rank in " + Quoted(f.path()));
  NxDataInfo info;
  info.rank = rank;
  info.type = type;
  info.dims.assign(dims, dims + rank);
  // The library lists the slowest dimension first; after the reversal dims[0] is the fastest, so a
  // library {5, 3} becomes {3, 5}.
  std::reverse(info.dims.begin(), info.dims.end());
  return info;
}

// Lists the currently open group in the library's order. The first non-OK step is taken as the end
// of the directory.
std::vector<NxEntry> NxListEntries(NxFile &f) {
  std::vector<NxEntry> entries;
  if (NXinitgroupdir(f.handle()) != NX_OK)
    Fail("No group opened in " + Quoted(f.path()));
  NXname name, cls;
  int type = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    std::memset(name, 0, sizeof name);
    std::memset(cls, 0, sizeof cls);
    if (NXgetnextentry(f.handle(), name, cls, &type) != NX_OK)
      break;
    name[sizeof name - 1] = cls[sizeof cls - 1] = 0;
    entries.push_back({name, cls});
  }
  TakeLibraryError();
  return entries;
}

// Text is trimmed of leading spaces and of trailing spaces and NULs, then must parse whole as an
// integer. " 2\0" gives 2, while "2.5" and "" give nothing.
std::optional<double> NxAttr::AsNumber() const {
  if (!isText())
    return number;
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' '))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0'))
    t.remove_suffix(1);
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
    return std::nullopt;
  return static_cast<double>(v);
}

std::optional<NxAttr> NxGetAttr(NxFile &f, std::string_view name) {
  const auto info = FindAttrInfo(f, name);
  if (!info)
    return std::nullopt;
  NxAttr attr;
  attr.type = info->type;
  const std::string key(name);
  if (info->type == NX_CHAR) {
    // The text buffer holds at least 255 and at most 2^20 characters, plus room for a terminator.
    const std::int64_t length = std::clamp<std::int64_t>(info->count, 255, 1 << 20);
    std::vector<char> buf(static_cast<std::size_t>(length) + 1, 0);
    int len = static_cast<int>(length) + 1;
    int type = NX_CHAR;
    if (NXgetattr(f.handle(), key.c_str(), buf.data(), &len, &type) != NX_OK) {
      TakeLibraryError();
      return std::nullopt;
    }
    buf.back() = 0;
    attr.text = buf.data();
    return attr;
  }
  const std::size_t size = TypeSize(info->type);
  if (size == 0 || info->count != 1) { // arrays of numbers are not read
    TakeLibraryError();
    return std::nullopt;
  }
  // 16 aligned bytes hold any of the scalar types that TypeSize accepts.
  alignas(8) unsigned char value[16] = {};
  int len = 1;
  int type = info->type;
  if (NXgetattr(f.handle(), key.c_str(), value, &len, &type) != NX_OK) {
    TakeLibraryError();
    return std::nullopt;
  }
  attr.number = ToDouble(info->type, value);
  return attr;
}

// The length passed excludes a terminator.
void NxPutAttr(NxFile &f, std::string_view name, std::string_view text) {
  NxCheck(
      NXputattr(f.handle(), Z(name).c_str(), text.data(), static_cast<int>(text.size()), NX_CHAR),
      "Cannot write attribute " + Where(f, name));
}

void NxPutAttr(NxFile &f, std::string_view name, std::int32_t value) {
  NxCheck(NXputattr(f.handle(), Z(name).c_str(), &value, 1, NX_INT32),
          "Cannot write attribute " + Where(f, name));
}

void NxPutAttr(NxFile &f, std::string_view name, double value) {
  NxCheck(NXputattr(f.handle(), Z(name).c_str(), &value, 1, NX_FLOAT64),
          "Cannot write attribute " + Where(f, name));
}

// ---------------------------------------------------------------------------

void NxWriteGroup(NxFile &f, std::string_view name, std::string_view cls) {
  // The new group is opened at once, so the following writes go inside it.
  f.CloseData();
  NxCheck(NXmakegroup(f.handle(), Z(name).c_str(), Z(cls).c_str()),
          "Cannot create group " + Where(f, name));
  f.OpenGroup(name, cls);
}

// When a dataset of that name exists, it is reused if type and rank match and the new total count
// fits, and it is left open. Otherwise the dataset is created and opened. dims are given fastest
// first.
void NxWriteData(NxFile &f, std::string_view name, int type, std::span<const std::int64_t> dims) {
  f.CloseData();
  if (dims.empty() || dims.size() > NX_MAXRANK)
    throw std::runtime_error("Invalid rank for dataset " + Where(f, name));
  NxDataInfo wanted;
  wanted.rank = static_cast<int>(dims.size());
  wanted.type = type;
  wanted.dims.assign(dims.begin(), dims.end());

  if (NxFindData(f, name) == 1) {
    f.OpenData(name);
    const NxDataInfo existing = NxGetInfo(f);
    if (existing.type != type)
      throw std::runtime_error("Type of existing data item does not match new data: " +
                               Where(f, name));
    if (existing.rank != wanted.rank)
      throw std::runtime_error("Rank of existing data item does not match new data: " +
                               Where(f, name));
    // Only total counts are compared, not each dimension.
    if (wanted.count() > existing.count())
      throw std::runtime_error("Size of new data too large for existing item: " + Where(f, name));
    return;
  }

  // The library takes the slowest dimension first.
  std::vector<std::int64_t> libDims(dims.rbegin(), dims.rend());
  const std::string key(name);
  int status;
  if (compressCode != 0 && wanted.count() > compressMinSize) {
    int method = NX_COMP_LZW; // deflate
    // Only HDF4 files map codes 1 and 3 to other methods; code 4, and every code in HDF5 files,
    // keeps the default.
    if (f.hdf4() && compressCode == 1)
      method = NX_COMP_RLE;
    else if (f.hdf4() && compressCode == 3)
      method = NX_COMP_HUF;
    // Chunks of whole fastest rows, about 1 MB each.
    std::vector<std::int64_t> chunk = libDims;
    // rowBytes is the size of one slice of the slowest dimension. For a 1000×1000 float64 matrix
    // it is 8·10^6/1000 = 8000, so chunk[0] = 1048576/8000 = 131 and the chunk is {131, 1000}.
    const std::int64_t rowBytes = static_cast<std::int64_t>(TypeSize(type)) * wanted.count() /
                                  std::max<std::int64_t>(1, libDims[0]);
    chunk[0] = std::clamp<std::int64_t>((1 << 20) / std::max<std::int64_t>(1, rowBytes), 1,
                                        std::max<std::int64_t>(1, libDims[0]));
    status = NXcompmakedata64(f.handle(), key.c_str(), type, wanted.rank, libDims.data(), method,
                              chunk.data());
  } else {
    status = NXmakedata64(f.handle(), key.c_str(), type, wanted.rank, libDims.data());
  }
  NxCheck(status, "Cannot create dataset " + Where(f, name));
  f.OpenData(name);
}

// Checks rank and type without transferring data and leaves no dataset open.
NxDataInfo NxReadData(NxFile &f, std::string_view name, int type, int rank) {
  f.OpenData(name);
  NxDataInfo info = NxGetInfo(f);
  f.CloseData();
  if (info.rank != rank)
    throw std::runtime_error("Ranks do not match: " + Where(f, name));
  if (info.type != type)
    throw std::runtime_error("Types do not match: " + Where(f, name));
  return info;
}

// n counts from 1 among entries of class cls; NXgetgroupinfo only confirms that a group is open.
std::optional<std::string> NxFindGroup(NxFile &f, std::string_view cls, int n) {
  f.CloseData();
  int items = 0;
  NXname groupName, groupClass;
  if (NXgetgroupinfo(f.handle(), &items, groupName, groupClass) != NX_OK)
    Fail("No group opened in " + Quoted(f.path()));
  int seen = 0;
  for (const NxEntry &e : NxListEntries(f))
    if (e.cls == cls && ++seen == n)
      return e.name;
  return std::nullopt;
}

// Returns 1 only for a dataset entry; a missing name and a group of that name both give -1.
int NxFindData(NxFile &f, std::string_view name) {
  f.CloseData();
  for (const NxEntry &e : NxListEntries(f))
    if (e.name == name)
      return e.cls == "SDS" ? 1 : -1; // an entry of that name that is a group is no data item
  return -1;
}

int NxFindAttr(NxFile &f, std::string_view name) { return FindAttrInfo(f, name) ? 1 : -1; }

// Opens each dataset to test its "signal" attribute. Text such as "1" matches through AsNumber.
// The first match is returned with its info, and no dataset is left open.
std::optional<NxSignal> NxFindSignal(NxFile &f, int number) {
  for (const NxEntry &e : NxListEntries(f)) {
    if (e.cls != "SDS")
      continue;
    f.OpenData(e.name);
    const auto signal = NxGetAttr(f, "signal");
    if (signal && signal->AsNumber() == number) {
      NxSignal found{e.name, NxGetInfo(f)};
      f.CloseData();
      return found;
    }
  }
  f.CloseData();
  return std::nullopt;
}

std::optional<NxAxis> NxFindAxis(NxFile &f, int axis, int primary) {
  const auto openAxis = [&f](const std::string &name) {
    const NxDataInfo info = NxGetInfo(f);
    // The length is the last entry of the fastest-first dims, which for a vector is its only one.
    return NxAxis{name, info.rank > 0 ? info.dims.back() : 0};
  };
  // Many files leave "primary" out; such an axis serves as primary 1, but
  // only when no axis of that number says it is.
  std::optional<NxAxis> unstated;
  for (const NxEntry &e : NxListEntries(f)) {
    if (e.cls != "SDS")
      continue;
    f.OpenData(e.name);
    const auto axisAttr = NxGetAttr(f, "axis");
    if (!axisAttr || axisAttr->AsNumber() != axis)
      continue;
    const auto primaryAttr = NxGetAttr(f, "primary");
    if (!primaryAttr) {
      // Only the first axis without "primary" is kept, and the scan goes on in case an explicit
      // one follows.
      if (primary == 1 && !unstated)
        unstated = openAxis(e.name);
      continue;
    }
    // A "primary" that is not a number counts as -1 and matches no request.
    if (primaryAttr->AsNumber().value_or(-1) != primary)
      continue;
    const NxAxis found = openAxis(e.name);
    f.CloseData();
    return found;
  }
  f.CloseData();
  return unstated;
}

// ---------------------------------------------------------------------------

void WriteVector(NxFile &f, std::string_view name, std::span<const double> values,
                 std::string_view units) {
  const std::int64_t dims[1] = {static_cast<std::int64_t>(values.size())};
  NxWriteData(f, name, NX_FLOAT64, dims);
  // "units" is added only when absent, so a reused dataset keeps its existing units.
  if (!units.empty() && NxFindAttr(f, "units") == -1)
    NxPutAttr(f, "units", units);
  PutData(f, values.data(), name);
}

void WriteMatrix(NxFile &f, std::string_view name, std::span<const double> values, int nx, int ny,
                 std::string_view units) {
  if (nx < 0 || ny < 0 ||
      values.size() != static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny))
    throw std::runtime_error("Matrix size does not match its values: " + Where(f, name));
  // Passed fastest first, so the library receives {ny, nx}.
  const std::int64_t dims[2] = {nx, ny};
  NxWriteData(f, name, NX_FLOAT64, dims);
  if (!units.empty() && NxFindAttr(f, "units") == -1)
    NxPutAttr(f, "units", units);
  PutData(f, values.data(), name); // element (i, j) at j * nx + i is the library's [j][i]
}

namespace {

// Largest dataset the strict readers transfer.
constexpr std::int64_t kMaxTransfer = std::int64_t{1} << 28;

// Refuses a dataset whose declared size, transferred as `itemBytes` per
// value, does not fit the memory budget, before anything is allocated.
void CheckDeclaredSize(NxFile &f, std::string_view name, std::int64_t count,
                       std::size_t itemBytes) {
  if (count > 0)
    CheckMemoryBudget(f.path(), static_cast<std::size_t>(count), itemBytes,
                      "the dataset " + Quoted(name));
}

// NxReadData has closed the dataset, so it is opened again here and left open for ReadUnits; each
// caller closes it.
template <class T>
std::vector<T> ReadWhole(NxFile &f, std::string_view name, const NxDataInfo &info) {
  if (info.count() > kMaxTransfer)
    throw std::runtime_error("Dataset too large: " + Where(f, name));
  CheckDeclaredSize(f, name, info.count(), sizeof(T));
  // A negative count allocates nothing and no read is made.
  std::vector<T> values(static_cast<std::size_t>(std::max<std::int64_t>(info.count(), 0)));
  f.OpenData(name);
  if (!values.empty() && NXgetdata(f.handle(), values.data()) != NX_OK)
    Fail("Cannot read dataset " + Where(f, name));
  return values;
}

int Size32(std::int64_t n, NxFile &f, std::string_view name) {
  if (n < 0 || n > std::numeric_limits<int>::max())
    throw std::runtime_error("Dataset too large: " + Where(f, name));
  return static_cast<int>(n);
}

} // namespace

NxVector ReadVector(NxFile &f, std::string_view name) {
  const NxDataInfo info = NxReadData(f, name, NX_FLOAT64, 1);
  NxVector v;
  v.values = ReadWhole<double>(f, name, info);
  v.units = ReadUnits(f);
  f.CloseData();
  return v;
}

NxMatrix ReadMatrix(NxFile &f, std::string_view name) {
  const NxDataInfo info = NxReadData(f, name, NX_FLOAT64, 2);
  NxMatrix m;
  // nx is the fastest dimension, the library's last.
  m.nx = Size32(info.dims[0], f, name);
  m.ny = Size32(info.dims[1], f, name);
  m.values = ReadWhole<double>(f, name, info);
  m.units = ReadUnits(f);
  f.CloseData();
  return m;
}

NxMatrix32 ReadMatrix32(NxFile &f, std::string_view name) {
  const NxDataInfo info = NxReadData(f, name, NX_FLOAT32, 2);
  NxMatrix32 m;
  m.nx = Size32(info.dims[0], f, name);
  m.ny = Size32(info.dims[1], f, name);
  m.values = ReadWhole<float>(f, name, info);
  m.units = ReadUnits(f);
  f.CloseData();
  return m;
}

// Accepts any numeric type. infoOut is filled before the checks, so the caller sees the dataset's
// shape even when the read is refused.
std::vector<double> NxReadAsDouble(NxFile &f, std::string_view name, NxDataInfo *infoOut,
                                   std::int64_t maxValues) {
  f.OpenData(name);
  const NxDataInfo info = NxGetInfo(f);
  if (infoOut)
    *infoOut = info;
  const std::size_t size = TypeSize(info.type);
  if (info.type == NX_CHAR || size == 0)
    throw std::runtime_error("Dataset " + Where(f, name) + " does not hold numbers");
  const std::int64_t count = info.count();
  if (count < 0 || count > maxValues)
    throw std::runtime_error("Dataset " + Where(f, name) + " is too large");
  // The values as doubles, and the file's own type beside them while they convert.
  CheckDeclaredSize(f, name, count, sizeof(double) + (info.type == NX_FLOAT64 ? 0 : size));
  std::vector<double> values(static_cast<std::size_t>(count));
  if (count == 0) {
    f.CloseData();
    return values;
  }
  // float64 data is read directly into the result. Other types go through a raw buffer of the
  // file's element size and are converted one by one.
  if (info.type == NX_FLOAT64) {
    if (NXgetdata(f.handle(), values.data()) != NX_OK)
      Fail("Cannot read dataset " + Where(f, name));
  } else {
    std::vector<unsigned char> raw(static_cast<std::size_t>(count) * size);
    if (NXgetdata(f.handle(), raw.data()) != NX_OK)
      Fail("Cannot read dataset " + Where(f, name));
    for (std::size_t n = 0; n < values.size(); ++n)
      values[n] = ToDouble(info.type, raw.data() + n * size);
  }
  f.CloseData();
  return values;
}

} // namespace dravone
