/*
 * Tests the spectlist workspace and the startup seeding. Spectra are found by name, ignoring case
 * for ASCII letters only, and are addressed by 1-based slot numbers, with -1 meaning not found or
 * no room. NewSpectre first frees a slot that already holds the name, then takes the lowest free
 * slot. AddPoint writes through a per-spectrum cursor and leaves everything untouched when the
 * cursor is out of range. SeedWorkspaces must fill three workspaces with fixed named spectra whose
 * values match closed formulas and a fixed-seed generator bit for bit.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "model/seeding.h"
#include "model/spectlist.h"

using namespace dravone;

TEST(SpectList, IndexOfFoldsOnlyAsciiLetters) {
  spectlist ws;
  ws.NewSpectre("ACUP", 2, 2, 1);
  ws.NewSpectre("été", 1, 1, 1);
  EXPECT_EQ(ws.IndexOf("acup"), 1);
  // Only ASCII letters are folded: the accented capitals do not match the lowercase name.
  EXPECT_EQ(ws.IndexOf("ÉTÉ"), -1);
  EXPECT_EQ(ws.IndexOf("été"), 2);
  EXPECT_EQ(ws.IndexOf("nothing"), -1);
}

TEST(SpectList, NewSpectreReusesLowestFreeSlot) {
  spectlist ws;
  ws.NewSpectre("A", 1, 1, 1);
  ws.NewSpectre("B", 1, 1, 1);
  // Recreating "A" replaces it in its own slot 1, with the new size.
  EXPECT_EQ(ws.NewSpectre("A", 5, 1, 1), 1);
  EXPECT_EQ(ws.slot(1)->nx(), 5);

  spectlist ws2;
  ws2.NewSpectre("X", 1, 1, 1);
  ws2.NewSpectre("A", 1, 1, 1);
  ws2.NewSpectre("B", 1, 1, 1);
  ws2.FreeSlot(1);
  // X sits in slot 1, A in 2, B in 3; freeing 1 and recreating A frees slot 2 as well, and the
  // lowest free slot (1) wins, leaving 2 empty and B in place.
  EXPECT_EQ(ws2.NewSpectre("A", 2, 1, 1), 1);
  EXPECT_EQ(ws2.slot(2), nullptr);
  EXPECT_EQ(ws2.IndexOf("B"), 3);
}

TEST(SpectList, FullWorkspaceLosesTheReplacedName) {
  spectlist ws;
  for (int n = 1; n <= spectlist::kSlots; ++n)
    ASSERT_EQ(ws.NewSpectre("S" + std::to_string(n), 1, 1, 1), n);
  // With every slot taken, a new name returns -1 and nothing is stored.
  EXPECT_EQ(ws.NewSpectre("NEW", 1, 1, 1), -1);
  EXPECT_EQ(ws.IndexOf("NEW"), -1);
  // Replacing an existing name frees its slot first, so the new one fits.
  EXPECT_EQ(ws.NewSpectre("S5", 3, 1, 1), 5);
  // Slot numbers outside 1..kSlots are ignored, so the count is unchanged.
  ws.FreeSlot(0);
  ws.FreeSlot(1000);
  ws.FreeSlot(-1);
  EXPECT_EQ(ws.count(), spectlist::kSlots);
}

TEST(SpectList, CopySpectreIsIndependent) {
  spectre src;
  src.nom = "F";
  src.com = "free";
  src.typX = "q";
  src.moniteur = 12;
  src.resize(2, 2, 1);
  src.Reset();
  src.at(1, 1).val = 4;
  src.StoreParam("X0", 1);
  src.StoreParam("Y0", 2);

  spectlist ws;
  ws.CopySpectre(src);
  spectre *copy = ws.find("F");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->com, "free");
  EXPECT_EQ(copy->typX, "q");
  EXPECT_EQ(copy->moniteur, 12);
  EXPECT_EQ(copy->at(1, 1).val, 4);
  ASSERT_EQ(copy->nbparams(), 2);
  EXPECT_EQ(copy->params[1].name(), "Y0");
  // Changing the copy's points and parameters must leave the source's values as they were.
  copy->at(1, 1).val = 8;
  copy->params[0].pval = 9;
  EXPECT_EQ(src.at(1, 1).val, 4);
  EXPECT_EQ(src.params[0].pval, 1);
}

TEST(SpectList, AddPointCursorWalk) {
  spectlist ws;
  ws.NewSpectre("L", 4, 1, 1);
  for (int n = 1; n <= 5; ++n)
    ws.AddPoint("l", 10.0 * n, 0, 0, n, 2);
  const spectre &l = *ws.find("L");
  EXPECT_EQ(l.at(0).x, 0);
  EXPECT_EQ(l.at(0).val, 0);
  EXPECT_EQ(l.at(0).mon, 1);
  EXPECT_EQ(l.at(1).x, 10);
  EXPECT_EQ(l.at(3).val, 3);
  EXPECT_EQ(l.at(3).mon, 2);

  ws.NewSpectre("G", 3, 3, 1);
  for (int n = 1; n <= 7; ++n)
    ws.AddPoint("G", 0, 0, 0, n, 1);
  const spectre &g = *ws.find("G");
  // On a 3x3 grid, the cursor runs along i and then moves to the next row; the seven calls fill
  // only these five points.
  const int written[][2] = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(g.at(written[n][0], written[n][1]).val, n + 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(g.at(i, 2).val, 0) << "the last row is never written";
  ws.AddPoint("missing", 0, 0, 0, 0, 0); // nothing happens

  spectre &h = *ws.slot(ws.NewSpectre("H", 2, 2, 1));
  // Each of these cursor states is out of range, so the call writes nothing; Total staying 0
  // checks that none of them did.
  h.curI = -7; // as a damaged file could leave it
  ws.AddPoint("H", 0, 0, 0, 5, 1);
  h.curI = 0;
  h.curK = 3;
  ws.AddPoint("H", 0, 0, 0, 5, 1);
  h.curK = 0;
  h.curJ = 1000; // a row beyond the grid
  ws.AddPoint("H", 0, 0, 0, 5, 1);
  h.curI = 1;
  h.curJ = std::numeric_limits<int>::max(); // the cursor saturates instead of overflowing
  ws.AddPoint("H", 0, 0, 0, 5, 1);
  // The cursor saturates at its maximum, so no later call can wrap it back into the grid.
  EXPECT_EQ(h.curJ, std::numeric_limits<int>::max());
  h.curI = std::numeric_limits<int>::max();
  h.curJ = 0;
  ws.AddPoint("H", 0, 0, 0, 5, 1);
  EXPECT_EQ(h.Total(), 0);
}

TEST(SpectList, ClearAndDelete) {
  spectlist ws;
  ws.NewSpectre("A", 2, 1, 1);
  ws.find("A")->at(1).val = 3;
  // ClearSpectre finds the name without regard to case and zeroes the values while keeping the
  // spectrum.
  ws.ClearSpectre("a");
  EXPECT_EQ(ws.find("A")->at(1).val, 0);
  ws.DeleteSpectre("A");
  EXPECT_EQ(ws.IndexOf("A"), -1);
  // Deleting a name that is already gone must simply do nothing.
  ws.DeleteSpectre("A");
}

TEST(Seeding, StartupSpectraAndValues) {
  spectlist w1, w2, w3;
  SeedWorkspaces(w1, w2, w3);
  for (const char *n : {"ACUP", "ACDOWN", "RAND"})
    EXPECT_NE(w2.IndexOf(n), -1) << n;
  for (const char *n : {"C1H", "C1V", "C2H", "C2V", "PH", "PV"})
    EXPECT_NE(w1.IndexOf(n), -1) << n;
  EXPECT_NE(w3.IndexOf("data3D"), -1);
  EXPECT_NE(w3.IndexOf("rand"), -1);

  const spectre &acup = *w2.find("ACUP");
  EXPECT_DOUBLE_EQ(acup.at(64, 64).val, 100);
  // g(d) = exp(-d²/10000); at (0, 64), d = -64 gives exp(-4096/10000) = exp(-0.4096) times the
  // peak of 100.
  EXPECT_DOUBLE_EQ(acup.at(0, 64).val, 100 * std::exp(-0.4096));
  EXPECT_EQ(acup.typX, "raw");
  // At (32, 32, 31) both Gaussians are 1 and cos(0) + 1 = 2.
  EXPECT_DOUBLE_EQ(w3.find("data3D")->at(32, 32, 31).val, 2);
  EXPECT_EQ(w3.find("data3D")->typZ, "lambda");
  EXPECT_EQ(w1.find("PH")->at(511).val, 1e-5);
  EXPECT_EQ(w1.find("PH")->at(511).x, 511);

  spectlist v1, v2, v3;
  SeedWorkspaces(v1, v2, v3);
  // A second seeding gives the same random total, because the generator starts from a fixed seed.
  EXPECT_EQ(v2.find("RAND")->Total(), w2.find("RAND")->Total()) << "fixed seed";
  const double r = w3.find("rand")->at(3, 4, 5).val;
  EXPECT_GE(r, 0);
  EXPECT_LT(r, 1);
}

// The seeds are filled from per-axis tables; every point must keep the bytes
// the per-point formula gave.
TEST(Seeding, ValuesEqualThePerPointFormulaBitForBit) {
  spectlist w1, w2, w3;
  SeedWorkspaces(w1, w2, w3);
  const auto sameBytes = [](const specpoint &a, const specpoint &b) {
    // memcmp compares the bytes, which is stricter than ==: -0 differs from 0, and a NaN must
    // match bit for bit.
    return std::memcmp(&a, &b, sizeof(specpoint)) == 0;
  };
  struct Plane {
    const char *name;
    double (*value)(int, int);
  };
  static const auto g = [](double d, double width) { return std::exp(-d * d / width); };
  for (const Plane &c :
       {Plane{"ACUP", [](int i, int j) { return 100 * g(i - 64, 10000) * g(j - 64, 10000); }},
        Plane{"ACDOWN", [](int i, int j) { return 40 * g(i - 128, 10000) * g(j - 32, 10000); }}}) {
    const spectre &s = *w2.find(c.name);
    int wrong = 0;
    for (int i = 0; i < s.nx(); ++i)
      for (int j = 0; j < s.ny(); ++j)
        wrong += !sameBytes(s.at(i, j), specpoint{1.0, double(i), double(j), 0.0, c.value(i, j)});
    EXPECT_EQ(wrong, 0) << c.name;
  }
  const spectre &cube = *w3.find("data3D");
  int wrong = 0;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      for (int k = 0; k < 64; ++k) {
        const double v = g(i - 32, 2000) * g(j - 32, 1000) * (std::cos((k - 31) / 5.0) + 1);
        wrong += !sameBytes(cube.at(i, j, k), specpoint{1.0, double(i), double(j), double(k), v});
      }
  EXPECT_EQ(wrong, 0);

  // The random seeds draw in point order from one generator: 2D first, then 3D.
  std::mt19937 gen(kDefaultSeed);
  // gen() gives 32-bit values, so dividing by 2^32 maps them into [0, 1).
  const auto uniform = [&gen] { return static_cast<double>(gen()) / 4294967296.0; };
  const spectre &rand2 = *w2.find("RAND");
  wrong = 0;
  // The 128x128 2D seed takes the first 16384 draws in i-then-j order; the 16x16x16 cube takes the
  // next 4096.
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j)
      wrong += !sameBytes(rand2.at(i, j), specpoint{1.0, double(i), double(j), 0.0, uniform()});
  const spectre &rand3 = *w3.find("rand");
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k)
        wrong += !sameBytes(rand3.at(i, j, k),
                            specpoint{1.0, double(i), double(j), double(k), uniform()});
  EXPECT_EQ(wrong, 0);
}
