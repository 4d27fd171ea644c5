#pragma once
// Detector corrections and peak tools: spot-centre searches in binary images
// (a pixel is set when its value is exactly 1), corrections of raw images of
// the 128 x 128 area detector, the Kratky transform, time-of-flight channel
// axes, a calibration grid, gridding of (h, k, l, intensity) lines and the
// SPN text image reader.
//
// The operations take spectra and return free-standing results named as the
// commands name them, for the caller to publish (curves in Workspace1D,
// images in Workspace2D, volumes in Workspace3D). An empty source (no point
// along an axis) and a result beyond the memory budget are refused with a
// "!! " log line and give nothing. Inputs beyond what an operation can hold
// (too many spots, images too small, a shift out of range, a grid period of
// 0, an unreadable file) raise std::runtime_error before any result is
// written.

#include <optional>
#include <string>
#include <string_view>

#include "model/spectre.h"

namespace dravone {

// The images of a centre search, each present unless its size was refused.
struct CentreImages {
  std::optional<spectre> centres; // named as asked
  std::optional<spectre> peeled;  // "auxB", the source with its spots peeled
  std::optional<spectre> shapes;  // "Histogramme" (FindCentres3)
  std::optional<spectre> power;   // "P" (FindCentres3)
  std::optional<spectre> sizes;   // source + "_hist", a curve (FindCentres3)
};

// Centres by repeated peeling of the spots of a binary image.
std::optional<spectre> FindCentres(const spectre &source, std::string_view result);
// Centres of the set pixels gathered in 11 x 11 windows, with "auxB".
std::optional<CentreImages> FindCentres2(const spectre &source, std::string_view result);
// Centres of the 8-connected components not touching the border, with
// "auxB", "Histogramme" (summed shapes), "P" (summed power spectra, zero
// frequency at (128, 128), cleared) and the curve source + "_hist" (number of
// components by size).
std::optional<CentreImages> FindCentres3(const spectre &source, std::string_view result);

// Columns 0 ... 63 moved up by one row, as source + "c".
std::optional<spectre> CorrectionDetecteur(const spectre &source);
// The first 128 x 128 pixels divided by 2^24, as source + "cc".
std::optional<spectre> CorrectionDetecteur2(const spectre &source);
// As CorrectionDetecteur2 with the columns moved left by k (0 ... 126).
std::optional<spectre> Correct3(const spectre &source, int k);

// x^2 times the values, as source + "k".
std::optional<spectre> Kratky(const spectre &source);
// x := (i*a + b) * 0.00059 in place.
bool SetTOFaxisLambda(spectre &curve, double a, double b, std::string_view type);
// Q curve source + "_Q" of the channel axis at the angle theta (degrees), in
// reverse order; its typX is the angle's argument text.
std::optional<spectre> SetTOFaxisQz(const spectre &curve, double a, double b, double theta,
                                    std::string_view thetaText);

// Image of lines every px along x and every py along y.
std::optional<spectre> Grid(std::string_view name, double x0, double dx, double x1, double px,
                            double y0, double dy, double y1, double py);

// The two volumes of Remap_HKL_7K3.
struct HklVolumes {
  std::optional<spectre> mean;     // named as asked
  std::optional<spectre> weighted; // result + "r"
};

// Mean intensity of the lines of a text file on an (h, k, l) grid into
// result, and its distance-weighted neighbour sum into result + "r" (both
// volumes). A cell that no line reaches holds 0 with monitor 0.
HklVolumes Remap_HKL_7K3(const std::string &file, double hmin, double hmax, double kmin,
                         double kmax, double lmin, double lmax, double step, int radius,
                         std::string_view result);

// 2048 x 256 image from a text file: two header lines, then one line per
// column holding its values from the top row down. Missing values stay 0.
std::optional<spectre> Read_SPN(const std::string &file, std::string_view name);

} // namespace dravone
