#include "io/ascii_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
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
  // A large text written as it stands, after what was collected.
  void Put(std::string_view text) {
    Flush();
    Write(text.data(), text.size());
  }
  // Writes what `write(out)` puts at `out`, at most `room` characters.
  template <class Write> void Append(std::size_t room, const Write &write) {
    Room(room);
    used_ = static_cast<std::size_t>(write(buf_.get() + used_) - buf_.get());
    if (used_ >= kBlock)
      Flush();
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

// Point lines formatted by several threads, a group of lines at a time, and
// written in their order by this thread. `format(out, line)` writes line
// `line` (with its end) at `out`, at most `lineChars` characters, and returns
// its end; it runs on several threads at once.
template <class Format>
void WriteLines(TextWriter &w, std::size_t lines, std::size_t lineChars, const Format &format) {
  constexpr std::size_t kGroupLines = 8192;
  const std::size_t groups = (lines + kGroupLines - 1) / kGroupLines;
  const unsigned threads = static_cast<unsigned>(
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), groups));
  if (threads < 2) {
    for (std::size_t line = 0; line < lines; ++line)
      w.Append(lineChars, [&](char *out) { return format(out, line); });
    return;
  }
  // Group g is formatted into buffer g % slots by thread g % threads once
  // group g - slots is written.
  const std::size_t slots = 2 * threads;
  struct Slot {
    std::vector<char> text;
    std::size_t used = 0;
    std::size_t ready = 0; // the group formatted here, plus 1 (under `lock`)
  };
  std::vector<Slot> slot(slots);
  std::mutex lock;
  std::condition_variable changed;
  std::size_t written = 0; // groups written (under `lock`)
  bool stop = false;       // the writing failed (under `lock`)
  const auto formatGroups = [&](unsigned t) {
    for (std::size_t g = t; g < groups; g += threads) {
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return stop || g < written + slots; });
        if (stop)
          return;
      }
      Slot &s = slot[g % slots];
      s.text.resize(kGroupLines * lineChars);
      char *out = s.text.data();
      for (std::size_t line = g * kGroupLines; line < std::min(lines, (g + 1) * kGroupLines);
           ++line)
        out = format(out, line);
      {
        const std::lock_guard hold(lock);
        s.used = static_cast<std::size_t>(out - s.text.data());
        s.ready = g + 1;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 0; t < threads; ++t)
    helpers.emplace_back(formatGroups, t);
  const auto finish = [&](bool failed) {
    if (failed) {
      const std::lock_guard hold(lock);
      stop = true;
    }
    changed.notify_all();
    for (std::thread &t : helpers)
      t.join();
  };
  try {
    for (std::size_t g = 0; g < groups; ++g) {
      Slot &s = slot[g % slots];
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return s.ready == g + 1; });
      }
      w.Put({s.text.data(), s.used});
      {
        const std::lock_guard hold(lock);
        written = g + 1;
      }
      changed.notify_all();
    }
  } catch (...) {
    finish(true);
    throw;
  }
  finish(false);
}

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

namespace {
// Numbers separated by tabs, then the line end.
char *FormatLine(char *out, std::initializer_list<double> numbers) {
  bool first = true;
  for (const double v : numbers) {
    if (!first)
      *out++ = '\t';
    first = false;
    out = FormatG15To(out, v);
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}
constexpr std::size_t LineChars(std::size_t numbers) { return numbers * (kG15Chars + 1) + 2; }
} // namespace

void SaveAscii1D(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 1);
  if (s.ny() > 0 && s.nz() > 0)
    WriteLines(w, static_cast<std::size_t>(s.nx()), LineChars(2), [&s](char *out, std::size_t i) {
      const specpoint &p = s.at(static_cast<int>(i), 0, 0);
      return FormatLine(out, {p.x, p.val});
    });
  w.Close();
}

void SaveAscii2D(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 2);
  // Line n is point (i, j, 0) with n = i * ny + j.
  const auto ny = static_cast<std::size_t>(s.ny());
  if (s.nz() > 0)
    WriteLines(w, static_cast<std::size_t>(s.nx()) * ny, LineChars(3),
               [&s, ny](char *out, std::size_t n) {
                 const specpoint &p = s.at(static_cast<int>(n / ny), static_cast<int>(n % ny), 0);
                 return FormatLine(out, {p.x, p.y, p.val});
               });
  w.Close();
}

void SaveAscii3D(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 3);
  const std::span<const specpoint> points = s.points(); // stored i outer, k innermost
  WriteLines(w, points.size(), LineChars(4), [points](char *out, std::size_t n) {
    const specpoint &p = points[n];
    return FormatLine(out, {p.x, p.y, p.z, p.val});
  });
  w.Close();
}

void SaveMask(const spectre &s, const std::string &path) {
  TextWriter w(path);
  WriteHeader(w, s, 2);
  const auto ny = static_cast<std::size_t>(s.ny());
  if (s.nz() > 0)
    WriteLines(w, static_cast<std::size_t>(s.nx()) * ny, LineChars(4),
               [&s, ny](char *out, std::size_t n) {
                 const specpoint &p = s.at(static_cast<int>(n / ny), static_cast<int>(n % ny), 0);
                 return FormatLine(out, {p.x, p.y, p.val, p.mon});
               });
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
  constexpr RowShape kShape{4, 0, 255};
  PointBlock read(count);
  const RowsRead got =
      in.readRows(count, kShape, [&read](std::size_t first, std::size_t n, const double *v) {
        for (specpoint &p : std::span(read).subspan(first, n)) {
          p = specpoint{v[3], v[0], v[1], 0.0, v[2]};
          v += kMaxRowColumns;
        }
      });
  RefuseShortRow(path, 3, got, kShape); // a line with a decimal comma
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
