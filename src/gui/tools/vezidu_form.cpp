/*
 * Builds the VezIDU window: a Simulation tab, a DataProcessing tab and a read-only Manuel tab,
 * with a shared status row and progress bar under them. Each work button collects its boxes into
 * CommandArgs through argsOf, and launch then prepares a vezidu::Job on the GUI thread. The job
 * itself runs on one std::thread worker. The worker posts progress and its end back to the GUI
 * thread with queued invokeMethod calls. onFinished joins the worker, publishes the result with
 * FinishJob and refreshes the enclosing window. Only one job runs at a time: running_ refuses a
 * second launch, and setWorking disables every registered work button. The destructor raises
 * abandon_, so a running job throws Abandoned at its next progress report, and then joins the
 * worker.
 */
#include "tools/vezidu_form.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/notifications.h"
#include "app/typed_number.h"
#include "app/window_factories.h"
#include "interp/command_table.h"
#include "model/log.h"
#include "tools/vezidu.h"

namespace dravone::gui {

namespace {

// The box has no parent until a layout places it inside a tab.
QLineEdit *Edit(const char *name, const QString &text, int width = 64) {
  auto *e = new QLineEdit(text);
  e->setObjectName(name);
  e->setMinimumWidth(width);
  return e;
}

// Unlike Edit, the button gets its owner at once.
QPushButton *Button(const char *name, const QString &caption, QWidget *owner) {
  auto *b = new QPushButton(caption, owner);
  b->setObjectName(name);
  return b;
}

// Right-aligned so each caption sits against the field in the next column.
QLabel *Caption(const QString &text) {
  auto *l = new QLabel(text);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// A "min, step, max" row of a range grid.
void RangeRow(QGridLayout *grid, int row, const QString &caption, QLineEdit *min, QLineEdit *step,
              QLineEdit *max) {
  grid->addWidget(Caption(caption), row, 0);
  grid->addWidget(min, row, 1);
  grid->addWidget(step, row, 2);
  grid->addWidget(max, row, 3);
}

// The headers go in columns 1 to 3 of row 0, matching the min, step and max columns that RangeRow
// fills from row 1 on.
void RangeHeader(QGridLayout *grid) {
  int column = 1;
  for (const char *h : {"min", "step", "max"}) {
    auto *l = new QLabel(h);
    l->setAlignment(Qt::AlignCenter);
    grid->addWidget(l, 0, column++);
  }
}

// Caption and field in two columns of a grid.
void Field(QGridLayout *grid, int row, int column, const QString &caption, QLineEdit *box) {
  grid->addWidget(Caption(caption), row, column);
  grid->addWidget(box, row, column + 1);
}

// The final stretch keeps the buttons packed at the top of the column.
QVBoxLayout *ButtonColumn(std::initializer_list<QPushButton *> buttons) {
  auto *column = new QVBoxLayout;
  for (QPushButton *b : buttons)
    column->addWidget(b);
  column->addStretch(1);
  return column;
}

// Thrown by the progress of a job whose window closes.
struct Abandoned {};

} // namespace

// What the worker hands back to the window's thread.
struct TVeziduForm::Running {
  // The job is made on the GUI thread and only run by the worker. result and error are written by
  // the worker and read by onFinished only after the join.
  vezidu::Job job;
  vezidu::JobResult result;
  std::string error; // an exception of the job, shown as it is
  // The last percent posted to the GUI thread; starting at -1 ensures the first report, even 0%,
  // is posted. Only the worker touches it.
  int shownPercent = -1;
};

TVeziduForm::TVeziduForm(QWidget *parent) : QWidget(parent) {
  setObjectName("VeziduForm");
  setWindowTitle("VezIDU");
  // showMessage carries every error and refusal of the window; the default shows an information
  // box, and replacing the member redirects them.
  showMessage = [this](const QString &title, const QString &text) {
    QMessageBox::information(this, title, text);
  };

  tabs_ = new QTabWidget;
  tabs_->setObjectName("PageControl1");
  tabs_->addTab(buildSimulationTab(), "Simulation");
  tabs_->addTab(buildProcessingTab(), "DataProcessing");
  tabs_->addTab(buildManualTab(), "Manuel");

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 4);
  buildMenus();
  // setMenuBar puts the menu above the tabs instead of making it a layout row.
  layout->setMenuBar(menu_);
  layout->addWidget(tabs_, 1);
  layout->addWidget(buildStatusRow());
  resize(sizeHint());
}

TVeziduForm::~TVeziduForm() {
  // The worker's progress callback reads this flag, so a job that still reports progress stops
  // early. Without it, the join below would wait for the whole computation.
  abandon_ = true;
  if (worker_.joinable())
    worker_.join();
}

// Registering the button lets setWorking disable and re-enable it with the others.
QPushButton *TVeziduForm::workButton(const char *name, const QString &caption, QWidget *owner) {
  QPushButton *b = Button(name, caption, owner);
  workButtons_.push_back(b);
  return b;
}

QWidget *TVeziduForm::buildStatusRow() {
  // Below the tabs, so that the work of either tab shows its progress.
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(2, 0, 2, 0);
  StatusLabel = new QLabel("Status");
  StatusLabel->setObjectName("StatusLabel");
  QFont bold = StatusLabel->font();
  bold.setBold(true);
  StatusLabel->setFont(bold);
  // Wide enough for its longest text from the start: a label that grows only
  // when its text changes is painted cut until the layout catches up.
  const QFontMetrics metrics(bold);
  int widest = 0;
  for (const char *text : {"Status", "Calculating", "Finished"})
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(text)));
  // Example: if "Calculating" is the widest text at 70 px and the margin is 0, the minimum width
  // is 74.
  StatusLabel->setMinimumWidth(widest + 2 * StatusLabel->margin() + 4);
  ProgressBar = new QProgressBar;
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  // Its room is kept while it is hidden, so the window keeps its size when work starts.
  QSizePolicy keepRoom = ProgressBar->sizePolicy();
  // A hidden widget normally gives up its space; keeping it stops the row from reflowing when
  // setWorking shows the bar.
  keepRoom.setRetainSizeWhenHidden(true);
  ProgressBar->setSizePolicy(keepRoom);
  ProgressBar->setVisible(false);
  layout->addWidget(StatusLabel);
  layout->addWidget(ProgressBar, 1);
  layout->addStretch(0);
  return row;
}

