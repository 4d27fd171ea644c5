/*
 * Reads and writes the two native binary spectrum formats as little-endian byte images, field by
 * field, whatever the host byte order. The Put and Get helpers encode single fields. Writer
 * buffers a new file into the temporary of an OutputFile, which is then committed under its final
 * name. Each reader first reads the fixed header and passes it to a layout-length function
 * (SpeLayoutLength or GridLayoutLength). That function validates the sizes, the point count and
 * the memory budget before the target spectrum is touched. The Bytes variants decode an image
 * already in memory, while LoadSpe and LoadSpectreFile pread the data straight into the spectrum's
 * point block.
 */
#include "io/native_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "io/code_page.h"
#include "io/file_access.h"
#include "io/text.h"
#include "model/log.h"

namespace dravone {

using native::kGridHeader;
using native::kGridMaxParams;
using native::kGridParamOffset;
using native::kRawDataOffset;
using native::kSpeDataOffset;
using native::kSpeHeader;

namespace {

using Byte = unsigned char;

// --- Little-endian fields whatever the host order. ------------------------
// The byte copies compile to plain loads and stores; big-endian hosts swap.

static_assert(std::numeric_limits<double>::is_iec559, "the files hold IEEE 754 doubles");

// Swapping is its own inverse, so this one function serves both for storing and for loading; on
// little-endian hosts the if constexpr branch drops out and the value passes through unchanged.
std::uint32_t ToLE(std::uint32_t u) {
  if constexpr (std::endian::native == std::endian::big)
    return __builtin_bswap32(u);
  return u;
}
std::uint64_t ToLE(std::uint64_t u) {
  if constexpr (std::endian::native == std::endian::big)
    return __builtin_bswap64(u);
  return u;
}

// memcpy writes through a plain byte pointer, so p needs no alignment; the least significant byte
// lands first.
void PutU32(Byte *p, std::uint32_t u) {
  u = ToLE(u);
  std::memcpy(p, &u, 4);
}
// The cast keeps the two's complement bit pattern, so -1 is stored as the four bytes FF FF FF FF.
void PutI32(Byte *p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }
void PutF64(Byte *p, double v) {
  // bit_cast takes the raw IEEE 754 bits that the static_assert above guarantees, so the stored
  // double is bit-exact, NaN payloads included.
  const std::uint64_t u = ToLE(std::bit_cast<std::uint64_t>(v));
  std::memcpy(p, &u, 8);
}
std::int32_t GetI32(const Byte *p) {
  std::uint32_t u;
  std::memcpy(&u, p, 4);
  // Converting the unsigned pattern back to int32_t restores negative values, since C++20 defines
  // this conversion as modular.
  return static_cast<std::int32_t>(ToLE(u));
}
double GetF64(const Byte *p) {
  std::uint64_t u;
  std::memcpy(&u, p, 8);
  return std::bit_cast<double>(ToLE(u));
}

// A short string of N: length byte, up to N characters, zero bytes after.
// The characters are Windows-1252 bytes in the file and UTF-8 in the spectrum;
// a longer text is cut to N characters, never inside one.
void PutShortString(Byte *p, std::size_t n, std::string_view s) {
  // The field occupies 1 + n bytes: a length byte, the text, then zeros up to the end. With n = 6
  // and "meV" this gives 3, 'm', 'e', 'V', 0, 0, 0.
  const std::string field = TextForField(s, n);
  p[0] = static_cast<Byte>(field.size());
  std::memcpy(p + 1, field.data(), field.size());
  std::memset(p + 1 + field.size(), 0, n - field.size());
}
std::string GetShortString(const Byte *p, std::size_t n) {
  // The stored length is clamped to n, so a corrupt length byte cannot read past the field; a
  // length of 255 in a 6-character field reads 6 characters.
  const std::size_t len = std::min<std::size_t>(p[0], n);
  return TextFromFile(std::string_view(reinterpret_cast<const char *>(p + 1), len));
}

// A point record is 40 bytes in the order mon, x, y, z, val. GetPoint's braced initializer uses
// the same order, and LoadSpe copies records straight into memory, so specpoint must be laid out
// in exactly this order.
void PutPoint(Byte *p, const specpoint &pt) {
  PutF64(p, pt.mon);
  PutF64(p + 8, pt.x);
  PutF64(p + 16, pt.y);
  PutF64(p + 24, pt.z);
  PutF64(p + 32, pt.val);
}
specpoint GetPoint(const Byte *p) {
  return {GetF64(p), GetF64(p + 8), GetF64(p + 16), GetF64(p + 24), GetF64(p + 32)};
}

// A parameter slot is 32 bytes: the name as a short string at 0, bytes 21 to 23 zeroed, and the
// value at 24.
void PutParam(Byte *p, const specparam &par) {
  PutShortString(p, specparam::kMaxName, par.name());
  std::memset(p + 21, 0, 3);
  PutF64(p + 24, par.pval);
}
specparam GetParam(const Byte *p) {
  specparam par;
  par.setName(GetShortString(p, specparam::kMaxName));
  par.pval = GetF64(p + 24);
  return par;
}

// --- Errors ---------------------------------------------------------------

[[noreturn]] void Refuse(std::string_view file, const std::string &why) {
  throw std::runtime_error("Invalid spectrum file " + std::string(file) + ": " + why);
}

// --- Files ----------------------------------------------------------------

struct FileCloser {
  // The deleter closes the stream when a File goes out of scope during an exception;
  // Writer::finish releases it first so that it can check fclose itself.
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Buffered writer that reports any failure with the file name.
class Writer {
public:
  // The buffer is one huge page, never filled before use: a buffer of 4 KiB
  // pages costs a page fault for each of them with every file written.
  Writer(File file, std::string name)
      : file_(std::move(file)), name_(std::move(name)), buffer_(allocate(kBufferBytes)),
        capacity_(kBufferBytes) {}
  // Returns room for n bytes, which the caller must fill before the next reserve; the pointer is
  // invalid after any later call. When the bytes do not fit, the buffer is flushed first. A single
  // request larger than the whole buffer replaces it with one of exactly n bytes, which happens
  // only after the flush, so no written data is lost.
  Byte *reserve(std::size_t n) {
    if (used_ + n > capacity_)
      flush();
    if (n > capacity_) {
      buffer_ = allocate(n);
      capacity_ = n;
    }
    Byte *p = buffer_.get() + used_;
    used_ += n;
    return p;
  }
  void f64(double v) { PutF64(reserve(8), v); }
  // The stream is released before fclose so the deleter cannot close it a second time. A failure
  // reported only at close, such as a delayed write error, still raises. If finish is never
  // reached, the deleter closes the file without checking.
  void finish() {
    flush();
    std::FILE *f = file_.release();
    if (std::fclose(f) != 0)
      fail();
  }

private:
  using Buffer = std::unique_ptr<Byte[], FreeLargeBlock>;
  // 2 MiB.
  static constexpr std::size_t kBufferBytes = std::size_t{2} << 20;
  static Buffer allocate(std::size_t bytes) {
    return Buffer(static_cast<Byte *>(AllocateLarge(bytes)));
  }

