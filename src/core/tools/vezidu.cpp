/*
 * Implements the VezIDU operations: simulating a (theta, lambda) map and rebuilding a reflectivity
 * curve from one, Gaussian smearing in one and two dimensions, averaging a tilt trajectory into
 * half-periods, and the data chain from a raw channel x pixel map to wavelength, normalised, angle
 * and Qz maps. Each public operation runs its body through Guarded, so a failed check throws
 * Refusal and comes back as a refused Result, while an exception thrown by a Progress passes
 * through untouched. Inputs are checked (RequirePoints, PointsOf, then RequireFits through
 * NewGrid) before any result grid is allocated. ProcessAll runs the four data steps in order,
 * feeding each result to the next and giving each a quarter of the progress through Part.
 */
#include "tools/vezidu.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <vector>

#include "io/text.h"
#include "model/memory_budget.h"
#include "ops/op_guards.h"
#include "ops/projections.h"

namespace dravone::vezidu {

namespace {

constexpr double kDegree = std::numbers::pi / 180;
// Speed times wavelength of a neutron, in mm/us times angstrom: a neutron of
// wavelength L flies D mm in D·L/3.956 microseconds.
constexpr double kSpeedTimesWavelength = 3.956;

// Momentum transfer for an angle in degrees; its unit is the inverse of lambda's, so nm gives
// nm^-1. Example: theta = 30 and lambda = 1 give 4 pi · 0.5 = 2 pi ≈ 6.283.
double Q(double thetaDegrees, double lambda) {
  return 4 * std::numbers::pi * std::sin(thetaDegrees * kDegree) / lambda;
}

// A refusal on its way out of an operation's body to Guarded, which turns it
// into the operation's Result. Never leaves this file.
struct Refusal {
  // Already the full "Operation: problem" text built by Refuse.
  std::string reason;
};

// Marked noreturn so that a check can end a function with it, as PointsOf does, with no return
// after it.
[[noreturn]] void Refuse(std::string_view operation, std::string_view problem) {
  throw Refusal{std::string(operation) + ": " + std::string(problem)};
}

// Runs an operation's body; a refusal inside becomes the refused Result.
// Anything else (a Progress that abandons the work) passes through.
template <class Body> auto Guarded(Body body) -> Result<decltype(body())> {
  using R = Result<decltype(body())>;
  try {
    return R(body());
  } catch (Refusal &r) {
    // Only Refusal is caught; the reason is moved out because the exception object is discarded
    // right after.
    return R::Refused(std::move(r.reason));
  }
}

// A spectrum with no point along one of its axes is refused, as every
// operation of the system refuses it.
void RequirePoints(std::string_view operation, std::initializer_list<const spectre *> inputs) {
  // Stops at the first empty input, so the message names that one only; every pointer is
  // dereferenced and must not be null.
  for (const spectre *s : inputs)
    if (!(s->nx() > 0 && s->ny() > 0 && s->nz() > 0))
      Refuse(operation, s->nom + " is empty (" + std::to_string(s->nx()) + " x " +
                            std::to_string(s->ny()) + " x " + std::to_string(s->nz()) + " points)");
}

// Refuses a result of nx x ny x nz items of itemBytes each that a spectrum
// cannot hold or the memory budget does not allow, before anything is
// allocated.
void RequireFits(std::string_view operation, long long nx, long long ny, long long nz,
                 std::size_t itemBytes = sizeof(specpoint)) {
  const std::string size =
      std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz);
  if (nx < 0 || ny < 0 || nz < 0)
    Refuse(operation, "the size " + size + " is negative");
  // Each size counts as at least 1 and the product is taken in long double, so it cannot wrap, and
  // a zero axis does not let a huge other axis slip under the cap. Example: 0 x 2e9 x 1 is
  // compared as 2e9.
  long double grid = 1;
  for (long long n : {nx, ny, nz})
    grid *= static_cast<long double>(std::max(n, 1LL));
  if (grid > static_cast<long double>(kMaxSpectrumPoints))
    Refuse(operation, "a result of " + size + " points is larger than the " +
                          std::to_string(kMaxSpectrumPoints) + " points a spectrum may hold");
  // Computed only after the cap check has bounded the product, so the size_t multiplication stays
  // in range.
  const auto count =
      static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
  if (!FitsMemoryBudget(count, itemBytes))
    Refuse(operation, "a result of " + size + " points " + BudgetProblem(count, itemBytes));
}

spectre NewGrid(std::string_view operation, std::string_view name, long long nx, long long ny,
                long long nz) {
  // The size is checked before ResetGrid, so a refused size allocates nothing.
  RequireFits(operation, nx, ny, nz);
  spectre s;
  s.nom = std::string(name);
  s.ResetGrid(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz));
  return s;
}

