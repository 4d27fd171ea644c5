/*
 * Tests TFittingForm, the fitting form, reaching its controls by object name. Before each test a
 * 100-point Gaussian named GAUSS is made and a fresh form is built. Its showMessage member
 * collects texts in a list instead of showing dialogs. After each test the form is destroyed and
 * the 1D and 2D workspaces are cleared. Fits run in the background: startFit and startObjectFit
 * report whether a fit was accepted, waitForFit blocks until it ends, and fitRunning tells whether
 * one is under way. The tests check the status label, the memos, the output spectra and the
 * results held in TheFitState.
 */
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <cmath>

#include "fit/fitting_form.h"
#include "fit/sans_sim.h"
#include "model/spectlist.h"

using dravone::FitModelToJson;
using dravone::Workspace1D;
using dravone::gui::TFittingForm;

class FittingFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFittingForm> form;
  QStringList messages;

  // Looks a control up by object name. A missing one stops the whole run with qFatal instead of
  // dereferencing null.
  template <class T> T *child(const char *name) {
    T *w = form->findChild<T *>(name);
    if (!w)
      qFatal("missing control %s", name);
    return w;
  }
  QString text(const char *memo) { return child<QPlainTextEdit>(memo)->toPlainText(); }
  void setText(const char *memo, const QString &t) { child<QPlainTextEdit>(memo)->setPlainText(t); }
  void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
  // Reads the parameter letters listed in the check list, top to bottom.
  QStringList letters() {
    QStringList l;
    auto *list = child<QListWidget>("CheckListBox1");
    for (int i = 0; i < list->count(); ++i)
      l << list->item(i)->text();
    return l;
  }
  // Whether a line box or a memo line shows `t` whole at its present size.
  static bool showsWhole(const QLineEdit *e, const QString &t) {
    // Room is the width less the frame on both sides, 4 px of inner margins and the text margins.
    // For example, width 100, frame 2 and no text margins leave 92 px.
    const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
    const QMargins m = e->textMargins();
    const int room = e->width() - 2 * frame - 4 - m.left() - m.right(); // 2 px inner margins
    return e->fontMetrics().horizontalAdvance(t) <= room;
  }
  // Room is the viewport width less the document margin on both sides.
  static bool showsWhole(const QPlainTextEdit *memo, const QString &t) {
    const int margin = static_cast<int>(memo->document()->documentMargin());
    return memo->fontMetrics().horizontalAdvance(t) <= memo->viewport()->width() - 2 * margin;
  }
  // Checks the method button with that id in the group. Id 0 is the one whose results the stop
  // test reads as coming from the simplex.
  void chooseMethod(int id) { child<QButtonGroup>("RadioGroup1")->button(id)->setChecked(true); }

  // A Gaussian of height 100, centre 50 and FWHM 10 on n points over x = 0..99 in "GAUSS".
  static void makeGaussian(int n = 100) {
    auto &ws = Workspace1D();
    const int slot = ws.NewSpectre("GAUSS", n, 1, 1);
    dravone::spectre &s = *ws.slot(slot);
    // A FWHM of 10 is 2.355 sigma, so sigma ≈ 4.246.
    const double sigma = 10 / 2.355;
    for (int k = 0; k < n; ++k) {
      auto &p = s.at(k);
      // x runs from 0 to 100 (n - 1) / n. With n = 100, x equals k, so index 50 holds the peak of
      // 100.
      const double i = k * 100.0 / n;
      p.x = i;
      p.val = 100 * std::exp(-(i - 50) * (i - 50) / 2 / (sigma * sigma));
      p.mon = 1;
    }
  }
  void useGaussianModel(const QString &start) {
    // A is the height, B the centre and C the FWHM, since sqr(C/2.355) is sigma squared.
    child<QLineEdit>("MyFunction")->setText("A*exp(-sqr(X-B)/2/sqr(C/2.355))");
    child<QComboBox>("ChoixSpectre1D")->setCurrentText("GAUSS");
    setText("Memo1", start);
  }

  // A 700 x 700 map of a 2D Gaussian in "MAP": one round of a long simplex
  // fit on it lasts minutes.
  static void makeLargeMap() {
    auto &ws = dravone::Workspace2D();
    dravone::spectre &s = *ws.slot(ws.NewSpectre("MAP", 700, 700, 1));
    for (int i = 0; i < 700; ++i)
      for (int j = 0; j < 700; ++j) {
        auto &p = s.at(i, j);
        p.x = i * 0.2;
        p.y = j * 0.2;
        // The map has height 90, centred at (70, 70), with x and y each from 0 to 139.8 in steps
        // of 0.2.
        p.val = 90 * std::exp(-(std::pow(p.x - 70, 2) + std::pow(p.y - 70, 2)) / 900);
        p.mon = 1;
      }
  }

