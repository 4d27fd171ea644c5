/*
 * Sends each warning to the stored sink when one is set, else logs it; both functions share that
 * sink.
 */
#include "model/warning.h"

#include <string>

#include "model/log.h"

namespace dravone {

namespace {
WarningSink &sink() {
  // Built on first use, so Warn works before any sink is installed.
  static WarningSink s;
  return s;
}
} // namespace

void Warn(std::string_view message) {
  if (sink()) {
    sink()(message);
    return;
  }
  LogLine("!! " + std::string(message));
}

void SetWarningSink(WarningSink s) { sink() = std::move(s); }

} // namespace dravone
