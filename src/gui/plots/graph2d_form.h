#pragma once
// The 2D plot window "Graph2D": one image of the 2D workspace as a colour map
// painted by the window itself, one cell per grid point, with two crosshair
// cursors whose cuts, projections and box sum go to the 1D workspace, the Z
// range (linear or logarithmic, automatic or typed), eight palettes with a
// labelled colour scale, magnification and stretching, axis ticks, a formula
// box and the file menus of the image formats.
//
// Drawing: PaintMap turns the image into an 8-bit level map (an indexed
// QImage) and ShowMap colours it through the palette, which is the level
// map's colour table, so a change of palette recolours without recomputing
// a level. The computations live in ops/colour_map.h and plot2d_model.h.
//
// Notifications: 2049 redraws the shown image, 2048 releases the window; it
// sends 2051 to the main window after every cursor change.
//
// The tools of the "Masks", "Proj3D", "Sums" and "Tests" tabs and the menu
// entries that drive them (extraction, rotation, circular sum, division by
// the monitor, deletions, the four-column reader) come from a tools panel
// that the window embeds when it is part of the build; the window offers it
// the host operations declared under "For the tools" below.

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_actions.h"
#include "model/spectlist.h"
#include "ops/colour_map.h"
#include "plots/plot2d_model.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPainter;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace dravone::gui {

class MapViewWidget;
class ColourScaleWidget;
struct MapPicture;

// The four cursor coordinates Xpos1, Ypos1, Xpos2, Ypos2.
struct CursorCoordinates {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class Tgraph2DForm : public QWidget {
  Q_OBJECT
public:
  explicit Tgraph2DForm(spectlist &images = Workspace2D(), spectlist &curves = Workspace1D(),
                        spectlist &volumes = Workspace3D(), QWidget *parent = nullptr);
  ~Tgraph2DForm() override;

  // The operations of the window.
  void AutoScaleZ();
  void PaintMap();
  void ShowMap();
  void BuildPalettes();
  // Cursor 1 or 2 placed by a click at `pos`, in the view's pixels.
  void PlaceMapCursor(int cursor, const QPointF &pos);
  void CursorsReplot();
  void UpdateTicks();
  // The actions of a change of the selector: when the name is found,
  // AutoScaleZ, PaintMap, ShowMap, CursorsReplot.
  void selectSpectrum(const QString &name);
  // "Erase cursors": the map redrawn without the cursor lines.
  void eraseCursors();
  // "Get": the numbered file of the working directory.
  void GetByNumber();
  // Reads `path` with the reader the script command openAny would choose
  // and, when `show`, shows its first 2D spectrum. False, after a message,
  // when the file cannot be read or holds no 2D spectrum. Files dropped on
  // the window and the "Recent files" menu open this way.
  bool openAnyFile(const QString &path, bool show = true);
  void RunFormula();

  // Z range and display settings, as the controls set them.
  void setZLimits(double zmin, double zmax); // typed limits: automatic Z goes off
  void setZLog(bool on);
  void setPalette(int index);
  void setInverted(bool on);
  void setStretch(int percentX, int percentY);
  void setViewScale(double scale);
  void stretchToView();
  // "Fit": the map follows the space the window gives it, keeping its aspect
  // ratio, until another magnification is chosen. Shown windows start so for
  // images larger than their view.
  void setFitToView(bool on);
  bool fitToView() const { return zoom_ == Zoom::Fit; }
  double zmin() const { return zmin_; }
  double zmax() const { return zmax_; }
  bool zLog() const;
  bool autoZ() const;
  double viewScale() const { return scale_; }
  const MapCursors &cursors() const { return cursors_; }
  // The level map (one byte per cell) and the displayed bitmap with the cursor lines.
  const QImage &levelMap() const { return levels_; }
  const QImage &displayedBitmap() const { return bitmap_; }
  // Cells of the shown image that are NaN or infinite (j * nx + i), painted in
  // NonFiniteColour and left out of the Z range and the sums.
  const std::vector<std::size_t> &nonFiniteCells() const { return nonFinite_; }
  // The line under the sums: what they leave out, why nothing was done.
  QString statusText() const;
  const Palette &currentPalette() const;
  // Where the displayed bitmap's top-left corner sits in the view widget.
  QPointF mapOrigin() const;

  // Writes the map with its colour scale as PNG (w x h pixels; 0 x 0 for
  // the map's own resolution), PDF or SVG (the scale's labels as text) by
  // the extension of `file`; false when the extension is unknown or writing failed.
  bool savePicture(const QString &file, int w = 0, int h = 0);

  // For the tools.
  std::string shownName() const;
  CursorCoordinates cursorCoords() const;
  void setCursorCells(int ix1, int iy1, int ix2, int iy2);
  double monitorBoxValue() const;
  // Rebuilds the selector list, selects `name` and runs the actions of a change.
  void showSpectrum(const std::string &name);
  // Automatic Z (when on, with the logarithmic rule) from the given range, then
  // PaintMap and ShowMap of the shown image.
  void applyAutoZRange(double zmin, double zmax);
  // AutoScaleZ, PaintMap, ShowMap of the shown image.
  void repaintShown();
  // 2051 to the main window.
  void notifyWorkspacesChanged();
  // The embedded tools panel, or nullptr when the build has none.
  QWidget *toolsPanel() const;

  // Components by their names, for tests.
  QComboBox *selector() const { return choix_; }
  QLineEdit *box(const QString &name) const;
  // The caption over the read-out column of x, y or z (0, 1, 2).
  QLabel *caption(int axis) const { return captions_[static_cast<std::size_t>(axis)]; }
  QAction *action(const QString &path) const;
  QPushButton *button(const QString &name) const;
  QComboBox *scaleCombo() const { return scaleCombo_; }
  QSlider *scaleBar() const { return scaleBar_; }
  QWidget *mapView() const;
  QScrollArea *mapScroll() const { return scroll_; }
  QMenu *recentFilesMenu() const { return recentMenu_; }

