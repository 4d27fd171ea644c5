#include "io/four_column_files.h"

#include "io/code_page.h"
#include "io/file_access.h"
#include "io/text.h"

namespace dravone {

namespace {

// Shortest point line: "0 0 0 0" and its line end.
constexpr std::uintmax_t kMinPointLine = 8;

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
  CheckDataFits(file, static_cast<std::uintmax_t>(nx * ny * nz), kMinPointLine, "point lines");
  spectre s = MakeSpectrum(kFourColumnVolumeName, static_cast<int>(nx), static_cast<int>(ny),
                           static_cast<int>(nz));
  s.com = TextFromFile(comment);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        const std::string &line = f.need("all point lines");
        if (CountNumbers(line) < 4)
          f.fail("expected 4 numbers");
        const NumberLine v = ParseNumbers(line);
        specpoint &p = s.at(i, j, k);
        p.x = v[0];
        p.y = v[1];
        p.z = v[2];
        p.val = v[3];
      }
  return Publish(ws, std::move(s), file);
} catch (...) {
  RethrowNamingFile(file);
}

} // namespace dravone
