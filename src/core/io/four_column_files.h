#pragma once
// Four-column volume files written by the 2D plot window's users: a comment
// line, the three sizes Nx, Ny, Nz on one line each, then one line per point
// with x, y, z and val, the third index fastest and the first slowest.

#include <string>
#include <string_view>

#include "io/file_error.h"
#include "model/spectlist.h"

namespace dravone {

// The volume is always named "data3D".
inline constexpr std::string_view kFourColumnVolumeName = "data3D";

// Reads the file into `ws` as "data3D" with the file's comment and no
// parameters, replacing any spectrum of that name; returns its slot. The
// whole file is checked first: a FileError naming the file (and nothing
// changed) when it is short, its sizes are not integers, describe more than
// the file can hold or exceed the memory budget, or a line lacks a number.
int LoadFourColumns(const std::string &file, spectlist &ws = Workspace3D());

} // namespace dravone
