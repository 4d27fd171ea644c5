#pragma once
// Fuzz input written to a scratch file, since the readers take file names.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace dravone::fuzz {

inline std::string ScratchPath(const char* suffix) {
  return "/tmp/dravone_fuzz_" + std::to_string(getpid()) + suffix;
}

inline std::string WriteScratch(const char* suffix, const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchPath(suffix);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

} // namespace dravone::fuzz
