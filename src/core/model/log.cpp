#include "model/log.h"

#include <fstream>
#include <stdexcept>

namespace dravone {

namespace {
struct LogState {
  std::string workDir;
  std::string path;
  LogListener listener;
};
LogState &state() {
  static LogState s;
  return s;
}
} // namespace

void LogLine(std::string_view line) {
  LogState &s = state();
  if (!s.path.empty()) {
    std::ofstream f(s.path, std::ios::app | std::ios::binary);
    f << line << "\r\n";
    f.close();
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

} // namespace dravone
