/*
 * Builds companion spectra that hold one value per point of a main spectrum, finds them again by
 * name suffix, and publishes a main spectrum together with its companions. UnwrittenErrorCompanion
 * copies the name, comment and axis types and allocates the grid. Companion fills each point from
 * it. PublishWithCompanions counts the names that would be new and throws before any Publish call
 * when the workspace would overflow.
 */
#include "io/error_companion.h"

#include <stdexcept>
#include <utility>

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

spectre Companion(const spectre &main, std::span<const double> values, std::string_view suffix) {
  spectre e = UnwrittenErrorCompanion(main);
  e.nom = main.nom + std::string(suffix);
  std::span<specpoint> out = e.points();
  std::span<const specpoint> in = main.points();
  for (std::size_t n = 0; n < out.size(); ++n)
    out[n] = specpoint{1.0, in[n].x, in[n].y, in[n].z, n < values.size() ? values[n] : 0.0};
  return e;
}

spectre ErrorCompanion(const spectre &main, std::span<const double> errors) {
  return Companion(main, errors, kErrorSuffix);
}

const spectre *FindCompanion(const spectlist &ws, const spectre &main, std::string_view suffix) {
  const std::string name = main.nom + std::string(suffix);
  const spectre *c = ws.find(name);
  if (!c)
    return nullptr;
  // A companion of the right name but another grid is refused rather than returned.
  if (c->nx() != main.nx() || c->ny() != main.ny() || c->nz() != main.nz())
    throw std::runtime_error("The spectrum \"" + name + "\" does not have the grid of \"" +
                             main.nom + "\"");
  return c;
}

spectre *FindCompanion(spectlist &ws, const spectre &main, std::string_view suffix) {
  // The search is done once in the const overload; the cast only lifts const from a result found
  // in a non-const workspace.
  return const_cast<spectre *>(FindCompanion(std::as_const(ws), main, suffix));
}

std::vector<int> PublishWithCompanions(spectlist &ws, spectre &&main,
                                       std::vector<spectre> &&companions, const std::string &file) {
  // main counts as new only when its name is absent; names already present add nothing to the
  // count.
  int fresh = ws.IndexOf(main.nom) < 0 ? 1 : 0;
  for (const spectre &c : companions)
    if (ws.IndexOf(c.nom) < 0)
      ++fresh;
  if (ws.count() + fresh > spectlist::kSlots)
    throw FileError(file, "the workspace is full");
  std::vector<int> slots{Publish(ws, std::move(main), file)};
  for (spectre &c : companions)
    slots.push_back(Publish(ws, std::move(c), file));
  return slots;
}

std::vector<int> PublishWithErrors(spectlist &ws, spectre &&main, std::optional<spectre> &&errors,
                                   const std::string &file) {
  std::vector<spectre> companions;
  if (errors)
    companions.push_back(std::move(*errors));
  return PublishWithCompanions(ws, std::move(main), std::move(companions), file);
}

} // namespace dravone
