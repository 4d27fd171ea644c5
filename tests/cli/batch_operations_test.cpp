// Every arithmetic, projection and small-angle command, with its aliases, run
// by dravone-batch on the start-up spectra. Each command line is followed by a
// line that names its result unquoted: a result that was not created would be
// evaluated as an unknown variable and end the run with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// status stays -1 when the pipe cannot be opened or the program does not end with a normal exit;
// lines holds the program's standard output split at each newline.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;
};

// Writes the statements to ops.seq, one per line, runs dravone-batch on that file with its error
// output sent to err.txt, and collects the standard output.
Outcome RunBatch(const fs::path &dir, const std::vector<std::string> &program) {
  const fs::path seq = dir / "ops.seq";
  {
    std::ofstream out(seq);
    for (const std::string &line : program)
      out << line << "\n";
  }
  // The settings store is kept inside the test folder.
  const std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                              "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" +
                              DRAVONE_BIN_DIR + "/dravone-batch' --workdir '" + dir.string() +
                              "' --sequences '" + dir.string() + "' --log ops.log '" +
                              seq.string() + "' 2>err.txt";
  Outcome o;
  // popen with "r" captures only standard output; errors go to err.txt because of the redirection
  // in the command.
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return o;
  std::array<char, 4096> buf{};
  std::string text;
  // fgets reads at most 4095 characters at a time, and a longer line arrives in several pieces
  // that are joined back into text.
  while (fgets(buf.data(), static_cast<int>(buf.size()), pipe))
    text += buf.data();
  const int raw = pclose(pipe);
  // pclose returns a wait status; a run ended by a signal counts as -1.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::size_t start = 0;
  // Any text after the last newline is dropped, so only whole lines are kept.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    o.lines.push_back(text.substr(start, nl - start));
  return o;
}

// The integral bounds of -1e300 and 1e300 cover any axis range. The name goes in unquoted, so a
// result that was not created is evaluated as an unknown variable and the run stops with an error.
// Any dim other than 1 or 2 takes the 3D form.
std::string Check(int dim, const std::string &name) {
  switch (dim) {
  case 1: return "IntegraleSpectre1D[" + name + ",-1e300,1e300];";
  case 2: return "IntegraleSpectre2D[" + name + ",-1e300,-1e300,1e300,1e300];";
  default: return "IntegraleSpectre3D[" + name + "];";
  }
}

