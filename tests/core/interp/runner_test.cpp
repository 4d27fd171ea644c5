/*
 * Tests the sequence runner. Prepare turns source lines into program lines: each is cut after its
 * first semicolon, includes are expanded in place and labels are scanned. Start arms a run, and
 * each Tick executes one line through ExecuteLine. RecordingHost keeps the parser error boxes and
 * captions the runner reports. Include tests use a per-process temporary folder as the sequence
 * folder. Errors pause the run, and Continue resumes it.
 */
#include "interp/runner.h"
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "interp/expression_parser.h"
#include "io/text.h"
#include "model/log.h"

namespace dravone {
namespace {

// Keeps every parser error message as a box and the latest caption, which the tests compare
// against exact texts.
struct RecordingHost : RunnerHost {
  std::vector<std::string> boxes;
  std::string caption;
  void ParserError(std::string_view m) override { boxes.emplace_back(m); }
  void CaptionChanged(std::string_view c) override { caption = std::string(c); }
  bool WantsCaption() const override { return true; }
};

class RunnerTest : public ::testing::Test {
protected:
  RecordingHost host;
  // host is declared before run, so it is constructed first and destroyed after the runner that
  // holds its address.
  Runner run{&host};

  // Prepare must follow the assignment of source lines, since Start runs only the prepared
  // program.
  void Load(std::vector<std::string> lines) {
    run.SourceLines() = std::move(lines);
    run.Prepare();
    run.Start();
  }
  // Ticks until the run ends or pauses; returns the error message, "" if none.
  std::string TickUntilIdleOrPaused(int maxTicks = 1000) {
    // Stops after maxTicks, when the run ends, or when the timer is disabled by a pause or an
    // error; a pause with no exception also returns "".
    for (int i = 0; i < maxTicks && run.Running() && run.TimerEnabled(); ++i) {
      try {
        run.Tick();
      } catch (const std::exception &e) {
        return e.what();
      }
    }
    return "";
  }
  // Tests look up in upper case variables that programs assign in lower case, such as "aa=1" read
  // as "AA".
  double Var(const std::string &name) { return run.Parser1().variableValue(name); }
};

TEST_F(RunnerTest, CommentOnlyProgramRunsItsLastLineThenEnds) {
  Load({"; first", " ;second", "; last"});
  run.Tick();
  EXPECT_EQ(run.Running(), 1);
  EXPECT_EQ(run.CurrentLine(), 3);
  EXPECT_EQ(host.caption, "séq : ;"); // cut at its first ";"
  // With no line left, the run stops, the timer is disabled and the caption goes back to its idle
  // text.
  run.Tick();
  EXPECT_EQ(run.Running(), 0);
  EXPECT_FALSE(run.TimerEnabled());
  EXPECT_EQ(run.Status(), "Paused");
  EXPECT_EQ(host.caption, "pas de séquence en cours");
}

TEST_F(RunnerTest, PrepareCutsAtFirstSemicolonAndScansLabels) {
  run.SourceLines() = {"aa=1; bb=2;", "x", "LB:x=3;", "lc:y=1", "L1:z=2;", "LB:w=1;"};
  run.Prepare();
  // Lines without a semicolon, "x" and "lc:y=1", get one appended; everything after the first one
  // is dropped.
  EXPECT_EQ(run.ProgramLines(),
            (std::vector<std::string>{"aa=1;", "x;", "LB:x=3;", "lc:y=1;", "L1:z=2;", "LB:w=1;"}));
  // Label numbers count from LA = 0, so LB is 1 and LC is 2. "L1" is no label, because a letter
  // must follow the L.
  EXPECT_EQ(run.LabelLine(1), 5); // LB defined twice keeps its last line
  EXPECT_EQ(run.LabelLine(2), 3); // lc names LC
  EXPECT_EQ(run.LabelLine(0), 0); // LA undefined
}

TEST_F(RunnerTest, TextAfterSemicolonIsIgnored) {
  Load({"aa=1; bb=2;"});
  EXPECT_EQ(TickUntilIdleOrPaused(), "");
  EXPECT_EQ(Var("AA"), 1);
  // BB is never assigned and reads as 0.
  EXPECT_EQ(Var("BB"), 0);
}

class IncludeTest : public RunnerTest {
protected:
  // The process id keeps test processes that run side by side from sharing or deleting each
  // other's folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("dravone_runner_includes_" + std::to_string(::getpid()));
  void SetUp() override {
    std::filesystem::create_directories(dir);
    SetSequenceFolder(dir.string());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    // The sequence folder is global, so it is reset for the tests that rely on its default.
    SetSequenceFolder({});
  }
  void Write(const std::string &name, const std::string &text) {
    // Binary mode writes line ends byte for byte, which the line-end test depends on.
    std::ofstream(dir / (name + ".seq"), std::ios::binary) << text;
  }
};

TEST_F(IncludeTest, NestedIncludesExpandInPlace) {
  Write("common", "yy=7\r\ninc=inner;comment\r\nLC:q=1;");
  Write("inner", "zz=9; tail");
  run.SourceLines() = {"xx=1;", "inc=common;", "ww=2;"};
  run.Prepare();
  // common's CR LF lines are split, its include line is replaced by inner's single line, and
  // inner's " tail" is cut.
  EXPECT_EQ(run.ProgramLines(),
            (std::vector<std::string>{"xx=1;", "yy=7;", "zz=9;", "LC:q=1;", "ww=2;"}));
  // Label lines are indexes into the expanded program: LC:q=1 ends up at index 3, not at its place
  // in common.
  EXPECT_EQ(run.LabelLine(2), 3);
  // The name reported is that of the last file read; inner is read while common is being expanded.
  EXPECT_EQ(run.IncludeName(), "inner");
}

TEST_F(IncludeTest, IncludePrefixIsCaseSensitive) {
  Write("common", "yy=7;");
  Load({"Inc=common;"});
  EXPECT_EQ(run.ProgramLines(), std::vector<std::string>{"Inc=common;"});
  TickUntilIdleOrPaused();
  // Without the lower-case prefix the line is an assignment: the unknown "common" raises one box
  // and INC is set to 0.
  ASSERT_EQ(host.boxes.size(), 1u); // "common" is no variable: the box, then Inc = 0
  EXPECT_EQ(Var("INC"), 0);
}

TEST_F(IncludeTest, SelfInclusionAndMissingFileAreRefused) {
  Write("loop", "a=1;\ninc=loop;");
  run.SourceLines() = {"inc=loop;"};
  try {
    run.Prepare();
    FAIL() << "self inclusion accepted";
  } catch (const std::runtime_error &e) {
    // Recursion stops at a depth limit whose message names 32 levels.
    EXPECT_NE(std::string(e.what()).find("32 levels"), std::string::npos) << e.what();
  }
  run.SourceLines() = {"x=1;", "inc=absent;"};
  EXPECT_THROW(run.Prepare(), std::runtime_error);
  // Lines before the failing include stay in the program; nothing after it is added.
  EXPECT_EQ(run.ProgramLines(), std::vector<std::string>{"x=1;"});
}

TEST_F(IncludeTest, FolderIncludeFailsLikeAMissingFileBeforeAnyLineRuns) {
  std::filesystem::create_directories(dir / "dirinc.seq");
  run.SourceLines() = {"x=1;", "inc=dirinc;"};
  try {
    run.Prepare();
    FAIL() << "a folder was included";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("dirinc.seq"), std::string::npos) << e.what();
  }
  // Prepare failed, so the run never started.
  EXPECT_EQ(run.Running(), 0);
  EXPECT_EQ(run.ProgramLines(), std::vector<std::string>{"x=1;"});
}

// Sequences from any editor: LF, CR LF or lone CR line ends, with or without
// a UTF-8 byte-order mark, give the same program.
TEST_F(IncludeTest, EveryLineEndAndAByteOrderMarkGiveTheSameProgram) {
  const std::vector<std::string> expected{"xx=1;", "yy=2;", "LC:zz=3;"};
  // Three line ends times two mark choices make six versions of one text.
  for (const std::string end : {"\n", "\r\n", "\r"})
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(::testing::PrintToString(mark + end));
      const std::string text = mark + "xx=1" + end + "yy=2;" + end + "LC:zz=3;" + end;
      Write("common", text);
      // Reading strips the mark and line ends but adds no semicolon; Prepare adds the one missing
      // after "xx=1".
      EXPECT_EQ(ReadSequenceFile((dir / "common.seq").string()),
                (std::vector<std::string>{"xx=1", "yy=2;", "LC:zz=3;"}));
      run.SourceLines() = {"inc=common;"};
      run.Prepare();
      EXPECT_EQ(run.ProgramLines(), expected);
      EXPECT_EQ(run.LabelLine(2), 2);
      // The same text handed over directly (an editor page) keeps no mark either.
      run.SourceLines() = SplitTextLines(text);
      run.Prepare();
      EXPECT_EQ(run.ProgramLines(), expected);
    }
  std::filesystem::create_directories(dir / "folder.seq");
  EXPECT_THROW(ReadSequenceFile((dir / "folder.seq").string()), std::runtime_error);
  EXPECT_THROW(ReadSequenceFile((dir / "absent.seq").string()), std::runtime_error);
}