  // A short fwrite raises before used_ is reset.
  void flush() {
    if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_.get()) != used_)
      fail();
    used_ = 0;
  }
  [[noreturn]] void fail() const { throw std::runtime_error("Cannot write the file " + name_); }

  File file_;
  std::string name_;
  Buffer buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// Reads the part of a file that a layout needs: first the header, then, once
// the header has told the length, that many bytes. The buffer is not
// zero-filled first: every byte of it is read from the file.
struct FileImage {
  std::unique_ptr<Byte[]> bytes;
  std::size_t size = 0;
  std::span<const Byte> span() const { return {bytes.get(), size}; }
};

using LayoutLength = std::size_t (*)(std::span<const Byte> header, std::string_view file);

// Reads in two steps: the fixed header, then the length that the layout function derives from it.
// The header bytes are copied to the front of the full buffer, so the returned span is the whole
// image from byte 0. Bytes after the announced length are accepted and never read.
FileImage ReadFileImage(const std::string &fileName, std::size_t headerSize,
                        LayoutLength layoutLength) {
  RefuseFolder(fileName);
  File f(std::fopen(fileName.c_str(), "rb"));
  if (!f)
    throw std::runtime_error("Cannot open the file " + fileName);
  std::error_code ec;
  // The size comes from the filesystem, so a header announcing more than the file holds is refused
  // before any large allocation.
  const std::uintmax_t fileSize = std::filesystem::file_size(fileName, ec);
  if (ec)
    throw std::runtime_error("Cannot read the file " + fileName);
  if (fileSize < headerSize)
    Refuse(fileName,
           "the file is shorter than its header (" + std::to_string(fileSize) + " bytes)");
  FileImage image;
  image.bytes = std::make_unique_for_overwrite<Byte[]>(headerSize);
  if (std::fread(image.bytes.get(), 1, headerSize, f.get()) != headerSize)
    throw std::runtime_error("Cannot read the file " + fileName);
  const std::size_t needed = layoutLength({image.bytes.get(), headerSize}, fileName);
  if (needed > fileSize)
    Refuse(fileName, "the header announces " + std::to_string(needed) +
                         " bytes but the file holds " + std::to_string(fileSize));
  // The budget is checked before the buffer of the announced length is allocated.
  CheckFileSizeBudget(fileName, needed);
  auto all = std::make_unique_for_overwrite<Byte[]>(needed);
  std::memcpy(all.get(), image.bytes.get(), headerSize);
  const std::size_t rest = needed - headerSize;
  if (std::fread(all.get() + headerSize, 1, rest, f.get()) != rest)
    Refuse(fileName, "the file ends before the length its header announces");
  image.bytes = std::move(all);
  image.size = needed;
  return image;
}

// A file read at given offsets straight into the caller's memory (no
// buffer of its own), its size known from the start.
class SourceFile {
public:
  // When open or fstat fails, close() runs here, because a constructor that throws never reaches
  // the destructor; without it the descriptor would leak.
  explicit SourceFile(const std::string &name) : name_(name) {
    RefuseFolder(name);
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      close();
      throw std::runtime_error("Cannot open the file " + name);
    }
    size_ = static_cast<std::uintmax_t>(st.st_size);
  }
  ~SourceFile() { close(); }
  SourceFile(const SourceFile &) = delete;
  SourceFile &operator=(const SourceFile &) = delete;

