// The arithmetic, projection and small-angle commands reached through the
// command table, with all their aliases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interp/expression_parser.h"
#include "interp/runner.h"
#include "model/log.h"
#include "model/spectlist.h"

namespace dravone {
namespace {

// Collects error boxes; the operation tests expect none to appear.
struct RecordingHost : RunnerHost {
  std::vector<std::string> boxes;
  void ParserError(std::string_view m) override { boxes.emplace_back(m); }
};

// Creates the spectrum and assigns values cyclically by values[n % size], so {16} fills every
// point with 16 and {16,9,4} gives one value per point of a 3-point curve.
spectre &Fill(spectlist &ws, std::string_view name, int nx, int ny, int nz,
              std::vector<double> values) {
  spectre &s = *ws.slot(ws.NewSpectre(name, nx, ny, nz));
  for (std::size_t n = 0; n < s.points().size(); ++n)
    s.points()[n].val = values[n % values.size()];
  return s;
}

class OperationCommands : public ::testing::Test {
protected:
  RecordingHost host;
  Runner run{&host};
  std::vector<std::string> log;

  // Every workspace is cleared first so names and indexes start fresh. A gets monitor 500 for the
  // normalisation test, while B keeps none.
  void SetUp() override {
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
    SetLogPath("");
    SetLogListener([this](std::string_view l) { log.emplace_back(l); });
    Fill(Workspace1D(), "a", 3, 1, 1, {16, 9, 4});
    Fill(Workspace1D(), "b", 3, 1, 1, {4, 3, 2});
    Fill(Workspace2D(), "A", 2, 2, 1, {16}).moniteur = 500;
    Fill(Workspace2D(), "B", 2, 2, 1, {4});
    Fill(Workspace3D(), "V", 2, 2, 2, {1});
    Fill(Workspace3D(), "W", 2, 2, 2, {2});
  }
  void TearDown() override {
    SetLogListener({});
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
  }
  void Line(const std::string &text) { run.ExecuteLine(text, 0); }
  const spectre *Result(int dim, std::string_view name) { return Workspace(dim)->find(name); }
};

// First points are a=16, b=4, A=16, B=4, V=1, W=2. Scalar 2 gives 18, 14, 32 and 8; sqrt gives 4;
// pos and width-1 smoothing keep 16; add3D gives 1+2=3. ADD1D shows the names are
// case-insensitive.
TEST_F(OperationCommands, ArithmeticWithEveryAlias) {
  struct Case {
    const char *line;
    int dim;
    double first; // value of the result's first point
  };
  const Case cases[] = {
      {"add1D[a,b,\"r\"];", 1, 20},      {"addSpectre1D[a,b,\"r\"];", 1, 20},
      {"sub1D[a,b,\"r\"];", 1, 12},      {"subSpectre1D[a,b,\"r\"];", 1, 12},
      {"mult1D[a,b,\"r\"];", 1, 64},     {"multSpectre1D[a,b,\"r\"];", 1, 64},
      {"div1D[a,b,\"r\"];", 1, 4},       {"divSpectre1D[a,b,\"r\"];", 1, 4},
      {"add2D[A,B,\"r\"];", 2, 20},      {"addSpectre2D[A,B,\"r\"];", 2, 20},
      {"sub2D[A,B,\"r\"];", 2, 12},      {"subSpectre2D[A,B,\"r\"];", 2, 12},
      {"mult2D[A,B,\"r\"];", 2, 64},     {"multSpectre2D[A,B,\"r\"];", 2, 64},
      {"div2D[A,B,\"r\"];", 2, 4},       {"divSpectre2D[A,B,\"r\"];", 2, 4},
      {"add3D[V,W,\"r\"];", 3, 3},       {"ADD1D[a,b,\"r\"];", 1, 20},
      {"scalAdd1D[2,a,\"r\"];", 1, 18},  {"scalAddSpectre1D[2,a,\"r\"];", 1, 18},
      {"scalSub1D[2,a,\"r\"];", 1, 14},  {"scalSubSpectre1D[2,a,\"r\"];", 1, 14},
      {"scalMult1D[2,a,\"r\"];", 1, 32}, {"scalMultSpectre1D[2,a,\"r\"];", 1, 32},
      {"scalDiv1D[2,a,\"r\"];", 1, 8},   {"scalDivSpectre1D[2,a,\"r\"];", 1, 8},
      {"scalAdd2D[2,A,\"r\"];", 2, 18},  {"scalAddSpectre2D[2,A,\"r\"];", 2, 18},
      {"scalSub2D[2,A,\"r\"];", 2, 14},  {"scalSubSpectre2D[2,A,\"r\"];", 2, 14},
      {"scalMult2D[2,A,\"r\"];", 2, 32}, {"scalMultSpectre2D[2,A,\"r\"];", 2, 32},
      {"scalDiv2D[2,A,\"r\"];", 2, 8},   {"scalDivSpectre2D[2,A,\"r\"];", 2, 8},
      {"sqrt1D[a,\"r\"];", 1, 4},        {"sqrt2D[A,\"r\"];", 2, 4},
      {"pos1D[a,\"r\"];", 1, 16},        {"pos2D[A,\"r\"];", 2, 16},
      {"Smooth1D[a,1,\"r\"];", 1, 16},   {"Smooth2D[A,1,\"r\"];", 2, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The previous result is deleted so a stale "r" cannot satisfy the check.
    Workspace(c.dim)->DeleteSpectre("r");
    Line(c.line);
    const spectre *r = Result(c.dim, "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->points()[0].val, c.first);
  }
  // A zero divisor or a missing operand produces no "z" and raises no box.
  Line("scalDiv1D[0,a,\"z\"];");
  Line("add1D[a,\"ghost\",\"z\"];");
  EXPECT_EQ(Result(1, "z"), nullptr);
  EXPECT_TRUE(host.boxes.empty());
}

// Width 2 written back into "a" replaces the source. A missing source is silent, while widths 0
// and -2 each log one line, hence exactly two entries.
TEST_F(OperationCommands, SmoothingPublishesInPlaceAndLogsUnusableWidths) {
  Line("Smooth1D[a,2,a];"); // the result replaces its source
  ASSERT_NE(Result(1, "a"), nullptr);
  EXPECT_EQ(Result(1, "a")->at(2).val, 2);
  Line("Smooth1D[\"ghost\",3,\"g\"];");
  Line("Smooth1D[b,0,\"z\"];");
  Line("Smooth2D[A,-2,\"z\"];");
  EXPECT_EQ(Result(1, "g"), nullptr);
  EXPECT_EQ(Result(1, "z"), nullptr);
  EXPECT_EQ(Result(2, "z"), nullptr);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("!! Smooth1D: invalid width 0", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("!! Smooth2D: invalid width -2", 0), 0u) << log[1];
}

// A is 2x2 with 16 everywhere, so each projection over 0..1 sums two cells: 32.
TEST_F(OperationCommands, ProjectionsIntegralsAndCuts) {
  for (const char *line : {"ProjectionHSpectre2D[A,0,1,\"p\"];", "ProjH[A,0,1,\"p\"];",
                           "ProjectionVSpectre2D[A,0,1,\"p\"];", "ProjV[A,0,1,\"p\"];"}) {
    SCOPED_TRACE(line);
    Workspace1D().DeleteSpectre("p");
    Line(line);
    ASSERT_NE(Result(1, "p"), nullptr);
    EXPECT_EQ(Result(1, "p")->at(0).val, 32);
  }
  Line("ProjH[\"ghost\",0,1,\"p2\"];");
  EXPECT_EQ(Result(1, "p2"), nullptr);

  // Named targets receive the integral as a variable: 16+9+4=29, 4x16=64, and 8 points of 1 = 8.
  Line("IntegraleSpectre1D[a,0,10,\"area\"];");
  EXPECT_EQ(run.Parser1().variableValue("AREA"), 29);
  Line("IntegraleSpectre2D[A,0,0,1,1,@s2];");
  EXPECT_EQ(run.Parser1().variableValue("S2"), 64);
  Line("IntegraleSpectre3D[V,\"s3\"];");
  EXPECT_EQ(run.Parser1().variableValue("S3"), 8);
  // Without a target the integral is logged: 16+9=25, one cell of A = 16, and 8 points of 2 = 16.
  // A missing spectrum logs nothing.
  Line("IntegraleSpectre1D[a,0,1];");
  Line("IntegraleSpectre2D[A,0,0,0,0];");
  Line("IntegraleSpectre3D[W];");
  Line("IntegraleSpectre1D[\"ghost\",0,1];");
  EXPECT_EQ(log, (std::vector<std::string>{"25", "16", "16"}));

  Line("Cut[A,0,0,1,0,0.5,\"cut\"];");
  ASSERT_NE(Result(1, "cut"), nullptr);
  EXPECT_EQ(Result(1, "cut")->nx(), 3);
  Line("Cut[\"ghost\",0,0,1,0,0.5,\"cut2\"];");
  EXPECT_EQ(Result(1, "cut2"), nullptr);

  // Mode 2 with "norm/nombre" stores NormMoniteur 1, while mode 3 with an empty option creates
  // nothing.
  Line("Spectre3DTo2D[W,\"P\",2,\"norm/nombre\"];");
  ASSERT_NE(Result(2, "P"), nullptr);
  EXPECT_EQ(Result(2, "P")->FindParam("NormMoniteur")->pval, 1);
  Line("Spectre3DTo2D[W,\"P3\",3,\"\"];");
  EXPECT_EQ(Result(2, "P3"), nullptr);
}

// A radius of 1 around (0,0) yields a single bin holding 16.
TEST_F(OperationCommands, SmallAngleCommands) {
  for (const char *line : {"SommeCirculaireSpectre2D[A,\"c\",0,0,1];",
                           "SommeCirculaire[A,\"c\",0,0,1];", "CircularSum[A,\"c\",0,0,1];"}) {
    SCOPED_TRACE(line);
    Workspace1D().DeleteSpectre("c");
    Line(line);
    ASSERT_NE(Result(1, "c"), nullptr);
    EXPECT_EQ(Result(1, "c")->nx(), 1);
    EXPECT_EQ(Result(1, "c")->at(0).val, 16);
  }
  // The mask "nomask" is not found, so a warning is logged but the sum still runs; with B as mask,
  // its workspace index is stored as Masque.
  for (const char *line : {"SommeDNPA[A,\"q\",\"nomask\",0.5,0.5,10,0.6,0.5,100];",
                           "SANSsum[A,\"q\",B,0.5,0.5,10,0.6,0.5,100];"}) {
    SCOPED_TRACE(line);
    Workspace1D().DeleteSpectre("q");
    Line(line);
    ASSERT_NE(Result(1, "q"), nullptr);
    EXPECT_EQ(Result(1, "q")->typX, "q");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"Somme DNPA :A dans q",
                                           "!!ATTENTION : masque nomask non trouvé ",
                                           "Somme DNPA :A dans q"}));
  log.clear();
  Line("SommeDNPA[\"ghost\",\"q2\",B,0.5,0.5,10,0.6,0.5,100];");
  Line("Barycentre2D[A];");
  // A's monitor 500 scaled to 1000 doubles 16 to 32. B has a zero monitor and is refused with a
  // log line.
  Line("NormMoniSpectre2D[1000,A,\"N\"];");
  Line("NormMoniSpectre2D[1000,B,\"N2\"];");
  EXPECT_EQ(log, (std::vector<std::string>{"!! echec Somme DNPA : ghost non trouvé",
                                           "barycentre A : X0=0.5 Y0=0.5",
                                           "!! echec normalisation :B moniteur nul"}));
  EXPECT_EQ(Result(2, "N")->at(1, 1).val, 32);
  EXPECT_EQ(Result(2, "N")->moniteur, 1000);
  EXPECT_EQ(Result(1, "q")->FindParam("Masque")->pval, Workspace2D().IndexOf("B"));
  // An existing result is updated in place: it keeps its comment and parameters.
  log.clear();
  spectre &n = *Workspace2D().find("N");
  n.com = "kept";
  n.StoreParam("p", 3);
  // Renormalising to 250 gives 16x250/500 = 8 in the existing N, which keeps its comment and
  // parameter.
  Line("NormMoniSpectre2D[250,A,\"N\"];");
  Line("NormMoniSpectre2D[250,\"ghost\",\"N\"];");
  EXPECT_EQ(Result(2, "N")->at(1, 1).val, 8);
  EXPECT_EQ(Result(2, "N")->com, "kept");
  EXPECT_EQ(Result(2, "N")->FindParam("p")->pval, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"!! echec normalisation :ghost non trouvé"}));

  Line("MasqueSecteur[A,0,0,90,20,\"sec\"];");
  ASSERT_NE(Result(2, "sec"), nullptr);
  EXPECT_EQ(Result(2, "sec")->at(1, 0).val, 1);
  // Only cells above 10 become 1, and every cell of A is 16.
  Line("threshold[A,10,\"T\"];");
  EXPECT_EQ(Result(2, "T")->at(1, 1).val, 1);
  Line("lineX[A,0,5,\"LX\"];");
  Line("lineY[A,1,5,\"LY\"];");
  Line("line[A,0,0,1,1,5,\"L\"];");
  EXPECT_EQ(Result(2, "LX")->at(0, 1).val, 5);
  EXPECT_EQ(Result(2, "LX")->at(1, 1).val, 0);
  EXPECT_EQ(Result(2, "LY")->at(0, 1).val, 5);
  EXPECT_EQ(Result(2, "LY")->at(0, 0).val, 0);
  EXPECT_EQ(Result(2, "L")->at(1, 1).val, 5);
  EXPECT_EQ(Result(2, "L")->at(1, 0).val, 0);
  EXPECT_TRUE(host.boxes.empty());
}

} // namespace
} // namespace dravone
