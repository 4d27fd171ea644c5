#pragma once
// The persisted log settings, in the per-user settings store of the
// organisation "QRT_programs": "RepertoireManip" (working directory, no
// trailing separator) and "currentfile" (log name, no folder, no extension).

#include <optional>
#include <string>

namespace dravone::settings {

struct LogSettings {
  std::string workDir;
  std::string logName;
};

// Start-up directory followed by "/MyData".
std::string DefaultWorkDir();
inline constexpr const char *kDefaultLogName = "logFile";

// The stored values, or the defaults for those absent; nothing is written.
LogSettings ReadLogSettings();
// As ReadLogSettings, but first stores the defaults of the absent values.
LogSettings LoadLogSettings();

void StoreWorkDir(const std::string &dir);
void StoreLogName(const std::string &name);

// For a program run without the log window: reads the settings (without
// storing anything), lets the given values replace them for this run only,
// creates the folder and opens the log there. Returns the log path.
std::string ApplyLogSettings(std::optional<std::string> workdirOverride,
                             std::optional<std::string> logOverride);

} // namespace dravone::settings
