// The four-column volume reader.
#include <gtest/gtest.h>

#include "core/io/scratch_files.h"
#include "io/four_column_files.h"

using namespace dravone;
using namespace dravone::testing;

namespace {

// Workspace3D is cleared before and after each test, so find("data3D") only sees spectra made
// here.
class FourColumnFilesTest : public ScratchFiles {
protected:
  void SetUp() override {
    ScratchFiles::SetUp();
    Workspace3D().clear();
  }
  void TearDown() override {
    Workspace3D().clear();
    ScratchFiles::TearDown();
  }
};

TEST_F(FourColumnFilesTest, ReadsPointsWithTheThirdIndexFastest) {
  // A comment line, the sizes nx = 2, ny = 1 and nz = 3, then nx * ny * nz point lines separated
  // by spaces, commas or tabs.
  const std::string file = write("v.txt", "scan 12\r\n2\r\n1\r\n3\r\n"
                                          "0 0 10 1\r\n0 0 20 2\r\n0 0 30 3\r\n"
                                          "1,0,10,4\r\n1\t0\t20\t5\r\n1 0 30 6\r\n");
  const int slot = LoadFourColumns(file);
  const spectre *v = Workspace3D().slot(slot);
  ASSERT_NE(v, nullptr);
  // The volume is named "data3D", not after the file, and gets the file's first line as its
  // comment.
  EXPECT_EQ(v->nom, "data3D");
  EXPECT_EQ(v->com, "scan 12");
  EXPECT_EQ(v->nbparams(), 0);
  ASSERT_EQ(v->nx(), 2);
  ASSERT_EQ(v->ny(), 1);
  ASSERT_EQ(v->nz(), 3);
  // The third index runs fastest, so the third point line is (0,0,2).
  EXPECT_EQ(v->at(0, 0, 2).z, 30);
  EXPECT_EQ(v->at(0, 0, 2).val, 3);
  EXPECT_EQ(v->at(1, 0, 0).x, 1);
  EXPECT_EQ(v->at(1, 0, 1).val, 5);
  EXPECT_EQ(v->at(1, 0, 2).val, 6);
}

TEST_F(FourColumnFilesTest, BadFilesAreRefusedNamingTheFileAndChangeNothing) {
  // A volume already named "data3D" whose comment must survive every refused file.
  spectre &kept = *Workspace3D().slot(Workspace3D().NewSpectre("data3D", 1, 1, 1));
  kept.com = "kept";
  struct Case {
    const char *content;
    const char *problem;
  };
  for (const Case c : {
           Case{"", "before the comment line"},
           Case{"c\n2\n2\n", "before the third size"},
           Case{"c\n2\nx\n1\n", "the y size is not an integer"},
           Case{"c\n0\n1\n1\n", "invalid grid size"},
           Case{"c\n100000\n100000\n100000\n0 0 0 1\n", "too large"},
           Case{"c\n1000\n1000\n100\n0 0 0 1\n", "too short"},
           Case{"c\n1\n1\n2\n0 0 0 1\n", "before all point lines"},
           Case{"c\n1\n1\n2\n0 0 0 1\n0 0 0\n", "expected 4 numbers"},
       }) {
    const std::string file = write("bad.txt", c.content);
    try {
      LoadFourColumns(file);
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const FileError &e) {
      EXPECT_EQ(e.file(), file);
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    }
    EXPECT_EQ(Workspace3D().find("data3D")->com, "kept");
  }
  EXPECT_THROW(LoadFourColumns(path("missing.txt")), FileError);
  // path("") is the scratch folder itself, not a file.
  EXPECT_THROW(LoadFourColumns(path("")), FileError); // the folder itself
}

} // namespace
