/*
 * Provides the file handling shared by readers and writers. Output goes to a temporary name,
 * path.<pid>.part, listed in a fixed table of atomic pointers so RemovePartialOutputs can unlink
 * it from a signal handler. commit or commitIfAbsent moves it into place; otherwise the destructor
 * deletes it. Reading helpers refuse folders, check sizes against the memory budget and raise
 * FileError naming the file. TextFile counts lines so its errors can cite them. Grid checks,
 * spectrum construction and Publish connect the readers to the workspace.
 */
#include "io/file_access.h"

#include "model/memory_budget.h"
#include "model/rounding.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "io/text.h"

namespace dravone {

// ---------------------------------------------------------------- output files

namespace {

// Files being written, for removal from a signal handler: plain pointers in
// lock-free atomics, so that the handler neither locks nor allocates. A write
// that finds every slot taken is simply not listed.
constexpr int kPartialSlots = 32;
// A slot holds the c_str of a string owned by an OutputFile or PartialOutputGuard. That owner
// unlists the slot before the string is cleared or destroyed.
std::atomic<const char *> partialFiles[kPartialSlots];

int ListPartial(const std::string &path) {
  for (int i = 0; i < kPartialSlots; ++i) {
    const char *expected = nullptr;
    // compare_exchange_strong claims an empty slot atomically, so two threads never take the same
    // one; -1 when all 32 slots are taken.
    if (partialFiles[i].compare_exchange_strong(expected, path.c_str()))
      return i;
  }
  return -1;
}

void UnlistPartial(int slot) {
  if (slot >= 0)
    partialFiles[slot].store(nullptr);
}

[[noreturn]] void FailCommit(const std::string &path) {
  // errno is saved at once, because building the message may change it.
  const int error = errno;
  throw FileError(path, std::string("cannot move the finished file to its name (") +
                            std::strerror(error) + ")");
}

} // namespace

void RemovePartialOutputs() noexcept {
  for (auto &slot : partialFiles)
    if (const char *path = slot.exchange(nullptr))
      ::unlink(path);
}

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temp_(path_ + "." + std::to_string(::getpid()) + ".part") {
  slot_ = ListPartial(temp_);
}

OutputFile::~OutputFile() {
  UnlistPartial(slot_);
  // A successful commit empties temp_, so only an uncommitted temporary is removed here.
  if (!temp_.empty())
    ::unlink(temp_.c_str());
}

void OutputFile::commit() {
  // rename replaces an existing target. On failure the temporary stays listed and is removed by
  // the destructor.
  if (std::rename(temp_.c_str(), path_.c_str()) != 0)
    FailCommit(path_);
  UnlistPartial(slot_);
  slot_ = -1;
  temp_.clear();
}

bool OutputFile::commitIfAbsent(const std::string &target) {
  // A hard link never replaces an existing name; where the file system has
  // no links, an exclusive create reserves the name before the move.
  if (::link(temp_.c_str(), target.c_str()) == 0) {
    ::unlink(temp_.c_str());
  } else if (errno == EEXIST) {
    // link failed because the target exists; the temporary is kept for the destructor to remove.
    return false;
  } else {
    // Any other link error falls back to an exclusive create, which also fails with EEXIST when
    // the name exists.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        return false;
      FailCommit(target);
    }
    ::close(fd);
    if (std::rename(temp_.c_str(), target.c_str()) != 0) {
      const int error = errno;
      ::unlink(target.c_str()); // the empty reservation
      // errno is restored after unlink so FailCommit reports the rename's error, not the unlink's.
      errno = error;
      FailCommit(target);
    }
  }
  // From here the file has its name: the slot is freed and temp_ emptied so the destructor unlinks
  // nothing.
  UnlistPartial(slot_);
  slot_ = -1;
  temp_.clear();
  return true;
}

PartialOutputGuard::PartialOutputGuard(const std::string &path) : path_(path) {
  // Lists a file written in place, so a signal still removes it; the destructor only unlists,
  // leaving the file.
  slot_ = ListPartial(path_);
}

PartialOutputGuard::~PartialOutputGuard() { UnlistPartial(slot_); }

// ---------------------------------------------------------------- reading

void RefuseFolder(const std::string &file) {
  std::error_code ec;
  // With the error_code form, a path whose status cannot be read is not a folder here, and the
  // open that follows reports it.
  if (std::filesystem::is_directory(file, ec))
    throw FileError(file, "is a folder, not a file");
}

void CheckMemoryBudget(const std::string &file, std::size_t count, std::size_t itemBytes,
                       std::string_view what) {
  if (!FitsMemoryBudget(count, itemBytes))
    throw FileError(file, std::string(what) + " " + BudgetProblem(count, itemBytes));
}

void CheckFileSizeBudget(const std::string &file, std::uintmax_t bytes) {
  if (bytes > MemoryBudget())
    throw FileError(file, "the file of " + DescribeBytes(static_cast<double>(bytes)) +
                              " is larger than the memory budget of " +
                              DescribeBytes(static_cast<double>(MemoryBudget())));
}

