#pragma once
// Text and file-name helpers shared by every reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/large_blocks.h"

namespace dravone {

// Splits one text line into numbers. Element 0 holds the first number found.
// Spaces are skipped; tab, comma and space separate; an empty field gives 0;
// each field converts by its longest numeric prefix (0 if none); at most 256
// numbers; an empty line gives -9999 as the first number.
using NumberLine = std::array<double, 256>;
NumberLine ParseNumbers(std::string_view line);
// The same splitting into `out`: stores the first out.size() fields and
// returns how many it stored, leaving the rest of `out` as it was (an empty
// line stores -9999 as its one field). `numbers`, when given, receives how
// many of the stored fields hold a number (see CountNumbers).
std::size_t ParseNumbersInto(std::string_view line, std::span<double> out,
                             std::size_t *numbers = nullptr);

// Longest numeric prefix of `text` ("." decimal point, optional sign and
// exponent); 0 when it holds none. `used` receives the prefix length.
double NumericPrefix(std::string_view text, std::size_t *used = nullptr);

// Appends the numbers of a line whose every field (spaces, tabs, commas or
// carriage returns apart) is one whole finite number, each as NumericPrefix
// reads it; false for any other line, and for a blank one (what was
// appended then stays).
bool AppendNumberFields(std::string_view line, std::vector<double> &values);
bool AppendNumberFields(std::string_view line, std::vector<double, LargeAllocator<double>> &values);

// Decimal commas. Text readers split fields at spaces, tabs and commas, so a
// number written with a decimal comma, "0,01943", would read as the two
// numbers 0 and 1943. Every text reader refuses a data line that holds one,
// by this one rule: a comma with a digit right before and right after it,
// the digits before it being a whole number of their own (no "." or
// exponent in them: "1.5,2" is two numbers) and the digits after it not
// followed by a "." ("2,5.25" is two numbers), on a line whose fields are also
// set apart by spaces or tabs (comma-separated lines such as "1,2,3" and
// "1.5, 2" keep their commas as separators). Returns that field, the text
// between spaces or tabs holding the comma; empty when the line has none.
std::string_view DecimalCommaField(std::string_view line);
// What a reader says about such a field: "\"0,01943\" is written with a
// decimal comma (numbers are read with \".\")".
std::string DecimalCommaProblem(std::string_view field);

// File name without folder and extension; "/" and "\" both separate folders.
std::string BaseName(std::string_view path);
// Extension including its dot, or "" when the name has none.
std::string ExtOf(std::string_view path);
bool FileIsReadable(const std::string &path);

// General number format: shortest form with up to 15 significant digits, "."
// as decimal point, exponent form ("1E-7") below 1e-5 or from 1e15 on.
std::string FormatG15(double value);
// The same text written at `out` (at most kG15Chars characters); returns its end.
inline constexpr std::size_t kG15Chars = 32;
char *FormatG15To(char *out, double value);

// Line ends: LF (Unix), CR LF (Windows) and a lone CR (old Mac text) all end
// a line, so a file from any of these systems reads as the same lines. A
// line end just before the end of the text ends the last line; it does not
// start an empty one.

// Reads one line without its end; false at end of input.
bool ReadTextLine(std::istream &in, std::string &line);

// The shape of a block of number lines read by BlockLineReader::readRows:
// each line is split as by ParseNumbersInto into its first `columns` numbers
// (fields the line does not have are 0).
struct RowShape {
  std::size_t columns = 3; // at most kMaxRowColumns
  // A line with fewer fields holding a number than this (on the whole line,
  // see CountNumbers) is a short line; 0 accepts every line but one holding
  // a decimal comma (see DecimalCommaField), which is short whatever this is.
  std::size_t needed = 0;
  // Characters of a line that are looked at.
  std::size_t usedChars = std::string_view::npos;
};
inline constexpr std::size_t kMaxRowColumns = 16;
// Blocks of a file parsed by one thread at a time: small enough to stay in
// the processor's cache between counting their lines and parsing them.
inline constexpr std::size_t kRowBlockBytes = std::size_t{256} << 10;
// Blocks read from the file at a time (8 MB of text).
inline constexpr std::size_t kRowWindowBlocks = 32;

struct RowsRead {
  std::size_t lines = 0; // lines read: fewer than asked when the file ended first
  // Index (from 0) of the first short line among them; `lines` when none is.
  std::size_t firstShort = 0;
};

// Receives the numbers of lines first .. first+count-1: kMaxRowColumns per
// line, of which the first `columns` are the line's.
using RowSink = void (*)(void *context, std::size_t first, std::size_t count,
                         const double *numbers);

// The lines of a file read in large blocks: one pass over the bytes and no
// copy of a line, except that the unread end of a block moves to the front
// of the buffer before the next block is read. A line longer than the buffer
// grows it. A leading byte-order mark is skipped.
class BlockLineReader {
public:
  // Opens `path`; failed() tells whether that worked.
  explicit BlockLineReader(const std::string &path, std::size_t blockBytes = 1 << 18);
  ~BlockLineReader();
  BlockLineReader(const BlockLineReader &) = delete;
  BlockLineReader &operator=(const BlockLineReader &) = delete;

