/*
 * Reads a four-column volume text file (a comment line, three integer sizes, then one point line
 * per grid point) into a new spectrum and publishes it into the workspace. The sizes are checked
 * against the grid limits and against the file's length before any spectrum is allocated. The
 * point lines are then streamed in batches straight into the spectrum's points, in storage order.
 * Any exception is rethrown with the file's name attached.
 */
#include "io/four_column_files.h"

#include <span>

#include "io/code_page.h"
#include "io/file_access.h"
#include "io/text.h"

namespace dravone {

namespace {

// Shortest point line: "0 0 0 0" and its line end.
constexpr std::uintmax_t kMinPointLine = 8;

// Takes the next required line, which must parse whole as an integer; otherwise f.fail reports the
// line, naming it by `what`.
long long needSize(TextFile &f, std::string_view what) {
  long long n = 0;
  if (!ParseWholeInt(f.need(what), n))
    f.fail(std::string(what) + " is not an integer");
  return n;
}

} // namespace

int LoadFourColumns(const std::string &file, spectlist &ws) try {
  TextFile f(file);
  const std::string comment = f.need("the comment line");
  const long long nx = needSize(f, "the x size");
  const long long ny = needSize(f, "the y size");
  const long long nz = needSize(f, "the third size");
  CheckGridSize(file, nx, ny, nz);
  // Each point line needs at least kMinPointLine bytes, so a 10 x 10 x 10 grid needs at least 8000
  // bytes of point lines; a file too short for its sizes is refused before memory is allocated.
  CheckDataFits(file, static_cast<std::uintmax_t>(nx * ny * nz), kMinPointLine, "point lines");
  spectre s = MakeSpectrum(kFourColumnVolumeName, static_cast<int>(nx), static_cast<int>(ny),
                           static_cast<int>(nz));
  s.com = TextFromFile(comment);
  // Lines run i outer, k innermost: the order of the point block.
  const std::span<specpoint> points = s.points();
  // The callback receives `count` rows starting at point `first`. Each row's values begin
  // kMaxRowColumns doubles after the previous row's, so `v` is advanced by that stride rather than
  // by 4.
  f.readRows(points.size(), {4, 4}, "all point lines",
             [points](std::size_t first, std::size_t count, const double *v) {
               for (specpoint &p : points.subspan(first, count)) {
                 p.x = v[0];
                 p.y = v[1];
                 p.z = v[2];
                 p.val = v[3];
                 v += kMaxRowColumns;
               }
             });
  // Publishing is the last step, so a failure on any earlier line leaves the workspace unchanged.
  return Publish(ws, std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

} // namespace dravone
