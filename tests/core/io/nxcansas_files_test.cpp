// NXcanSAS files written by the program: read back exactly (values, errors,
// resolutions, units), their structure checked with h5py when it is
// installed, the spectra the writer refuses, and the Q unit conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "interp/runner.h"
#include "io/error_companion.h"
#include "io/file_access.h"
#include "io/file_error.h"
#include "io/nxcansas_files.h"
#include "io/q_units.h"
#include "model/spectlist.h"
#include "scratch_files.h"

using namespace dravone;

namespace {

// Fixture whose helpers fill the shared 1D and 2D workspaces with a spectrum and its two
// companions, found afterwards as "<name>_err" and "<name>_dq". The values are chosen so that an
// exact comparison after reading back needs every bit of each double to survive.
class NxCanSasFiles : public dravone::testing::ScratchFilesAndWorkspaces {
protected:
  // A curve c(x) on an uneven Q axis with errors and resolutions of its own.
  static void Curve(const char *name, std::string_view unit) {
    spectre &c = *Workspace1D().slot(Workspace1D().NewSpectre(name, 5, 1, 1));
    c.typX = unit;
    c.typZ = "1/cm";
    c.com = "sample A";
    for (int i = 0; i < 5; ++i) {
      // Q grows as 0.01*(i+1)^2 + 1/3, so the steps widen: 0.3433…, 0.3733…, 0.4233…, 0.4933…,
      // 0.5833…. The third adds a value with no short decimal form.
      c.at(i).x = 0.01 * (i + 1) * (i + 1) + 1.0 / 3;
      c.at(i).val = 100.0 / (i + 1) + 0.1;
    }
    c.StoreParam("lambda", 0.6);
    c.StoreParam("dist Ech/detect", 5000);
    // X0 is stored too, but the read-back test expects only lambda and the distance, so X0 is not
    // among the parameters that come back.
    c.StoreParam("X0", 64);
    std::vector<double> err, dq;
    for (int i = 0; i < 5; ++i) {
      err.push_back(0.7 + i / 7.0);
      dq.push_back(0.001 * (i + 1) / 3);
    }
    Publish(Workspace1D(), Companion(c, err, kErrorSuffix), "test");
    // The resolution companion is built from the spectrum looked up again by name, after the error
    // companion has been published.
    Publish(Workspace1D(), Companion(*Workspace1D().find(name), dq, kResolutionSuffix), "test");
  }
  // A 3 x 2 map on Qx, Qy with errors and resolutions.
  static void Map(const char *name) {
    spectre &m = *Workspace2D().slot(Workspace2D().NewSpectre(name, 3, 2, 1));
    m.typX = "1/A";
    m.typY = "1/A";
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) {
        // Qx takes -0.02, -0.007 and 0.006; Qy takes 0.005 and -0.006.
        m.at(i, j).x = -0.02 + 0.013 * i;
        m.at(i, j).y = 0.005 - 0.011 * j;
        // Each point gets its own value, i + 10*j + 0.25, so a transposed or shifted read-back
        // fails the comparison.
        m.at(i, j).val = i + 10.0 * j + 0.25;
      }
    std::vector<double> err, dq;
    // There are six entries, one for each point of the 3 x 2 grid.
    for (std::size_t n = 0; n < 6; ++n) {
      err.push_back(0.5 + n / 9.0);
      dq.push_back(0.002 + n / 7000.0);
    }
    Publish(Workspace2D(), Companion(m, err, kErrorSuffix), "test");
    Publish(Workspace2D(), Companion(*Workspace2D().find(name), dq, kResolutionSuffix), "test");
  }

  // Compares the grid sizes first, then every point exactly. y is compared only for maps, because
  // a curve's y is not part of what is written.
  static void ExpectSameValues(const spectre &a, const spectre &b) {
    ASSERT_EQ(a.nx(), b.nx());
    ASSERT_EQ(a.ny(), b.ny());
    for (int i = 0; i < a.nx(); ++i)
      for (int j = 0; j < a.ny(); ++j) {
        EXPECT_EQ(a.at(i, j).x, b.at(i, j).x) << i << "," << j;
        if (a.ny() > 1) {
          EXPECT_EQ(a.at(i, j).y, b.at(i, j).y) << i << "," << j;
        }
        EXPECT_EQ(a.at(i, j).val, b.at(i, j).val) << i << "," << j;
      }
  }

