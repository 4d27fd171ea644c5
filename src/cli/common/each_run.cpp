#include "each_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>

#include "io/text.h"

extern char **environ;

namespace dravone::cli {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ the list

namespace {

std::vector<EachInput> ParseList(std::istream &in) {
  std::vector<EachInput> inputs;
  std::map<std::string, std::size_t> lineOfBase;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    // Editors on some systems start a UTF-8 text with a byte-order mark.
    const std::string_view path =
        TrimmedLine(number == 1 ? WithoutByteOrderMark(line) : std::string_view(line));
    if (path.empty())
      continue;
    const fs::path p{std::string(path)};
    EachInput input{fs::absolute(p).lexically_normal().string(), p.stem().string()};
    if (input.base.empty())
      throw std::runtime_error("line " + std::to_string(number) + " of the list names no file: \"" +
                               std::string(path) + "\"");
    const auto [at, fresh] = lineOfBase.emplace(input.base, number);
    if (!fresh)
      throw std::runtime_error("lines " + std::to_string(at->second) + " and " +
                               std::to_string(number) + " of the list have the same base name \"" +
                               input.base +
                               "\": their logs and outputs would overwrite each other");
    inputs.push_back(std::move(input));
  }
  return inputs;
}

} // namespace

std::vector<EachInput> ReadEachList(const std::string &list) {
  if (list == "-")
    return ParseList(std::cin);
  std::ifstream in(list, std::ios::binary);
  if (!in)
    throw std::runtime_error("Cannot open the list \"" + list + "\"");
  return ParseList(in);
}

int AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// ------------------------------------------------------------------ signals

namespace {

// A termination signal, and the end of a run (SIGCHLD), write a byte into a
// pipe that the wait loop watches: the loop wakes at once, reaps the run that
// ended and starts the next one, or ends the runs itself.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t stopSignal = 0;

void WakeWaitLoop() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void OnStopSignal(int sig) {
  const int saved = errno;
  stopSignal = sig;
  WakeWaitLoop();
  errno = saved;
}

void OnChildEnded(int) {
  const int saved = errno;
  WakeWaitLoop();
  errno = saved;
}

void WatchSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("Cannot create a pipe");
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaction(sig, &sa, nullptr);
  struct sigaction child {};
  child.sa_handler = OnChildEnded;
  sigemptyset(&child.sa_mask);
  child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &child, nullptr);
}

// Empties the pipe once the loop is awake; a byte written after this wakes
// the next wait at once, so no end of a run is missed.
void ClearWakeUps() {
  char buf[64];
  while (::read(signalPipe[0], buf, sizeof buf) > 0) {
  }
}

