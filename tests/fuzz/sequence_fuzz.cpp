// Sequence text: preparation of arbitrary programs, execution of lines that
// call no command with arguments (those could write files), and argument
// cutting of arbitrary argument texts through a command that only records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_setup.h"
#include "interp/runner.h"

namespace {

struct QuietHost : dravone::RunnerHost {};

void Record(dravone::Runner &, const dravone::CommandArgs &a) {
  volatile std::size_t total = 0;
  for (int i = 1; i <= dravone::CommandArgs::kMaxArgs; ++i)
    total = total + a.text(i).size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static QuietHost host;
  static dravone::Runner *run = [] {
    dravone::SetSequenceFolder("/nonexistent-dravone-fuzz-folder");
    auto *r = new dravone::Runner(&host);
    r->Commands().Add("zzprobe", Record);
    return r;
  }();
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  // Arguments of a recording command.
  try {
    run->CallCommand("zzprobe[" + std::string(text) + "];", 0);
  } catch (const std::exception &) {
  }

  if (text.find('[') != std::string_view::npos)
    return 0;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size() && lines.size() < 64) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  run->SourceLines() = lines;
  try {
    run->Prepare();
  } catch (const std::exception &) {
    return 0;
  }
  // A bounded number of steps: programs may loop for ever.
  run->Start();
  for (int step = 0; step < 200 && run->Running(); ++step) {
    try {
      run->Tick();
    } catch (const std::exception &) {
      run->Continue();
      break;
    }
  }
  return 0;
}