  std::uintmax_t size() const { return size_; }
  // Exactly `bytes` bytes from `offset`; a file ending first is refused.
  void read(void *to, std::size_t bytes, std::uintmax_t offset) const {
    auto *at = static_cast<Byte *>(to);
    while (bytes > 0) {
      // Reads in chunks of at most 1 GiB. pread may return fewer bytes than asked, so the loop
      // resumes where it stopped. EINTR retries, and 0 means the file ended before all the bytes
      // arrived.
      const std::size_t chunk = std::min<std::size_t>(bytes, std::size_t{1} << 30);
      const ssize_t got = ::pread(fd_, at, chunk, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        throw std::runtime_error("Cannot read the file " + name_);
      if (got == 0)
        Refuse(name_, "the file ends before the length its header announces");
      at += got;
      offset += static_cast<std::uintmax_t>(got);
      bytes -= static_cast<std::size_t>(got);
    }
  }

private:
  // Idempotent: fd_ is set to -1 after closing, so the destructor's call after an explicit close
  // does nothing.
  void close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }
  std::string name_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
};

// Opens a file of a binary layout and reads its fixed header: refuses a file
// shorter than the header or than the length the header announces, and one
// beyond the memory budget. Returns the announced length.
std::size_t OpenLayout(const SourceFile &f, std::span<Byte> header, LayoutLength layoutLength,
                       const std::string &fileName) {
  // Applies the same checks as ReadFileImage, but against the size SourceFile took from fstat, and
  // reads the header through pread at offset 0.
  if (f.size() < header.size())
    Refuse(fileName,
           "the file is shorter than its header (" + std::to_string(f.size()) + " bytes)");
  f.read(header.data(), header.size(), 0);
  const std::size_t needed = layoutLength(header, fileName);
  if (needed > f.size())
    Refuse(fileName, "the header announces " + std::to_string(needed) +
                         " bytes but the file holds " + std::to_string(f.size()));
  CheckFileSizeBudget(fileName, needed);
  return needed;
}

// Point count of a grid of the given sizes, refused when any is zero or
// negative or the product exceeds what a spectrum may hold.
std::size_t CheckedPointCount(std::string_view file, std::initializer_list<std::int32_t> sizes) {
  // The first loop builds the text "nx x ny" for messages and refuses any size of zero or less
  // before anything is multiplied. For {100, 0} the message reads "invalid size 100x0". The second
  // loop checks the limit after each factor.
  std::size_t count = 1;
  std::string text;
  for (std::int32_t n : sizes) {
    text += (text.empty() ? "" : "x") + std::to_string(n);
    if (n <= 0)
      Refuse(file, "invalid size " + text);
  }
  for (std::int32_t n : sizes) {
    count *= static_cast<std::size_t>(n);
    if (count > kMaxSpectrumPoints)
      Refuse(file, "size " + text + " exceeds the largest spectrum");
  }
  CheckMemoryBudget(std::string(file), count, sizeof(specpoint),
                    "the spectrum of " + text + " points");
  return count;
}

void RefuseEmpty(const spectre &s) {
  if (s.pointCount() == 0)
    throw std::runtime_error("Spectrum " + s.nom + " has no points to save");
}

// --- First format ---------------------------------------------------------

constexpr std::size_t kSpeRecord = 40;
// Value-only files hold one double per point.
constexpr std::size_t kRawRecord = 8;

// The match is exact and case-sensitive, so "Raw" gets the full record format.
bool IsValueOnly(std::string_view typX) { return typX == "raw"; }

struct SpeHeader {
  std::int32_t nx, ny;
  std::string com, typX, typY;
  std::int32_t curI, curJ;
};

// The name field (bytes 8 to 28) is skipped because the readers never change the spectrum's name.
// The other fields end at 148 + 4 = 152, which is kSpeHeader.
SpeHeader DecodeSpeHeader(const Byte *p) {
  return {GetI32(p),
          GetI32(p + 4),
          GetShortString(p + 29, 100),
          GetShortString(p + 130, 6),
          GetShortString(p + 137, 6),
          GetI32(p + 144),
          GetI32(p + 148)};
}

// With nx = 10 and ny = 5 there are 50 points: the .spe layout needs 8000 + 40·50 = 10000 bytes
// and the .raw layout needs 1600 + 8·50 = 2000.
std::size_t SpeLayoutLength(std::span<const Byte> header, std::string_view file) {
  if (header.size() < kSpeHeader)
    Refuse(file,
           "the file is shorter than its header (" + std::to_string(header.size()) + " bytes)");
  const SpeHeader h = DecodeSpeHeader(header.data());
  const std::size_t count = CheckedPointCount(file, {h.nx, h.ny});
  return IsValueOnly(h.typX) ? kRawDataOffset + kRawRecord * count
                             : kSpeDataOffset + kSpeRecord * count;
}

void EncodeSpeHeader(Byte *p, const spectre &s) {
  PutI32(p, s.nx());
  PutI32(p + 4, s.ny());
  PutShortString(p + 8, 20, s.nom);
  PutShortString(p + 29, 100, s.com);
  PutShortString(p + 130, 6, s.typX);
  PutShortString(p + 137, 6, s.typY);
  PutI32(p + 144, s.curI);
  PutI32(p + 148, s.curJ);
}

// Moves the finished file to basePath + ext, or basePath + "1", "2"... + ext
// when taken; an existing file is never overwritten. Returns the name.
std::string CommitUnique(OutputFile &out, std::string_view basePath, std::string_view ext) {
  // For basePath "scan" and ".spe" it tries scan.spe, then scan1.spe, scan2.spe and so on, and
  // stops at the first name that commitIfAbsent accepts.
  for (long n = 0;; ++n) {
    std::string name(basePath);
    if (n > 0)
      name += std::to_string(n);
    name += ext;
    if (out.commitIfAbsent(name))
      return name;
  }
}

// The temporary file of `out` opened for writing.
File CreateTemporary(const OutputFile &out) {
  File file(std::fopen(out.temp().c_str(), "wb"));
  if (!file)
    throw std::runtime_error("Cannot create the file " + out.path());
  return file;
}

// --- Grid format ----------------------------------------------------------

struct GridHeader {
  std::string com;
  double moniteur;
  std::int32_t nx, ny, nz, nbparams;
  std::string typX, typY, typZ;
};

// As in the first format, the name at byte 0 is not decoded. The fields end at 318 + 7 = 325,
// inside the 328-byte header.
GridHeader DecodeGridHeader(const Byte *p) {
  return {GetShortString(p + 21, 255),
          GetF64(p + 280),
          GetI32(p + 288),
          GetI32(p + 292),
          GetI32(p + 296),
          GetI32(p + 300),
          GetShortString(p + 304, 6),
          GetShortString(p + 311, 6),
          GetShortString(p + 318, 6)};
}

// With nx = 3, ny = 2, nz = 1 and no parameters: 6 points, 6 axis values and offset 496, for a
// total of 496 + 8·12 = 592 bytes.
std::size_t GridLayoutLength(std::span<const Byte> header, std::string_view file) {
  if (header.size() < kGridHeader)
    Refuse(file,
           "the file is shorter than its header (" + std::to_string(header.size()) + " bytes)");
  const GridHeader h = DecodeGridHeader(header.data());
  const std::size_t count = CheckedPointCount(file, {h.nx, h.ny, h.nz});
  // With the maximum of 21 parameters, the slots end at 448 + 32·21 = 1120, which is exactly
  // GridDataOffset(21).
  if (h.nbparams < 0 || h.nbparams > kGridMaxParams)
    Refuse(file, "invalid number of parameters " + std::to_string(h.nbparams));
  const std::size_t axes = std::size_t(h.nx) + std::size_t(h.ny) + std::size_t(h.nz);
  return GridDataOffset(h.nbparams) + 8 * (axes + count);
}

} // namespace