std::string Describe(Range r) {
  return FormatG15(r.min) + ", " + FormatG15(r.step) + ", " + FormatG15(r.max);
}

long long PointsOf(std::string_view operation, std::string_view what, Range r) {
  // Per Range, min 0, step 0.5, max 2 should give 5 points; an empty answer means the range gives
  // no grid and is refused.
  const auto n = guards::PointsOver((r.max - r.min) / r.step);
  if (!n)
    Refuse(operation, "the " + std::string(what) + " range " + Describe(r) + " gives no grid");
  return *n;
}

void Report(const Progress &progress, long long done, long long total) {
  // Skips an absent callback and a total of 0, which would divide by zero.
  if (progress && total > 0)
    progress(static_cast<double>(done) / static_cast<double>(total));
}

// The fraction [from, from + share) of a larger piece of work.
Progress Part(const Progress &whole, double from, double share) {
  if (!whole)
    return {};
  // Captures `whole` by reference: the returned Progress must not outlive it. Example: from 0.25,
  // share 0.25 and done 0.5 report 0.375.
  return [&whole, from, share](double done) { whole(from + share * done); };
}

// The kernel length, refused when it has no point, when its width is not
// above 0 or when it is longer than `dataPoints` along an axis allows.
int KernelPoints(std::string_view operation, int nPts, double sigma, long long dataPoints) {
  // The width test is written as !(sigma > 0) so that NaN is refused as well; isfinite catches
  // infinity. Data of 100 points allows at most 199 kernel points.
  if (nPts < 1)
    Refuse(operation, "the resolution needs at least one point");
  if (!(sigma > 0) || !std::isfinite(sigma))
    Refuse(operation, "the resolution width " + FormatG15(sigma) + " is not above 0");
  if (nPts > LongestKernel(dataPoints))
    Refuse(operation, "a resolution of " + std::to_string(nPts) + " points is longer than the " +
                          std::to_string(LongestKernel(dataPoints)) + " points that data of " +
                          std::to_string(dataPoints) + " points can use");
  return nPts;
}

// Samples of one axis of the kernel: G((k - h)·d) for k = 0 .. n-1.
std::vector<double> KernelAxis(int n, double d, double sigma) {
  // h is the centre index: n = 5 samples -2d .. 2d; an even n = 4 samples -2d .. d, one more point
  // on the negative side.
  const int h = n / 2;
  std::vector<double> g(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    g[static_cast<std::size_t>(k)] = Gaussian((k - h) * d, sigma);
  return g;
}

// sum over k of values[m + h - k]·kernel[k] with the index inside the values:
// element m + h of the full convolution.
template <class Value>
double ConvolvedAt(int m, int h, int count, const std::vector<double> &kernel, Value value) {
  const int n = static_cast<int>(kernel.size());
  // The bounds keep m + h - k inside 0 .. count-1, which trims the full convolution to the input's
  // length. Example: count 10, n 5, h 2, m 0 give k = 0 .. 2, reading values 2, 1, 0.
  const int kFirst = std::max(0, m + h - (count - 1));
  const int kLast = std::min(n - 1, m + h);
  double sum = 0;
  for (int k = kFirst; k <= kLast; ++k)
    sum += value(m + h - k) * kernel[static_cast<std::size_t>(k)];
  return sum;
}

} // namespace

Result<long long> RangePoints(std::string_view operation, std::string_view what, Range r) {
  // The public form of PointsOf: the refusal becomes a Result instead of an exception.
  return Guarded([&] { return PointsOf(operation, what, r); });
}

