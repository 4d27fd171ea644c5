// The reshaping, remapping, Fourier and correction commands, called through
// the command table as sequence lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include "interp/runner.h"
#include "io/native_files.h"
#include "model/log.h"
#include "model/spectlist.h"

namespace dravone {
namespace {

// Fixture that runs sequence lines through one Runner against the spectra reached by
// Workspace1D(), Workspace2D() and Workspace3D(). Those live outside the fixture, so each test
// empties them at both ends and reads results back by name.
class OpsCommandTest : public ::testing::Test {
protected:
  Runner run;
  // Every line the log listener receives during the test, in arrival order; tests clear it before
  // a check when earlier lines could otherwise match.
  std::vector<std::string> log;

  // The workspaces are emptied before the listener goes in, so spectra left by another test never
  // reach this one.
  void SetUp() override {
    Clear();
    SetLogListener([this](std::string_view l) { log.emplace_back(l); });
  }
  // The listener captures this, so it is removed before the fixture goes away; the workspaces are
  // then emptied for whatever runs next.
  void TearDown() override {
    SetLogListener({});
    Clear();
  }
  static void Clear() {
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
  }
  // Exceptions thrown by a command pass straight out of this call, which RefusalsAndErrors checks
  // with EXPECT_THROW; refusals that only log return normally.
  void Line(const std::string &text) { run.ExecuteLine(text, 0); }

