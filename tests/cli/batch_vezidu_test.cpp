// dravone-batch runs the VezIDU processing chain as a sequence, from the raw
// map and the measured trajectory to the Qz map, and gives what the core gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/tools/vezidu_synthetic.h"
#include "io/native_files.h"

namespace dravone {
namespace {

namespace fs = std::filesystem;

// This helper returns -1 when popen fails, otherwise pclose's wait status. The merged output is
// appended to output, which is not cleared first.
int RunBatch(const fs::path &dir, const std::string &sequence, std::string &output) {
  const fs::path seq = dir / "vezidu.seq";
  std::ofstream(seq) << sequence;
  const std::string cmd = std::string("HOME=") + dir.string() + " XDG_CONFIG_HOME=" + dir.string() +
                          " " + DRAVONE_BIN_DIR + "/dravone-batch --workdir " + dir.string() +
                          " --log log.txt " + seq.string() + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return -1;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
    output.append(buf.data(), n);
  return pclose(p);
}

class BatchVezidu : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(fs::path(DRAVONE_BIN_DIR) / "dravone-batch"))
      GTEST_SKIP() << "dravone-batch is not built";
    // The scratch folder is named by process id only. TearDown removes it after each test.
    dir = fs::temp_directory_path() / ("dravone_batch_vezidu_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty())
      fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(BatchVezidu, ChainFromRawMapToQzMap) {
  namespace syn = vezidu_synthetic;
  // A single default geometry both builds the raw map and goes to ProcessAll below, so the batch
  // run and the direct core call start from the same data.
  const vezidu::Geometry g;
  // The three inputs are saved under the file names that openspectre loads in the sequence.
  SaveSpectreFile(syn::RawMap(g), (dir / "raw.sp").string());
  SaveSpectreFile(syn::Trajectory(), (dir / "traj.sp").string());
  SaveSpectreFile(syn::WhiteBeamCurve(), (dir / "wb.sp").string());
  // The last two triples given to VeziduALL, 0,0.1,30 and 0,0.002,0.4, are the ones passed to
  // ProcessAll below. The two paths are therefore asked for the same Qz map.
  const std::string sequence = R"(openspectre[2,"raw.sp","da12345"];
openspectre[1,"traj.sp","Trajectory"];
openspectre[1,"wb.sp","WhiteBeamULMA"];
VeziduProcessTrajectory[Trajectory];
VeziduPlotTrajectory[da12345,24.6,80,119,12450,TrajI,TrajD,256];
VeziduALL[da12345,"Qz",1920,0.855,24.6,80,2.1,119,12450,TrajI,TrajD,0,WhiteBeamULMA,0,0.1,30,0,0.002,0.4];
SaveSpectre2D[Qz,"qz.sp"];
SaveSpectre2D[Trajectoire,"marked.sp"];
)";
  std::string output;
  ASSERT_EQ(RunBatch(dir, sequence, output), 0) << output;

  // The same chain is computed in-process: the trajectory is split into rising and falling halves,
  // and a failed split stops the test.
  const auto halves = vezidu::ProcessTrajectory(syn::Trajectory());
  ASSERT_TRUE(halves);
  const vezidu::Chain chain =
      vezidu::ProcessAll(syn::RawMap(g), halves->rising, halves->falling, syn::WhiteBeamCurve(), g,
                         {0, 0.1, 30}, {0, 0.002, 0.4}, vezidu::ChainNames{});
  // An incomplete chain carries a refusal text, which is printed when the assertion fails.
  ASSERT_TRUE(chain.complete()) << chain.refusal;
  const spectre &want = *chain.qzMap;
  spectre qz;
  LoadSpectreFile(qz, (dir / "qz.sp").string());
  ASSERT_EQ(qz.nx(), want.nx());
  ASSERT_EQ(qz.ny(), want.ny());
  for (int i = 0; i < qz.nx(); ++i)
    for (int j = 0; j < qz.ny(); ++j) {
      // Values and axes are compared for exact equality, not within a tolerance. The batch run
      // must reproduce the core's numbers bit for bit.
      ASSERT_EQ(qz.at(i, j).val, want.at(i, j).val) << i << "," << j;
      ASSERT_EQ(qz.at(i, j).x, want.at(i, j).x);
      ASSERT_EQ(qz.at(i, j).y, want.at(i, j).y);
    }
  // The decreasing trajectory is drawn once per pixel on the raw map.
  spectre marked;
  LoadSpectreFile(marked, (dir / "marked.sp").string());
  int marks = 0;
  for (const specpoint &p : marked.points())
    marks += p.val == 1.0E8 ? 1 : 0;
  EXPECT_EQ(marks, syn::kPixels);
}

TEST_F(BatchVezidu, AMissingInputEndsTheRunWithTheWindowsMessage) {
  std::string output;
  // calT was never opened, so VeziduMapQz has no input. The run must end non-zero and print both
  // the French message and the "!! " line.
  EXPECT_NE(RunBatch(dir, "VeziduMapQz[\"calT\",\"Qz\",0,0.002,0.4];\n", output), 0);
  EXPECT_NE(output.find("Le spectre de data n'existe pas !"), std::string::npos) << output;
  EXPECT_NE(output.find("!! VeziduMapQz: no spectrum named calT"), std::string::npos) << output;
}

} // namespace
} // namespace dravone
