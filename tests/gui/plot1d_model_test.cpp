// The 1D plot window's logic without any widget.
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

#include <filesystem>
#include <fstream>

#include "io/text.h"
#include "model/seeding.h"
#include "plots/plot1d_model.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// Builds a one-row spectrum with the given name and typX, setting x and val from each pair in
// order.
spectre Make(const std::string &name, const std::string &typX,
             std::initializer_list<std::pair<double, double>> points) {
  spectre s;
  s.nom = name;
  s.typX = typX;
  s.ResetGrid(static_cast<int>(points.size()), 1, 1);
  int i = 0;
  for (auto [x, v] : points) {
    s.at(i).x = x;
    s.at(i).val = v;
    ++i;
  }
  return s;
}

} // namespace

class Plot1DModelTest : public QObject {
  Q_OBJECT
private slots:
  // With log X, points at x <= 0 are dropped for "raw", "RMNdir", "RMN" and "FFT", leaving only x
  // = 2. "q" keeps all three, and without log X "raw" keeps all three too.
  void logXSkipsNonPositiveOnlyForRawTypes() {
    struct Case {
      const char *typX;
      bool logX;
      int points;
    };
    for (const Case c : {Case{"raw", false, 3}, Case{"raw", true, 1}, Case{"RMNdir", true, 1},
                         Case{"RMN", true, 1}, Case{"FFT", true, 1}, Case{"q", true, 3}}) {
      // Scale index 6 is a factor of 1, so the values are plotted unchanged.
      const CurveSeries cs = BuildCurve(Make("S", c.typX, {{-1, 5}, {0, 6}, {2, 7}}), 6, c.logX);
      QCOMPARE(static_cast<int>(cs.curve.size()), c.points);
      QCOMPARE(cs.curve.x.back(), 2.0);
      QVERIFY(!cs.complex);
    }
  }

  void reflecPlotsPointsOneToCurI() {
    // For "reflec", x runs from 1 to curI and y takes the first curI values: curI = 3 gives x {1,
    // 2, 3} and y {10, 20, 30}, and curI = 0 gives an empty curve.
    spectre s = Make("C1H", "reflec", {});
    s.ResetGrid(512, 1, 1);
    for (int i = 0; i < 512; ++i)
      s.at(i).val = i * 10;
    s.curI = 3;
    const CurveSeries cs = BuildCurve(s, 6, false);
    QCOMPARE(cs.curve.x, (std::vector<double>{1, 2, 3}));
    QCOMPARE(cs.curve.y, (std::vector<double>{10, 20, 30}));
    s.curI = 0;
    QCOMPARE(BuildCurve(s, 6, false).curve.size(), std::size_t{0});
  }

  void complexSpectrumGivesScaledRealAndImaginarySeries() {
    spectre s = Make("S", "FFT", {{-1, 1}, {1, 2}});
    s.at(0).mon = 3;
    s.at(1).mon = 4;
    // The "Complex" parameter switches on a second series: val gives the real part and mon gives
    // the imaginary part.
    s.StoreParam("Complex", 1);
    // Index 7 doubles the values. The real series loses x = -1 to the log filter, leaving 2 * 2 =
    // 4. The imaginary series keeps 3 * 2 and 4 * 2.
    const CurveSeries cs = BuildCurve(s, 7, true); // factor 2, log X
    QVERIFY(cs.complex);
    QCOMPARE(cs.curve.name, std::string("S_re"));
    QCOMPARE(cs.imaginary.name, std::string("S_im"));
    QCOMPARE(cs.curve.y, (std::vector<double>{4}));        // x = -1 skipped
    QCOMPARE(cs.imaginary.y, (std::vector<double>{6, 8})); // no X filter
  }

  void scaleFactorLabelsAndClamping() {
    // ScaleFactor is 2 to the power (v - 6): 8 gives 4, 1 gives 1/32, and 31 gives 2^25 =
    // 33554432. ClampScale holds v in 1..31.
    QCOMPARE(ScaleFactor(6), 1.0);
    QCOMPARE(ScaleFactor(8), 4.0);
    QCOMPARE(ScaleFactor(1), 1.0 / 32);
    QCOMPARE(ScaleFactor(31), 33554432.0);
    QCOMPARE(ClampScale(0), 1);
    QCOMPARE(ClampScale(40), 31);
    QCOMPARE(ClampScale(-7), 1);
    // Each label is four characters, right-aligned; powers from 2^10 use k and from 2^20 use M.
    const char *labels[] = {"1/32", "1/16", " 1/8", " 1/4", " 1/2", "   1", "   2", "   4",
                            "   8", "  16", "  32", "  64", " 128", " 256", " 512", "  1k",
                            "  2k", "  4k", "  8k", " 16k", " 32k", " 64k", "128k", "256k",
                            "512k", "  1M", "  2M", "  4M", "  8M", " 16M", " 32M"};
    for (int v = 1; v <= 31; ++v)
      QCOMPARE(ScaleLabel(v), std::string(labels[v - 1]));
    const CurveSeries b = BuildCurve(Make("B", "raw", {{1, 2.5}}), 8, false);
    // Index 8 multiplies 2.5 by 4.
    QCOMPARE(b.curve.y.front(), 10.0);
  }