void TVeziduForm::buildMenus() {
  // Opening a white beam, saving the parameters and "Calculate" have no
  // action yet: they are shown disabled rather than doing nothing.
  menu_ = new QMenuBar(this);
  menu_->addMenu("VezIDU")->setEnabled(false);
  QMenu *file = menu_->addMenu("File");
  file->addAction("Open White Beam Spectrum")->setEnabled(false);
  file->addAction("Save parameters")->setEnabled(false);
  menu_->addAction("Calculate")->setEnabled(false);
}

QWidget *TVeziduForm::buildSimulationTab() {
  auto *tab = new QWidget;

  LambdaMinBox = Edit("LambdaMinBox", "0.2");
  LambdaStepBox = Edit("LambdaStepBox", "0.01");
  LambdaMaxBox = Edit("LambdaMaxBox", "3");
  ThetaMinBox = Edit("ThetaMinBox", "0.4");
  ThetaStepBox = Edit("ThetaStepBox", "0.04");
  ThetaMaxBox = Edit("ThetaMaxBox", "4");
  QzMinBox = Edit("QzMinBox", "0.4");
  QzStepBox = Edit("QzStepBox", "0.04");
  QzMaxBox = Edit("QzMaxBox", "4");
  auto *ranges = new QGroupBox("Grids");
  auto *rangeGrid = new QGridLayout(ranges);
  RangeHeader(rangeGrid);
  RangeRow(rangeGrid, 1, "Lambda (nm)", LambdaMinBox, LambdaStepBox, LambdaMaxBox);
  RangeRow(rangeGrid, 2, "Theta (°)", ThetaMinBox, ThetaStepBox, ThetaMaxBox);
  RangeRow(rangeGrid, 3, "Qz (nm-1)", QzMinBox, QzStepBox, QzMaxBox);
  // Placed in column 4 of the Qz row, next to the boxes it rewrites.
  auto *update = Button("UpdateQzButton", "Update", tab);
  update->setToolTip("Qz range covered by the lambda and theta ranges");
  rangeGrid->addWidget(update, 3, 4);
  connect(update, &QPushButton::clicked, this, &TVeziduForm::updateQz);

  dTResolutionBox = Edit("dTResolutionBox", "0.015");
  dLResolutionBox = Edit("dLResolutionBox", "0.02");
  nPtsResolution = Edit("nPtsResolution", "11", 40);
  auto *resolution = new QGroupBox("Resolution (HWHM)");
  auto *resolutionRow = new QHBoxLayout(resolution);
  for (auto [caption, box] : {std::pair{"dT", dTResolutionBox}, std::pair{"dl/l", dLResolutionBox},
                              std::pair{"nPts", nPtsResolution}}) {
    resolutionRow->addWidget(new QLabel(caption));
    resolutionRow->addWidget(box);
  }

  WhiteBeamSpectrum = Edit("WhiteBeamSpectrum", "FaisceauBlancULMA", 130);
  ReflectivitySpectrum = Edit("ReflectivitySpectrum", "Cu20Si", 130);
  DataSpectrumName = Edit("DataSpectrumName", "DataVezidu", 130);
  ReconstructedSpectrum = Edit("ReconstructedSpectrum", "Reconstructed", 130);
  DataConv2D = Edit("DataConv2D", "DataVeziduConv2D", 130);
  DataConv1D = Edit("DataConv1D", "DataVeziduConv1D", 130);
  EditReal1 = Edit("EditReal1", "0.4");
  EditReal1->setToolTip("Not used by the computations");
  auto *names = new QGroupBox("Spectra");
  auto *nameGrid = new QGridLayout(names);
  Field(nameGrid, 0, 0, "WhiteBeam =", WhiteBeamSpectrum);
  Field(nameGrid, 1, 0, "Refl. spectrum (1D)", ReflectivitySpectrum);
  Field(nameGrid, 2, 0, "Data (2D)", DataSpectrumName);
  Field(nameGrid, 0, 2, "Reconstructed (1D)", ReconstructedSpectrum);
  Field(nameGrid, 1, 2, "Convolved (2D)", DataConv2D);
  Field(nameGrid, 2, 2, "Convolved (1D)", DataConv1D);
  Field(nameGrid, 3, 0, "dT", EditReal1);

  // Created through workButton, so all four buttons are disabled while any job runs.
  auto *simulate = workButton("SimulButton", "Simul VEZIDU", tab);
  auto *reconstruct = workButton("ReconstructButton", "Reconstruct Ref.", tab);
  auto *conv1 = workButton("Convolve1DButton", "Convolve1D", tab);
  auto *conv2 = workButton("ConvolveButton", "Convolve", tab);
  connect(simulate, &QPushButton::clicked, this, &TVeziduForm::simulate);
  connect(reconstruct, &QPushButton::clicked, this, &TVeziduForm::reconstruct);
  connect(conv1, &QPushButton::clicked, this, &TVeziduForm::convolve1D);
  connect(conv2, &QPushButton::clicked, this, &TVeziduForm::convolve2D);

  auto *note = new QLabel("* la convolution 1D ne tient pas compte \nde la resolution en lambda !");
  note->setObjectName("ConvolutionNote");

  auto *left = new QVBoxLayout;
  left->addWidget(ranges);
  left->addWidget(resolution);
  left->addWidget(names);
  left->addStretch(1);
  auto *top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addLayout(ButtonColumn({simulate, reconstruct, conv1, conv2}));
  auto *layout = new QVBoxLayout(tab);
  layout->addLayout(top, 1);
  layout->addWidget(note);
  return tab;
}

