#pragma once
// Thin layer over the NeXus API library: file handles, array transfer and
// the searches the NeXus readers need. Errors are thrown as
// std::runtime_error carrying the message; the library's own error text is
// collected and appended instead of being printed.
//
// Index order: the spectrum's first index (x) is the fastest-varying NeXus
// dimension. Every dimension list of this layer is in spectrum order, so a
// dataset of the library's shape [ny][nx] is described here as {nx, ny}.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravone {

// Type codes of the library.
inline constexpr int kNxChar = 4;
inline constexpr int kNxFloat32 = 5;
inline constexpr int kNxFloat64 = 6;
inline constexpr int kNxInt32 = 24;

// Format of the files the writers create (readers accept both).
enum class NexusFormat { Hdf5, Hdf4 };
void SetNexusCreateFormat(NexusFormat format);
NexusFormat NexusCreateFormat();
// Whether the library was built with HDF4 support.
bool NexusHdf4Available();
// Whether the file starts with the HDF4 signature.
bool NxIsHdf4File(const std::string &path);

// Compression setting for all later dataset creations in the run: code 0
// none, 1 run-length, 3 Huffman, 4 deflate; datasets of more than `minSize`
// values are compressed. HDF5 files have only deflate, which then serves
// for 1 and 3 as well. Throws "Invalid compression option" for other codes.
void NxSetCompress(int code, std::int64_t minSize);
int NxCompressCode();
std::int64_t NxCompressMinSize();

// One open NeXus file; closed by the destructor.
class NxFile {
public:
  enum class Access { Read, Create };
  // Create makes a new file of `format`, replacing any file of that name.
  NxFile(const std::string &path, Access access, NexusFormat format = NexusCreateFormat());
  ~NxFile();
  NxFile(const NxFile &) = delete;
  NxFile &operator=(const NxFile &) = delete;

  void *handle() const { return handle_; }
  const std::string &path() const { return path_; }
  bool hdf4() const { return hdf4_; }

  void OpenGroup(std::string_view name, std::string_view cls);
  void CloseGroup();
  void OpenData(std::string_view name);
  void CloseData(); // no effect when no dataset is open
  bool dataOpen() const { return dataOpen_; }

private:
  void *handle_ = nullptr;
  std::string path_;
  bool hdf4_ = false;
  bool dataOpen_ = false;
};

// Calls that return the library status: throws when it is not NX_OK, with
// `what` followed by the library's own message.
void NxCheck(int status, std::string_view what);

// Shape and type of a dataset; dims in spectrum order.
struct NxDataInfo {
  int rank = 0;
  std::vector<std::int64_t> dims;
  int type = 0;
  std::int64_t count() const;
};
// Information on the open dataset.
NxDataInfo NxGetInfo(NxFile &f);

// One entry of the open group's directory.
struct NxEntry {
  std::string name;
  std::string cls; // "SDS" for datasets
};
std::vector<NxEntry> NxListEntries(NxFile &f);

// An attribute read as text or as a number (scalar or first element).
struct NxAttr {
  int type = 0;
  std::string text;  // character attributes
  double number = 0; // numeric attributes
  bool isText() const { return type == kNxChar; }
  // The value as a number: numeric attributes as they are, text attributes
  // when the whole text is an integer ("1"); nullopt otherwise.
  std::optional<double> AsNumber() const;
};
// Attribute `name` of the open dataset, or of the open group when no dataset
// is open; nullopt when absent or not readable (arrays of numbers).
std::optional<NxAttr> NxGetAttr(NxFile &f, std::string_view name);
void NxPutAttr(NxFile &f, std::string_view name, std::string_view text);
void NxPutAttr(NxFile &f, std::string_view name, std::int32_t value);
void NxPutAttr(NxFile &f, std::string_view name, double value);

// Creates the group and opens it.
void NxWriteGroup(NxFile &f, std::string_view name, std::string_view cls);
// Creates the dataset (compressed by the setting) or checks an existing one
// of that name ("Type of existing data item does not match new data", "Rank
// of existing data item does not match new data", "Size of new data too
// large for existing item"), then opens it.
void NxWriteData(NxFile &f, std::string_view name, int type, std::span<const std::int64_t> dims);
// Opens the dataset, checks its rank and type ("Ranks do not match", "Types
// do not match") and closes it; returns its information.
NxDataInfo NxReadData(NxFile &f, std::string_view name, int type, int rank);

// Name of the n-th (from 1) entry of class `cls` in the open group.
std::optional<std::string> NxFindGroup(NxFile &f, std::string_view cls, int n = 1);
// 1 when the open group holds a dataset `name`, else -1 (also when the entry
// of that name is a group).
int NxFindData(NxFile &f, std::string_view name);
// 1 when the open dataset has the attribute, else -1.
int NxFindAttr(NxFile &f, std::string_view name);

struct NxSignal {
  std::string name;
  NxDataInfo info;
};
// First dataset of the open group whose "signal" attribute equals `number`
// (an integer or its text).
std::optional<NxSignal> NxFindSignal(NxFile &f, int number);

struct NxAxis {
  std::string name;
  std::int64_t length = 0; // first (slowest) dimension
};
// First dataset whose "axis" attribute equals `axis` and whose "primary"
// attribute equals `primary`. A dataset without "primary" counts as primary
// 1 only when no dataset of that axis states primary 1: a stated primary wins.
std::optional<NxAxis> NxFindAxis(NxFile &f, int axis, int primary = 1);

// Write a 64-bit real dataset, put "units" when it has none yet, and leave
// the dataset open for further attributes. `values` of a matrix are in
// spectrum order: element (i, j) at j * nx + i.
void WriteVector(NxFile &f, std::string_view name, std::span<const double> values,
                 std::string_view units);
void WriteMatrix(NxFile &f, std::string_view name, std::span<const double> values, int nx, int ny,
                 std::string_view units);

struct NxVector {
  std::vector<double> values;
  std::string units;
};
struct NxMatrix {
  std::vector<double> values; // element (i, j) at j * nx + i
  int nx = 0;
  int ny = 0;
  std::string units;
};
struct NxMatrix32 {
  std::vector<float> values;
  int nx = 0;
  int ny = 0;
  std::string units;
};
// Strict readers: 64-bit reals of rank 1 or 2, 32-bit reals of rank 2.
NxVector ReadVector(NxFile &f, std::string_view name);
NxMatrix ReadMatrix(NxFile &f, std::string_view name);
NxMatrix32 ReadMatrix32(NxFile &f, std::string_view name);

// Reads a whole numeric dataset of any integer or real type as doubles,
// refusing character data and more than `maxValues` values. The strict
// readers and this one refuse a dataset whose declared size does not fit the
// memory budget with a FileError, before they allocate anything.
std::vector<double> NxReadAsDouble(NxFile &f, std::string_view name, NxDataInfo *info,
                                   std::int64_t maxValues);

} // namespace dravone
