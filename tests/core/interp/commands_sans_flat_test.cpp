// The flat-detector reductions and GetExpCond reached through sequences: a
// NIST raw file reduced with the geometry of its own header.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interp/runner.h"
#include "io/error_companion.h"
#include "model/log.h"
#include "model/spectlist.h"
#include "ops/small_angle_flat.h"

namespace dravone {
namespace {

// Shared test data; the test skips when the file is absent.
const std::string kNist = std::string(DRAVONE_SHARED_DATA) + "/sans/FEB18012.ASC";

spectre &Fill(spectlist &ws, std::string_view name, int nx, int ny, double value) {
  spectre &s = *ws.slot(ws.NewSpectre(name, nx, ny, 1));
  for (specpoint &p : s.points())
    p.val = value;
  return s;
}

class SansFlatCommands : public ::testing::Test {
protected:
  // A plain host: error boxes go to the base handler.
  RunnerHost host;
  Runner run{&host};
  std::vector<std::string> log;

  void SetUp() override {
    Workspace1D().clear();
    Workspace2D().clear();
    SetLogPath("");
    SetLogListener([this](std::string_view l) { log.emplace_back(l); });
  }
  void TearDown() override {
    SetLogListener({});
    Workspace1D().clear();
    Workspace2D().clear();
  }
  void Line(const std::string &text) { run.ExecuteLine(text, 0); }
  // Only valid for names registered with "@"; an unknown name would dereference null.
  double Variable(std::string_view name) { return run.RegisteredVars().Find(name)->val; }
};

TEST_F(SansFlatCommands, NistRawFileReducedWithTheGeometryOfItsHeader) {
  if (!std::filesystem::exists(kNist))
    GTEST_SKIP() << kNist << " is not here";
  // Selector 2 reads the raw file into the 2D workspace. The GetExpCond lines copy header values
  // into "@" variables, which SANSsumFlat then uses.
  Line("openAny[2,\"" + kNist + "\",\"raw\"];");
  const spectre *raw = Workspace2D().find("raw");
  ASSERT_NE(raw, nullptr);
  for (const char *line :
       {"GetExpCond[2,raw,\"X0\",@xc];", "GetExpCond[2,raw,\"Y0\",@yc];",
        "GetExpCond[2,raw,\"lambda\",@lam];", "GetExpCond[2,raw,\"delta\",@pix];",
        "GetExpCond[2,raw,\"dist Ech/detect\",@dist];", "GetExpCond[2,raw,\"dl_l\",@spread];",
        "GetExpCond[2,raw,\"pixelsize_y\",@piy];", "GetExpCond[2,raw,\"trans\",@T];",
        "GetExpCond[2,raw,\"thick\",@d];",
        "SANSsumFlat[raw,\"I\",\"none\",xc,yc,60,lam,pix,dist,piy,1,0,T,d,1,spread];"})
    Line(line);
  // 115.51, 65.78 numbered from 1; 6 angstrom; 5.08 mm; 1 m; DL/L 0.115; 0.1 cm thick.
  EXPECT_DOUBLE_EQ(Variable("xc"), 114.51);
  EXPECT_DOUBLE_EQ(Variable("yc"), 64.78);
  EXPECT_DOUBLE_EQ(Variable("lam"), 0.6);
  EXPECT_DOUBLE_EQ(Variable("pix"), 5.08);
  EXPECT_DOUBLE_EQ(Variable("dist"), 1000);
  EXPECT_DOUBLE_EQ(Variable("spread"), 0.115);
  EXPECT_DOUBLE_EQ(Variable("piy"), 5.08);
  EXPECT_DOUBLE_EQ(Variable("T"), 1);
  EXPECT_DOUBLE_EQ(Variable("d"), 0.1);
  // The same geometry passed straight to SansSumFlat gives the reference the command output must
  // match bin by bin.
  const FlatDetector g{114.51, 64.78, 0.6, 5.08, 5.08, 1000};
  const SansReduction want =
      SansSumFlat(*raw, nullptr, "I", {}, g, 60, {true, nullptr, 1, 0.1, 1}, 0.115);
  for (const char *suffix : {"", "_err", "_dq"}) {
    SCOPED_TRACE(suffix);
    const spectre *got = Workspace1D().find(std::string("I") + suffix);
    ASSERT_NE(got, nullptr);
    // The empty suffix selects the result, "_err" the errors, and "_dq" the resolution.
    const spectre &w = *suffix ? (suffix[1] == 'e' ? want.errors : *want.resolution) : want.result;
    ASSERT_EQ(got->nx(), w.nx());
    for (int b = 0; b < w.nx(); ++b)
      EXPECT_EQ(got->at(b).val, w.at(b).val) << b;
  }
  EXPECT_GT(want.result.nx(), 50);
  // The mask "none" is not found, so the sum logs this warning last.
  EXPECT_EQ(log.back(), "!!ATTENTION : masque none non trouvé ");

  // The reduced curve carries its unit, so it goes to NXcanSAS as it is and
  // comes back with its companions.
  const std::string file =
      (std::filesystem::temp_directory_path() / ("flat_" + std::to_string(getpid()) + ".h5"))
          .string();
  std::filesystem::remove(file);
  log.clear();
  // Neither saving nor reopening may log a line starting with "!!". J and its two companions come
  // back with unit "1/nm" and the same x and values.
  Line("SaveNXcanSAS[1,I,\"" + file + "\"];");
  Line("openAny[1,\"" + file + "\",\"J\"];");
  std::filesystem::remove(file);
  for (const std::string &l : log)
    EXPECT_NE(l.rfind("!!", 0), 0u) << l;
  for (const char *suffix : {"", "_err", "_dq"}) {
    SCOPED_TRACE(suffix);
    const spectre *wrote = Workspace1D().find(std::string("I") + suffix);
    const spectre *read = Workspace1D().find(std::string("J") + suffix);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->typX, "1/nm");
    ASSERT_EQ(read->nx(), wrote->nx());
    for (int b = 0; b < wrote->nx(); ++b) {
      EXPECT_EQ(read->at(b).x, wrote->at(b).x) << b;
      EXPECT_EQ(read->at(b).val, wrote->at(b).val) << b;
    }
  }
}

// A stored parameter is copied into x. A missing parameter and a selector that does not match A's
// dimension both throw.
TEST_F(SansFlatCommands, GetExpCondRefusesWhatIsMissing) {
  Fill(Workspace2D(), "A", 4, 4, 1).StoreParam("X0", 2.5);
  Line("GetExpCond[2,A,\"X0\",@x];");
  EXPECT_EQ(Variable("x"), 2.5);
  Line("probe=x*2;");
  EXPECT_ANY_THROW(Line("GetExpCond[2,A,\"Y0\",@y];"));
  EXPECT_ANY_THROW(Line("GetExpCond[1,A,\"X0\",@y];"));
}

TEST_F(SansFlatCommands, CompanionsOfTheSumsAndTheMap) {
  Fill(Workspace2D(), "img", 40, 30, 4);
  // SANSsum: Poisson errors, then those of the image's companion.
  Line("SANSsum[img,\"q\",\"none\",20,15,10,0.6,5,2000];");
  ASSERT_NE(Workspace1D().find("q_err"), nullptr);
  const spectre &q = *Workspace1D().find("q");
  const spectre &qe = *Workspace1D().find("q_err");
  ASSERT_EQ(qe.nx(), q.nx());
  EXPECT_EQ(qe.at(3).x, q.at(3).x);
  // With 4 counts per pixel, the Poisson error per pixel is 2. A companion error of 1 per pixel
  // then halves the summed error.
  const double poisson = qe.at(3).val;
  Fill(Workspace2D(), "img_err", 40, 30, 1);
  Line("SANSsum[img,\"q\",\"none\",20,15,10,0.6,5,2000];");
  EXPECT_DOUBLE_EQ(Workspace1D().find("q_err")->at(3).val, poisson / 2);

  // Flat sum: delta y 0 means delta x; a missing efficiency image is refused.
  Line("SANSsumFlat[img,\"f\",\"none\",20,15,10,0.6,5,2000];");
  Line("SANSsumFlat[img,\"g\",\"none\",20,15,10,0.6,5,2000,5];");
  ASSERT_NE(Workspace1D().find("f_dq"), nullptr);
  EXPECT_EQ(Workspace1D().find("f")->nx(), Workspace1D().find("g")->nx());
  EXPECT_EQ(Workspace1D().find("f_err")->at(2).val, Workspace1D().find("g_err")->at(2).val);
  log.clear();
  // The efficiency image "flat" does not exist, so no curve is made and one "!! " line is logged.
  Line("SANSsumFlat[img,\"h\",\"none\",20,15,10,0.6,5,2000,0,1,\"flat\"];");
  EXPECT_EQ(Workspace1D().find("h"), nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("!! ", 0), 0u) << log[0];

  // Qx-Qy map with its errors; the factor multiplies values and errors.
  Fill(Workspace2D(), "eff", 40, 30, 0.5);
  Line("SANSmapQxQy[img,\"m\",\"none\",20,15,0.6,5,2000,0,-0.1,0.1,8,-0.1,0.1,6,0,eff,3];");
  const spectre *m = Workspace2D().find("m");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(Workspace2D().find("m_err"), nullptr);
  EXPECT_EQ(m->nx(), 8);
  EXPECT_EQ(m->ny(), 6);
  EXPECT_DOUBLE_EQ(m->at(4, 3).val, 4 / 0.5 * 3); // counts / efficiency · factor
}

} // namespace
} // namespace dravone
