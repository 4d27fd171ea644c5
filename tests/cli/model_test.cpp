// Runs the dravone-model binary on a model and a grid file written here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/program_run.h"

#include "fit/model_file.h"
#include "fit/simulation.h"
#include "io/formats.h"
#include "model/spectlist.h"

namespace {

namespace fs = std::filesystem;
using namespace dravone;

using dravone::testing::Outcome;

// Prefixes the program's path with DRAVONE_BIN_DIR and hands the line to the shell as written, so
// every argument must be free of spaces and shell characters; the outcome holds the exit status
// and standard output and error merged.
Outcome run(const std::string &args) {
  const std::string command = std::string(DRAVONE_BIN_DIR) + "/dravone-model " + args;
  return dravone::testing::RunMerged(command);
}

// The formula is a Gaussian whose C is the full width at half height, turned into a standard
// deviation by dividing by 2.355. A, B and C start away from the data's 50, 60 and 12. D is fixed
// at the data's background of 1.5, so the fit must leave it untouched. B's bounds, 0 to 100, must
// survive into the saved result. The method and iteration count here are replaced on each command
// line.
constexpr const char *kModel = R"({
  "kind": "formula",
  "formula": "A*exp(-sqr(X-B)/2/sqr(C/2.355))+D",
  "parameters": [
    {"name": "A", "value": 40},
    {"name": "B", "value": 55, "min": 0, "max": 100},
    {"name": "C", "value": 15},
    {"name": "D", "value": 1.5, "fixed": true}
  ],
  "data": {"spectrum": "peak", "dimension": 1},
  "method": {"name": "dfp", "tolerance": 1e-10, "iterations": 500}
})";

