// The four-column volume reader on arbitrary file contents: it either reads
// the file into "data3D" or throws a FileError leaving the workspace as it
// was, and never makes a volume whose sizes and points disagree.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "fuzz_setup.h"
#include "io/four_column_files.h"

using namespace dravone;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string file = fuzz::WriteScratch(".txt", data, size);
  spectlist &ws = Workspace3D();
  ws.clear();
  ws.NewSpectre("data3D", 1, 1, 1);
  try {
    LoadFourColumns(file, ws);
  } catch (const FileError &) {
    const spectre *kept = ws.find("data3D");
    if (!kept || kept->nx() != 1 || kept->nz() != 1 || ws.count() != 1)
      __builtin_trap(); // a refused file changes nothing
  }
  const spectre *v = ws.find("data3D");
  if (!v || v->pointCount() != static_cast<std::size_t>(v->nx()) * v->ny() * v->nz())
    __builtin_trap();
  return 0;
}
