#pragma once
// FFTW plans shared by the Fourier operations.
//
// A plan is made once per shape and kept for the run. Measured plans are
// several times faster than estimated ones at large sizes but take seconds to
// make, so a transform never waits for one: the first use of a shape runs an
// estimated plan (or a measured one at once when FFTW's wisdom already knows
// the shape) while a background thread measures, and later uses run the
// measured plan. What the measuring learns is kept as FFTW wisdom in
// $XDG_CACHE_HOME/dravone (else ~/.cache/dravone), so it is paid once per
// machine. Plans of different kinds may differ in the last bits of their
// results.
//
// FFTW's planner is not thread-safe: every planner call made through here is
// serialised; executing a plan is safe from any thread.

#include <fftw3.h>

#include <compare>
#include <string>

namespace dravone {

enum class FftPlanning {
  Measured, // the default: wisdom, estimated plans first, measured plans later
  Estimate  // estimated plans only, no wisdom file read or written, nothing measured: the
            // plans of a shape stay the same for the run (FFTW may still base them on
            // wisdom measured earlier in the run)
};

// Applies to the plans asked for from now on.
void SetFftPlanning(FftPlanning planning);

// Waits until the background thread has measured every plan asked for.
void WaitForFftPlanning();

// Where the wisdom is kept; empty when neither XDG_CACHE_HOME nor HOME is set.
std::string FftWisdomPath();

enum class PlanKind {
  Complex1D,       // n1 complex values, forward
  RealToComplex1D, // n1 reals to n1/2 + 1 complex values
  ComplexToReal1D, // the inverse
  ColumnsForward,  // the n1 columns of n0 complex values of a row-major array, in place
  ColumnsBackward,
  Complex2D // a row-major n0 x n1 array of complex values, forward
};

// What a plan depends on besides the arrays themselves: a plan made for one
// pair of arrays runs on any other pair of the same shape, placement and
// alignment (FFTW's new-array execute).
struct PlanKey {
  PlanKind kind;
  int n0, n1;
  bool inPlace;
  int alignIn, alignOut; // fftw_alignment_of the arrays
  auto operator<=>(const PlanKey &) const = default;
};

// The plan to run for `key` now. Throws when FFTW cannot plan it.
fftw_plan SharedPlan(const PlanKey &key);

// The measured plan for `key` when it is ready (made, or known to the
// wisdom), else nothing, and it is measured in the background for later
// calls; nothing either when only estimated plans are wanted or the shape is
// too large to measure.
fftw_plan MeasuredPlanIfReady(const PlanKey &key);

// Held by an operation while it transforms: the plans it asks for are
// measured once it is done, so the measuring does not hold up the planning
// of its other shapes.
class MeasureAfterwards {
public:
  MeasureAfterwards();
  ~MeasureAfterwards();
  MeasureAfterwards(const MeasureAfterwards &) = delete;
  MeasureAfterwards &operator=(const MeasureAfterwards &) = delete;
};

} // namespace dravone