// Computes 3.7·n rounded half to even using integers only. For n = 5: 185 gives 18 remainder 5,
// and 18 is even, so the offset is 8·80 = 640. For n = 15: 555 gives 55 remainder 5, and 55 is
// odd, so it rounds up to 56 and the offset is 8·118 = 944.
std::size_t GridDataOffset(int nbparams) {
  const long long scaled = 37LL * nbparams;
  long long r = scaled / 10;
  const long long rest = scaled % 10;
  if (rest > 5 || (rest == 5 && r % 2 != 0))
    ++r;
  return static_cast<std::size_t>(8 * (62 + r));
}

// Writes only the plane k = 0, with i outer and j inner. This matches the i-major order of
// points() that the grid reader's loops show, so record n is point n when nz is 1.
std::string SaveSpe(const spectre &s, std::string_view basePath) {
  RefuseEmpty(s);
  const bool valueOnly = IsValueOnly(s.typX);
  const std::string_view ext = valueOnly ? ".raw" : ".spe";
  OutputFile out(std::string(basePath) + std::string(ext));
  Writer w(CreateTemporary(out), out.path());

  // The whole prefix before the data is zeroed. In .spe files the records at offsets 160 to 7960
  // (records 4 to 199, the first ones starting at or after the 152-byte header) get 1.0 in their
  // mon field. The header is encoded afterwards, so the filler never overwrites it.
  const std::size_t block = valueOnly ? kRawDataOffset : kSpeDataOffset;
  Byte *head = w.reserve(block);
  std::memset(head, 0, block);
  if (!valueOnly) // filler records carry a monitor of 1 where the header leaves them whole
    for (std::size_t at = 0; at < block; at += kSpeRecord)
      if (at >= kSpeHeader)
        PutF64(head + at, 1.0);
  EncodeSpeHeader(head, s);

  for (int i = 0; i < s.nx(); ++i)
    for (int j = 0; j < s.ny(); ++j) {
      const specpoint &p = s.at(i, j, 0);
      if (valueOnly)
        w.f64(p.val);
      else
        PutPoint(w.reserve(kSpeRecord), p);
    }
  w.finish();
  // The file is committed only after finish, so the final name never refers to a partly written
  // file.
  const std::string name = CommitUnique(out, basePath, ext);
  if (!valueOnly)
    LogLine("sauvegarde sous " + name);
  return name;
}