  void cursorTextsAndIntegralExcludeTheLeftBound() {
    // Read-outs carry no padding: a narrow box shows the leading digits.
    const std::pair<double, const char *> texts[] = {
        {1, "1"}, {3190, "3190"}, {2200876, "2200876"}, {1.0 / 3, "0.333333333333333"}};
    for (const auto &[v, text] : texts)
      QCOMPARE(ReadoutText(v), std::string(text));

    const spectre a = Make("A", "raw", {{1, 10}, {2, 20}, {3, 30}});
    // The cursor positions go through their read-out text and back, as they would from the boxes.
    const double x1 = ReadNumber(ReadoutText(1)), x2 = ReadNumber(ReadoutText(3));
    // Only points with x1 < x <= x2 count: 20 + 30 = 50, because x = 1 sits on the left bound.
    // Scale 7 doubles this to 100, and reversed bounds give 0.
    QCOMPARE(CursorIntegral(BuildCurve(a, 6, false).curve, x1, x2), 50.0);
    QCOMPARE(CursorIntegral(BuildCurve(a, 7, false).curve, x1, x2), 100.0);
    QCOMPARE(CursorIntegral(BuildCurve(a, 6, false).curve, x2, x1), 0.0);
    // Unsorted series are summed in x order all the same.
    const spectre u = Make("U", "raw", {{3, 30}, {1, 10}, {2, 20}});
    // The same 50 comes from unsorted points. NearestPoint returns index 1, where x = 1 is the
    // closest to 1.4 in u's order.
    QCOMPARE(CursorIntegral(BuildCurve(u, 6, false).curve, x1, x2), 50.0);
    QCOMPARE(NearestPoint(BuildCurve(u, 6, false).curve, 1.4), 1);
    // A comma is accepted as the decimal separator.
    QCOMPARE(ReadNumber("2,5"), 2.5);
  }