std::pair<double, double> QzLimits(double lambdaMin, double lambdaMax, double thetaMin,
                                   double thetaMax) {
  // The lowest Q pairs the smallest angle with the longest wavelength, the highest the reverse.
  return {Q(thetaMin, lambdaMax), Q(thetaMax, lambdaMin)};
}

Result<spectre> SimulateMap(const spectre &reflectivity, const spectre &whiteBeam, Range lambda,
                            Range theta, std::string_view name, const Progress &progress) {
  constexpr std::string_view op = "SimulateMap";
  return Guarded([&] {
    RequirePoints(op, {&reflectivity, &whiteBeam});
    // Theta runs along x and lambda along y; progress advances once per theta row.
    const long long nTheta = PointsOf(op, "theta", theta);
    const long long nLambda = PointsOf(op, "lambda", lambda);
    spectre map = NewGrid(op, name, nTheta, nLambda, 1);
    for (int i = 0; i < map.nx(); ++i) {
      for (int k = 0; k < map.ny(); ++k) {
        specpoint &p = map.at(i, k);
        p.x = theta.at(i);
        p.y = lambda.at(k);
        p.val = reflectivity.Interp1D(Q(p.x, p.y)) * whiteBeam.Interp1D(p.y);
      }
      Report(progress, i + 1, map.nx());
    }
    return map;
  });
}

Result<spectre> ReconstructReflectivity(const spectre &map, const spectre &whiteBeam, Range lambda,
                                        Range theta, Range qz, std::string_view name,
                                        const Progress &progress) {
  constexpr std::string_view op = "ReconstructReflectivity";
  return Guarded([&] {
    RequirePoints(op, {&map, &whiteBeam});
    const long long nTheta = PointsOf(op, "theta", theta);
    const long long nLambda = PointsOf(op, "lambda", lambda);
    const long long nQ = PointsOf(op, "Qz", qz);
    // The map's own x and y are never read: angles and wavelengths come from the ranges, and this
    // check keeps map.at inside the grid when the map is larger than the ranges.
    if (nTheta > map.nx() || nLambda > map.ny())
      Refuse(op, map.nom + " has " + std::to_string(map.nx()) + " x " + std::to_string(map.ny()) +
                     " points, fewer than the " + std::to_string(nTheta) + " x " +
                     std::to_string(nLambda) + " of the theta and lambda ranges");
    // One check covers both the curve and the counts vector, with a specpoint and a long long per
    // bin, before either is allocated.
    RequireFits(op, nQ, 1, 1, sizeof(specpoint) + sizeof(long long));
    spectre curve = NewGrid(op, name, nQ, 1, 1);
    std::vector<long long> counts(static_cast<std::size_t>(nQ), 0);
    for (int i = 0; i < nTheta; ++i) {
      for (int k = 0; k < nLambda; ++k) {
        const double l = lambda.at(k);
        const double q = Q(theta.at(i), l);
        // The nearest bin: with qz.min 0 and step 0.1, q = 0.26 gives 2.6, bin 3. A quotient that
        // cannot become an int or that lands outside the bins is dropped.
        const auto bin = guards::RoundToInt((q - qz.min) / qz.step);
        if (!bin || *bin < 0 || *bin >= nQ)
          continue;
        const double w = whiteBeam.Interp1D(l);
        // Also skips a NaN white beam.
        if (!(w > 0))
          continue;
        specpoint &r = curve.at(*bin);
        r.x = q;
        r.val += map.at(i, k).val / w;
        ++counts[static_cast<std::size_t>(*bin)];
      }
      Report(progress, i + 1, nTheta);
    }
    // Second pass: bins that received points become means; the others only get the bin's own Q.
    for (int b = 0; b < curve.nx(); ++b) {
      specpoint &r = curve.at(b);
      const long long c = counts[static_cast<std::size_t>(b)];
      if (c > 0)
        r.val /= static_cast<double>(c);
      else
        r.x = qz.at(b);
    }
    return curve;
  });
}

