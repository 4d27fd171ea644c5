/*
 * Keeps one FFTW plan per PlanKey for the whole process and hands plans out without waiting for a
 * measuring. SharedPlan and MeasuredPlanIfReady go through the one PlanCache: its map is guarded
 * by mapMutex_, every planner call and plan destruction by plannerMutex_, and the measuring queue
 * by queueMutex_. A plan found in the wisdom file is taken at once; otherwise an estimated plan is
 * returned and the key is queued for a detached thread, which measures it, stores the measured
 * plan in the entry and saves the wisdom. Inside a MeasureAfterwards the keys wait in a per-thread
 * list until the outermost guard ends.
 */
#include "ops/fft_plans.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace dravone {

namespace {

// Shapes whose planning arrays exceed this are not measured: measuring
// allocates and runs over a second set of arrays of that size.
constexpr std::size_t kMeasuredBytesLimit = std::size_t{256} << 20;
// Bound on the measuring of one plan, in seconds.
constexpr double kMeasureSeconds = 20.0;

struct FftwFree {
  void operator()(void *p) const { fftw_free(p); }
};

// Arrays to plan on, with the alignment of the arrays the plan will run on:
// the planner may measure on them, which overwrites them.
class PlanningArrays {
public:
  // In place, one block serves both sides, sized for the larger one, as a real-to-complex
  // transform done in place needs.
  explicit PlanningArrays(const PlanKey &key) {
    const std::size_t inBytes = bytesIn(key);
    const std::size_t outBytes = bytesOut(key);
    in_ = allocate(key.inPlace ? std::max(inBytes, outBytes) : inBytes, key.alignIn);
    out_ = key.inPlace ? in_ : allocate(outBytes, key.alignOut);
  }
  // Example: Complex2D 4096 x 4096 out of place needs 2 x 16M x 16 bytes = 512 MiB, above
  // kMeasuredBytesLimit; in place it needs 256 MiB, which is still measured because the test is
  // <=.
  static std::size_t bytes(const PlanKey &key) {
    return key.inPlace ? std::max(bytesIn(key), bytesOut(key)) : bytesIn(key) + bytesOut(key);
  }
  fftw_complex *complexIn() const { return static_cast<fftw_complex *>(in_); }
  fftw_complex *complexOut() const { return static_cast<fftw_complex *>(out_); }
  double *realIn() const { return static_cast<double *>(in_); }
  double *realOut() const { return static_cast<double *>(out_); }

private:
  static std::size_t complexCount(const PlanKey &k) {
    return static_cast<std::size_t>(k.n0) * static_cast<std::size_t>(k.n1);
  }
  // A real-to-complex transform of n1 reals gives n1/2 + 1 complex values; n1 = 8 gives 64 bytes
  // in and 80 bytes out.
  static std::size_t bytesIn(const PlanKey &k) {
    switch (k.kind) {
    case PlanKind::RealToComplex1D: return static_cast<std::size_t>(k.n1) * sizeof(double);
    case PlanKind::ComplexToReal1D:
      return (static_cast<std::size_t>(k.n1) / 2 + 1) * sizeof(fftw_complex);
    default: return complexCount(k) * sizeof(fftw_complex);
    }
  }
  static std::size_t bytesOut(const PlanKey &k) {
    switch (k.kind) {
    case PlanKind::RealToComplex1D:
      return (static_cast<std::size_t>(k.n1) / 2 + 1) * sizeof(fftw_complex);
    case PlanKind::ComplexToReal1D: return static_cast<std::size_t>(k.n1) * sizeof(double);
    default: return complexCount(k) * sizeof(fftw_complex);
    }
  }
  // `bytes` starting `align` bytes past an FFTW-aligned address.
  void *allocate(std::size_t bytes, int align) {
    // The 16 spare bytes leave room for the offset `align` past the aligned start, so the planner
    // sees the same alignment as the arrays the plan will later run on.
    blocks_.emplace_back(fftw_malloc(bytes + 16));
    if (!blocks_.back())
      throw std::bad_alloc();
    return static_cast<char *>(blocks_.back().get()) + align;
  }

