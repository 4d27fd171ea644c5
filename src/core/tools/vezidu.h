#pragma once
// VezIDU: time-of-flight reflectometry with a sample tilted periodically by
// an actuator. Each time channel of the detector mixes the wavelength (flight
// time) and the incidence angle (tilt when the neutron arrives).
//
// Simulation side (wavelengths in nm, Q in nm^-1, angles in degrees): predict
// the measured (theta, lambda) map from a reflectivity curve and the white-beam
// spectrum, smear it with a Gaussian resolution, and rebuild a reflectivity
// curve from a map.
//
// Data side (wavelengths in angstrom, Qz in angstrom^-1, times in ms for the
// trajectory and microseconds for the channels): average the measured tilt
// trajectory into one increasing and one decreasing half-period, then turn
// the raw (channel x pixel) map into wavelength, normalised, angle and Qz maps.
//
// Every operation takes spectra and returns free-standing spectra that the
// caller publishes. The operations neither log nor touch a workspace, so
// that a window may run them away from its own thread; a refused input (a
// spectrum with no point, a range that gives no grid, a kernel longer than
// its data, a result beyond the memory budget) comes back as the reason,
// "Operation: problem", which the caller logs as a "!! " line and shows.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/spectre.h"

namespace dravone::vezidu {

// What an operation gives: its result, or the reason it was refused.
template <class T> class Result {
public:
  Result(T value) : value_(std::move(value)) {} // NOLINT: a result converts implicitly
  static Result Refused(std::string reason) {
    Result r;
    r.refusal_ = std::move(reason);
    return r;
  }
  explicit operator bool() const { return value_.has_value(); }
  T &operator*() { return *value_; }
  const T &operator*() const { return *value_; }
  T *operator->() { return &*value_; }
  const T *operator->() const { return &*value_; }
  // "Operation: problem" when refused; empty otherwise.
  const std::string &refusal() const { return refusal_; }

private:
  Result() = default;
  std::optional<T> value_;
  std::string refusal_;
};

// Told the fraction (0 to 1) of an operation's work done, row by row. It may
// throw to abandon the work (a window that closes does); the operations
// hold no resource that an exception would leak.
using Progress = std::function<void(double done)>;

// The message every VezIDU command shows when an input spectrum is missing.
inline constexpr std::string_view kMissingInput = "Le spectre de data n'existe pas !";

// A grid min, min + step, ... of round((max - min)/step) + 1 points.
struct Range {
  double min = 0;
  double step = 1;
  double max = 0;
  double at(long long k) const { return min + static_cast<double>(k) * step; }
};

// Number of points of a range, or the reason naming the operation and the
// range when it gives no grid (a step of 0, of the wrong sign, not finite).
Result<long long> RangePoints(std::string_view operation, std::string_view what, Range r);

// "Update": the Qz interval that a (theta, lambda) window covers,
// 4 pi sin(theta_min)/lambda_max to 4 pi sin(theta_max)/lambda_min.
std::pair<double, double> QzLimits(double lambdaMin, double lambdaMax, double thetaMin,
                                   double thetaMax);

// Map of nTheta x nLambda points, x = theta (degrees), y = lambda (nm), val =
// R(4 pi sin(theta)/lambda) * W(lambda).
Result<spectre> SimulateMap(const spectre &reflectivity, const spectre &whiteBeam, Range lambda,
                            Range theta, std::string_view name, const Progress &progress = {});

// Reflectivity rebuilt from a (theta, lambda) map: every point goes to the Q
// bin nearest to 4 pi sin(theta)/lambda, divided by the white beam at its
// wavelength; a bin holds the mean of its contributions and the Q of the
// last one. An empty bin holds 0 at the bin's own Q. Points where the white
// beam is 0 or below carry no information and are left out. The map must
// hold at least the nTheta x nLambda points of the ranges.
Result<spectre> ReconstructReflectivity(const spectre &map, const spectre &whiteBeam, Range lambda,
                                        Range theta, Range qz, std::string_view name,
                                        const Progress &progress = {});

// Gaussian of standard deviation sigma, normalised to unit area.
double Gaussian(double x, double sigma);

// A convolution and its kernel (named "Resolution").
struct Smeared {
  spectre kernel;
  spectre result;
};

// The longest kernel that data of n points along an axis can use: a kernel
// point further than n - 1 points from the centre never meets a data point
// of the trimmed result, so a longer kernel only costs memory and time.
inline long long LongestKernel(long long n) { return 2 * n - 1; }

// The curve convolved with an n-point Gaussian of width sigma sampled at the
// curve's step (taken from its first two points); the result keeps the
// curve's length and first abscissa and is scaled by the step. A kernel of
// more than LongestKernel(curve points) points is refused.
Result<Smeared> Convolve1D(const spectre &curve, double sigma, int nPts, std::string_view name,
                           const Progress &progress = {});
// The map convolved with an n x n Gaussian of widths sigmaX, sigmaY in the
// axes' own units, trimmed to the map's size, scaled by dx*dy. The kernel is
// a product, so the convolution runs along each axis in turn; it equals the
// full 2D sum up to rounding. The kernel is square: it is refused when it is
// longer than either axis of the map allows.
Result<Smeared> Convolve2D(const spectre &map, double sigmaX, double sigmaY, int nPts,
                           std::string_view name, const Progress &progress = {});

// Names of the averaged half-periods.
inline constexpr std::string_view kRisingName = "TrajI";
inline constexpr std::string_view kFallingName = "TrajD";

struct HalfPeriods {
  spectre rising; // x = time from the start of the half-period (ms), val = position
  spectre falling;
};

// Averages the half-periods of a measured trajectory (x = time in ms, val =
// actuator position) that starts rising. Each average keeps the length of
// the shortest completed half-period of its direction (of the one there is
// when none completed), and every point is the mean of the half-periods that
// reach it. Half-periods may be of any length.
Result<HalfPeriods> ProcessTrajectory(const spectre &trajectory);

// The trajectory with x and val exchanged (time as a function of position),
// named with "I" appended.
spectre InverseTrajectory(const spectre &halfPeriod);

// The refusal of `operation` when one of `inputs` has no point along an axis
// (every operation refuses an empty spectrum, even one it only inverts and
// passes on), or nothing.
std::optional<std::string> EmptyInputRefusal(std::string_view operation,
                                             std::initializer_list<const spectre *> inputs);

// Geometry and calibration of the detector.
struct Geometry {
  double distance = 1920;    // sample to detector, mm
  double pixelSize = 0.855;  // mm
  double pixelSizeMA = 24.6; // actuator encoder units per pixel
  double channelWidth = 80;  // microseconds
  double tiCal = 2.1;        // angle at the calibration pixel, degrees
  double pixCal = 119;       // calibration pixel
  double maCal = 12450;      // actuator position at the calibration pixel
  double channel0A = 0;      // channel of time 0, increasing half-period
  double channel0R = 256;    // channel of time 0, decreasing half-period
};

// Actuator position seen by a pixel.
inline double PixelPosition(const Geometry &g, double pixel) {
  return (g.pixCal - pixel) * g.pixelSizeMA + g.maCal;
}

// Copy of the raw map (named "Trajectoire") with the decreasing trajectory
// drawn on it: for each pixel j the channel of the time the actuator passes
// that pixel's position gets the value 1e8.
Result<spectre> PlotTrajectory(const spectre &raw, const spectre &fallingInverse,
                               const Geometry &g);

// A remapped map and the last line cut made for it (named "CH").
struct Remapped {
  spectre map;
  spectre lastCut;
};

// Raw map (x = channel, y = pixel) to a (lambda in angstrom, pixel) map: each
// pixel row is sampled at the channel where a neutron of that wavelength
// arrives, shifted by the time the increasing trajectory passes the pixel.
Result<Remapped> MapLambda(const spectre &raw, const spectre &risingInverse, const Geometry &g,
                           Range lambda, std::string_view name, const Progress &progress = {});

// The map divided by the white beam (x = wavelength) at each point's x; 0
// where the white beam is 0 or below.
Result<spectre> NormLambda(const spectre &lambdaMap, const spectre &whiteBeam,
                           std::string_view name, const Progress &progress = {});

// Pixel j of an n x a map goes to column a - 1 - j, whose y becomes the
// angle (degrees) of that pixel, so the angle increases with the column.
Result<spectre> CalcTheta(const spectre &normalised, const Geometry &g, std::string_view name,
                          const Progress &progress = {});

// (lambda, theta) map to (Qz, theta): each row is sampled at lambda =
// 4 pi sin(theta)/Qz; Qz = 0 has no wavelength and gives 0.
Result<Remapped> MapQz(const spectre &thetaMap, Range qz, std::string_view name,
                       const Progress &progress = {});

// Result names of the whole chain.
struct ChainNames {
  std::string lambdaMap = "calL";
  std::string normalised = "normL";
  std::string thetaMap = "calT";
  std::string qzMap = "Qz";
};

// What the chain made. A refused step stops it: the maps of the steps before
// it are kept, those of the refused step and of the later ones are missing,
// and `refusal` gives the reason.
struct Chain {
  spectre risingInverse;
  spectre fallingInverse;
  std::optional<spectre> lambdaMap;
  std::optional<spectre> normalised;
  std::optional<spectre> thetaMap;
  std::optional<spectre> qzMap;
  std::optional<spectre> lastCut; // of the last step that cut the map into lines
  std::string refusal;            // empty when all four maps were made
  bool complete() const { return refusal.empty(); }
};

// "ALL": MapLambda, NormLambda, CalcTheta and MapQz in this order, up to the
// first step refused. Each step counts for a quarter of the progress.
Chain ProcessAll(const spectre &raw, const spectre &rising, const spectre &falling,
                 const spectre &whiteBeam, const Geometry &g, Range lambda, Range qz,
                 const ChainNames &names, const Progress &progress = {});

} // namespace dravone::vezidu
