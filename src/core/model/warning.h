#pragma once
// Warnings that let a command go on ("X step sizes not compatible", "Spectra
// sizes are not compatible!", ...). The application installs a sink that shows
// each one in a box with an OK button; without a sink (dravone-batch, tests)
// each one becomes a "!! " line of the black-box log.

#include <functional>
#include <string_view>

namespace dravone {

using WarningSink = std::function<void(std::string_view message)>;

// Hands `message` to the installed sink, or logs "!! " + message when there is none.
void Warn(std::string_view message);

// Installs the sink (one at a time); an empty function returns to logging.
void SetWarningSink(WarningSink sink);

} // namespace dravone
