#pragma once
// Error raised by the file readers and writers: names the file and the problem.

#include <new>
#include <stdexcept>
#include <string>

#include "model/memory_budget.h"

namespace dravone {

class FileError : public std::runtime_error {
public:
  FileError(const std::string &file, const std::string &problem)
      : std::runtime_error(file + ": " + problem), file_(file), problem_(problem) {}
  const std::string &file() const { return file_; }
  // The message without the file name, for message boxes that show the file elsewhere.
  const std::string &problem() const { return problem_; }

private:
  std::string file_;
  std::string problem_;
};

// For the catch block of a reader's entry (`catch (...) { RethrowNamingFile(file); }`):
// rethrows the exception being handled, except that a failed allocation
// (std::bad_alloc, std::length_error from a container or spectrum asked
// for an absurd size, or a block refused by a strict memory budget) becomes
// a FileError naming the file.
[[noreturn]] inline void RethrowNamingFile(const std::string &file) {
  try {
    throw;
  } catch (const MemoryBudgetExceeded &e) {
    throw FileError(file, e.what());
  } catch (const std::bad_alloc &) {
    throw FileError(file, "not enough memory to read the file");
  } catch (const std::length_error &) {
    throw FileError(file, "the file declares more data than a spectrum can hold");
  }
}

} // namespace dravone
