#pragma once
// The surface plot window "Graph2D3D": one image of the 2D workspace as a
// colour contour map, on which two cursors are placed with the mouse, and as
// a shaded 3D surface under an adjustable light. Cursor cuts, projections,
// the cross-section "CS", the circular cut "CC" and the circular sum "SC" go
// to the 1D workspace. What it computes lives in ops/surface.h; this class
// binds it to the views (plots/surface_views.h) and the controls.
//
// The volume plot window "Graph4D" (graph4d_form.h) is this window with a
// volume tab added; the differences are chosen by the Kind given here.

#include <QMap>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_actions.h"
#include "ops/surface.h"
#include "plots/surface_views.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QVBoxLayout;

namespace dravone::gui {

class MaskToolsTab;
class SpectrumNameBox;

// The print, copy and export dialog "PRINT & COPY" for the view on show.
void ShowPrintAndCopy(QWidget *parent, QWidget *view);

class TGraph2D3DForm : public QWidget {
  Q_OBJECT
public:
  explicit TGraph2D3DForm(QWidget *parent = nullptr);
  ~TGraph2D3DForm() override;

  // Shows the image `name` of the 2D workspace; a missing name changes nothing.
  void LoadSpectrum(const QString &name);
  void MiseAjourChoixSpectre();
  // Handler of the refresh notification.
  void redessiner();
  // A plain left (1) or right (2) release at data coordinates.
  void PlaceContourCursor(int cursor, QPointF at);
  // The end of a Shift drag with its samples.
  void CrossSectionEnded(const std::vector<SectionSample> &samples, QPointF end);
  void CircularCut();
  void CalculateCircularSum();
  void ExtractSelection();
  // The shown image turned by the "Rotation" angle, published as its name + "_r".
  void RotateMap();
  // The shown image as raw signed 32-bit integers; a failure is shown as a warning.
  void SaveToBinary(const QString &file);
  void GetByNumber();
  // Light arrows: right/left turn the azimuth, up/down tilt the elevation.
  void TurnLight(bool right);
  void TiltLight(bool up);

  // State for tests and the views.
  const std::optional<SurfaceData> &surface() const { return surface_; }
  QString shownName() const;
  QComboBox *chooser() const;
  QTabWidget *viewTabs() const { return views_; }
  QTabWidget *settingsTabs() const { return settings_; }
  ContourView *contour() const { return contour_; }
  SurfaceChart *surfaceChart() const { return surfaceChart_; }
  int lightAzimuth() const { return view_.lightAzimuth; }
  int lightElevation() const { return view_.lightElevation; }
  QString lightReadout() const;
  double aspectFactor() const;
  QSlider *aspectSlider() const { return aspect_; }
  QPointF cursorPosition(int cursor) const;
  void setCursorPosition(int cursor, QPointF at);
  QLineEdit *fileNumberBox() const { return fileNr_; }
  QPushButton *fileTypeButton() const { return fileType_; }
  void setWorkingDirectory(const QString &dir) { workDir_ = dir; }
  int paletteIndex() const { return scale_.palette; }
  QString sumsText() const;
  MaskToolsTab *maskTools() const { return masks_; }
  QLineEdit *rotationAngleBox() const { return rotation_; }
  QAction *menuAction(const QString &path) const;

protected:
  enum class Kind { Surface, Volume };
  TGraph2D3DForm(Kind kind, QWidget *parent);
  bool event(QEvent *e) override;
  // Everything shown changed: views, legend, readouts.
  virtual void repaintViews();
  void repaintContour();
  void repaintSurface();
  // Sends a notification to the main window.
  void notifyMain(int notification);
  // Reads a file into the 2D workspace with `read`, named as its base name
  // plus `suffix`, and shows it; false when it failed (the message was shown).
  bool readAndShow(const QString &file, const std::function<void(const std::string &)> &read,
                   const QString &shownName);
  void inform(const QString &text);
  void warn(const QString &text);
  QString askOpen(const QString &filter, bool manipDir);
  QAction *addMenuAction(QMenu *menu, const QString &path, const QString &caption,
                         std::function<void()> command);
  virtual void onRedraw();
  ColourScale colourScale() const;
  const ViewSettings &viewSettings() const { return view_; }
  QVBoxLayout *volumePanelSlot() const { return volumeSlot_; }
  QCheckBox *autoScaleBox() const { return autoScale_; }
  QCheckBox *logBox() const { return zLog_; }
  void setZBoxes(double lo, double hi);
  // Data range of the spectrum loaded last (2D or 3D).
  ZRange range_;

  Kind kind_;
  QTabWidget *views_ = nullptr;
  QMenuBar *menus_ = nullptr;
  QMenu *openMenu_ = nullptr;
  QString workDir_;
  QString lastDialogFolder_;

private:
  void buildTopBar(QVBoxLayout *outer);
  void buildCommonRow(QVBoxLayout *outer);
  void buildSettings(QVBoxLayout *outer);
  void buildMenus();
  void buildOpenMenu(QMenu *open);
  void buildSaveMenu(QMenu *save);
  void publishCursorResults();
  void showSettingsFor(int viewTab);
  void cycleFileType();
  void readByType(const QString &file);
  void applyAutoScale();
  void runFormula();
  void setTitleFromEditor();
  void deleteShown();
  spectre *shownImage();

  std::optional<SurfaceData> surface_;
  ColourScale scale_;
  ViewSettings view_;
  QString titles_[5] = {"X-axis", "Y-axis", "Z-axis", "My plot", ""};
  ContourView *contour_ = nullptr;
  SurfaceChart *surfaceChart_ = nullptr;
  QTabWidget *settings_ = nullptr;
  QVBoxLayout *volumeSlot_ = nullptr;
  SpectrumNameBox *chooser_ = nullptr;
  QLineEdit *fileNr_ = nullptr;
  QPushButton *fileType_ = nullptr;
  QLineEdit *zMin_ = nullptr;
  QLineEdit *zMax_ = nullptr;
  QCheckBox *autoScale_ = nullptr;
  QCheckBox *zLog_ = nullptr;
  QCheckBox *colourScale_ = nullptr;
  QComboBox *palette_ = nullptr;
  QCheckBox *inverted_ = nullptr;
  QCheckBox *grid_ = nullptr;
  QCheckBox *fast_ = nullptr;
  QCheckBox *heightLineOn_ = nullptr;
  QLineEdit *heightLine_ = nullptr;
  QSlider *aspect_ = nullptr;
  QLineEdit *readout_ = nullptr;
  QLineEdit *contrast_ = nullptr;
  QComboBox *style_ = nullptr;
  QComboBox *frame_ = nullptr;
  QCheckBox *perspective_ = nullptr;
  QLineEdit *xPos_[2] = {};
  QLineEdit *yPos_[2] = {};
  QLabel *monitor_ = nullptr;
  QLabel *total_ = nullptr;
  QLabel *boxSum_ = nullptr;
  QLineEdit *xCen_ = nullptr;
  QLineEdit *yCen_ = nullptr;
  QLineEdit *binning_ = nullptr;
  QLineEdit *circleRadius_ = nullptr;
  QLineEdit *ioText_ = nullptr;
  QComboBox *setAs_ = nullptr;
  QLineEdit *formula_ = nullptr;
  QLineEdit *rotation_ = nullptr;
  MaskToolsTab *masks_ = nullptr;
  MenuActions actions_;
  QStatusBar *status_ = nullptr;
};

} // namespace dravone::gui
