#pragma once
// Quick-look pictures of spectrum files, drawn by the plot windows' own code
// without showing them: automatic reductions leave one beside each result.

#include <string>

namespace dravone::gui {

struct PictureOptions {
  std::string from; // format name; empty: guessed from the input's extension
  bool logX = false;
  bool logY = false;
  int width = 800;
  int height = 600;
};

// Reads `input` with the format table and writes a picture of its first 1D
// spectrum, drawn as curve A of the 1D plot window, to `output` (".png",
// ".pdf" or ".svg"). Throws std::runtime_error with a message for the user.
// Needs a QApplication.
void RenderSpectrumFile(const std::string &input, const std::string &output,
                        const PictureOptions &options);

} // namespace dravone::gui
