/*
 * Tests the KSL reading options form, whose spin boxes edit the one shared options object returned
 * by KslReadingOptions(). Because every form writes into that same instance, init resets it to a
 * default KslOptions before each test. The cases check the defaults shown, that ImageSize reaches
 * both maxima only on Enter, that the other spin boxes write through at once, and that the main
 * window creates the form minimised at startup.
 */
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTest>

#include "app/ksl_options_form.h"
#include "app/main_window.h"
#include "io/instrument_files.h"

using dravone::KslReadingOptions;
using dravone::gui::TLectureKSLoptionsForm;

class KslOptionsFormTest : public QObject {
  Q_OBJECT
private slots:
  // KslReadingOptions() yields an assignable object, so this assignment restores the defaults that
  // showsDefaults expects.
  void init() { KslReadingOptions() = dravone::KslOptions{}; }

  void showsDefaults() {
    TLectureKSLoptionsForm form;
    QCOMPARE(form.windowTitle(), QString("Lecture KSL options"));
    // Object name and expected initial value for each spin box; QVERIFY2 names the box that is
    // absent.
    const std::pair<const char*, int> fields[] = {
        {"xminImageKSL", 1}, {"XmaxImageKSL", 2300},    {"YminImageKSL", 1},
        {"YmaxImageKSL", 2300}, {"SamplingImageKSL", 4}, {"ImageSize", 2300}};
    for (const auto& [name, value] : fields) {
      auto* spin = form.findChild<QSpinBox*>(name);
      QVERIFY2(spin, name);
      QCOMPARE(spin->value(), value);
    }
  }

  // Typing 1600 over the selected text changes nothing by itself. Return commits it to both
  // maximum boxes and to imageSize, xmax and ymax in the shared options.
  void enterInImageSizeCopiesItToBothMaxima() {
    TLectureKSLoptionsForm form;
    form.ImageSize->selectAll();
    QTest::keyClicks(form.ImageSize, "1600");
    QCOMPARE(form.XmaxImageKSL->value(), 2300); // not before Enter
    QTest::keyClick(form.ImageSize, Qt::Key_Return);
    QCOMPARE(form.XmaxImageKSL->value(), 1600);
    QCOMPARE(form.YmaxImageKSL->value(), 1600);
    QCOMPARE(KslReadingOptions().imageSize, 1600);
    QCOMPARE(KslReadingOptions().xmax, 1600);
    QCOMPARE(KslReadingOptions().ymax, 1600);
  }

  // Setting a value writes it to the options at once, without Enter.
  void editsTheOptionsTheReaderUses() {
    TLectureKSLoptionsForm form;
    form.SamplingImageKSL->setValue(2);
    form.xminImageKSL->setValue(11);
    form.YminImageKSL->setValue(12);
    QCOMPARE(KslReadingOptions().sampling, 2);
    QCOMPARE(KslReadingOptions().xmin, 11);
    QCOMPARE(KslReadingOptions().ymin, 12);
  }

  void createdMinimisedAtStartUp() {
    dravone::gui::Tprincipalform main;
    main.createStartupWindows();
    QMdiSubWindow* sub = main.singleWindow("KSL options");
    QVERIFY(sub);
    QVERIFY(qobject_cast<TLectureKSLoptionsForm*>(sub->widget()));
    // Tests the minimised flag bit, since other state bits may be set with it.
    QVERIFY(sub->windowState() & Qt::WindowMinimized);
  }
};

QTEST_MAIN(KslOptionsFormTest)
#include "ksl_options_form_test.moc"
