#pragma once
// The 1D plot window "Graph1D": up to four curves A to D taken by name from
// the 1D workspace, two cursors with the integral between them, a scale
// factor and visibility switch per curve, automatic or manual axes, a linear
// or logarithmic intensity axis, an X zoom stack, a one-line formula box and
// menus that read and write the curves. What it computes lives in
// plot1d_model.h; this class binds it to the chart and the controls.
//
// Notifications: 2049 replots, 2048 releases the window, 11424 comes from its
// own curve controls (see tperbox.h).

#include <QPointer>
#include <QVector>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <qcustomplot.h> // QCPGraphData, held by value
#include <string>
#include <string_view>
#include <vector>

#include "app/menu_actions.h"
#include "model/spectlist.h"
#include "plots/plot1d_model.h"

class QAction;
class QComboBox;
class QCustomPlot;
class QCPAxis;
class QCPErrorBars;
class QCPItemStraightLine;
class QCPItemText;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QSpinBox;

namespace dravone::gui {

class Tperbox;

class Tgraph1dform : public QWidget {
  Q_OBJECT
public:
  explicit Tgraph1dform(spectlist &workspace = Workspace1D(), QWidget *parent = nullptr);
  ~Tgraph1dform() override;

  // The operations the controls call.
  void PlotCurve(int slot, const QString &name);
  void ReplotAll();
  double CursorIntegral() const;
  double MonitorCounts() const;
  // `pos` in chart pixels; cursor 1 or 2.
  void PlaceCursor(int cursor, const QPointF &pos);
  void StepCursor(int cursor, int d);
  void ZoomIn();
  void ZoomOut();
  // Cursor 1 to the left end, cursor 2 to the right end of the X range.
  void resetCursors();
  // The formula box's Enter.
  void RunFormula();
  // "Get": the file number in the manip directory.
  void GetByNumber();
  // Reads `path` with the reader the script command openAny would choose
  // and shows its first 1D spectrum in `slot` (0 to 3; another slot only
  // reads it). False, after a message, when the file cannot be read or holds
  // no 1D spectrum. Dropping files on the window opens them this way, the
  // first in slot A; so does the "Recent files" menu, into slot A.
  bool openFile(const QString &path, int slot = 0);
  // Shows the spectrum `name` of the workspace as curve A (for the main
  // window, which opens files too).
  Q_INVOKABLE void showInFirstSlot(const QString &name);
  void DeleteCurveOf(int slot);
  void DeleteFourCurves();
  void DeleteAll();

  // Curve slot state.
  int scale(int slot) const { return scale_[static_cast<std::size_t>(slot)]; }
  const CurveSeries &plotted(int slot) const { return plotted_[static_cast<std::size_t>(slot)]; }
  double cursorX(int cursor) const;
  int cursorIndex(int cursor) const { return cursorIndex_[static_cast<std::size_t>(cursor - 1)]; }
  const ZoomStack &zoomStack() const { return zoom_; }

  // Axes.
  void setLogX(bool on);
  void setLogY(bool on);
  bool logX() const { return logX_; }
  bool logY() const { return logY_; }
  void setXRange(double lo, double hi); // manual X
  void setYRange(double lo, double hi); // manual Y

  // Writes the chart as PNG (at w x h pixels), PDF or SVG by the extension of
  // `file`; false when the extension is unknown or writing failed.
  bool savePicture(const QString &file, int w, int h);

  // Components by their names, for tests and the command-line renderer.
  QComboBox *selector(int slot) const { return selectors_[static_cast<std::size_t>(slot)]; }
  Tperbox *perbox(int slot) const { return perboxes_[static_cast<std::size_t>(slot)]; }
  QCustomPlot *chart() const { return chart_; }
  QLineEdit *cursorXBox(int cursor) const;
  QLineEdit *cursorYBox(int cursor) const;
  QLineEdit *integralBox() const { return integralBox_; }
  QLineEdit *formulaBox() const { return formula_; }
  QComboBox *curveToIntegrate() const { return courbeBox_; }
  QComboBox *calculation() const { return calcCombo_; }
  QPushButton *button(const QString &name) const;
  QAction *action(const QString &path) const;
  QSpinBox *fileNumber() const { return fileNr_; }
  QMenu *recentFilesMenu() const { return recentMenu_; }

