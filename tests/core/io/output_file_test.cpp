// Files written under a temporary name and moved to their final name when complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/io/scratch_files.h"
#include "io/file_access.h"

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public dravone::testing::ScratchFiles {
protected:
  std::string read(const std::string &p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  long count() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
};

TEST_F(OutputFileTest, FinalNameOnlyEverHoldsWholeFiles) {
  const std::string target = write("result.txt", "old");
  {
    dravone::OutputFile out(target);
    std::ofstream(out.temp()) << "half";
    EXPECT_EQ(fs::path(out.temp()).parent_path(), dir_);
  } // abandoned: the old file stays, the temporary one goes
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(count(), 1);
  {
    dravone::OutputFile out(target);
    std::ofstream(out.temp()) << "new";
    EXPECT_FALSE(out.commitIfAbsent(target));
    EXPECT_TRUE(out.commitIfAbsent(path("other.txt")));
  }
  EXPECT_EQ(read(path("other.txt")), "new");
  {
    dravone::OutputFile out(target);
    std::ofstream(out.temp()) << "newer";
    out.commit();
  }
  EXPECT_EQ(read(target), "newer");
  {
    dravone::OutputFile out(target);
    std::ofstream(out.temp()) << "interrupted";
    dravone::RemovePartialOutputs(); // as a signal handler would
    EXPECT_FALSE(fs::exists(out.temp()));
  }
  EXPECT_EQ(count(), 2);
}

// A failed move names the file and leaves no temporary file behind.
TEST_F(OutputFileTest, CommitIntoAMissingFolderFails) {
  {
    dravone::OutputFile out(path("result.txt"));
    std::ofstream(out.temp()) << "data";
    fs::path target = dir_ / "absent" / "result.txt";
    EXPECT_THROW(out.commitIfAbsent(target.string()), dravone::FileError);
  }
  EXPECT_EQ(count(), 0);
}

} // namespace
