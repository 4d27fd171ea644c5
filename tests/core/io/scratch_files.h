/*
 * Gives each reader test a fresh folder under the system temporary directory, named from the
 * suite, the test and the process id. SetUp empties and recreates the folder, and TearDown removes
 * it. Tests build paths inside it with path and create files with write. ScratchFilesAndWorkspaces
 * also empties the three workspaces before the folder goes. SharedData joins a relative name to
 * the shared sample folder, and SKIP_WITHOUT_SHARED_DATA skips a test when that folder does not
 * exist.
 */
#pragma once
// Scratch folder for reader tests: files written from strings or bytes, removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "model/spectlist.h"

namespace dravone::testing {

class ScratchFiles : public ::testing::Test {
protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("dravone_") + info->test_suite_name() + "_" + info->name() + "_" +
            std::to_string(::getpid()));
    // Removing first clears anything left under the same name, so each test starts with an empty
    // folder.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(std::string_view name) const { return (dir_ / name).string(); }
  std::string write(std::string_view name, std::string_view content) const {
    // Binary mode writes the bytes as given, keeping CR, CR LF and a byte-order mark. The
    // temporary stream is closed at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path(name), std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return path(name);
  }

  std::filesystem::path dir_;
};

// The same, for readers that publish into the workspaces: they are emptied
// after each test.
class ScratchFilesAndWorkspaces : public ScratchFiles {
protected:
  // Workspaces are cleared before the folder is removed, so a spectrum loaded in one test cannot
  // be seen by the next.
  void TearDown() override {
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
    ScratchFiles::TearDown();
  }
};

inline std::string SharedData(std::string_view relative) {
  return std::string(DRAVONE_SHARED_DATA) + "/" + std::string(relative);
}

#define SKIP_WITHOUT_SHARED_DATA()                                                                 \
  do {                                                                                             \
    if (!std::filesystem::is_directory(DRAVONE_SHARED_DATA))                                       \
      GTEST_SKIP() << "no shared data folder";                                                     \
  } while (0)

} // namespace dravone::testing