  // The Python with h5py, or "" when none is installed.
  static std::string PythonWithH5py() {
    // Tries the absolute path first, then whatever "python3" is on the PATH. A zero exit status
    // means the import of h5py succeeded.
    for (const char *python : {"/usr/bin/python3", "python3"})
      if (std::system((std::string(python) + " -c 'import h5py' >/dev/null 2>&1").c_str()) == 0)
        return python;
    return "";
  }
  // Returns the exit status of the checking script, where zero means the file passed. The flags
  // name the parts the script should expect. Callers skip before calling when PythonWithH5py() is
  // empty.
  static int CheckStructure(const std::string &file, const std::string &flags) {
    const std::string python = PythonWithH5py();
    const std::string script = std::string(DRAVONE_TEST_FIXTURES) + "/check_nxcansas.py";
    return std::system((python + " " + script + " " + file + " " + flags).c_str());
  }
};

TEST_F(NxCanSasFiles, CurveWithErrorsAndResolutionsReadsBackExactly) {
  Curve("c", "1/nm");
  const std::string file = path("c.h5");
  // Dimension 1 selects the 1D workspace. The last argument describes what wrote the file; the map
  // test passes a command line in the same place.
  SaveNxCanSasFromWorkspace(1, "c", file, {"SaveNXcanSAS[1, c, c.h5]", "sequence", {}});
  // Loading under the base name "r" gives three spectra: the data, then r_err, then r_dq.
  const auto loaded = LoadNxCanSas(file, "r");
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[1].name, "r_err");
  EXPECT_EQ(loaded[2].name, "r_dq");
  const spectre &r = *Workspace1D().find("r");
  ExpectSameValues(*Workspace1D().find("c"), r);
  ExpectSameValues(*Workspace1D().find("c_err"), *Workspace1D().find("r_err"));
  ExpectSameValues(*Workspace1D().find("c_dq"), *Workspace1D().find("r_dq"));
  EXPECT_EQ(r.typX, "1/nm");
  EXPECT_EQ(r.typZ, "1/cm");
  EXPECT_EQ(Workspace1D().find("r_dq")->typX, "1/nm");
  // The instrument's wavelength and distance come back as the parameters they were.
  ASSERT_EQ(r.params.size(), 2u);
  EXPECT_EQ(r.params[0].name(), "lambda");
  EXPECT_EQ(r.params[0].pval, 0.6);
  EXPECT_EQ(r.params[1].name(), "dist Ech/detect");
  EXPECT_EQ(r.params[1].pval, 5000);

  // The skip comes after the value checks, so those still run when h5py is missing.
  if (PythonWithH5py().empty())
    GTEST_SKIP() << "h5py is not installed: structure not checked";
  EXPECT_EQ(CheckStructure(file, "1d with-err with-dq with-instrument"), 0);
}

TEST_F(NxCanSasFiles, MapReadsBackExactlyOnItsQxQyGrid) {
  Map("m");
  const std::string file = path("m.h5");
  // Dimension 2 selects the 2D workspace.
  SaveNxCanSasFromWorkspace(2, "m", file, {"dravone-convert in.txt m.h5", "command line", {}});
  const auto loaded = LoadNxCanSas(file, "r");
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].dimension, 2);
  const spectre &r = *Workspace2D().find("r");
  ExpectSameValues(*Workspace2D().find("m"), r);
  ExpectSameValues(*Workspace2D().find("m_err"), *Workspace2D().find("r_err"));
  ExpectSameValues(*Workspace2D().find("m_dq"), *Workspace2D().find("r_dq"));
  EXPECT_EQ(r.typX, "1/A");
  EXPECT_EQ(r.typY, "1/A");
  // The map's typZ was never set, and it comes back as "arbitrary".
  EXPECT_EQ(r.typZ, "arbitrary");

  if (PythonWithH5py().empty())
    GTEST_SKIP() << "h5py is not installed: structure not checked";
  EXPECT_EQ(CheckStructure(file, "2d with-err with-dq"), 0);
}

