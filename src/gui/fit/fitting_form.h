#pragma once
// The fitting window: formula models fitted to 1D or 2D spectra, object
// models fitted to small-angle data, and the model saved and reopened as a
// JSON file. The window only holds controls; models, objectives and the
// minimiser live in the core.
//
// A fit runs on a worker thread so that the window stays responsive. The
// worker sees a private copy of the data spectrum and the shared fit state;
// while it runs, every command that would touch that state (PLOT, a second
// fit, opening a model) is refused. Progress comes back as queued calls, and
// the results are published into the workspaces on the window's own thread
// once the worker has ended.
//
// The simulations of the "PLOT", "Distributions", "GISANS" and "Development"
// menus and the magnetic tab's buttons run the same way: the spectra they
// read are copied out of the workspaces, the worker computes free-standing
// results (rows spread over the cores), and the window publishes them, shows
// the messages and updates the critical-angle label when it ends. STOP ends a
// simulation between rows; a stopped simulation publishes nothing.

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "fit/fit_run.h"
#include "fit/model_file.h"
#include "fit/simulation.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace dravone::gui {

class TFittingForm : public QWidget {
  Q_OBJECT
public:
  explicit TFittingForm(QWidget *parent = nullptr);
  ~TFittingForm() override;

  // Message boxes and file choices; replaceable so that tests see them
  // without blocking.
  std::function<void(const QString &title, const QString &text)> showMessage;
  std::function<QString(bool save)> chooseModelFile;

  // The start size; the menu bar alone would ask for far more width.
  QSize sizeHint() const override { return {900, 480}; }

  bool fitRunning() const { return running_; }
  // Blocks until the running fit (if any) has ended and its results are
  // published. For tests and for closing.
  void waitForFit();

  // Status of a simulation: "Calculating..." in red while it runs, then
  // "Idle" in green.
  void setCalculating(bool on);

  // The window's values as a model document, and the reverse.
  FitModelFile currentModel() const;
  void applyModel(const FitModelFile &m);

public slots:
  void plot();           // "PLOT" and "Calculate function"
  bool startFit();       // "START FIT" and "Start fit"; false when refused
  bool startObjectFit(); // "Start FIT" of the SANS tab
  void stopFit();        // the STOP buttons
  void copyFitValues();
  void copySansValues();
  void refillSpectrumBoxes();
  void saveModel();
  void openModel();
  // A simulation of the menus or of the magnetic tab; false when refused.
  bool runSimulation(SimulationKind kind);

signals:
  void fitFinished();
  void simulationFinished();

protected:
  void changeEvent(QEvent *e) override;

private:
  struct Outcome;
  struct SimOutcome;
  void buildMenus();
  QWidget *buildFittingTab();
  QWidget *buildSansTab();
  QWidget *buildManualTab();
  QWidget *buildMagneticTab();
  void setParameterCount(int n);
  void setStatus(const QString &text, const char *colour);
  int dimension() const;
  QComboBox *dataBox() const;
  FormulaModel readFormulaControls() const;
  ObjectModel readObjectControls() const;
  FitSettings readSettings() const;
  bool launch(bool object, const spectre &data, int dim);
  void onProgress(int position, int maximum, double cost, std::vector<double> values, bool interim);
  // The object fit's slot values on their parameters' lines of the "Fitted"
  // and "Fitted w" columns, and its cost in the χ² box.
  void showObjectFit(std::span<const double> slotValues, double cost);
  // The fit's result, shown as soon as the fit has ended; then, once the
  // worker has also made the output spectra, onFinished publishes them.
  void showResult(const FitResult &r, const std::vector<double> &params);
  void onFinished();
  // A fit refused or ended by an error: its message, and no result.
  void showFailure(const QString &message);
  void publishFormulaOutputs(const spectre &data, int dim);
  void notifyMain();
  void error(const QString &text);
  void inform(const QString &text);
  QLineEdit *simBox(const char *name) const;
  SimulationSettings readSimulationSettings() const;
  void applySimulationSettings(const SimulationSettings &s);
  void setCommandsEnabled(bool on);
  void onSimulationFinished();

  QMenuBar *menu_ = nullptr;
  QLabel *FittingStatus = nullptr;
  QProgressBar *ProgressBar = nullptr;
  QTabWidget *tabs_ = nullptr;

  // "Fitting"
  QLineEdit *MyFunction = nullptr;
  QButtonGroup *ChoixDim = nullptr;
  QComboBox *ChoixSpectre1D = nullptr, *ChoixSpectre2D = nullptr, *ChoixSpectre3D = nullptr;
  QSpinBox *paramnumberbox = nullptr;
  QLineEdit *toleranceBox = nullptr;
  QSpinBox *IterMaxBox = nullptr;
  QLineEdit *EcartBox = nullptr;
  QLabel *StopReasonBox = nullptr;
  QButtonGroup *RadioGroup1 = nullptr;
  QListWidget *CheckListBox1 = nullptr;
  QPlainTextEdit *Memo1 = nullptr;
  QListWidget *DistrCheckListBox = nullptr;
  QPlainTextEdit *MemoSigma = nullptr, *MemoNbPts = nullptr, *MemoMult = nullptr;
  QPlainTextEdit *Memo2 = nullptr;
  QCheckBox *LogBox = nullptr;
  QPlainTextEdit *log = nullptr;
  QLineEdit *MyFunctionSpectrum = nullptr, *DiffSpectrum = nullptr;
  QPushButton *PlotButton = nullptr, *FitBouton = nullptr, *StopButton = nullptr,
              *CopyButton = nullptr;

  // "SANS - GISANS"
  QComboBox *ObjectType = nullptr;
  QButtonGroup *DimRadioGroup = nullptr;
  QLineEdit *MyDataBox = nullptr;
  QPlainTextEdit *MemoParams = nullptr, *SigmaParams = nullptr, *NbPtsParams = nullptr,
                 *MultParams = nullptr;
  QListWidget *DistrParamsCheckList = nullptr, *FitSANSparamCheckListBox = nullptr,
              *FitSANSparamDistBox = nullptr;
  QPlainTextEdit *OutputSANSMemo = nullptr, *OutputSANSsigmaMemo = nullptr;
  QLineEdit *nSbox = nullptr, *nLbox = nullptr, *nObox = nullptr;
  QLineEdit *EcartBoxSANS = nullptr;
  QComboBox *FitDataAsBox = nullptr;
  QLabel *StopReasonSANSbox = nullptr;
  QPushButton *Button3 = nullptr, *StopSANSbutton = nullptr, *CopySANSvaluesButton = nullptr;

  // The running fit: worker, its data copy and what it reports.
  bool running_ = false;
  // STOP as seen by the worker: the driver clears the shared flag when it
  // starts, so a STOP pressed before that moment is passed on at each round.
  std::atomic<bool> stopAsked_{false};
  std::atomic<bool> closing_{false}; // the window is going: the worker skips the outputs
  bool objectFit_ = false;
  std::thread worker_;
  std::unique_ptr<spectre> fitData_;
  int fitDimension_ = 1;
  std::unique_ptr<Outcome> outcome_;
  std::unique_ptr<SimOutcome> simOutcome_; // the running simulation's results
  std::vector<std::uint8_t> slotCodes_;    // codes of the running fit's slots
  std::vector<double> currentValues_;      // latest parameter values of the fit
  std::vector<double> currentSlots_;       // latest slot values of the fit
  FitModelFile opened_;                    // last opened model: keeps fixed flags and limits
};

} // namespace dravone::gui