  void automaticAxesUseTheFiniteValuesOnly() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Feeds the values into a ValueSpan and returns a NaN pair when nothing was kept; otherwise it
    // returns AutoAxisRange.
    const auto range = [nan](std::vector<double> v, bool log, double margin) {
      ValueSpan span;
      span.add(v, log);
      return span.empty() ? std::pair<double, double>{nan, nan} : AutoAxisRange(span, log, margin);
    };
    using R = std::pair<double, double>;
    const auto near = [](R a, R b) {
      return std::fabs(a.first - b.first) < 1e-12 && std::fabs(a.second - b.second) < 1e-12;
    };
    // An infinity or a NaN changes nothing; a margin is a share of the data.
    QVERIFY(near(range({0, 5, inf, 20, nan, -inf}, false, 0.25), R{-5, 25}));
    QVERIFY(near(range({0, 5, 20}, false, 0.25), R{-5, 25}));
    // Logarithmic: only positive values, margin as a factor.
    QVERIFY(near(range({-3, 0, 2, 8}, true, 0.25), R{1.6, 10}));
    // One point, or a flat curve, is widened around its value.
    QVERIFY(near(range({4}, false, 0), R{3.8, 4.2}));
    QVERIFY(near(range({0, 0}, false, 0.25), R{-1, 1}));
    // Nothing finite: no range at all (the axis stays as it is).
    QVERIFY(std::isnan(range({inf, nan}, false, 0).first));
    // Values at the edge of the doubles give a finite range.
    QVERIFY(std::isfinite(range({-1e308, 1e308}, false, 0.025).second));
  }

  void zoomStackKeepsEntryZeroAndForgetsTheOldest() {
    ZoomStack z;
    const ZoomStack::Entry start{0, 100, 0, 100};
    // Sixteen zooms overflow the stack. The level stays at 15, entry 0 keeps the start view, and
    // the first zoom is dropped, so entry 1 has xmin 11 and entry 15 has xmin 25.
    for (int n = 0; n < 16; ++n)
      QVERIFY(z.zoomIn(start, 10 + n, 90 - n));
    QCOMPARE(z.level(), 15);
    QCOMPARE(z.entry(15).xmin, 25.0);
    QCOMPARE(z.entry(1).xmin, 11.0); // the zoom to [10, 90] was forgotten
    std::optional<ZoomStack::Entry> e;
    for (int n = 0; n < 15; ++n)
      e = z.zoomOut();
    QVERIFY(e);
    QCOMPARE(z.level(), 0);
    // After all fifteen zoom-outs, the entry returned is the start view {0, 100, 0, 100}.
    QCOMPARE(e->xmin, 0.0);
    QCOMPARE(e->xmax, 100.0);
    QCOMPARE(e->cursor2, 100.0);
    QVERIFY(!z.zoomOut());
  }

  void zoomRefusedWithCursorTwoLeftOfOne() {
    ZoomStack z;
    // A zoom is refused when cursor 2 lies left of cursor 1 or on it; the level stays 0.
    QVERIFY(!z.zoomIn({0, 100, 60, 40}, 60, 40));
    QVERIFY(!z.zoomIn({0, 100, 50, 50}, 50, 50));
    QCOMPARE(z.level(), 0);
  }

  void getPicksTheFirstNameAlphabetically() {
    // Among the names holding the number, the first in alphabetical order wins; a number that no
    // name holds gives nothing.
    QCOMPARE(ChooseNumberedFile({"run1234.nxs", "a1234.1D", "b999.1D"}, 1234),
             std::optional<std::string>("a1234.1D"));
    QCOMPARE(ChooseNumberedFile({"run1234.nxs"}, 12345), std::optional<std::string>());
    QTemporaryDir dir;
    for (const char *n : {"run1234.nxs", "a1234.1D"})
      std::ofstream(dir.filePath(n).toStdString()) << "x";
    // "1234folder" would sort before "a1234.1D", so the result shows that directories are skipped.
    std::filesystem::create_directory(dir.filePath("1234folder").toStdString());
    const auto found = FindNumberedFile(dir.path().toStdString(), 1234);
    QVERIFY(found);
    QCOMPARE(std::filesystem::path(*found).filename().string(), std::string("a1234.1D"));
  }

  void deleteAllKeepsTheSixCuts() {
    spectlist w1, w2, w3;
    SeedWorkspaces(w1, w2, w3);
    w1.NewSpectre("mine", 3, 1, 1);
    w1.NewSpectre("other", 3, 1, 1);
    std::array<std::string, kSlots> sel{"mine", "PH", "other", "gone"};
    // Only the six cuts survive, so the count is 6. In sel, names of deleted spectra become cut
    // names ("mine" becomes "C1H", "other" becomes "C2H"), while a cut name and an unknown name
    // stay as they are.
    DeleteAllButCuts(w1, sel);
    QCOMPARE(w1.count(), 6);
    for (std::string_view n : kCutNames)
      QVERIFY(w1.IndexOf(n) > 0);
    QCOMPARE(sel, (std::array<std::string, kSlots>{"C1H", "PH", "C2H", "gone"}));
  }

  void deleteOneShowsSlotOne() {
    spectlist w;
    w.NewSpectre("first", 1, 1, 1);
    w.NewSpectre("second", 1, 1, 1);
    // Deleting returns the name now in slot 1, nothing for an unknown name, and an empty string
    // once the workspace is empty.
    QCOMPARE(DeleteCurve(w, "second"), std::optional<std::string>("first"));
    QCOMPARE(DeleteCurve(w, "second"), std::optional<std::string>());
    QCOMPARE(DeleteCurve(w, "first"), std::optional<std::string>(""));
  }

  void tooltipListsParameters() {
    spectre s = Make("S", "raw", {{0, 0}});
    s.com = "comment";
    s.StoreParam("lambda", 0.5);
    s.StoreParam("T", 300);
    // The comment comes first, then one "name : value" line per parameter in the order they were
    // stored.
    QCOMPARE(CurveTooltip(s), std::string("comment\nlambda : 0.5\nT : 300"));
  }

  void formulaWithAutoSaveWritesNameDotTxt() {
    spectlist w1, w2, w3;
    SeedWorkspaces(w1, w2, w3);
    QTemporaryDir dir;
    // With autosave on, the result A2 = C1H*2 is written to "A2.txt" in the given directory, and
    // its path is returned.
    const auto written = RunFormulaBox(w1, "A2=C1H*2", true, dir.path().toStdString());
    QVERIFY(written);
    QCOMPARE(std::filesystem::path(*written).filename().string(), std::string("A2.txt"));
    QVERIFY(std::filesystem::exists(*written));
    QCOMPARE(w1.find("A2")->at(5).val, 2e-5);
    // With autosave off, nothing is returned and no file is written.
    QVERIFY(!RunFormulaBox(w1, "A3=C1H*3", false, dir.path().toStdString()));
    QVERIFY(!std::filesystem::exists(dir.filePath("A3.txt").toStdString()));
  }
};

QTEST_GUILESS_MAIN(Plot1DModelTest)
#include "plot1d_model_test.moc"