double Gaussian(double x, double sigma) {
  // The peak is 1/(sqrt(2 pi)·sigma); at x = sigma the value is exp(-0.5) ≈ 0.607 of it.
  const double u = x / sigma;
  return std::exp(-0.5 * u * u) / (std::sqrt(2 * std::numbers::pi) * sigma);
}

Result<Smeared> Convolve1D(const spectre &curve, double sigma, int nPts, std::string_view name,
                           const Progress &progress) {
  constexpr std::string_view op = "Convolve1D";
  return Guarded([&] {
    RequirePoints(op, {&curve});
    if (curve.nx() < 2)
      Refuse(op, curve.nom + " needs two points to give its step");
    const int N = curve.nx();
    const int n = KernelPoints(op, nPts, sigma, N);
    spectre kernel = NewGrid(op, "Resolution", n, 1, 1);
    spectre result = NewGrid(op, name, N, 1, 1);
    const double x0 = curve.at(0).x;
    // The step comes from the first two points alone; the rest of the curve is taken to lie on the
    // same uniform grid.
    const double dx = curve.at(1).x - x0;
    const int h = n / 2;
    const std::vector<double> g = KernelAxis(n, dx, sigma);
    for (int k = 0; k < n; ++k) {
      kernel.at(k).x = (k - h) * dx;
      kernel.at(k).val = g[static_cast<std::size_t>(k)];
    }
    for (int m = 0; m < N; ++m) {
      result.at(m).x = x0 + m * dx;
      // Multiplying by dx turns the sum into an integral: the kernel has unit area, so away from
      // the edges a flat curve keeps roughly its value.
      result.at(m).val = ConvolvedAt(m, h, N, g, [&](int i) { return curve.at(i).val; }) * dx;
      // Reports every 1024 points (m = 1023, 2047, ...); the Report after the loop always ends at
      // 1.
      if ((m & 1023) == 1023)
        Report(progress, m + 1, N);
    }
    Report(progress, 1, 1);
    return Smeared{std::move(kernel), std::move(result)};
  });
}

Result<Smeared> Convolve2D(const spectre &map, double sigmaX, double sigmaY, int nPts,
                           std::string_view name, const Progress &progress) {
  constexpr std::string_view op = "Convolve2D";
  return Guarded([&] {
    RequirePoints(op, {&map});
    if (map.nx() < 2 || map.ny() < 2)
      Refuse(op, map.nom + " needs two points along each axis to give its steps");
    const int nx = map.nx(), ny = map.ny();
    // Both widths are checked against the same nPts, so the second call's result equals n and is
    // dropped. The limit uses the shorter axis because the kernel is square.
    const int n = KernelPoints(op, nPts, sigmaX, std::min(nx, ny));
    KernelPoints(op, nPts, sigmaY, std::min(nx, ny));
    spectre kernel = NewGrid(op, "Resolution", n, n, 1);
    // Checks the intermediate buffer of nx·ny doubles before it is allocated below.
    RequireFits(op, nx, ny, 1, sizeof(double));
    spectre result = NewGrid(op, name, nx, ny, 1);
    const double x0 = map.at(0, 0).x, y0 = map.at(0, 0).y;
    const double dx = map.at(1, 0).x - x0, dy = map.at(0, 1).y - y0;
    const int h = n / 2;
    const std::vector<double> gx = KernelAxis(n, dx, sigmaX);
    const std::vector<double> gy = KernelAxis(n, dy, sigmaY);
    for (int k1 = 0; k1 < n; ++k1)
      for (int k2 = 0; k2 < n; ++k2) {
        specpoint &p = kernel.at(k1, k2);
        p.x = (k1 - h) * dx;
        p.y = (k2 - h) * dy;
        p.val = gx[static_cast<std::size_t>(k1)] * gy[static_cast<std::size_t>(k2)];
      }
    // Along x first, then along y; each pass is half of the work.
    std::vector<double> alongX(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    // Row-major index with j varying fastest.
    auto at = [ny](int i, int j) {
      return static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) +
             static_cast<std::size_t>(j);
    };
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i)
        alongX[at(i, j)] = ConvolvedAt(i, h, nx, gx, [&](int s) { return map.at(s, j).val; });
      // The first pass reports j+1 of 2·ny, reaching one half; the second reports nx+i+1 of 2·nx,
      // running from past one half up to 1.
      Report(progress, j + 1, 2LL * ny);
    }
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < ny; ++j) {
        specpoint &p = result.at(i, j);
        p.x = x0 + i * dx;
        p.y = y0 + j * dy;
        // The first pass is left unscaled, so dx·dy is applied once here.
        p.val = ConvolvedAt(j, h, ny, gy, [&](int s) { return alongX[at(i, s)]; }) * dx * dy;
      }
      Report(progress, nx + i + 1, 2LL * nx);
    }
    return Smeared{std::move(kernel), std::move(result)};
  });
}