namespace {

// Opens a binary file positioned at its start, checking its size against
// `expected` (0: any size). `size` receives the size in bytes.
std::ifstream openChecked(const std::string &file, std::size_t expected, std::size_t &size) {
  RefuseFolder(file);
  // Opening at the end makes tellg give the size; seekg(0) below returns to the start.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in)
    throw FileError(file, "cannot open the file");
  const std::streamoff end = in.tellg();
  if (end < 0)
    throw FileError(file, "cannot determine the file size");
  size = static_cast<std::size_t>(end);
  // expected = 0 accepts any size; otherwise a file of 100 bytes where 96 were expected throws.
  if (expected != 0 && size != expected)
    throw FileError(file, "the file has " + std::to_string(size) + " bytes, " +
                              std::to_string(expected) + " expected");
  in.seekg(0);
  return in;
}
} // namespace

void WriteFileBytes(const std::string &file, std::string_view bytes) {
  OutputFile target(file);
  std::ofstream f(target.temp(), std::ios::binary | std::ios::trunc);
  if (!f)
    throw FileError(file, "cannot create the file");
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // Closing first makes a failure to flush the last buffer show in the stream state.
  if (!f)
    throw FileError(file, "write error");
  // The rename happens only after a complete write; any throw before it leaves the temporary to
  // OutputFile's destructor.
  target.commit();
}

std::vector<std::uint8_t> ReadFileBytes(const std::string &file, std::size_t expected) {
  std::size_t bytes = 0;
  std::ifstream in = openChecked(file, expected, bytes);
  // The size is checked before the buffer of that size is allocated.
  CheckFileSizeBudget(file, bytes);
  std::vector<std::uint8_t> data(bytes);
  if (!in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(bytes)))
    throw FileError(file, "read error");
  return data;
}

std::uintmax_t SizeOfFileToRead(const std::string &file) {
  RefuseFolder(file);
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
  if (ec)
    throw FileError(file, "cannot open the file");
  CheckFileSizeBudget(file, bytes);
  return bytes;
}

WholeFile::WholeFile(const std::string &file) {
  const std::uintmax_t bytes = SizeOfFileToRead(file);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw FileError(file, "cannot open the file");
  // The buffer is sized from the size found before opening; the loop below fills size_ bytes of
  // it.
  data_.reset(static_cast<char *>(AllocateLarge(static_cast<std::size_t>(bytes))));
  // A file cut short meanwhile reads as what it still holds.
  while (size_ < bytes) {
    // read may return fewer bytes than asked, so each pass continues at size_.
    const ssize_t got = ::read(fd, data_.get() + size_, static_cast<std::size_t>(bytes) - size_);
    // End of file before the expected size: size_ keeps the bytes actually read.
    if (got == 0)
      break;
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      ::close(fd);
      throw FileError(file, "read error");
    }
    size_ += static_cast<std::size_t>(got);
  }
  ::close(fd);
}

std::ifstream OpenBinaryFile(const std::string &file, std::size_t expected) {
  std::size_t bytes = 0;
  return openChecked(file, expected, bytes);
}

TextFile::TextFile(const std::string &file) : file_(file), in_(file) {
  RefuseFolder(file);
  if (in_.failed())
    throw FileError(file, "cannot open the file");
}

bool TextFile::next(std::string_view &line) {
  if (!in_.next(line))
    return false;
  // line_no_ is the number of the last line returned, starting from 1.
  ++line_no_;
  return true;
}

bool TextFile::next(std::string &line) {
  std::string_view view;
  if (!next(view))
    return false;
  line.assign(view);
  return true;
}

std::string_view TextFile::needView(std::string_view what) {
  std::string_view line;
  if (!next(line))
    throw FileError(file_, "the file ends after line " + std::to_string(line_no_) + ", before " +
                               std::string(what));
  return line;
}

const std::string &TextFile::need(std::string_view what) {
  // The line is copied into line_, and the reference returned stays valid until the next call to
  // need.
  line_.assign(needView(what));
  return line_;
}

void TextFile::skip(int count, std::string_view what) {
  for (int n = 0; n < count; ++n)
    needView(what);
}

void TextFile::refuseDecimalComma(std::string_view line) const {
  if (const std::string_view field = DecimalCommaField(line); !field.empty())
    fail(DecimalCommaProblem(field));
}

void RefuseShortRow(const std::string &file, std::size_t linesBefore, const RowsRead &read,
                    const RowShape &shape) {
  // firstShort at or beyond lines means no short row was found.
  if (read.firstShort >= read.lines)
    return;
  // The rows were parsed and let go; the one line named is read again.
  const std::size_t lineNo = linesBefore + read.firstShort + 1;
  BlockLineReader again(file);
  std::string_view line;
  // Reads lineNo lines, leaving line on the one named; a file that is now shorter leaves the last
  // line read.
  for (std::size_t n = 0; n < lineNo && again.next(line); ++n) {
  }
  const std::string_view field =
      DecimalCommaField(line.substr(0, std::min(line.size(), shape.usedChars)));
  throw FileError(file, "line " + std::to_string(lineNo) + ": " +
                            (field.empty() ? "expected " + std::to_string(shape.needed) + " numbers"
                                           : DecimalCommaProblem(field)));
}