// All checks run on the bytes before s changes. The raw variant sets only val on each point, then
// stores curI as the first point's mon and clears the parameters. The .spe variant replaces each
// point whole.
void LoadSpeBytes(spectre &s, std::span<const unsigned char> bytes, std::string_view fileName) try {
  const std::size_t needed = SpeLayoutLength(bytes, fileName);
  if (needed > bytes.size())
    Refuse(fileName, "the header announces " + std::to_string(needed) +
                         " bytes but the file holds " + std::to_string(bytes.size()));
  SpeHeader h = DecodeSpeHeader(bytes.data());
  const bool valueOnly = IsValueOnly(h.typX);

  s.resize(h.nx, h.ny, 1);
  s.com = std::move(h.com);
  s.typX = std::move(h.typX);
  s.typY = std::move(h.typY);
  s.curI = h.curI;
  s.curJ = h.curJ;
  std::span<specpoint> pts = s.points();
  if (valueOnly) {
    const Byte *p = bytes.data() + kRawDataOffset;
    for (std::size_t n = 0; n < pts.size(); ++n)
      pts[n].val = GetF64(p + kRawRecord * n);
    // pts is never empty here, since CheckedPointCount refuses a zero size.
    pts[0].mon = h.curI;
    s.params.clear();
  } else {
    const Byte *p = bytes.data() + kSpeDataOffset;
    for (std::size_t n = 0; n < pts.size(); ++n)
      pts[n] = GetPoint(p + kSpeRecord * n);
  }
} catch (...) {
  RethrowNamingFile(std::string(fileName));
}