  // The next line without its end, valid until the next call; false at the
  // end of the file (or on a read error, see failed()).
  bool next(std::string_view &line);
  bool failed() const { return failed_; }
  // Reads the next `rows` lines as numbers (see RowShape), handing them to
  // `sink`. The file is read in windows of kRowWindowBlocks blocks of about
  // `blockBytes`, cut at line ends and parsed by up to `threads` threads (0:
  // one per processor), so the sink takes disjoint line ranges from several
  // threads at once. Lines after a short line are still parsed and handed
  // over. The reader then stands after the last line read.
  RowsRead readRows(std::size_t rows, const RowShape &shape, RowSink sink, void *context,
                    unsigned threads = 0, std::size_t blockBytes = kRowBlockBytes);
  // The same with a callable store(first, count, numbers) taking the role of
  // the sink.
  template <class Store>
  RowsRead readRows(std::size_t rows, const RowShape &shape, Store &&store, unsigned threads = 0,
                    std::size_t blockBytes = kRowBlockBytes) {
    auto batch = [](void *context, std::size_t first, std::size_t count, const double *numbers) {
      (*static_cast<std::remove_reference_t<Store> *>(context))(first, count, numbers);
    };
    return readRows(rows, shape, batch, &store, threads, blockBytes);
  }
  // Bytes handed out so far as lines and line ends (the position in the file).
  std::size_t consumed() const { return consumed_; }

  // Parts of a file for readers that split it at a line start and read the
  // parts side by side. startAt: the reader starts at byte `offset`, which
  // must begin a line, instead of the file's start (before anything is read;
  // no byte-order mark is looked for there). stopAt: the file seems to end at
  // byte `offset`; false, changing nothing, when bytes from there on were
  // read already (see readPosition).
  bool startAt(std::uint64_t offset);
  bool stopAt(std::uint64_t offset);
  // Bytes of the file read so far (handed out or waiting in the buffer).
  std::uint64_t readPosition() const { return position_; }

private:
  bool refill();
  // read() of at most `bytes` at the reader's position, up to the stop.
  long readSome(char *to, std::size_t bytes);
  RowsRead readRowsByLines(std::size_t rows, const RowShape &shape, RowSink sink, void *context);

  int fd_ = -1;
  std::unique_ptr<char[], FreeLargeBlock> buf_;
  std::size_t capacity_ = 0, begin_ = 0, end_ = 0, consumed_ = 0;
  std::uint64_t position_ = 0, stop_ = UINT64_MAX;
  bool eof_ = false, failed_ = false, started_ = false;
};

// The line of `text` that starts at `pos`, without its end; `pos` moves past
// the line end. False when `pos` is at the end of the text.
bool NextTextLine(std::string_view text, std::size_t &pos, std::string_view &line);
// Every line of a text.
std::vector<std::string> SplitTextLines(std::string_view text);
// The text without spaces and tabs at either end and without a CR left at its
// end (a line of a CR LF file read as LF).
std::string_view TrimmedLine(std::string_view text);

// The UTF-8 byte-order mark some editors write at the start of a text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// The text without a leading byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);
// Skips a byte-order mark at the current position of a stream (at its start).
void SkipByteOrderMark(std::istream &in);

} // namespace dravone
