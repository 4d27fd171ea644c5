/*
 * Holds spectra in 999 slots numbered from 1 and looks names up by a linear scan with A-Z-only
 * case folding. Creating, copying or adopting a spectrum first frees the first slot holding that
 * name, then fills the lowest empty slot, so a name created again replaces its earlier spectrum.
 * AddPoint writes points one after another along the first axis at the spectrum's cursor, carrying
 * into the second axis. Three function-local static workspaces serve dimensions 1 to 3.
 */
#include "model/spectlist.h"

#include <limits>
#include <utility>

namespace dravone {

namespace {
char foldAZ(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
} // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t n = 0; n < a.size(); ++n)
    if (foldAZ(a[n]) != foldAZ(b[n]))
      return false;
  return true;
}

int spectlist::IndexOf(std::string_view name) const {
  for (int n = 0; n < kSlots; ++n)
    if (slots_[n] && SameName(slots_[n]->nom, name))
      return n + 1;
  return -1;
}

int spectlist::NewSpectre(std::string_view name, int nx, int ny, int nz) {
  // Freeing the old spectrum first releases its points before the new grid is allocated, and gives
  // a full workspace a slot to reuse.
  FreeSlot(IndexOf(name));
  for (int n = 0; n < kSlots; ++n) {
    if (slots_[n])
      continue;
    auto s = std::make_unique<spectre>();
    s->nom = std::string(name);
    s->ResetGrid(nx, ny, nz);
    slots_[n] = std::move(s);
    return n + 1;
  }
  return -1;
}

void spectlist::CopySpectre(const spectre &source) {
  const int n = NewSpectre(source.nom, source.nx(), source.ny(), source.nz());
  // A full workspace drops the copy silently.
  if (n < 1)
    return;
  spectre &s = *slot(n);
  s.com = source.com;
  s.typX = source.typX;
  s.typY = source.typY;
  s.typZ = source.typZ;
  s.curI = source.curI;
  s.curJ = source.curJ;
  s.curK = source.curK;
  s.moniteur = source.moniteur;
  std::copy(source.points().begin(), source.points().end(), s.points().begin());
  s.params = source.params;
}

void spectlist::AdoptSpectre(spectre &&source) {
  FreeSlot(IndexOf(source.nom));
  for (auto &slot : slots_)
    if (!slot) {
      // std::exchange leaves source as a default spectrum; when every slot is full nothing is
      // moved and source keeps its points.
      slot = std::make_unique<spectre>(std::exchange(source, spectre{}));
      return;
    }
}

void spectlist::FreeSlot(int n) {
  // A -1 from a failed IndexOf falls outside the range and frees nothing.
  if (n >= 1 && n <= kSlots)
    slots_[n - 1].reset();
}

void spectlist::DeleteSpectre(std::string_view name) { FreeSlot(IndexOf(name)); }

void spectlist::ClearSpectre(std::string_view name) {
  if (spectre *s = find(name))
    s->Reset();
}

void spectlist::AddPoint(std::string_view name, double x, double y, double z, double val,
                         double mon) {
  spectre *s = find(name);
  if (!s)
    return;
  // A cursor read from a file may hold any value: it moves without
  // overflowing and is never written through outside the grid.
  if (s->curI < s->nx() - 1) {
    ++s->curI;
  } else {
    if (s->curJ < std::numeric_limits<int>::max())
      ++s->curJ;
    if (s->curJ >= s->ny() - 1)
      return;
    s->curI = 0;
  }
  if (s->curI < 0 || s->curI >= s->nx() || s->curJ < 0 || s->curJ >= s->ny() || s->curK < 0 ||
      s->curK >= s->nz())
    return;
  s->at(s->curI, s->curJ, s->curK) = specpoint{mon, x, y, z, val};
}

spectre *spectlist::slot(int n) { return (n >= 1 && n <= kSlots) ? slots_[n - 1].get() : nullptr; }

const spectre *spectlist::slot(int n) const {
  return (n >= 1 && n <= kSlots) ? slots_[n - 1].get() : nullptr;
}

int spectlist::count() const {
  int c = 0;
  for (const auto &s : slots_)
    c += s ? 1 : 0;
  return c;
}

void spectlist::clear() {
  for (auto &s : slots_)
    s.reset();
}

spectlist &Workspace1D() {
  // Function-local statics, each built on its first call.
  static spectlist w;
  return w;
}
spectlist &Workspace2D() {
  static spectlist w;
  return w;
}
spectlist &Workspace3D() {
  static spectlist w;
  return w;
}

spectlist *Workspace(int dimension) {
  switch (dimension) {
  case 1: return &Workspace1D();
  case 2: return &Workspace2D();
  case 3: return &Workspace3D();
  default: return nullptr;
  }
}

} // namespace dravone