// The raw variant reopens the file through ReadFileImage and decodes it with LoadSpeBytes. The
// .spe variant preads the records straight over the resized point block.
void LoadSpe(spectre &s, const std::string &fileName) try {
  const SourceFile f(fileName);
  std::array<Byte, kSpeHeader> head;
  OpenLayout(f, head, SpeLayoutLength, fileName);
  SpeHeader h = DecodeSpeHeader(head.data());
  if (IsValueOnly(h.typX)) { // values only: they fill one field of points kept as they were
    const FileImage image = ReadFileImage(fileName, kSpeHeader, SpeLayoutLength);
    LoadSpeBytes(s, image.span(), fileName);
    return;
  }
  // The records are the images of the points: read straight into the block.
  s.resize(h.nx, h.ny, 1);
  std::span<specpoint> pts = s.points();
  static_assert(sizeof(specpoint) == kSpeRecord);
  try {
    f.read(pts.data(), pts.size_bytes(), kSpeDataOffset);
  } catch (...) {
    s.Reset(); // a read failing after the checks (an input error): no half-read points
    throw;
  }
  // On big-endian hosts each record is reloaded in place. GetPoint reads all five fields before
  // the assignment writes any of them.
  if constexpr (std::endian::native == std::endian::big)
    for (specpoint &p : pts)
      p = GetPoint(reinterpret_cast<const Byte *>(&p));
  // Labels are taken only after the read succeeded, so a failed read leaves a reset spectrum
  // rather than new labels on it.
  s.com = std::move(h.com);
  s.typX = std::move(h.typX);
  s.typY = std::move(h.typY);
  s.curI = h.curI;
  s.curJ = h.curJ;
} catch (...) {
  RethrowNamingFile(fileName);
}

