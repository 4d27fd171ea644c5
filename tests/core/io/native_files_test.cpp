/*
 * Checks the native binary formats against byte images built here with independent little-endian
 * helpers, then checks round trips, truncation of long fields and damaged input. SaveSpe writes
 * either a structured file of 40-byte point records after an 8000-byte header, or, when typX is
 * exactly "raw", a value-only file of 8-byte values after a 1600-byte header. SaveSpectreFile
 * writes a header, up to 21 32-byte parameter records, the axis values and then the point values,
 * starting at GridDataOffset. Each test runs in a fresh temporary directory, and the fixture
 * collects every log line. Refused loads must name the file and leave the target spectrum as it
 * was.
 */
#include "io/native_files.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/log.h"

namespace fs = std::filesystem;
using namespace dravone;

namespace {

using Bytes = std::vector<unsigned char>;

// Independent little-endian image builder for the hand-made fixtures.
void I32(Bytes &b, std::size_t at, std::int32_t v) {
  // Two's complement, low byte first: 2 becomes 02 00 00 00 and -1 becomes FF FF FF FF.
  for (int k = 0; k < 4; ++k)
    b[at + k] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k));
}
void F64(Bytes &b, std::size_t at, double v) {
  // bit_cast takes the IEEE bit pattern, which is then stored low byte first like I32.
  const auto u = std::bit_cast<std::uint64_t>(v);
  for (int k = 0; k < 8; ++k)
    b[at + k] = static_cast<unsigned char>(u >> (8 * k));
}
void Str(Bytes &b, std::size_t at, const std::string &s) {
  // Length byte then the characters, with no terminator; b must already reach at + 1 + s.size().
  b[at] = static_cast<unsigned char>(s.size());
  std::memcpy(&b[at + 1], s.data(), s.size());
}