bool IsStopSignal(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

// ------------------------------------------------------------------ runs

constexpr std::size_t kKeptErrorBytes = 16 * 1024;

struct Run {
  std::size_t input = 0;
  pid_t pid = -1;
  int errFd = -1; // read end of the run's standard error
  std::string err;
};

struct Outcome {
  bool passed = false;
  std::string error;
};

std::string SignalName(int sig) {
  const char *name = strsignal(sig);
  return "killed by signal " + std::to_string(sig) + (name ? " (" + std::string(name) + ")" : "");
}

// The run's error on one line: its standard error with line ends made "; ".
std::string OneLineError(const std::string &err) {
  std::string out;
  for (std::string_view rest = err; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = TrimmedLine(rest.substr(0, end));
    if (!line.empty()) {
      if (!out.empty())
        out += "; ";
      out += line;
    }
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  constexpr std::size_t kMax = 500;
  if (out.size() > kMax)
    out = out.substr(0, kMax) + "...";
  return out;
}

Outcome Judge(int status, const std::string &err) {
  const std::string message = OneLineError(err);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return {true, {}};
  std::string what;
  if (WIFSIGNALED(status))
    what = SignalName(WTERMSIG(status));
  else if (message.empty())
    what = "exit status " + std::to_string(WEXITSTATUS(status));
  if (!what.empty() && !message.empty())
    what += ": ";
  return {false, what + message};
}

// Reads what the run wrote to its standard error; false at its end.
bool Drain(Run &run) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(run.errFd, buf, sizeof buf);
    if (n > 0) {
      if (run.err.size() < kKeptErrorBytes)
        run.err.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      return true;
    ::close(run.errFd);
    run.errFd = -1;
    return false;
  }
}

// Starts one run: standard input and output on /dev/null (its log file has
// every line), standard error into a pipe for its error message.
Run Start(std::size_t index, const std::vector<std::string> &args, std::string &failure) {
  Run run;
  run.input = index;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failure = std::string("cannot create a pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<char *> argv;
  std::string name = "dravone-batch";
  argv.push_back(name.data());
  std::vector<std::string> copy = args;
  for (std::string &a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&run.pid, "/proc/self/exe", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    run.pid = -1;
    failure = std::string("cannot start dravone-batch: ") + std::strerror(rc);
    return run;
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  run.errFd = fds[0];
  return run;
}

// A run that dies without its own clean-up (SIGKILL, a crash) leaves the
// files it was writing as "NAME.<its pid>.part". They are looked for where a
// sequence writes: the working folder and its subfolders one level down (for
// relative names), and the folder of the input (for names made from file$).
// Called before the next run starts, so the process id is not yet reused.
void RemovePartFiles(pid_t pid, const std::string &workFolder, const EachInput &input) {
  const std::string suffix = "." + std::to_string(pid) + ".part";
  auto removeIfPart = [&](const fs::directory_entry &entry) {
    std::error_code ec;
    if (entry.path().filename().string().ends_with(suffix) && entry.is_regular_file(ec))
      fs::remove(entry.path(), ec);
  };
  std::error_code ec;
  if (!workFolder.empty()) {
    fs::recursive_directory_iterator it(workFolder, fs::directory_options::skip_permission_denied,
                                        ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() >= 1)
        it.disable_recursion_pending();
      removeIfPart(*it);
    }
  }
  const fs::path inputFolder = fs::path(input.file).parent_path();
  if (fs::equivalent(inputFolder, workFolder, ec))
    return;
  ec.clear();
  for (fs::directory_iterator it(inputFolder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    removeIfPart(*it);
}

// Ends the runs still going: a termination request, then a kill for those
// still there after a few seconds. `killed` is called for each run that died
// by a signal (one that removed its partial files itself leaves none to find).
void EndRuns(std::vector<Run> &running, const std::function<void(const Run &)> &killed) {
  for (const Run &r : running)
    ::kill(r.pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!running.empty()) {
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (::waitpid(it->pid, &status, WNOHANG) == it->pid) {
        if (it->errFd >= 0)
          ::close(it->errFd);
        if (WIFSIGNALED(status))
          killed(*it);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    if (running.empty())
      break;
    if (std::chrono::steady_clock::now() > deadline)
      for (const Run &r : running)
        ::kill(r.pid, SIGKILL);
    ::usleep(20'000);
  }
}

std::string Clock(double seconds) {
  if (!(seconds >= 0) || seconds > 359'999)
    return "--:--";
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", s / 60, s % 60);
  return buf;
}

// Progress on standard error: rewritten in place on a terminal, otherwise a
// line every few seconds so that a batch log stays readable.
class Progress {
public:
  explicit Progress(std::size_t total)
      : total_(total), tty_(::isatty(STDERR_FILENO) != 0), start_(Now()), last_(start_) {}

  void Update(std::size_t passed, std::size_t failed, bool finishedOne) {
    const double now = Now();
    const double gap = tty_ ? 0.2 : 10.0;
    if (!(finishedOne && tty_) && now - last_ < gap)
      return;
    last_ = now;
    const std::size_t done = passed + failed;
    const double elapsed = now - start_;
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : -1;
    char line[200];
    std::snprintf(line, sizeof line, "[%zu/%zu] %zu passed, %zu failed, %.2f runs/s, %s left", done,
                  total_, passed, failed, rate, Clock(left).c_str());
    if (tty_) {
      std::fprintf(stderr, "\r\033[K%s", line);
      shown_ = true;
    } else {
      std::fprintf(stderr, "%s\n", line);
    }
    std::fflush(stderr);
  }
  void Close() {
    if (shown_)
      std::fputc('\n', stderr);
    shown_ = false;
  }

private:
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::size_t total_;
  bool tty_;
  double start_, last_;
  bool shown_ = false;
};

// The failed run's error closes its log, so that the log tells its own story.
void AppendToLog(const std::string &logFolder, const EachInput &input, const std::string &error) {
  if (logFolder.empty())
    return;
  std::ofstream log(fs::path(logFolder) / (input.base + ".txt"), std::ios::app | std::ios::binary);
  log << "!! " << error << "\r\n";
}

} // namespace

int RunEach(const std::vector<EachInput> &inputs, const EachPlan &plan) {
  WatchSignals();
  const std::size_t jobs = static_cast<std::size_t>(std::max(1, plan.jobs));
  std::vector<Outcome> outcomes(inputs.size());
  std::vector<bool> finished(inputs.size(), false);
  std::size_t passed = 0, failed = 0, next = 0;
  std::vector<Run> running;
  Progress progress(inputs.size());

  auto record = [&](std::size_t index, Outcome outcome) {
    if (outcome.passed)
      ++passed;
    else {
      ++failed;
      AppendToLog(plan.logFolder, inputs[index], outcome.error);
    }
    outcomes[index] = std::move(outcome);
    finished[index] = true;
    progress.Update(passed, failed, true);
  };
  auto removePartFiles = [&](const Run &run) {
    RemovePartFiles(run.pid, plan.workFolder, inputs[run.input]);
  };

  while (stopSignal == 0 && (next < inputs.size() || !running.empty())) {
    while (running.size() < jobs && next < inputs.size()) {
      // A sequence only logs a file it cannot open and goes on, so a missing
      // input would pass unnoticed: it fails here instead.
      std::error_code ec;
      if (!fs::exists(inputs[next].file, ec)) {
        record(next, {false, "no such file"});
        ++next;
        continue;
      }
      std::string failure;
      Run run = Start(next, plan.arguments(inputs[next]), failure);
      if (run.pid < 0)
        record(next, {false, failure});
      else
        running.push_back(std::move(run));
      ++next;
    }
    std::vector<pollfd> fds{{signalPipe[0], POLLIN, 0}};
    for (const Run &r : running)
      if (r.errFd >= 0)
        fds.push_back({r.errFd, POLLIN, 0});
    // The end of a run wakes the wait through the pipe; the time-out only
    // keeps the progress line going while the runs are long.
    ::poll(fds.data(), fds.size(), 1000); // an interrupted wait simply loops
    ClearWakeUps();
    if (stopSignal != 0)
      break;
    for (Run &r : running)
      if (r.errFd >= 0)
        Drain(r);
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (::waitpid(it->pid, &status, WNOHANG) != it->pid) {
        ++it;
        continue;
      }
      // The rest of its message is in the pipe already; whatever else may
      // hold the pipe open is not waited for.
      if (it->errFd >= 0 && Drain(*it))
        ::close(std::exchange(it->errFd, -1));
      if (WIFSIGNALED(status))
        removePartFiles(*it);
      // Ctrl-C reaches the whole process group: a run it ended is not
      // finished rather than failed.
      if (!(stopSignal != 0 && WIFSIGNALED(status) && IsStopSignal(WTERMSIG(status))))
        record(it->input, Judge(status, it->err));
      it = running.erase(it);
    }
    progress.Update(passed, failed, false);
  }

  const int sig = stopSignal;
  if (sig != 0)
    EndRuns(running, removePartFiles);
  progress.Close();
  if (sig != 0)
    std::fprintf(stderr, "stopped by signal %d: %zu not finished\n", sig,
                 inputs.size() - passed - failed);
  std::fprintf(stderr, "%zu passed, %zu failed\n", passed, failed);
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (finished[i] && !outcomes[i].passed)
      std::fprintf(stderr, "failed: %s: %s\n", inputs[i].file.c_str(), outcomes[i].error.c_str());
  if (sig != 0)
    for (std::size_t i = 0; i < inputs.size(); ++i)
      if (!finished[i])
        std::fprintf(stderr, "not finished: %s\n", inputs[i].file.c_str());
  std::fflush(stderr);
  if (sig != 0)
    return 128 + sig;
  return failed > 0 ? 1 : 0;
}

} // namespace dravone::cli