  // Makes a 1D spectrum of n points with x = x0 + i*dx, val 1 and mon 0, and returns a reference
  // to its workspace slot; Curve("c5", 5, 3) gives x = 3, 4, 5, 6, 7.
  static spectre &Curve(const char *name, int n, double x0 = 0, double dx = 1) {
    spectre &s = *Workspace1D().slot(Workspace1D().NewSpectre(name, n, 1, 1));
    for (int i = 0; i < n; ++i) {
      s.at(i).x = x0 + i * dx;
      s.at(i).val = 1;
      s.at(i).mon = 0;
    }
    return s;
  }
  // Makes an nx by ny 2D spectrum with every val set to v and mon to 0; x and y keep whatever
  // NewSpectre gave them.
  static spectre &Map(const char *name, int nx, int ny, double v = 1) {
    spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre(name, nx, ny, 1));
    for (auto &p : s.points()) {
      p.val = v;
      p.mon = 0;
    }
    return s;
  }
  // Return null when the workspace holds no spectrum of that name, which is how the tests tell
  // whether a command made its result.
  static const spectre *S1(const char *n) { return Workspace1D().find(n); }
  static const spectre *S2(const char *n) { return Workspace2D().find(n); }
  static const spectre *S3(const char *n) { return Workspace3D().find(n); }
  // True when any captured line starts with prefix: rfind anchored at position 0 can only match
  // there.
  bool Logged(const std::string &prefix) const {
    for (const auto &l : log)
      if (l.rfind(prefix, 0) == 0)
        return true;
    return false;
  }
};

// Each name must resolve in the command table; the alias pairs below must resolve to the same
// entry, compared as pointers.
TEST_F(OpsCommandTest, EveryNameIsInTheTable) {
  for (const char *name : {"concat1D",
                           "concat2D",
                           "extract1D",
                           "extract2D",
                           "Convert1Dto2Drow",
                           "Convert1Dto2DrowY",
                           "Convert1Dto2Dcol",
                           "Convert1Dto2DcolX",
                           "appendCol",
                           "appendColX",
                           "appendRow",
                           "appendRowY",
                           "resize1D",
                           "resample1D",
                           "Resample",
                           "Resample2D",
                           "setX1D",
                           "setX2D",
                           "setY2D",
                           "FlipUD",
                           "FlipLR",
                           "Raboutage",
                           "FFT",
                           "FFT2",
                           "Convolve",
                           "Module1D",
                           "Module2D",
                           "FindCentres",
                           "FindCentres2",
                           "FindCentres3",
                           "CorrectionDetecteur",
                           "Correct",
                           "CorrectionDetecteur2",
                           "CorrectionDetecteur3",
                           "Correct2",
                           "Correct3",
                           "Kratky",
                           "Grid",
                           "Remap_HKL_7K3",
                           "Read_SPN",
                           "SetTOFaxisLambda",
                           "SetTOFaxisQz",
                           "ConvertL2Q",
                           "RemapTiTftoQxQz",
                           "RemapQxQztoTiTf",
                           "RemapQxQztoPiPf",
                           "RemapQxQztoTOF",
                           "RemapQxQztoPmPp",
                           "RemapTiTftoPiPf",
                           "RemapTiTftoPmPp",
                           "RemapPiPftoTiTf",
                           "RemapTOFtoQxQz",
                           "RemapTOFtoPiPf",
                           "RemapTOFtoPmPp",
                           "RemapTRVNtoPiPf"})
    EXPECT_NE(run.Commands().Find(name), nullptr) << name;
  // Aliases share one routine.
  const auto &t = run.Commands();
  EXPECT_EQ(t.Find("Convert1Dto2Dcol"), t.Find("Convert1Dto2DcolX"));
  EXPECT_EQ(t.Find("appendCol"), t.Find("appendColX"));
  EXPECT_EQ(t.Find("CorrectionDetecteur"), t.Find("Correct"));
  EXPECT_EQ(t.Find("CorrectionDetecteur2"), t.Find("CorrectionDetecteur3"));
  EXPECT_EQ(t.Find("CorrectionDetecteur2"), t.Find("Correct2"));
}

// The cases run in order on one set of spectra, so later ones see earlier results: appendCol then
// appendColX take m from 3 to 4 to 5 columns, FlipUD acts on m2 after FlipLR, Module1D reads the
// c_FFT that FFT wrote, and Correct3 reads the detcc that CorrectionDetecteur2 made.
TEST_F(OpsCommandTest, LinesReachTheOperations) {
  struct Case {
    std::string line;
    std::function<bool()> done;
  };
  // Worked sizes: extract1D[c,2,5] gives 4 points; resize1D[c,-2,9] gives 12; Resample[c,0.5]
  // steps x 0 to 9 by 0.5, 19 points; RemapTiTftoQxQz runs -0.05 to 0.05 by 0.0005 (201) and 0 to
  // 1.5 by 0.005 (301); FFT[c,0,8] of eight ones has 8 at index 0.
  const std::vector<Case> cases = {
      {R"(concat2D[m,m2,"cm"];)", [] { return S2("cm") && S2("cm")->nx() == 4; }},
      {R"(extract1D[c,2,5,"e1"];)", [] { return S1("e1") && S1("e1")->nx() == 4; }},
      {R"(extract2D[m,0,1,0,1,"e2"];)", [] { return S2("e2") && S2("e2")->nx() == 2; }},
      {R"(Convert1Dto2Drow[c,"row"];)", [] { return S2("row") && S2("row")->ny() == 1; }},
      {R"(Convert1Dto2DrowY[c,"rowy",2.5,"K"];)",
       [] { return S2("rowy") && S2("rowy")->typY == "K" && S2("rowy")->at(0, 0).y == 2.5; }},
      {R"(Convert1Dto2Dcol[c,"col"];)", [] { return S2("col") && S2("col")->nx() == 1; }},
      {R"(Convert1Dto2DcolX[c,"colx"];)", [] { return S2("colx") && S2("colx")->ny() == 10; }},
      {"appendCol[m,c3];", [] { return S2("m")->nx() == 4; }},
      {"appendColX[m,c3];", [] { return S2("m")->nx() == 5; }},
      {"appendRow[m,c5];", [] { return S2("m")->ny() == 4; }},
      {"appendRowY[m,c5,7];", [] { return S2("m")->ny() == 5 && S2("m")->at(0, 4).y == 7; }},
      {R"(resize1D[c,-2,9,"rz"];)", [] { return S1("rz") && S1("rz")->nx() == 12; }},
      {R"(resample1D[c,2,"rs"];)", [] { return S1("rs") && S1("rs")->nx() == 4; }},
      {R"(Resample[c,0.5,"ri"];)", [] { return S1("ri") && S1("ri")->nx() == 19; }},
      {R"(Resample2D[m2,0.5,0.5,"r2"];)", [] { return S2("r2") && S2("r2")->nx() == 5; }},
      {R"(setX1D[c,5,2,"s"];)", [] { return S1("c")->at(1).x == 7 && S1("c")->typX == "s"; }},
      {R"(setX2D[m2,1,3,"a"];)", [] { return S2("m2")->at(1, 0).x == 4; }},
      {R"(setY2D[m2,1,3,"b"];)", [] { return S2("m2")->at(0, 2).y == 7; }},
      {"FlipLR[m2];", [] { return S2("m2")->at(0, 0).val == 20; }},
      {"FlipUD[m2];", [] { return S2("m2")->at(0, 0).val == 22; }},
      {R"(Raboutage[c,c5,6,"rab"];)", [] { return S1("rab") && S1("rab")->nx() == 2; }},
      {"FFT[c,0,8];", [] { return S1("c_FFT") && S1("c_FFT")->at(0).val == 8; }},
      {"FFT2[m4,0,4,0,4];", [] { return S2("m4_FFT") && S2("m4_FFTmod"); }},
      {"Convolve[m2,m4];", [] { return S2("m2C") != nullptr; }},
      {R"(Module1D[c_FFT,"mod1"];)", [] { return S1("mod1") && S1("mod1")->at(0).val == 8; }},
      {R"(Module2D[m4_FFT,"mod2"];)", [] { return S2("mod2") != nullptr; }},
      {R"(FindCentres[bin,"fc"];)", [] { return S2("fc") && S2("fc")->at(10, 10).val == 1; }},
      {R"(FindCentres2[bin,"fc2"];)", [] { return S2("fc2") && S2("auxB"); }},
      {R"(FindCentres3[bin,"fc3"];)", [] { return S2("fc3") && S1("bin_hist") && S2("P"); }},
      {"CorrectionDetecteur[det];", [] { return S2("detc") != nullptr; }},
      {"Correct[det2];", [] { return S2("det2c") != nullptr; }},
      {"CorrectionDetecteur2[det];", [] { return S2("detcc") != nullptr; }},
      {"CorrectionDetecteur3[det2];", [] { return S2("det2cc") != nullptr; }},
      {"Correct2[det3];", [] { return S2("det3cc") != nullptr; }},
      {"Correct3[det,2];", [] { return S2("detcc")->at(126, 0).val == 0; }},
      {"Kratky[c];", [] { return S1("ck") != nullptr; }},
      {R"(Grid["grid",0,1,10,5,0,1,10,5];)", [] { return S2("grid") && S2("grid")->nx() == 10; }},
      {R"(SetTOFaxisLambda[c3,1,0,"A"];)", [] { return S1("c3")->typX == "A"; }},
      {"SetTOFaxisQz[c3,1,1000,90];", [] { return S1("c3_Q") && S1("c3_Q")->typX == "90"; }},
      {R"(ConvertL2Q[c5,1,"q"];)", [] { return S1("q") != nullptr; }},
      {R"(RemapTiTftoQxQz[m,0.6,-0.05,0.0005,0.05,0,0.005,1.5,"qmap"];)",
       [] { return S2("qmap") && S2("qmap")->nx() == 201 && S2("qmap")->ny() == 301; }},
      {R"(RemapQxQztoTiTf[m,0.6,0,1,2,0,1,2,"g1"];)", [] { return S2("g1") != nullptr; }},
      {R"(RemapQxQztoPiPf[m,0.6,0,1,2,0,1,2,"g2"];)", [] { return S2("g2") != nullptr; }},
      {R"(RemapQxQztoTOF[m,1,0,1,2,0,1,2,"g3"];)", [] { return S2("g3") != nullptr; }},
      {R"(RemapQxQztoPmPp[m,0.6,0,1,2,0,1,2,"g4"];)", [] { return S2("g4") != nullptr; }},
      {R"(RemapTiTftoPiPf[m,0.6,"c1"];)", [] { return S2("c1") != nullptr; }},
      {R"(RemapTiTftoPmPp[m,0.6,0,1,2,0,1,2,"g5"];)", [] { return S2("g5") && S2("g5_AH"); }},
      {R"(RemapPiPftoTiTf[m,0.6,"c2"];)", [] { return S2("c2") != nullptr; }},
      {R"(RemapTOFtoQxQz[m,1,0,1,2,0,1,2,"g6"];)", [] { return S2("g6") && S2("g6_AH"); }},
      {R"(RemapTOFtoPiPf[m,1,0,1,2,0,1,2,"g7"];)", [] { return S2("g7") && S2("g7_AH"); }},
      {R"(RemapTOFtoPmPp[m,1,0,1,2,0,1,2,"g8"];)", [] { return S2("g8") && S2("g8_AH"); }},
      {R"(RemapTRVNtoPiPf[m,0.6,"c3m"];)", [] { return S2("c3m") != nullptr; }},
  };
  Curve("c", 10);
  Curve("c3", 3);
  Curve("c5", 5, 3);
  Map("m", 3, 3);
  // m2 gets x = i+1 and val = 10*i+j so moved values can be told apart: setX2D[m2,1,3] gives
  // at(1,0).x = 1+3*1 = 4, setY2D gives at(0,2).y = 1+3*2 = 7, FlipLR brings 20 to (0,0), and
  // FlipUD then brings 22.
  spectre &m2 = Map("m2", 3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      m2.at(i, j).x = i + 1;
      m2.at(i, j).val = 10 * i + j;
    }
  Map("m4", 4, 4);
  // A 30 by 30 map of zeros with a 3 by 3 block of ones over indices 9 to 11, centred on (10,10),
  // the point FindCentres is expected to mark.
  spectre &bin = Map("bin", 30, 30, 0);
  for (int i = 9; i <= 11; ++i)
    for (int j = 9; j <= 11; ++j)
      bin.at(i, j).val = 1;
  // 128 by 128 maps for the detector corrections; Correct3 throws on the 5 by 3 map in
  // RefusalsAndErrors.
  for (const char *d : {"det", "det2", "det3"})
    Map(d, 128, 128);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // ASSERT stops the loop at the first throw, since later cases would otherwise check results of
    // lines that never ran.
    ASSERT_NO_THROW(Line(c.line));
    EXPECT_TRUE(c.done());
  }
}