TEST(SequenceFolderTest, DefaultsBesideTheWorkingDirectory) {
  // The working directory is global, so it is saved and restored around the test.
  const std::string saved = WorkDir();
  SetSequenceFolder({});
  SetWorkDir("/data/run5/MyData/");
  // With no folder set, "sequences" beside the working directory is used: /data/run5/MyData/ gives
  // /data/run5/sequences.
  EXPECT_EQ(SequenceFolder(), "/data/run5/sequences");
  SetSequenceFolder("/x/seq");
  EXPECT_EQ(SequenceFolder(), "/x/seq");
  SetSequenceFolder({});
  SetWorkDir(saved);
}

// One statement through ExecuteLine: the next line, or the error message.
struct LineCase {
  const char *text;
  // Error messages quote this index, and a statement that does not jump returns it plus one.
  int lineIndex;
  int next;          // expected successor when no error
  const char *error; // expected EvarError message, or nullptr
};

TEST_F(RunnerTest, StatementsAndTheirErrors) {
  run.SourceLines() = {"LA:i=0;", "LB:j=0;", "x;", "LE:k=1;"};
  run.Prepare(); // LA = 0, LB = 1, LE = 3
  run.Parser1().assignVariable("i", 1);
  run.Parser1().assignVariable("n", 5);
  const LineCase cases[] = {
      {"x;", 4, 5, nullptr},
      {";x=1;", 4, 5, nullptr},
      {"if i<n-1 then LB;", 7, 1, nullptr},
      {"if i>n-1 then LB;", 7, 8, nullptr},
      {"if i>0 then LAMBDA=2;", 7, 0, nullptr},
      {"if i>0 then yy=2;", 7, 8, nullptr},
      {"if i=1 then LE;", 2, 3, nullptr},
      {"if i<>1 then LE;", 2, 3 - 0, nullptr}, // does not hold: falls through to 3
      {"if i then LE;", 9, 10, nullptr},       // no operator: does not hold
      {"goto LE;", 9, 3, nullptr},
      {"goto LQ;", 9, 0, nullptr}, // undefined label: restart at 0
      {"goto XX;", 9, 10, nullptr},
      {"LE:k=2;", 9, 10, nullptr},
      {"ifx=3;", 3, 0, "if sans then3:ifx=3;"},
      {"if x>0 LA;", 12, 0, "if sans then12:if x>0 LA;"},
      {"=5;", 2, 0, "variable non valide à la ligne 2:=5;"},
      {"2x=3;", 0, 0, "variable non valide à la ligne 0:2x=3;"},
      {"LB: x=3;", 6, 0, "variable non valide à la ligne 6: x=3;"},
      {"L1:x=3;", 6, 0, "variable non valide à la ligne 6:L1:x=3;"},
      {"addcomment[\"x=\",3];", 1, 0, "variable non valide à la ligne 1:addcomment[\"x=\",3];"},
      {"nosuch[1];", 3, 0, "fonction non valide à la ligne 3:nosuch[1];"},
      {"if i>0 then nosuch;", 4, 0, "fonction non valide à la ligne 4:nosuch;"},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.text);
    // Restarting before each case clears the pause left by an earlier error.
    run.Start();
    try {
      const int next = run.ExecuteLine(c.text, c.lineIndex);
      EXPECT_EQ(c.error, nullptr) << "no error raised";
      EXPECT_EQ(next, c.next);
    } catch (const EvarError &e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_FALSE(run.TimerEnabled()) << "an error pauses the run";
      // An error disables the timer, but the run stays active so that Continue can resume it.
      EXPECT_EQ(run.Running(), 1);
    }
  }
  EXPECT_EQ(Var("YY"), 2);
  EXPECT_EQ(Var("K"), 2);
  // LAMBDA never gets 2, because its then-part was taken as a jump to LA.
  EXPECT_EQ(Var("LAMBDA"), 0);
  // Only the command line taken as an assignment compiled a bad expression.
  EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(RunnerTest, ConditionOperatorsInOrderAndNaN) {
  struct Case {
    const char *condition;
    bool holds;
  } cases[] = {
      {"3>=3", true},
      {"2>=3", false},
      {"2<>3", true},
      {"3<>3", false},
      {"3<=3", true},
      {"4<=3", false},
      {"3=3", true},
      {"2=3", false},
      {"2<3", true},
      {"3<3", false},
      {"4>3", true},
      {"3>3", false},
      {"2+2>=1+3", true},
      // d = left - (right): the right side is taken as a whole
      {"1=3-2", true},
      {"0/0>=0", false},
      {"0/0<>0", false},
      {"0/0<=0", true},
      {"0/0=0", true},
      {"0/0<0", true},
      {"0/0>0", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.condition);
    const std::string line = std::string("if ") + c.condition + " then LZ;";
    EXPECT_EQ(run.ExecuteLine(line, 10), c.holds ? 0 : 11);
  }
}