// Each axis is written from the points along it through (0, 0, 0), and then every val in points()
// order. Other points' x, y and z, and every mon, are not stored, so the readers set mon to 1.0.
void SaveSpectreFile(const spectre &s, const std::string &fileName) {
  RefuseEmpty(s);
  const int written = std::min(s.nbparams(), kGridMaxParams);
  OutputFile out(fileName);
  Writer w(CreateTemporary(out), fileName);

  const std::size_t d = GridDataOffset(written);
  Byte *head = w.reserve(d);
  std::memset(head, 0, d);
  // The name is written even though the readers never read it back.
  PutShortString(head, 20, s.nom);
  PutShortString(head + 21, 255, s.com);
  PutF64(head + 280, s.moniteur);
  PutI32(head + 288, s.nx());
  PutI32(head + 292, s.ny());
  PutI32(head + 296, s.nz());
  PutI32(head + 300, written);
  PutShortString(head + 304, 6, s.typX);
  PutShortString(head + 311, 6, s.typY);
  PutShortString(head + 318, 6, s.typZ);
  for (int n = 0; n < written; ++n)
    PutParam(head + kGridParamOffset + 32 * static_cast<std::size_t>(n), s.params[n]);

  for (int i = 0; i < s.nx(); ++i)
    w.f64(s.at(i, 0, 0).x);
  for (int j = 0; j < s.ny(); ++j)
    w.f64(s.at(0, j, 0).y);
  for (int k = 0; k < s.nz(); ++k)
    w.f64(s.at(0, 0, k).z);
  for (const specpoint &p : s.points())
    w.f64(p.val);
  w.finish();
  out.commit();

  // Logged after the commit, so the named file exists when the line appears.
  if (written < s.nbparams()) {
    std::string names;
    for (const std::string &name : GridParametersNotWritten(s))
      names += (names.empty() ? "" : ", ") + name;
    LogLine("!! " + fileName + " : " + std::to_string(s.nbparams() - written) +
            " parametres non sauvegardes (" + std::to_string(kGridMaxParams) +
            " au plus) : " + names);
  }
}

// Empty when the spectrum holds 21 parameters or fewer.
std::vector<std::string> GridParametersNotWritten(const spectre &s) {
  std::vector<std::string> names;
  for (std::size_t n = kGridMaxParams; n < s.params.size(); ++n)
    names.emplace_back(s.params[n].name());
  return names;
}

// The parameters are decoded into a local vector before s changes. The value pointer advances with
// k fastest, matching the writer's points() order.
void LoadSpectreBytes(spectre &s, std::span<const unsigned char> bytes,
                      std::string_view fileName) try {
  const std::size_t needed = GridLayoutLength(bytes, fileName);
  if (needed > bytes.size())
    Refuse(fileName, "the header announces " + std::to_string(needed) +
                         " bytes but the file holds " + std::to_string(bytes.size()));
  GridHeader h = DecodeGridHeader(bytes.data());

  std::vector<specparam> params(static_cast<std::size_t>(h.nbparams));
  for (std::size_t n = 0; n < params.size(); ++n)
    params[n] = GetParam(bytes.data() + kGridParamOffset + 32 * n);

  s.resize(h.nx, h.ny, h.nz);
  s.com = std::move(h.com);
  s.moniteur = h.moniteur;
  s.typX = std::move(h.typX);
  s.typY = std::move(h.typY);
  s.typZ = std::move(h.typZ);
  s.params = std::move(params);

  // For nx = 3, ny = 2, nz = 1 and no parameters, the blocks start at 496, 520, 536 and 544.
  const Byte *ax = bytes.data() + GridDataOffset(h.nbparams);
  const Byte *ay = ax + 8 * std::size_t(h.nx);
  const Byte *az = ay + 8 * std::size_t(h.ny);
  const Byte *val = az + 8 * std::size_t(h.nz);
  specpoint *p = s.points().data();
  for (int i = 0; i < h.nx; ++i) {
    const double x = GetF64(ax + 8 * std::size_t(i));
    for (int j = 0; j < h.ny; ++j) {
      const double y = GetF64(ay + 8 * std::size_t(j));
      for (int k = 0; k < h.nz; ++k, ++p, val += 8)
        *p = specpoint{1.0, x, y, GetF64(az + 8 * std::size_t(k)), GetF64(val)};
    }
  }
} catch (...) {
  RethrowNamingFile(std::string(fileName));
}

