// Texts at the boundary of the 8-bit file formats: Windows-1252 bytes in the
// files, UTF-8 in the program.
#include "io/code_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/io/scratch_files.h"
#include "io/ascii_files.h"
#include "io/instrument_files.h"
#include "io/native_files.h"
#include "io/simulation_files.h"
#include "model/log.h"

namespace dravone {
namespace {

using testing::ScratchFiles;

// Bytes of the files are written in hexadecimal, or in octal where a letter follows.
const std::string kWord = "r\u00E9flectivit\u00E9";  // UTF-8
const std::string kWordBytes = "r\351flectivit\351"; // Windows-1252

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CodePage, ConvertsBetweenWindows1252AndUtf8) {
  struct Case {
    std::string file, text;
  };
  const Case both[] = {
      {kWordBytes, kWord},
      {"\260C", "\u00B0C"},
      {"\x80 \x85 \x9C", "\u20AC \u2026 \u0153"},
      {"\xC5ngstr\xF6m \xFF", "\u00C5ngstr\u00F6m \u00FF"},
      {"\x81\x8D", "\u0081\u008D"}, // undefined bytes keep their value
      {"plain ASCII", "plain ASCII"},
  };
  for (const Case &c : both) {
    EXPECT_EQ(TextFromFile(c.file), c.text) << c.text;
    EXPECT_EQ(TextForFile(c.text), c.file) << c.text;
  }
  // Every byte comes back from a round trip.
  std::string all;
  for (int b = 1; b < 256; ++b)
    all += static_cast<char>(b);
  EXPECT_EQ(TextForFile(TextFromFile(all)), all);

  // Text already in UTF-8 (from a UTF-8 program) is kept.
  EXPECT_EQ(TextFromFile(kWord), kWord);
  // Characters beyond the code page become one "?" each; stray bytes pass unchanged.
  EXPECT_EQ(TextForFile("2\u03B8 \u65E5\U0001F600"), "2? ??");
  EXPECT_EQ(TextForFile("caf\xE9"), "caf\xE9");
  // Fields are cut in characters, never inside one.
  EXPECT_EQ(TextForField("\u00E9\u00E8\u00E0", 2), "\xE9\xE8");
}

class EightBitFiles : public ScratchFiles {
protected:
  void SetUp() override {
    ScratchFiles::SetUp();
    SetLogPath("");
  }
  void TearDown() override {
    Workspace1D().clear();
    Workspace2D().clear();
    ScratchFiles::TearDown();
  }
};

TEST_F(EightBitFiles, NativeFilesRoundTripAccentsAndTheDegreeSign) {
  spectre s;
  s.resize(2, 2, 1);
  s.nom = "\u00E9chantillon";
  s.com = kWord + " \u00E0 20 \u00B0C";
  s.typX = "\u00B0";
  s.typY = "2\u03B8"; // theta is not in the code page
  s.StoreParam("\u00E9nergie", 14.7);

  SaveSpectreFile(s, path("a.2D"));
  const std::string grid = readAll(path("a.2D"));
  EXPECT_EQ(grid.substr(304, 2), "\x01\xB0"); // typX: one character, the byte 0xB0
  EXPECT_EQ(grid.substr(311, 3), "\0022?");
  EXPECT_EQ(grid.substr(21, 1 + 20), "\x14" + kWordBytes + " \xE0 20 \260C");
  EXPECT_EQ(grid.substr(0, 12), "\x0B\351chantillon");
  EXPECT_EQ(grid.substr(448, 8), "\x07\xE9nergie");
  spectre g;
  LoadSpectreFile(g, path("a.2D"));
  EXPECT_EQ(g.com, s.com);
  EXPECT_EQ(g.typX, "\u00B0");
  EXPECT_EQ(g.typY, "2?");
  ASSERT_EQ(g.nbparams(), 1);
  EXPECT_EQ(g.params[0].name(), "\u00E9nergie");

  const std::string spe = SaveSpe(s, path("a"));
  const std::string bytes = readAll(spe);
  EXPECT_EQ(bytes.substr(130, 2), "\x01\xB0");
  spectre r;
  LoadSpe(r, spe);
  EXPECT_EQ(r.com, s.com);
  EXPECT_EQ(r.typX, "\u00B0");
}

TEST_F(EightBitFiles, LongTextsAreCutInCharacters) {
  spectre s;
  s.resize(1, 1, 1);
  std::string accents;
  for (int n = 0; n < 300; ++n)
    accents += "\u00E9";
  s.com = accents;
  s.typX = "\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0\u00B0";
  spectre r;
  LoadSpe(r, SaveSpe(s, path("cut")));
  EXPECT_EQ(r.com, accents.substr(0, 2 * 100));
  EXPECT_EQ(r.typX, s.typX.substr(0, 2 * 6));
  SaveSpectreFile(s, path("cut.1D"));
  LoadSpectreFile(r, path("cut.1D"));
  EXPECT_EQ(r.com, accents.substr(0, 2 * 255));

  // A parameter name is held in 20 bytes of UTF-8: the cut keeps whole characters.
  s.StoreParam("a" + accents.substr(0, 2 * 12), 1);
  EXPECT_EQ(s.params.back().name(), "a" + accents.substr(0, 2 * 9));
}

TEST_F(EightBitFiles, FilesFrom8BitProgramsReadAsUtf8) {
  // Native files with the comment stored as Windows-1252 bytes.
  spectre s;
  s.resize(1, 1, 1);
  s.com = "reflectivite";
  SaveSpectreFile(s, path("w.1D"));
  std::string grid = readAll(path("w.1D"));
  grid.replace(22, kWordBytes.size(), kWordBytes);
  const std::string spe = SaveSpe(s, path("w"));
  std::string speBytes = readAll(spe);
  speBytes.replace(30, kWordBytes.size(), kWordBytes);

  std::string vorx = std::string("XY1234titre sample-name 12345600012345") + "01/02/200312:34:56";
  vorx.resize(67, '0');
  vorx += kWordBytes;
  vorx.resize(256 + 2 * 128 * 128, '\0');

  struct Case {
    const char *name;
    std::string content;
    std::string (*read)(const std::string &file);
  };
  const Case cases[] = {
      {"w.1D", grid,
       [](const std::string &f) {
         spectre r;
         LoadSpectreFile(r, f);
         return r.com;
       }},
      {"w2.spe", speBytes,
       [](const std::string &f) {
         spectre r;
         LoadSpe(r, f);
         return r.com;
       }},
      {"XY1234.dat", vorx,
       [](const std::string &f) {
         spectre r;
         LoadVorxDat(r, f);
         return r.com;
       }},
      {"scan.r58", kWordBytes + "\r\n\r\n\r\n\r\n10 1 12\r\n5 6\r\n",
       [](const std::string &f) {
         spectre r;
         LoadR58Dat(r, f);
         return r.com;
       }},
      {"cols.xyz", kWordBytes + "\r\n1\r\n1\r\n0 0 5\r\n",
       [](const std::string &f) { return Workspace2D().slot(LoadXyzColumns(f, "xyz"))->com; }},
      {"free.xyz", kWordBytes + "\r\n0 1 1\r\n0 1 1\r\n",
       [](const std::string &f) { return Workspace2D().slot(LoadFreeXyz(f, "free"))->com; }},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.read(write(c.name, c.content)), kWord) << c.name;
}

TEST_F(EightBitFiles, AsciiWritersPutTheCommentIn8Bits) {
  spectre s;
  s.resize(1, 1, 1);
  s.com = kWord + " \u00B0";
  SaveAscii1D(s, path("c.txt"));
  EXPECT_EQ(readAll(path("c.txt")).substr(0, kWordBytes.size() + 4), kWordBytes + " \xB0\r\n");
  SaveMask(s, path("c.msk"));
  EXPECT_EQ(readAll(path("c.msk")).substr(0, kWordBytes.size() + 4), kWordBytes + " \xB0\r\n");
}

} // namespace
} // namespace dravone