Bytes ReadBytes(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void WriteBytes(const fs::path &p, const Bytes &b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A spectrum whose every field is distinct from the defaults and from its neighbours.
spectre MakeSpectrum(int nx, int ny, int nz) {
  // Point (i, j, k) is {mon, x, y, z, val}; for (1, 2, 0) that is 21.5, -2.75, 4.125, -1, 1200.75,
  // so every field of every point differs.
  spectre s;
  s.resize(nx, ny, nz);
  s.nom = "SRC";
  s.com = "comment";
  s.typX = "q";
  s.typY = "I";
  s.typZ = "t";
  s.moniteur = 123.5;
  s.curI = 1;
  s.curJ = 2;
  s.curK = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        s.at(i, j, k) = {0.5 + i + 10 * j + 100 * k, 0.25 * i - 3, 2.0 * j + 0.125, 7.0 * k - 1,
                         1000.0 * i + 100.0 * j + k + 0.75};
  // Stored in this order; tests index params[0] as "lambda" and params[1] as T = 300.
  s.StoreParam("lambda", 0.6);
  s.StoreParam("T", 300);
  return s;
}

// The structured variant keeps whole records of the first plane.
void ExpectSameFirstPlane(const spectre &a, const spectre &b) {
  // Byte comparison of whole records; the loaded spectrum must have collapsed to a single plane.
  ASSERT_EQ(b.nx(), a.nx());
  ASSERT_EQ(b.ny(), a.ny());
  ASSERT_EQ(b.nz(), 1);
  for (int i = 0; i < a.nx(); ++i)
    for (int j = 0; j < a.ny(); ++j)
      EXPECT_EQ(std::memcmp(&a.at(i, j, 0), &b.at(i, j, 0), sizeof(specpoint)), 0) << i << "," << j;
}

class NativeFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, hence the writable tmpl.data().
    std::string tmpl = (fs::temp_directory_path() / "dravone-native-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    // An empty log path, with the listener below, leaves logged as the record of what each call
    // logs.
    SetLogPath("");
    SetLogListener([this](std::string_view l) { logged.emplace_back(l); });
  }
  void TearDown() override {
    // The listener captures this fixture, so it is removed before the fixture goes away.
    SetLogListener({});
    fs::remove_all(root);
  }
  std::string at(const std::string &name) const { return (root / name).string(); }
  fs::path root;
  std::vector<std::string> logged;
};

TEST(GridDataOffsetTest, RoundsHalvesToEven) {
  // Exact offsets for 0, 1, 5, 15, 21 and 25 parameters; 496, 640 and 1120 are also the data
  // offsets the file tests below rely on.
  const std::pair<int, std::size_t> cases[] = {{0, 496},  {1, 528},   {5, 640},
                                               {15, 944}, {21, 1120}, {25, 1232}};
  for (auto [n, d] : cases)
    EXPECT_EQ(GridDataOffset(n), d) << n;
}

TEST_F(NativeFilesTest, Structured2x3MatchesHandBuiltImage) {
  spectre s = MakeSpectrum(2, 3, 1);
  s.nom = "NAME";
  // SaveSpe appends ".spe" to the given base path and returns the name it used.
  const std::string file = SaveSpe(s, at("abc"));
  EXPECT_EQ(file, at("abc.spe"));

  // 8000-byte header plus 6 records of 40 bytes each.
  Bytes expected(8240, 0);
  // Structured header: nx at 0, ny at 4, nom at 8, com at 29, typX at 130, typY at 137, curI at
  // 144, curJ at 148.
  I32(expected, 0, 2);
  I32(expected, 4, 3);
  Str(expected, 8, "NAME");
  Str(expected, 29, "comment");
  Str(expected, 130, "q");
  Str(expected, 137, "I");
  I32(expected, 144, 1);
  I32(expected, 148, 2);
  // Record 4 (byte 160) is the first 40-byte boundary past curJ, which ends at byte 151.
  for (std::size_t r = 4; r < 200; ++r) // filler records past the header: mon = 1
    F64(expected, 40 * r, 1.0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      const specpoint &p = s.at(i, j, 0);
      // Records follow i outer, j inner: (i, j) is record i * ny + j after the header.
      const std::size_t o = 8000 + 40 * static_cast<std::size_t>(i * 3 + j);
      F64(expected, o, p.mon);
      F64(expected, o + 8, p.x);
      F64(expected, o + 16, p.y);
      F64(expected, o + 24, p.z);
      F64(expected, o + 32, p.val);
    }
  const Bytes written = ReadBytes(file);
  ASSERT_EQ(written.size(), 8240u);
  EXPECT_EQ(written, expected);
  // Point (0, 1) sits at byte 8040.
  EXPECT_EQ(std::memcmp(&written[8040], &s.at(0, 1, 0), 40), 0);
  // Exactly one log line per structured save, naming the file.
  EXPECT_EQ(logged, std::vector<std::string>{"sauvegarde sous " + file});
}

TEST_F(NativeFilesTest, SaveSpeNeverOverwritesAndPicksTheVariantByExactTypX) {
  spectre raw = MakeSpectrum(4, 1, 1);
  raw.typX = "raw";
  // typX "raw" selects the value-only variant and the ".raw" extension.
  EXPECT_EQ(SaveSpe(raw, at("abc")), at("abc.raw"));
  const Bytes first = ReadBytes(at("abc.raw"));
  // 1600-byte header plus one 8-byte value per point: 1632.
  EXPECT_EQ(first.size(), 1600u + 8 * 4);
  raw.at(0).val = -1;
  // An existing name gets a counter before the extension: abc1.raw, then abc2.raw.
  EXPECT_EQ(SaveSpe(raw, at("abc")), at("abc1.raw"));
  EXPECT_EQ(SaveSpe(raw, at("abc")), at("abc2.raw"));
  // The first file is untouched by the later saves.
  EXPECT_EQ(ReadBytes(at("abc.raw")), first);
  EXPECT_TRUE(logged.empty()); // only the structured variant is logged

  raw.typX = "RAW";
  // The match is case-sensitive: "RAW" gives the structured variant.
  EXPECT_EQ(SaveSpe(raw, at("abc")), at("abc.spe"));
  // 8000 + 4 records of 40 bytes = 8160.
  EXPECT_EQ(fs::file_size(at("abc.spe")), 8000u + 40 * 4);
}

TEST_F(NativeFilesTest, ValueOnlyFileTakesMonitorFromHeader) {
  Bytes b(1600 + 8 * 3, 0);
  // Value-only header of a 3 x 1 spectrum: com, typX "raw", typY "cts", curI 5000, curJ 0; values
  // 10, 11, 12 start at byte 1600.
  I32(b, 0, 3);
  I32(b, 4, 1);
  Str(b, 29, "raw data");
  Str(b, 130, "raw");
  Str(b, 137, "cts");
  I32(b, 144, 5000);
  I32(b, 148, 0);
  for (int i = 0; i < 3; ++i)
    F64(b, 1600 + 8 * i, 10.0 + i);
  WriteBytes(root / "x.spe", b); // the header decides the variant, not the extension

  spectre s = MakeSpectrum(2, 1, 1); // two records survive the resize
  s.nom = "KEEP";
  LoadSpe(s, at("x.spe"));
  ASSERT_EQ(s.nx(), 3);
  ASSERT_EQ(s.ny(), 1);
  ASSERT_EQ(s.nz(), 1);
  // Only the first point takes its monitor from the header's curI; record 1 keeps its old 1.5.
  EXPECT_EQ(s.at(0).mon, 5000);
  // The two parameters of the target are dropped.
  EXPECT_EQ(s.nbparams(), 0);
  // nom, moniteur and typZ are not in this header and keep the target's values.
  EXPECT_EQ(s.nom, "KEEP");
  EXPECT_EQ(s.moniteur, 123.5);
  EXPECT_EQ(s.typZ, "t");
  EXPECT_EQ(s.com, "raw data");
  EXPECT_EQ(s.typX, "raw");
  EXPECT_EQ(s.typY, "cts");
  EXPECT_EQ(s.curI, 5000);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(s.at(i).val, 10.0 + i);
  // Coordinates are not the reader's business: kept records keep theirs, new ones are zero.
  EXPECT_EQ(s.at(1).x, 0.25 - 3);
  EXPECT_EQ(s.at(1).mon, 0.5 + 1);
  // Record 2 did not exist in the 2-point target, so it starts at zero.
  EXPECT_EQ(s.at(2).x, 0);
  EXPECT_EQ(s.at(2).mon, 0);
}

TEST_F(NativeFilesTest, Grid3x2x1MatchesHandBuiltImage) {
  spectre s = MakeSpectrum(3, 2, 1);
  s.params.clear();
  // No parameters, so the data starts at 496.
  SaveSpectreFile(s, at("g.2D"));

  // 496 + 8 * (3 x + 2 y + 1 z + 6 values) = 592.
  Bytes expected(592, 0);
  // Grid header: nom at 0, com at 21, moniteur at 280, nx/ny/nz at 288/292/296, parameter count at
  // 300, typX/typY/typZ at 304/311/318.
  Str(expected, 0, "SRC");
  Str(expected, 21, "comment");
  F64(expected, 280, 123.5);
  I32(expected, 288, 3);
  I32(expected, 292, 2);
  I32(expected, 296, 1);
  I32(expected, 300, 0);
  Str(expected, 304, "q");
  Str(expected, 311, "I");
  Str(expected, 318, "t");
  std::size_t o = 496;
  // One x per column, one y per row and one z per plane, then every value in points() order.
  for (int i = 0; i < 3; ++i, o += 8)
    F64(expected, o, s.at(i, 0, 0).x);
  for (int j = 0; j < 2; ++j, o += 8)
    F64(expected, o, s.at(0, j, 0).y);
  F64(expected, o, s.at(0, 0, 0).z);
  o += 8;
  for (const specpoint &p : s.points()) {
    F64(expected, o, p.val);
    o += 8;
  }
  EXPECT_EQ(ReadBytes(at("g.2D")), expected);
}

TEST_F(NativeFilesTest, GridParametersPrecedeDataAt640ForFive) {
  spectre s = MakeSpectrum(3, 2, 1);
  s.params.clear();
  for (int n = 0; n < 5; ++n)
    s.StoreParam("p" + std::to_string(n), n + 0.5);
  SaveSpectreFile(s, at("g.2D"));
  const Bytes b = ReadBytes(at("g.2D"));
  // Data offset 640 plus 12 doubles (3 + 2 + 1 axes, 6 values).
  ASSERT_EQ(b.size(), 640u + 8 * 12);
  for (int n = 0; n < 5; ++n) {
    // Parameter records are 32 bytes from byte 448: a name length byte, the name, and the value at
    // +24. "p3" has length 2 and '3' at +2.
    const std::size_t rec = 448 + 32 * static_cast<std::size_t>(n);
    EXPECT_EQ(b[rec], 2);
    EXPECT_EQ(b[rec + 2], '0' + n);
    double v;
    std::memcpy(&v, &b[rec + 24], 8);
    EXPECT_EQ(v, n + 0.5);
  }
  double firstX;
  std::memcpy(&firstX, &b[640], 8);
  EXPECT_EQ(firstX, s.at(0, 0, 0).x);
}

TEST_F(NativeFilesTest, GridRoundTripKeepsItsFieldsIn1D2D3D) {
  // 1D, 2D and 3D shapes, the last with 4 planes.
  for (auto [nx, ny, nz] : {std::array{5, 1, 1}, std::array{4, 3, 1}, std::array{3, 2, 4}}) {
    SCOPED_TRACE(std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz));
    const spectre s = MakeSpectrum(nx, ny, nz);
    const std::string file = at("r.3D");
    SaveSpectreFile(s, file);
    spectre r;
    // The target's nom and curI must survive the load, while the grid's own fields replace the
    // others.
    r.resize(1, 1, 1);
    r.nom = "TARGET";
    r.curI = 9;
    LoadSpectreFile(r, file);
    ASSERT_EQ(r.nx(), nx);
    ASSERT_EQ(r.ny(), ny);
    ASSERT_EQ(r.nz(), nz);
    EXPECT_EQ(r.nom, "TARGET");
    EXPECT_EQ(r.curI, 9);
    EXPECT_EQ(r.com, s.com);
    EXPECT_EQ(r.moniteur, s.moniteur);
    EXPECT_EQ(r.typX, s.typX);
    EXPECT_EQ(r.typY, s.typY);
    EXPECT_EQ(r.typZ, s.typZ);
    ASSERT_EQ(r.nbparams(), 2);
    EXPECT_EQ(r.params[0].name(), "lambda");
    EXPECT_EQ(r.params[1].pval, 300);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nz; ++k) {
          const specpoint &p = r.at(i, j, k);
          // The grid stores no monitor, so every point loads with mon 1, and coordinates come from
          // the per-axis lists.
          EXPECT_EQ(p.mon, 1.0);
          EXPECT_EQ(p.x, s.at(i, 0, 0).x);
          EXPECT_EQ(p.y, s.at(0, j, 0).y);
          EXPECT_EQ(p.z, s.at(0, 0, k).z);
          EXPECT_EQ(p.val, s.at(i, j, k).val);
        }
  }
}