void LoadSpectreFile(spectre &s, const std::string &fileName) try {
  const SourceFile f(fileName);
  std::array<Byte, kGridHeader> head;
  OpenLayout(f, head, GridLayoutLength, fileName);
  GridHeader h = DecodeGridHeader(head.data());
  const std::size_t dataOffset = GridDataOffset(h.nbparams);
  const std::size_t axes = std::size_t(h.nx) + std::size_t(h.ny) + std::size_t(h.nz);
  // Covers bytes 0 up to the first value: header, parameter slots and the three axes.
  std::vector<Byte> front(dataOffset + 8 * axes); // header, parameters and axes
  f.read(front.data(), front.size(), 0);
  std::vector<specparam> params(static_cast<std::size_t>(h.nbparams));
  for (std::size_t n = 0; n < params.size(); ++n)
    params[n] = GetParam(front.data() + kGridParamOffset + 32 * n);

  // The values are read into the last fifth of the point block and spread
  // from the front: point n ends at byte 40(n+1), never beyond value n, which
  // starts at 32·count + 8n and is loaded before point n is stored.
  s.resize(h.nx, h.ny, h.nz);
  specpoint *p = s.points().data();
  const std::size_t count = s.pointCount();
  static_assert(sizeof(specpoint) == 40);
  Byte *const values = reinterpret_cast<Byte *>(p) + 32 * count;
  try {
    // The values start in the file right after the axes, at front.size().
    f.read(values, 8 * count, front.size());
  } catch (...) {
    s.Reset(); // a read failing after the checks (an input error): no half-read points
    throw;
  }
  const Byte *val = values;
  const Byte *ax = front.data() + dataOffset;
  const Byte *ay = ax + 8 * std::size_t(h.nx);
  const Byte *az = ay + 8 * std::size_t(h.ny);
  for (int i = 0; i < h.nx; ++i) {
    const double x = GetF64(ax + 8 * std::size_t(i));
    for (int j = 0; j < h.ny; ++j) {
      const double y = GetF64(ay + 8 * std::size_t(j));
      for (int k = 0; k < h.nz; ++k, ++p, val += 8) {
        // The value is loaded into v before the store because the last point covers its own value.
        // With 2 points, point 1 fills bytes 40 to 79 and value 1 sits at 72 to 79.
        const double v = GetF64(val);
        *p = specpoint{1.0, x, y, GetF64(az + 8 * std::size_t(k)), v};
      }
    }
  }
  s.com = std::move(h.com);
  s.moniteur = h.moniteur;
  s.typX = std::move(h.typX);
  s.typY = std::move(h.typY);
  s.typZ = std::move(h.typZ);
  s.params = std::move(params);
} catch (...) {
  RethrowNamingFile(fileName);
}

// Slots run from 1 to kSlots and empty slots are skipped. Since SaveSpe never overwrites, existing
// files lead to numbered names. A failure stops the remaining slots.
void SaveAll(const spectlist &list) {
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre *s = list.slot(n))
      SaveSpe(*s, s->nom);
}

} // namespace dravone
