// dravone-batch runs a sequence that calls every reshaping, remapping,
// Fourier and correction command under each of its names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string output;
};

// RunBatch writes the sequence to ops.seq and runs dravone-batch with HOME and XDG_CONFIG_HOME
// both set to the scratch folder, so no settings file from the user's account is read. The work
// directory is that folder too, so relative file names in the sequence resolve there. Standard
// error is merged into the piped output.
Result RunBatch(const fs::path &dir, const std::string &sequence) {
  const fs::path seq = dir / "ops.seq";
  // The temporary stream is flushed and closed at the end of this statement, before popen starts
  // the program.
  std::ofstream(seq) << sequence;
  const std::string cmd = std::string("HOME=") + dir.string() + " XDG_CONFIG_HOME=" + dir.string() +
                          " " + DRAVONE_BIN_DIR + "/dravone-batch --workdir " + dir.string() +
                          " --log log.txt " + seq.string() + " 2>&1";
  Result r;
  FILE *p = popen(cmd.c_str(), "r");
  // When popen fails, status stays -1 and output stays empty, so the caller's status check fails.
  if (!p)
    return r;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  // The pipe is read to its end before pclose, so the child never blocks on a full pipe.
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
    r.output.append(buf.data(), n);
  // pclose returns the raw wait status, not the exit code. Tests compare it with 0 or not-0 only.
  r.status = pclose(p);
  return r;
}

class BatchOps : public ::testing::Test {
protected:
  void SetUp() override {
    // When the test is skipped, dir stays empty, and the check in TearDown keeps remove_all away
    // from an empty path.
    if (!fs::exists(fs::path(DRAVONE_BIN_DIR) / "dravone-batch"))
      GTEST_SKIP() << "dravone-batch is not built";
    // The folder is named by process id alone, so both tests of this fixture use it in turn.
    // TearDown empties it between them.
    dir = fs::temp_directory_path() / ("dravone_batch_ops_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty())
      fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(BatchOps, EveryCommandAndAliasRuns) {
  // These are inputs for Remap_HKL_7K3 and Read_SPN. They are written into the work directory,
  // where the sequence names them without a path.
  std::ofstream(dir / "hkl.txt") << "0 0 0 2\n0 0 0 4\n";
  std::ofstream(dir / "img.spn") << "h\nh\n1 2 3\n";
  const std::string sequence = R"(addspectre[1,"c",16,1,1];
setX1D[c,1,1,"nm"];
addspectre[1,"c5",5,1,1];
addspectre[1,"c3",3,1,1];
addspectre[1,"c4",4,1,1];
addspectre[2,"m",3,3,1];
addspectre[2,"m2",3,3,1];
setX2D[m,0,1,"raw"];
setY2D[m,0,1,"raw"];
setX2D[m2,2,1,"raw"];
setY2D[m2,0,1,"raw"];
SaveSpectre1D[c,"run1.1D"];
SaveSpectre1D[c,"run2.1D"];
concat1D["","run",1,1,2,".1D","cc"];
concat2D[m,m2,"m3"];
extract1D[c,2,5,"e1"];
extract2D[m,0,1,0,1,"e2"];
Convert1Dto2Drow[c,"row"];
Convert1Dto2DrowY[c,"rowy",1,"K"];
Convert1Dto2Dcol[c,"col"];
Convert1Dto2DcolX[c,"colx"];
appendCol[m,c3];
appendColX[m2,c3];
appendRow[m,c4];
appendRowY[m,c4,9];
resize1D[c,0,20,"rz"];
resample1D[c,2,"rs"];
Resample[c,0.5,"ri"];
Resample2D[m3,0.5,0.5,"r2"];
FlipUD[m];
FlipLR[m];
Raboutage[c,c5,3.5,"rab"];
FFT[c,0,16];
FFT2[m3,0,4,0,2];
Convolve[m3,m2];
Module1D[c_FFT,"mod1"];
Module2D[m3_FFT,"mod2"];
addspectre[2,"det",128,128,1];
FindCentres[det,"f1"];
FindCentres2[det,"f2"];
FindCentres3[det,"f3"];
CorrectionDetecteur[det];
Correct[det];
CorrectionDetecteur2[det];
CorrectionDetecteur3[det];
Correct2[det];
Correct3[det,3];
Kratky[c];
Grid["grid",0,1,10,5,0,1,10,5];
Remap_HKL_7K3["hkl.txt",0,1,0,1,0,1,1,1,"v"];
Read_SPN["img.spn","spn"];
SetTOFaxisLambda[c3,1,0,"A"];
SetTOFaxisQz[c3,1,1000,90];
ConvertL2Q[c,1,"q"];
RemapTiTftoQxQz[m3,0.6,0,1,2,0,1,2,"g1"];
RemapQxQztoTiTf[m3,0.6,0,1,2,0,1,2,"g2"];
RemapQxQztoPiPf[m3,0.6,0,1,2,0,1,2,"g3"];
RemapQxQztoTOF[m3,1,0,1,2,0,1,2,"g4"];
RemapQxQztoPmPp[m3,0.6,0,1,2,0,1,2,"g5"];
RemapTiTftoPiPf[m3,0.6,"g6"];
RemapTiTftoPmPp[m3,0.6,0,1,2,0,1,2,"g7"];
RemapPiPftoTiTf[m3,0.6,"g8"];
RemapTOFtoQxQz[m3,1,0,1,2,0,1,2,"g9"];
RemapTOFtoPiPf[m3,1,0,1,2,0,1,2,"g10"];
RemapTOFtoPmPp[m3,1,0,1,2,0,1,2,"g11"];
RemapTRVNtoPiPf[m3,0.6,"g12"];
SaveSpectre3D[vr,"vr.3D"];
SaveSpectre2D[g11_AH,"ah.2D"];
)";
  const Result r = RunBatch(dir, sequence);
  EXPECT_EQ(r.status, 0) << r.output;
  // "!! " is the prefix a refused operation prints. No command in the sequence may produce it.
  EXPECT_EQ(r.output.find("!! "), std::string::npos) << r.output;
  // vr and g11_AH are never given as result names in the sequence. These files exist only if
  // earlier commands made spectra under those derived names.
  EXPECT_TRUE(fs::exists(dir / "vr.3D"));
  EXPECT_TRUE(fs::exists(dir / "ah.2D"));
}

TEST_F(BatchOps, PowerOfTwoErrorEndsTheRun) {
  // A length of 6 is not a power of two, so FFT fails. The run must stop there, and the save after
  // it never writes after.1D.
  const Result r = RunBatch(dir, "addspectre[1,\"c\",6,1,1];\nFFT[c,0,6];\n"
                                 "SaveSpectre1D[c,\"after.1D\"];\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Length is not power of two!"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "after.1D"));
}

} // namespace