TEST_F(NativeFilesTest, SpeRoundTripKeepsItsFieldsIn1D2D3D) {
  for (auto [nx, ny, nz] : {std::array{5, 1, 1}, std::array{4, 3, 1}, std::array{3, 2, 4}}) {
    SCOPED_TRACE(std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz));
    const spectre s = MakeSpectrum(nx, ny, nz);
    // The name encodes the shape so each save gets its own file: 3 x 2 x 4 gives "r423".
    const std::string file = SaveSpe(s, at("r" + std::to_string(nz * 100 + ny * 10 + nx)));
    spectre r;
    r.resize(1, 1, 1);
    r.nom = "TARGET";
    r.moniteur = 7;
    r.typZ = "zz";
    // The structured reader keeps the target's parameters, nom, moniteur and typZ.
    r.StoreParam("kept", 1);
    LoadSpe(r, file);
    ExpectSameFirstPlane(s, r);
    EXPECT_EQ(r.nom, "TARGET");
    EXPECT_EQ(r.moniteur, 7);
    EXPECT_EQ(r.typZ, "zz");
    EXPECT_EQ(r.nbparams(), 1);
    EXPECT_EQ(r.com, s.com);
    EXPECT_EQ(r.typX, s.typX);
    EXPECT_EQ(r.typY, s.typY);
    EXPECT_EQ(r.curI, s.curI);
    EXPECT_EQ(r.curJ, s.curJ);
  }

  spectre raw = MakeSpectrum(4, 3, 1);
  raw.typX = "raw";
  const std::string file = SaveSpe(raw, at("v"));
  spectre r;
  LoadSpe(r, file);
  ASSERT_EQ(r.nx(), 4);
  ASSERT_EQ(r.ny(), 3);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(r.at(i, j).val, raw.at(i, j).val);
  // In the value-only variant the first monitor comes from curI, here 1.
  EXPECT_EQ(r.at(0, 0).mon, raw.curI);
  EXPECT_EQ(r.nbparams(), 0);
}

