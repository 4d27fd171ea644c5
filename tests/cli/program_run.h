#pragma once
// Runs a program of the build under the shell and captures what it prints
// and its exit status, for the command-line tests.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace dravone::testing {

inline std::string ReadAll(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::filesystem::path &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The exit status of a finished shell command; -1 when it did not exit normally.
inline int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// Standard output and standard error kept apart.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs `command` with its output in out.txt and err.txt of `dir`; the files
// stay there for a later look.
inline Result RunSeparately(const std::string &command, const std::filesystem::path &dir) {
  const std::string cmd =
      command + " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  Result r;
  r.status = ExitStatus(std::system(cmd.c_str()));
  r.out = ReadAll(dir / "out.txt");
  r.err = ReadAll(dir / "err.txt");
  return r;
}

// Standard output and standard error together.
struct Outcome {
  int status = -1;
  std::string output;
};

// Runs `command` with standard error joined to standard output.
inline Outcome RunMerged(const std::string &command) {
  const std::string cmd = command + " 2>&1";
  Outcome r;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return r;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
    r.output.append(buf.data(), n);
  r.status = ExitStatus(pclose(p));
  return r;
}

} // namespace dravone::testing
