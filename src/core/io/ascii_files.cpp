#include "io/ascii_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "io/code_page.h"
#include "io/file_access.h"
#include "io/text.h"

namespace dravone {

namespace {

// Collects the text in a block of memory and hands it to the file whole.
class TextWriter {
public:
  explicit TextWriter(const std::string &path)
      : path_(path), file_(path),
        fd_(::open(file_.temp().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
        buf_(std::make_unique_for_overwrite<char[]>(kBlock + kLineRoom)) {
    if (fd_ < 0)
      throw std::runtime_error("Cannot create file \"" + path_ + "\"");
  }
  ~TextWriter() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  TextWriter(const TextWriter &) = delete;
  TextWriter &operator=(const TextWriter &) = delete;

  TextWriter &operator<<(std::string_view text) {
    if (used_ + text.size() > kBlock + kLineRoom)
      Flush();
    if (text.size() > kBlock + kLineRoom) {
      Write(text.data(), text.size());
      return *this;
    }
    std::memcpy(buf_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return *this;
  }
  TextWriter &operator<<(double v) {
    Room(kG15Chars);
    used_ = static_cast<std::size_t>(FormatG15To(buf_.get() + used_, v) - buf_.get());
    return *this;
  }
  TextWriter &operator<<(char c) {
    Room(1);
    buf_[used_++] = c;
    return *this;
  }
  void EndLine() {
    Room(2);
    buf_[used_++] = '\r';
    buf_[used_++] = '\n';
    if (used_ >= kBlock)
      Flush();
  }
  void Close() {
    Flush();
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
      throw std::runtime_error("Cannot write file \"" + path_ + "\"");
    file_.commit();
  }

private:
  // A block is handed over once full; the room above it takes the rest of a line.
  static constexpr std::size_t kBlock = 1 << 20;
  static constexpr std::size_t kLineRoom = 4096;

  void Room(std::size_t n) {
    if (used_ + n > kBlock + kLineRoom)
      Flush();
  }
  // Straight to the file: the text is already collected in large blocks.
  void Write(const char *data, std::size_t n) {
    while (n > 0) {
      const ssize_t done = ::write(fd_, data, n);
      if (done < 0 && errno == EINTR)
        continue;
      if (done <= 0)
        throw std::runtime_error("Cannot write file \"" + path_ + "\"");
      data += done;
      n -= static_cast<std::size_t>(done);
    }
  }
  void Flush() {
    Write(buf_.get(), used_);
    used_ = 0;
  }

  std::string path_;
  OutputFile file_;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

// The comment is one line of the file: line breaks inside it would shift the
// size lines, so they become spaces.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char &c : line)
    if (c == '\r' || c == '\n')
      c = ' ';
  return line;
}

// Text files are 8-bit: the comment is written in the Windows-1252 code page.
void WriteHeader(TextWriter &w, const spectre &s, int sizeLines) {
  w << TextForFile(OneLine(s.com));
  w.EndLine();
  const int sizes[3] = {s.nx(), s.ny(), s.nz()};
  for (int n = 0; n < sizeLines; ++n) {
    w << std::to_string(sizes[n]);
    w.EndLine();
  }
}

// Integer conversion of a whole size line; surrounding blanks are allowed.
int ParseSizeLine(std::string_view line, const std::string &path, int lineNumber) {
  std::string_view t = line;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
    t.remove_suffix(1);
  if (!t.empty() && t.front() == '+')
    t.remove_prefix(1);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
    throw std::runtime_error("\"" + path + "\" line " + std::to_string(lineNumber) + ": '" +
                             std::string(line.substr(0, 64)) + "' is not a valid integer value");
  return value;
}

} // namespace

void SaveAscii1D(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 1);
  if (s.ny() > 0 && s.nz() > 0)
    for (int i = 0; i < s.nx(); ++i) {
      const specpoint &p = s.at(i, 0, 0);
      w << p.x << '\t' << p.val;
      w.EndLine();
    }
  w.Close();
}

void SaveAscii2D(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 2);
  if (s.nz() > 0)
    for (int i = 0; i < s.nx(); ++i)
      for (int j = 0; j < s.ny(); ++j) {
        const specpoint &p = s.at(i, j, 0);
        w << p.x << '\t' << p.y << '\t' << p.val;
        w.EndLine();
      }
  w.Close();
}

void SaveAscii3D(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 3);
  for (const specpoint &p : s.points()) { // the block is stored i outer, k innermost
    w << p.x << '\t' << p.y << '\t' << p.z << '\t' << p.val;
    w.EndLine();
  }
  w.Close();
}

void SaveMask(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 2);
  if (s.nz() > 0)
    for (int i = 0; i < s.nx(); ++i)
      for (int j = 0; j < s.ny(); ++j) {
        const specpoint &p = s.at(i, j, 0);
        w << p.x << '\t' << p.y << '\t' << p.val << '\t' << p.mon;
        w.EndLine();
      }
  w.Close();
}

void LoadMask(spectre &s, const std::string &path) try {
  RefuseFolder(path);
  BlockLineReader in(path);
  if (in.failed())
    throw std::runtime_error("Cannot open file \"" + path + "\"");
  auto tooShort = [&] {
    return std::runtime_error("\"" + path + "\" is shorter than its sizes announce");
  };
  std::string_view line;
  if (!in.next(line)) // the comment line is not used
    throw tooShort();
  if (!in.next(line))
    throw tooShort();
  const int nx = ParseSizeLine(line, path, 2);
  if (!in.next(line))
    throw tooShort();
  const int ny = ParseSizeLine(line, path, 3);
  if (nx < 0 || ny < 0)
    throw std::runtime_error("\"" + path + "\" announces a negative size");
  const std::size_t count = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  if (count > kMaxSpectrumPoints)
    throw std::runtime_error("\"" + path + "\" announces more points than a spectrum can hold");
  CheckMemoryBudget(path, count, sizeof(specpoint),
                    "the mask of " + std::to_string(nx) + " x " + std::to_string(ny) + " points");

  // Every point line takes at least one byte: refuse impossible counts before reading.
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(path, ec);
  if (!ec && fileSize - std::min<std::uintmax_t>(in.consumed(), fileSize) < count)
    throw tooShort();

  // Lines run i outer, j inner as in the block; the spectrum changes only
  // once the whole file is read.
  constexpr std::size_t kUsedChars = 255;
  PointBlock read(count);
  const RowsRead got = in.readRows(count, {4, 0, kUsedChars},
                                   [&read](std::size_t first, std::size_t n, const double *v) {
                                     for (specpoint &p : std::span(read).subspan(first, n)) {
                                       p = specpoint{v[3], v[0], v[1], 0.0, v[2]};
                                       v += kMaxRowColumns;
                                     }
                                   });
  if (got.lines < count)
    throw tooShort();

  s.resize(nx, ny, 1);
  std::copy(read.begin(), read.end(), s.points().begin());
  s.nom = BaseName(path);
  s.params.clear();
} catch (...) {
  RethrowNamingFile(path);
}

} // namespace dravone
