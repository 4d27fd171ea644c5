/*
 * Reads the organisation's settings file without Qt, parsing the INI text that QSettings writes
 * outside Windows. A lookup scans the per-user file and then the system-wide one, and returns the
 * first key of that name found in the [General] part, with quotes and escapes undone as QSettings
 * would. The log settings and the memory budget are built from these texts and put in force
 * through OpenLog and SetMemoryBudget.
 */
#include "settings_file.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "io/code_page.h"
#include "memory_settings.h"
#include "model/log.h"
#include "model/memory_budget.h"

namespace dravone::settings {
namespace {

constexpr std::string_view kFileName = "QRT_programs.conf";
constexpr std::string_view kWorkDirKey = "RepertoireManip";
constexpr std::string_view kLogNameKey = "currentfile";
// The same value under the spelling some earlier runs used.
constexpr std::string_view kLogNameKeyAlt = "currentFile";
constexpr std::string_view kSequenceFolderKey = "RepertoireSequences";

// These are the six ASCII white-space characters; a byte above 127 is never treated as space.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// An unset variable reads as empty, so callers treat unset and empty alike.
std::string EnvironmentText(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// The digits of an escape \x... (hexadecimal) or \0... (octal) from `pos`.
char32_t EscapedCode(std::string_view raw, std::size_t &pos, int base, std::size_t most) {
  char32_t code = 0;
  for (std::size_t n = 0; n < most && pos < raw.size(); ++n, ++pos) {
    const char c = raw[pos];
    const int digit = c >= '0' && c <= '9'                 ? c - '0'
                      : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                           : -1;
    if (digit < 0 || digit >= base)
      break;
    code = code * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
  }
  return code;
}

// A value as QSettings writes it: parts in quotes keep their spaces, ";" or
// "," and backslash escapes (\" \\ \t \n \x41 \101 ...) stand for one
// character anywhere; ";" outside quotes starts a comment. A "," outside
// quotes makes a list, returned as written.
std::string ValueText(std::string_view raw) {
  // Example: the raw text  "a;b";x  gives a;b, because the first ';' lies inside quotes and the
  // second one starts a comment.
  raw = Trimmed(raw);
  std::string text;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i++];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i < raw.size()) {
      const char e = raw[i++];
      switch (e) {
      case 'a': text += '\a'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'v': text += '\v'; break;
      case 'x': AppendUtf8(text, EscapedCode(raw, i, 16, 4)); break;
      default:
        if (e >= '0' && e <= '7') {
          // Steps back so that the first octal digit counts among the three; for example, \101
          // gives 65.
          --i;
          AppendUtf8(text, EscapedCode(raw, i, 8, 3));
        } else {
          text += e;
        }
      }
    } else if (!quoted && c == ';') {
      break;
    } else if (!quoted && c == ',') {
      // A list is returned from the trimmed raw text with its quotes and escapes intact.
      return std::string(raw);
    } else {
      text += c;
    }
  }
  return text;
}

} // namespace

// If XDG_CONFIG_HOME is unset, this falls back to HOME/.config. With HOME=/home/u this gives
// /home/u/.config/QRT_programs.conf and then /etc/xdg/QRT_programs.conf.
std::vector<std::string> OrganisationSettingsFiles() {
  std::string userFolder = EnvironmentText("XDG_CONFIG_HOME");
  if (userFolder.empty())
    userFolder = EnvironmentText("HOME") + "/.config";
  return {userFolder + "/" + std::string(kFileName), "/etc/xdg/" + std::string(kFileName)};
}

// A missing or unreadable file makes the first getline fail, which gives nullopt. Keys are
// compared exactly, with case, and the first matching line wins.
std::optional<std::string> ReadGeneralSetting(const std::string &file, std::string_view key) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool general = true; // keys before any section belong to [General]
  while (std::getline(in, line)) {
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == ';' || text.front() == '#')
      continue;
    if (text.front() == '[') {
      // Only the exact header [General] restores lookups; the keys of any other section are
      // skipped until it appears.
      general = text == "[General]";
      continue;
    }
    const std::size_t equals = text.find('=');
    if (general && equals != std::string_view::npos && Trimmed(text.substr(0, equals)) == key)
      return ValueText(text.substr(equals + 1));
  }
  return std::nullopt;
}

// The per-user file takes precedence over the system file, key by key.
std::optional<std::string> StoredSettingText(std::string_view key) {
  for (const std::string &file : OrganisationSettingsFiles())
    if (auto value = ReadGeneralSetting(file, key))
      return value;
  return std::nullopt;
}

std::optional<std::string> StoredTextSetting(std::string_view key) {
  std::optional<std::string> text = StoredSettingText(key);
  // QSettings doubles the "@" that starts a text, to tell it from the "@Type(...)"
  // of the values of other types; an invalid value reads as an empty text.
  if (text && text->starts_with("@@"))
    text->erase(0, 1);
  else if (text && *text == "@Invalid()")
    text->clear();
  return text;
}

std::string DefaultWorkDir() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  // If the current directory cannot be read, the result is "./MyData".
  return (ec ? std::string(".") : here.generic_string()) + "/MyData";
}

LogSettings ReadLogSettingsFile() {
  LogSettings out;
  std::optional<std::string> dir = StoredTextSetting(kWorkDirKey);
  out.workDir = dir ? std::move(*dir) : DefaultWorkDir();
  // "currentfile" is preferred, and "currentFile" is read only when it is absent from both files.
  std::optional<std::string> name = StoredTextSetting(kLogNameKey);
  if (!name)
    name = StoredTextSetting(kLogNameKeyAlt);
  out.logName = name ? std::move(*name) : kDefaultLogName;
  return out;
}

std::optional<std::string> StoredSequenceFolder() { return StoredTextSetting(kSequenceFolderKey); }

// An override replaces the stored value even when it is an empty text.
std::string ApplyLogSettings(std::optional<std::string> workdirOverride,
                             std::optional<std::string> logOverride) {
  LogSettings run = ReadLogSettingsFile();
  if (workdirOverride)
    run.workDir = std::move(*workdirOverride);
  if (logOverride)
    run.logName = std::move(*logOverride);
  OpenLog(run.workDir, run.logName);
  return LogPath();
}

// Example: " +512 " gives 512000000 bytes; "0", "-3", "12MB" and "" give 0. The '+' is stripped
// because from_chars rejects it, so "++5" still fails.
std::size_t MemoryBudgetFromText(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  long long megabytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megabytes);
  if (error != std::errc() || end != text.data() + text.size() || megabytes <= 0)
    return 0;
  constexpr std::size_t kMega = 1000000;
  const auto mb = static_cast<std::size_t>(megabytes);
  // A product that would overflow is clamped to the largest size_t.
  return mb > std::numeric_limits<std::size_t>::max() / kMega
             ? std::numeric_limits<std::size_t>::max()
             : mb * kMega;
}

std::size_t ApplyMemoryBudgetFromSettingsFile() {
  // Uses the raw text without the "@@" handling, and passes 0 on to SetMemoryBudget when the key
  // is absent.
  const auto text = StoredSettingText(kMemoryBudgetKey);
  SetMemoryBudget(text ? MemoryBudgetFromText(*text) : 0);
  return MemoryBudget();
}

} // namespace dravone::settings
