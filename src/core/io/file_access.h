#pragma once
// Checked file access shared by the instrument and simulation readers: every
// failure is a FileError naming the file, raised before any spectrum changes.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/file_error.h"
#include "io/text.h"
#include "model/rounding.h"
#include "model/spectlist.h"

namespace dravone {

// Refuses a folder given where a file is read ("is a folder, not a file").
void RefuseFolder(const std::string &file);

// Refuses, before anything is allocated, `count` items of `itemBytes` each
// that do not fit the memory budget; `what` names them in the message ("the
// grid of 1000 x 1000 points needs 40 MB (1000000 values), more than ...").
void CheckMemoryBudget(const std::string &file, std::size_t count, std::size_t itemBytes,
                       std::string_view what);
// Refuses a file of `bytes` that would be read into memory whole beyond the budget.
void CheckFileSizeBudget(const std::string &file, std::uintmax_t bytes);
// The size of a file about to be read into memory whole: refuses a folder, a
// file that cannot be opened and one beyond the memory budget.
std::uintmax_t SizeOfFileToRead(const std::string &file);

// The whole file as bytes; `expected` (when not 0) is the exact size the format requires.
std::vector<std::uint8_t> ReadFileBytes(const std::string &file, std::size_t expected = 0);

// A whole file read into memory at once (on huge pages when large), after
// checking that it fits the memory budget. bytes() holds the file as it is,
// a leading byte-order mark included.
class WholeFile {
public:
  explicit WholeFile(const std::string &file);
  std::string_view bytes() const { return {data_.get(), size_}; }

private:
  std::unique_ptr<char[], FreeLargeBlock> data_;
  std::size_t size_ = 0;
};

// The file opened for binary reading after checking that it has exactly `expected` bytes.
std::ifstream OpenBinaryFile(const std::string &file, std::size_t expected);

// Line-by-line reader accepting LF, CR LF and lone CR line ends and skipping a
// leading UTF-8 byte-order mark, counting lines for messages. The file is
// read in large blocks (see BlockLineReader).
class TextFile {
public:
  explicit TextFile(const std::string &file);

  // Next line without its end; false at the end of the file.
  bool next(std::string &line);
  // The same without a copy: `line` stays valid until the next call.
  bool next(std::string_view &line);
  // Next line; a FileError saying what was expected when the file ends first.
  const std::string &need(std::string_view what);
  // The same without a copy, valid until the next call.
  std::string_view needView(std::string_view what);
  // Skips `count` lines, failing when the file ends first.
  void skip(int count, std::string_view what);
  // The next `rows` lines as numbers, parsed in parallel parts (see
  // BlockLineReader::readRows): store(first, count, numbers) may run on
  // several threads at once. A line with fewer than shape.needed numbers fails as
  // "expected N numbers" with its line number, a file ending first as
  // need(what) does; the first of these in the file is the one reported.
  template <class Store>
  void readRows(std::size_t rows, const RowShape &shape, std::string_view what, Store &&store) {
    checkRows(rows, shape, what, in_.readRows(rows, shape, std::forward<Store>(store)));
  }
  // The same without the checks, for a reader with messages of its own: the
  // lines read (fewer than `rows` when the file ends first) and the first
  // short one, as BlockLineReader::readRows gives them.
  template <class Store>
  RowsRead readRowsUnchecked(std::size_t rows, const RowShape &shape, Store &&store) {
    const RowsRead read = in_.readRows(rows, shape, std::forward<Store>(store));
    line_no_ += static_cast<int>(read.lines);
    return read;
  }
  // Fails naming the line last read when `line` holds a number written with
  // a decimal comma (see DecimalCommaField).
  void refuseDecimalComma(std::string_view line) const;
  // For readRowsUnchecked: fails as readRows does when `read` found a short
  // line (with shape.needed 0, a line holding a decimal comma).
  void refuseShortRow(const RowsRead &read, const RowShape &shape) const;
  int lineNumber() const { return line_no_; }
  const std::string &file() const { return file_; }
  [[noreturn]] void fail(const std::string &problem) const;

private:
  void checkRows(std::size_t rows, const RowShape &shape, std::string_view what,
                 const RowsRead &read);

  std::string file_;
  BlockLineReader in_;
  std::string line_;
  int line_no_ = 0;
};

// For a reader of rows (see BlockLineReader::readRows) that stood after line
// `linesBefore` of `file`: fails naming the first short line `read` found,
// with its decimal comma or the numbers it lacks, when there is one.
void RefuseShortRow(const std::string &file, std::size_t linesBefore, const RowsRead &read,
                    const RowShape &shape);

// A file written under a temporary name beside its final name and moved
// there when complete, so that a file under its final name is always whole.
// A write that fails or is abandoned (the object destroyed before commit)
// removes the temporary file; a program ended by a signal removes it through
// RemovePartialOutputs.
class OutputFile {
public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  const std::string &path() const { return path_; }
  // Where to write: path() + "." + process id + ".part".
  const std::string &temp() const { return temp_; }
  // Moves the finished file to path(), replacing a file of that name.
  void commit();
  // Moves the finished file to `target` (a name in the same folder) only when
  // no file has that name; false, with the temporary file kept, when one does.
  bool commitIfAbsent(const std::string &target);

private:
  std::string path_;
  std::string temp_;
  int slot_ = -1;
};

// Writes `bytes` as the whole file through an OutputFile: the file appears
// complete or not at all. FileError "cannot create the file" or "write error".
void WriteFileBytes(const std::string &file, std::string_view bytes);

// Keeps `path` listed for RemovePartialOutputs while a writer fills it in
// place (for libraries that must create the file under its final name).
class PartialOutputGuard {
public:
  explicit PartialOutputGuard(const std::string &path);
  ~PartialOutputGuard();
  PartialOutputGuard(const PartialOutputGuard &) = delete;
  PartialOutputGuard &operator=(const PartialOutputGuard &) = delete;

private:
  std::string path_;
  int slot_ = -1;
};

// Removes the files being written at this moment. Async-signal-safe: meant
// for the handler of a termination signal, which then ends the program.
void RemovePartialOutputs() noexcept;

// Integer from a whole text (surrounding spaces allowed), or nothing.
bool ParseWholeInt(std::string_view text, long long &value);
// Real number from a whole text (surrounding spaces allowed), or nothing.
bool ParseWholeReal(std::string_view text, double &value);

// Refuses grid sizes that are below `minimum`, that a spectrum cannot hold or
// whose spectrum does not fit the memory budget.
void CheckGridSize(const std::string &file, long long nx, long long ny, long long nz,
                   long long minimum = 1);

// A free-standing spectrum of the given size after Reset, named `name`.
spectre MakeSpectrum(std::string_view name, int nx, int ny, int nz);
// The same with its points unwritten (see spectre::AllocateGrid): the
// reader writes every one of them before the spectrum is published.
spectre MakeUnwrittenSpectrum(std::string_view name, int nx, int ny, int nz);
// Moves a finished spectrum into the workspace under its name; returns its slot.
int Publish(spectlist &ws, spectre &&s, const std::string &file);

// Fields of a line separated by spaces or tabs (empty fields dropped).
std::vector<std::string_view> SplitFields(std::string_view line);
// Refuses a declared amount of data that a file of this size cannot hold, so
// that absurd headers never cause large allocations.
void CheckDataFits(const std::string &file, std::uintmax_t items, std::uintmax_t minBytesEach,
                   std::string_view what);
// Number of fields ParseNumbers finds that hold a number.
int CountNumbers(std::string_view line);
} // namespace dravone
