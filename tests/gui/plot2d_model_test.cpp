// The 2D plot window's logic without any widget.
#include <QTest>

#include <cmath>

#include "plots/plot2d_model.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// nx x ny image whose coordinates are the indexes and val = 100 i + j.
spectre IndexImage(int nx, int ny) {
  spectre s;
  s.nom = "img";
  s.typX = "tx";
  s.typY = "ty";
  s.ResetGrid(nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      s.at(i, j).x = i;
      s.at(i, j).y = j;
      s.at(i, j).val = 100 * i + j;
    }
  return s;
}

} // namespace

class Plot2DModelTest : public QObject {
  Q_OBJECT
private slots:
  void clickOnTheEdgesOfTheMap();
  void boxSumAndProjections();
  void stretchedClickAndCrosshairs();
  void scaleTextKeepsTheScaleWhenOutOfRange();
  void ticks();
};

void Plot2DModelTest::clickOnTheEdgesOfTheMap() {
  const spectre img = IndexImage(4, 3);
  // The same checks run for cursor 1 (cuts C1H and C1V) and cursor 2 (C2H and C2V), each with a
  // fresh workspace.
  for (int cursor : {1, 2}) {
    spectlist ws1;
    MapCursors c{};
    const QString h = cursor == 1 ? "C1H" : "C2H", v = cursor == 1 ? "C1V" : "C2V";
    // u = 0: column 0, texts and cuts follow.
    PlaceResult r = PlaceMapCursor(ws1, img, MapView{}, cursor, 0, 1.5, c);
    // The reference into c stays valid across the second placement, so it shows that later update.
    const MapCursor &m = c[static_cast<std::size_t>(cursor - 1)];
    QVERIFY(r.inside);
    QCOMPARE(m.ix, 0);
    QCOMPARE(m.iy, 1);
    // Cell (0, 1) holds 100 * 0 + 1 = 1.
    QCOMPARE(m.val, 1.0);
    const spectre *cutH = ws1.find(h.toStdString());
    const spectre *cutV = ws1.find(v.toStdString());
    QVERIFY(cutH && cutV);
    QCOMPARE(cutH->nx(), 4); // along x through row 1
    // Index 3 of the row-1 cut holds 100 * 3 + 1 = 301.
    QCOMPARE(cutH->at(3).val, 301.0);
    QCOMPARE(cutH->typX, std::string("tx"));
    QCOMPARE(cutV->nx(), 3); // along y through column 0
    QCOMPARE(cutV->typX, std::string("ty"));

    // u = nx, just outside: the stored cell moves, texts and cuts stay.
    ws1.DeleteSpectre(h.toStdString());
    r = PlaceMapCursor(ws1, img, MapView{}, cursor, 4, 2.5, c);
    QVERIFY(!r.inside);
    // Only the cell indexes move to (4, 2); x, y and val keep the values from the click inside.
    QCOMPARE(m.ix, 4);
    QCOMPARE(m.iy, 2);
    QCOMPARE(m.x, 0.0);
    QCOMPARE(m.y, 1.0);
    QCOMPARE(m.val, 1.0);
    QVERIFY(ws1.find(h.toStdString()) == nullptr);
  }
}

void Plot2DModelTest::boxSumAndProjections() {
  const spectre img = IndexImage(8, 10);
  spectlist ws1;
  MapCursors c{};
  // The two cursors are box corners in coordinates, covering columns 2..5 and rows 3..7 inclusive.
  c[0].x = 2, c[0].y = 3;
  c[1].x = 5, c[1].y = 7;
  double expected = 0;
  for (int i = 2; i <= 5; ++i)
    for (int j = 3; j <= 7; ++j)
      expected += 100 * i + j;
  QCOMPARE(BoxSum(img, c), expected);
  const auto sum = PublishCursorSpectra(ws1, img, c);
  QVERIFY(sum);
  QCOMPARE(*sum, expected);
  const spectre *pv = ws1.find("PV");
  const spectre *ph = ws1.find("PH");
  QVERIFY(pv && ph);
  QCOMPARE(pv->nx(), 10); // along y
  QCOMPARE(pv->typX, std::string("ty"));
  // PV spans all 10 rows; at row 0 it sums the box columns 2..5: 200 + 300 + 400 + 500.
  QCOMPARE(pv->at(0).val, 200.0 + 300 + 400 + 500);
  QCOMPARE(ph->nx(), 8); // along x
  QCOMPARE(ph->typX, std::string("tx"));

  // One cursor outside the coordinate range: no sum, nothing published.
  ws1.clear();
  // x = 20 lies beyond the coordinates 0..7, so the sum is 0 and nothing is published.
  c[1].x = 20;
  QCOMPARE(BoxSum(img, c), 0.0);
  QVERIFY(!PublishCursorSpectra(ws1, img, c));
  QCOMPARE(ws1.count(), 0);
}

