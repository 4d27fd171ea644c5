#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "io/native_files.h"
#include "model/seeding.h"
#include "model/spectlist.h"
#include "plots/graph2d3d_form.h"
#include "plots/graph2d_tools_panel.h"
#include "plots/graph4d_form.h"
#include "plots/image_view_form.h"

using namespace dravone;
using namespace dravone::gui;

class SurfaceWindowsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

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

private slots:
  void init() {
    for (spectlist *ws : {&Workspace1D(), &Workspace2D(), &Workspace3D()})
      ws->clear();
    SeedWorkspaces();
  }

  // ------------------------------------------------------------ image viewer

  void viewerConvertsPicturesIntoSpectra() {
    TImageViewForm v;
    QVERIFY(v.windowTitle().contains("Dravone"));
    QVERIFY(!v.propertiesAction()->isEnabled());
    QVERIFY(v.LoadPicture(picture("bw.png", 2, 1, {qRgb(0, 0, 255), qRgb(255, 255, 255)})));
    QVERIFY(v.propertiesAction()->isEnabled());
    QCOMPARE(v.statusText(1), QString("2 x 1"));
    QVERIFY(v.statusText(2).startsWith("load time: "));
    v.nameBox()->setEditText("PIC");
    v.MoveTo();
    const spectre *s = Workspace2D().find("PIC");
    QVERIFY(s);
    QCOMPARE(s->at(0, 0).val, 0.0);
    QCOMPARE(s->at(1, 0).val, 65535.0);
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
    v.widthBox()->stepBy(1); // 400 -> 405
    QCOMPARE(v.heightBox()->value(), 304);
    // Typing a size does not move the other one.
    v.widthBox()->setValue(100);
    QCOMPARE(v.heightBox()->value(), 304);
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
    QCOMPARE(back.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    QCOMPARE(back.pixel(1, 1) & 0xFFFFFF, 0xC86432u);
  }

  void viewerShowsOnlyTheFirstDroppedFile() {
    TImageViewForm v;
    const QString first = picture("one.png", 4, 3, {});
    const QString second = picture("two.png", 7, 5, {});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    v.show();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &drop);
    QCOMPARE(v.picture().size(), QSize(4, 3));
    QCOMPARE(v.fileName(), first);
  }

  // ------------------------------------------------------------ Graph2D3D

  void surfaceWindowShowsAcupAndPublishesCursors() {
    TGraph2D3DForm w;
    QCOMPARE(w.windowTitle(), QString("Graph2D3D"));
    QCOMPARE(w.shownName(), QString("ACUP"));
    QVERIFY(w.surface());
    QCOMPARE(w.surface()->linear.rows, 129);
    QCOMPARE(w.paletteIndex(), 1);
    QCOMPARE(w.lightReadout(), QString("105 / 0"));
    // No OpenGL is needed until the surface tab is shown.
    QVERIFY(!w.surfaceChart()->hasGraph());

    Workspace1D().DeleteSpectre("C1H");
    w.PlaceContourCursor(1, QPointF(20, 30));
    w.PlaceContourCursor(2, QPointF(60, 90));
    QCOMPARE(w.cursorPosition(1), QPointF(20, 30));
    for (const char *n : {"C1H", "C1V", "C2H", "C2V", "PH", "PV"})
      QVERIFY2(Workspace1D().find(n), n);
    QCOMPARE(Workspace1D().find("C1H")->nx(), 128);
    QVERIFY(w.sumsText().contains("somme Box: "));
    QVERIFY(!w.sumsText().contains("somme Box: 0;"));

    // A cursor beyond the image publishes no cut.
    Workspace1D().DeleteSpectre("C2H");
    w.PlaceContourCursor(2, QPointF(500, 90));
    QVERIFY(!Workspace1D().find("C2H"));

    // A Shift click (one sample) makes no "CS" and moves no cursor.
    Workspace1D().DeleteSpectre("CS");
    w.CrossSectionEnded({SectionSample{1, 1, 1, 0}}, QPointF(7, 7));
    QVERIFY(!Workspace1D().find("CS"));
    QCOMPARE(w.cursorPosition(1), QPointF(20, 30));
  }

  void contourMouseZoomsCutsAndPlacesCursors() {
    TGraph2D3DForm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ContourView *c = w.contour();
    const QRectF map = c->mapRect();
    QVERIFY(map.width() > 100 && map.height() > 100);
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
    QVERIFY(std::fabs(w.cursorPosition(1).x() - end.x()) < 1e-3);

    // Right click: cursor 2.
    QTest::mouseClick(c, Qt::RightButton, Qt::NoModifier, a);
    QVERIFY(std::fabs(w.cursorPosition(2).x() - c->toData(a).x()) < 1e-3);

    // Ctrl drag zooms into the box, a Ctrl click shows the whole map again.
    const QRectF whole = c->dataWindow();
    QTest::mousePress(c, Qt::LeftButton, Qt::ControlModifier, a);
    QTest::mouseMove(c, b);
    QTest::mouseRelease(c, Qt::LeftButton, Qt::ControlModifier, b);
    QVERIFY(c->dataWindow().width() < whole.width() / 2);
    QTest::mouseClick(c, Qt::LeftButton, Qt::ControlModifier, a);
    QCOMPARE(c->dataWindow(), whole);
  }

  void surfaceWindowExtractsAndCuts() {
    TGraph2D3DForm w;
    w.setCursorPosition(1, QPointF(2.4, 3.6));
    w.setCursorPosition(2, QPointF(5.2, 7.9));
    w.ExtractSelection();
    const spectre *e = Workspace2D().find("ACUP_e");
    QVERIFY(e);
    QCOMPARE(e->nx(), 5);
    QCOMPARE(e->ny(), 6);
    QVERIFY(w.chooser()->findText("ACUP_e") >= 0);

    w.CircularCut();
    const spectre *cc = Workspace1D().find("CC");
    QVERIFY(cc);
    QCOMPARE(cc->nx(), 360);
    w.CalculateCircularSum();
    QVERIFY(Workspace1D().find("SC"));
  }

  void surfaceWindowLightAndAspect() {
    TGraph2D3DForm w;
    for (int k = 0; k < 51; ++k)
      w.TurnLight(true); // 105 + 255 = 360 -> 0
    QCOMPARE(w.lightAzimuth(), 0);
    w.TurnLight(false);
    QCOMPARE(w.lightAzimuth(), 355);
    for (int k = 0; k < 30; ++k)
      w.TiltLight(true);
    QCOMPARE(w.lightElevation(), 90);
    QCOMPARE(w.lightReadout(), QString("355 / 90"));
    w.aspectSlider()->setValue(110);
    QCOMPARE(w.aspectFactor(), 11.0);
  }

  void surfaceWindowMasksFollowItsCursors() {
    TGraph2D3DForm w;
    MaskToolsTab *masks = w.maskTools();
    QCOMPARE(masks->nomMaskEdit()->text(), QString("Masque1"));
    QVERIFY(masks->checkBoxMasks()->isChecked());
    // Placing a cursor shows both cursors in the parameter boxes.
    w.PlaceContourCursor(1, QPointF(10, 10));
    w.PlaceContourCursor(2, QPointF(30, 30));
    QCOMPARE(masks->paramBox(3)->text(), QString("30"));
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
    QCOMPARE(old->at(15, 15).val, 1.0);
    QCOMPARE(now->at(15, 15).val, 0.0);
    QCOMPARE(now->at(25, 25).val, 1.0);
    QCOMPARE(now->at(35, 35).val, 0.0);
  }

  void rotationAndRawSaveWorkOnTheShownImage() {
    // A 4 x 2 image turned by 90 degrees is 2 x 4.
    spectlist &ws = Workspace2D();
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
    QCOMPARE(w.shownName(), QString("R"));

    // Column by column (i outer), little-endian signed 32-bit integers.
    const QString file = dir_.filePath("r.bin");
    w.SaveToBinary(file);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QCOMPARE(bytes.size(), 8 * 4);
    auto word = [&](int n) {
      const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData()) + 4 * n;
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (b[1] << 8) |
                                       (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    };
    QCOMPARE(word(1), 1);  // (0, 1)
    QCOMPARE(word(2), 10); // (1, 0)
    QCOMPARE(word(7), -2); // (3, 1)
  }

  void getReadsTheFirstFileInAlphabeticalOrder() {
    spectre s;
    s.nom = "x";
    s.ResetGrid(3, 2, 1);
    s.at(2, 1).val = 42;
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
    for (int k = 0; k < 4; ++k) {
      w.fileTypeButton()->click();
      seen << w.fileTypeButton()->text();
    }
    QCOMPARE(seen, (QStringList{".nxs", ".datVORX", ".datSOLK", ".2D"}));
  }

  // ------------------------------------------------------------ Graph4D

  void volumeWindowStartsOnData3D() {
    TGraph4DForm w;
    QCOMPARE(w.windowTitle(), QString("Graph4D"));
    QCOMPARE(w.viewTabs()->count(), 3);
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
    QCOMPARE(w.point(0), (std::array<double, 3>{0, 0, 0}));
    QCOMPARE(w.point(1), (std::array<double, 3>{63, 63, 63}));
    QCOMPARE(w.point(2), (std::array<double, 3>{31.5, 31.5, 31.5}));
    w.stepper(0)->setValue(5);
    QCOMPARE(w.point(2)[0], 5.0);

    w.setPoint(0, {0, 0, 31});
    w.setAxes(0, 1);
    w.ProjectButtonClick();
    const spectre *p = Workspace2D().find("data3D_p");
    QVERIFY(p);
    QCOMPARE(p->at(32, 32).val, 2.0);
    QCOMPARE(w.shownName(), QString("data3D_p"));

    w.chooser()->setEditText("ACUP");
    w.LoadSpectrum("ACUP");
    w.setPoint(0, {0, 0, 10});
    w.setPoint(1, {0, 0, 9});
    w.IntegrateButtonClick();
    const spectre *acup = Workspace2D().find("ACUP");
    QCOMPARE(acup->nx(), 64);
    QCOMPARE(acup->at(32, 32).val, 0.0);
    QCOMPARE(w.surface()->linear.rows, 65);

    w.setPoint(0, {20, 20, 20});
    w.setPoint(1, {10, 10, 10});
    w.Extract3DbuttonClick();
    const spectre *e = Workspace3D().find("data3D_e");
    QVERIFY(e);
    QCOMPARE(e->nx(), 11);
    QCOMPARE(e->at(0, 0, 0).x, 10.0);
  }
};

QTEST_MAIN(SurfaceWindowsTest)
#include "surface_windows_test.moc"
