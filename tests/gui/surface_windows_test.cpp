/*
 * Qt Test cases that drive the image viewer, the surface window (TGraph2D3DForm) and the volume
 * window (TGraph4DForm) against the shared 1D, 2D and 3D workspaces, then check the spectra those
 * windows publish, their readouts and their layout. Before each test, init empties the three
 * workspaces and reseeds them, so seeded spectra such as ACUP and data3D exist from the start. The
 * tests call window actions directly or send simulated mouse and drag events. Helpers save small
 * pictures into a temporary directory, fill 2D images and an asymmetric volume from formulas, and
 * walk every tab to check that controls fit.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/QCustom3DVolume>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtTest>
#include <cmath>
#include <functional>

#include "io/native_files.h"
#include "model/seeding.h"
#include "model/spectlist.h"
#include "plots/graph2d3d_form.h"
#include "plots/graph2d_tools_panel.h"
#include "plots/graph4d_form.h"
#include "plots/image_view_form.h"

using namespace dravone;
using namespace dravone::gui;

// Holds one temporary directory for the whole run, so files written by different tests share it
// and need distinct names.
class SurfaceWindowsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // Builds a w x h RGB32 picture filled row by row from the given colours, paints any pixels left
  // over in one fixed colour, and saves it in the temporary directory. The file type follows the
  // name's extension. For example, 2 x 1 with {blue, white} puts blue at (0,0) and white at (1,0).
  QString picture(const QString &name, int w, int h, std::initializer_list<QRgb> pixels) {
    QImage img(w, h, QImage::Format_RGB32);
    auto it = pixels.begin();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img.setPixel(x, y, it != pixels.end() ? *it++ : qRgb(10, 20, 30));
    const QString path = dir_.filePath(name);
    img.save(path);
    return path;
  }

  // An nx x ny image with coordinates i, j and the given values.
  static spectre &image(const char *name, int nx, int ny,
                        const std::function<double(int, int)> &f) {
    // The third size of 1 makes a flat 2D spectrum. Setting x and y to the indices makes data
    // coordinates equal pixel indices. The spectrum lives in the workspace and is removed by the
    // next init.
    spectlist &ws = Workspace2D();
    spectre &s = *ws.slot(ws.NewSpectre(name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        s.at(i, j).x = i;
        s.at(i, j).y = j;
        s.at(i, j).val = f(i, j);
      }
    return s;
  }

  // Every label, button and list of a window is inside it and not squeezed
  // below its caption's width, on every tab of its settings and views.
  static void checkEveryControlFits(TGraph2D3DForm &w) {
    // Every view tab is paired with every visible settings tab, because a control can fit on one
    // combination and be squeezed on another.
    for (int v = 0; v < w.viewTabs()->count(); ++v) {
      w.viewTabs()->setCurrentIndex(v);
      for (int t = 0; t < w.settingsTabs()->count(); ++t) {
        if (!w.settingsTabs()->isTabVisible(t))
          continue;
        w.settingsTabs()->setCurrentIndex(t);
        // Lets the layout settle after the tab switch, so the geometry read below is the one
        // actually shown.
        QApplication::processEvents();
        for (QWidget *c : w.findChildren<QWidget *>()) {
          // A list's own edit line is its list's business.
          if (qobject_cast<QComboBox *>(c->parentWidget()) ||
              qobject_cast<QAbstractSpinBox *>(c->parentWidget()))
            continue;
          // Only hidden controls and controls of the five listed kinds are skipped or kept;
          // containers and other widgets are not checked.
          if (!c->isVisibleTo(&w) ||
              !(qobject_cast<QLabel *>(c) || qobject_cast<QAbstractButton *>(c) ||
                qobject_cast<QComboBox *>(c) || qobject_cast<QLineEdit *>(c) ||
                qobject_cast<QAbstractSpinBox *>(c)))
            continue;
          // The failure message names the class, then the caption for labels and buttons or the
          // object name for other controls, so a failing control can be found.
          QString what =
              c->metaObject()->className() + QString(" ") +
              (qobject_cast<QLabel *>(c)            ? qobject_cast<QLabel *>(c)->text()
               : qobject_cast<QAbstractButton *>(c) ? qobject_cast<QAbstractButton *>(c)->text()
                                                    : c->objectName());
          // Maps the control into window coordinates so it can be compared with the window's own
          // rectangle.
          const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
          what += QString(" in %1 at %2,%3 %4x%5")
                      .arg(c->parentWidget()->metaObject()->className())
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height());
          // Three rules: the control lies wholly inside the window, and neither its width nor its
          // height is below its minimum size hint.
          QVERIFY2(w.rect().contains(r), qPrintable(what + " lies outside the window"));
          QVERIFY2(c->width() >= c->minimumSizeHint().width(), qPrintable(what + " is cut"));
          QVERIFY2(c->height() >= c->minimumSizeHint().height(), qPrintable(what + " is cut"));
        }
      }
    }
  }

private slots:
  // Qt Test runs init before every test slot. Clearing first keeps spectra made by one test (for
  // example the "_Z" masks or "CS") from being found by the next, and SeedWorkspaces then restores
  // the spectra the windows open on.
  void init() {
    for (spectlist *ws : {&Workspace1D(), &Workspace2D(), &Workspace3D()})
      ws->clear();
    SeedWorkspaces();
  }

  // ------------------------------------------------------------ image viewer

  void viewerConvertsPicturesIntoSpectra() {
    // The properties action stays disabled until a picture has been loaded.
    TImageViewForm v;
    QVERIFY(v.windowTitle().contains("Dravone"));
    QVERIFY(!v.propertiesAction()->isEnabled());
    QVERIFY(v.LoadPicture(picture("bw.png", 2, 1, {qRgb(0, 0, 255), qRgb(255, 255, 255)})));
    QVERIFY(v.propertiesAction()->isEnabled());
    // Status field 1 shows the picture's size as width x height; field 2 shows the timing of the
    // last step.
    QCOMPARE(v.statusText(1), QString("2 x 1"));
    QVERIFY(v.statusText(2).startsWith("load time: "));
    v.nameBox()->setEditText("PIC");
    v.MoveTo();
    const spectre *s = Workspace2D().find("PIC");
    QVERIFY(s);
    // In this picture, blue maps to 0 and white to 65535 in the spectrum that MoveTo writes under
    // the name typed in the box.
    QCOMPARE(s->at(0, 0).val, 0.0);
    QCOMPARE(s->at(1, 0).val, 65535.0);
    // Threshold publishes a second spectrum named after the box text with "_t" added.
    v.Threshold();
    const spectre *t = Workspace2D().find("PIC_t");
    QVERIFY(t);
    QCOMPARE(t->at(0, 0).val, 1.0); // blue: 16711680
  }

  void viewerKeepsTheAspectWhileStepping() {
    TImageViewForm v;
    QVERIFY(v.LoadPicture(picture("big.png", 400, 300, {})));
    QCOMPARE(v.widthBox()->value(), 400);
    QCOMPARE(v.heightBox()->value(), 300);
    // One step of the width box also moves the height to keep 400:300, which rounds 300 * 405 /
    // 400 = 303.75 up to 304.
    v.widthBox()->stepBy(1); // 400 -> 405
    QCOMPARE(v.heightBox()->value(), 304);
    // Typing a size does not move the other one.
    v.widthBox()->setValue(100);
    QCOMPARE(v.heightBox()->value(), 304);
    // ScaleImage uses the two boxes as they stand, so the picture becomes 100 x 304 and no longer
    // keeps its proportions.
    v.ScaleImage();
    QCOMPARE(v.picture().size(), QSize(100, 304));
    QVERIFY(v.statusText(2).startsWith("stretch time: "));
    // Both sizes 0: the picture keeps its size.
    v.widthBox()->setValue(0);
    v.heightBox()->setValue(0);
    v.ScaleImage();
    QCOMPARE(v.picture().size(), QSize(100, 304));
  }

  void viewerWritesTargaFilesQtReadsBack() {
    // The check needs Qt's own Targa reader; platforms without that image plugin skip the test.
    if (!QImageReader::supportedImageFormats().contains("tga"))
      QSKIP("no Targa reader here");
    TImageViewForm v;
    QVERIFY(v.LoadPicture(picture("c.png", 3, 2,
                                  {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(1, 2, 3),
                                   qRgb(200, 100, 50), qRgb(255, 255, 255)})));
    const QString tga = dir_.filePath("c.tga");
    QVERIFY(v.SaveTarga(tga));
    const QImage back(tga);
    QCOMPARE(back.size(), QSize(3, 2));
    // Masking with 0xFFFFFF drops the alpha byte. Row-major filling puts the fifth colour,
    // qRgb(200, 100, 50), at (1,1), which is 0xC8, 0x64, 0x32 as hex bytes.
    QCOMPARE(back.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    QCOMPARE(back.pixel(1, 1) & 0xFFFFFF, 0xC86432u);
  }

  void viewerShowsOnlyTheFirstDroppedFile() {
    TImageViewForm v;
    const QString first = picture("one.png", 4, 3, {});
    const QString second = picture("two.png", 7, 5, {});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    // The drag-enter event must be accepted before a drop is taken; the window is shown so both
    // events reach a visible widget.
    v.show();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &drop);
    // With two URLs, only the first one is loaded: the picture is 4 x 3 and the file name is the
    // first path.
    QCOMPARE(v.picture().size(), QSize(4, 3));
    QCOMPARE(v.fileName(), first);
  }

  // ------------------------------------------------------------ Graph2D3D

  void surfaceWindowShowsAcupAndPublishesCursors() {
    // A fresh surface window opens on the seeded ACUP. Surface rows are one more than the image
    // width in every case this file checks: 128 gives 129, and later 3 gives 4, 1500 gives 1501
    // and 64 gives 65.
    TGraph2D3DForm w;
    QCOMPARE(w.windowTitle(), QString("Graph2D3D"));
    QCOMPARE(w.shownName(), QString("ACUP"));
    QVERIFY(w.surface());
    QCOMPARE(w.surface()->linear.rows, 129);
    QCOMPARE(w.paletteIndex(), 1);
    QCOMPARE(w.lightReadout(), QString("105 / 0"));
    // No OpenGL is needed until the surface tab is shown.
    QVERIFY(!w.surfaceChart()->hasGraph());

    // C1H is deleted first, so finding it afterwards proves that placing the cursor published it.
    Workspace1D().DeleteSpectre("C1H");
    w.PlaceContourCursor(1, QPointF(20, 30));
    w.PlaceContourCursor(2, QPointF(60, 90));
    QCOMPARE(w.cursorPosition(1), QPointF(20, 30));
    // Two cursors give horizontal and vertical cuts for each cursor, plus PH and PV.
    for (const char *n : {"C1H", "C1V", "C2H", "C2V", "PH", "PV"})
      QVERIFY2(Workspace1D().find(n), n);
    QCOMPARE(Workspace1D().find("C1H")->nx(), 128);
    // Checks that the box sum between the two cursors is shown and is not zero.
    QVERIFY(w.sumsText().contains("somme Box: "));
    QVERIFY(!w.sumsText().contains("somme Box: 0;"));

    // A cursor beyond the image publishes no cut.
    Workspace1D().DeleteSpectre("C2H");
    w.PlaceContourCursor(2, QPointF(500, 90));
    QVERIFY(!Workspace1D().find("C2H"));

    // A Shift click (one sample) makes no "CS" and moves no cursor.
    Workspace1D().DeleteSpectre("CS");
    // A section made of a single sample is treated as a click rather than a drag.
    w.CrossSectionEnded({SectionSample{1, 1, 1, 0}}, QPointF(7, 7));
    QVERIFY(!Workspace1D().find("CS"));
    QCOMPARE(w.cursorPosition(1), QPointF(20, 30));
  }

  void contourMouseZoomsCutsAndPlacesCursors() {
    TGraph2D3DForm w;
    w.show();
    // Mouse positions only make sense once the window is exposed and the map has its real
    // on-screen rectangle.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ContourView *c = w.contour();
    const QRectF map = c->mapRect();
    QVERIFY(map.width() > 100 && map.height() > 100);
    // The two points are 80 px apart across and 30 px apart down, so a section sampled once per
    // pixel has int(hypot(80, 30)) = int(85.44) = 85 points.
    const QPoint a = map.center().toPoint() - QPoint(40, 0);
    const QPoint b = map.center().toPoint() + QPoint(40, 30);

    // Shift drag: a cross-section "CS" sampled once per pixel, and cursor 1 at its end.
    Workspace1D().DeleteSpectre("CS");
    QTest::mousePress(c, Qt::LeftButton, Qt::ShiftModifier, a);
    QTest::mouseMove(c, b);
    QTest::mouseRelease(c, Qt::LeftButton, Qt::ShiftModifier, b);
    const spectre *cs = Workspace1D().find("CS");
    QVERIFY(cs);
    QCOMPARE(cs->nx(), static_cast<int>(std::hypot(80.0, 30.0)));
    const QPointF end = c->toData(b);
    // Cursors are compared in data coordinates, converted through toData, with a small tolerance.
    QVERIFY(std::fabs(w.cursorPosition(1).x() - end.x()) < 1e-3);

    // Right click: cursor 2.
    QTest::mouseClick(c, Qt::RightButton, Qt::NoModifier, a);
    QVERIFY(std::fabs(w.cursorPosition(2).x() - c->toData(a).x()) < 1e-3);

    // Ctrl drag zooms into the box, a Ctrl click shows the whole map again.
    const QRectF whole = c->dataWindow();
    QTest::mousePress(c, Qt::LeftButton, Qt::ControlModifier, a);
    QTest::mouseMove(c, b);
    QTest::mouseRelease(c, Qt::LeftButton, Qt::ControlModifier, b);
    // Zooming to a box 80 px wide on a map wider than 100 px must at least halve the visible data
    // width.
    QVERIFY(c->dataWindow().width() < whole.width() / 2);
    QTest::mouseClick(c, Qt::LeftButton, Qt::ControlModifier, a);
    // Ctrl click restores exactly the data window seen before the zoom.
    QCOMPARE(c->dataWindow(), whole);
  }

  void surfaceWindowExtractsAndCuts() {
    TGraph2D3DForm w;
    // The cursors sit at fractional positions; the extracted ACUP_e comes out 5 x 6 and is added
    // to the chooser.
    w.setCursorPosition(1, QPointF(2.4, 3.6));
    w.setCursorPosition(2, QPointF(5.2, 7.9));
    w.ExtractSelection();
    const spectre *e = Workspace2D().find("ACUP_e");
    QVERIFY(e);
    QCOMPARE(e->nx(), 5);
    QCOMPARE(e->ny(), 6);
    QVERIFY(w.chooser()->findText("ACUP_e") >= 0);

    // CircularCut publishes CC with 360 points, and CalculateCircularSum publishes SC.
    w.CircularCut();
    const spectre *cc = Workspace1D().find("CC");
    QVERIFY(cc);
    QCOMPARE(cc->nx(), 360);
    w.CalculateCircularSum();
    QVERIFY(Workspace1D().find("SC"));
  }

  void surfaceWindowLightAndAspect() {
    TGraph2D3DForm w;
    // Each turn moves the azimuth by 5 degrees: 105 + 51 * 5 = 360 wraps to 0, and one step back
    // gives 355.
    for (int k = 0; k < 51; ++k)
      w.TurnLight(true); // 105 + 255 = 360 -> 0
    QCOMPARE(w.lightAzimuth(), 0);
    w.TurnLight(false);
    QCOMPARE(w.lightAzimuth(), 355);
    // Tilting past the top stops the elevation at 90 instead of wrapping.
    for (int k = 0; k < 30; ++k)
      w.TiltLight(true);
    QCOMPARE(w.lightElevation(), 90);
    QCOMPARE(w.lightReadout(), QString("355 / 90"));
    // Here the aspect factor is a tenth of the slider value: 110 gives 11.
    w.aspectSlider()->setValue(110);
    QCOMPARE(w.aspectFactor(), 11.0);
  }

  void surfaceWindowMasksFollowItsCursors() {
    TGraph2D3DForm w;
    MaskToolsTab *masks = w.maskTools();
    // The mask tab starts with the name Masque1 and its check box ticked.
    QCOMPARE(masks->nomMaskEdit()->text(), QString("Masque1"));
    QVERIFY(masks->checkBoxMasks()->isChecked());
    // Placing a cursor shows both cursors in the parameter boxes.
    w.PlaceContourCursor(1, QPointF(10, 10));
    w.PlaceContourCursor(2, QPointF(30, 30));
    QCOMPARE(masks->paramBox(3)->text(), QString("30"));
    // The first mask under a name is stored as is, with no "_Z" copy.
    masks->setMaskButton()->click();
    QVERIFY(Workspace2D().find("Masque1"));
    QVERIFY(!Workspace2D().find("Masque1_Z"));

    // The same name again: the old mask is kept as "_Z", the new one is the product.
    w.setCursorPosition(1, QPointF(20, 20));
    w.setCursorPosition(2, QPointF(40, 40));
    masks->setMaskButton()->click();
    const spectre *old = Workspace2D().find("Masque1_Z");
    const spectre *now = Workspace2D().find("Masque1");
    QVERIFY(old && now);
    // The old mask covers the box 10..30 and the new box is 20..40, so their product is 1 only
    // where both overlap: (25,25) is 1, while (15,15) and (35,35) are 0.
    QCOMPARE(old->at(15, 15).val, 1.0);
    QCOMPARE(now->at(15, 15).val, 0.0);
    QCOMPARE(now->at(25, 25).val, 1.0);
    QCOMPARE(now->at(35, 35).val, 0.0);
  }

  void rotationAndRawSaveWorkOnTheShownImage() {
    // A 4 x 2 image turned by 90 degrees is 2 x 4.
    spectlist &ws = Workspace2D();
    // The values 10 * i + j make every cell distinct, so both the rotated shape and the file order
    // can be read from them.
    spectre *r = ws.slot(ws.NewSpectre("R", 4, 2, 1));
    QVERIFY(r);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 2; ++j) {
        r->at(i, j).x = i;
        r->at(i, j).y = j;
        r->at(i, j).val = 10 * i + j;
      }
    r->at(3, 1).val = -2.5; // halves go to the even neighbour
    TGraph2D3DForm w;
    // The menu paths are looked up by their visible captions.
    QVERIFY(w.menuAction("Operation/Rotation"));
    QVERIFY(w.menuAction("Save/Save to binary (signed 32 bits)"));
    w.chooser()->setEditText("R");
    w.LoadSpectrum("R");
    w.rotationAngleBox()->setText("90");
    w.RotateMap();
    const spectre *turned = ws.find("R_r");
    QVERIFY(turned);
    QCOMPARE(turned->nx(), 2);
    QCOMPARE(turned->ny(), 4);
    QVERIFY(w.chooser()->findText("R_r") >= 0);
    // Rotation publishes R_r and lists it in the chooser, but the window keeps showing R.
    QCOMPARE(w.shownName(), QString("R"));

    // Column by column (i outer), little-endian signed 32-bit integers.
    const QString file = dir_.filePath("r.bin");
    w.SaveToBinary(file);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // Eight cells of four bytes each.
    QCOMPARE(bytes.size(), 8 * 4);
    // Assembles four bytes, low byte first, into a signed 32-bit value; the top byte is widened
    // before shifting so bit 31 is set without overflow.
    auto word = [&](int n) {
      const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData()) + 4 * n;
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (b[1] << 8) |
                                       (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    };
    // With i outer, cell (i, j) is word 2 * i + j: (0,1) is word 1, (1,0) is word 2 and (3,1) is
    // word 7, where -2.5 is stored as -2.
    QCOMPARE(word(1), 1);  // (0, 1)
    QCOMPARE(word(2), 10); // (1, 0)
    QCOMPARE(word(7), -2); // (3, 1)
  }

  void getReadsTheFirstFileInAlphabeticalOrder() {
    spectre s;
    s.nom = "x";
    s.ResetGrid(3, 2, 1);
    s.at(2, 1).val = 42;
    // Both a177.2D and b77.nxs contain "77". The Nexus file is deliberately not valid, so the test
    // can only pass if the alphabetically first match, a177.2D, is the one read.
    SaveSpectreFile(s, dir_.filePath("a177.2D").toStdString());
    QFile junk(dir_.filePath("b77.nxs"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a nexus file");
    junk.close();
    TGraph2D3DForm w;
    w.setWorkingDirectory(dir_.path());
    w.fileNumberBox()->setText("77");
    w.GetByNumber();
    QCOMPARE(w.shownName(), QString("a177"));
    QCOMPARE(Workspace2D().find("a177")->at(2, 1).val, 42.0);
    QCOMPARE(w.surface()->linear.rows, 4);
    // The file type button cycles through the readers.
    QStringList seen;
    // Four clicks return to ".2D", so the type button starts on the .2D reader and cycles through
    // four readers.
    for (int k = 0; k < 4; ++k) {
      w.fileTypeButton()->click();
      seen << w.fileTypeButton()->text();
    }
    QCOMPARE(seen, (QStringList{".nxs", ".datVORX", ".datSOLK", ".2D"}));
  }

  // ------------------------------------------------------------ reading the windows

  void coloursScaleLabelsAndZBoxesShowWholeDistinctNumbers() {
    // Values run from 3.51904e-42 at i = 0 or j = 0 to 3.51904e-42 + 8.3e-41 = 8.651904e-41 at
    // (39, 29), which the legend shows as 8.65e-41.
    image("TINY", 40, 30, [](int i, int j) { return 3.51904e-42 + 8.3e-41 * i * j / (39.0 * 29); });
    TGraph2D3DForm w;
    w.chooser()->setEditText("TINY");
    w.LoadSpectrum("TINY");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *zmin = w.findChild<QLineEdit *>("ZminBox");
    QVERIFY(zmin);
    QCOMPARE(zmin->text(), QString("3.51904e-42"));
    // The cursor at 0 shows the start of the number, and the text must fit inside the box with a
    // few pixels to spare.
    QCOMPARE(zmin->cursorPosition(), 0);
    QVERIFY(zmin->fontMetrics().horizontalAdvance(zmin->text()) < zmin->width() - 4);

    // Checks legend labels: the first and last texts are given, every label fits between the bar's
    // right edge plus 5 px and the widget's edge, neighbours differ, and the gap between
    // neighbouring positions, scaled by the bar height, is at least one text line.
    auto check = [](const ColourScale &scale, const QRect &bar, int rightEdge,
                    const QFontMetrics &fm, const QString &first, const QString &last) {
      const auto labels = LegendLabels(scale, bar.height(), fm);
      QVERIFY(labels.size() >= 2);
      QCOMPARE(labels.front().text, first);
      QCOMPARE(labels.back().text, last);
      for (std::size_t k = 0; k < labels.size(); ++k) {
        QVERIFY2(bar.right() + 5 + fm.horizontalAdvance(labels[k].text) <= rightEdge,
                 qPrintable(labels[k].text + " is clipped"));
        if (k > 0) {
          QVERIFY(labels[k].text != labels[k - 1].text);
          QVERIFY2((labels[k].at - labels[k - 1].at) * bar.height() >= fm.height(),
                   qPrintable(labels[k].text + " overprints its neighbour"));
        }
      }
    };
    ContourView *c = w.contour();
    check(c->scale(), c->legendBar(), c->width(), c->fontMetrics(), "3.52e-42", "8.65e-41");
    // The map must end at least a text line's height left of the legend bar.
    QVERIFY(c->mapRect().right() < c->legendBar().left() - c->fontMetrics().height());

    // The volume window's legend, for a range 0.00319 .. 0.989.
    spectlist &ws3 = Workspace3D();
    // Values grow with i + j + k, from 0.00319 at (0,0,0) to 0.989 at (3,3,3), where i + j + k =
    // 9.
    spectre &v = *ws3.slot(ws3.NewSpectre("RANGE", 4, 4, 4));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) {
          v.at(i, j, k).x = i;
          v.at(i, j, k).y = j;
          v.at(i, j, k).z = k;
          v.at(i, j, k).val = 0.00319 + (0.989 - 0.00319) * (i + j + k) / 9.0;
        }
    TGraph4DForm g;
    g.chooser3D()->setEditText("RANGE");
    g.LoadSpectrum3D("RANGE");
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // Tab 2 is the volume view, whose legend is measured here.
    g.viewTabs()->setCurrentIndex(2);
    QApplication::processEvents();
    QWidget *legend = g.volumeChart()->legend();
    const QFontMetrics fm = legend->fontMetrics();
    // Rebuilds the legend bar's rectangle from the legend's font: 30 px from the top, 20 px from
    // the bottom and 8 px wide.
    const QRect bar(fm.height() + 8, 30, 8, legend->height() - 50);
    check(g.volumeChart()->scale(), bar, legend->width(), fm, "0.00319", "0.989");
  }

  void windowsShowEveryControlWholeAtTheirStartSize() {
    TGraph2D3DForm s;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    // The surface window must open at exactly 495 x 670; the volume window only has to keep its
    // own start size when shown.
    QCOMPARE(s.size(), QSize(495, 670));
    checkEveryControlFits(s);
    TGraph4DForm v;
    const QSize start = v.size();
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QCOMPARE(v.size(), start);
    checkEveryControlFits(v);
  }

  // ------------------------------------------------------------ big images

  void surfaceMeshIsBoundedWhileCursorsReadEveryPoint() {
    // A 1500 x 1200 image with a single-pixel spike.
    image("BIG", 1500, 1200,
          [](int i, int j) { return i == 777 && j == 333 ? 1e6 : 1.0 + (i + j) % 7; });
    // The spike at (777, 333) would be lost if the surface mesh were thinned by averaging or plain
    // skipping, so it tests that the thinning keeps peaks.
    TGraph2D3DForm w;
    w.chooser()->setEditText("BIG");
    w.LoadSpectrum("BIG");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.viewTabs()->setCurrentIndex(1);
    QApplication::processEvents();
    const SurfaceMatrix &mesh = w.surfaceChart()->mesh();
    const int limit = w.surfaceChart()->meshLimit();
    // The drawn mesh is capped at 512 cells per side at most, while the window's own data keeps
    // all 1500 x 1200 points.
    QVERIFY(limit <= 512);
    QVERIFY(mesh.nx() >= 2 && mesh.nx() <= limit);
    QVERIFY(mesh.ny() >= 2 && mesh.ny() <= limit);
    // The spike keeps its height in the mesh.
    QCOMPARE(*std::max_element(mesh.cells.begin(), mesh.cells.end()), 1e6f);
    // The window's data and cursors are those of every point.
    QCOMPARE(w.surface()->linear.rows, 1501);
    Workspace1D().DeleteSpectre("C1H");
    w.PlaceContourCursor(1, QPointF(777, 333));
    const spectre *cut = Workspace1D().find("C1H");
    QVERIFY(cut);
    QCOMPARE(cut->nx(), 1500);
    QCOMPARE(cut->at(777).val, 1e6);
    // The cut keeps its unthinned neighbour as well: (776 + 333) % 7 = 1109 % 7 = 3, so the value
    // is 4.
    QCOMPARE(cut->at(776).val, 1.0 + (776 + 333) % 7);
  }

  // ------------------------------------------------------------ volume orientation

  // A 20 x 30 x 40 volume, 0 everywhere but a blob around (5, 22, 34).
  static void asymmetricVolume() {
    // Three different sizes and an off-centre blob make any swapped or mirrored axis visible in
    // the checks below.
    spectlist &ws = Workspace3D();
    spectre &v = *ws.slot(ws.NewSpectre("BLOB", 20, 30, 40));
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 30; ++j)
        for (int k = 0; k < 40; ++k) {
          specpoint &p = v.at(i, j, k);
          p.x = i;
          p.y = j;
          p.z = k;
          const double r2 = (i - 5) * (i - 5) + (j - 22) * (j - 22) + (k - 34) * (k - 34);
          // Keeps points with squared distance up to 6 from (5, 22, 34), a radius of about 2.45.
          p.val = r2 <= 6 ? 1 : 0;
        }
  }

  void volumeTextureHoldsTheBlobWhereTheGraphDrawsItsCoordinates() {
    asymmetricVolume();
    TGraph4DForm w;
    w.chooser3D()->setEditText("BLOB");
    w.LoadSpectrum3D("BLOB");
    w.Reset3D();
    ColourScale scale;
    scale.lo = 0;
    scale.hi = 1;
    VolumeScene scene;
    scene.corner1 = w.point(0);
    scene.corner2 = w.point(1);
    scene.cut = {5, 22, 34};
    scene.cutStyle = 4;
    // BuildVolumeTexture is called directly, with a 0..1 scale and the window's corners, outside
    // any rendering.
    const VolumeTexture t = BuildVolumeTexture(w.volume()->linear, scale, scene);
    // The texture is nx by nz by ny, that is 20 x 40 x 30: the data's k axis becomes texture
    // height and j becomes depth.
    QCOMPARE((std::array<int, 3>{t.width, t.height, t.depth}), (std::array<int, 3>{20, 40, 30}));
    // The graph draws row 0 at the top of the third axis: k = 34 is row 5.
    QCOMPARE(int(t.at(5, 40 - 1 - 34, 22)), 255);
    QCOMPARE(int(t.at(5, 34, 22)), 1);
    // The cut (5, 22, 34) lands on slices 5, 40 - 1 - 34 = 5 and 22.
    QCOMPARE(t.slices, (std::array<int, 3>{5, 5, 22}));
  }

  // Renders the volume window's graph with the blob and, separately, a marker
  // point at the blob's coordinates: both must land on the same pixels.
  void volumeDrawsTheBlobAtItsCoordinates() {
    asymmetricVolume();
    TGraph4DForm w;
    w.chooser3D()->setEditText("BLOB");
    w.LoadSpectrum3D("BLOB");
    w.Reset3D();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.viewTabs()->setCurrentIndex(2);
    QApplication::processEvents();
    VolumeChart *chart = w.volumeChart();
    // Without OpenGL no graph exists and nothing can be rendered.
    if (!chart->hasGraph())
      QSKIP("no OpenGL here: the volume view cannot be drawn");
    // Returns the mean position of the pixels the predicate accepts, or (-1, -1) when none match.
    auto centre = [](const QImage &img, auto isInk) {
      double sx = 0, sy = 0;
      int n = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (isInk(img.pixel(x, y))) {
            sx += x;
            sy += y;
            ++n;
          }
      return n > 0 ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
    };
    // A pixel counts as red or green when that channel exceeds 90 and is more than twice each of
    // the other two.
    auto red = [](QRgb c) {
      return qRed(c) > 90 && qRed(c) > 2 * qGreen(c) && qRed(c) > 2 * qBlue(c);
    };
    auto green = [](QRgb c) {
      return qGreen(c) > 90 && qGreen(c) > 2 * qRed(c) && qGreen(c) > 2 * qBlue(c);
    };
    auto *marker = new QScatter3DSeries;
    marker->setBaseColor(Qt::green);
    marker->setItemSize(0.08f);
    marker->setMesh(QAbstract3DSeries::MeshCube);
    // The marker is given as (i, k, j) to match the texture's axes: the blob's k = 34 goes on the
    // graph's second axis.
    marker->dataProxy()->addItem(QScatterDataItem(QVector3D(5, 34, 22)));
    chart->graph()->addSeries(marker);
    // Cut style, iso flag: the whole volume, the cut through the blob, the iso-surface.
    const std::tuple<int, bool, const char *> modes[] = {
        {0, false, "volume"}, {3, false, "cut along (Oz)"}, {0, true, "iso-surface"}};
    for (auto [style, iso, what] : modes)
      for (auto [turn, tilt] : {std::pair{45, 20}, std::pair{-60, 50}}) {
        w.turnBar()->setValue(turn);
        w.tiltBar()->setValue(tilt);
        w.cutStyleBox()->setCurrentIndex(style);
        w.isoValueBox()->setText("0.5");
        w.isoBox()->setChecked(iso);
        w.setPoint(2, {5, 22, 34});
        w.repaintVolume();
        // flush brings the chart up to date with the settings just made before the graph is
        // inspected.
        chart->flush();
        marker->setVisible(true);
        const auto items = chart->graph()->customItems();
        // The volume is expected to be the graph's only custom item; it is hidden so that only the
        // marker is drawn.
        QCOMPARE(items.size(), 1);
        items.front()->setVisible(false);
        const QPointF at = centre(chart->graph()->renderToImage(0, QSize(400, 400)), green);
        marker->setVisible(false);
        items.front()->setVisible(true);
        const QPointF blob = centre(chart->graph()->renderToImage(0, QSize(400, 400)), red);
        QVERIFY2(at.x() >= 0 && blob.x() >= 0, what);
        // The blob's drawn centre and the marker's centre must lie within 25 px of each other in a
        // 400 x 400 image.
        QVERIFY2(QLineF(at, blob).length() < 25,
                 qPrintable(QString("%1 at %2/%3: blob at (%4, %5), its coordinates at (%6, %7)")
                                .arg(what)
                                .arg(turn)
                                .arg(tilt)
                                .arg(blob.x())
                                .arg(blob.y())
                                .arg(at.x())
                                .arg(at.y())));
      }
  }

  // ------------------------------------------------------------ Graph4D

  void volumeWindowStartsOnData3D() {
    TGraph4DForm w;
    QCOMPARE(w.windowTitle(), QString("Graph4D"));
    QCOMPARE(w.viewTabs()->count(), 3);
    // The volume window opens on the seeded data3D with a 64-point first axis, hence 65 in n1.
    QCOMPARE(w.chooser3D()->currentText(), QString("data3D"));
    QVERIFY(w.volume());
    QCOMPARE(w.volume()->linear.n1, 65);
    // The range is that of the spectrum loaded last: the volume.
    QCOMPARE(w.dataRange().hi, w.volume()->range.hi);
    QVERIFY(w.dataRange().hi < 2.01);
    QCOMPARE(w.paletteIndex(), 2);
    // The image tools of the surface window come along.
    QVERIFY(w.maskTools());
    QVERIFY(w.menuAction("Operation/Rotation"));
    QVERIFY(w.menuAction("Save/Save to binary (signed 32 bits)"));
  }

  void volumeWindowProjectsIntegratesExtracts() {
    TGraph4DForm w;
    w.Reset3D();
    // Reset3D puts the corners at 0 and 63 and point 2 midway at 31.5; stepper 0 drives point 2's
    // x.
    QCOMPARE(w.point(0), (std::array<double, 3>{0, 0, 0}));
    QCOMPARE(w.point(1), (std::array<double, 3>{63, 63, 63}));
    QCOMPARE(w.point(2), (std::array<double, 3>{31.5, 31.5, 31.5}));
    w.stepper(0)->setValue(5);
    QCOMPARE(w.point(2)[0], 5.0);

    w.setPoint(0, {0, 0, 31});
    w.setAxes(0, 1);
    // Projecting over axes 0 and 1 publishes data3D_p and switches the display to it.
    w.ProjectButtonClick();
    const spectre *p = Workspace2D().find("data3D_p");
    QVERIFY(p);
    QCOMPARE(p->at(32, 32).val, 2.0);
    QCOMPARE(w.shownName(), QString("data3D_p"));

    w.chooser()->setEditText("ACUP");
    w.LoadSpectrum("ACUP");
    w.setPoint(0, {0, 0, 10});
    w.setPoint(1, {0, 0, 9});
    // Integrating into the loaded ACUP replaces it under the same name, with a 64-wide grid and 0
    // at its centre, and the surface follows.
    w.IntegrateButtonClick();
    const spectre *acup = Workspace2D().find("ACUP");
    QCOMPARE(acup->nx(), 64);
    QCOMPARE(acup->at(32, 32).val, 0.0);
    QCOMPARE(w.surface()->linear.rows, 65);

    w.setPoint(0, {20, 20, 20});
    w.setPoint(1, {10, 10, 10});
    // The corners may be given in either order: 10..20 gives 20 - 10 + 1 = 11 points starting at x
    // = 10.
    w.Extract3DbuttonClick();
    const spectre *e = Workspace3D().find("data3D_e");
    QVERIFY(e);
    QCOMPARE(e->nx(), 11);
    QCOMPARE(e->at(0, 0, 0).x, 10.0);
  }
};

// QTEST_MAIN provides main with a QApplication, which the widgets need. The moc include follows
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SurfaceWindowsTest)
#include "surface_windows_test.moc"
