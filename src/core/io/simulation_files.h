#pragma once
// Maps written by simulation programs and general tools. Each reader takes a
// file and a spectrum name, checks the whole input, then creates its spectra
// in the 2D workspace (3D for LoadOvf3D) and returns their slots. Failures are
// FileErrors naming the file, raised before any spectrum is created.

#include <string>
#include <string_view>
#include <vector>

#include "io/file_error.h"

namespace dravone {

int LoadTrvnCalc(const std::string& file, std::string_view name);
int LoadMatlabAscii(const std::string& file, std::string_view name);
int LoadFreeXyz(const std::string& file, std::string_view name);
int LoadXyzColumns(const std::string& file, std::string_view name);
int LoadSurferGrd(const std::string& file, std::string_view name);

// name + "_SAS", "_IF", "_SF".
std::vector<int> LoadIsGisaxs(const std::string& file, std::string_view name);

// OOMMF vector fields, text or binary (4 or 8 byte) data: name + "_M", "_Mx",
// "_My", "_Mz". Lengths are converted from metres to nanometres.
std::vector<int> LoadOvf2D(const std::string& file, std::string_view name);
std::vector<int> LoadOvf3D(const std::string& file, std::string_view name);

} // namespace dravone