TEST_F(NativeFilesTest, LongStringsAreCutToTheirFields) {
  spectre s = MakeSpectrum(2, 2, 1);
  s.com = std::string(300, 'c');
  s.typX = "abcdefghij";
  s.nom = std::string(40, 'n');
  spectre r;
  LoadSpe(r, SaveSpe(s, at("long")));
  // Structured files cut com to 100 characters and typX to 6.
  EXPECT_EQ(r.com, std::string(100, 'c'));
  EXPECT_EQ(r.typX, "abcdef");
  SaveSpectreFile(s, at("long.2D"));
  LoadSpectreFile(r, at("long.2D"));
  // The grid keeps 255 characters of com and also cuts typX to 6.
  EXPECT_EQ(r.com, std::string(255, 'c'));
  EXPECT_EQ(r.typX, "abcdef");
}

TEST_F(NativeFilesTest, GridKeepsTheFirst21ParametersAndSaysSo) {
  spectre s = MakeSpectrum(2, 2, 1);
  s.params.clear();
  for (int n = 0; n < 25; ++n)
    s.StoreParam("p" + std::to_string(n), n);
  SaveSpectreFile(s, at("many.2D"));
  // 25 requested, 21 written: data at 1120 plus 9 doubles (2 + 2 + 1 axes, 4 values).
  EXPECT_EQ(fs::file_size(at("many.2D")), 1120u + 8 * (2 + 2 + 1 + 4));
  ASSERT_EQ(logged.size(), 1u);
  // A single warning, prefixed "!! ", counts the 4 dropped parameters, lists their names and names
  // the file.
  EXPECT_NE(logged[0].find("4 parametres"), std::string::npos) << logged[0];
  EXPECT_EQ(logged[0].rfind("!! ", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find(": p21, p22, p23, p24"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find(at("many.2D")), std::string::npos);
  spectre r;
  LoadSpectreFile(r, at("many.2D"));
  ASSERT_EQ(r.nbparams(), 21);
  EXPECT_EQ(r.params[20].name(), "p20");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(r.at(i, 1).val, s.at(i, 1).val);
}

TEST_F(NativeFilesTest, SaveAllWritesOneFilePerSpectrum) {
  spectlist list;
  // Names are full paths, so SaveAll writes into the temporary directory.
  list.NewSpectre(at("A"), 2, 1, 1);
  list.NewSpectre(at("B"), 3, 1, 1);
  SaveAll(list);
  EXPECT_TRUE(fs::exists(at("A.spe")));
  EXPECT_EQ(fs::file_size(at("B.spe")), 8000u + 40 * 3);
  // One structured save each, so one log line each.
  EXPECT_EQ(logged.size(), 2u);
}

// --- Hostile and damaged files ---------------------------------------------

Bytes GoodSpe() {
  // Smallest structured image the loader accepts: 2 x 3 with every other byte zero.
  Bytes b(8000 + 40 * 6, 0);
  I32(b, 0, 2);
  I32(b, 4, 3);
  return b;
}
Bytes GoodRaw() {
  // Same size in the value-only variant, chosen by typX "raw" at byte 130.
  Bytes b(1600 + 8 * 6, 0);
  I32(b, 0, 2);
  I32(b, 4, 3);
  Str(b, 130, "raw");
  return b;
}
Bytes GoodGrid() {
  // 2 x 3 x 1 grid with no parameters: 496 + 8 * 12 = 592 bytes.
  Bytes b(496 + 8 * (2 + 3 + 1 + 6), 0);
  I32(b, 288, 2);
  I32(b, 292, 3);
  I32(b, 296, 1);
  return b;
}

struct BadCase {
  const char *what;
  bool grid;
  Bytes bytes;
};

std::vector<BadCase> BadCases() {
  std::vector<BadCase> cases;
  // Each case is a good image with one change applied before it is stored.
  auto add = [&](const char *what, bool grid, Bytes b, auto change) {
    change(b);
    cases.push_back({what, grid, std::move(b)});
  };
  auto none = [](Bytes &) {};
  add("empty spe", false, {}, none);
  // 151 bytes stops one byte short of the end of curJ.
  add("spe header cut", false, GoodSpe(), [](Bytes &b) { b.resize(151); });
  add("spe body cut", false, GoodSpe(), [](Bytes &b) { b.pop_back(); });
  add("raw body cut", false, GoodRaw(), [](Bytes &b) { b.resize(1600 + 8 * 5); });
  add("spe zero nx", false, GoodSpe(), [](Bytes &b) { I32(b, 0, 0); });
  add("spe negative ny", false, GoodSpe(), [](Bytes &b) { I32(b, 4, -3); });
  add("spe huge sizes", false, GoodSpe(), [](Bytes &b) {
    I32(b, 0, 0x7fffffff);
    I32(b, 4, 0x7fffffff);
  });
  // ny = 1 << 20 asks for far more records than the file holds.
  add("spe size beyond file", false, GoodSpe(), [](Bytes &b) { I32(b, 4, 1 << 20); });
  add("empty grid", true, {}, none);
  // Ends inside the header, well before the data offset of 496.
  add("grid header cut", true, GoodGrid(), [](Bytes &b) { b.resize(327); });
  add("grid values cut", true, GoodGrid(), [](Bytes &b) { b.pop_back(); });
  add("grid zero nz", true, GoodGrid(), [](Bytes &b) { I32(b, 296, 0); });
  add("grid negative nx", true, GoodGrid(), [](Bytes &b) { I32(b, 288, -1); });
  // 65536 cubed is 2^48, beyond the range of a 32-bit point count.
  add("grid product overflows", true, GoodGrid(), [](Bytes &b) {
    I32(b, 288, 65536);
    I32(b, 292, 65536);
    I32(b, 296, 65536);
  });
  add("grid negative params", true, GoodGrid(), [](Bytes &b) { I32(b, 300, -1); });
  // 22 parameters is one past the limit of 21; padding to 4096 bytes keeps length from being the
  // reason for refusal.
  add("grid params overrun the axes", true, GoodGrid(), [](Bytes &b) {
    I32(b, 300, 22);
    b.resize(4096);
  });
  // Five parameters move the data to 640, past the end of the 592-byte file.
  add("grid params beyond file", true, GoodGrid(), [](Bytes &b) { I32(b, 300, 5); });
  return cases;
}

TEST_F(NativeFilesTest, DamagedFilesAreRefusedAndLeaveTheTargetAlone) {
  // The untouched fixtures load: the cases below each break one thing.
  spectre probe;
  // If these loads threw, every case below would pass for the wrong reason.
  LoadSpeBytes(probe, GoodSpe(), "good");
  LoadSpeBytes(probe, GoodRaw(), "good");
  LoadSpectreBytes(probe, GoodGrid(), "good");

  for (const BadCase &c : BadCases()) {
    SCOPED_TRACE(c.what);
    const std::string file = at("bad.bin");
    WriteBytes(file, c.bytes);
    // A 3 x 2 x 2 target with a copy, so any partial write by a refused load shows.
    spectre target = MakeSpectrum(3, 2, 2);
    const spectre before = target;
    try {
      if (c.grid)
        LoadSpectreFile(target, file);
      else
        LoadSpe(target, file);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    ASSERT_EQ(target.nx(), 3);
    ASSERT_EQ(target.nz(), 2);
    // Compares the raw bytes of every point against the copy.
    EXPECT_EQ(
        std::memcmp(target.points().data(), before.points().data(), before.points().size_bytes()),
        0);
    EXPECT_EQ(target.com, before.com);
    EXPECT_EQ(target.nbparams(), before.nbparams());
  }
}

TEST_F(NativeFilesTest, MissingFileAndEmptySpectrumReportTheirNames) {
  spectre s;
  try {
    LoadSpectreFile(s, at("nothere.2D"));
    // Reaching this line means the missing file was accepted.
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("nothere.2D"), std::string::npos);
  }
  EXPECT_THROW(LoadSpe(s, at("nothere.spe")), std::runtime_error);
  s.nom = "EMPTY";
  // A default spectrum has no points; both writers refuse it, and no file is left behind.
  EXPECT_THROW(SaveSpe(s, at("e")), std::runtime_error);
  EXPECT_THROW(SaveSpectreFile(s, at("e.1D")), std::runtime_error);
  EXPECT_FALSE(fs::exists(at("e.spe")));
  // A directory that does not exist makes the write fail.
  EXPECT_THROW(SaveSpectreFile(MakeSpectrum(1, 1, 1), at("nodir/x.1D")), std::runtime_error);
}

// The values land in the target's own point block: every parameter count
// (which moves the data offset), sizes whose block ends anywhere, and a
// target of the same size holding other points, which must all be replaced.
TEST_F(NativeFilesTest, GridReadsReplaceEveryPointAtEveryOffsetAndSize) {
  // Parameter counts from none up to the limit of 21 move the data offset; shapes include single
  // points, a single column and uneven 3D blocks.
  for (int params : {0, 1, 2, 3, 5, 21})
    for (auto [nx, ny, nz] : {std::array{1, 1, 1}, std::array{1, 2, 1}, std::array{3, 1, 1},
                              std::array{7, 5, 3}, std::array{2, 3, 9}}) {
      SCOPED_TRACE(std::to_string(params) + " parameters, " + std::to_string(nx) + "x" +
                   std::to_string(ny) + "x" + std::to_string(nz));
      spectre s = MakeSpectrum(nx, ny, nz);
      s.params.clear();
      for (int n = 0; n < params; ++n)
        s.StoreParam("p" + std::to_string(n), n + 0.5);
      const std::string file = at("a.3D");
      SaveSpectreFile(s, file);
      spectre fresh;
      // Same size with every field set to -1..-5, so any point the load fails to overwrite is
      // caught.
      spectre reused = MakeSpectrum(nx, ny, nz);
      for (specpoint &p : reused.points())
        p = {-1, -2, -3, -4, -5};
      for (spectre *r : {&fresh, &reused}) {
        LoadSpectreFile(*r, file);
        ASSERT_EQ(r->pointCount(), s.pointCount());
        ASSERT_EQ(r->nbparams(), params);
        for (int i = 0; i < nx; ++i)
          for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
              const specpoint want{1.0, s.at(i, 0, 0).x, s.at(0, j, 0).y, s.at(0, 0, k).z,
                                   s.at(i, j, k).val};
              // Whole records must match, monitor of 1 included.
              ASSERT_EQ(std::memcmp(&r->at(i, j, k), &want, sizeof want), 0)
                  << i << "," << j << "," << k;
            }
      }
    }
}

// A file cut at any length is refused with its name, the target untouched.
TEST_F(NativeFilesTest, FilesCutAtAnyLengthAreRefusedWithTheirName) {
  const spectre source = MakeSpectrum(3, 2, 2);
  const std::string gridFile = at("whole.2D");
  SaveSpectreFile(source, gridFile);
  const std::string speFile = SaveSpe(source, at("whole"));
  for (const std::string &whole : {gridFile, speFile}) {
    const Bytes bytes = ReadBytes(whole);
    // Keeps the last four characters of the name: "whole.2D" gives "cute.2D", "whole.spe" gives
    // "cut.spe".
    const std::string cut = at("cut" + whole.substr(whole.size() - 4));
    // Every length from zero up to one byte short of the whole file.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      WriteBytes(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
      spectre target = MakeSpectrum(2, 2, 1);
      const spectre before = target;
      try {
        if (whole == gridFile)
          LoadSpectreFile(target, cut);
        else
          LoadSpe(target, cut);
        ADD_FAILURE() << whole << " cut at " << length << " accepted";
      } catch (const std::runtime_error &e) {
        ASSERT_NE(std::string(e.what()).find(cut), std::string::npos) << e.what();
      }
      // Sizes and point bytes must match the copy taken before the load.
      ASSERT_EQ(target.pointCount(), before.pointCount());
      ASSERT_EQ(
          std::memcmp(target.points().data(), before.points().data(), before.points().size_bytes()),
          0)
          << length;
    }
  }
}

} // namespace