// Two kinds of refusal: some commands log a "!! " line and return, others throw out of
// ExecuteLine. Here appendRow meets a map with nx 5 and a 6-point curve, and FFT refuses a length
// of 6 where LinesReachTheOperations accepts 8.
TEST_F(OpsCommandTest, RefusalsAndErrors) {
  Curve("c", 6);
  Map("m", 5, 3);
  Line("appendRow[m,c];");
  EXPECT_TRUE(Logged("!! Spectra sizes are not compatible!"));
  // Cleared so the next Logged sees only what the RemapTOFtoQxQz line writes.
  log.clear();
  Line(R"(RemapTOFtoQxQz[missing,1,0,1,2,0,1,2,"g"];)");
  EXPECT_TRUE(Logged("!! RemapTOFtoQxQz"));
  EXPECT_EQ(S2("g"), nullptr);
  EXPECT_THROW(Line("FFT[c,0,6];"), std::exception);
  EXPECT_EQ(S1("c_FFT"), nullptr);
  EXPECT_THROW(Line("FFT2[m,0,4,0,3];"), std::exception);
  EXPECT_THROW(Line("FFT[c,4,4];"), std::exception);
  EXPECT_THROW(Line("Correct3[m,2];"), std::exception);
  EXPECT_THROW(Line(R"(Grid["g",0,1,10,0.2,0,1,10,5];)"), std::exception);
  EXPECT_THROW(Line(R"(Read_SPN["/nonexistent/x.spn","spn"];)"), std::exception);
}