  // How the file dialog is used: a save dialog for a format that never
  // replaces a file does not ask the replace question (the window refuses
  // an existing file itself, with one message). Converts to the "saves"
  // flag: false opens, true saves.
  enum FileDialogMode { OpenDialog = 0, SaveDialog = 1, SaveNewFileDialog = 2 };
  // Dialogs, replaceable so that tests run without them. chooseFile gets the
  // caption, the filter, the mode, and the proposed name; "" cancels.
  std::function<QString(const QString &, const QString &, FileDialogMode, const QString &)>
      chooseFile;
  std::function<void(const QString &)> inform;
  std::function<void(const QString &)> warn;
  // Folder where the formula box's AutoSave writes ("" = current directory).
  QString autoSaveFolder;

protected:
  bool event(QEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;

private:
  void buildChart();
  void buildControls();
  void buildMenus(QMenuBar *bar);
  QAction *addAction(QMenu *menu, const QString &path, const QString &caption,
                     std::function<void()> command);
  void curveControl(int w, int l);
  void applyAxes();
  void arrangeLegend();
  void refreshCursorTexts();
  QString positionText(const QCPAxis *axis, double pixel) const;
  void refreshSelectorLists();
  void updateTooltip(int slot);
  void setCursor(int cursor, int index);
  void moveCursorMark(int cursor, double x);
  void showCalculation();
  void axisDialog();
  void seriesDialog();
  void printChart();
  void copyToClipboard();
  void calculateErrorBars();
  void updateErrorBars();
  void showInSlot(int slot, const std::string &name);
  using Reader = std::function<void(spectre &, const std::string &)>;
  void readInto(int slot, const QString &filter, const Reader &reader);
  // Reads `path` into a copy of the spectrum named after it and publishes it;
  // false (after a message) when the reader fails.
  bool loadIntoWorkspace(const std::string &path, const Reader &reader);
  const spectre *spectrumOf(int slot) const;
  void saveCurve(int slot, const QString &filter, const QString &ext,
                 const std::function<void(const spectre &, const std::string &)> &writer,
                 bool refuseExisting = false, bool commentFromFormula = false);
  // The curve of slot A with its companions NAME_err and NAME_dq, through
  // the NXcanSAS writer; a curve whose Q axis names no unit is refused with
  // the writer's message.
  void saveNxCanSas();
  void savePictureDialog();

  spectlist &ws_;
  QCustomPlot *chart_ = nullptr;
  std::array<QComboBox *, kSlots> selectors_{};
  std::array<Tperbox *, kSlots> perboxes_{};
  std::array<int, kSlots> scale_{6, 6, 6, 6};
  std::array<CurveSeries, kSlots> plotted_{};
  std::array<QVector<QCPGraphData>, 2 * kSlots> buffers_{}; // points handed to the chart
  std::array<QCPErrorBars *, kSlots> errorBars_{};
  std::array<QCPItemStraightLine *, 2> cursorLine_{};
  std::array<QCPItemText *, 2> cursorCaption_{};
  std::array<QLineEdit *, 2> cursorXBox_{};
  std::array<QLineEdit *, 2> cursorYBox_{};
  std::array<int, 2> cursorIndex_{0, 0};
  QLineEdit *integralBox_ = nullptr;
  QComboBox *courbeBox_ = nullptr;
  QComboBox *calcCombo_ = nullptr;
  QLineEdit *formula_ = nullptr;
  QLineEdit *xpos_ = nullptr;
  QLineEdit *ypos_ = nullptr;
  std::array<QLineEdit *, 4> limitBoxes_{}; // XminBox, XmaxBox, YminBox, YmaxBox
  QPushButton *fileType_ = nullptr;
  QSpinBox *fileNr_ = nullptr;
  std::map<QString, QPushButton *> buttons_;
  MenuActions actions_;
  ZoomStack zoom_;
  bool xAuto_ = true;
  bool yAuto_ = true;
  bool logX_ = false;
  bool logY_ = false;
  bool showErrors_ = false;
  // Points drawn on a series (the series dialog); off, a one-point curve
  // still gets a marker.
  std::array<bool, 2 * kSlots> pointsOn_{};
  QMenu *recentMenu_ = nullptr;
  // Per spectrum name: the error column its file gave (McStas detector files).
  std::map<std::string, std::vector<double>> fileErrors_;
};

// The title of an axis tagged `tag`: a tag naming a unit of Q gives
// `quantity` with the unit, "Q (1/nm)"; any other tag stands as it is.
QString AxisTitle(std::string_view tag, const QString &quantity = "Q");

// Factory for the main window's start-up list and its "New" > "1D".
QWidget *CreateGraph1DWindow();

} // namespace dravone::gui