private slots:
  void init() {
    makeGaussian();
    form = std::make_unique<TFittingForm>();
    messages.clear();
    // The first argument, a title, is dropped; only the message text is kept.
    form->showMessage = [this](const QString &, const QString &t) { messages << t; };
  }
  void cleanup() {
    form.reset();
    Workspace1D().clear();
    dravone::Workspace2D().clear();
  }

  void defaultsAndControls() {
    QCOMPARE(form->windowTitle(), QString("Fitting"));
    QCOMPARE(child<QLabel>("FittingStatus")->text(), QString("Idle"));
    QCOMPARE(child<QLineEdit>("MyFunction")->text(),
             QString("A*exp(-sqr(X-B)/C)*exp(-sqr(Y-B)/C)"));
    QCOMPARE(child<QButtonGroup>("RadioGroup1")->checkedButton()->text(), QString("DFP"));
    // One start value per default letter: A, B and C.
    QCOMPARE(text("Memo1"), QString("50\n60\n8000"));
    QCOMPARE(child<QLineEdit>("MyFunctionSpectrum")->text(), QString("FitFunc"));
    QCOMPARE(child<QLineEdit>("DiffSpectrum")->text(), QString("DiffFunc"));

    // Choosing 2D enables only the 2D combo.
    QVERIFY(child<QComboBox>("ChoixSpectre1D")->isEnabled());
    child<QButtonGroup>("ChoixDim")->button(1)->click();
    QVERIFY(!child<QComboBox>("ChoixSpectre1D")->isEnabled());
    QVERIFY(child<QComboBox>("ChoixSpectre2D")->isEnabled());
    QVERIFY(!child<QComboBox>("ChoixSpectre3D")->isEnabled());

    // The count keeps letters and initial values in step.
    auto *count = child<QSpinBox>("paramnumberbox");
    // Growing the count adds letters with start value 0; shrinking drops the trailing letters and
    // their values.
    count->setValue(5);
    QCOMPARE(letters(), QStringList({"A", "B", "C", "D", "E"}));
    QCOMPARE(text("Memo1"), QString("50\n60\n8000\n0\n0"));
    count->setValue(2);
    QCOMPARE(letters(), QStringList({"A", "B"}));
    QCOMPARE(text("Memo1"), QString("50\n60"));
  }

  void plotWritesModelAndResiduals() {
    // A point with monitor 0 is left out of the fit, so both outputs hold 0 there.
    Workspace1D().find("GAUSS")->at(10).mon = 0;
    useGaussianModel("90\n50\n10");
    click("PlotButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    const dravone::spectre *fit = Workspace1D().find("FitFunc");
    const dravone::spectre *diff = Workspace1D().find("DiffFunc");
    QVERIFY(fit && diff);
    QCOMPARE(fit->nx(), 100);
    // With A = 90 and B = 50 the model is 90 at x = 50 and the data 100, so the residual is data
    // minus model, 10.
    QCOMPARE(fit->at(50).val, 90.0);
    QCOMPARE(diff->at(50).val, 10.0);
    QCOMPARE(fit->at(10).val, 0.0); // monitor 0: left out
    QCOMPARE(diff->at(10).val, 0.0);
    // EcartBox must hold the sum of squared residuals over points with a monitor, within a
    // relative 1e-9.
    double expected = 0;
    for (int i = 0; i < 100; ++i)
      if (i != 10)
        expected += std::pow(diff->at(i).val, 2);
    QVERIFY(std::abs(child<QLineEdit>("EcartBox")->text().toDouble() - expected) < 1e-9 * expected);

    // "abc" is not a number, so the plot stops with one message.
    setText("Memo1", "90\nabc\n10");
    click("PlotButton");
    QCOMPARE(messages.size(), 1); // a line that is not a number ends the command
  }

  // One row per method id, 0 to 3.
  void fitConvergesWithEveryMethod_data() {
    QTest::addColumn<int>("method");
    for (int m = 0; m < 4; ++m)
      QTest::newRow(qPrintable(QString::number(m))) << m;
  }
  void fitConvergesWithEveryMethod() {
    QFETCH(int, method);
    useGaussianModel("80\n45\n14");
    chooseMethod(method);
    // Method 0 is given 2000 iterations and the others 200.
    child<QSpinBox>("IterMaxBox")->setValue(method == 0 ? 2000 : 200);
    QVERIFY(form->startFit());
    QCOMPARE(child<QLabel>("FittingStatus")->text(), QString("Fitting in progress"));
    // A second fit cannot start while this one runs.
    QVERIFY(!form->startFit());
    QCOMPARE(messages.size(), 1);
    QVERIFY(!child<QPushButton>("FitBouton")->isEnabled());
    form->waitForFit();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(child<QLabel>("FittingStatus")->text(), QString("Idle"));
    QVERIFY(child<QPushButton>("FitBouton")->isEnabled());
    QVERIFY(!text("Memo2").isEmpty());
    QVERIFY(child<QLabel>("StopReasonBox")->text() != "stop reason");

    // The copy puts the fitted values back into Memo1, formatted with four decimals. They are
    // close to the Gaussian's true 100, 50 and 10.
    click("CopyButton");
    const QStringList v = text("Memo1").split('\n');
    QCOMPARE(v.size(), 3);
    QCOMPARE(v[1], QString("50.0000"));
    QVERIFY(std::abs(v[0].toDouble() - 100) < 1e-3);
    QVERIFY(std::abs(v[2].toDouble() - 10) < 1e-3);
    QVERIFY(child<QLineEdit>("EcartBox")->text().toDouble() < 1e-6);
    QVERIFY(Workspace1D().find("FitFunc"));
  }

  // On the 700 by 700 map a long simplex fit lasts minutes, so the stop must end it well before
  // that.
  void stopEndsALongFitAtOnce() {
    makeLargeMap();
    child<QButtonGroup>("ChoixDim")->button(1)->click();
    child<QComboBox>("ChoixSpectre2D")->setCurrentText("MAP");
    setText("Memo1", "50\n60\n800");
    chooseMethod(0);
    child<QSpinBox>("IterMaxBox")->setValue(100000);
    auto *difference = child<QLineEdit>("EcartBox");
    // The box is emptied so that any text in it proves the running fit wrote to it.
    difference->clear();
    QVERIFY(form->startFit());
    // The boxes follow the fit from inside its first round.
    QTRY_VERIFY_WITH_TIMEOUT(!difference->text().isEmpty(), 20'000);
    QVERIFY(form->fitRunning());

    // The spy is connected before the stop so that the fitFinished signal cannot be missed.
    QSignalSpy finished(form.get(), &TFittingForm::fitFinished);
    QElapsedTimer sinceStop;
    sinceStop.start();
    click("StopButton");
    // The round had minutes to go; the stop is seen before the next
    // evaluation and the result shown at once.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("StopReasonBox")->text(), QString("stopped"), 10'000);
    // The stop takes effect in under a second.
    QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(finished.wait(10'000)); // then the output spectra
    QVERIFY(dravone::Workspace2D().find("FitFunc"));
    auto *bar = child<QProgressBar>("ProgressBar");
    QVERIFY2(bar->text().contains("stopped"), qPrintable(bar->text()));
    // The progress bar stays under 10 percent and its text tells of the stop.
    QVERIFY(bar->value() < 10);
    QCOMPARE(child<QLabel>("FittingStatus")->text(), QString("Idle"));
    QVERIFY(messages.isEmpty());
    QVERIFY(text("Memo2").startsWith("Parameters given by Simplex"));

    // After a STOP, the menu's "Start fit" runs a full fit again: ten rounds.
    child<QButtonGroup>("ChoixDim")->button(0)->click();
    // Back on the 1D Gaussian with 10 iterations, the menu action runs one round per iteration.
    // The log gets one line per round, 10 in all.
    useGaussianModel("80\n45\n14");
    child<QSpinBox>("IterMaxBox")->setValue(10);
    form->findChild<QAction *>("StartFitAction")->trigger();
    QVERIFY(form->fitRunning());
    form->waitForFit();
    QCOMPARE(text("log").split('\n').size(), 10);
    QVERIFY(child<QLabel>("StopReasonBox")->text() != "stopped");
    QCOMPARE(bar->text(), QString("100%"));
  }

  // An unknown spectrum name is refused before any fit starts, with one message naming it.
  void missingDataIsReported() {
    child<QComboBox>("ChoixSpectre1D")->setCurrentText("NOSUCH");
    QVERIFY(!form->startFit());
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].contains("NOSUCH"));
    QVERIFY(!form->fitRunning());
  }

  // Here startFit accepts, and the refusal comes from the fit itself after waitForFit. There is
  // one message naming GAUSS, no FitFunc, "(no fit)" as the stop reason and progress 0.
  void aFitTheCoreRefusesShowsItsMessageAndNoResult() {
    // No point has a monitor: the fit cannot start.
    for (auto &p : Workspace1D().find("GAUSS")->points())
      p.mon = 0;
    useGaussianModel("80\n45\n14");
    QVERIFY(form->startFit());
    form->waitForFit();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains("GAUSS"), qPrintable(messages[0]));
    QCOMPARE(child<QLabel>("StopReasonBox")->text(), QString("(no fit)"));
    QVERIFY(text("Memo2").isEmpty());
    QVERIFY(!Workspace1D().find("FitFunc"));
    QCOMPARE(child<QProgressBar>("ProgressBar")->value(), 0);
  }

  void modelFileRoundTrip() {
    QTemporaryDir dir;
    const QString file = dir.filePath("model.json");
    // The same path is returned whether saving or opening, so the second form reads what the first
    // wrote.
    form->chooseModelFile = [&](bool) { return file; };
    useGaussianModel("80\n45\n14");
    child<QSpinBox>("paramnumberbox")->setValue(4);
    child<QListWidget>("DistrCheckListBox")->item(1)->setCheckState(Qt::Checked);
    setText("MemoSigma", "0\n2.5\n0");
    chooseMethod(2);
    child<QLineEdit>("toleranceBox")->setText("1e-10");
    child<QLineEdit>("MyFunctionSpectrum")->setText("MyFit");
    const std::string saved = FitModelToJson(form->currentModel());
    form->saveModel();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));

    TFittingForm other;
    // Sharing showMessage sends the second form's errors into the same list.
    other.showMessage = form->showMessage;
    other.chooseModelFile = form->chooseModelFile;
    other.openModel();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    // The model read back serialises exactly as the one saved. Memo1 holds four values because the
    // count was set to 4.
    QCOMPARE(FitModelToJson(other.currentModel()), saved);
    QCOMPARE(other.findChild<QLineEdit *>("MyFunctionSpectrum")->text(), QString("MyFit"));
    QCOMPARE(other.findChild<QPlainTextEdit *>("Memo1")->toPlainText(), QString("80\n45\n14\n0"));

    // A malformed file is reported and changes nothing.
    QFile broken(file);
    // A malformed file gives one message and leaves the loaded model unchanged.
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    other.openModel();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(FitModelToJson(other.currentModel()), saved);
  }

  void copySansValuesRoundsToFourDigits() {
    // The object fit's slots go back to the value and width columns.
    child<QListWidget>("FitSANSparamCheckListBox")->item(2)->setCheckState(Qt::Checked);
    auto &ws = dravone::Workspace1D();
    const int slot = ws.NewSpectre("MyData", 50, 1, 1);
    for (int i = 0; i < 50; ++i) {
      auto &p = ws.slot(slot)->at(i);
      p.x = 0.01 + 0.01 * i;
      p.val = 1;
      p.mon = 1;
    }
    child<QSpinBox>("IterMaxBox")->setValue(1);
    // Only "Form factor DB" fits; the other choices end the command.
    child<QComboBox>("FitDataAsBox")->setCurrentIndex(3);
    QVERIFY(!form->startObjectFit());
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.front().contains("Not implemented yet"));
    messages.clear();
    child<QComboBox>("FitDataAsBox")->setCurrentIndex(1);
    QVERIFY(form->startObjectFit());
    form->waitForFit();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    click("CopySANSvaluesButton");
    // TheFitState holds the values of the last fit.
    const double fitted = dravone::TheFitState().ParamValue[2];
    QVERIFY(fitted != 25); // the fit moved the radius
    // The copied radius appears with four significant digits, and row 3 keeps its 100.
    QCOMPARE(text("MemoParams").split('\n')[2], QString::number(fitted, 'g', 4));
    QCOMPARE(text("MemoParams").split('\n')[3], QString("100")); // other rows untouched
  }

  void objectFitShowsValuesOnTheirLinesAsItRuns() {
    // The radius and the width of its distribution are fitted: each value
    // belongs on the radius line of its column, during the fit and after it.
    child<QListWidget>("FitSANSparamCheckListBox")->item(2)->setCheckState(Qt::Checked);
    // The radius and the width of its distribution are both fitted, the width starting from 3.
    child<QListWidget>("FitSANSparamDistBox")->item(2)->setCheckState(Qt::Checked);
    child<QListWidget>("DistrParamsCheckList")->item(2)->setCheckState(Qt::Checked);
    QStringList widths = text("SigmaParams").split('\n');
    widths[2] = "3";
    setText("SigmaParams", widths.join('\n'));
    auto &ws = dravone::Workspace1D();
    dravone::spectre &data = *ws.slot(ws.NewSpectre("MyData", 60, 1, 1));
    for (int i = 0; i < 60; ++i) {
      auto &p = data.at(i);
      p.x = 0.01 + 0.005 * i;
      // This is the sphere form factor 3 (sin x - x cos x) / x³ with x = q × 22. At the first q =
      // 0.01, x is 0.22, so it never divides by zero.
      const double x = p.x * 22, f = 3 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
      p.val = 1.5e9 * f * f + 1e3; // a sphere of radius 22 on a background
      p.mon = 1;
    }
    child<QSpinBox>("IterMaxBox")->setValue(20);
    auto *fitted = child<QPlainTextEdit>("OutputSANSMemo");
    auto *fittedWidths = child<QPlainTextEdit>("OutputSANSsigmaMemo");
    auto *chi2 = child<QLineEdit>("EcartBoxSANS");
    // The handlers set a flag only when a text change arrives while a fit is running. That proves
    // the boxes update during the fit.
    bool valuesDuringFit = false, chi2DuringFit = false;
    connect(fitted, &QPlainTextEdit::textChanged, this,
            [&] { valuesDuringFit |= form->fitRunning() && !fitted->toPlainText().isEmpty(); });
    connect(chi2, &QLineEdit::textChanged, this, [&] { chi2DuringFit |= form->fitRunning(); });
    QVERIFY(form->startObjectFit());
    form->waitForFit();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QVERIFY(valuesDuringFit);
    QVERIFY(chi2DuringFit);

    const dravone::FitState &st = dravone::TheFitState();
    const QStringList values = fitted->toPlainText().split('\n');
    const QStringList fwhm = fittedWidths->toPlainText().split('\n');
    // Each output memo has 14 rows, and only the radius row, index 2, is filled.
    QCOMPARE(values.size(), 14);
    QCOMPARE(fwhm.size(), 14);
    for (int row = 0; row < 14; ++row) {
      QCOMPARE(values[row], row == 2 ? QString::number(st.ParamValue[2], 'g', 4) : QString());
      QCOMPARE(fwhm[row], row == 2 ? QString::number(st.DistFwhm[2], 'g', 4) : QString());
    }
    // χ² in exponent form with 5 significant digits.
    static const QRegularExpression exponent("^-?\\d\\.\\d{4}E[+-]\\d{2,3}$");
    QVERIFY2(exponent.match(chi2->text()).hasMatch(), qPrintable(chi2->text()));

    // Every value is seen whole, the widest forms included.
    form->show();
    // Tab 1 is brought forward before measuring widths.
    child<QTabWidget>("tabs")->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY2(showsWhole(chi2, chi2->text()), qPrintable(chi2->text()));
    // A negative value with a three-digit exponent is among the widest forms the boxes must show
    // whole.
    QVERIFY(showsWhole(chi2, "-9.0706E+107"));
    QVERIFY(showsWhole(fitted, values[2]));
    QVERIFY(showsWhole(fitted, "-1.235e-105"));
    QVERIFY(showsWhole(fittedWidths, fwhm[2]));
  }

  // Values appear with at most fifteen significant digits. So 0.1 + 0.2, which is
  // 0.30000000000000004, shows as 0.3, and that text does not read back as the same double.
  void reopenedValuesShowTheirShortestForm_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("exact"); // the text reads back as the value itself
    QTest::newRow("stored from a computation") << 9.6791999999999998 << "9.6792" << true;
    QTest::newRow("whole") << 100.0 << "100" << true;
    QTest::newRow("small") << 1e-8 << "1e-08" << true;
    QTest::newRow("fifteen digits") << 0.123456789012345 << "0.123456789012345" << true;
    QTest::newRow("needs seventeen") << 0.1 + 0.2 << "0.3" << false;
    QTest::newRow("a third") << 1.0 / 3 << "0.333333333333333" << false;
  }
  void reopenedValuesShowTheirShortestForm() {
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(bool, exact);
    dravone::FitModelFile m;
    // The formula values fill Memo1 as "shown" and 1. Object parameter 2 fills row 2 of
    // MemoParams.
    m.formula.values = {value, 1};
    m.object.params[2].value = value;
    form->applyModel(m);
    QCOMPARE(text("Memo1"), shown + "\n1");
    QCOMPARE(text("MemoParams").split('\n')[2], shown);
    QCOMPARE(shown.toDouble() == value, exact);
  }

  void simulationMenusRunAndPublish() {
    using dravone::SimulationKind;
    // Every menu simulation has its enabled entry; the field tools are buttons.
    for (const dravone::SimulationKindInfo &k : dravone::SimulationKinds()) {
      // Every simulation kind has a "sim_" action, except these three field tools, which are
      // buttons.
      const bool button = k.kind == SimulationKind::RadialCut ||
                          k.kind == SimulationKind::Induction ||
                          k.kind == SimulationKind::DipoleTest;
      auto *a =
          form->findChild<QAction *>("sim_" + QString::fromUtf8(k.name.data(), k.name.size()));
      QCOMPARE(a != nullptr, !button);
      if (a)
        QVERIFY(a->isEnabled());
    }
    child<QComboBox>("ObjectType")->setCurrentIndex(0); // Sphere
    auto *status = child<QLabel>("FittingStatus");

    // The structure factor leaves the status alone; the form factor turns it green.
    form->findChild<QAction *>("sim_sqpy")->trigger();
    form->waitForFit();
    QCOMPARE(status->styleSheet(), QString("color: red"));
    const dravone::spectre *S = Workspace1D().find("SqPY");
    QVERIFY(S);
    // SqPY must equal, point by point, PercusYevick computed directly with the same arguments. Its
    // status stays red.
    const dravone::spectre expect = dravone::PercusYevick(0.45, 50, 100, 0.005);
    QCOMPARE(S->nx(), 100);
    for (int i = 0; i < 100; ++i)
      QCOMPARE(S->at(i).val, expect.at(i).val);
    // The detector simulation has Ctrl+F as its shortcut and reports "Calculating..." while it
    // runs. It then goes back to Idle, turns the status green and makes Fq.
    QCOMPARE(form->findChild<QAction *>("sim_detector")->shortcut(), QKeySequence("Ctrl+F"));
    form->findChild<QAction *>("sim_detector")->trigger();
    QCOMPARE(status->text(), QString("Calculating..."));
    form->waitForFit();
    QCOMPARE(status->text(), QString("Idle"));
    QCOMPARE(status->styleSheet(), QString("color: green"));
    QVERIFY(Workspace1D().find("Fq"));
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));

    // Messages are shown and nothing is made.
    form->findChild<QAction *>("sim_distr-radius")->trigger();
    // Without a distribution on the radius, the simulation gives exactly one message and makes
    // nothing.
    form->waitForFit();
    QCOMPARE(messages, QStringList({"No distribution in radius"}));
    messages.clear();

    // DWBA: the critical angle, ω written back, maps in the 2D workspace.
    child<QLineEdit>("NbPtsQrBox")->setText("10");
    form->findChild<QAction *>("sim_dwba-surface")->trigger();
    form->waitForFit();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    // The DWBA run shows the critical angle in its label and writes ω into row 0 of MemoParams.
    QVERIFY(child<QLabel>("Thetaclabel")->text().startsWith("0.775"));
    QCOMPARE(text("MemoParams").split('\n')[0], QString("89.23"));
    QVERIFY(dravone::Workspace2D().find("DWBA1"));
    QCOMPARE(dravone::Workspace2D().find("SANS")->nx(), 10);

    // The field tools refuse to run without the three component spectra.
    click("CalculInductionButton");
    // Without the Mx, My and Mz spectra the induction tool gives one message listing them.
    form->waitForFit();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.front().contains("missing: Mx, My, Mz"), qPrintable(messages.front()));
  }
};

// QTEST_MAIN runs each private slot with init and cleanup around it.
QTEST_MAIN(FittingFormTest)
#include "fitting_form_test.moc"
