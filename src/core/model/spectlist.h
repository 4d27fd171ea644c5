#pragma once
// A workspace: 999 numbered slots, each empty or owning one spectrum, found by name.

#include <array>
#include <memory>
#include <string_view>

#include "model/spectre.h"

namespace dravone {

class spectlist {
public:
  static constexpr int kSlots = 999;

  spectlist() = default;
  spectlist(const spectlist &) = delete;
  spectlist &operator=(const spectlist &) = delete;

  // First slot (1..999) whose name equals `name`, folding only A-Z; -1 if none.
  int IndexOf(std::string_view name) const;
  // Replaces the first spectrum of that name; -1 when the workspace is full.
  int NewSpectre(std::string_view name, int nx, int ny, int nz);
  // Publishes a copy of a free-standing spectrum under its own name.
  void CopySpectre(const spectre &source);
  // Publishes a free-standing spectrum under its own name, taking its points
  // instead of copying them (a large result is then held once, not twice).
  void AdoptSpectre(spectre &&source);
  void FreeSlot(int slot);
  void DeleteSpectre(std::string_view name);
  void ClearSpectre(std::string_view name);
  void AddPoint(std::string_view name, double x, double y, double z, double val, double mon);

  // Slot access: nullptr for an empty slot or one outside 1..999.
  spectre *slot(int n);
  const spectre *slot(int n) const;
  // Lookup by name: nullptr when absent.
  spectre *find(std::string_view name) { return slot(IndexOf(name)); }
  const spectre *find(std::string_view name) const { return slot(IndexOf(name)); }
  int count() const;
  // Frees every spectrum.
  void clear();

private:
  std::array<std::unique_ptr<spectre>, kSlots> slots_;
};

// Case-insensitive comparison folding only the letters A-Z.
bool SameName(std::string_view a, std::string_view b);

// The three global workspaces, selected also by dimension 1, 2 or 3.
spectlist &Workspace1D();
spectlist &Workspace2D();
spectlist &Workspace3D();
// Workspace of dimension 1, 2 or 3; nullptr for any other selector.
spectlist *Workspace(int dimension);

} // namespace dravone
