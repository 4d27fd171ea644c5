#pragma once
// The organisation's settings file read without Qt, for the command-line
// programs that need one or two numbers from it and would otherwise spend
// half their start-up loading Qt. The file is the one QSettings uses on this
// platform for the organisation "QRT_programs" with no application name, in
// the INI form QSettings writes:
//   user:   $XDG_CONFIG_HOME/QRT_programs.conf ($HOME/.config when unset or empty)
//   system: /etc/xdg/QRT_programs.conf, read for keys the user file lacks.
// Only keys of the [General] section (or before any section) are read. A value
// is the text after "=" decoded as QSettings decodes it: quotes dropped, the
// backslash escapes undone, a ";" outside quotes starting a comment. The
// forms QSettings writes for other types (lists, "@Variant(...)") are
// returned as they stand, which no reader of a number accepts.
//
// The log settings live here too, so that a program can open its log from
// the stored working directory and log name without Qt: "RepertoireManip"
// (working directory, no trailing separator), "currentfile" (log name, no
// folder, no extension; "currentFile" in files of some earlier runs) and
// "RepertoireSequences" (the folder of the sequence files).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravone::settings {

// The files searched, user file first.
std::vector<std::string> OrganisationSettingsFiles();

// The value of `key` in the [General] section of `file`; nothing when the
// file or the key is absent.
std::optional<std::string> ReadGeneralSetting(const std::string &file, std::string_view key);

// The value of `key` in the first of OrganisationSettingsFiles() that holds it.
std::optional<std::string> StoredSettingText(std::string_view key);

// A setting stored as text: StoredSettingText with the marks QSettings adds
// to a text undone ("@@..." stands for "@...", "@Invalid()" for nothing).
std::optional<std::string> StoredTextSetting(std::string_view key);

struct LogSettings {
  std::string workDir;
  std::string logName;
};

// Start-up directory followed by "/MyData".
std::string DefaultWorkDir();
inline constexpr const char *kDefaultLogName = "logFile";

// The stored working directory and log name, or the defaults for those
// absent; read from the settings file, nothing is written.
LogSettings ReadLogSettingsFile();

// The stored folder of the sequence files; nothing when absent.
std::optional<std::string> StoredSequenceFolder();

// For a program run without the log window: reads the settings (without
// storing anything), lets the given values replace them for this run only,
// creates the folder and opens the log there. Returns the log path. Throws
// std::runtime_error when the log cannot be written.
std::string ApplyLogSettings(std::optional<std::string> workdirOverride,
                             std::optional<std::string> logOverride);

// The memory budget in bytes from the stored megabytes text: a whole number
// with optional sign and surrounding white space; 0 when not positive or not
// a number (the same rule the Qt settings reader applies).
std::size_t MemoryBudgetFromText(std::string_view text);

// Puts the stored memory budget (or the default) in force without Qt;
// returns the budget in bytes.
std::size_t ApplyMemoryBudgetFromSettingsFile();

} // namespace dravone::settings
