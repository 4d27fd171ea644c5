#pragma once
// Pieces shared by the simulation families: the job they work on, the row
// runner that spreads a map's rows over threads, and the q grids.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "fit/simulation.h"

namespace dravone::sim {

// Everything one simulation reads and where it puts what it makes. The fit
// state has been read and its distribution grids built before the family
// function runs; it is only read from then on, by every thread.
struct Job {
  const FitState &st;
  const ObjectModel &model;
  const SimulationSettings &s;
  const SimulationInputs &in;
  const SimulationControl &control;
  SimulationOutput &out;
};

// Calls body(row) for rows 0..rows-1. Each row is computed by one thread and
// writes only its own outputs, so the results are the same for any number of
// threads. Progress goes to control.progress on the calling thread; the stop
// flag is read before each row, and a stop throws SimulationStopped once the
// running rows have ended. An exception thrown by a row ends the run and is
// rethrown here. At most one thread per row; threads the system will not
// start leave their rows to the others, or to the calling thread.
void ForEachRow(int rows, const SimulationControl &control, const std::function<void(int)> &body);

// Reads the stop flag inside a long row. The loops call it every few
// thousand evaluations at most, so a stop ends the run within a fraction of
// a second however long the row is; the SimulationStopped it throws ends the
// row and, through ForEachRow, the run.
class StopPoll {
public:
  explicit StopPoll(const SimulationControl &control) : flag_(control.stop) {}
  void operator()() const {
    if (flag_ && flag_->load(std::memory_order_relaxed))
      throw SimulationStopped();
  }

private:
  const std::atomic<bool> *flag_;
};

// Refuses grids whose points would not fit the memory budget.
void CheckGridSize(double points, std::string_view what);

// 1D grid of n points at x = (i+1)·Δ; 2D grid of (2n+1)² points at
// ((i-n)·Δ, (j-n)·Δ); the reflectivity maps have n points from 0 along the
// first axis and 2n+1 centred on 0 along the second.
spectre Grid1D(const std::string &name, int n, double step);
spectre Grid2D(const std::string &name, int n, double step);
spectre HalfGrid2D(const std::string &name, int n, double step);

// One distribution row: the points a loop runs over and their weights.
struct GridRow {
  int count;
  const double *x;
  const double *w;
};
GridRow Row(const FitState &st, int row);

void Add(Job &job, int dimension, spectre s);

inline constexpr double kDeg = 3.14159265358979323846 / 180.0;

} // namespace dravone::sim