// Each test gets a scratch folder named after the test and the process id, so tests run in
// parallel processes never share files.
class ModelProgram : public ::testing::Test {
protected:
  fs::path dir_;
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("dravone_model_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()));
    // Clears what a run with the same name and id left behind before the folder is made anew.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  // Writes the text byte for byte and returns the full path, so a call can sit inside a command
  // string.
  std::string write(const std::string &name, const std::string &content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  // A Gaussian peak 50, 60, 12 on a background 1.5, as a grid file; `hole`
  // replaces the value at that index.
  std::string peak(int hole = -1, double holeValue = 0, const std::string &file = "peak.1D") const {
    // The spectrum is built in the shared 1D workspace and written from there under the name
    // "peak", whatever the file is called.
    spectlist &ws = Workspace1D();
    ws.NewSpectre("peak", 241, 1, 1);
    spectre &s = *ws.find("peak");
    for (int i = 0; i < 241; ++i) {
      // x runs from 0 to 120 in steps of 0.5, and sd turns the width 12 into a standard deviation
      // of about 5.1.
      const double x = i * 0.5, sd = 12 / 2.355;
      s.at(i) = specpoint{1.0, x, 0, 0, 50 * std::exp(-(x - 60) * (x - 60) / 2 / (sd * sd)) + 1.5};
    }
    // Index 7 with NaN gives the point at x = 3.5 that the refusal test expects.
    if (hole >= 0)
      s.at(hole).val = holeValue;
    // The returned value is used as the data file's path in the commands.
    return WriteWithFormat(*FindFormat("grid"), 1, "peak", path(file));
  }
};

TEST_F(ModelProgram, FitsAGridFileWithEachMethodAndWritesTheResult) {
  const std::string model = write("model.json", kModel);
  const std::string data = peak();
  // Every method fits the same file from the same start values. All four share curve.1D, so the
  // curve checked after the loop is the one the last method, dfp, wrote.
  for (const char *method : {"lm", "simplex", "bfgs", "dfp"}) {
    const std::string out = path(std::string("fitted_") + method + ".json");
    // --iterations 3000 replaces the model's 500 so the slower methods can converge.
    const Outcome r = run("fit " + model + " " + data + " --method " + method + " --out " + out +
                          " --curve " + path("curve.1D") + " --iterations 3000");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("stop reason: "), std::string::npos) << r.output;
    // A substring match: a printed value such as 49.9999 would not match.
    EXPECT_NE(r.output.find("A = 50"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("+/-"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("fitting peak: 100%"), std::string::npos) << r.output;
    const FitModelFile fitted = ReadFitModel(out);
    ASSERT_EQ(fitted.formula.values.size(), 4u);
    // Values come back in parameter order A, B, C, D and must sit within 1e-4 of the peak the data
    // were made from.
    EXPECT_NEAR(fitted.formula.values[0], 50, 1e-4) << method;
    EXPECT_NEAR(fitted.formula.values[1], 60, 1e-4) << method;
    EXPECT_NEAR(fitted.formula.values[2], 12, 1e-4) << method;
    // Compared exactly: a fixed parameter must come back as it went in, not merely close.
    EXPECT_EQ(fitted.formula.values[3], 1.5);
    EXPECT_TRUE(fitted.formula.fixed[3]);
    EXPECT_EQ(fitted.formula.upper[1], 100.0);
  }
  // The curve file holds the model at the data's abscissae.
  const std::vector<LoadedSpectrum> curve =
      ReadWithFormat(*FindFormat("grid"), path("curve.1D"), "curve");
  // ReadWithFormat loads the curve into the workspace under a name of its own choosing, so the
  // name it reports is what the lookup below must use.
  ASSERT_EQ(curve.size(), 1u);
  const spectre &c = *Workspace1D().find(curve[0].name);
  ASSERT_EQ(c.nx(), 241);
  // Index 120 is x = 60, the peak's centre, where the model gives 50 + 1.5 = 51.5.
  EXPECT_NEAR(c.at(120).val, 51.5, 1e-3);
}

TEST_F(ModelProgram, BadInputExitsWithAMessage) {
  const std::string data = peak();
  const std::string good = write("good.json", kModel);
  struct Case {
    std::string args, message;
  };
  // Building the array writes the bad model files, so they exist before any command runs. The
  // cases cover cut-off JSON, a parameter the formula lacks, missing data and model files, every
  // parameter fixed, and a misspelt key.
  const Case cases[] = {
      {"fit " + write("bad.json", "{\"kind\": \"formula\", \"formula\": ") + " " + data,
       "malformed JSON"},
      {"fit " +
           write("unknown.json",
                 R"({"formula": "A*X", "parameters": [{"name": "F", "value": 1}]})") +
           " " + data,
       "unknown parameter \"F\""},
      {"fit " + good + " " + path("absent.1D"), "cannot open the data file"},
      {"fit " + path("absent.json") + " " + data, "cannot open the model file"},
      {"fit " +
           write(
               "fixed.json",
               R"({"formula": "A*X", "parameters": [{"name": "A", "value": 1, "fixed": true}]})") +
           " " + data,
       "You need to fit at least 1 parameter"},
      {"fit " +
           write("typo.json", R"({"formula": "A*X", "parameters": [{"name": "A", "valeu": 1}]})") +
           " " + data,
       "unknown key \"valeu\""},
  };
  for (const Case &c : cases) {
    const Outcome r = run(c.args);
    // Exit status 1 exactly, not any failure, is what the program must give for bad input.
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

// A fit that cannot start on values that are not finite fails with the
// cause and saves nothing.
TEST_F(ModelProgram, AFitThatIsNotFiniteAtItsStartIsRefused) {
  const std::string model = write("model.json", kModel);
  // sqrt(X-B) with B = 5 is NaN for every X below 5, and the data begin at X = 0, so the first
  // point already fails.
  const std::string root = write("root.json", R"({"formula": "A*sqrt(X-B)+C", "parameters": [
      {"name": "A", "value": 1}, {"name": "B", "value": 5}, {"name": "C", "value": 0}]})");
  struct Case {
    std::string model, data, message;
  };
  // The first case names the spectrum "hole" after its file, though it was built as "peak", and
  // shows x = 7 × 0.5 = 3.5 for index 7.
  const Case cases[] = {
      {model, peak(7, std::numeric_limits<double>::quiet_NaN(), "hole.1D"),
       "The fit cannot start: the data spectrum \"hole\" has a point that is not a finite number, "
       "at i = 7 (x = 3.5, val = nan)"},
      {root, peak(),
       "The fit cannot start: the model is not finite at the start values A = 1, B = 5, C = 0 "
       "(first at X = 0)"},
  };
  // The refusal must come before any method starts, so it is checked for all four methods.
  for (const Case &c : cases)
    for (const char *method : {"simplex", "bfgs", "lm", "dfp"}) {
      const Outcome r = run("fit " + c.model + " " + c.data + " --method " + method + " --out " +
                            path("out.json") + " --quiet");
      EXPECT_EQ(r.status, 1) << method << "\n" << r.output;
      EXPECT_NE(r.output.find("dravone-model: " + c.message), std::string::npos) << method << "\n"
                                                                                 << r.output;
      // No "stop reason" line shows that no method started.
      EXPECT_EQ(r.output.find("stop reason"), std::string::npos) << r.output;
      // All runs share out.json, so checking after each run catches the first one that saves
      // anything.
      EXPECT_FALSE(fs::exists(path("out.json")));
    }
}

constexpr const char *kReflectivity = R"({
  "kind": "object",
  "object": {"type": "sphere", "parameters": [{"name": "radius", "value": 20}]},
  "simulation": {"qzPoints": QZ, "qzStep": 0.0001}
})";

// Builds the reflectivity model with qzPoints set to `points`, by replacing the two-letter QZ
// placeholder in kReflectivity; 3000 gives "qzPoints": 3000.
std::string reflectivityModel(int points) {
  std::string m = kReflectivity;
  m.replace(m.find("QZ"), 2, std::to_string(points));
  return m;
}

// The stored budget covers the whole run: R alone fits 50 MB, R and T
// together do not, and the run ends before computing or writing anything.
TEST_F(ModelProgram, TheMemoryBudgetSettingHoldsForAllResultsTogether) {
  const std::string model = write("rt.json", reflectivityModel(1000000));
  fs::create_directories(dir_ / "config");
  // XDG_CONFIG_HOME on the command line makes the program read the 50 MB budget from this folder
  // rather than from the user's own settings.
  std::ofstream(path("config/QRT_programs.conf")) << "[General]\nMemoryBudgetMB=50\n";
  const Outcome r = dravone::testing::RunMerged(
      "XDG_CONFIG_HOME=" + path("config") + " " + std::string(DRAVONE_BIN_DIR) +
      "/dravone-model simulate " + model + " rt " + path("any.1D") + " --quiet");
  EXPECT_EQ(r.status, 1) << r.output;
  // Each spectrum of a million points needs 40 MB, 40 bytes a point. R takes 40 of the 50 MB,
  // leaving 10, so T's 40 MB is refused.
  EXPECT_NE(r.output.find("dravone-model: a spectrum of 1000000 points needs 40 MB (1000000 "
                          "values), more than the 10 MB left of the memory budget of 50 MB"),
            std::string::npos)
      << r.output;
  // Results are named after their kind in the folder of the given file, so R.1D would be R's file;
  // its absence shows that not even the part that fitted was written.
  EXPECT_FALSE(fs::exists(path("R.1D")));
}

// More threads than rows or processors are not started: 2000 asked within
// 1.5 GB of address space (2000 stacks would take 16 GB) give the same files
// as one thread.
TEST_F(ModelProgram, SimulateCapsTheThreadsItIsAskedFor) {
  // 3000 points keep both runs quick and give files large enough to compare.
  const std::string model = write("rt.json", reflectivityModel(3000));
  fs::create_directories(dir_ / "one");
  fs::create_directories(dir_ / "many");
  Outcome r = run("simulate " + model + " rt " + path("one/x.1D") + " --threads 1 --quiet");
  ASSERT_EQ(r.status, 0) << r.output;
  // ulimit -v 1500000 limits the shell and the program to about 1.5 GB of address space, so 2000
  // thread stacks could not all be reserved. The run can succeed only if the program starts far
  // fewer threads.
  r = dravone::testing::RunMerged("ulimit -v 1500000; " + std::string(DRAVONE_BIN_DIR) +
                                  "/dravone-model simulate " + model + " rt " + path("many/x.1D") +
                                  " --threads 2000 --quiet");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char *name : {"R.1D", "T.1D"}) {
    std::ifstream a(dir_ / "one" / name, std::ios::binary),
        b(dir_ / "many" / name, std::ios::binary);
    const std::string one{std::istreambuf_iterator<char>(a), {}};
    const std::string many{std::istreambuf_iterator<char>(b), {}};
    // At least 16 bytes for each of the 3000 points, so two empty or cut-off files cannot pass as
    // equal.
    EXPECT_GT(one.size(), 3000u * 16) << name;
    // Compared byte for byte: the thread count must not change a single value.
    EXPECT_TRUE(one == many) << name;
  }
}

