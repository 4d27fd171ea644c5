/*
 * Drives the command table through a Runner whose host records parser error boxes and timer
 * switches. Each test feeds script text through Line, which runs it with line index 0. It then
 * checks what the "probe" command captured into g_seen, what the log listener caught, or which
 * spectra remain in the shared 1D/2D/3D workspaces. SetUp must register probe and install the
 * listener before any line runs. TearDown removes the listener and deletes the spectra the tests
 * create, because the workspaces are global and outlive each fixture. FileCommandTest adds a
 * per-process temporary working directory so that relative file names resolve there.
 */
#include "interp/command_table.h"
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "interp/expression_parser.h"
#include "interp/runner.h"
#include "model/log.h"
#include "model/spectlist.h"

namespace dravone {
namespace {

// Keeps every error message and every timer switch in call order, so a test can assert both that
// one box appeared and the exact on/off sequence.
struct RecordingHost : RunnerHost {
  std::vector<std::string> boxes;
  std::vector<bool> timerStates;
  void ParserError(std::string_view m) override { boxes.emplace_back(m); }
  void TimerChanged(bool enabled) override { timerStates.push_back(enabled); }
};

// Global because Probe is a plain function with no capture; each probe call overwrites it, and
// clearing it beforehand makes a command that never ran show count 0.
CommandArgs g_seen;
void Probe(Runner &, const CommandArgs &a) { g_seen = a; }

class CommandTest : public ::testing::Test {
protected:
  RecordingHost host;
  Runner run{&host};
  std::vector<std::string> log;