TEST_F(RunnerTest, CompileErrorShowsBoxPausesAndContinuesWithZero) {
  Load({"x=2+;", "y=4;"});
  run.Parser1().assignVariable("x", 7);
  run.Tick();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_FALSE(run.TimerEnabled());
  // The failed compile leaves x at 0 rather than its earlier 7, and the line counts as done.
  EXPECT_EQ(Var("X"), 0);
  EXPECT_EQ(run.CurrentLine(), 1); // the line finished
  run.Continue();
  EXPECT_EQ(TickUntilIdleOrPaused(), "");
  EXPECT_EQ(Var("Y"), 4);
  EXPECT_EQ(run.Running(), 0);
}

TEST_F(RunnerTest, ContinueRetriesTheFailedLine) {
  Load({"a=1;", "nosuch;", "b=2;"});
  const std::string error = TickUntilIdleOrPaused();
  // An unknown command, unlike a compile error, leaves the current line on the failing one.
  EXPECT_EQ(error, "fonction non valide à la ligne 1:nosuch;");
  EXPECT_EQ(run.CurrentLine(), 1);
  run.Continue();
  // Continue runs the same line again, which fails with the same message.
  EXPECT_EQ(TickUntilIdleOrPaused(), error);
  EXPECT_EQ(run.CurrentLine(), 1);
}

