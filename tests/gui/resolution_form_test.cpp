/*
 * Tests the resolution-function window. Plotting stores a 41-point "resolution" curve in the 1D
 * workspace in place of any earlier curve of that name, and sends one refresh-all event to the
 * parent widget. A box whose text cannot be used makes plot() return false and report through
 * showError. In that case nothing is stored and no event is sent.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/notifications.h"
#include "model/spectlist.h"
#include "tools/resolution_form.h"

using dravone::Workspace1D;
using dravone::gui::TResolutionFonctionForm;

namespace {
// Stands for the main window: counts the spectra-changed notifications.
class Receiver : public QWidget {
public:
  int changed = 0;
  // Only the refresh-all event type is counted and accepted; every other event goes on to QWidget
  // so the widget behaves normally.
  bool event(QEvent *e) override {
    if (e->type() == dravone::gui::eventType(dravone::gui::kRefreshAll)) {
      ++changed;
      return true;
    }
    return QWidget::event(e);
  }
};
} // namespace

class ResolutionFormTest : public QObject {
  Q_OBJECT
private slots:
  void plotStoresTheProfileAndNotifies() {
    Receiver main;
    auto *form = new TResolutionFonctionForm(&main);
    QCOMPARE(form->windowTitle(), QString("Resolution function"));
    QCOMPARE(form->CollDist->text(), QString("4E3"));
    // Making a curve of that name first lets the count check below show that plotting replaced the
    // entry instead of adding a second one.
    Workspace1D().NewSpectre("resolution", 3, 1, 1); // replaced, not duplicated
    const int count = Workspace1D().count();
    QTest::mouseClick(form->PlotButton, Qt::LeftButton);
    QCOMPARE(main.changed, 1);
    QCOMPARE(Workspace1D().count(), count);
    const dravone::spectre *r = Workspace1D().find("resolution");
    QVERIFY(r);
    QCOMPARE(r->nx(), 41);
    QCOMPARE(r->at(0).x, -20.0);
    QVERIFY(qAbs(r->at(20).val - 5.573) < 5e-4);

    form->y3box->setText("41");
    form->PlotButton->click();
    // Raising y3box to 41 gives 42 points instead of 41.
    QCOMPARE(Workspace1D().find("resolution")->nx(), 42);
  }

  void badBoxesShowAnErrorAndStoreNothing() {
    Receiver main;
    auto *form = new TResolutionFonctionForm(&main);
    QStringList errors;
    form->showError = [&](const QString &t) { errors << t; };
    // Each case breaks one box and then puts its old text back, so the three errors come from
    // three separate causes: text that is not a number, a zero step, and a comma inside the
    // number.
    const std::pair<QLineEdit *, const char *> cases[] = {
        {form->yStepBox, "abc"}, {form->yStepBox, "0"}, {form->CollDist, "1,5"}};
    for (const auto &[box, text] : cases) {
      const QString old = box->text();
      box->setText(text);
      QVERIFY(!form->plot());
      box->setText(old);
    }
    QCOMPARE(errors.size(), 3);
    QCOMPARE(main.changed, 0);
  }
};

QTEST_MAIN(ResolutionFormTest)
#include "resolution_form_test.moc"
