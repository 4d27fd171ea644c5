// Small-angle and McStas text readers, and the choice of a reader by content.
// The first byte picks the reader.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "fuzz_setup.h"
#include "io/bsl_files.h"
#include "io/formats.h"
#include "io/mcstas_files.h"
#include "io/sans_text_files.h"
#include "model/spectlist.h"

using namespace dravone;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  const int reader = data[0] % 7;
  const std::string file = fuzz::WriteScratch(".txt", data + 1, size - 1);
  try {
    switch (reader) {
    case 0: LoadMcStas2D(file, "FUZZ"); break;
    case 1: LoadNistSans(file, "FUZZ"); break;
    case 2: LoadColette(file, "FUZZ"); break;
    case 3: LoadColumns1D(file, "FUZZ"); break;
    case 4: LoadQxQyColumns(file, "FUZZ"); break;
    case 5: LoadBsl(file, "FUZZ"); break; // data files named in it are not there, or are /tmp files
    case 6: ReadWithFormat(ChooseReader(file), file, "FUZZ"); break;
    }
  } catch (const FileError &) {
  } catch (const std::runtime_error &) {
    // the NeXus reader reports damaged files this way
  }
  Workspace1D().clear();
  Workspace2D().clear();
  Workspace3D().clear();
  return 0;
}