  void SetUp() override {
    run.Commands().Add("probe", Probe);
    g_seen.clear();
    // The lambda captures this, so TearDown must reset the listener before the fixture and its log
    // vector are destroyed.
    SetLogListener([this](std::string_view l) { log.emplace_back(l); });
  }
  void TearDown() override {
    SetLogListener({});
    // These names may have been created in any dimension by addspectre, so each is deleted from
    // all three workspaces.
    for (const char *n : {"SPA", "S2", "S3"}) {
      Workspace1D().DeleteSpectre(n);
      Workspace2D().DeleteSpectre(n);
      Workspace3D().DeleteSpectre(n);
    }
  }
  // Line index 0 is what error messages would quote; the unknown-command test passes 3 directly to
  // see it in the text.
  void Line(const std::string &text) { run.ExecuteLine(text, 0); }
};

// SPA exists and B is 5, so names resolve. A quoted argument keeps its raw text, commas included.
// An unquoted one is evaluated and its text becomes the formatted value ("B" gives "5", "2*3"
// gives "6", "1.5E2" gives "150"). The spectrum name "spa" keeps its text with value 0.
TEST_F(CommandTest, ArgumentCutting) {
  Workspace1D().NewSpectre("SPA", 2, 1, 1);
  run.Parser1().assignVariable("B", 5);
  struct Case {
    const char *line;
    int count;
    std::vector<std::string> texts; // ArgText[1..]
    std::vector<double> values;     // ArgValue[1..] where checked
  } cases[] = {
      {"probe[\"a,b\",2];", 2, {"a,b", "2"}, {0, 2}},
      {"probe[1, B];", 2, {"1", "5"}, {1, 5}},         // the blank belongs to the argument
      {"probe[1,,3];", 3, {"1", "0", "3"}, {1, 0, 3}}, // empty argument evaluates to 0
      {"probe[\"x]y\"];", 1, {"x"}, {0}},              // the first "]" ends the arguments
      {"probe[spa,\"NEW\"];", 2, {"spa", "NEW"}, {0, 0}},
      {"probe[\"q\"2,7];", 1, {"q"}, {0}}, // no "," after the quote: last argument
      {"probe[\"open,7];", 1, {"open,7"}, {0}},
      {"probe[2*3,1.5E2,-1];", 3, {"6", "150", "-1"}, {6, 150, -1}},
      {"probe[1,];", 2, {"1", "0"}, {1, 0}},
      {"probe;", 0, {}, {}},
      {"PROBE[];", 0, {}, {}},
      {"probe[0.1];", 1, {"0.1"}, {0.1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    g_seen.clear();
    Line(c.line);
    EXPECT_EQ(g_seen.count, c.count);
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      EXPECT_EQ(g_seen.text(static_cast<int>(i) + 1), c.texts[i]) << "argument " << i + 1;
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_DOUBLE_EQ(g_seen.value(static_cast<int>(i) + 1), c.values[i]);
    // The slot just past the last expected argument must read as empty text, showing that unused
    // slots are blank.
    EXPECT_EQ(g_seen.text(static_cast<int>(c.texts.size()) + 1), "");
  }
  // No case raises a box, so an existing spectrum name is not treated as an unknown variable.
  EXPECT_TRUE(host.boxes.empty());
}

// 22 arguments are written; only the first 19 are kept and slot 20 reads empty.
TEST_F(CommandTest, AtMostNineteenArguments) {
  std::string line = "probe[";
  for (int i = 1; i <= 22; ++i)
    line += std::to_string(i) + (i < 22 ? "," : "];");
  Line(line);
  EXPECT_EQ(g_seen.count, 19);
  EXPECT_EQ(g_seen.text(19), "19");
  EXPECT_EQ(g_seen.text(20), "");
}

// The unknown name raises exactly one box and stops the timer that Start enabled, but evaluation
// still yields 0 and probe runs.
TEST_F(CommandTest, UnknownNameEvaluatesWithBoxAndZero) {
  run.Start();
  Line("probe[1,newname];");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_FALSE(run.TimerEnabled());
  EXPECT_EQ(g_seen.text(2), "0"); // the command still runs
}

// An unknown command throws EvarError whose message joins the line index given to ExecuteLine (3)
// and the raw line; the timer is also stopped.
TEST_F(CommandTest, UnknownCommandRaisesWithLineIndex) {
  run.Start();
  try {
    run.ExecuteLine("nosuch[1];", 3);
    FAIL();
  } catch (const EvarError &e) {
    EXPECT_STREQ(e.what(), "fonction non valide à la ligne 3:nosuch[1];");
  }
  EXPECT_FALSE(run.TimerEnabled());
}

// Lookup is case-insensitive and needs the whole name ("del" is only a prefix). A second Add
// differing only in case leaves the first function in place.
TEST_F(CommandTest, LookupIgnoresCaseAndKeepsFirstRow) {
  EXPECT_EQ(run.Commands().Find("ADDCOMMENT"), run.Commands().Find("addcomment"));
  EXPECT_NE(run.Commands().Find("DelSpectre2d"), nullptr);
  EXPECT_EQ(run.Commands().Find("del"), nullptr);
  CommandTable t;
  t.Add("x", Probe);
  t.Add("X", [](Runner &, const CommandArgs &) {});
  EXPECT_EQ(t.Find("x"), &Probe);
}

// "@t" registers T. setTab writes its values from the given index, so indexes 0 and 1 are
// zero-filled: {0,0,7,8}. "t#1+1" reads element 2 (7), not element 1 plus one, so the index is the
// whole expression after "#".
TEST_F(CommandTest, ProgramVariablesSetTabSetStringHashDollar) {
  Line("setTab[@t,2,7,8];");
  const tvaripar *t = run.RegisteredVars().Find("T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tab, (std::vector<double>{0, 0, 7, 8}));
  Line("probe[t#3,t#1+1];");
  EXPECT_EQ(g_seen.text(1), "8");
  EXPECT_DOUBLE_EQ(g_seen.value(1), 8);
  EXPECT_EQ(g_seen.text(2), "7");
  Line("setString[@t,\"a\",\"b\"];");
  // setString joins its texts, so "t$" gives "ab"; an unregistered "$" name stays literal text.
  Line("probe[t$,unknownvar$];");
  EXPECT_EQ(g_seen.text(1), "ab");
  EXPECT_EQ(g_seen.text(2), "unknownvar$");
  // Assigning a registered variable updates its record and the evaluator.
  Line("t=4;");
  EXPECT_EQ(run.RegisteredVars().Find("t")->val, 4);
  Line("probe[@t];");
  EXPECT_EQ(g_seen.text(1), "t");
  // setTab, setString, assignment and "@t" all reuse the one record for t.
  EXPECT_EQ(run.RegisteredVars().size(), 1u);
  // Unregistered names and indexes outside the array are refused clearly.
  EXPECT_THROW(Line("setTab[u,0,1];"), std::runtime_error);
  EXPECT_THROW(Line("setString[u,\"a\"];"), std::runtime_error);
  EXPECT_THROW(Line("probe[t#9];"), std::runtime_error);
  EXPECT_THROW(Line("setTab[@t,-1,1];"), std::runtime_error);
}

// Registering a 202nd name throws with 201 in its message, and the table stays at 201 records.
TEST_F(CommandTest, TheTableHoldsAtMost201Variables) {
  for (int i = 0; i < 201; ++i)
    run.RegisterVariable("v" + std::to_string(i));
  try {
    run.RegisterVariable("one_more");
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("201"), std::string::npos);
  }
  EXPECT_EQ(run.RegisteredVars().size(), 201u);
  EXPECT_EQ(run.RegisteredVars().Find("v0")->name, "v0"); // records did not move
}

// addcomment concatenates its arguments (quoted text as is, n evaluated to 5) into one log line; a
// quoted comma does not split it.
TEST_F(CommandTest, CommentsLogTheirTexts) {
  run.Parser1().assignVariable("n", 5);
  Line("addcomment[\"total \",n];");
  Line("addcomment[\"a,b\"];");
  EXPECT_EQ(log, (std::vector<std::string>{"total 5", "a,b"}));
}

// Workspace selectors 1 to 3 pick the dimension, and addpt with selector 4 is ignored silently.
// SetComment formats 12 between its texts. The two file readers only need to run without throwing.
// A negative size is logged and leaves the older SPA in place.
TEST_F(CommandTest, SpectrumCommands) {
  Line("addspectre[1,\"SPA\",3,1,1];");
  ASSERT_NE(Workspace1D().find("SPA"), nullptr);
  Line("addpoint1D[SPA,1.5,10,2];");
  Line("addpt[1,SPA,2.5,0,0,20,3];");
  Line("addpt[4,SPA,9,9,9,9,9];"); // no such workspace: nothing
  const spectre &s = *Workspace1D().find("SPA");
  EXPECT_EQ(s.at(1).val, 10);
  EXPECT_EQ(s.at(2).x, 2.5);
  EXPECT_EQ(s.at(2).mon, 3);
  Line("SetExpCond[1,SPA,\"T\",300];");
  ASSERT_NE(s.FindParam("T"), nullptr);
  EXPECT_EQ(s.FindParam("T")->pval, 300);
  Line("SetComment[1,SPA,\"run \",12,\" ok\"];");
  EXPECT_EQ(s.com, "run 12 ok");
  Line("addspectre[2,\"S2\",4,5,1];");
  EXPECT_EQ(Workspace2D().find("S2")->ny(), 5);
  Line("delSpectre2D[S2];");
  EXPECT_EQ(Workspace2D().find("S2"), nullptr);
  Line("addspectre[3,\"S3\",2,2,2];");
  Line("del3D[S3];");
  EXPECT_EQ(Workspace3D().find("S3"), nullptr);
  Line("lectureFichierHADAS[1,2];");
  Line("ReadLAMPD17;");
  Line("addspectre[1,\"SPA\",-3,1,1];"); // refused: the old spectrum stays
  EXPECT_EQ(log.back(), "!! addspectre: the size -3 x 1 x 1 is negative");
  EXPECT_NE(Workspace1D().find("SPA"), nullptr);
}

// The file is removed first, so the doubled content proves the command appends: one
// CRLF-terminated, tab-separated line per point, on each of the two runs.
TEST_F(CommandTest, AppendPsdDataWritesOneLinePerPoint) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("dravone_psd_" + std::to_string(::getpid()) + ".txt");
  std::filesystem::remove(path);
  Workspace1D().NewSpectre("SPA", 2, 1, 1);
  Workspace1D().find("SPA")->at(0).val = 4;
  Workspace1D().find("SPA")->at(1).val = 9;
  const std::string line = "appendPSDdata[SPA,\"" + path.string() + "\",1,3,0.5];";
  Line(line);
  Line(line);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string once = "1\t2.5\t4\t2\r\n1\t2\t9\t3\r\n";
  EXPECT_EQ(text.str(), once + once);
  std::filesystem::remove(path);
}

// delay switches the timer off, waits at least the requested 0.05 s, then switches it back on.
TEST_F(CommandTest, DelayWaitsWithTheTimerHeld) {
  run.Start();
  host.timerStates.clear();
  const auto start = std::chrono::steady_clock::now();
  Line("delay[0.05];");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(host.timerStates, (std::vector<bool>{false, true}));
  // A pause requested meanwhile is kept after the hold.
  {
    // A Pause made while the HoldTimer guard is alive survives the guard's release.
    const auto hold = run.HoldTimer();
    run.Pause();
  }
  EXPECT_FALSE(run.TimerEnabled());
}

class FileCommandTest : public CommandTest {
protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("dravone_file_commands_" + std::to_string(::getpid()));
  // Captured at construction, before SetUp changes the working directory, so TearDown can restore
  // it.
  std::string savedWorkDir = WorkDir();
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(dir);
    SetWorkDir(dir.string()); // relative names are taken in the working directory
  }
  void TearDown() override {
    SetWorkDir(savedWorkDir);
    std::filesystem::remove_all(dir);
    for (const char *n : {"BACK", "B2", "V"}) {
      Workspace1D().DeleteSpectre(n);
      Workspace2D().DeleteSpectre(n);
    }
    CommandTest::TearDown();
  }
};

// Selector 4 does nothing, not even a log line. openVORX builds its file name from prefix "p" and
// number 12 as "pXY0012.dat". readspectre2D creates B2 even though the file is missing.
TEST_F(FileCommandTest, MissingFilesAreLoggedAndSelectorsOutsideOneToThreeDoNothing) {
  Line("openspectre[4,\"missing.1D\",\"BACK\"];");
  EXPECT_TRUE(log.empty());
  Line("openspectre[1,\"missing.1D\",\"BACK\"];");
  Line("openNeXuS[2,\"missing.nxs\",\"BACK\"];");
  Line("openVORX[\"p\",12,\"V\"];");
  Line("readspectre2D[\"none.spe\",\"B2\"];");
  EXPECT_EQ(log, (std::vector<std::string>{"!! echec ouverture : missing.1D n existe pas",
                                           "!! echec ouverture : missing.nxs n existe pas",
                                           "!! echec ouverture : pXY0012.dat n existe pas",
                                           "!! echec ouverture : none.spe n existe pas"}));
  EXPECT_EQ(Workspace1D().find("BACK"), nullptr);
  EXPECT_EQ(Workspace2D().find("V"), nullptr);
  EXPECT_NE(Workspace2D().find("B2"), nullptr); // created before the file is tried
}

// Saving switches the timer off and back on. Selector 4 writes no file. Reading a.1D back gives
// the same 3 points.
TEST_F(FileCommandTest, SavedGridAndAsciiFilesReadBack) {
  Workspace1D().NewSpectre("SPA", 3, 1, 1);
  Workspace1D().find("SPA")->at(2).val = 7.5;
  run.Start();
  host.timerStates.clear();
  Line("SaveSpectre1D[SPA,\"a.1D\"];");
  EXPECT_EQ(host.timerStates, (std::vector<bool>{false, true})); // off while it works
  Line("SaveSpectre[4,SPA,\"b.1D\"];");
  EXPECT_FALSE(std::filesystem::exists(dir / "b.1D"));
  Line("openspectre[1,\"a.1D\",\"BACK\"];");
  const spectre *back = Workspace1D().find("BACK");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nx(), 3);
  EXPECT_EQ(back->at(2).val, 7.5);
  // saveToASCII1D joins its trailing texts into the spectrum comment and writes that comment as
  // the first CRLF-ended line.
  Line("saveToASCII1D[BACK,\"back.txt\",\"from \",\"a.1D\"];");
  EXPECT_EQ(back->com, "from a.1D");
  std::ifstream in(dir / "back.txt", std::ios::binary);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "from a.1D\r");
  Line("saveToASCII2D[BACK,\"none.txt\"];"); // BACK is no 2D spectrum
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));
}