// The commands look their sources up: a missing one is named in a "!! "
// line and nothing is made.
TEST_F(OpsCommandTest, MissingSourcesAreNamed) {
  // Both exist so that each case fails only on the quoted name it gives.
  Curve("c", 6);
  Map("m", 3, 3);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(concat2D[m,"zz","r"];)", "!! concat2D: no spectrum named zz"},
      {R"(extract1D["x",0,1,"r"];)", "!! extract1D: no spectrum named x"},
      {R"(extract2D["x",0,1,0,1,"r"];)", "!! extract2D: no spectrum named x"},
      {R"(Convert1Dto2Drow["x","r"];)", "!! Convert1Dto2Drow: no spectrum named x"},
      {R"(Convert1Dto2Dcol["x","r"];)", "!! Convert1Dto2Dcol: no spectrum named x"},
      {R"(appendRowY[m,"x",9];)", "!! appendRowY: no spectrum named x"},
      {R"(resize1D["x",0,1,"r"];)", "!! resize1D: no spectrum named x"},
      {R"(resample1D["x",1,"r"];)", "!! resample1D: no spectrum named x"},
      {R"(setX2D["x",0,1,""];)", "!! setX2D: no spectrum named x"},
      {R"(FlipUD["x"];)", "!! FlipUD: no spectrum named x"},
      {R"(FlipLR["x"];)", "!! FlipLR: no spectrum named x"},
      {R"(Raboutage[c,"y",0,"r"];)", "!! Raboutage: no spectrum named y"},
      {R"(RemapTOFtoPmPp["x",1,0,1,2,0,1,2,"r"];)", "!! RemapTOFtoPmPp: no spectrum named x"},
      {R"(RemapTiTftoPiPf["x",0.6,"r"];)", "!! RemapTiTftoPiPf: no spectrum named x"},
      {R"(ConvertL2Q["x",1,"r"];)", "!! ConvertL2Q: no spectrum named x"},
      {R"(FFT["x",0,8];)", "!! FFT: no spectrum named x"},
      {R"(FFT2["x",0,4,0,4];)", "!! FFT2: no spectrum named x"},
      {R"(Convolve[m,"x"];)", "!! Convolve: no spectrum named x"},
      {R"(Module1D["x","r"];)", "!! Module1D: no spectrum named x"},
  };
  // Each line must name its missing source and make no "r" in either workspace; the log is cleared
  // per case so one case's message cannot satisfy another.
  for (const auto &[line, message] : cases) {
    SCOPED_TRACE(line);
    log.clear();
    Line(line);
    EXPECT_TRUE(Logged(message));
    EXPECT_EQ(S1("r"), nullptr);
    EXPECT_EQ(S2("r"), nullptr);
  }
  // Resample, Resample2D and setX1D pass over a missing source in silence.
  log.clear();
  // The log is checked after all three lines together: none of them writes any "!! " line.
  for (const char *line :
       {R"(Resample["x",1,"r"];)", R"(Resample2D["x",1,1,"r"];)", R"(setX1D["x",0,1,""];)"})
    Line(line);
  EXPECT_FALSE(Logged("!! "));
}

