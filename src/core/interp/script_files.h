#pragma once
// File names in sequence commands.

#include <string>
#include <string_view>

namespace dravone {

// A file name as a sequence command uses it: a relative name is taken in the
// working directory (when one is set), an absolute one as is.
std::string ScriptPath(std::string_view file);

} // namespace dravone