QWidget *TVeziduForm::buildProcessingTab() {
  auto *tab = new QWidget;

  RawDataBox = Edit("RawDataBox", "da12345", 90);
  DataLambdaCalBox = Edit("DataLambdaCalBox", "calL", 90);
  DataLambdaNormBox = Edit("DataLambdaNormBox", "normL", 90);
  DataTcalBox = Edit("DataTcalBox", "calT", 90);
  dataQbox = Edit("dataQbox", "Qz", 90);
  TrajectoryBox = Edit("TrajectoryBox", "Trajectory", 90);
  TrajAllerBox = Edit("TrajAllerBox", "TrajI", 90);
  TrajRetourBox = Edit("TrajRetourBox", "TrajD", 90);
  WhiteBeamBox = Edit("WhiteBeamBox", "WhiteBeamULMA", 90);
  auto *names = new QGroupBox("Spectra");
  auto *nameGrid = new QGridLayout(names);
  Field(nameGrid, 0, 0, "Raw data (2D)", RawDataBox);
  Field(nameGrid, 1, 0, "Lambda map", DataLambdaCalBox);
  Field(nameGrid, 2, 0, "Normalised", DataLambdaNormBox);
  Field(nameGrid, 3, 0, "Theta map", DataTcalBox);
  Field(nameGrid, 4, 0, "Qz map", dataQbox);
  Field(nameGrid, 0, 2, "Trajectory", TrajectoryBox);
  Field(nameGrid, 1, 2, "Increasing", TrajAllerBox);
  Field(nameGrid, 2, 2, "Decreasing", TrajRetourBox);
  Field(nameGrid, 3, 2, "White Beam", WhiteBeamBox);

  DistanceBox = Edit("DistanceBox", "1920");
  PixelSizeBox = Edit("PixelSizeBox", "0.855");
  PixelSizeMAbox = Edit("PixelSizeMAbox", "24.6");
  ChannelWidthBox = Edit("ChannelWidthBox", "80");
  TicalBox = Edit("TicalBox", "2.1");
  PixCalBox = Edit("PixCalBox", "119");
  MAcalBox = Edit("MAcalBox", "12450");
  Channel0ABox = Edit("Channel0ABox", "0");
  Channel0Rbox = Edit("Channel0Rbox", "256");
  auto *detector = new QGroupBox("Detector");
  auto *detectorGrid = new QGridLayout(detector);
  Field(detectorGrid, 0, 0, "Distance sample - detector (mm)", DistanceBox);
  Field(detectorGrid, 1, 0, "Detector pixel size (mm units)", PixelSizeBox);
  Field(detectorGrid, 2, 0, "Detector pixel size (MA units)", PixelSizeMAbox);
  Field(detectorGrid, 3, 0, "Channel width (µs)", ChannelWidthBox);
  // The heading spans the caption and field columns of the calibration block.
  detectorGrid->addWidget(new QLabel("Calibration :"), 0, 2, 1, 2);
  Field(detectorGrid, 1, 2, "θ (°)", TicalBox);
  Field(detectorGrid, 2, 2, "Pixel", PixCalBox);
  Field(detectorGrid, 3, 2, "MA", MAcalBox);
  detectorGrid->addWidget(new QLabel("Canal 0 (en pixel) :"), 0, 4, 1, 2);
  Field(detectorGrid, 1, 4, "Increasing", Channel0ABox);
  Field(detectorGrid, 2, 4, "Decreasing", Channel0Rbox);

  LminBox = Edit("LminBox", "0");
  LstepBox = Edit("LstepBox", "0.1");
  LmaxBox = Edit("LmaxBox", "30");
  QzminDPbox = Edit("QzminDPbox", "0");
  QzStepDPbox = Edit("QzStepDPbox", "0.002");
  QzMaxDPbox = Edit("QzMaxDPbox", "0.4");
  auto *ranges = new QGroupBox("Grids");
  auto *rangeGrid = new QGridLayout(ranges);
  RangeHeader(rangeGrid);
  RangeRow(rangeGrid, 1, "lambda (A°)", LminBox, LstepBox, LmaxBox);
  RangeRow(rangeGrid, 2, "Qz (A°-1)", QzminDPbox, QzStepDPbox, QzMaxDPbox);

  auto *process = workButton("ProcessTrajectoryButton", "Process Trajectory", tab);
  auto *plot = workButton("PlotTrajectoryButton", "Plot Trajectory", tab);
  auto *mapL = workButton("MapLambdaButton", "Map lambda", tab);
  auto *norm = workButton("NormLambdaButton", "Norm lambda", tab);
  auto *theta = workButton("CalcTiButton", "Calc Ti", tab);
  auto *mapQ = workButton("MapQzButton", "Map  Qz", tab);
  auto *all = workButton("AllButton", "ALL", tab);
  connect(process, &QPushButton::clicked, this, &TVeziduForm::processTrajectory);
  connect(plot, &QPushButton::clicked, this, &TVeziduForm::plotTrajectory);
  connect(mapL, &QPushButton::clicked, this, &TVeziduForm::mapLambda);
  connect(norm, &QPushButton::clicked, this, &TVeziduForm::normLambda);
  connect(theta, &QPushButton::clicked, this, &TVeziduForm::calcTheta);
  connect(mapQ, &QPushButton::clicked, this, &TVeziduForm::mapQz);
  connect(all, &QPushButton::clicked, this, &TVeziduForm::processAll);

  auto *left = new QVBoxLayout;
  left->addWidget(names);
  left->addWidget(detector);
  left->addWidget(ranges);
  left->addStretch(1);
  auto *layout = new QHBoxLayout(tab);
  layout->addLayout(left, 1);
  layout->addLayout(ButtonColumn({process, plot, mapL, norm, theta, mapQ, all}));
  return tab;
}