// The centre searches leave their work images behind only as they say.
TEST_F(OpsCommandTest, CentreSearchesClearTheirWorkImages) {
  // Only (10,10) is lit; the checks are on which work images survive, not on the centre found.
  Map("bin", 30, 30, 0).at(10, 10).val = 1;
  // Work images made beforehand under the names the searches use: FindCentres leaves neither aux
  // nor auxB, and FindCentres3 leaves auxB but not temp.
  for (const char *work : {"aux", "auxB", "temp"})
    Map(work, 2, 2);
  Line(R"(FindCentres[bin,"fc"];)");
  EXPECT_NE(S2("fc"), nullptr);
  EXPECT_EQ(S2("aux"), nullptr);
  EXPECT_EQ(S2("auxB"), nullptr);
  Line(R"(FindCentres3[bin,"fc3"];)");
  EXPECT_NE(S2("auxB"), nullptr);
  EXPECT_EQ(S2("temp"), nullptr);
  // A missing source does nothing and says nothing.
  log.clear();
  Line(R"(FindCentres3["x","r"];)");
  EXPECT_EQ(S2("r"), nullptr);
  // An empty log rules out any line, not only "!! " ones.
  EXPECT_TRUE(log.empty());
}

// A result replaces a spectrum of its name, the source included.
TEST_F(OpsCommandTest, ResultsReplaceTheirNamesake) {
  // Naming the result after its source replaces the source: c goes from 10 points to 4 and stays
  // the only 1D spectrum.
  Curve("c", 10);
  Line(R"(extract1D[c,2,5,"c"];)");
  ASSERT_NE(S1("c"), nullptr);
  EXPECT_EQ(S1("c")->nx(), 4);
  EXPECT_EQ(Workspace1D().count(), 1);
  Map("m", 3, 2);
  Curve("c3", 3);
  // m is 3 by 2 and c3 has 3 points, so one row is added, giving ny 3, and m still stands alone in
  // the 2D workspace.
  Line("appendRow[m,c3];");
  EXPECT_EQ(S2("m")->ny(), 3);
  EXPECT_EQ(Workspace2D().count(), 1);
  // FFT2 writes over results of its names in place, the source included.
  Map("m4", 4, 4);
  Line("FFT2[m4,0,4,0,4];");
  const spectre *fft = S2("m4_FFT");
  ASSERT_NE(fft, nullptr);
  Line("FFT2[m4,0,4,0,4];");
  // The same pointer shows the second FFT2 wrote into the existing m4_FFT instead of making a new
  // one.
  EXPECT_EQ(S2("m4_FFT"), fft);
  Line(R"(Module2D[m4_FFT,"m4_FFT"];)");
  // Module2D's result under the same name replaces the complex FFT, and the replacement carries no
  // "Complex" parameter.
  EXPECT_EQ(S2("m4_FFT")->FindParam("Complex"), nullptr);
}

