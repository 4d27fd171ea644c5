#pragma once
// The tools of the 2D plot window: detector masks drawn from the cursors or
// typed parameters ("Masks"), the projection of a 3D spectrum onto two of its
// axes with slice selection ("Proj3D"), the circular sum ("Sums") and the
// rotation angle ("Tests"), plus the Operation and File menu entries that
// extract the box between the cursors, rotate the image, divide it by its
// monitor, delete spectra and read four-column volume files.
//
// The panel works on the global workspaces unless given others; what it computes lives in
// plot2d_tools_model.h and ops/map_tools.h. The window that holds the panel
// implements Graph2DToolsHost: the panel reads the shown name, the cursors
// and the monitor box through it and asks it to show or repaint images.

#include <QString>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dravone {
class spectlist;
}

namespace dravone::gui {

struct MapCursorCoords {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // Xpos1, Ypos1, Xpos2, Ypos2
};

class Graph2DToolsHost {
public:
  virtual ~Graph2DToolsHost() = default;
  // The selector's text.
  virtual std::string shownName() const = 0;
  virtual MapCursorCoords cursorCoords() const = 0;
  // Stores the cursor cells only (no cuts are published).
  virtual void setCursorCells(int ix1, int iy1, int ix2, int iy2) = 0;
  // The number shown in the "moniteur :" box.
  virtual double monitorBoxValue() const = 0;
  // Rebuilds the selector list, selects `name` and runs the actions of a
  // selector change. "" when no spectrum is left to show.
  virtual void showSpectrum(const std::string &name) = 0;
  // Automatic Z with these limits (when on, with the log rule), then
  // PaintMap and ShowMap of the shown name.
  virtual void applyAutoZRange(double zmin, double zmax) = 0;
  // AutoScaleZ, PaintMap and ShowMap of the shown name.
  virtual void repaintShown() = 0;
  // Notification 2051 to the main window.
  virtual void notifyWorkspacesChanged() = 0;
};

// The "Masks" tab on its own, so that other map windows can hold it: it
// builds masks on the shown image of its image workspace from the window's
// cursors or from the typed parameters.
class MaskToolsTab : public QWidget {
  Q_OBJECT
public:
  MaskToolsTab(std::function<std::string()> shownName, std::function<MapCursorCoords()> cursors,
               QWidget *parent = nullptr);

  void setImages(spectlist &images) { images_ = &images; }
  bool useGraphicalCursors() const;
  // The parameter boxes 1 to 4 show the cursors while "use graphical cursors" is checked.
  void setMaskParams(double p1, double p2, double p3, double p4);
  // "Set Mask".
  void setMask();

  QComboBox *typeMaskCombo() const { return typeMask_; }
  QLineEdit *nomMaskEdit() const { return nomMask_; }
  QCheckBox *checkBoxMasks() const { return useCursors_; }
  QLineEdit *paramBox(int n) const { return params_[static_cast<std::size_t>(n - 1)]; }
  QLabel *paramLabel(int n) const { return paramLabels_[static_cast<std::size_t>(n - 1)]; }
  QComboBox *symmetryBox() const { return symmetry_; }
  QPushButton *setMaskButton() const { return setMask_; }

  // Why "Set Mask" made nothing (no such image, no name, a type the cursors
  // do not make); replaceable so that tests run without the message box.
  std::function<void(const QString &)> warn;

private:
  void relabelParams();
  void enableParams();

  std::function<std::string()> shownName_;
  std::function<MapCursorCoords()> cursors_;
  spectlist *images_;
  QComboBox *typeMask_ = nullptr;
  QLineEdit *nomMask_ = nullptr;
  QCheckBox *useCursors_ = nullptr;
  std::array<QLineEdit *, 6> params_{};
  std::array<QLabel *, 6> paramLabels_{};
  QComboBox *symmetry_ = nullptr;
  QPushButton *setMask_ = nullptr;
};

class Graph2DToolsPanel : public QTabWidget {
  Q_OBJECT
public:
  Graph2DToolsPanel(Graph2DToolsHost &host, QWidget *parent = nullptr);

