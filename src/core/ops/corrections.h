#pragma once
// Detector corrections and peak tools: spot-centre searches in binary images
// (a pixel is set when its value is exactly 1), corrections of raw images of
// the 128 x 128 area detector, the Kratky transform, time-of-flight channel
// axes, a calibration grid, gridding of (h, k, l, intensity) lines and the
// SPN text image reader.
//
// A missing source makes an operation do nothing and return false; an empty
// source (no point along an axis) and a result beyond the memory budget are
// refused with a "!! " log line. Inputs beyond what an operation can hold
// (too many spots, images too small, a shift out of range, a grid period of
// 0, an unreadable file) raise std::runtime_error before any result is
// written.

#include <string>
#include <string_view>

namespace dravone {

// Centres by repeated peeling of the spots of a binary image of Workspace2D.
bool FindCentres(std::string_view source, std::string_view result);
// Centres of the set pixels gathered in 11 x 11 windows; leaves "auxB".
bool FindCentres2(std::string_view source, std::string_view result);
// Centres of the 8-connected components not touching the border; also
// writes "auxB", "Histogramme" (summed shapes), "P" (summed power spectra,
// zero frequency at (128, 128), cleared) and source + "_hist" in Workspace1D
// (number of components by size).
bool FindCentres3(std::string_view source, std::string_view result);

// Columns 0 ... 63 moved up by one row, into source + "c".
bool CorrectionDetecteur(std::string_view source);
// The first 128 x 128 pixels divided by 2^24, into source + "cc".
bool CorrectionDetecteur2(std::string_view source);
// As CorrectionDetecteur2 with the columns moved left by k (0 ... 126).
bool Correct3(std::string_view source, int k);

// x^2 times the values, into source + "k".
bool Kratky(std::string_view source);
// x := (i*a + b) * 0.00059 in place.
bool SetTOFaxisLambda(std::string_view name, double a, double b, std::string_view type);
// Q curve source + "_Q" of the channel axis at the angle theta (degrees), in
// reverse order; its typX is the angle's argument text.
bool SetTOFaxisQz(std::string_view name, double a, double b, double theta,
                  std::string_view thetaText);

// Image of lines every px along x and every py along y.
void Grid(std::string_view name, double x0, double dx, double x1, double px, double y0, double dy,
          double y1, double py);

// Mean intensity of the lines of a text file on an (h, k, l) grid into
// result, and its distance-weighted neighbour sum into result + "r" (both in
// Workspace3D). A cell that no line reaches holds 0 with monitor 0.
void Remap_HKL_7K3(const std::string &file, double hmin, double hmax, double kmin, double kmax,
                   double lmin, double lmax, double step, int radius, std::string_view result);

// 2048 x 256 image from a text file: two header lines, then one line per
// column holding its values from the top row down. Missing values stay 0.
void Read_SPN(const std::string &file, std::string_view name);

} // namespace dravone
