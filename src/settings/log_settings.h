#pragma once
// The persisted log settings, in the per-user settings store of the
// organisation "QRT_programs": "RepertoireManip" (working directory, no
// trailing separator) and "currentfile" (log name, no folder, no extension).

// LogSettings, DefaultWorkDir and ApplyLogSettings (which reads the file
// without Qt) come from settings_file.h.

#include <string>

#include "settings_file.h"

namespace dravone::settings {

// The stored values, or the defaults for those absent; nothing is written.
LogSettings ReadLogSettings();
// As ReadLogSettings, but first stores the defaults of the absent values.
LogSettings LoadLogSettings();

void StoreWorkDir(const std::string &dir);
void StoreLogName(const std::string &name);

} // namespace dravone::settings