void TextFile::refuseShortRow(const RowsRead &read, const RowShape &shape) const {
  // checkRows has already added read.lines to line_no_, so subtracting it gives the lines before
  // the block.
  RefuseShortRow(file_, static_cast<std::size_t>(line_no_) - read.lines, read, shape);
}

void TextFile::checkRows(std::size_t rows, const RowShape &shape, std::string_view what,
                         const RowsRead &read) {
  // line_no_ is advanced first, so refuseShortRow's subtraction and the end-of-file message both
  // use the right number.
  line_no_ += static_cast<int>(read.lines);
  refuseShortRow(read, shape);
  if (read.lines < rows)
    throw FileError(file_, "the file ends after line " + std::to_string(line_no_) + ", before " +
                               std::string(what));
}

void TextFile::fail(const std::string &problem) const {
  throw FileError(file_, "line " + std::to_string(line_no_) + ": " + problem);
}

bool ParseWholeInt(std::string_view text, long long &value) {
  text = TrimmedLine(text);
  // A leading '+' is dropped here because from_chars does not accept it.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be used: "12x" is refused, and a value out of range gives an error code,
  // hence false.
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool ParseWholeReal(std::string_view text, double &value) {
  text = TrimmedLine(text);
  std::size_t used = 0;
  value = NumericPrefix(text, &used);
  // An empty field uses nothing and is refused, as is one with anything after the number.
  return used > 0 && used == text.size();
}

void CheckGridSize(const std::string &file, long long nx, long long ny, long long nz,
                   long long minimum) {
  const auto text = [&] {
    return std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz);
  };
  // nz must always be at least 1; nx and ny must reach the caller's minimum.
  if (nx < minimum || ny < minimum || nz < 1)
    throw FileError(file, "invalid grid size " + text());
  const long long limit = static_cast<long long>(kMaxSpectrumPoints);
  // Each size and the partial product nx * ny are tested before the full product.
  if (nx > limit || ny > limit || nz > limit || nx * ny > limit || nx * ny * nz > limit)
    throw FileError(file, "grid size " + text() + " is too large");
  CheckMemoryBudget(file, static_cast<std::size_t>(nx * ny * nz), sizeof(specpoint),
                    "the grid of " + text() + " points");
}

spectre MakeSpectrum(std::string_view name, int nx, int ny, int nz) {
  spectre s;
  s.nom = std::string(name);
  s.ResetGrid(nx, ny, nz); // the block is written once, by the reset
  return s;
}

spectre MakeUnwrittenSpectrum(std::string_view name, int nx, int ny, int nz) {
  spectre s;
  s.nom = std::string(name);
  s.AllocateGrid(nx, ny, nz);
  return s;
}

int Publish(spectlist &ws, spectre &&s, const std::string &file) {
  // A slot is claimed with an empty grid, then s is moved in, but the workspace's chosen name is
  // restored; it may differ from s.nom.
  const int n = ws.NewSpectre(s.nom, 0, 0, 0);
  // Slots are numbered from 1, so anything below means no slot was free.
  if (n < 1)
    throw FileError(file, "the workspace is full");
  std::string name = std::move(ws.slot(n)->nom);
  *ws.slot(n) = std::move(s);
  ws.slot(n)->nom = std::move(name);
  return n;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t p = 0;
  // Runs of spaces and tabs separate fields; an empty or blank line gives no fields.
  while (p < line.size()) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
      ++p;
    const std::size_t start = p;
    while (p < line.size() && line[p] != ' ' && line[p] != '\t')
      ++p;
    if (p > start)
      out.push_back(line.substr(start, p - start));
  }
  return out;
}
void CheckDataFits(const std::string &file, std::uintmax_t items, std::uintmax_t minBytesEach,
                   std::string_view what) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec)
    throw FileError(file, "cannot determine the file size");
  // Dividing the size avoids multiplying items by minBytesEach. With 100 bytes and 8 each, 13
  // items throw because 13 > 12. minBytesEach = 0 skips the test.
  if (minBytesEach != 0 && items > size / minBytesEach)
    throw FileError(file,
                    "the file is too short for " + std::to_string(items) + " " + std::string(what));
}

int CountNumbers(std::string_view line) {
  // A field holds a number when NumericPrefix finds one: an optional sign, then
  // a digit, or a point followed by a digit.
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  int count = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ')
      ++pos;
    std::size_t p = pos;
    if (p < line.size() && (line[p] == '+' || line[p] == '-'))
      ++p;
    if (p < line.size() &&
        (isDigit(line[p]) || (line[p] == '.' && p + 1 < line.size() && isDigit(line[p + 1]))))
      ++count;
    // A field ends at a space, tab or comma, and ++pos steps over that separator. "1.5, -.2 abc"
    // counts 2, since "abc" has no number.
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != ',')
      ++pos;
    ++pos;
  }
  return count;
}
} // namespace dravone
