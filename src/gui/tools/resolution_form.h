#pragma once
// "Resolution function": the geometric beam profile of the two-slit
// collimation, computed by "Plot" and stored as the 1D spectrum "resolution";
// the main window is then told that the spectra changed. "ZonageForm" is an
// empty window kept for its place in the menus.

#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

namespace dravone {
struct ResolutionSettings;
}

namespace dravone::gui {

class TResolutionFonctionForm : public QWidget {
  Q_OBJECT
public:
  explicit TResolutionFonctionForm(QWidget *parent = nullptr);

  // Reads the six boxes; false (after an error box) when one is not a number.
  bool readSettings(ResolutionSettings &s);
  // "Plot": true when the profile was stored.
  bool plot();

  std::function<void(const QString &text)> showError;

  QLineEdit *Wslit1Box = nullptr;
  QLineEdit *Wslit2box = nullptr;
  QLineEdit *CollDist = nullptr;
  QLineEdit *DetDist = nullptr;
  QLineEdit *y3box = nullptr;
  QLineEdit *yStepBox = nullptr;
  QPushButton *PlotButton = nullptr;
};

class TZonageForm : public QWidget {
  Q_OBJECT
public:
  explicit TZonageForm(QWidget *parent = nullptr);
};

} // namespace dravone::gui
