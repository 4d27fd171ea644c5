// OOMMF vector fields, text and binary data, read as 2D and as 3D.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "fuzz_setup.h"
#include "io/simulation_files.h"
#include "model/spectlist.h"

using namespace dravone;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string file = fuzz::WriteScratch(".ovf", data, size);
  for (auto load : {LoadOvf2D, LoadOvf3D}) {
    try {
      load(file, "FUZZ");
    } catch (const FileError &) {
    }
  }
  Workspace2D().clear();
  Workspace3D().clear();
  return 0;
}