TEST_F(ModelProgram, SimulateWritesEveryResultAsTheWindowComputesIt) {
  const std::string model = write("sphere.json", R"({
    "kind": "object",
    "object": {"type": "sphere", "parameters": [{"name": "radius", "value": 20}]},
    "simulation": {"qrPoints": 80, "qrStep": 0.01, "sigma": 40}
  })");
  fs::create_directories(dir_ / "out");
  // Two target paths give every result in both the grid (.1D) and text (.txt) formats. The files
  // are named after each result's spectrum, not after "any".
  const Outcome r = run("simulate " + model + " intensity " + path("out/any.1D") + " " +
                        path("out/any.txt") + " --threads 2");
  ASSERT_EQ(r.status, 0) << r.output;
  // One progress line per row of the 80 qrPoints; the last must show 80 of 80.
  EXPECT_NE(r.output.find("intensity: row 80 of 80"), std::string::npos) << r.output;

  // The same computation as the window's menu entry, from the same model.
  const FitModelFile m = ReadFitModel(model);
  FitState st;
  // The same simulation computed in this process, with empty inputs, is the reference for the
  // files.
  const SimulationOutput expect =
      RunSimulation(SimulationKind::IntensityWithS, st, m.object, m.simulation, SimulationInputs{});
  ASSERT_EQ(expect.spectra.size(), 3u); // SqPY, Fq, SANS
  for (const SimulationResult &e : expect.spectra) {
    ASSERT_TRUE(fs::exists(dir_ / "out" / (e.spectrum.nom + ".txt"))) << e.spectrum.nom;
    const auto loaded =
        ReadWithFormat(*FindFormat("grid"), path("out/" + e.spectrum.nom + ".1D"), "back");
    ASSERT_EQ(loaded.size(), 1u);
    const spectre &back = *Workspace1D().find(loaded[0].name);
    ASSERT_EQ(back.nx(), e.spectrum.nx()) << e.spectrum.nom;
    for (int i = 0; i < back.nx(); ++i) {
      EXPECT_DOUBLE_EQ(back.at(i).x, e.spectrum.at(i).x);
      // x must match to within a few units in the last place. Values may differ by one part in
      // 10^12 of their size after the trip through the file.
      EXPECT_NEAR(back.at(i).val, e.spectrum.at(i).val, 1e-12 * std::abs(e.spectrum.at(i).val))
          << e.spectrum.nom << " " << i;
    }
  }

  const Outcome list = run("simulate --list");
  ASSERT_EQ(list.status, 0);
  // Every kind the library lists must appear in the output of --list.
  for (const SimulationKindInfo &k : SimulationKinds())
    EXPECT_NE(list.output.find(std::string(k.name)), std::string::npos) << k.name;

  // Messages and refusals: nothing made is a failure, with the reason.
  const Outcome none = run("simulate " + model + " distr-radius " + path("out/x.txt"));
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("No distribution in radius"), std::string::npos) << none.output;
  // The induction kind needs the field components Mx, My and Mz, and the message must name each
  // one that is missing.
  const Outcome field = run("simulate " + model + " induction " + path("out/x.txt"));
  EXPECT_EQ(field.status, 1);
  EXPECT_NE(field.output.find("missing: Mx, My, Mz"), std::string::npos) << field.output;
  // Hard spheres of no size would give a NaN structure factor.
  const std::string point = write("point.json", R"({
    "kind": "object", "object": {"type": "sphere"}, "simulation": {"sigma": 0}
  })");
  fs::create_directories(dir_ / "refused");
  const Outcome nan = run("simulate " + point + " sqpy " + path("refused/x.txt"));
  EXPECT_EQ(nan.status, 1);
  EXPECT_NE(nan.output.find("sigma must be a positive number"), std::string::npos) << nan.output;
  // An empty folder shows the refusal came before any file was written.
  EXPECT_TRUE(fs::is_empty(dir_ / "refused"));
}

