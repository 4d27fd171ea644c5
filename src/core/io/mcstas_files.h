#pragma once
// McStas and McXtrace 2D monitor files ("# type: array_2d(nx, ny)").
//
// After the "#" header come up to three blocks of ny lines of nx numbers:
// the intensity ("# Data ... I:"), its error ("# Errors ... I_err:") and the
// event counts ("# Events ... N:"); line j of a block is the row y_j, its
// column i the bin x_i. "# xylimits: xmin xmax ymin ymax" are the outer edges
// of the bins, so point (i, j) lies at the bin centre
//   x = xmin + (i + 0.5) (xmax - xmin) / nx,  y = ymin + (j + 0.5) (ymax - ymin) / ny.
// The spectrum's val is the intensity and mon the events (1 without an N
// block); the errors go to the companion spectrum name + "_err". The title,
// x and y labels become com, typX and typY, and each instrument parameter
// "# Param: name=value" with a numeric value a named parameter. When the
// header lists its variables ("# variables: I I_err N"), every listed block
// must be complete.

#include <string>
#include <string_view>
#include <vector>

#include "io/file_error.h"

namespace dravone {

// Reads the monitor into the 2D workspace; returns the slots of the spectrum
// and, when the file holds errors, of its "_err" companion.
std::vector<int> LoadMcStas2D(const std::string &file, std::string_view name);

// True when the file's header announces a 2D monitor ("# type: array_2d").
bool IsMcStas2DFile(const std::string &file);

} // namespace dravone
