#pragma once
// The black-box log: every line is appended to the current log file (opened
// and closed per line, so the file is complete after each one) and handed to
// the listener that shows it.

#include <functional>
#include <string>
#include <string_view>

namespace dravone {

using LogListener = std::function<void(std::string_view line)>;

// Appends `line` and a line end to the current log file, then tells the
// listener. Without a current log file the line only reaches the listener.
// Throws std::runtime_error when the file cannot be written.
void LogLine(std::string_view line);

// The working directory: start folder of file dialogs and base of script file commands.
std::string WorkDir();
void SetWorkDir(std::string dir);

// Full path of the current log file, "" when none is open.
std::string LogPath();
// Makes `path` the current log file without writing to it.
void SetLogPath(std::string path);

// Installs the listener (one at a time); an empty function removes it.
void SetLogListener(LogListener listener);

// Log file of `name` in `workDir`: workDir + "/" + name + ".txt".
std::string LogFileName(std::string_view workDir, std::string_view name);

// Makes `name` the current log: `workDir` becomes the working directory and
// is created when missing (a failure to create it is ignored; the first line
// written then fails), the log path is set, the earlier content of the file
// (empty when it does not exist yet) is read, then the time stamp line and
// "ouverture de <path>" are logged. Returns the earlier content so that a
// viewer can show it before the two new lines.
std::string OpenLog(std::string_view workDir, std::string_view name);

// Date and time of the stamp line written by OpenLog: "dd/mm/yyyy  hh:mm:ss", local time.
std::string LogTimeStamp();

} // namespace dravone