// Sets fields away from their defaults, turns the model into JSON and parses it back. Each field
// read must equal what was set.
TEST(ModelFile, RoundTripsEverythingTheWindowHolds) {
  FitModelFile m;
  m.kind = FitModelFile::Kind::Object;
  m.object.kind = "dumbbell";
  // Parameter 2 gets a value, a distribution that is on with 7 points and mult 3, and both fit
  // flags; only these parts are checked after parsing.
  m.object.params[2] = {12.5, {true, 3, 7, 3}, true, true};
  m.object.substrate = 2.07;
  m.dataSpectrum = "MyData";
  m.dimension = 2;
  m.settings.method = FitMethod::BFGS;
  m.settings.tolerance = 1e-6;
  m.settings.iterMax = 40;
  m.settings.range.xmin = 0.01;
  m.simulation.dimension = 2;
  m.simulation.nbPtsQr = 64;
  m.simulation.sansName = "GIS";
  m.simulation.thetaIn = 0.4;
  m.simulation.fieldBase = "vortex_M";
  m.simulation.cellStep = 2.5;
  const FitModelFile r = ParseFitModel(FitModelToJson(m));
  EXPECT_EQ(r.simulation.dimension, 2);
  EXPECT_EQ(r.simulation.nbPtsQr, 64);
  EXPECT_EQ(r.simulation.sansName, "GIS");
  EXPECT_EQ(r.simulation.thetaIn, 0.4);
  EXPECT_EQ(r.simulation.fieldBase, "vortex_M");
  EXPECT_EQ(r.simulation.cellStep, 2.5);
  EXPECT_EQ(r.kind, FitModelFile::Kind::Object);
  EXPECT_EQ(r.object.kind, "dumbbell");
  EXPECT_EQ(r.object.params[2].value, 12.5);
  EXPECT_TRUE(r.object.params[2].dist.on);
  EXPECT_EQ(r.object.params[2].dist.points, 7);
  EXPECT_EQ(r.object.params[2].dist.mult, 3);
  EXPECT_TRUE(r.object.params[2].fitValue);
  EXPECT_TRUE(r.object.params[2].fitWidth);
  // Parameter 9 was never set here, and its parsed value must be 1.
  EXPECT_EQ(r.object.params[9].value, 1);
  EXPECT_EQ(r.object.substrate, 2.07);
  EXPECT_EQ(r.dataSpectrum, "MyData");
  EXPECT_EQ(r.dimension, 2);
  EXPECT_EQ(r.settings.method, FitMethod::BFGS);
  EXPECT_EQ(r.settings.tolerance, 1e-6);
  EXPECT_EQ(r.settings.iterMax, 40);
  EXPECT_EQ(r.settings.range.xmin, 0.01);
  // xmax was never set and must still read as unset after the trip.
  EXPECT_FALSE(r.settings.range.xmax);

  // Each text below breaks one rule: a name other than A first, a value that is a string, a
  // distribution on D, an unknown object type, and a qrStep of 0.
  EXPECT_THROW(ParseFitModel(R"({"formula": "A", "parameters": [{"name": "B", "value": 1}]})"),
               FitError); // letters in order from A
  EXPECT_THROW(ParseFitModel(R"({"formula": "A", "parameters": [{"name": "A", "value": "x"}]})"),
               FitError);
  EXPECT_THROW(ParseFitModel(
                   R"({"formula": "A*D", "parameters": [{"name": "A"}, {"name": "B"}, {"name": "C"},
              {"name": "D", "distribution": {"on": true}}]})"),
               FitError); // only A, B and C carry distributions
  EXPECT_THROW(ParseFitModel(R"({"kind": "object", "object": {"type": "cube"}})"), FitError);
  EXPECT_THROW(ParseFitModel(R"({"formula": "A", "parameters": [{"name": "A"}],
                                 "simulation": {"qrStep": 0}})"),
               FitError);
}

} // namespace
