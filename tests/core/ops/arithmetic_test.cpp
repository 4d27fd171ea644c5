/*
 * Tests the workspace arithmetic and smoothing operations. Covered are spectrum-to-spectrum sum,
 * difference, product and quotient, scalar operations, square root and positive part, and the 1D
 * and 2D smoothing filters with their logged refusals. Arithmetic tests work on names in the
 * workspace `ws`, and each name-based operation returns false when it refuses. Smoothing tests
 * pass a free-standing spectre and get an optional result back. Each test checks point values and
 * also the metadata a result keeps or drops: tags, comment, parameters, point monitors and the
 * spectrum monitor.
 */
#include "ops/arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ops/workspace_fixture.h"
#include "model/log.h"

namespace dravone {
namespace {

using testing::CleanWorkspaces;
using testing::MakeImage;
using testing::MakeSpectre;

class Arithmetic : public ::testing::Test {
protected:
  // Declared before `ws`, so it is constructed before `ws` is bound and destroyed after it.
  CleanWorkspaces clean;
  spectlist &ws = Workspace2D();

  // Reads the `val` of every point of the named spectrum in the order `points()` yields them; the
  // name must exist, because `find` is dereferenced unchecked.
  std::vector<double> values(std::string_view name) {
    std::vector<double> v;
    for (const specpoint &p : ws.find(name)->points())
      v.push_back(p.val);
    return v;
  }
};

// a holds 5, 7, 9 and b holds 1, 2, 3, so writing a − b back into a gives 4, 5, 6. The metadata
// set on a must survive the in-place write.
TEST_F(Arithmetic, SubtractsInPlaceKeepingTagsCommentAndPointMonitors) {
  spectre &a = MakeSpectre(ws, "a", 3, 1, 1, [](int i, int, int) { return 5.0 + 2 * i; });
  MakeSpectre(ws, "b", 3, 1, 1, [](int i, int, int) { return 1.0 + i; });
  a.typX = "t";
  a.com = "kept";
  a.moniteur = 7;
  a.at(1).mon = 3;
  a.StoreParam("p", 1);
  ASSERT_TRUE(SubSpectra(ws, "a", "b", "a"));
  spectre &r = *ws.find("a");
  EXPECT_EQ(values("a"), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(r.typX, "t");
  EXPECT_EQ(r.com, "kept");
  EXPECT_EQ(r.nbparams(), 1);
  EXPECT_EQ(r.at(1).mon, 3);
  EXPECT_EQ(r.moniteur, 7);
}

// a is i + 10j over a 2 x 2 grid, read as 0, 10, 1, 11 in `points()` order; adding b's 1
// everywhere gives 1, 11, 2, 12. Tags come from a, comment and parameters are cleared, and the two
// monitors 3 + 4 give 7.
TEST_F(Arithmetic, SumReplacesTheResultKeepingTheFirstOperandsTags) {
  spectre &a = MakeSpectre(ws, "a", 2, 2, 1, [](int i, int j, int) { return i + 10.0 * j; });
  spectre &b = MakeSpectre(ws, "b", 2, 2, 1, [](int, int, int) { return 1.0; });
  a.typX = "q";
  a.typY = "t";
  a.typZ = "z";
  a.com = "lost";
  a.StoreParam("p", 1);
  a.moniteur = 3;
  b.moniteur = 4;
  b.at(1, 1).mon = 5;
  b.typX = "other";
  // The sum passes through a scratch spectrum; the slot count and the absent scratch name show it
  // is removed afterwards.
  const int slotsBefore = ws.count();
  ASSERT_TRUE(AddSpectra(ws, "a", "b", "a"));
  const spectre &r = *ws.find("a");
  EXPECT_EQ(values("a"), (std::vector<double>{1, 11, 2, 12}));
  EXPECT_EQ(r.at(1, 1).mon, 6);
  EXPECT_EQ(r.at(1, 0).x, 1);
  EXPECT_EQ(r.at(0, 1).y, 1);
  EXPECT_EQ(r.moniteur, 7);
  EXPECT_EQ(r.typX, "q");
  EXPECT_EQ(r.typY, "t");
  EXPECT_EQ(r.typZ, "z");
  EXPECT_EQ(r.com, "");
  EXPECT_EQ(r.nbparams(), 0);
  EXPECT_EQ(ws.count(), slotsBefore);
  EXPECT_EQ(ws.IndexOf(kSumScratchName), -1);
}

TEST_F(Arithmetic, SumThroughTheScratchNameIsSafe) {
  // Operands or results named like the scratch spectrum must not be read after being freed.
  MakeSpectre(ws, "kdbjg", 2, 1, 1, [](int i, int, int) { return i; });
  MakeSpectre(ws, "b", 2, 1, 1, [](int, int, int) { return 10.0; });
  // kdbjg holds 0, 1 and b holds 10, so c gets 10, 11, and the scratch-named operand no longer
  // exists afterwards.
  ASSERT_TRUE(AddSpectra(ws, "kdbjg", "b", "c"));
  EXPECT_EQ(values("c"), (std::vector<double>{10, 11}));
  EXPECT_EQ(ws.IndexOf("kdbjg"), -1);
  // The result is written as KDBJG and then found as kdbjg, so names match without regard to case;
  // b + c gives 20, 21.
  ASSERT_TRUE(AddSpectra(ws, "b", "c", "KDBJG"));
  EXPECT_EQ(values("kdbjg"), (std::vector<double>{20, 21}));
}

// 10 points against 11: every operation must refuse both the size mismatch and the missing operand
// without creating c.
TEST_F(Arithmetic, MismatchedSizesOrMissingOperandsWriteNothing) {
  MakeSpectre(ws, "a", 10, 1, 1, [](int, int, int) { return 1.0; });
  MakeSpectre(ws, "b", 11, 1, 1, [](int, int, int) { return 1.0; });
  using Op = bool (*)(spectlist &, std::string_view, std::string_view, std::string_view);
  for (Op op : {&AddSpectra, &SubSpectra, &MulSpectra, &DivSpectra}) {
    EXPECT_FALSE(op(ws, "a", "b", "c"));
    EXPECT_FALSE(op(ws, "a", "missing", "c"));
    EXPECT_EQ(ws.IndexOf("c"), -1);
    EXPECT_EQ(ws.count(), 2);
  }
}

// 6 divided by 0, 1 and 2 gives 0, 6 and 3: a zero divisor yields 0, not infinity.
TEST_F(Arithmetic, DivisionByAZeroValueGivesZero) {
  MakeSpectre(ws, "a", 3, 1, 1, [](int, int, int) { return 6.0; });
  MakeSpectre(ws, "b", 3, 1, 1, [](int i, int, int) { return i; });
  ASSERT_TRUE(DivSpectra(ws, "a", "b", "c"));
  EXPECT_EQ(values("c"), (std::vector<double>{0, 6, 3}));
}

// c starts 5 x 5 filled with 9 and must be reshaped to the operands' 3 x 2; at (2, 1), a is 3 and
// b is 2, giving 6.
TEST_F(Arithmetic, ProductResizesAnExistingResultAndKeepsItsComment) {
  MakeSpectre(ws, "a", 3, 2, 1, [](int i, int j, int) { return i + j; });
  spectre &b = MakeSpectre(ws, "b", 3, 2, 1, [](int, int, int) { return 2.0; });
  b.at(2, 1).mon = 4;
  spectre &c = MakeSpectre(ws, "c", 5, 5, 1, [](int, int, int) { return 9.0; });
  c.com = "my result";
  c.moniteur = 99;
  ASSERT_TRUE(MulSpectra(ws, "a", "b", "c"));
  const spectre &r = *ws.find("c");
  EXPECT_EQ(r.nx(), 3);
  EXPECT_EQ(r.ny(), 2);
  EXPECT_EQ(r.com, "my result");
  EXPECT_EQ(r.at(2, 1).val, 6);
  EXPECT_EQ(r.at(2, 1).mon, 4);
  EXPECT_EQ(r.moniteur, 0); // a's
}

TEST_F(Arithmetic, ScalarOperations) {
  struct Case {
    const char *name;
    bool (*op)(spectlist &, std::string_view, std::string_view, double);
    double k, val, mon, newMonitor, keptMonitor;
  };
  // Source: val 3, mon 2, moniteur 10. A new result starts with monitor 0; an
  // existing one has monitor 55.
  const Case cases[] = {
      {"ScalAdd", &ScalAdd, 1, 4, 2, 10, 10},
      {"ScalSub", &ScalSub, 1, 2, 2, 0, 55},
      {"ScalMul", &ScalMul, 2, 6, 4, 20, 20},
      {"ScalDiv", &ScalDiv, 2, 1.5, 1, 5, 5},
  };
  // `ws.clear()` gives every case a fresh source. Sum and product add to or scale the monitors, so
  // 10 becomes 10 or 20 and the point monitor 2 becomes 2 or 4. Division gives 5 and 1, while
  // difference starts a new result at 0.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ws.clear();
    spectre &s = MakeSpectre(ws, "s", 2, 1, 1, [](int, int, int) { return 3.0; });
    s.moniteur = 10;
    for (specpoint &p : s.points())
      p.mon = 2;
    ASSERT_TRUE(c.op(ws, "s", "r", c.k));
    const spectre &r = *ws.find("r");
    EXPECT_EQ(r.at(1).val, c.val);
    EXPECT_EQ(r.at(1).mon, c.mon);
    EXPECT_EQ(r.at(1).x, 1);
    EXPECT_EQ(r.moniteur, c.newMonitor);
    // Running again onto an existing result: difference leaves its monitor at 55, while the other
    // three overwrite it from the source.
    ws.find("r")->moniteur = 55;
    ASSERT_TRUE(c.op(ws, "s", "r", c.k));
    EXPECT_EQ(ws.find("r")->moniteur, c.keptMonitor);
    EXPECT_FALSE(c.op(ws, "missing", "r2", c.k));
  }
  // A scalar division by zero is refused before anything is written, so no spectrum named zero
  // appears.
  EXPECT_FALSE(ScalDiv(ws, "s", "zero", 0));
  EXPECT_EQ(ws.IndexOf("zero"), -1);
}

TEST_F(Arithmetic, SquareRootAndPositivePart) {
  // Values are −4, 4, 16; the square root gives NaN for −4 and 4 for 16. `PosSpectre` then clamps
  // s in place to 0, 4, 16.
  MakeSpectre(ws, "s", 3, 1, 1, [](int i, int, int) { return i == 0 ? -4.0 : 4.0 * i * i; });
  ASSERT_TRUE(SqrtSpectre(ws, "s", "r"));
  EXPECT_TRUE(std::isnan(ws.find("r")->at(0).val));
  EXPECT_EQ(ws.find("r")->at(2).val, 4);
  ASSERT_TRUE(PosSpectre(ws, "s", "s"));
  EXPECT_EQ(values("s"), (std::vector<double>{0, 4, 16}));
}

TEST(Smoothing, Smooth1DWindows) {
  struct Case {
    double width;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {3, {1, 2, 3, 4, 5}},       // exact means of linear data
      {2, {0.5, 1, 1.5, 2, 2.5}}, // h = round(0.5) = 0: every value divided by 2
      {5, {1, 2, 3, 4, 5}},       // h = 2, centre only
      {4, {1, 2, 3.75, 4, 5}},    // h = round(1.5) = 2: five points over 4
      {40, {1, 2, 3, 4, 5}},      // wider than the curve: unchanged
  };
  // x is shifted to 10..14 so the checks below can show that smoothing keeps each point's x and
  // the type tag.
  spectre s = MakeImage(5, 1, [](int i, int) { return i + 1.0; });
  s.typX = "t";
  for (specpoint &p : s.points())
    p.x = 10 + p.x;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    const auto r = Smooth1D(s, c.width, "r");
    ASSERT_TRUE(r);
    std::vector<double> got;
    for (const specpoint &p : r->points())
      got.push_back(p.val);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(r->nom, "r");
    EXPECT_EQ(r->typX, "t");
    EXPECT_EQ(r->at(4).x, 14);
  }
}

// Only (1, 1) has a full 3 x 3 window in a 3 x 3 image, so it alone becomes the mean of all nine
// values. A width of 7 has no full window anywhere and changes nothing.
TEST(Smoothing, Smooth2DChangesOnlyTheCentreOfA3x3Image) {
  const spectre s = MakeImage(3, 3, [](int i, int j) { return i * i + 3.0 * j; });
  const auto r = Smooth2D(s, 3, "r");
  ASSERT_TRUE(r);
  double sum = 0;
  for (const specpoint &p : s.points())
    sum += p.val;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i == 1 && j == 1)
        EXPECT_DOUBLE_EQ(r->at(i, j).val, sum / 9);
      else
        EXPECT_EQ(r->at(i, j).val, s.at(i, j).val);
  const auto wide = Smooth2D(s, 7, "wide");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->at(1, 1).val, s.at(1, 1).val);
}