// Files go to a directory named after the process id, so runs in parallel processes do not share
// it, and it is removed at the end.
TEST_F(OpsCommandTest, FileCommands) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("dravone_opscmd_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // concat1D reads native curve files.
  for (int k : {3, 5}) {
    spectre c;
    c.nom = "run" + std::to_string(k);
    c.resize(4, 1, 1);
    c.Reset();
    for (int i = 0; i < 4; ++i)
      c.at(i).val = k * 10 + i;
    SaveSpectreFile(c, (dir / ("run" + std::to_string(k) + ".1D")).string());
  }
  // With 3, 2 and 5 the files run3 and run5 are read, one column each, so nx is 2 and at(1,2) is
  // point 2 of run5: 5*10+2 = 52.
  Line("concat1D[\"" + dir.string() + "/\",\"run\",3,2,5,\".1D\",\"cc\"];");
  ASSERT_NE(S2("cc"), nullptr);
  EXPECT_EQ(S2("cc")->nx(), 2);
  EXPECT_EQ(S2("cc")->at(1, 2).val, 52);
  EXPECT_EQ(S2("cc")->at(1, 2).x, 2);

  // Both lines land on voxel (0,0,0), whose value 3 is the mean of 2 and 4; a second volume "vr"
  // is made beside "v".
  std::ofstream(dir / "hkl.txt") << "0 0 0 2\n0 0 0 4\n";
  Line("Remap_HKL_7K3[\"" + (dir / "hkl.txt").string() + "\",0,1,0,1,0,1,1,1,\"v\"];");
  ASSERT_NE(S3("v"), nullptr);
  EXPECT_EQ(S3("v")->at(0, 0, 0).val, 3);
  EXPECT_NE(S3("vr"), nullptr);

  // Two header lines, then "5 6"; the check reads the 6 at (0,254).
  std::ofstream(dir / "a.spn") << "h\nh\n5 6\n";
  Line("Read_SPN[\"" + (dir / "a.spn").string() + "\",\"spn\"];");
  ASSERT_NE(S2("spn"), nullptr);
  EXPECT_EQ(S2("spn")->at(0, 254).val, 6);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace dravone
