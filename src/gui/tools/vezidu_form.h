#pragma once
// The VezIDU window: time-of-flight reflectometry with a sample tilted by an
// actuator. "Simulation" predicts a (theta, lambda) map from a reflectivity
// curve and rebuilds a curve from a map; "DataProcessing" turns a raw
// (channel x pixel) map into wavelength, normalised, angle and Qz maps;
// "Manuel" says how to prepare the trajectory.
//
// The window only holds controls: each button runs the job of the Vezidu…
// sequence command of the same name with the values of its fields, so the
// window and a sequence give the same spectra. The inputs are copied out of
// the workspaces when the button is pressed; the computation runs on a
// worker thread while the window stays responsive, its status reads
// "Calculating" with a progress bar, and the buttons that start work are
// disabled. The results are published on the window's thread when it ends,
// the plot windows are told to redraw, and a refusal is shown in a message
// (its stale results removed).

#include <QWidget>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tools/commands_vezidu.h"

class QLabel;
class QLineEdit;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace dravone::gui {

class TVeziduForm : public QWidget {
  Q_OBJECT
public:
  explicit TVeziduForm(QWidget *parent = nullptr);
  ~TVeziduForm() override;

  // Message boxes; replaceable so that tests see them without blocking.
  std::function<void(const QString &title, const QString &text)> showMessage;

  // The start size: room for the tallest tab and the status row.
  QSize sizeHint() const override { return minimumSizeHint().expandedTo({780, 500}); }

  bool working() const { return running_; }
  // Blocks until the running job (if any) has ended and its results are
  // published. For tests and for closing.
  void waitForWork();

signals:
  void workFinished();

public slots:
  void updateQz();          // "Update"
  void simulate();          // "Simul VEZIDU"
  void reconstruct();       // "Reconstruct Ref."
  void convolve1D();        // "Convolve1D"
  void convolve2D();        // "Convolve"
  void processTrajectory(); // "Process Trajectory"
  void plotTrajectory();    // "Plot Trajectory"
  // The steps of the data chain; false when refused before the work started.
  bool mapLambda();  // "Map lambda"
  bool normLambda(); // "Norm lambda"
  bool calcTheta();  // "Calc Ti"
  bool mapQz();      // "Map  Qz"
  bool processAll(); // "ALL"

private:
  // One argument of a command: a number read from a field, or a name.
  struct Arg {
    const QLineEdit *box;
    bool number;
  };
  static Arg Num(const QLineEdit *box) { return {box, true}; }
  static Arg Name(const QLineEdit *box) { return {box, false}; }

  struct Running;
  void buildMenus();
  QWidget *buildSimulationTab();
  QWidget *buildProcessingTab();
  QWidget *buildManualTab();
  QWidget *buildStatusRow();
  QPushButton *workButton(const char *name, const QString &caption, QWidget *owner);
  // The arguments of a command read from the fields; nothing (after a
  // message) when a number field does not hold a number.
  std::optional<CommandArgs> argsOf(const char *command, std::initializer_list<Arg> args);
  // Prepares the job of the command with these arguments and starts it; false
  // (after a message) when it was refused before it started. Errors never
  // leave the window.
  bool start(const char *command, std::initializer_list<Arg> args);
  bool launch(const std::function<vezidu::Job()> &prepare);
  void onProgress(int percent);
  void onFinished();
  void setWorking(bool on);
  void setStatus(const QString &text);
  void notifyMain();

  std::thread worker_;
  std::atomic<bool> abandon_{false};
  bool running_ = false;
  std::unique_ptr<Running> job_;
  std::vector<QPushButton *> workButtons_;
  QProgressBar *ProgressBar = nullptr;
  QMenuBar *menu_ = nullptr;
  QTabWidget *tabs_ = nullptr;

  // "Simulation"
  QLineEdit *LambdaMinBox = nullptr, *LambdaStepBox = nullptr, *LambdaMaxBox = nullptr;
  QLineEdit *ThetaMinBox = nullptr, *ThetaStepBox = nullptr, *ThetaMaxBox = nullptr;
  QLineEdit *QzMinBox = nullptr, *QzStepBox = nullptr, *QzMaxBox = nullptr;
  QLineEdit *dTResolutionBox = nullptr, *dLResolutionBox = nullptr, *nPtsResolution = nullptr;
  QLineEdit *WhiteBeamSpectrum = nullptr, *ReflectivitySpectrum = nullptr;
  QLineEdit *DataSpectrumName = nullptr, *ReconstructedSpectrum = nullptr;
  QLineEdit *DataConv2D = nullptr, *DataConv1D = nullptr;
  QLineEdit *EditReal1 = nullptr;
  QLabel *StatusLabel = nullptr;

  // "DataProcessing"
  QLineEdit *RawDataBox = nullptr;
  QLineEdit *DataLambdaCalBox = nullptr, *DataLambdaNormBox = nullptr, *DataTcalBox = nullptr,
            *dataQbox = nullptr;
  QLineEdit *DistanceBox = nullptr, *PixelSizeBox = nullptr, *PixelSizeMAbox = nullptr,
            *ChannelWidthBox = nullptr;
  QLineEdit *TicalBox = nullptr, *PixCalBox = nullptr, *MAcalBox = nullptr;
  QLineEdit *TrajectoryBox = nullptr, *TrajAllerBox = nullptr, *TrajRetourBox = nullptr;
  QLineEdit *Channel0ABox = nullptr, *Channel0Rbox = nullptr;
  QLineEdit *WhiteBeamBox = nullptr;
  QLineEdit *LminBox = nullptr, *LstepBox = nullptr, *LmaxBox = nullptr;
  QLineEdit *QzminDPbox = nullptr, *QzStepDPbox = nullptr, *QzMaxDPbox = nullptr;
};

} // namespace dravone::gui
