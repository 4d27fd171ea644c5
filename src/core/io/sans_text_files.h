#pragma once
// Text files of small-angle scattering reductions and instruments:
//  - NIST (and ANSTO) text: a header opened by a "FILE: ... CREATED: ..."
//    line, whose label lines ("MON CNT   LAMBDA(A)   DET_DIST(m) ...", labels
//    two or more spaces apart) are each followed by a line of their values,
//    then the data. The data are one of
//      * the raw detector image, one count per line, written by row from
//        Y = 1 with X = 1..nx: a 2D spectrum with x, y the pixel numbers
//        (from 1), its size from "PIXELS(X) PIXELS(Y)" or else a square;
//      * Qx, Qy, I columns (the header names "Qx"), in rows of increasing Qx:
//        a 2D spectrum whose every point keeps its own Qx, Qy (a detector's
//        Q grid is not exactly regular);
//      * the reduced I(Q) of ".ABS" files: Q, I, dI and further columns, a
//        1D spectrum.
//    Header values become named parameters in the file's own units:
//    "MON CNT" -> "monitor" (and the spectrum's moniteur), "BCENT(X,Y)" ->
//    "beam_x", "beam_y", "PIXELS(X)" -> "pixels_x", "PIXELSIZE X (mm)" ->
//    "pixelsize_x"; other labels lose their unit in parentheses and become
//    lower case with "_" for spaces and other signs ("DET_DIST(m)" ->
//    "det_dist", "DL/L" -> "dl_l"). The wavelength, in angstrom in these
//    files ("LAMBDA(A)" or "LAMBDA"), becomes "lambda" in nm. The geometry is stored again as the
//    small-angle sum names it in its result, so that a sum can take it from the image: "X0", "Y0"
//    the beam centre in pixel indexes from 0 (the file numbers pixels from 1), "dist Ech/detect"
//    and "delta" the distance and the pixel size (along X) in mm. These and "lambda" are the
//    first parameters, the header's values follow in its order: a format that keeps fewer
//    parameters than a raw image has (grid files keep 21 of its 22) loses the file's last ones.
//    Values that are not numbers (the detector type) are not kept.
//  - ISIS COLETTE text: a title line, a line of ranges ("Wav 2.20 > 10.00 Phi
//    ... Rad ... Scaled* 0.970" -> "wav_min", "wav_max", ..., "scaled"), a
//    line whose first integer is the point count, one more line, the line of
//    the column count and Fortran format ("3 (F12.5,2E16.6)"), then the
//    points: Q, I, dI.
//  - plain columns: Q, I and optionally dI, one point per line ("#" lines
//    and blank lines skipped).
//  - Qx, Qy, I, dI columns after free header lines: the points, in any
//    order, must fill a regular grid (distinct Qx and Qy values, equal within
//    a relative 1e-9), which becomes a 2D spectrum with those axes.
// The errors dI go to the companion spectrum name + "_err" (see
// error_companion.h). Q, Qx and Qy are in inverse angstrom in all these
// layouts: the Q axes are tagged "1/A" (see q_units.h). Each reader checks the whole file before it
// creates a spectrum; a short, truncated or malformed file is a FileError naming it, and a value or
// data line holding a number with a decimal comma
// ("0,01943 0,3979", see DecimalCommaField) one naming the file and the line.
// The plain-column and Qx-Qy readers refuse a file whose "#" or header lines
// name another format (an OOMMF vector field, a McStas monitor).

#include <string>
#include <string_view>
#include <vector>

#include "io/file_error.h"
#include "io/formats.h"

namespace dravone {

// NIST text: the raw image or the Qx-Qy columns (2D) or the ".ABS" I(Q) (1D).
std::vector<LoadedSpectrum> LoadNistSans(const std::string &file, const std::string &name);
// ISIS COLETTE I(Q) into the 1D workspace.
std::vector<LoadedSpectrum> LoadColette(const std::string &file, const std::string &name);
// Plain Q, I [, dI] columns into the 1D workspace.
std::vector<LoadedSpectrum> LoadColumns1D(const std::string &file, const std::string &name);
// Qx, Qy, I [, dI] columns gathered into a regular grid in the 2D workspace.
std::vector<LoadedSpectrum> LoadQxQyColumns(const std::string &file, const std::string &name);

// Content tests used to choose a reader: each looks at the file's first lines only.
bool LooksLikeNistSans(const std::string &file);
bool LooksLikeColette(const std::string &file);
// Plain numeric columns from the first line (or after "#" lines): their count, or 0.
int PlainColumnCount(const std::string &file);
// Free header lines naming "Qx" and "Qy", then columns of at least three numbers.
bool LooksLikeQxQyColumns(const std::string &file);

} // namespace dravone
