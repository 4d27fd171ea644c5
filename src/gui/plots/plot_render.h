#pragma once
// Quick-look pictures of spectrum files, drawn by the plot windows' own code
// without showing them: automatic reductions leave one beside each result.

#include <optional>
#include <string>

namespace dravone::gui {

struct PictureOptions {
  std::string from; // format name; empty: guessed from the input's extension
  bool logX = false;
  bool logY = false;
  // Picture size; 0 x 0: 800 x 600 for a curve, the map's own resolution
  // (with its colour scale) for an image.
  int width = 0;
  int height = 0;
  // Images: palette (number 0..7 or name, "Red" as the 2D window starts),
  // logarithmic Z, and Z limits (automatic when not given).
  std::string palette = "Red";
  bool logZ = false;
  std::optional<double> zmin, zmax;
};

// Reads `input` with the format table and writes a picture of its first 1D
// or 2D spectrum to `output` (".png", ".pdf" or ".svg"): a curve drawn as
// curve A of the 1D plot window, an image as the 2D plot window paints it
// (first z plane, no cursor lines). Throws std::runtime_error with a message
// for the user. Needs a QApplication.
void RenderSpectrumFile(const std::string &input, const std::string &output,
                        const PictureOptions &options);

} // namespace dravone::gui
