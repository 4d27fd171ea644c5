/*
 * Keeps one process-wide log state behind state(): working directory, current log path and
 * listener. OpenLog sets the directory and path, reads what the file already held, then writes a
 * stamp line and an opening line through LogLine. LogLine reopens the file in append mode for each
 * line before it calls the listener, so a write failure throws before the listener hears that
 * line.
 */
#include "model/log.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace dravone {

namespace {
struct LogState {
  std::string workDir;
  std::string path;
  LogListener listener;
};
// A function-local static, so the state is built on first use.
LogState &state() {
  static LogState s;
  return s;
}

std::string WithoutTrailingSeparators(std::string_view dir) {
  // The size() > 1 bound keeps a lone "/" as the root instead of emptying it.
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
    dir.remove_suffix(1);
  return std::string(dir);
}

std::string ReadWholeFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f)
    return {};
  std::ostringstream content;
  content << f.rdbuf();
  return content.str();
}
} // namespace

void LogLine(std::string_view line) {
  LogState &s = state();
  if (!s.path.empty()) {
    std::ofstream f(s.path, std::ios::app | std::ios::binary);
    f << line << "\r\n";
    f.close();
    // Checked after close so that a failure while flushing also counts.
    if (!f)
      throw std::runtime_error("Cannot write the log file " + s.path);
  }
  if (s.listener)
    s.listener(line);
}

std::string WorkDir() { return state().workDir; }
void SetWorkDir(std::string dir) { state().workDir = std::move(dir); }
std::string LogPath() { return state().path; }
void SetLogPath(std::string path) { state().path = std::move(path); }
void SetLogListener(LogListener listener) { state().listener = std::move(listener); }

std::string LogFileName(std::string_view workDir, std::string_view name) {
  std::string path = WithoutTrailingSeparators(workDir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\')
    path += '/';
  path += name;
  path += ".txt";
  return path;
}

std::string LogTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y  %H:%M:%S", &local);
  return text;
}

std::string OpenLog(std::string_view workDir, std::string_view name) {
  const std::string dir = WithoutTrailingSeparators(workDir);
  SetWorkDir(dir);
  std::error_code ignored;
  if (!dir.empty())
    std::filesystem::create_directories(dir, ignored);
  const std::string path = LogFileName(dir, name);
  SetLogPath(path);
  // Read before the stamp lines are appended, so the returned text holds only the earlier content.
  std::string earlier = ReadWholeFile(path);
  LogLine(LogTimeStamp());
  LogLine("ouverture de " + path);
  return earlier;
}

} // namespace dravone
