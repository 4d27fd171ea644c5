#pragma once
// Publishing the results of operations: the command routines and the windows
// look spectra up by name, hand them to an operation and put what it returns
// into a workspace.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/spectlist.h"

namespace dravone {

// Moves a finished spectrum into `ws` under its own name, replacing any
// spectrum of that name as NewSpectre does; returns its slot. Throws when the
// workspace has no free slot.
inline int PublishSpectrum(spectlist &ws, spectre &&s) {
  const int n = ws.NewSpectre(s.nom, 0, 0, 0);
  if (n < 1)
    throw std::runtime_error("The workspace is full: cannot create " + s.nom);
  std::string name = std::move(ws.slot(n)->nom);
  *ws.slot(n) = std::move(s);
  ws.slot(n)->nom = std::move(name);
  return n;
}

// Puts a result into `ws` as the updating operations do: an existing
// spectrum of that name is replaced in place keeping its name, comment,
// parameters and cursor; otherwise the result is published as it is.
inline int UpdateSpectrum(spectlist &ws, spectre &&s) {
  const int n = ws.IndexOf(s.nom);
  spectre *old = ws.slot(n);
  if (old == nullptr)
    return PublishSpectrum(ws, std::move(s));
  s.nom = std::move(old->nom);
  s.com = std::move(old->com);
  s.params = std::move(old->params);
  s.curI = old->curI;
  s.curJ = old->curJ;
  s.curK = old->curK;
  *old = std::move(s);
  return n;
}

// Publishes a result when the operation gave one; false otherwise.
inline bool PublishSpectrum(spectlist &ws, std::optional<spectre> &&s) {
  if (!s)
    return false;
  PublishSpectrum(ws, std::move(*s));
  return true;
}

} // namespace dravone