  bool useGraphicalCursors() const;
  // The workspaces the tools work on: Workspace2D, Workspace1D and
  // Workspace3D unless the window is given others.
  void setWorkspaces(spectlist &images, spectlist &curves, spectlist &volumes);
  // Called by the window after a cursor was placed while "use graphical
  // cursors" is checked: the parameter boxes 1 to 4 show the cursors.
  void setMaskParams(double p1, double p2, double p3, double p4);

  // The tab commands, also reachable from tests.
  void setMask();
  void projectVolume();
  // Slice selection for SliceNumber, then the projection.
  void selectSlice(int slice);
  // The 3D spectrum chosen: ChoixSpectre3D := name, then the actions of a change.
  void chooseVolume(const QString &name);
  // Circular sum around the typed centre; with `roundCentre` both
  // coordinates are first rounded to integers (on leaving Xcen or Ycen).
  void circularSumAround(bool roundCentre);

  // Components by their names.
  QComboBox *typeMaskCombo() const { return masks_->typeMaskCombo(); }
  QLineEdit *nomMaskEdit() const { return masks_->nomMaskEdit(); }
  QCheckBox *checkBoxMasks() const { return masks_->checkBoxMasks(); }
  QLineEdit *paramBox(int n) const { return masks_->paramBox(n); }
  QLabel *paramLabel(int n) const { return masks_->paramLabel(n); }
  QComboBox *symmetryBox() const { return masks_->symmetryBox(); }
  QComboBox *xProjection() const { return xProj_; }
  QComboBox *yProjection() const { return yProj_; }
  QLineEdit *xMinProj() const { return ranges_[0]; }
  QLineEdit *xMaxProj() const { return ranges_[1]; }
  QLineEdit *yMinProj() const { return ranges_[2]; }
  QLineEdit *yMaxProj() const { return ranges_[3]; }
  QLineEdit *ltMinProj() const { return ranges_[4]; }
  QLineEdit *ltMaxProj() const { return ranges_[5]; }
  QSpinBox *sliceNumber() const { return slice_; }
  QComboBox *choixSpectre3D() const { return choix3D_; }
  QLineEdit *xCen() const { return xcen_; }
  QLineEdit *yCen() const { return ycen_; }
  QLineEdit *binningStepBox() const { return binning_; }
  QLineEdit *rotationAngleBox() const { return rotation_; }
  QPushButton *button(const QString &caption) const;

  // Dialogs, replaceable so that tests run without them. chooseFile gets the
  // caption and the filter; "" cancels.
  std::function<QString(const QString &, const QString &)> chooseFile;
  std::function<void(const QString &)> warn;

public slots: // the window's Operation and File menu entries
  void extractSelection();
  void rotateMap();
  void circularSum();
  void divideByMonitor();
  void delete2D();
  void delete3D();
  void read4Columns();

private:
  QWidget *buildProj3DTab();
  QWidget *buildSumsTab();
  QWidget *buildTestsTab();
  void rebuildVolumeList();
  void volumeChanged();

  Graph2DToolsHost &host_;
  spectlist *images_;
  spectlist *curves_;
  spectlist *volumes_;
  MaskToolsTab *masks_ = nullptr;
  QComboBox *xProj_ = nullptr;
  QComboBox *yProj_ = nullptr;
  std::array<QLineEdit *, 6>
      ranges_{}; // XminProj, XmaxProj, YminProj, YmaxProj, ltMinProj, ltMaxProj
  QSpinBox *slice_ = nullptr;
  QComboBox *choix3D_ = nullptr;
  QString lastVolume_; // the name the last change acted on
  QLineEdit *xcen_ = nullptr;
  QLineEdit *ycen_ = nullptr;
  QLineEdit *binning_ = nullptr;
  QLineEdit *rotation_ = nullptr;
  std::array<QPushButton *, 4> buttons_{};
};

} // namespace dravone::gui
