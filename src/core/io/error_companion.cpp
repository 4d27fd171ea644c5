#include "io/error_companion.h"

#include "io/file_access.h"

namespace dravone {

spectre UnwrittenErrorCompanion(const spectre &main) {
  spectre e;
  e.nom = main.nom + std::string(kErrorSuffix);
  e.com = main.com;
  e.typX = main.typX;
  e.typY = main.typY;
  e.typZ = main.typZ;
  e.AllocateGrid(main.nx(), main.ny(), main.nz());
  return e;
}

spectre ErrorCompanion(const spectre &main, std::span<const double> errors) {
  spectre e = UnwrittenErrorCompanion(main);
  std::span<specpoint> out = e.points();
  std::span<const specpoint> in = main.points();
  for (std::size_t n = 0; n < out.size(); ++n)
    out[n] = specpoint{1.0, in[n].x, in[n].y, in[n].z, n < errors.size() ? errors[n] : 0.0};
  return e;
}

std::vector<int> PublishWithErrors(spectlist &ws, spectre &&main, std::optional<spectre> &&errors,
                                   const std::string &file) {
  int fresh = ws.IndexOf(main.nom) < 0 ? 1 : 0;
  if (errors && ws.IndexOf(errors->nom) < 0)
    ++fresh;
  if (ws.count() + fresh > spectlist::kSlots)
    throw FileError(file, "the workspace is full");
  std::vector<int> slots{Publish(ws, std::move(main), file)};
  if (errors)
    slots.push_back(Publish(ws, std::move(*errors), file));
  return slots;
}

} // namespace dravone
