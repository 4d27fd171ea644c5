#pragma once
// The volume plot window "Graph4D": the surface plot window with a third
// tab showing one volume of the 3D workspace, and a panel that chooses that
// volume, a box in it (P1, P2) and a cut point (P3), and runs "Project" (a
// slice into the 2D workspace), "Integrate" (a sum through the volume that
// replaces the shown image) and "Extract" (a sub-volume). The computations
// live in ops/volume.h.

#include <array>
#include <optional>

#include "ops/volume.h"
#include "plots/graph2d3d_form.h"

class QButtonGroup;
class QScrollBar;

namespace dravone::gui {

class TGraph4DForm : public TGraph2D3DForm {
  Q_OBJECT
public:
  explicit TGraph4DForm(QWidget *parent = nullptr);

  void LoadSpectrum3D(const QString &name);
  void MiseAjourChoixSpectre3D();
  void Reset3D();
  void ProjectButtonClick();
  void IntegrateButtonClick();
  void Extract3DbuttonClick();
  void OpenFile3D(const QString &file);

  // Axis 1 and axis 2 (0 = X, 1 = Y, 2 = Z).
  void setAxes(int axis1, int axis2);
  // P1, P2, P3 boxes (row = axis).
  std::array<double, 3> point(int which) const;
  void setPoint(int which, const std::array<double, 3> &p);
  QSpinBox *stepper(int axis) const { return steppers_[static_cast<std::size_t>(axis)]; }
  QComboBox *chooser3D() const;
  const std::optional<VolumeData> &volume() const { return volume_; }
  const ZRange &dataRange() const { return range_; }
  VolumeChart *volumeChart() const { return volumeChart_; }
  QScrollBar *turnBar() const { return turn4D_; }
  QScrollBar *tiltBar() const { return tilt4D_; }
  QComboBox *cutStyleBox() const { return cutStyle_; }
  QCheckBox *isoBox() const { return iso_; }
  QLineEdit *isoValueBox() const { return isoValue_; }
  // Hands the panel's box, cut, iso and angles to the volume view.
  void repaintVolume();

protected:
  void repaintViews() override;
  void onRedraw() override;

private:
  void buildVolumePanel();
  void stepCut(int axis, int position);
  const spectre *shownVolume() const;
  VolumeAxes currentAxes() const;

  std::optional<VolumeData> volume_;
  VolumeChart *volumeChart_ = nullptr;
  QScrollBar *turn4D_ = nullptr;
  QScrollBar *tilt4D_ = nullptr;
  SpectrumNameBox *chooser3D_ = nullptr;
  std::array<std::array<QLineEdit *, 3>, 3> boxes_{}; // [P1, P2, P3][axis]
  std::array<QSpinBox *, 3> steppers_{};
  QButtonGroup *axis1_ = nullptr;
  QButtonGroup *axis2_ = nullptr;
  QComboBox *cutStyle_ = nullptr;
  QCheckBox *flip_ = nullptr;
  QCheckBox *iso_ = nullptr;
  QLineEdit *isoValue_ = nullptr;
};

} // namespace dravone::gui