  std::vector<std::unique_ptr<void, FftwFree>> blocks_;
  void *in_ = nullptr;
  void *out_ = nullptr;
};

// Calls the planner; the caller holds the planner lock.
fftw_plan MakePlan(const PlanKey &key, unsigned flags) {
  // The arrays live only while the planner runs; callers run the plan on their own arrays through
  // the new-array execute functions.
  const PlanningArrays a(key);
  int n0 = key.n0;
  const int n1 = key.n1;
  switch (key.kind) {
  case PlanKind::Complex1D:
    return fftw_plan_dft_1d(n1, a.complexIn(), a.complexOut(), FFTW_FORWARD, flags);
  case PlanKind::Complex2D:
    return fftw_plan_dft_2d(n0, n1, a.complexIn(), a.complexOut(), FFTW_FORWARD, flags);
  case PlanKind::RealToComplex1D:
    return fftw_plan_dft_r2c_1d(n1, a.realIn(), a.complexOut(), flags);
  case PlanKind::ComplexToReal1D:
    return fftw_plan_dft_c2r_1d(n1, a.complexIn(), a.realOut(), flags);
  case PlanKind::ColumnsForward:
  case PlanKind::ColumnsBackward:
    // Rank 1 of length n0, n1 transforms, stride n1 between the elements of a column and distance
    // 1 between columns: each column of the row-major array. n0 is not const because this call
    // takes its address.
    return fftw_plan_many_dft(
        1, &n0, n1, a.complexIn(), nullptr, n1, 1, a.complexOut(), nullptr, n1, 1,
        key.kind == PlanKind::ColumnsForward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
  }
  // Only reached for a kind not listed above; get then throws.
  return nullptr;
}

bool WorthMeasuring(const PlanKey &key) {
  return PlanningArrays::bytes(key) <= kMeasuredBytesLimit;
}

// At most one estimated and one measured plan per key; queued stays true once the key has been
// handed to the measuring, so it is queued at most once.
struct Entry {
  fftw_plan estimate = nullptr;
  std::atomic<fftw_plan> measured{nullptr};
  bool queued = false;
};

// Plans are kept until the process ends, and so is this state: the measuring
// thread may still be planning while the process exits.
class PlanCache {
public:
  fftw_plan get(const PlanKey &key);
  fftw_plan measuredIfReady(const PlanKey &key);
  void setPlanning(FftPlanning p) { planning_ = p; }
  void measureLater(std::vector<PlanKey> keys);
  void waitIdle();

private:
  fftw_plan fromEntry(const PlanKey &key, bool measured);
  void discard(fftw_plan p);
  void loadWisdomOnce();
  void saveWisdom();
  void measureLoop();

  std::atomic<FftPlanning> planning_{FftPlanning::Measured};

  std::mutex mapMutex_;
  std::map<PlanKey, Entry> plans_;

  std::mutex plannerMutex_;
  bool wisdomLoaded_ = false; // under plannerMutex_

  std::mutex queueMutex_;
  std::condition_variable queued_, idle_;
  std::deque<PlanKey> queue_;
  // True from the pop of a key until its plan is stored, so waitIdle does not return while the
  // last key is still being measured.
  bool measuring_ = false;
  bool threadStarted_ = false;
};

PlanCache &Cache() {
  // Leaked on purpose: the detached thread may still use the cache while static objects are
  // destroyed at exit.
  static PlanCache *const cache = new PlanCache; // never destroyed, see PlanCache
  return *cache;
}

// Plans asked for inside a MeasureAfterwards, per thread.
thread_local int deferDepth = 0;
thread_local std::vector<PlanKey> deferred;

// The measured plan is preferred when asked for; otherwise, or before it exists, the estimated
// one; nullptr when the key has never been planned.
fftw_plan PlanCache::fromEntry(const PlanKey &key, bool measured) {
  const std::lock_guard lock(mapMutex_);
  const auto it = plans_.find(key);
  if (it == plans_.end())
    return nullptr;
  if (measured)
    if (fftw_plan p = it->second.measured.load())
      return p;
  return it->second.estimate;
}

fftw_plan PlanCache::get(const PlanKey &key) {
  // In Estimate mode the estimated plan is returned even when a measured one exists, so a shape
  // keeps one plan for the run.
  const bool measured = planning_ == FftPlanning::Measured;
  if (fftw_plan p = fromEntry(key, measured))
    return p;

  fftw_plan p = nullptr;
  bool fromWisdom = false;
  {
    const std::lock_guard lock(plannerMutex_);
    if (measured) {
      loadWisdomOnce();
      // FFTW_WISDOM_ONLY gives a plan only when the wisdom already knows this shape, so it costs
      // no measuring.
      if (WorthMeasuring(key))
        fromWisdom = (p = MakePlan(key, FFTW_MEASURE | FFTW_WISDOM_ONLY)) != nullptr;
    }
    if (!p)
      p = MakePlan(key, FFTW_ESTIMATE);
  }
  if (!p)
    throw std::runtime_error("FFTW could not plan the transform");

  fftw_plan use = p;
  bool measureIt = false;
  {
    const std::lock_guard lock(mapMutex_);
    Entry &e = plans_[key];
    // Two threads may plan the same key at once: the first plan stored wins and the other is
    // destroyed below.
    if (fromWisdom) {
      fftw_plan none = nullptr;
      if (!e.measured.compare_exchange_strong(none, p))
        use = none;
    } else {
      if (e.estimate)
        use = e.estimate;
      else
        e.estimate = p;
      measureIt = measured && !e.queued && !e.measured.load() && WorthMeasuring(key);
      e.queued = e.queued || measureIt;
    }
  }
  if (use != p)
    discard(p); // another thread planned the same shape meanwhile
  if (measureIt) {
    // Within a MeasureAfterwards the key waits in the thread's own list, so the measuring does not
    // take the planner lock while this operation still plans its other shapes.
    if (deferDepth > 0)
      deferred.push_back(key);
    else
      measureLater({key});
  }
  return use;
}

fftw_plan PlanCache::measuredIfReady(const PlanKey &key) {
  if (planning_ != FftPlanning::Measured || !WorthMeasuring(key))
    return nullptr;
  {
    const std::lock_guard lock(mapMutex_);
    const auto it = plans_.find(key);
    // Once queued or measured, no further wisdom-only planning is tried; the result is nullptr
    // until the background thread stores its plan.
    if (it != plans_.end() && (it->second.queued || it->second.measured.load()))
      return it->second.measured.load();
  }
  fftw_plan p = nullptr;
  {
    const std::lock_guard lock(plannerMutex_);
    loadWisdomOnce();
    p = MakePlan(key, FFTW_MEASURE | FFTW_WISDOM_ONLY);
  }
  bool measureIt = false;
  fftw_plan use = p;
  {
    const std::lock_guard lock(mapMutex_);
    Entry &e = plans_[key];
    if (p) {
      fftw_plan none = nullptr;
      if (!e.measured.compare_exchange_strong(none, p))
        use = none;
    } else {
      // No estimated plan is made here: the caller keeps its own fallback while the measuring is
      // pending.
      measureIt = !e.queued && !e.measured.load();
      e.queued = true;
      use = e.measured.load();
    }
  }
  if (p && use != p)
    discard(p);
  if (measureIt) {
    if (deferDepth > 0)
      deferred.push_back(key);
    else
      measureLater({key});
  }
  return use;
}

// Destroying a plan is a planner call, so it takes the planner lock like planning.
void PlanCache::discard(fftw_plan p) {
  const std::lock_guard lock(plannerMutex_);
  fftw_destroy_plan(p);
}

void PlanCache::measureLater(std::vector<PlanKey> keys) {
  if (keys.empty())
    return;
  const std::lock_guard lock(queueMutex_);
  try {
    // Started on the first queued key only; if starting it throws, threadStarted_ stays false and
    // the next call tries again.
    if (!threadStarted_) {
      // Detached: a short command does not wait for measuring at its exit.
      std::thread([this] { measureLoop(); }).detach();
      threadStarted_ = true;
    }
    queue_.insert(queue_.end(), keys.begin(), keys.end());
  } catch (const std::exception &) {
    return; // no thread or no memory: the estimated plans stay
  }
  queued_.notify_one();
}

void PlanCache::waitIdle() {
  std::unique_lock lock(queueMutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !measuring_; });
}

void PlanCache::measureLoop() {
  for (;;) {
    PlanKey key{};
    {
      std::unique_lock lock(queueMutex_);
      queued_.wait(lock, [this] { return !queue_.empty(); });
      key = queue_.front();
      queue_.pop_front();
      // Set under the same lock as the pop, so waitIdle never sees an empty queue with a measuring
      // in flight and no flag.
      measuring_ = true;
    }
    fftw_plan p = nullptr;
    try {
      const std::lock_guard lock(plannerMutex_);
      // The time limit is planner-wide state, so it is set and reset under the planner lock; plans
      // made later are not bounded by it.
      fftw_set_timelimit(kMeasureSeconds);
      p = MakePlan(key, FFTW_MEASURE);
      fftw_set_timelimit(FFTW_NO_TIMELIMIT);
      if (p)
        saveWisdom();
    } catch (const std::exception &) {
      // Out of memory for the planning arrays: the estimated plan stays.
    }
    if (p) {
      const std::lock_guard lock(mapMutex_);
      plans_[key].measured.store(p);
    }
    {
      const std::lock_guard lock(queueMutex_);
      measuring_ = false;
      // Waiters are woken only when no key is left, matching the condition of waitIdle.
      if (queue_.empty())
        idle_.notify_all();
    }
  }
}

void PlanCache::loadWisdomOnce() {
  if (wisdomLoaded_)
    return;
  // Set before the import, so a missing or unreadable file is tried only once per run; only the
  // Measured paths call this, so Estimate mode never reads the file.
  wisdomLoaded_ = true;
  const std::string path = FftWisdomPath();
  if (!path.empty())
    fftw_import_wisdom_from_filename(path.c_str()); // absent or unreadable: no wisdom yet
}

// Merges what other processes saved meanwhile and replaces the file at once
// by renaming a complete copy over it, so that a reader never sees it half
// written. Failures only cost the next run its measuring.
void PlanCache::saveWisdom() {
  const std::string path = FftWisdomPath();
  if (path.empty())
    return;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Importing before the export merges what other processes wrote into the file since this one
  // read it.
  fftw_import_wisdom_from_filename(path.c_str());
  std::random_device rd;
  // A random suffix keeps two processes saving at once from writing the same temporary file.
  const std::string tmp = path + ".tmp" + std::to_string(rd());
  if (fftw_export_wisdom_to_filename(tmp.c_str()) == 0) {
    fs::remove(tmp, ec);
    return;
  }
  // Renaming within one directory replaces the file in a single step on POSIX systems.
  fs::rename(tmp, path, ec);
  if (ec)
    fs::remove(tmp, ec);
}

} // namespace

