/*
 * Checks the instrument format readers and writers against small files built in memory, plus
 * shared sample files where present. VORX and SOLK counts, KSL images, UXD, R58, LAMP D17, HADAS
 * and REFLEX files are compared pixel by pixel, along with header fields and axes. Every bad-file
 * case must throw a FileError that names the file or states the problem, and must leave the target
 * spectrum or workspace as it was. TearDown clears the 1D and 2D workspaces, so slot and IndexOf
 * lookups only see spectra from the current test.
 */
#include "io/instrument_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/io/scratch_files.h"
#include "io/text.h"

namespace dravone {
namespace {

using testing::ScratchFiles;
using testing::SharedData;

// The fields add up to 67 bytes: the monitor "00012345" sits at bytes 30 to 37, and the comment
// starts at byte 67; the header is padded with zeros to 256 bytes.
std::string vorxHeader() {
  std::string h = std::string("XY1234") + "titre " + "sample-name " + "123456" + "00012345" +
                  "01/02/2003" + "12:34:56" + "01234567890";
  h += "a comment";
  h.resize(256, '\0');
  return h;
}

// Each pixel is two big-endian bytes holding row * side + column, so the file is 256 + 2 * side *
// side bytes, 33024 for 128.
std::string vorxFile(int side) {
  std::string f = vorxHeader();
  for (int n = 0; n < side * side; ++n) {
    f += static_cast<char>((n >> 8) & 0xFF);
    f += static_cast<char>(n & 0xFF);
  }
  // The first count becomes 0x0102, which is 258.
  f[256] = 0x01;
  f[257] = 0x02;
  return f;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class InstrumentFiles : public ScratchFiles {
protected:
  void TearDown() override {
    Workspace1D().clear();
    Workspace2D().clear();
    ScratchFiles::TearDown();
  }
};

TEST_F(InstrumentFiles, VorxReadsCountsHeaderAndMonitor) {
  spectre s; // any size: the reader makes it 128 x 128 x 1
  s.resize(3, 3, 1);
  const VorxHeader h = LoadVorxDat(s, write("XY1234.dat", vorxFile(128)));
  ASSERT_EQ(s.nx(), 128);
  ASSERT_EQ(s.ny(), 128);
  EXPECT_EQ(s.at(0, 0).val, 258);
  // File row r, value c -> x index c, y index r.
  EXPECT_EQ(s.at(5, 2).val, 2 * 128 + 5);
  EXPECT_EQ(s.at(5, 2).x, 5);
  EXPECT_EQ(s.at(5, 2).y, 2);
  EXPECT_EQ(s.moniteur, 12345);
  EXPECT_EQ(s.com, "a comment");
  EXPECT_EQ(s.typX, "raw");
  EXPECT_EQ(h.title, "titre ");
  EXPECT_EQ(h.sample, "sample-name ");
  EXPECT_EQ(h.number, "123456");
  EXPECT_EQ(h.date, "01/02/2003");
  EXPECT_EQ(h.time, "12:34:56");
}

TEST_F(InstrumentFiles, SolkReads64By64AndRefusesVorxSize) {
  spectre s;
  LoadSolkDat(s, write("solk.dat", vorxFile(64)));
  EXPECT_EQ(s.nx(), 64);
  // The last of 64 x 64 counts is 4095.
  EXPECT_EQ(s.at(63, 63).val, 64 * 64 - 1);
  EXPECT_THROW(LoadSolkDat(s, write("vorx.dat", vorxFile(128))), FileError);
}

TEST_F(InstrumentFiles, VorxRefusesBadFilesWithoutTouchingTheSpectrum) {
  std::string badMonitor = vorxFile(128);
  badMonitor.replace(30, 8, "12a45   ");
  const struct {
    std::string file;
    const char* problem;
  } cases[] = {
      {path("missing.dat"), "cannot open"},
      {write("short.dat", vorxFile(128).substr(0, 33023)), "33023 bytes, 33024 expected"},
      {write("long.dat", vorxFile(128) + "x"), "33025 bytes"},
      {write("monitor.dat", badMonitor), "monitor"},
  };
  for (const auto& c : cases) {
    spectre s;
    s.resize(2, 2, 1);
    s.at(1, 1).val = 7;
    try {
      LoadVorxDat(s, c.file);
      ADD_FAILURE() << c.file;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.nx(), 2);
    EXPECT_EQ(s.at(1, 1).val, 7);
  }
}

TEST_F(InstrumentFiles, SaveVorxWritesTemplateBigEndianCountsAndFlipsY) {
  spectre s;
  s.resize(130, 128, 1);
  s.Reset();
  s.at(0, 127).val = 300;
  s.at(1, 127).val = -1;
  s.at(2, 127).val = 65535.9; // truncated
  s.at(3, 0).val = 258;
  const std::string file = path("out.dat");
  SaveVorxDat(s, file);
  const std::string b = readAll(file);
  ASSERT_EQ(b.size(), 33024u);
  EXPECT_EQ(b.substr(0, 67), "XY0000titre MySample    0999991111111117/09/200419:41:4600855042300");
  EXPECT_EQ(b[67], '\0');
  // The first count written is 300 (0x012C) from y index 127, so the top row goes first; the
  // 130-wide spectrum still gives a 128 x 128 file.
  EXPECT_EQ(static_cast<std::uint8_t>(b[256]), 0x01);
  EXPECT_EQ(static_cast<std::uint8_t>(b[257]), 0x2C);
  EXPECT_EQ(static_cast<std::uint8_t>(b[258]), 0x00);
  EXPECT_EQ(static_cast<std::uint8_t>(b[259]), 0xFF);
  EXPECT_EQ(static_cast<std::uint8_t>(b[260]), 0xFF);
  EXPECT_EQ(static_cast<std::uint8_t>(b[261]), 0xFF);

  spectre back;
  LoadVorxDat(back, file);
  EXPECT_EQ(back.at(0, 0).val, 300); // flipped in y
  EXPECT_EQ(back.at(3, 127).val, 258);
  // The monitor comes from the written template, not from the spectrum.
  EXPECT_EQ(back.moniteur, 11111111); // the template's monitor field
}

TEST_F(InstrumentFiles, SaveVorxRefusesSmallOrNonFiniteSpectra) {
  spectre small;
  small.resize(127, 128, 1);
  EXPECT_THROW(SaveVorxDat(small, path("a.dat")), FileError);
  spectre nan;
  nan.resize(128, 128, 1);
  nan.at(4, 4).val = std::nan("");
  EXPECT_THROW(SaveVorxDat(nan, path("b.dat")), FileError);
  // A refused save must leave no file behind.
  EXPECT_FALSE(FileIsReadable(path("b.dat")));
}

// S + 1 rows of S little-endian 16-bit words, where word w holds w * 7 + 3 cut to 16 bits.
std::string kslFile(int S) {
  std::string f(static_cast<std::size_t>(S) * (S + 1) * 2, '\0');
  for (std::size_t w = 0; w < f.size() / 2; ++w) {
    const auto v = static_cast<std::uint16_t>(w * 7 + 3);
    f[2 * w] = static_cast<char>(v & 0xFF);
    f[2 * w + 1] = static_cast<char>(v >> 8);
  }
  return f;
}
// The value at 1-based (x, y) is word (x - 1) * S + (y - 1): x picks a row of S words.
double kslPixel(int S, int x, int y) {
  return static_cast<std::uint16_t>((static_cast<std::size_t>(x - 1) * S + (y - 1)) * 7 + 3);
}

TEST_F(InstrumentFiles, KslDefaultOptionsSampleTheLastPixelOfEachBlock) {
  const std::string file = write("plate.image", kslFile(2300));
  // The default options give a 2300 image as 575 x 575, 2300 / 4, each point taking the last pixel
  // of its 4 x 4 block.
  const int n = LoadKslImage(file, "PLATE", KslOptions{});
  const spectre& s = *Workspace2D().slot(n);
  ASSERT_EQ(s.nx(), 575);
  ASSERT_EQ(s.ny(), 575);
  EXPECT_EQ(s.at(0, 574).x, 1);
  EXPECT_EQ(s.at(0, 574).y, 1);
  // Spectrum y index 574 matches image y 1, so y runs in reverse, and the value is pixel (4,4).
  EXPECT_EQ(s.at(0, 574).val, kslPixel(2300, 4, 4));
  EXPECT_EQ(s.at(2, 0).x, 9);
  EXPECT_EQ(s.at(2, 0).y, 2297);
  // x index 2 covers image x 9 to 12, and y index 0 covers y 2297 to 2300; the value is pixel (12,
  // 2300).
  EXPECT_EQ(s.at(2, 0).val, kslPixel(2300, 12, 2300));
  EXPECT_EQ(s.typY, "raw");
}

TEST_F(InstrumentFiles, KslRefusesSizesWindowsAndFilesThatDoNotMatch) {
  const std::string file = write("small.image", kslFile(1200));
  KslOptions size2000;
  size2000.imageSize = 2000;
  try {
    LoadKslImage(file, "K", size2000);
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(e.problem(), "The image file does not have a standard size (1200, 1600, 2300 or 2400)");
  }
  KslOptions window{1, 1202, 1, 1200, 1, 1200}; // x beyond the S + 1 rows
  KslOptions tiny{5, 6, 1, 10, 4, 1200};        // narrower than one sampling step
  KslOptions wrongSize{1, 100, 1, 100, 1, 1600};
  for (const KslOptions& o : {window, tiny, wrongSize})
    EXPECT_THROW(LoadKslImage(file, "K", o), FileError);
  EXPECT_EQ(Workspace2D().IndexOf("K"), -1);

  KslOptions lastRow{1201, 1201, 1200, 1200, 1, 1200};
  const int n = LoadKslImage(file, "K", lastRow);
  // Image x 1201 is the extra (S + 1)-th row, so reading it is allowed.
  EXPECT_EQ(Workspace2D().slot(n)->at(0, 0).val, kslPixel(1200, 1201, 1200));
}

std::string uxdFile(const std::string& stepLine, const std::string& countLine,
                    const std::string& data) {
  std::ostringstream f;
  for (int line = 1; line <= 30; ++line) {
    if (line == 3)
      f << "_SAMPLE='a title'\r\n";
    else if (line == 16)
      f << stepLine << "\r\n";
    else if (line == 18)
      f << "_START = 10.5\r\n";
    else if (line == 29)
      f << countLine << "\r\n";
    else
      f << "; line " << line << "\r\n";
  }
  f << data;
  return f.str();
}

TEST_F(InstrumentFiles, UxdReadsStepStartAndDotCounts) {
  spectre s;
  s.nom = "KEEP";
  LoadUxd(s, write("scan.uxd", uxdFile("_STEPSIZE 0.02", "_STEPCOUNT = 3",
                                       "      10.      20.\r\n   30.      40.\r\n")));
  ASSERT_EQ(s.nx(), 3);
  EXPECT_EQ(s.ny(), 1);
  EXPECT_DOUBLE_EQ(s.at(0).x, 10.5);
  EXPECT_DOUBLE_EQ(s.at(2).x, 10.54);
  EXPECT_EQ(s.at(0).val, 10);
  EXPECT_EQ(s.at(2).val, 30);
  EXPECT_EQ(s.typX, "deg");
  // The spectrum keeps its name.
  EXPECT_EQ(s.nom, "KEEP");
}

TEST_F(InstrumentFiles, UxdRefusesBadHeadersAndShortData) {
  const struct {
    std::string content;
    const char* problem;
  } cases[] = {
      {uxdFile("_STEPSIZE 0", "_N = 3", "10. 20. 30.\n"), "line 16: the step is zero"},
      {uxdFile("_STEPSIZE=0.02", "_N = 3", "10. 20. 30.\n"), "line 16: no step"},
      {uxdFile("_STEPSIZE 0.02", "_N = -3", "10. 20. 30.\n"), "line 29: invalid number"},
      {uxdFile("_STEPSIZE 0.02", "_N = 4", "10. 20. 30.\n"), "before all 4 counts"},
      {uxdFile("_STEPSIZE 0.02", "_N = 3", "10. 20 30.\n"), "line 31: a count"},
      {uxdFile("_STEPSIZE 0.02", "_N = 3", "10. 2x. 30.\n"), "line 31: a count"},
      {"; only a header\n", "ends after line 1"},
  };
  for (const auto& c : cases) {
    spectre s;
    try {
      LoadUxd(s, write("bad.uxd", c.content));
      ADD_FAILURE() << c.problem;
    } catch (const FileError& e) {
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.nx(), 0);
  }
}

TEST_F(InstrumentFiles, UxdReadsRealKeywordFiles) {
  SKIP_WITHOUT_SHARED_DATA();
  spectre a;
  LoadUxd(a, SharedData("uxd/BT86_.UXD"));
  ASSERT_EQ(a.nx(), 2374);
  EXPECT_DOUBLE_EQ(a.at(0).x, 3.0);
  EXPECT_EQ(a.at(0).val, 187);
  EXPECT_DOUBLE_EQ(a.at(2373).x, 40.0);
  EXPECT_EQ(a.at(2373).val, 269);

  spectre b;
  LoadUxd(b, SharedData("uxd/PD-01-02_counts.UXD"));
  ASSERT_EQ(b.nx(), 3945);
  EXPECT_DOUBLE_EQ(b.at(1).x, 20.016455);
  EXPECT_EQ(b.at(0).val, 2782);
  EXPECT_EQ(b.at(8).val, 2901);
}

TEST_F(InstrumentFiles, R58ReadsRangeAndValuesAcrossLines) {
  spectre s;
  // Title, three lines, then start, step and end: (90 - 10) / 0.05 = 1600 values, seven per line.
  std::string f = "R58 title\n2\n3\n4\n10 0.05 90\n";
  for (int n = 0; n < 1600; ++n)
    f += std::to_string(n) + ".5" + (n % 7 == 6 ? "\n" : " ");
  // Values after the 1600th are ignored.
  f += " 1e9 2e9\n";
  LoadR58Dat(s, write("r58.dat", f));
  ASSERT_EQ(s.nx(), 1600);
  // 10 + 1599 * 0.05 = 89.95.
  EXPECT_DOUBLE_EQ(s.at(1599).x, 89.95);
  EXPECT_EQ(s.at(1599).val, 1599.5);
  EXPECT_EQ(s.com, "R58 title");

  spectre t;
  EXPECT_THROW(LoadR58Dat(t, write("zero.dat", "t\n\n\n\n10 0 90\n1\n")), FileError);
  EXPECT_THROW(LoadR58Dat(t, write("short.dat", "t\n\n\n\n0 1 3\n1 2\n")), FileError);
  EXPECT_THROW(LoadR58Dat(t, write("text.dat", "t\n\n\n\n0 1 3\n1 a 2\n")), FileError);
  // 1 / 1e-300 points cannot be allocated and must be refused.
  EXPECT_THROW(LoadR58Dat(t, write("huge.dat", "t\n\n\n\n0 1e-300 1\n1\n")), FileError);
  EXPECT_EQ(t.nx(), 0);
}

TEST_F(InstrumentFiles, LampD17FillsDetectorAfterMarker) {
  std::string f = "LAMP export\n  143500\n";
  for (int line = 0; line < 14350; ++line) {
    for (int k = 0; k < 10; ++k)
      f += " " + std::to_string(line * 10 + k);
    f += "\n";
  }
  const int n = LoadLampD17(write("d17.txt", f), "D17");
  const spectre& s = *Workspace2D().slot(n);
  ASSERT_EQ(s.nx(), 286);
  ASSERT_EQ(s.ny(), 500);
  // Values fill x fastest, 286 per row: (5,3) is value 3 * 286 + 5.
  EXPECT_EQ(s.at(5, 3).val, 3 * 286 + 5);
  EXPECT_EQ(s.at(5, 3).x, 5);
  EXPECT_EQ(s.at(285, 499).val, 142999);

  EXPECT_THROW(LoadLampD17(write("nomarker.txt", "1 2 3\n"), "X"), FileError);
  EXPECT_THROW(LoadLampD17(write("short.txt", f.substr(0, f.size() / 2)), "X"), FileError);
  EXPECT_EQ(Workspace2D().IndexOf("X"), -1);
}

TEST_F(InstrumentFiles, HadasPsdAcceptsCrLfAndNamesSpectrumAfterFile) {
  std::string f;
  // 65536 = 256 x 256 values, one per CRLF line.
  for (int n = 0; n < 65536; ++n)
    f += std::to_string(n % 1000) + "\r\n";
  const int slot = LoadHadasPsd(write("psd_run.txt", f));
  const spectre& s = *Workspace2D().slot(slot);
  EXPECT_EQ(s.nom, "psd_run");
  // x runs fastest in rows of 256, so (3,2) is value 2 * 256 + 3, reduced mod 1000.
  EXPECT_EQ(s.at(3, 2).val, (2 * 256 + 3) % 1000);
  EXPECT_EQ(s.at(3, 2).y, 2);
  EXPECT_THROW(LoadHadasPsd(write("cut.txt", f.substr(0, 1000))), FileError);
  EXPECT_EQ(Workspace2D().IndexOf("cut"), -1);
}

TEST_F(InstrumentFiles, HadasSmoothedReadsAxesAndLogValues) {
  // The reader finds the .x, .y and .logz files beside the .dat path it is given; the .dat file
  // itself is never written.
  write("map.x", "0.5\n1.5\n");
  write("map.y", "10\n20\n30\n");
  write("map.logz", "0\n1\n2\n0\n0\n-1\n");
  const int n = LoadHadasSmoothed(path("map.dat"), "MAP");
  const spectre& s = *Workspace2D().slot(n);
  ASSERT_EQ(s.nx(), 2);
  ASSERT_EQ(s.ny(), 3);
  // Each value is 10 to the power of logz, with y outer: (0,1) is logz entry 2, giving 100, and
  // (1,2) is entry 5, giving 0.1.
  EXPECT_DOUBLE_EQ(s.at(0, 1).val, 100); // y outer, x inner
  EXPECT_DOUBLE_EQ(s.at(1, 2).val, 0.1);
  EXPECT_EQ(s.at(1, 2).x, 1.5);
  EXPECT_EQ(s.at(1, 2).y, 30);

  write("cut.x", "1\n2\n");
  write("cut.y", "1\n");
  write("cut.logz", "1\n");
  // A 2 x 1 map needs two logz values but has one.
  EXPECT_THROW(LoadHadasSmoothed(path("cut.dat"), "CUT"), FileError);
  EXPECT_THROW(LoadHadasSmoothed(path("none.dat"), "CUT"), FileError);
  EXPECT_EQ(Workspace2D().IndexOf("CUT"), -1);
}

TEST_F(InstrumentFiles, ReflexReadsLittleEndianWords) {
  // 800 x 600 little-endian 32-bit words; pixel (1,0) is bytes 4 to 7, 01 00 00 02, which is
  // 0x02000001.
  std::string f(800 * 600 * 4, '\0');
  f[4] = 0x01; // x 1, y 0
  f[7] = 0x02;
  f[(800 * 2 + 3) * 4] = 0x7F; // x 3, y 2
  const int n = LoadReflexDat(write("reflex.dat", f), "RFX");
  const spectre& s = *Workspace2D().slot(n);
  EXPECT_EQ(s.at(1, 0).val, 0x02000001);
  EXPECT_EQ(s.at(3, 2).val, 0x7F);
  // One byte short of 800 * 600 * 4.
  EXPECT_THROW(LoadReflexDat(write("short.dat", f.substr(1)), "R2"), FileError);
}

} // namespace
} // namespace dravone