  // How the file dialog is used: a save dialog for a format that never
  // replaces a file does not ask the replace question (the window refuses
  // an existing file itself, with one message).
  enum FileDialogMode { OpenDialog = 0, SaveDialog = 1, SaveNewFileDialog = 2 };
  // Dialogs, replaceable so that tests run without them. chooseFile gets the
  // caption, the filter, the mode, and the proposed name; "" cancels.
  std::function<QString(const QString &, const QString &, FileDialogMode, const QString &)>
      chooseFile;
  std::function<void(const QString &)> inform;
  std::function<void(const QString &)> warn;

protected:
  bool event(QEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;
  // j and k move cursor 1 one column left or right and recompute its cuts.
  void keyPressEvent(QKeyEvent *e) override;

private:
  friend class MapViewWidget;
  // Automatic until a magnification is chosen: images larger than the view
  // of a shown window are fitted into it, others shown at 100 %.
  enum class Zoom { Auto, Fit, Fixed };

  struct ToolsHook;

  void buildControls();
  void buildMenus(QMenuBar *bar);
  QAction *addAction(QMenu *menu, const QString &path, const QString &caption,
                     std::function<void()> command);
  QWidget *buildDisplayTab();
  QWidget *buildLegendsTab();
  void callTool(const char *slot);
  const spectre *shown() const;
  void refreshSelectorList();
  void setBoxNumber(const QString &name, double v);
  // A cursor or mouse read-out: the number whole in its box, in as many
  // significant digits (up to 15) as the box shows; the tooltip has all 15.
  void showReadout(const QString &name, double v);
  void fitReadout(QLineEdit *e, double v);
  void showCursorTexts(int cursor);
  void showBoxSum(double sum);
  void drawCursorLines(QImage &img) const;
  void mouseOnMap(const QPointF &pos);
  void clearReadout();
  // The captions over the read-out columns, from the shown map's axis tags.
  void showAxisCaptions();
  // The scale of "Fit" (and of the automatic zoom) for the current view.
  void applyFit();
  void chooseZoom(Zoom zoom);
  void setScrollBars(bool asNeeded);
  void showStatus();
  void wheelOnMap(int delta);
  void applyScaleText();
  void scaleBarMoved(int position);
  void zLimitsEdited();
  void zLogClicked(bool on);
  // Readers: `read` gets the path and returns the name it created or filled
  // ("" when nothing is to be shown); errors go to a message.
  void readAndShow(const QString &filter,
                   const std::function<std::string(const std::string &)> &read);
  std::string readCopy(const std::string &path,
                       const std::function<void(spectre &, const std::string &)> &reader,
                       spectlist &into);
  // `newFileOnly`: the writer makes a new file; an existing one is refused
  // with "The file already exists".
  void saveShown(const QString &filter, const QString &ext,
                 const std::function<void(spectre &, const std::string &)> &writer,
                 bool newFileOnly = false);
  void save3D();
  void openFile();
  void savePictureDialog();
  void printMap();
  void copyBitmap();
  void showKslOptions();
  MapPicture mapPicture() const; // the displayed map and its scale, for files and prints

  spectlist &ws2_;
  spectlist &ws1_;
  spectlist &ws3_;

  QComboBox *choix_ = nullptr;
  QCheckBox *zlog_ = nullptr;
  QCheckBox *autoScale_ = nullptr;
  QComboBox *palette_ = nullptr;
  QCheckBox *invert_ = nullptr;
  std::array<QSlider *, 6> gauges_{};
  QCheckBox *interpolate_ = nullptr;
  QComboBox *scaleCombo_ = nullptr;
  QSlider *scaleBar_ = nullptr;
  QSpinBox *scaleSx_ = nullptr;
  QSpinBox *scaleSy_ = nullptr;
  QComboBox *typeGraph_ = nullptr;
  QCheckBox *ticks_ = nullptr;
  QPushButton *fileType_ = nullptr;
  QSpinBox *fileNr_ = nullptr;
  QLineEdit *formula_ = nullptr;
  QTabWidget *tabs_ = nullptr;
  QScrollArea *scroll_ = nullptr;
  MapViewWidget *view_ = nullptr;
  ColourScaleWidget *strip_ = nullptr;
  QLabel *status_ = nullptr;
  std::array<QLabel *, 3> captions_{}; // XCaption, YCaption, ZCaption
  std::map<QString, QLineEdit *> boxes_;
  std::map<QString, QPushButton *> buttons_;
  MenuActions actions_;
  QMenu *recentMenu_ = nullptr;
  std::map<QLineEdit *, double> readouts_; // the value each read-out box shows, refitted on resize

  double zmin_ = 1, zmax_ = 2;
  double scale_ = 1;
  Zoom zoom_ = Zoom::Auto;
  bool fitting_ = false;
  std::vector<std::size_t> nonFinite_;
  std::array<Palette, kPaletteCount> palettes_{};
  QImage levels_; // Format_Indexed8, nx x ny, colour table = palette
  QImage bitmap_; // displayed bitmap: coloured, stretched, with the cursor lines
  MapCursors cursors_{};
  std::array<Crosshair, 2> cross_{};
  std::array<bool, 2> crossSet_{false, false};
  bool linesShown_ = false;
  std::unique_ptr<ToolsHook> tools_; // the tools panel and its host side
};

// Factory for the main window's start-up list and its "New" > "2D".
QWidget *CreateGraph2DWindow();

} // namespace dravone::gui