TEST_F(RunnerTest, StopThenContinueResumesWhereTheRunStopped) {
  Load({"a=1;", "b=2;", "c=3;"});
  run.Tick();
  run.Stop();
  EXPECT_EQ(run.Running(), 0);
  // After Stop, a tick executes nothing and the current line stays 1.
  run.Tick(); // stopped: nothing runs
  EXPECT_EQ(run.CurrentLine(), 1);
  run.Continue();
  EXPECT_EQ(TickUntilIdleOrPaused(), "");
  EXPECT_EQ(Var("C"), 3);
}

TEST_F(RunnerTest, PauseCommandResumesAfterItself) {
  Load({"a=1;", "pause;", "b=2;"});
  run.Tick();
  run.Tick();
  EXPECT_FALSE(run.TimerEnabled());
  // The run pauses with the pause line already passed, so Continue starts at b=2.
  EXPECT_EQ(run.CurrentLine(), 2);
  run.Continue();
  EXPECT_EQ(TickUntilIdleOrPaused(), "");
  EXPECT_EQ(Var("B"), 2);
}

TEST_F(RunnerTest, LoopWithLabelsRunsToEnd) {
  run.SourceLines() = {"; sum of 1..100", "i=0;",   "s=0;",
                       "LA:i=i+1;",       "s=s+i;", "if i<100 then LA;"};
  run.Prepare();
  // RunToEnd needs no ticks. i goes from 1 to 100, and s sums 1..100 to 5050.
  run.RunToEnd();
  EXPECT_EQ(Var("S"), 5050);
  EXPECT_EQ(run.Running(), 0);
}