namespace {

// Sums of the half-periods of one direction, point by point.
struct Accumulator {
  // Per index f within a half-period: sums of elapsed times and values over the half-periods that
  // reached f, and how many did.
  std::vector<double> t, v;
  std::vector<long long> count;
  long long shortest = std::numeric_limits<long long>::max(); // of the completed ones
  void Add(std::size_t f, double dt, double value) {
    // Grows on demand, so a half-period longer than any before fits; each index below the size has
    // been reached at least once, so count is never 0 in Average.
    if (f >= t.size()) {
      t.resize(f + 1, 0);
      v.resize(f + 1, 0);
      count.resize(f + 1, 0);
    }
    t[f] += dt;
    v[f] += value;
    ++count[f];
  }
  spectre Average(std::string_view name) const {
    // With no completed half-period, shortest stays at its maximum and every accumulated point is
    // kept.
    const auto kept = static_cast<int>(std::min(shortest, static_cast<long long>(t.size())));
    spectre s;
    s.nom = std::string(name);
    s.ResetGrid(kept, 1, 1);
    for (int f = 0; f < kept; ++f) {
      const auto idx = static_cast<std::size_t>(f);
      const double c = static_cast<double>(count[idx]);
      s.at(f).x = t[idx] / c;
      s.at(f).y = 0;
      s.at(f).val = v[idx] / c;
    }
    return s;
  }
};

} // namespace

Result<HalfPeriods> ProcessTrajectory(const spectre &trajectory) {
  constexpr std::string_view op = "ProcessTrajectory";
  return Guarded([&] {
    RequirePoints(op, {&trajectory});
    Accumulator up, down;
    // The first sample gives v == prev, so it always goes to the rising accumulator at f = 0 with
    // time 0.
    double t0 = trajectory.at(0).x;
    double prev = trajectory.at(0).val;
    bool rising = true;
    std::size_t f = 0;
    for (int i = 0; i < trajectory.nx(); ++i) {
      const double t = trajectory.at(i).x, v = trajectory.at(i).val;
      // Equal successive values keep the direction. At a turn, f is the length of the half-period
      // just ended and the turning sample starts the new one at f = 0. Example: values 0, 1, 2, 1,
      // 0, 1 give rising length 3 and falling length 2, with rising points f0 from two
      // half-periods.
      if (v > prev && !rising) {
        rising = true;
        down.shortest = std::min(down.shortest, static_cast<long long>(f));
        t0 = t;
        f = 0;
      } else if (v < prev && rising) {
        rising = false;
        up.shortest = std::min(up.shortest, static_cast<long long>(f));
        t0 = t;
        f = 0;
      }
      (rising ? up : down).Add(f, t - t0, v);
      prev = v;
      ++f;
    }
    // The rising accumulator always holds the first sample, so only the falling one can be empty.
    if (down.t.empty())
      Refuse(op, trajectory.nom + " never decreases: no half-period to average");
    return HalfPeriods{up.Average(kRisingName), down.Average(kFallingName)};
  });
}

std::optional<std::string> EmptyInputRefusal(std::string_view operation,
                                             std::initializer_list<const spectre *> inputs) {
  // Catches Refusal directly because there is no result value to wrap in a Result.
  try {
    RequirePoints(operation, inputs);
  } catch (Refusal &r) {
    return std::move(r.reason);
  }
  return std::nullopt;
}

