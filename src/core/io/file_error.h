#pragma once
// Error raised by the file readers and writers: names the file and the problem.

#include <stdexcept>
#include <string>

namespace dravone {

class FileError : public std::runtime_error {
public:
  FileError(const std::string& file, const std::string& problem)
      : std::runtime_error(file + ": " + problem), file_(file), problem_(problem) {}
  const std::string& file() const { return file_; }
  // The message without the file name, for message boxes that show the file elsewhere.
  const std::string& problem() const { return problem_; }

private:
  std::string file_;
  std::string problem_;
};

} // namespace dravone