class BatchOperations : public ::testing::Test {
protected:
  fs::path dir;
  void SetUp() override {
    // The folder is named by process id alone, so the tests of this fixture share one name;
    // TearDown removes it after each test.
    dir = fs::temp_directory_path() / ("dravone_batch_ops_" + std::to_string(::getpid()));
    fs::create_directories(dir / "config");
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(BatchOperations, EveryAliasCreatesItsResult) {
  struct Row {
    std::string command; // with RES where the result name goes
    int dim;             // workspace of the result
  };
  const std::vector<Row> rows = {
      {"add1D[PH,PV,RES]", 1},
      {"addSpectre1D[PH,PV,RES]", 1},
      {"sub1D[PH,PV,RES]", 1},
      {"subSpectre1D[PH,PV,RES]", 1},
      {"mult1D[PH,PV,RES]", 1},
      {"multSpectre1D[PH,PV,RES]", 1},
      {"div1D[PH,PV,RES]", 1},
      {"divSpectre1D[PH,PV,RES]", 1},
      {"add2D[ACUP,ACDOWN,RES]", 2},
      {"addSpectre2D[ACUP,ACDOWN,RES]", 2},
      {"sub2D[ACUP,ACDOWN,RES]", 2},
      {"subSpectre2D[ACUP,ACDOWN,RES]", 2},
      {"mult2D[ACUP,ACDOWN,RES]", 2},
      {"multSpectre2D[ACUP,ACDOWN,RES]", 2},
      {"div2D[ACUP,ACDOWN,RES]", 2},
      {"divSpectre2D[ACUP,ACDOWN,RES]", 2},
      {"add3D[data3D,data3D,RES]", 3},
      {"scalAdd1D[2,PH,RES]", 1},
      {"scalAddSpectre1D[2,PH,RES]", 1},
      {"scalSub1D[2,PH,RES]", 1},
      {"scalSubSpectre1D[2,PH,RES]", 1},
      {"scalMult1D[2,PH,RES]", 1},
      {"scalMultSpectre1D[2,PH,RES]", 1},
      {"scalDiv1D[2,PH,RES]", 1},
      {"scalDivSpectre1D[2,PH,RES]", 1},
      {"scalAdd2D[2,ACUP,RES]", 2},
      {"scalAddSpectre2D[2,ACUP,RES]", 2},
      {"scalSub2D[2,ACUP,RES]", 2},
      {"scalSubSpectre2D[2,ACUP,RES]", 2},
      {"scalMult2D[2,ACUP,RES]", 2},
      {"scalMultSpectre2D[2,ACUP,RES]", 2},
      {"scalDiv2D[2,ACUP,RES]", 2},
      {"scalDivSpectre2D[2,ACUP,RES]", 2},
      {"sqrt1D[PH,RES]", 1},
      {"sqrt2D[ACUP,RES]", 2},
      {"pos1D[PH,RES]", 1},
      {"pos2D[ACUP,RES]", 2},
      {"Smooth1D[PH,3,RES]", 1},
      {"Smooth2D[ACUP,3,RES]", 2},
      {"ProjectionHSpectre2D[ACUP,0,10,RES]", 1},
      {"ProjH[ACUP,0,10,RES]", 1},
      {"ProjectionVSpectre2D[ACUP,0,10,RES]", 1},
      {"ProjV[ACUP,0,10,RES]", 1},
      {"Cut[ACUP,0,0,100,50,1,RES]", 1},
      {"Spectre3DTo2D[data3D,RES,3,\"norm/nombre\"]", 2},
      {"SommeCirculaireSpectre2D[ACUP,RES,64,64,1]", 1},
      {"SommeCirculaire[ACUP,RES,64,64,1]", 1},
      {"CircularSum[ACUP,RES,64,64,1]", 1},
      {"SommeDNPA[ACUP,RES,\"nomask\",64,64,50,0.6,0.5,1000]", 1},
      {"SANSsum[ACUP,RES,\"nomask\",64,64,50,0.6,0.5,1000]", 1},
      {"MasqueSecteur[ACUP,64,64,90,30,RES]", 2},
      {"threshold[ACUP,10,RES]", 2},
      {"lineX[ACUP,20,1,RES]", 2},
      {"lineY[ACUP,20,1,RES]", 2},
      {"line[ACUP,0,0,100,50,1,RES]", 2},
  };
  std::vector<std::string> program;
  // Row n names its result "R<n>". For example, row 0 becomes add1D[PH,PV,"R0"]; and is followed
  // by IntegraleSpectre1D[R0,-1e300,1e300];.
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const std::string name = "R" + std::to_string(n);
    std::string line = rows[n].command;
    // Only the first "RES" is replaced, and it is quoted so the command creates the spectrum under
    // that name instead of evaluating it.
    line.replace(line.find("RES"), 3, "\"" + name + "\"");
    program.push_back(line + ";");
    program.push_back(Check(rows[n].dim, name));
  }
  // Subtracting ACUP from itself must give a total of exactly zero, which is printed as "zero
  // total 0".
  program.push_back("sub2D[ACUP,ACUP,\"ZERO\"];");
  program.push_back("IntegraleSpectre2D[ZERO,-1e300,-1e300,1e300,1e300,\"z\"];");
  program.push_back("addcomment[\"zero total \",z];");
  program.push_back("Barycentre2D[RAND];");
  program.push_back("NormMoniSpectre2D[1000,ACUP,\"N\"];"); // start-up spectra have monitor 0
  // The final statement has an upper bound below its lower bound, and the test expects its printed
  // result "0" to be the last line of output.
  program.push_back("IntegraleSpectre1D[PH,0,-1];");

  const Outcome o = RunBatch(dir, program);
  std::ifstream err(dir / "err.txt");
  const std::string errors((std::istreambuf_iterator<char>(err)), {});
  ASSERT_EQ(o.status, 0) << errors;
  auto has = [&](const std::string &text) {
    return std::find(o.lines.begin(), o.lines.end(), text) != o.lines.end();
  };
  // The SommeDNPA row's position gives its result name, which appears in the message the command
  // prints.
  const auto sans = std::find_if(rows.begin(), rows.end(),
                                 [](const Row &r) { return r.command.rfind("SommeDNPA", 0) == 0; });
  EXPECT_TRUE(has("Somme DNPA :ACUP dans R" + std::to_string(sans - rows.begin())));
  // A missing mask and a failed normalisation only print warnings: the run still exits with status
  // 0, as the assertion above requires.
  EXPECT_TRUE(has("!!ATTENTION : masque nomask non trouvé "));
  EXPECT_TRUE(has("zero total 0"));
  EXPECT_TRUE(has("!! echec normalisation :ACUP moniteur nul"));
  EXPECT_EQ(o.lines.back(), "0");
  // Only the start of the barycentre line is checked, because the position printed after X0=
  // depends on the contents of RAND.
  EXPECT_TRUE(std::any_of(o.lines.begin(), o.lines.end(), [](const std::string &l) {
    return l.rfind("barycentre RAND : X0=", 0) == 0;
  }));
}

} // namespace