spectre InverseTrajectory(const spectre &halfPeriod) {
  // A copy: y and the order of the points are unchanged.
  spectre s = halfPeriod;
  s.nom += "I";
  for (specpoint &p : s.points())
    std::swap(p.x, p.val);
  return s;
}

Result<spectre> PlotTrajectory(const spectre &raw, const spectre &fallingInverse,
                               const Geometry &g) {
  constexpr std::string_view op = "PlotTrajectory";
  return Guarded([&] {
    RequirePoints(op, {&raw, &fallingInverse});
    // Only the x, y and val of the z = 0 layer are copied.
    spectre marked = NewGrid(op, "Trajectoire", raw.nx(), raw.ny(), 1);
    for (int i = 0; i < raw.nx(); ++i)
      for (int j = 0; j < raw.ny(); ++j) {
        const specpoint &r = raw.at(i, j);
        specpoint &p = marked.at(i, j);
        p.x = r.x;
        p.y = r.y;
        p.val = r.val;
      }
    for (int j = 0; j < raw.ny(); ++j) {
      const double d = fallingInverse.Interp1D(PixelPosition(g, j)); // ms
      // The time in ms times 1000 over the channel width in microseconds gives channels. Example:
      // 2 ms, width 80 and channel0R 256 give 25 + 256 = 281.
      const auto e = guards::RoundToInt(g.channel0R + d * 1000 / g.channelWidth);
      // A channel that cannot be rounded or falls outside the map leaves that pixel unmarked.
      if (e && guards::InRange(*e, raw.nx()))
        marked.at(*e, j).val = 1.0E8;
    }
    return marked;
  });
}

Result<Remapped> MapLambda(const spectre &raw, const spectre &risingInverse, const Geometry &g,
                           Range lambda, std::string_view name, const Progress &progress) {
  constexpr std::string_view op = "MapLambda";
  return Guarded([&] {
    RequirePoints(op, {&raw, &risingInverse});
    const long long nL = PointsOf(op, "lambda", lambda);
    spectre map = NewGrid(op, name, nL, raw.ny(), 1);
    spectre cut;
    for (int i = 0; i < raw.ny(); ++i) {
      // Each row's pixel position is read from its first column; the cut is replaced on every row,
      // so only the last row's cut is returned.
      const double y = raw.at(0, i).y;
      cut = CutAtY(raw, "CH", y);
      const double v = risingInverse.Interp1D(PixelPosition(g, y)); // ms
      const double shift = v * 1000 / g.channelWidth + g.channel0A;
      for (int k = 0; k < map.nx(); ++k) {
        specpoint &p = map.at(k, i);
        const double l = lambda.at(k);
        p.x = l;
        p.y = y;
        // Flight time in microseconds over the channel width gives the channel. Example: 4
        // angstrom over 1920 mm is about 1941.35 microseconds, 24.27 channels of 80, plus the
        // shift.
        p.val = cut.Interp1D(l * g.distance / g.channelWidth / kSpeedTimesWavelength + shift);
      }
      Report(progress, i + 1, raw.ny());
    }
    return Remapped{std::move(map), std::move(cut)};
  });
}

Result<spectre> NormLambda(const spectre &lambdaMap, const spectre &whiteBeam,
                           std::string_view name, const Progress &progress) {
  constexpr std::string_view op = "NormLambda";
  return Guarded([&] {
    RequirePoints(op, {&lambdaMap, &whiteBeam});
    spectre norm = NewGrid(op, name, lambdaMap.nx(), lambdaMap.ny(), 1);
    for (int i = 0; i < lambdaMap.nx(); ++i) {
      for (int j = 0; j < lambdaMap.ny(); ++j) {
        const specpoint &s = lambdaMap.at(i, j);
        specpoint &p = norm.at(i, j);
        p.x = s.x;
        p.y = s.y;
        const double w = whiteBeam.Interp1D(s.x);
        // A NaN white beam also gives 0.
        p.val = w > 0 ? s.val / w : 0;
      }
      Report(progress, i + 1, lambdaMap.nx());
    }
    return norm;
  });
}