QWidget *TVeziduForm::buildManualTab() {
  auto *tab = new QWidget;
  auto *text = new QPlainTextEdit;
  text->setObjectName("ManualMemo");
  text->setReadOnly(true);
  text->setPlainText("1. Mesurer une trajectoire de l'actionneur qui incline l'échantillon\n"
                     "   et la sauver au format ASCII.\n"
                     "\n"
                     "2. Y découper un nombre entier de périodes et graduer l'axe X en ms,\n"
                     "   en commençant par une trajectoire montante.\n"
                     "\n"
                     "3. Noter les abscisses MAmin et MAmax de la trajectoire.");
  auto *layout = new QVBoxLayout(tab);
  layout->addWidget(text);
  return tab;
}

// The count is raised before each use, so arguments land at indexes 1 to count; three boxes fill
// ArgText[1] to ArgText[3]. Every text is trimmed, and only Num arguments also get a value. Any
// std::exception here, whether from ToNumber or from too many arguments, is shown and gives
// nullopt.
std::optional<CommandArgs> TVeziduForm::argsOf(const char *command,
                                               std::initializer_list<Arg> args) {
  try {
    CommandArgs a;
    for (const Arg &arg : args) {
      // The check comes before the index is used, so no argument is written beyond index kMaxArgs.
      if (++a.count > CommandArgs::kMaxArgs)
        throw std::logic_error("too many arguments for " + std::string(command));
      const auto i = static_cast<std::size_t>(a.count);
      const QString text = arg.box->text().trimmed();
      a.ArgText[i] = text.toStdString();
      if (arg.number)
        a.ArgValue[i] = ToNumber(text);
    }
    return a;
  } catch (const std::exception &e) {
    showMessage("VezIDU", QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

bool TVeziduForm::start(const char *command, std::initializer_list<Arg> args) {
  const auto a = argsOf(command, args);
  // launch calls the lambda before it returns, so the references to command and a are still in
  // scope.
  return a && launch([&] { return vezidu::PrepareJob(command, *a); });
}

bool TVeziduForm::launch(const std::function<vezidu::Job()> &prepare) {
  // running_ is set by setWorking before the worker starts, so a second click during a job ends
  // here.
  if (running_) {
    showMessage("VezIDU", "A VezIDU computation is running: wait for its end");
    return false;
  }
  auto running = std::make_unique<Running>();
  try {
    running->job = prepare(); // reads the workspaces: on this thread
  } catch (const std::exception &e) {
    const QString text = QString::fromUtf8(e.what());
    // A missing-input message is shown under the "Information" title; every other failure of
    // preparation is shown under "VezIDU".
    showMessage(text == QString::fromUtf8(vezidu::kMissingInput) ? "Information" : "VezIDU", text);
    return false;
  }
  // The job is kept only once preparation succeeded; a failure above leaves the previous state
  // untouched.
  job_ = std::move(running);
  setWorking(true);
  // The worker uses this raw pointer, and job_ keeps ownership until onFinished moves it out after
  // the join, so r stays valid for the whole run.
  Running *r = job_.get();
  worker_ = std::thread([this, r] {
    // This callback runs on the worker thread and never touches widgets directly.
    const vezidu::Progress progress = [this, r](double done) {
      if (abandon_)
        throw Abandoned{};
      // Example: done = 0.257 gives 25. A repeated percent is dropped, so at most 101 calls are
      // queued per job.
      const int percent = std::clamp(static_cast<int>(done * 100), 0, 100);
      if (percent == r->shownPercent)
        return;
      r->shownPercent = percent;
      // Queued to the window's thread, because widgets may only be changed there.
      QMetaObject::invokeMethod(
          this, [this, percent] { onProgress(percent); }, Qt::QueuedConnection);
    };
    try {
      r->result = r->job(progress);
    } catch (const Abandoned &) {
      return; // the window is closing: nothing to publish
    } catch (const std::exception &e) {
      // Only the message text is kept; onFinished shows it and publishes nothing.
      r->error = e.what();
    }
    // Posted only after result or error is written, and never after an abandon.
    QMetaObject::invokeMethod(
        this, [this] { onFinished(); }, Qt::QueuedConnection);
  });
  return true;
}

void TVeziduForm::onProgress(int percent) {
  // A progress call still queued when the job has ended must not move the reset bar.
  if (running_)
    ProgressBar->setValue(percent);
}

void TVeziduForm::onFinished() {
  // The join makes the worker finish before its results are read. It also leaves worker_
  // unjoinable, because assigning a new std::thread to a joinable one terminates the program.
  if (worker_.joinable())
    worker_.join();
  std::unique_ptr<Running> done = std::move(job_);
  setWorking(false);
  QString message;
  if (!done->error.empty()) {
    message = QString::fromUtf8(done->error);
  } else {
    // A refusal is shown, but its result is still handed to FinishJob and the main window is still
    // refreshed.
    const bool refused = !done->result.refusal.empty();
    if (refused)
      message = QString::fromStdString(done->result.refusal);
    try {
      vezidu::FinishJob(std::move(done->result));
    } catch (const std::exception &e) {
      message = QString::fromUtf8(e.what()); // a full workspace or a log that cannot be written
    }
    notifyMain();
  }
  // "Finished" only for work that ran to its end; a refused one leaves the first text.
  setStatus(message.isEmpty() ? "Finished" : "Status");
  if (!message.isEmpty())
    showMessage("VezIDU", message);
  // Emitted on every outcome: success, refusal or error.
  emit workFinished();
}

void TVeziduForm::setWorking(bool on) {
  running_ = on;
  for (QPushButton *b : workButtons_)
    b->setEnabled(!on);
  // Reset on both start and end, so a new job never shows the last job's percentage.
  ProgressBar->setValue(0);
  ProgressBar->setVisible(on);
  if (on)
    setStatus("Calculating");
}

// Blocks until the current job has been handled: the join waits for the worker, then events are
// processed so the queued onFinished can run and clear running_.
void TVeziduForm::waitForWork() {
  while (running_) {
    if (worker_.joinable())
      worker_.join();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Runs whatever was posted after onFinished, such as updates it caused.
  QCoreApplication::processEvents();
}

void TVeziduForm::setStatus(const QString &text) { StatusLabel->setText(text); }

void TVeziduForm::notifyMain() {
  QWidget *top = window();
  // A form that is itself the top-level window has no main window to tell.
  if (top && top != this)
    Notify(top, kRefreshAll);
}

void TVeziduForm::updateQz() {
  try {
    // Unlike argsOf, these texts are not trimmed. Any error from reading them or from QzLimits is
    // shown, and the Qz boxes are then left unchanged.
    const auto [qMin, qMax] =
        vezidu::QzLimits(ToNumber(LambdaMinBox->text()), ToNumber(LambdaMaxBox->text()),
                         ToNumber(ThetaMinBox->text()), ToNumber(ThetaMaxBox->text()));
    // Eight significant digits, so the boxes can be read back as arguments of the reconstruct
    // command.
    QzMinBox->setText(QString::number(qMin, 'g', 8));
    QzMaxBox->setText(QString::number(qMax, 'g', 8));
  } catch (const std::exception &e) {
    showMessage("VezIDU", QString::fromUtf8(e.what()));
  }
}

void TVeziduForm::simulate() {
  // The boxes become arguments 1 to 9 in this order.
  start("VeziduSimulate",
        {Num(LambdaMinBox), Num(LambdaStepBox), Num(LambdaMaxBox), Num(ThetaMinBox),
         Num(ThetaStepBox), Num(ThetaMaxBox), Name(WhiteBeamSpectrum), Name(ReflectivitySpectrum),
         Name(DataSpectrumName)});
}

void TVeziduForm::reconstruct() {
  start("VeziduReconstruct",
        {Num(LambdaMinBox), Num(LambdaStepBox), Num(LambdaMaxBox), Num(ThetaMinBox),
         Num(ThetaStepBox), Num(ThetaMaxBox), Num(QzMinBox), Num(QzStepBox), Num(QzMaxBox),
         Name(WhiteBeamSpectrum), Name(DataSpectrumName), Name(ReconstructedSpectrum)});
}

void TVeziduForm::convolve1D() {
  start("VeziduConvolve1D",
        {Num(dTResolutionBox), Num(nPtsResolution), Name(ReflectivitySpectrum), Name(DataConv1D)});
}

void TVeziduForm::convolve2D() {
  start("VeziduConvolve2D", {Num(dTResolutionBox), Num(dLResolutionBox), Num(nPtsResolution),
                             Name(DataSpectrumName), Name(DataConv2D)});
}

// The trajectory name is the only argument.
void TVeziduForm::processTrajectory() { start("VeziduProcessTrajectory", {Name(TrajectoryBox)}); }

void TVeziduForm::plotTrajectory() {
  start("VeziduPlotTrajectory",
        {Name(RawDataBox), Num(PixelSizeMAbox), Num(ChannelWidthBox), Num(PixCalBox), Num(MAcalBox),
         Name(TrajAllerBox), Name(TrajRetourBox), Num(Channel0Rbox)});
}

// Returns true when the job was started, not when it finished.
bool TVeziduForm::mapLambda() {
  return start("VeziduMapLambda",
               {Name(RawDataBox), Name(DataLambdaCalBox), Num(DistanceBox), Num(PixelSizeMAbox),
                Num(ChannelWidthBox), Num(PixCalBox), Num(MAcalBox), Name(TrajAllerBox),
                Name(TrajRetourBox), Num(Channel0ABox), Num(LminBox), Num(LstepBox), Num(LmaxBox)});
}

bool TVeziduForm::normLambda() {
  return start("VeziduNormLambda",
               {Name(DataLambdaCalBox), Name(DataLambdaNormBox), Name(WhiteBeamBox)});
}

bool TVeziduForm::calcTheta() {
  return start("VeziduCalcTheta", {Name(DataLambdaNormBox), Name(DataTcalBox), Num(DistanceBox),
                                   Num(PixelSizeBox), Num(TicalBox), Num(PixCalBox)});
}

bool TVeziduForm::mapQz() {
  return start("VeziduMapQz", {Name(DataTcalBox), Name(dataQbox), Num(QzminDPbox), Num(QzStepDPbox),
                               Num(QzMaxDPbox)});
}

// The four steps as one job, with the names of the window's fields; a
// refused step stops the chain.
bool TVeziduForm::processAll() {
  // "VeziduALL" names the chain in error messages; the four output names travel separately in
  // ChainNames, and dataQbox is also passed here as an argument.
  const auto a =
      argsOf("VeziduALL", {Name(RawDataBox), Name(dataQbox), Num(DistanceBox), Num(PixelSizeBox),
                           Num(PixelSizeMAbox), Num(ChannelWidthBox), Num(TicalBox), Num(PixCalBox),
                           Num(MAcalBox), Name(TrajAllerBox), Name(TrajRetourBox),
                           Num(Channel0ABox), Name(WhiteBeamBox), Num(LminBox), Num(LstepBox),
                           Num(LmaxBox), Num(QzminDPbox), Num(QzStepDPbox), Num(QzMaxDPbox)});
  if (!a)
    return false;
  vezidu::ChainNames names;
  names.lambdaMap = DataLambdaCalBox->text().trimmed().toStdString();
  names.normalised = DataLambdaNormBox->text().trimmed().toStdString();
  names.thetaMap = DataTcalBox->text().trimmed().toStdString();
  names.qzMap = dataQbox->text().trimmed().toStdString();
  // As in start, prepare runs inside launch before it returns, so a and names are still in scope.
  return launch([&] { return vezidu::PrepareChainJob(*a, names); });
}

// The window has no parent; the caller owns it.
QWidget *CreateVeziduWindow() { return new TVeziduForm; }

} // namespace dravone::gui
