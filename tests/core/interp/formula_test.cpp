#include "interp/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "interp/expression_parser.h"

using namespace dravone;

namespace {

// A 2D spectrum whose point (i, j) has val = base + 10 i + j, mon = 100 + i,
// and coordinates that tell it apart from any other.
spectre &Make(spectlist &list, const char *name, int nx, int ny, double base) {
  spectre &s = *list.slot(list.NewSpectre(name, nx, ny, 1));
  s.typX = std::string(name) + "x";
  s.typY = std::string(name) + "y";
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      specpoint &p = s.at(i, j, 0);
      p.val = base + 10 * i + j;
      p.mon = 100 + i;
      p.x = base + 0.5 * i;
      p.y = base + 0.25 * j;
      p.z = 7;
    }
  return s;
}

class Formula : public ::testing::Test {
protected:
  spectlist list;
  ExpressionParser parser;
};

TEST_F(Formula, SumTakesCoordinatesOfTheLowerSlot) {
  const spectre &a = Make(list, "A", 3, 2, 1000);
  const spectre &b = Make(list, "B", 3, 2, 2000);
  ASSERT_TRUE(EvalFormula(list, "C=A+B", parser));
  const spectre *c = list.find("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nx(), 3);
  EXPECT_EQ(c->ny(), 2);
  EXPECT_EQ(c->typX, "Bx"); // tags of the last source
  EXPECT_EQ(c->typY, "By");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(c->at(i, j).val, a.at(i, j).val + b.at(i, j).val);
      EXPECT_EQ(c->at(i, j).x, a.at(i, j).x);
      EXPECT_EQ(c->at(i, j).y, a.at(i, j).y);
      EXPECT_EQ(c->at(i, j).z, 0);
    }
  // The variables stay defined in the evaluator.
  EXPECT_EQ(parser.variableValue("AMON"), 102);
  EXPECT_EQ(parser.variableValue("i"), 2);
}

TEST_F(Formula, InPlaceKeepsCoordinates) {
  const spectre &a = Make(list, "A", 2, 2, 1);
  ASSERT_TRUE(EvalFormula(list, "A=A*2", parser));
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(a.at(1, 1).val, 2 * 12);
  EXPECT_EQ(a.at(1, 1).x, 1.5);
  EXPECT_EQ(a.at(1, 1).z, 7);
}

TEST_F(Formula, MonitorsAndIndexes) {
  Make(list, "A", 2, 3, 0);
  ASSERT_TRUE(EvalFormula(list, "D=Amon", parser));
  ASSERT_TRUE(EvalFormula(list, "E=I*10+J+0*A", parser));
  const spectre &d = *list.find("D");
  const spectre &e = *list.find("E");
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(d.at(i, j).val, 100 + i);
      EXPECT_EQ(e.at(i, j).val, 10 * i + j);
    }
}

TEST_F(Formula, ChangesNothingWithoutEqualsSourceOrValidExpression) {
  spectre &a = Make(list, "A", 2, 2, 1);
  EXPECT_FALSE(EvalFormula(list, "A*2", parser));
  EXPECT_FALSE(EvalFormula(list, "Q=2", parser)); // no source named in the text
  EXPECT_FALSE(EvalFormula(list, "=A*2", parser));
  EXPECT_FALSE(EvalFormula(list, "C=", parser));
  EXPECT_THROW(EvalFormula(list, "C=A+", parser), ParserError);
  std::string seen;
  parser.OnParserError = [&](const ParserError &e) { seen = e.what(); };
  EXPECT_FALSE(EvalFormula(list, "A=A^2^2", parser));
  EXPECT_EQ(seen, "Error parsing expression:\rA\r2^2");
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(a.at(1, 1).val, 12);
  a.resize(0, 2, 1);
  EXPECT_FALSE(EvalFormula(list, "C=A", parser));
  EXPECT_EQ(list.count(), 1);
}

TEST_F(Formula, OutOfRangeResultsLeaveThePointUnchanged) {
  Make(list, "A", 3, 1, 0); // val 0, 10, 20
  spectre &t = Make(list, "T", 3, 1, 5);
  ASSERT_TRUE(EvalFormula(list, "T=1/(A-10)+1E18*(1-ZERO(A-20))", parser));
  EXPECT_EQ(t.at(0, 0).val, -0.1);
  EXPECT_EQ(t.at(1, 0).val, 15); // infinity
  EXPECT_EQ(t.at(2, 0).val, 25); // 1e18 is outside the open range
}