Result<spectre> CalcTheta(const spectre &normalised, const Geometry &g, std::string_view name,
                          const Progress &progress) {
  constexpr std::string_view op = "CalcTheta";
  return Guarded([&] {
    RequirePoints(op, {&normalised});
    const int n = normalised.nx(), a = normalised.ny();
    spectre theta = NewGrid(op, name, n, a, 1);
    // The pixel size over the distance in radians, turned into degrees and halved. With the
    // default geometry that is about 0.01276 degrees per pixel; the calibration pixel gets tiCal.
    const double degreesPerPixel = g.pixelSize / g.distance * (180 / std::numbers::pi) / 2;
    for (int j = 0; j < a; ++j) {
      const double angle = degreesPerPixel * (g.pixCal - j) + g.tiCal;
      for (int i = 0; i < n; ++i) {
        const specpoint &s = normalised.at(i, j);
        specpoint &p = theta.at(i, a - 1 - j);
        p.x = s.x;
        p.y = angle;
        p.val = s.val;
      }
      Report(progress, j + 1, a);
    }
    return theta;
  });
}

Result<Remapped> MapQz(const spectre &thetaMap, Range qz, std::string_view name,
                       const Progress &progress) {
  constexpr std::string_view op = "MapQz";
  return Guarded([&] {
    RequirePoints(op, {&thetaMap});
    const long long nQ = PointsOf(op, "Qz", qz);
    spectre map = NewGrid(op, name, nQ, thetaMap.ny(), 1);
    spectre cut;
    for (int i = 0; i < thetaMap.ny(); ++i) {
      // As in MapLambda, only the last row's cut survives.
      const double theta = thetaMap.at(0, i).y;
      cut = CutAtY(thetaMap, "CH", theta);
      for (int k = 0; k < map.nx(); ++k) {
        specpoint &p = map.at(k, i);
        p.x = qz.at(k);
        p.y = theta;
        // Q(theta, Qz) gives 4 pi sin(theta)/Qz, the wavelength: theta 30 and Qz 2 pi give lambda
        // 1. The exact test for 0 avoids dividing by zero.
        p.val = p.x == 0 ? 0 : cut.Interp1D(Q(theta, p.x));
      }
      Report(progress, i + 1, thetaMap.ny());
    }
    return Remapped{std::move(map), std::move(cut)};
  });
}

Chain ProcessAll(const spectre &raw, const spectre &rising, const spectre &falling,
                 const spectre &whiteBeam, const Geometry &g, Range lambda, Range qz,
                 const ChainNames &names, const Progress &progress) {
  Chain c;
  // The inverses are made first and kept whatever later steps do.
  c.risingInverse = InverseTrajectory(rising);
  c.fallingInverse = InverseTrajectory(falling);
  auto lambdaMap =
      MapLambda(raw, c.risingInverse, g, lambda, names.lambdaMap, Part(progress, 0, 0.25));
  if (!lambdaMap) {
    c.refusal = lambdaMap.refusal();
    return c;
  }
  c.lambdaMap = std::move(lambdaMap->map);
  // Replaced by MapQz's cut when the chain gets that far, so it is MapLambda's cut when NormLambda
  // or CalcTheta was refused.
  c.lastCut = std::move(lambdaMap->lastCut);
  auto normalised =
      NormLambda(*c.lambdaMap, whiteBeam, names.normalised, Part(progress, 0.25, 0.25));
  if (!normalised) {
    c.refusal = normalised.refusal();
    return c;
  }
  c.normalised = std::move(*normalised);
  auto thetaMap = CalcTheta(*c.normalised, g, names.thetaMap, Part(progress, 0.5, 0.25));
  if (!thetaMap) {
    c.refusal = thetaMap.refusal();
    return c;
  }
  c.thetaMap = std::move(*thetaMap);
  auto qzMap = MapQz(*c.thetaMap, qz, names.qzMap, Part(progress, 0.75, 0.25));
  if (!qzMap) {
    c.refusal = qzMap.refusal();
    return c;
  }
  c.qzMap = std::move(qzMap->map);
  c.lastCut = std::move(qzMap->lastCut);
  return c;
}

} // namespace dravone::vezidu