// A width that cannot be used is refused with a log line naming the command and the width.
TEST(Smoothing, UnusableWidthsAreRefusedAndLogged) {
  std::vector<std::string> log;
  // The log path is cleared so lines go only to the listener, which copies each line into `log`.
  SetLogPath("");
  SetLogListener([&](std::string_view l) { log.emplace_back(l); });
  const spectre s = MakeImage(4, 4, [](int i, int j) { return i + j; });
  struct Case {
    double width;
    const char *text;
  };
  // Zero, negative, NaN and both infinities are each refused by both commands, one log line
  // apiece.
  const Case cases[] = {
      {0, "0"}, {-5, "-5"}, {std::nan(""), "NAN"}, {HUGE_VAL, "INF"}, {-HUGE_VAL, "-INF"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    for (const bool image : {false, true}) {
      log.clear();
      const auto r = image ? Smooth2D(s, c.width, "r") : Smooth1D(s, c.width, "r");
      EXPECT_FALSE(r);
      ASSERT_EQ(log.size(), 1u);
      const std::string command = image ? "Smooth2D" : "Smooth1D";
      // `rfind(..., 0) == 0` is a starts-with test on the prefix `!! Smooth1D: ` or `!! Smooth2D:
      // `.
      EXPECT_EQ(log[0].rfind("!! " + command + ": ", 0), 0u) << log[0];
      EXPECT_NE(log[0].find(std::string("width ") + c.text), std::string::npos) << log[0];
    }
  }
  // Removes the listener, whose lambda holds a reference to the local `log` that is about to go
  // out of scope.
  SetLogListener({});
}

TEST(Smoothing, EmptySourcesAreRefusedNamingTheCommand) {
  std::vector<std::string> log;
  SetLogPath("");
  SetLogListener([&](std::string_view l) { log.emplace_back(l); });
  spectre empty;
  empty.nom = "E";
  // A 4 x 0 x 1 grid has no points, and each refusal message quotes these three sizes.
  empty.ResetGrid(4, 0, 1);
  EXPECT_FALSE(Smooth1D(empty, 3, "r"));
  EXPECT_FALSE(Smooth2D(empty, 3, "r"));
  SetLogListener({});
  EXPECT_EQ(log, (std::vector<std::string>{"!! Smooth1D: E is empty (4 x 0 x 1 points)",
                                           "!! Smooth2D: E is empty (4 x 0 x 1 points)"}));
}

// Every window of a non-square image, against the square's plain sum.
TEST(Smoothing, Smooth2DWindowsOfANonSquareImage) {
  // 7 x 5 with values that are not linear, so a wrong window cannot give the right mean by
  // symmetry.
  const auto f = [](int i, int j) { return std::sin(i + 0.3) * 10 + j * j; };
  const spectre s = MakeImage(7, 5, f);
  for (double width : {3.0, 4.0, 5.0}) {
    SCOPED_TRACE(width);
    const auto smoothed = Smooth2D(s, width, "r");
    ASSERT_TRUE(smoothed);
    const spectre &r = *smoothed;
    const int h = width == 3 ? 1 : 2; // round((width - 1) / 2), halves to even
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 5; ++j) {
        double expected = f(i, j);
        // Cells within h of any edge stay unchanged. Inner cells sum a (2h + 1)² window but divide
        // by width²: for width 4, h is 2, so 25 values are divided by 16.
        if (i >= h && i < 7 - h && j >= h && j < 5 - h) {
          expected = 0;
          for (int a = i - h; a <= i + h; ++a)
            for (int b = j - h; b <= j + h; ++b)
              expected += f(a, b);
          expected /= width * width;
        }
        EXPECT_NEAR(r.at(i, j).val, expected, 1e-12) << i << ", " << j;
      }
  }
}

} // namespace
} // namespace dravone