TEST_F(NxCanSasFiles, RefusesSpectraItCannotDescribeAndLeavesNoFile) {
  Curve("c", "1/A");
  spectre noUnit = *Workspace1D().find("c");
  // This copy keeps the curve's values, so only its unit tag makes it unwritable.
  noUnit.typX = "q"; // the small-angle sum's tag names no unit
  spectre volume;
  volume.nom = "v";
  volume.typX = volume.typY = "1/A";
  // A grid with three axes, which has no NXcanSAS description here.
  volume.resize(2, 2, 2);
  spectre shortErrors = *Workspace1D().find("c_err");
  // The error companion is cut to 4 points while the curve keeps 5, so the two grids differ.
  shortErrors.resize(4, 1, 1);
  const struct {
    const spectre *s;
    const spectre *errors;
    std::string message;
  } cases[] = {{&noUnit, nullptr, "QUnits"},
               {&volume, nullptr, "three axes"},
               {Workspace1D().find("c"), &shortErrors, "grid"}};
  for (const auto &c : cases) {
    // Every case writes to the same path, and each refused write must leave nothing there.
    const std::string file = path("refused.h5");
    try {
      // Null pointers for the error and resolution spectra mean none are written.
      SaveNxCanSas(*c.s, c.errors, nullptr, file, {});
      ADD_FAILURE() << "written: " << c.message;
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << c.message;
  }
  const std::string existing = write("there.h5", "keep");
  // An existing file at the target path is not replaced; the writer throws FileError.
  EXPECT_THROW(SaveNxCanSas(*Workspace1D().find("c"), nullptr, nullptr, existing, {}), FileError);
}

TEST_F(NxCanSasFiles, QUnitsConvertsAxesAndResolutionsOfACurveAndDeclaresAMissingUnit) {
  Curve("c", "1/A");
  const spectre before = *Workspace1D().find("c");
  const spectre dqBefore = *Workspace1D().find("c_dq");
  Runner run;
  // 1/A to 1/nm multiplies by ten, because 1 A is 0.1 nm. The Q axis and the resolutions are
  // scaled, the intensities stay, and the companions follow the curve's axis and unit.
  run.ExecuteLine("QUnits[1,c,\"1/nm\"]", 0);
  const spectre &c = *Workspace1D().find("c");
  const spectre &dq = *Workspace1D().find("c_dq");
  EXPECT_EQ(c.typX, "1/nm");
  EXPECT_EQ(Workspace1D().find("c_err")->typX, "1/nm");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c.at(i).x, before.at(i).x * 10);
    EXPECT_EQ(c.at(i).val, before.at(i).val);
    // The resolution companion holds its widths in val, so those are scaled as Q values, and its x
    // follows the curve's new x.
    EXPECT_EQ(dq.at(i).val, dqBefore.at(i).val * 10);
    EXPECT_EQ(dq.at(i).x, c.at(i).x);
  }
  run.ExecuteLine("QUnits[1,c,\"A-1\"]", 0); // and back: a division by ten, exact here
  EXPECT_EQ(Workspace1D().find("c")->typX, "1/A");
  EXPECT_DOUBLE_EQ(Workspace1D().find("c")->at(3).x, before.at(3).x);

  // A map whose axes name no unit is declared in the unit given, unchanged.
  spectre &m = *Workspace2D().slot(Workspace2D().NewSpectre("m", 2, 2, 1));
  // Only typX is set. After the call, both typX and typY are declared 1/nm and the coordinates are
  // unchanged.
  m.typX = "q";
  m.at(1, 1).x = 0.5;
  m.at(1, 1).y = 0.25;
  run.ExecuteLine("QUnits[2,m,\"1/nm\"]", 0);
  EXPECT_EQ(m.typX, "1/nm");
  EXPECT_EQ(m.typY, "1/nm");
  EXPECT_EQ(m.at(1, 1).x, 0.5);
  EXPECT_EQ(m.at(1, 1).y, 0.25);
  // "deg" is not a unit of Q, so the command throws.
  EXPECT_ANY_THROW(run.ExecuteLine("QUnits[2,m,\"deg\"]", 0));
}

TEST_F(NxCanSasFiles, SequenceCommandWritesTheFileWithItsSequence) {
  Curve("c", "1/A");
  Runner run;
  const std::string file = path("seq.h5");
  // Runs the command as a one-line sequence: Prepare and then RunToEnd. The three spectra loaded
  // back show that the companions were written too.
  run.SourceLines() = {"SaveNXcanSAS[1,c,\"" + file + "\"]"};
  run.Prepare();
  run.RunToEnd();
  const auto loaded = LoadNxCanSas(file, "r");
  ASSERT_EQ(loaded.size(), 3u);
  ExpectSameValues(*Workspace1D().find("c"), *Workspace1D().find("r"));
}

} // namespace