// Lines are compiled once and reused; that must not show across variables
// created later, nor across programs prepared one after another.
TEST_F(RunnerTest, ReusedLinesFollowNewVariablesAndNewPrograms) {
  run.SourceLines() = {"v=rate*2;"};
  run.Prepare();
  run.RunToEnd();
  // rate is undefined here, so compiling "rate*2" fails once and v becomes 0.
  ASSERT_EQ(host.boxes, std::vector<std::string>{"Error parsing expression:\rRATE"});
  EXPECT_EQ(Var("V"), 0);

  // The loop creates a variable once its first lines have been compiled.
  run.SourceLines() = {"rate=3;",          "i=0;",        "s=0;",
                       "LA:i=i+1;",        "s=s+i*rate;", "last=s;",
                       "if i<10 then LA;", "v=rate*2;"};
  run.Prepare();
  run.RunToEnd();
  EXPECT_EQ(host.boxes.size(), 1u);
  // rate is assigned before the loop runs, and s = 3 × (1 + … + 10) = 165 with no new box.
  EXPECT_EQ(Var("S"), 165);
  EXPECT_EQ(Var("LAST"), 165);
  EXPECT_EQ(Var("V"), 6);

  run.SourceLines() = {"rate=1;", "v=rate*3;", "if v<>3 then LB;", "w=rate*2;", "LB:n=0;"};
  run.Prepare();
  run.RunToEnd();
  // v = 1 × 3 = 3, so the condition fails and w = 1 × 2 = 2. The lines were reused from earlier
  // programs without harm.
  EXPECT_EQ(Var("V"), 3);
  EXPECT_EQ(Var("W"), 2);
  EXPECT_EQ(host.boxes.size(), 1u);
}

// A command that lets events run ("delay") may see the user start another
// program; that program then starts at its first line.
TEST_F(RunnerTest, ProgramStartedDuringALineKeepsItsPosition) {
  // The command swaps in a new program and starts it while a line is running, the way a user could
  // during a delay.
  run.Commands().Add("restart", [](Runner &r, const CommandArgs &) {
    r.SourceLines() = {"q=1;", "q=2;"};
    r.Prepare();
    r.Start();
  });
  Load({"a=1;", "restart;", "b=2;"});
  run.Tick();
  run.Tick();
  // The runner must not step the new program past its first line once the command returns.
  EXPECT_EQ(run.CurrentLine(), 0);
  EXPECT_EQ(run.ProgramLines().size(), 2u);
}

TEST_F(RunnerTest, EmptyProgramEndsAtFirstTick) {
  Load({});
  // With no lines, the first tick ends the run.
  run.Tick();
  EXPECT_EQ(run.Running(), 0);
}

} // namespace
} // namespace dravone