// Three numeric columns are recognised as "columns": x and value go into BACK, the third column
// into BACK_err, and three lines are logged. BACK_err is deleted here because TearDown does not
// list it.
TEST_F(FileCommandTest, OpenAnyChoosesTheReaderByContentAndLogsIt) {
  std::ofstream(dir / "curve.out") << "0.1 5 0.5\n0.2 4 0.25\n0.3 3 0.125\n";
  Line("openAny[1,\"curve.out\",\"BACK\"];");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "openAny: curve.out read as \"columns\" (chosen by its content)");
  const spectre *back = Workspace1D().find("BACK");
  const spectre *err = Workspace1D().find("BACK_err");
  ASSERT_NE(back, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(back->nx(), 3);
  EXPECT_EQ(back->at(1).x, 0.2);
  EXPECT_EQ(back->at(1).val, 4);
  EXPECT_EQ(err->at(2).val, 0.125);
  Workspace1D().DeleteSpectre("BACK_err");

  log.clear();
  Line("openAny[2,\"nothing.out\",\"B2\"];");
  EXPECT_EQ(log, (std::vector<std::string>{"!! echec ouverture : nothing.out n existe pas"}));
}

// Ties round to even (2.5 to 2, 3.5 to 4, -2.5 to -2), overflow saturates at int max, and NaN
// gives 0.
TEST(RoundToIntTest, HalvesGoToEven) {
  EXPECT_EQ(RoundToInt(2.5L), 2);
  EXPECT_EQ(RoundToInt(3.5L), 4);
  EXPECT_EQ(RoundToInt(-2.5L), -2);
  EXPECT_EQ(RoundToInt(1e300L), std::numeric_limits<int>::max());
  EXPECT_EQ(RoundToInt(std::numeric_limits<long double>::quiet_NaN()), 0);
}

} // namespace
} // namespace dravone