// Rows longer than one block of the evaluator, and a target row that ends
// inside one, so both ways a block is stored are gone through.
TEST_F(Formula, LongRowsInPlaceAndIntoAShorterTarget) {
  constexpr int kRows = 3, kLong = 600, kShort = 300;
  spectre &a = Make(list, "A", kRows, kLong, 0); // val 10 i + j
  spectre &t = Make(list, "T", kRows, kShort, 5000);
  // 1/(A-20) is infinite at A = 20, and 1E18 at A = 305 is out of range:
  // those points keep their value.
  ASSERT_TRUE(EvalFormula(list, "T=1E18*(1-ZERO(A-305))+1/(A-20)", parser));
  ASSERT_TRUE(EvalFormula(list, "A=A*2+1", parser));
  for (int i = 0; i < kRows; ++i)
    for (int j = 0; j < kLong; ++j) {
      const double v = 10 * i + j;
      ASSERT_EQ(a.at(i, j).val, 2 * v + 1) << i << "," << j;
      ASSERT_EQ(a.at(i, j).x, 0.5 * i);
      if (j >= kShort)
        continue;
      const double want = v == 20 || v == 305 ? 5000 + v : 1 / (v - 20);
      ASSERT_EQ(t.at(i, j).val, want) << i << "," << j;
      ASSERT_EQ(t.at(i, j).y, 0.25 * j); // coordinates from A
      ASSERT_EQ(t.at(i, j).z, 0);
    }
}

// Every target point gets, bit for bit, what the expression gives with I, J,
// the source value and monitor of that point set one by one; parts that
// depend on I alone are worked out once per row.
TEST_F(Formula, RowsEqualThePointByPointRun) {
  constexpr int kRows = 4, kLong = 530;
  const spectre &a = Make(list, "A", kRows, kLong, 0.125);
  for (const char *text : {"T=sqr(I+1)*A-J/7", "T=A*Amon/(I+3)+exp(-I)", "T=sin(I)+cos(J)*A", "T=I",
                           "T=A", "T=Amon^2-A"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(EvalFormula(list, text, parser));
    const spectre &t = *list.find("T");
    ExpressionParser scalar;
    for (const char *name : {"I", "J", "A", "AMON"})
      scalar.assignVariable(name, 0);
    ASSERT_TRUE(scalar.compile(std::string_view(text).substr(2)));
    int wrong = 0;
    for (int i = 0; i < kRows; ++i)
      for (int j = 0; j < kLong; ++j) {
        const specpoint &p = a.at(i, j);
        scalar.assignVariable("I", i);
        scalar.assignVariable("J", j);
        scalar.assignVariable("A", p.val);
        scalar.assignVariable("AMON", p.mon);
        const double want = scalar.evaluate();
        const double got = t.at(i, j).val;
        if (std::memcmp(&want, &got, sizeof got) != 0 && ++wrong < 4)
          ADD_FAILURE() << i << "," << j << ": " << got << " vs " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Formula, MismatchedShapesStayWithinEachGrid) {
  Make(list, "SMALL", 2, 2, 100);
  Make(list, "BIG", 4, 3, 0);
  spectre &t = Make(list, "T", 1, 5, 7);
  // Shape 4 x 3 from BIG; SMALL has no value beyond 2 x 2 and T has only one row.
  ASSERT_TRUE(EvalFormula(list, "R=SMALL+BIG", parser));
  const spectre &r = *list.find("R");
  EXPECT_EQ(r.at(1, 1).val, 111 + 11);
  EXPECT_EQ(r.at(3, 2).val, 0); // left as created
  EXPECT_EQ(r.at(3, 2).x, 3);   // SMALL gives no coordinates there either
  ASSERT_TRUE(EvalFormula(list, "T=BIG*2", parser));
  EXPECT_EQ(t.at(0, 2).val, 4);
  EXPECT_EQ(t.at(0, 4).val, 11); // beyond BIG's grid
}

TEST_F(Formula, NamesThatAreNoIdentifiersAreSkipped) {
  Make(list, "A", 2, 1, 3);
  Make(list, "raw-1", 2, 1, 0);
  ASSERT_TRUE(EvalFormula(list, "C=A*2", parser));
  EXPECT_EQ(list.find("C")->at(1, 0).val, 26);
  // "raw-1" is a source but can be no variable: the expression itself fails.
  try {
    EvalFormula(list, "C=raw-1", parser);
    ADD_FAILURE();
  } catch (const ParserError &e) {
    EXPECT_STREQ(e.what(), "Error parsing expression:\rRAW");
  }
}

TEST(FormulaShared, UsesTheSharedEvaluator) {
  spectlist list;
  Make(list, "ACUP", 4, 4, 1);
  ASSERT_TRUE(EvalFormula(list, "MyData=2*ACUP+50"));
  EXPECT_EQ(list.find("MyData")->at(3, 3).val, 2 * 34 + 50);
  EXPECT_EQ(FormulaParser().variableValue("acup"), 34);
}

} // namespace