void Plot2DModelTest::stretchedClickAndCrosshairs() {
  QCOMPARE(StretchedSize(7, 2), 14);
  QCOMPARE(StretchedSize(7, 3), 21);
  MapView v;
  v.sx = 2;
  v.sy = 3;
  // Pixel 5 covers two-pixel columns to give column 2 and three-pixel rows to give row 1.
  const MapCell cell = CellAtPixel(v, 5, 5);
  QCOMPARE(cell.ix, 2);
  QCOMPARE(cell.iy, 1);
  // Cursor 1 sits half a cell up and left of the click, cursor 2 on it.
  const MapCell at{3.75, 2.25, 3, 2};
  const Crosshair one = ClickCrosshair(1, at, 2, 3);
  const Crosshair two = ClickCrosshair(2, at, 2, 3);
  // Cursor 1 is drawn half a cell back: (3.75 - 0.5) * 2 = 6.5 and (2.25 - 0.5) * 3 = 5.25. Cursor
  // 2 is drawn at 3.75 * 2 = 7.5 and 2.25 * 3 = 6.75.
  QCOMPARE(one.v, 6.5);
  QCOMPARE(one.h, 5.25);
  QCOMPARE(two.v, 7.5);
  QCOMPARE(two.h, 6.75);
  const Crosshair cell2 = CellCrosshair(3, 2, 2, 3);
  // CellCrosshair scales the cell indexes directly: 3 * 2 = 6 and 2 * 3 = 6.
  QCOMPARE(cell2.v, 6.0);
  QCOMPARE(cell2.h, 6.0);
  // With a view offset and scale.
  MapView z{10, 20, 2, 1, 1};
  const MapCell c = CellAtPixel(z, 9, 25);
  // A pixel before the view's offset falls in column -1, which InsideMap rejects.
  QCOMPARE(c.ix, -1);
  QCOMPARE(c.iy, 2);
  QVERIFY(!InsideMap(c, 5, 5));
}

void Plot2DModelTest::scaleTextKeepsTheScaleWhenOutOfRange() {
  const struct {
    const char *text;
    double current, scale;
    const char *shown;
    int bar;
  } cases[] = {
      {"2500%", 1.5, 1.5, "150%", 18}, {"  400%", 1, 4, "400%", 60}, {"1%", 1, 0.01, "1%", -100},
      {"2000", 1, 20, "2000%", 100},   {"0%", 2, 2, "200%", 30},     {"abc", 1, 1, "100%", 0},
  };
  // Text outside the accepted range, or text that is not a number, keeps the current scale and
  // shows it again; spaces and a missing "%" are accepted.
  for (const auto &c : cases) {
    const ScaleChoice r = ApplyScaleText(c.text, c.current);
    QCOMPARE(r.scale, c.scale);
    QCOMPARE(r.text, std::string(c.shown));
    QCOMPARE(r.bar, c.bar);
  }
  // BarScale(100) gives 10, the same top value that "2000" reaches through its text.
  QCOMPARE(BarScale(100), 10.0);
  QVERIFY(WheelScale(1, 120) > 1 && WheelScale(1, -120) < 1);
  // The wheel makes the scale grow forward and shrink back, and a large step from 19 stops at 20.
  QCOMPARE(WheelScale(19, 1200), 20.0);
}

void Plot2DModelTest::ticks() {
  // The ticks are 0, 20, 40, 60 and 80, with none at the 100 end; value 20 maps to pixel 10 + 20 =
  // 30 across the 100 pixels.
  const auto t = AxisTicks(0, 100, 20, 10, 110);
  QCOMPARE(t.size(), std::size_t{5});
  QCOMPARE(t[1].pixel, 30);
  QCOMPARE(t[4].value, 80.0);
  QCOMPARE(t[4].text, std::string("80"));
  // A zero step or an empty range gives no ticks, and 1e12 possible ticks are cut to 1000.
  QVERIFY(AxisTicks(0, 100, 0, 0, 100).empty());
  QVERIFY(AxisTicks(5, 5, 1, 0, 100).empty());
  QCOMPARE(AxisTicks(0, 1e9, 1e-3, 0, 100).size(), std::size_t{1000});
}

QTEST_MAIN(Plot2DModelTest)
#include "plot2d_model_test.moc"