void SetFftPlanning(FftPlanning planning) { Cache().setPlanning(planning); }

void WaitForFftPlanning() { Cache().waitIdle(); }

std::string FftWisdomPath() {
  const char *xdg = std::getenv("XDG_CACHE_HOME");
  std::string base;
  // A relative XDG_CACHE_HOME is ignored. Example: with it unset and HOME set to /h, the path is
  // /h/.cache/dravone/fftw-wisdom.
  if (xdg != nullptr && xdg[0] == '/')
    base = xdg;
  else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    base = std::string(home) + "/.cache";
  else
    return {};
  return base + "/dravone/fftw-wisdom";
}

fftw_plan SharedPlan(const PlanKey &key) { return Cache().get(key); }

fftw_plan MeasuredPlanIfReady(const PlanKey &key) { return Cache().measuredIfReady(key); }

MeasureAfterwards::MeasureAfterwards() { ++deferDepth; }

MeasureAfterwards::~MeasureAfterwards() {
  // Only the outermost guard of a thread hands the keys over; nested guards only count the depth.
  if (--deferDepth == 0 && !deferred.empty()) {
    std::vector<PlanKey> keys;
    keys.swap(deferred);
    // A destructor must not throw, so a failure here only leaves the estimated plans in use.
    try {
      Cache().measureLater(std::move(keys));
    } catch (const std::exception &) {
      // The estimated plans stay.
    }
  }
}

} // namespace dravone
