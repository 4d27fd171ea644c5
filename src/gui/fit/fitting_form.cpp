/*
 * Builds the four-tab fitting window. Its controls are read into a formula model, an object model,
 * fit settings and simulation settings, which go to the fit and simulation routines. These run on
 * one worker thread at a time, guarded by running_. launch() and runSimulation() copy their inputs
 * and start worker_; the worker posts progress and a final call to the GUI thread through queued
 * invocations. There onFinished() or onSimulationFinished() join the thread, clear running_ and
 * publish results to the workspaces. Stopping sets stopAsked_ and the shared fit state's
 * StopRequested, which the progress callback and the simulation control pass on to the running
 * code. Model files round-trip the controls through currentModel() and applyModel(), and opened_
 * keeps the opened model's values that have no control.
 */
#include "fit/fitting_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/notifications.h"
#include "app/operation_dialogs.h"
#include "app/typed_number.h"
#include "app/window_factories.h"
#include "model/log.h"
#include "model/spectlist.h"

namespace dravone::gui {

namespace {

// Converts by pointer and length, so a string_view without a terminating null converts whole.
QString FromStd(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Parses with ToNumber, then rejects any value that changes when truncated to int. "5" gives 5,
// while "5.5" throws with the trimmed text in the message.
int ToInteger(const QString &text) {
  const double v = ToNumber(text);
  if (v != static_cast<int>(v))
    throw std::runtime_error("'" + text.trimmed().toStdString() + "' is not a valid integer value");
  return static_cast<int>(v);
}

// Trailing blank lines are dropped so that a final newline does not count as one more row. Blank
// lines in the middle are kept.
QStringList Lines(const QPlainTextEdit *memo) {
  QStringList lines = memo->toPlainText().split('\n');
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
    lines.pop_back();
  return lines;
}

// Returns row k of the memo, or the fallback when the memo has fewer rows. A short column thus
// reads defaults such as "5" points or multiplier "2".
QString Line(const QPlainTextEdit *memo, int k, const char *fallback) {
  const QStringList lines = Lines(memo);
  return k < lines.size() ? lines[k] : QString(fallback);
}

void SetLines(QPlainTextEdit *memo, const QStringList &lines) {
  memo->setPlainText(lines.join('\n'));
}

// Every item starts checkable and unchecked. A height of 0 leaves the list's height free.
QListWidget *CheckList(const char *name, const QStringList &items, int height = 0) {
  auto *list = new QListWidget;
  list->setObjectName(name);
  for (const QString &s : items) {
    auto *item = new QListWidgetItem(s, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  if (height)
    list->setMaximumHeight(height);
  return list;
}

// A row past the end reads as unchecked instead of failing.
bool Checked(const QListWidget *list, int row) {
  return row < list->count() && list->item(row)->checkState() == Qt::Checked;
}

// Rows past the end are ignored.
void SetChecked(QListWidget *list, int row, bool on) {
  if (row < list->count())
    list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Wrapping is off, so each visible line is one value row.
QPlainTextEdit *Memo(const char *name, const QStringList &lines, bool readOnly = false) {
  auto *memo = new QPlainTextEdit;
  memo->setObjectName(name);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setReadOnly(readOnly);
  SetLines(memo, lines);
  return memo;
}

QLineEdit *Edit(const char *name, const QString &text) {
  auto *e = new QLineEdit(text);
  e->setObjectName(name);
  return e;
}

// The button ids are the item indexes, and every reader of the group turns checkedId() back into a
// choice with them. The group is parented to `owner`; the box handed back through `box` has no
// parent until a layout takes it.
QButtonGroup *RadioGroup(QWidget *owner, const char *name, const QString &caption,
                         const QStringList &items, int checked, QGroupBox **box,
                         bool horizontal = false) {
  auto *group = new QButtonGroup(owner);
  group->setObjectName(name);
  *box = new QGroupBox(caption);
  (*box)->setObjectName(QString(name) + "Box");
  QBoxLayout *layout = horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(*box))
                                  : static_cast<QBoxLayout *>(new QVBoxLayout(*box));
  for (int i = 0; i < items.size(); ++i) {
    auto *b = new QRadioButton(items[i]);
    group->addButton(b, i);
    layout->addWidget(b);
  }
  // The default button is looked up by id, so `checked` has to be one of the item indexes.
  group->button(checked)->setChecked(true);
  return group;
}

QPushButton *Button(const char *name, const QString &caption) {
  auto *b = new QPushButton(caption);
  b->setObjectName(name);
  return b;
}

QLabel *Caption(const QString &text) { return new QLabel(text); }

// The shortest text that reads back as the same value, or 15 significant
// digits when that takes more (a value stored from a computation, such as
// 9.6791999999999998, shows as 9.6792).
QString ValueText(double v) {
  // The loop only tests whether some precision of up to 15 digits reads back. When one does, the
  // shortest round-trip form is written, so 0.1 reads back at 1 digit and shows "0.1".
  for (int digits = 1; digits <= 15; ++digits)
    if (QString::number(v, 'g', digits).toDouble() == v)
      return QString::number(v, 'g', QLocale::FloatingPointShortest);
  // A value that needs 16 or 17 digits to read back falls through to 15 digits.
  return QString::number(v, 'g', 15);
}

// Why a fit could not start, when the core hands its refusal back with the
// result instead of throwing it (values that are not finite at the start);
// empty for a fit that ran.
template <class Result> std::string RefusalOf(const Result &r) {
  // The requires-expression checks at compile time whether the result type has `refused` and
  // `refusal` members. A type without them is treated as never refused.
  if constexpr (requires {
                  r.refused;
                  r.refusal;
                })
    return r.refused ? std::string(r.refusal) : std::string();
  else
    return {};
}

// The object fit's cost: exponent form, 5 significant digits ("9.0706E+07").
QString CostText(double cost) { return QString::number(cost, 'E', 4); }

// Width that shows `sample` whole in a line box.
int LineEditWidthFor(const QLineEdit *e, const QString &sample) {
  const QMargins m = e->textMargins();
  // Frame and the 2-pixel inner margin of each side, with some room to spare.
  return e->fontMetrics().horizontalAdvance(sample) + m.left() + m.right() + 16;
}

// The standard formulas of the "Standard functions" menu.
struct StandardFormula {
  // The item text of the menu entry; `formula` is the text written into MyFunction.
  const char *caption;
  const char *formula;
};
// clang-format off
constexpr StandardFormula kStandardFormulas[] = {
    {"Gaussian 1D", "A*exp(-sqr(X-B)/2/sqr(C/2.355))"},
    {"G1 + G2", "A*exp(-sqr(X-B)/2/sqr(C/2.355))+D*exp(-sqr(X-E)/2/sqr(M/2.355))"},
    {"G1 + G2 + G3", "A*exp(-sqr(X-B)/2/sqr(C/2.355))+D*exp(-sqr(X-E)/2/sqr(M/2.355))+N*exp(-sqr(X-O)/2/sqr(P/2.355))"},
    {"Lorentzian 1D", "A*C/(sqr(X-B)+sqr(C))"},
    {"x * G + (1-x) * L", "A*exp(-sqr(X-B)/2/sqr(C/2.355))+D*E/(sqr(X-M)+sqr(E))"},
    {"Gaussian 2D", "A*exp(-sqr(X-B)/2/sqr(C/2.355))*exp(-sqr(X-D)/2/sqr(E/2.355))"},
};
// clang-format on

constexpr const char *kObjectTypes[] = {"Sphere", "Disc",     "Cylinder", "Cone",
                                        "Point",  "DumbBell", "Wall"};
// Row captions of the SANS parameter table, in the order of the object model's params.
// buildSansTab reads the first kObjectParams of them.
constexpr const char *kParameterCaptions[] = {
    "omega",      "chi",    "radius", "length", "D (ends)", "t (ends)", "contrast 1",
    "contrast 2", "dtheta", "lambda", "norm",   "omega M",  "chi M",    "magn. contrast"};

} // namespace

// What the worker hands back: the result, or the error that ended the fit.
struct TFittingForm::Outcome {
  // Written by the worker and read by onFinished only after the join.
  FitResult result;
  // Set when the fit routine threw. onFinished then shows it through showFailure, and no result
  // was posted.
  std::string error;
  // The formula fit's model and residual spectra, made by the worker so that
  // a large map does not hold the window up, and their residual sum.
  std::unique_ptr<spectlist> outputs;
  // Taken from the output boxes on the GUI thread before the worker starts, so later edits of the
  // boxes do not move the outputs.
  std::string fitName, diffName;
  double outputSum = 0;
  std::string outputError; // why they could not be made; the fit stands
};

// What a simulation's worker hands back.
struct TFittingForm::SimOutcome {
  SimulationKind kind;
  SimulationOutput output;
  std::string error;
  // Set when the simulation threw SimulationStopped. Nothing is published then and no error shows.
  bool stopped = false;
};

// The two dialog hooks are set first with default dialogs; the rest of the window only reaches
// dialogs through these members.
TFittingForm::TFittingForm(QWidget *parent) : QWidget(parent) {
  setObjectName("FittingForm");
  setWindowTitle("Fitting");

  showMessage = [this](const QString &title, const QString &text) {
    // The title chooses the box: "Information" gives an information box and any other title gives
    // a warning.
    if (title == "Information")
      QMessageBox::information(this, title, text, QMessageBox::Ok);
    else
      QMessageBox::warning(this, title, text, QMessageBox::Ok);
  };
  chooseModelFile = [this](bool save) {
    const QString filter = "Fit models (*.json)";
    // Both dialogs open in the directory WorkDir() gives.
    const QString dir = FromStd(WorkDir());
    return save ? QFileDialog::getSaveFileName(this, "Save model", dir, filter)
                : QFileDialog::getOpenFileName(this, "Open model", dir, filter);
  };

  FittingStatus = new QLabel("Idle");
  FittingStatus->setObjectName("FittingStatus");
  QFont bold = FittingStatus->font();
  bold.setBold(true);
  FittingStatus->setFont(bold);
  // The status starts red; setStatus switches its colour afterwards.
  FittingStatus->setStyleSheet("color: red");
  ProgressBar = new QProgressBar;
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);

  // The tab order matters: currentModel() treats index 1, the SANS tab, as an object model and any
  // other tab as a formula model.
  tabs_ = new QTabWidget;
  tabs_->setObjectName("tabs");
  tabs_->addTab(buildFittingTab(), "Fitting");
  tabs_->addTab(buildSansTab(), "SANS - GISANS");
  tabs_->addTab(buildManualTab(), "Manual");
  tabs_->addTab(buildMagneticTab(), "Magnetic form factor");

  auto *strip = new QHBoxLayout;
  strip->addWidget(FittingStatus);
  strip->addWidget(ProgressBar, 1);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 4);
  buildMenus();
  layout->setMenuBar(menu_);
  layout->addWidget(tabs_, 1);
  layout->addLayout(strip);

  move(0, 0);
  // Wider than the historical 666 x 402: with today's fonts the results
  // column would otherwise show only the first characters of each line.
  resize(900, 480);
  // Fills the three spectrum lists and enables only the one for the checked dimension, which is 1D
  // at start.
  refillSpectrumBoxes();
}

// closing_ makes a running formula fit skip its outputs. Both stop flags ask the worker to end,
// and the join keeps the worker from outliving the members it reads.
TFittingForm::~TFittingForm() {
  closing_ = true;
  TheFitState().StopRequested = true;
  stopAsked_ = true;
  if (worker_.joinable())
    worker_.join();
}

// Disabled actions serve as captions ("Fitting :", "SANS :") or as inert entries between the
// working ones.
void TFittingForm::buildMenus() {
  menu_ = new QMenuBar(this);
  QMenu *file = menu_->addMenu("Model");
  connect(file->addAction("Open model…"), &QAction::triggered, this, &TFittingForm::openModel);
  connect(file->addAction("Save model…"), &QAction::triggered, this, &TFittingForm::saveModel);

  menu_->addAction("Fitting :")->setEnabled(false);
  QMenu *calculate = menu_->addMenu("Calculate");
  connect(calculate->addAction("Calculate function"), &QAction::triggered, this,
          &TFittingForm::plot);
  QAction *start = menu_->addAction("Start fit");
  start->setObjectName("StartFitAction");
  connect(start, &QAction::triggered, this, &TFittingForm::startFit);
  QAction *stop = menu_->addAction("STOP");
  connect(stop, &QAction::triggered, this, &TFittingForm::stopFit);
  QMenu *standard = menu_->addMenu("Standard functions");
  // Each standard function only replaces the text in MyFunction. The parameter count and values
  // stay as they are.
  for (const StandardFormula &f : kStandardFormulas) {
    const QString formula = f.formula;
    connect(standard->addAction(f.caption), &QAction::triggered, this,
            [this, formula] { MyFunction->setText(formula); });
  }
  for (const char *c : {"Disque", "Cylindre", "Sphere"})
    standard->addAction(c)->setEnabled(false);

  menu_->addAction("SANS :")->setEnabled(false);
  using K = SimulationKind;
  // Each simulation action is named "sim_" plus the kind's name and calls runSimulation(kind). The
  // shortcut is optional.
  auto simulation = [this](QMenu *m, K kind, const char *shortcut = nullptr) {
    const SimulationKindInfo &info = KindInfo(kind);
    QAction *a = m->addAction(FromStd(info.caption));
    a->setObjectName("sim_" + FromStd(info.name));
    if (shortcut)
      a->setShortcut(QKeySequence(shortcut));
    connect(a, &QAction::triggered, this, [this, kind] { runSimulation(kind); });
  };
  auto inert = [](QMenu *m, std::initializer_list<const char *> items) {
    for (const char *c : items)
      m->addAction(c)->setEnabled(false);
  };
  QMenu *plot = menu_->addMenu("PLOT");
  simulation(plot, K::FormFactorEigenaxis);
  simulation(plot, K::FormFactorDetector, "Ctrl+F");
  simulation(plot, K::StructureFactorPY, "Ctrl+S");
  simulation(plot, K::DiffuseScattering);
  simulation(plot, K::IntensityWithS, "Ctrl+I");
  simulation(plot, K::MagneticFormFactor);
  simulation(plot, K::PolarisedFormFactors);
  simulation(plot, K::StructureFactorGate);
  inert(menu_->addMenu("Fit"), {"Plot difference"});
  QMenu *distributions = menu_->addMenu("Distributions");
  for (K k : {K::DistributionOmega, K::DistributionChi, K::DistributionRadius,
              K::DistributionLength, K::DistributionDtheta, K::DistributionLambda})
    simulation(distributions, k);
  QMenu *gisans = menu_->addMenu("GISANS");
  simulation(gisans, K::ReflectionTransmission);
  simulation(gisans, K::SpecularMap);
  simulation(gisans, K::DwbaBuried, "Ctrl+B");
  simulation(gisans, K::DwbaSurface, "Ctrl+D");
  inert(gisans, {"DWBA buried magnetic", "DWBA surface magnetic"});
  simulation(gisans->addMenu("Tests"), K::ReflectionTransmissionComplex);
  menu_->addMenu("Magnetism")->setEnabled(false);
  QMenu *development = menu_->addMenu("Development");
  simulation(development, K::CylinderFacetReflection);
  simulation(development, K::FacetStructureFactor);
}

// Creates the controls that readFormulaControls() and readSettings() read. Memo1 holds one initial
// value per line, and the distribution columns hold one row per parameter.
QWidget *TFittingForm::buildFittingTab() {
  auto *tab = new QWidget;
  MyFunction = Edit("MyFunction", "A*exp(-sqr(X-B)/C)*exp(-sqr(Y-B)/C)");

  QGroupBox *dimBox = nullptr;
  // Button ids 0 to 2 stand for 1D to 3D, and dimension() adds one.
  ChoixDim =
      RadioGroup(this, "ChoixDim", "Spectra dimension", {"1D", "2D", "3D"}, 0, &dimBox, true);
  // The lists are refilled from the workspaces whenever one drops down.
  auto combo = [this](const char *name, const char *text) {
    auto *c = new SpectrumNameBox;
    c->setObjectName(name);
    c->setMinimumContentsLength(6);
    c->setCurrentText(text);
    connect(c, &SpectrumNameBox::droppingDown, this, &TFittingForm::refillSpectrumBoxes);
    return c;
  };
  ChoixSpectre1D = combo("ChoixSpectre1D", "PH");
  ChoixSpectre2D = combo("ChoixSpectre2D", "ACUP");
  ChoixSpectre3D = combo("ChoixSpectre3D", "DATA3D");
  // Changing the dimension refills the lists so that only the box of the checked dimension is
  // enabled.
  connect(ChoixDim, &QButtonGroup::idClicked, this, [this] { refillSpectrumBoxes(); });

  paramnumberbox = new QSpinBox;
  paramnumberbox->setObjectName("paramnumberbox");
  // The count stays between 1 and kMaxFormulaParams. Each change reshapes Memo1 and CheckListBox1
  // through setParameterCount.
  paramnumberbox->setRange(1, kMaxFormulaParams);
  paramnumberbox->setValue(3);
  toleranceBox = Edit("toleranceBox", "1E-8");
  IterMaxBox = new QSpinBox;
  IterMaxBox->setObjectName("IterMaxBox");
  IterMaxBox->setRange(1, 1000000);
  IterMaxBox->setValue(100);
  EcartBox = Edit("EcartBox", "");
  EcartBox->setReadOnly(true);
  EcartBox->setMinimumWidth(LineEditWidthFor(EcartBox, "-8.88888888888e-188"));
  StopReasonBox = new QLabel("stop reason");
  StopReasonBox->setObjectName("StopReasonBox");
  StopReasonBox->setWordWrap(true);

  QGroupBox *methodBox = nullptr;
  // readSettings() casts the checked id straight to FitMethod. Id 3, "DFP", starts checked.
  RadioGroup1 = RadioGroup(this, "RadioGroup1", "Optimization Method",
                           {"simplex", "BFSG", "Levenberg", "DFP"}, 3, &methodBox);

  // The check list names the parameters A, B and C, and Memo1 holds their start values. The
  // distribution memos hold FWHM, point counts and multipliers, one line per parameter.
  CheckListBox1 = CheckList("CheckListBox1", {"A", "B", "C"});
  Memo1 = Memo("Memo1", {"50", "60", "8000"});
  DistrCheckListBox = CheckList("DistrCheckListBox", {"sA", "sB", "sC"});
  MemoSigma = Memo("MemoSigma", {"0", "0", "0"});
  MemoNbPts = Memo("MemoNbPts", {"5", "5", "5"});
  MemoMult = Memo("MemoMult", {"2", "2", "2"});
  Memo2 = Memo("Memo2", {}, true);
  LogBox = new QCheckBox("Log");
  LogBox->setObjectName("LogBox");
  LogBox->setChecked(true);
  // The iteration log, cleared at each launch only while LogBox is checked.
  log = Memo("log", {}, true);
  MyFunctionSpectrum = Edit("MyFunctionSpectrum", "FitFunc");
  DiffSpectrum = Edit("DiffSpectrum", "DiffFunc");
  PlotButton = Button("PlotButton", "PLOT");
  FitBouton = Button("FitBouton", "START FIT");
  StopButton = Button("StopButton", "STOP");
  CopyButton = Button("CopyButton", "<--- Copy Fit Values");
  // Each new count trims or pads Memo1 and CheckListBox1. The distribution columns keep their
  // rows.
  connect(paramnumberbox, &QSpinBox::valueChanged, this, &TFittingForm::setParameterCount);
  connect(PlotButton, &QPushButton::clicked, this, &TFittingForm::plot);
  connect(FitBouton, &QPushButton::clicked, this, &TFittingForm::startFit);
  connect(StopButton, &QPushButton::clicked, this, &TFittingForm::stopFit);
  connect(CopyButton, &QPushButton::clicked, this, &TFittingForm::copyFitValues);

  // Narrow columns beside the initial values, which get the room.
  const std::pair<QWidget *, int> widths[] = {{CheckListBox1, 44},
                                              {DistrCheckListBox, 50},
                                              {MemoSigma, 56},
                                              {MemoNbPts, 40},
                                              {MemoMult, 36}};
  for (auto [w, width] : widths)
    w->setMaximumWidth(width);
  Memo1->setMinimumWidth(60);
  Memo1->setMaximumWidth(110);
  for (QPlainTextEdit *m : {Memo2, log})
    m->setMinimumWidth(120);
  // The results carry uncertainties and a correlation matrix laid out in
  // columns: a fixed-pitch font keeps them aligned.
  Memo2->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  // Left column: model and data; middle: parameters; right: outputs.
  auto *formula = new QHBoxLayout;
  formula->addWidget(Caption("Function"));
  formula->addWidget(MyFunction, 1);

  auto *data = new QGridLayout;
  data->addWidget(dimBox, 0, 0, 1, 3);
  data->addWidget(ChoixSpectre1D, 1, 0);
  data->addWidget(ChoixSpectre2D, 1, 1);
  data->addWidget(ChoixSpectre3D, 1, 2);
  auto *numbers = new QFormLayout;
  numbers->addRow("Nb.parameters", paramnumberbox);
  numbers->addRow("Tolerance", toleranceBox);
  numbers->addRow("Nb. max iter", IterMaxBox);
  numbers->addRow("Difference", EcartBox);
  auto *left = new QVBoxLayout;
  left->addLayout(data);
  left->addLayout(numbers);
  left->addWidget(methodBox);
  left->addWidget(StopReasonBox);
  left->addStretch();

  auto *params = new QGridLayout;
  params->setHorizontalSpacing(2);
  const QStringList heads = {"", "Initial", "Distr.", "FWHM", "Nb pts", "Mult"};
  for (int c = 0; c < heads.size(); ++c)
    params->addWidget(Caption(heads[c]), 0, c);
  QWidget *cols[] = {CheckListBox1, Memo1, DistrCheckListBox, MemoSigma, MemoNbPts, MemoMult};
  for (int c = 0; c < 6; ++c)
    params->addWidget(cols[c], 1, c);
  // Column 1, the initial values, takes the table's spare width.
  params->setColumnStretch(1, 2);
  auto *buttons = new QGridLayout;
  buttons->addWidget(PlotButton, 0, 0);
  buttons->addWidget(FitBouton, 0, 1);
  buttons->addWidget(StopButton, 0, 2);
  buttons->addWidget(CopyButton, 1, 0, 1, 3);
  auto *middle = new QVBoxLayout;
  middle->addLayout(params, 1);
  middle->addLayout(buttons);

  auto *outputs = new QFormLayout;
  outputs->setRowWrapPolicy(QFormLayout::WrapAllRows);
  outputs->addRow("Out function", MyFunctionSpectrum);
  outputs->addRow("Diff. spectr.", DiffSpectrum);
  auto *right = new QVBoxLayout;
  right->addWidget(Caption("Output parameters"));
  right->addWidget(Memo2, 2);
  right->addWidget(LogBox);
  right->addWidget(log, 1);
  right->addLayout(outputs);

  auto *columns = new QHBoxLayout;
  columns->addLayout(left);
  // The parameter columns keep their natural width; room beyond it goes to the
  // results, whose lines (value ± uncertainty, correlations) are the longest.
  columns->addLayout(middle);
  columns->addLayout(right, 1);
  auto *layout = new QVBoxLayout(tab);
  layout->addLayout(formula);
  layout->addLayout(columns, 1);
  return tab;
}

// Most boxes here have only an object name and no member. readSimulationSettings() and
// applySimulationSettings() find them through simBox() by that name, so the names and those
// lookups change together.
QWidget *TFittingForm::buildSansTab() {
  auto *tab = new QWidget;
  ObjectType = new QComboBox;
  ObjectType->setObjectName("ObjectType");
  for (const char *t : kObjectTypes)
    ObjectType->addItem(t);
  // Index 2, "Cylinder", is the default object. readObjectControls() uses the index into
  // ObjectKinds(), not this caption.
  ObjectType->setCurrentIndex(2);
  QGroupBox *dimBox = nullptr;
  DimRadioGroup =
      RadioGroup(this, "DimRadioGroup", "Plot Dimension", {"1D Qr", "2D (Qx,Qy)"}, 0, &dimBox);

  QStringList names, values, sigma, nbpts, mult;
  // Default values are shown with 6 significant digits. Every other column starts with one row per
  // parameter as well.
  const auto defaults = ObjectParameterDefaults();
  for (int i = 0; i < kObjectParams; ++i) {
    names << kParameterCaptions[i];
    values << QString::number(defaults[i], 'g', 6);
    sigma << "0";
    nbpts << "5";
    mult << "2";
  }
  auto *nameList = Memo("ParamNames", names, true);
  MemoParams = Memo("MemoParams", values);
  SigmaParams = Memo("SigmaParams", sigma);
  NbPtsParams = Memo("NbPtsParams", nbpts);
  MultParams = Memo("MultParams", mult);
  // The check columns have blank captions; they line up with the names column and are read by row
  // index.
  QStringList blanks;
  for (int i = 0; i < kObjectParams; ++i)
    blanks << "";
  DistrParamsCheckList = CheckList("DistrParamsCheckList", blanks);
  FitSANSparamCheckListBox = CheckList("FitSANSparamCheckListBox", blanks);
  FitSANSparamDistBox = CheckList("FitSANSparamDistBox", blanks);
  OutputSANSMemo = Memo("OutputSANSMemo", {}, true);
  OutputSANSsigmaMemo = Memo("OutputSANSsigmaMemo", {}, true);

  auto *table = new QGridLayout;
  table->setHorizontalSpacing(2);
  const QStringList heads = {"Parameter", "Value", "Fit",   "Distr.", "FWHM",
                             "Nb pts",    "Mult",  "Fit w", "Fitted", "Fitted w"};
  for (int c = 0; c < heads.size(); ++c)
    table->addWidget(Caption(heads[c]), 0, c);
  QWidget *cols[] = {
      nameList,    MemoParams, FitSANSparamCheckListBox, DistrParamsCheckList, SigmaParams,
      NbPtsParams, MultParams, FitSANSparamDistBox,      OutputSANSMemo,       OutputSANSsigmaMemo};
  // The fitted columns take the widest value of 4 significant digits.
  const int fittedWidth = [&] {
    const QPlainTextEdit *m = OutputSANSMemo;
    return m->fontMetrics().horizontalAdvance("-8.888e-188") +
           2 * static_cast<int>(m->document()->documentMargin()) + 2 * m->frameWidth() +
           m->verticalScrollBar()->sizeHint().width();
  }();
  for (int c = 0; c < 10; ++c) {
    // Column 0 (names) gets 110 pixels, columns 8 and 9 (fitted values and widths) get the
    // computed width, and all others get 36.
    cols[c]->setMinimumWidth(c == 0 ? 110 : c >= 8 ? fittedWidth : 36);
    cols[c]->setMinimumHeight(240);
    table->addWidget(cols[c], 1, c);
  }

  auto numberBox = [](const char *name, const QString &text) {
    QLineEdit *e = Edit(name, text);
    e->setMaximumWidth(80);
    return e;
  };
  auto *grid = new QFormLayout;
  grid->addRow("Object type", ObjectType);
  grid->addRow(dimBox);
  grid->addRow("Nb pts Qr", numberBox("NbPtsQrBox", "100"));
  grid->addRow("Step Qr", numberBox("IncQrBox", "0.005"));
  grid->addRow("Nb pts Qz", numberBox("NbPtsQzBox", "100"));
  grid->addRow("Step Qz", numberBox("IncQzBox", "0.01"));
  grid->addRow("I(Q)", numberBox("SANSdataBox", "SANS"));
  grid->addRow("F(Q)", numberBox("FQbox", "Fq"));
  grid->addRow("S(Q)", numberBox("StructureFactorBox", "SqPY"));
  MyDataBox = numberBox("MyDataBox", "MyData");
  grid->addRow("Data", MyDataBox);
  FitDataAsBox = new QComboBox;
  FitDataAsBox->setObjectName("FitDataAsBox");
  FitDataAsBox->addItems({"Form factor EA", "Form factor DB", "Structure fact.", "SANS", "GISANS"});
  // Index 1, "Form factor DB", is the only choice startObjectFit accepts.
  FitDataAsBox->setCurrentIndex(1);
  grid->addRow("Fit data as", FitDataAsBox);
  EcartBoxSANS = Edit("EcartBoxSANS", "0");
  EcartBoxSANS->setReadOnly(true);
  EcartBoxSANS->setMinimumWidth(LineEditWidthFor(EcartBoxSANS, CostText(-8.8888e-188)));
  grid->addRow("χ²", EcartBoxSANS);
  StopReasonSANSbox = new QLabel("stop reason");
  StopReasonSANSbox->setObjectName("StopReasonSANSbox");
  StopReasonSANSbox->setWordWrap(true);
  grid->addRow(StopReasonSANSbox);

  auto *sim = new QFormLayout;
  sim->addRow("Nbr facets", numberBox("NbFacettesBox", "360"));
  sim->addRow("Tubes density [µm-2]", numberBox("TubesDensityBox", "100"));
  sim->addRow("Matrix", numberBox("n0Box", "100"));
  sim->addRow("Wire", numberBox("n1Box", "0"));
  auto *thetac = new QLabel("0");
  thetac->setObjectName("Thetaclabel");
  sim->addRow("θc", thetac);
  sim->addRow("Packing density", numberBox("PackingDensityBox", "0.45"));
  sim->addRow("Sigma (center-center distance)", numberBox("SigmaBox", "50"));
  sim->addRow(Caption("Nb (x1e4)"));
  nSbox = numberBox("nSbox", "5.75");
  nLbox = numberBox("nLbox", "9.4");
  nObox = numberBox("nObox", "100");
  sim->addRow("Substrate", nSbox);
  sim->addRow("Layer", nLbox);
  sim->addRow("Objects", nObox);
  sim->addRow("θ (°)", numberBox("ThetaInBox", "0.77"));
  sim->addRow("Layer thickness", numberBox("EditReal7", "0"));
  sim->addRow("Roughness", numberBox("EditReal5", "0"));
  sim->addRow("dQx", numberBox("dQxBox", "0.02"));
  sim->addRow("dQy", numberBox("dQyBox", "0.04"));
  sim->addRow(Caption("Ni 9.4 ; Si 2.07 ; SiO2 3.96 ; Al2O3 5.75"));

  Button3 = Button("Button3", "Start FIT");
  StopSANSbutton = Button("StopSANSbutton", "STOP");
  CopySANSvaluesButton = Button("CopySANSvaluesButton", "<--- Copy fit values");
  connect(Button3, &QPushButton::clicked, this, &TFittingForm::startObjectFit);
  connect(StopSANSbutton, &QPushButton::clicked, this, &TFittingForm::stopFit);
  connect(CopySANSvaluesButton, &QPushButton::clicked, this, &TFittingForm::copySansValues);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(Button3);
  buttons->addWidget(StopSANSbutton);
  buttons->addWidget(CopySANSvaluesButton);
  buttons->addStretch();

  auto *centre = new QVBoxLayout;
  centre->addLayout(table, 1);
  centre->addLayout(buttons);
  auto *inner = new QWidget;
  auto *columns = new QHBoxLayout(inner);
  columns->addLayout(grid);
  columns->addLayout(centre, 1);
  columns->addLayout(sim);

  // The tab holds more than the window's start size shows: it scrolls.
  auto *scroll = new QScrollArea;
  scroll->setWidget(inner);
  scroll->setWidgetResizable(true);
  auto *layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  return tab;
}

// A read-only text of parameter meanings and scattering length densities, with rules of 50
// underscores between the blocks.
QWidget *TFittingForm::buildManualTab() {
  auto *tab = new QWidget;
  const QString rule = QString(50, '_');
  auto *text =
      Memo("Manual",
           {"omega = wires orientation wrt beam", "chi       = wires orientation wrt beam",
            "radius  = radius of the wires", "length  = length of the wires",
            "contrast = optimal contrast", "dtheta  = incoming beam divergence",
            "lambda = incoming wavelength", rule, "SLD     Nbn     NbM", "Fe        8.0       5.0",
            "Co        2.2      4.1", "Ni         9.4      1.5      ", "Si         2.07",
            "SiO2    3.96 ", "Al2O3  5.75", rule},
           true);
  auto *layout = new QVBoxLayout(tab);
  layout->addWidget(text);
  return tab;
}

QWidget *TFittingForm::buildMagneticTab() {
  auto *tab = new QWidget;
  auto *choice = new SpectrumNameBox;
  choice->setObjectName("ChoixSpectre");
  // The box lists only the 3D workspace, refilled at each drop-down, and puts the typed text back
  // after the refill.
  connect(choice, &SpectrumNameBox::droppingDown, this, [choice] {
    const QString text = choice->currentText();
    choice->clear();
    for (int n = 1; n <= spectlist::kSlots; ++n)
      if (const spectre *s = Workspace3D().slot(n))
        choice->addItem(FromStd(s->nom));
    choice->setCurrentText(text);
  });
  auto *form = new QFormLayout;
  form->addRow("M 3D", choice);
  form->addRow("norm (A/m)", Edit("EditReal1", "800000"));
  form->addRow("cut position", Edit("CutPointBox", "8"));
  form->addRow("volume multiplier", Edit("VolMultiplierBox", "2"));
  form->addRow("new cell steps (nm)", Edit("CellStepBox", "0"));
  choice->setCurrentText("M");
  auto *buttons = new QHBoxLayout;
  // Each button runs the simulation kind paired with it and takes its caption from KindInfo.
  for (auto [name, kind] : {std::pair{"CutB3DButton", SimulationKind::RadialCut},
                            std::pair{"CalculInductionButton", SimulationKind::Induction},
                            std::pair{"Test", SimulationKind::DipoleTest}}) {
    QPushButton *b = Button(name, FromStd(KindInfo(kind).caption));
    connect(b, &QPushButton::clicked, this, [this, kind] { runSimulation(kind); });
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto *layout = new QVBoxLayout(tab);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addStretch();
  return tab;
}

void TFittingForm::setParameterCount(int n) {
  QStringList values = Lines(Memo1);
  while (values.size() > n)
    values.pop_back();
  while (values.size() < n)
    values << "0";
  SetLines(Memo1, values);
  while (CheckListBox1->count() > n)
    delete CheckListBox1->takeItem(CheckListBox1->count() - 1);
  while (CheckListBox1->count() < n) {
    auto *item = new QListWidgetItem(QString(ParameterLetter(CheckListBox1->count())));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    CheckListBox1->addItem(item);
  }
}

// Red "Calculating..." while on, green "Idle" when off.
void TFittingForm::setCalculating(bool on) {
  if (on)
    setStatus("Calculating...", "red");
  else
    setStatus("Idle", "green");
}

void TFittingForm::setStatus(const QString &text, const char *colour) {
  FittingStatus->setText(text);
  FittingStatus->setStyleSheet(QString("color: ") + colour);
}

// Ids 0, 1 and 2 of ChoixDim give 1, 2 and 3.
int TFittingForm::dimension() const { return ChoixDim->checkedId() + 1; }

// The box of the checked dimension; refillSpectrumBoxes keeps only this one enabled.
QComboBox *TFittingForm::dataBox() const {
  QComboBox *boxes[] = {ChoixSpectre1D, ChoixSpectre2D, ChoixSpectre3D};
  return boxes[dimension() - 1];
}

// Clears each list and refills it with the names in occupied slots 1 to kSlots of its dimension's
// workspace. The text shown before the refill is set again, even if no spectrum has that name any
// more.
void TFittingForm::refillSpectrumBoxes() {
  QComboBox *boxes[] = {ChoixSpectre1D, ChoixSpectre2D, ChoixSpectre3D};
  for (int d = 1; d <= 3; ++d) {
    QComboBox *box = boxes[d - 1];
    const QString text = box->currentText();
    box->clear();
    const spectlist &ws = *Workspace(d);
    for (int n = 1; n <= spectlist::kSlots; ++n)
      if (const spectre *s = ws.slot(n))
        box->addItem(FromStd(s->nom));
    box->setCurrentText(text);
    box->setEnabled(d == dimension());
  }
}

// Activating the window refreshes the lists, since the workspaces may have changed while it was
// inactive.
void TFittingForm::changeEvent(QEvent *e) {
  if (e->type() == QEvent::ActivationChange && isActiveWindow())
    refillSpectrumBoxes();
  QWidget::changeEvent(e);
}

// ToNumber and ToInteger throw on text that is not a number, and every caller turns that into an
// error box. Missing lines take the fallbacks given to Line.
FormulaModel TFittingForm::readFormulaControls() const {
  FormulaModel m;
  m.formula = MyFunction->text().toStdString();
  const int n = paramnumberbox->value();
  m.values.clear();
  // Exactly paramnumberbox values are read. Extra lines in Memo1 are ignored and missing ones read
  // as 0.
  for (int k = 0; k < n; ++k)
    m.values.push_back(ToNumber(Line(Memo1, k, "0")));
  for (int k = 0; k < kFormulaDistRows; ++k) {
    Distribution &d = m.dist[k];
    d.on = Checked(DistrCheckListBox, k);
    d.fwhm = ToNumber(Line(MemoSigma, k, "0"));
    // Point counts and multipliers have to be whole: "5.5" throws.
    d.points = ToInteger(Line(MemoNbPts, k, "5"));
    d.mult = ToInteger(Line(MemoMult, k, "2"));
  }
  // Fixed flags and limits come from an opened model file; the window has
  // no column for them and keeps them as long as the count matches.
  if (opened_.kind == FitModelFile::Kind::Formula &&
      opened_.formula.values.size() == static_cast<std::size_t>(n)) {
    m.fixed = opened_.formula.fixed;
    m.lower = opened_.formula.lower;
    m.upper = opened_.formula.upper;
  }
  return m;
}

ObjectModel TFittingForm::readObjectControls() const {
  ObjectModel m;
  // ObjectKinds() is indexed by the combo's position, so its order follows the order of the
  // combo's items.
  m.kind = std::string(ObjectKinds()[ObjectType->currentIndex()]);
  for (int i = 0; i < kObjectParams; ++i) {
    ObjectParameter &p = m.params[i];
    p.value = ToNumber(Line(MemoParams, i, "0"));
    p.dist.on = Checked(DistrParamsCheckList, i);
    p.dist.fwhm = ToNumber(Line(SigmaParams, i, "0"));
    p.dist.points = ToInteger(Line(NbPtsParams, i, "5"));
    p.dist.mult = ToInteger(Line(MultParams, i, "2"));
    p.fitValue = Checked(FitSANSparamCheckListBox, i);
    p.fitWidth = Checked(FitSANSparamDistBox, i);
  }
  m.substrate = ToNumber(nSbox->text());
  m.layer = ToNumber(nLbox->text());
  m.objects = ToNumber(nObox->text());
  return m;
}

// The fit range has no control. It comes from the opened model only while the chosen data spectrum
// has the name the model was saved with.
FitSettings TFittingForm::readSettings() const {
  FitSettings s;
  s.method = static_cast<FitMethod>(RadioGroup1->checkedId());
  s.tolerance = ToNumber(toleranceBox->text());
  s.iterMax = IterMaxBox->value();
  if (opened_.dataSpectrum == dataBox()->currentText().toStdString())
    s.range = opened_.settings.range;
  return s;
}

// Titles the box with the application name, or "Dravone" when none is set. Any title other than
// "Information" gives a warning box.
void TFittingForm::error(const QString &text) {
  showMessage(QCoreApplication::applicationName().isEmpty() ? "Dravone"
                                                            : QCoreApplication::applicationName(),
              text);
}

void TFittingForm::inform(const QString &text) { showMessage("Information", text); }

// Looks the box up by object name among all descendants. A name without a box gives null.
QLineEdit *TFittingForm::simBox(const char *name) const { return findChild<QLineEdit *>(name); }

// Reads the SANS and magnetic tabs' boxes by name. Point counts and facets go through ToInteger,
// so a fraction throws.
SimulationSettings TFittingForm::readSimulationSettings() const {
  SimulationSettings s;
  s.dimension = DimRadioGroup->checkedId() + 1;
  s.nbPtsQr = ToInteger(simBox("NbPtsQrBox")->text());
  s.incQr = ToNumber(simBox("IncQrBox")->text());
  s.nbPtsQz = ToInteger(simBox("NbPtsQzBox")->text());
  s.incQz = ToNumber(simBox("IncQzBox")->text());
  s.sansName = simBox("SANSdataBox")->text().trimmed().toStdString();
  s.fqName = simBox("FQbox")->text().trimmed().toStdString();
  s.structureName = simBox("StructureFactorBox")->text().trimmed().toStdString();
  s.packingDensity = ToNumber(simBox("PackingDensityBox")->text());
  s.sigma = ToNumber(simBox("SigmaBox")->text());
  s.thetaIn = ToNumber(simBox("ThetaInBox")->text());
  s.dQx = ToNumber(simBox("dQxBox")->text());
  s.dQy = ToNumber(simBox("dQyBox")->text());
  s.facets = ToInteger(simBox("NbFacettesBox")->text());
  s.tubesDensity = ToNumber(simBox("TubesDensityBox")->text());
  s.n0 = ToNumber(simBox("n0Box")->text());
  s.fieldBase = findChild<QComboBox *>("ChoixSpectre")->currentText().trimmed().toStdString();
  s.cutPoint = ToNumber(simBox("CutPointBox")->text());
  s.volMultiplier = ToNumber(simBox("VolMultiplierBox")->text());
  s.cellStep = ToNumber(simBox("CellStepBox")->text());
  return s;
}

// The dimension is clamped to 1..2 so that any stored value checks a button. Reals are written
// with 15 significant digits.
void TFittingForm::applySimulationSettings(const SimulationSettings &s) {
  DimRadioGroup->button(std::clamp(s.dimension, 1, 2) - 1)->setChecked(true);
  auto number = [](double v) { return QString::number(v, 'g', 15); };
  simBox("NbPtsQrBox")->setText(QString::number(s.nbPtsQr));
  simBox("IncQrBox")->setText(number(s.incQr));
  simBox("NbPtsQzBox")->setText(QString::number(s.nbPtsQz));
  simBox("IncQzBox")->setText(number(s.incQz));
  simBox("SANSdataBox")->setText(FromStd(s.sansName));
  simBox("FQbox")->setText(FromStd(s.fqName));
  simBox("StructureFactorBox")->setText(FromStd(s.structureName));
  simBox("PackingDensityBox")->setText(number(s.packingDensity));
  simBox("SigmaBox")->setText(number(s.sigma));
  simBox("ThetaInBox")->setText(number(s.thetaIn));
  simBox("dQxBox")->setText(number(s.dQx));
  simBox("dQyBox")->setText(number(s.dQy));
  simBox("NbFacettesBox")->setText(QString::number(s.facets));
  simBox("TubesDensityBox")->setText(number(s.tubesDensity));
  simBox("n0Box")->setText(number(s.n0));
  findChild<QComboBox *>("ChoixSpectre")->setCurrentText(FromStd(s.fieldBase));
  simBox("CutPointBox")->setText(number(s.cutPoint));
  simBox("VolMultiplierBox")->setText(number(s.volMultiplier));
  simBox("CellStepBox")->setText(number(s.cellStep));
}

void TFittingForm::setCommandsEnabled(bool on) {
  FitBouton->setEnabled(on);
  Button3->setEnabled(on);
  PlotButton->setEnabled(on);
}

// Refuses while any fit or simulation runs, since both use worker_ and running_. The controls are
// read and the workspace inputs copied before running_ is set, so a bad box leaves the window
// idle. Returns whether the worker started.
bool TFittingForm::runSimulation(SimulationKind kind) {
  if (running_) {
    error("A fit or a simulation is running: wait for its end or press STOP");
    return false;
  }
  const SimulationKindInfo &info = KindInfo(kind);
  ObjectModel model;
  SimulationSettings settings;
  SimulationInputs inputs;
  try {
    model = readObjectControls();
    settings = readSimulationSettings();
    // The worker reads copies: scripts and other windows may change the
    // workspaces while it runs.
    inputs = GatherSimulationInputs(kind, settings, Workspace1D(), Workspace3D());
  } catch (const std::exception &e) {
    error(QString::fromUtf8(e.what()));
    return false;
  }
  running_ = true;
  stopAsked_ = false;
  setCommandsEnabled(false);
  ProgressBar->setValue(0);
  if (info.showsCalculating)
    setCalculating(true);
  // The window owns the outcome; only the worker writes it until onSimulationFinished joins the
  // thread.
  simOutcome_ = std::make_unique<SimOutcome>();
  simOutcome_->kind = kind;
  SimOutcome *outcome = simOutcome_.get();
  worker_ = std::thread([this, kind, model = std::move(model), settings = std::move(settings),
                         inputs = std::move(inputs), outcome] {
    SimulationControl control;
    // The simulation reads stopAsked_ itself, which stopFit and the destructor set.
    control.stop = &stopAsked_;
    // Progress reaches the GUI thread as a percentage: position 30 of maximum 120 sets 25, and a
    // zero maximum sets 0. Calls that arrive after running_ is cleared are dropped.
    control.progress = [this](int position, int maximum) {
      QMetaObject::invokeMethod(
          this,
          [this, position, maximum] {
            if (running_)
              ProgressBar->setValue(maximum > 0 ? position * 100 / maximum : 0);
          },
          Qt::QueuedConnection);
    };
    try {
      outcome->output = RunSimulation(kind, TheFitState(), model, settings, inputs, control);
    } catch (const SimulationStopped &) {
      outcome->stopped = true;
    } catch (const std::exception &e) {
      outcome->error = e.what();
    }
    // Queued behind every progress call the worker posted, so the finish runs after them.
    QMetaObject::invokeMethod(
        this, [this] { onSimulationFinished(); }, Qt::QueuedConnection);
  });
  return true;
}

// Joins the worker, then moves the outcome out and frees the original so that the next run makes
// its own.
void TFittingForm::onSimulationFinished() {
  if (worker_.joinable())
    worker_.join();
  running_ = false;
  setCommandsEnabled(true);
  const SimOutcome outcome = std::move(*simOutcome_);
  simOutcome_.reset();
  if (KindInfo(outcome.kind).showsCalculating)
    setCalculating(false);
  if (!outcome.error.empty()) {
    error(QString::fromUtf8(outcome.error));
  } else if (!outcome.stopped) {
    const SimulationOutput &out = outcome.output;
    PublishSimulation(out, Workspace1D(), Workspace2D());
    if (out.thetac)
      findChild<QLabel *>("Thetaclabel")->setText(FromStd(*out.thetac));
    // A returned omega goes into row 0 of the object values. The memo is first padded with "0"
    // rows up to kObjectParams.
    if (out.omegaWriteBack) {
      QStringList values = Lines(MemoParams);
      while (values.size() < kObjectParams)
        values << "0";
      values[0] = QString::number(*out.omegaWriteBack, 'g', 15);
      SetLines(MemoParams, values);
    }
    // Each log line is tried separately, so one failed write does not skip the lines after it.
    for (const std::string &line : out.logLines) {
      try {
        LogLine(line);
      } catch (const std::exception &) {
        // A log file that cannot be written does not undo the computation.
      }
    }
    // The main window is asked to refresh only when spectra were made.
    if (!out.spectra.empty())
      notifyMain();
    ProgressBar->setValue(100);
    for (const std::string &m : out.messages)
      inform(FromStd(m));
  }
  emit simulationFinished();
}

// Nothing is sent when this form is itself the top-level window.
void TFittingForm::notifyMain() {
  QWidget *top = window();
  if (top && top != this)
    Notify(top, kRefreshAll);
}

// Writes the model and difference spectra, under the names in the two output boxes, into the
// dimension's workspace, and shows their residual sum with 12 significant digits.
void TFittingForm::publishFormulaOutputs(const spectre &data, int dim) {
  spectlist &ws = *Workspace(dim);
  const double sum =
      WriteFormulaOutputs(TheFitState(), data, dim, ws, MyFunctionSpectrum->text().toStdString(),
                          DiffSpectrum->text().toStdString());
  EcartBox->setText(QString::number(sum, 'g', 12));
}

// Loads the formula controls into the shared fit state and evaluates the model over the chosen
// data spectrum on the GUI thread, without a worker.
void TFittingForm::plot() {
  if (running_) {
    error("A fit is running: wait for its end or press STOP");
    return;
  }
  try {
    FitState &st = TheFitState();
    ReadFormulaModel(st, readFormulaControls());
    const int dim = dimension();
    // For 3D the model is still loaded, but nothing is written or notified and no message shows.
    if (dim == 3)
      return;
    const spectre *data = Workspace(dim)->find(dataBox()->currentText().toStdString());
    if (!data)
      throw FitError("There is no data spectrum named " + dataBox()->currentText().toStdString());
    publishFormulaOutputs(*data, dim);
  } catch (const std::exception &e) {
    error(QString::fromUtf8(e.what()));
    return;
  }
  notifyMain();
}

// Errors from reading the controls, from a missing data spectrum, or from launch itself (such as
// the 3D refusal) all show as one message and return false.
bool TFittingForm::startFit() {
  if (running_) {
    error("A fit is already running");
    return false;
  }
  try {
    FitState &st = TheFitState();
    ReadFormulaModel(st, readFormulaControls());
    const int dim = dimension();
    const spectre *data = Workspace(dim)->find(dataBox()->currentText().toStdString());
    if (!data)
      throw FitError("There is no data spectrum named " + dataBox()->currentText().toStdString());
    return launch(false, *data, dim);
  } catch (const std::exception &e) {
    error(QString::fromUtf8(e.what()));
    return false;
  }
}

bool TFittingForm::startObjectFit() {
  if (running_) {
    error("A fit is already running");
    return false;
  }
  // Only "Form factor DB" has an objective; the other ways of fitting do not exist.
  if (FitDataAsBox->currentIndex() != 1) {
    error("Not implemented yet");
    return false;
  }
  try {
    FitState &st = TheFitState();
    ReadObjectModel(st, readObjectControls());
    // "1D Qr" gives 1 and "2D (Qx,Qy)" gives 2.
    const int dim = DimRadioGroup->checkedId() + 1;
    const spectre *data = Workspace(dim)->find(MyDataBox->text().toStdString());
    if (!data)
      throw FitError("There is no data spectrum named " + MyDataBox->text().toStdString());
    return launch(true, *data, dim);
  } catch (const std::exception &e) {
    error(QString::fromUtf8(e.what()));
    return false;
  }
}

// Takes from the fit state the slot codes and current values that onProgress and the copy buttons
// work from. It then resets both stop flags, disables the three start buttons and starts the
// worker. fitData_ keeps the data copy alive until onFinished resets it after the join.
bool TFittingForm::launch(bool object, const spectre &data, int dim) {
  FitState &st = TheFitState();
  if (dim == 3 && !object)
    throw FitError("The formula model has no 3D form: only 1D and 2D spectra can be fitted");
  const FitSettings settings = readSettings();
  // The worker reads its own copy: scripts and other windows may change the
  // workspaces while it runs.
  fitData_ = std::make_unique<spectre>(data);
  fitDimension_ = dim;
  objectFit_ = object;
  slotCodes_ = st.SlotCode;
  currentSlots_ = st.SlotValue;
  // currentValues_ is indexed by parameter and currentSlots_ by fit slot. onProgress and
  // showResult keep both current for the copy buttons.
  currentValues_.assign(st.ParamValue.begin(), st.ParamValue.end());
  outcome_ = std::make_unique<Outcome>();
  st.StopRequested = false;
  stopAsked_ = false;
  running_ = true;
  FitBouton->setEnabled(false);
  Button3->setEnabled(false);
  PlotButton->setEnabled(false);
  // Clears any "stopped at" format left by an earlier fit.
  ProgressBar->setFormat("%p%");
  ProgressBar->setValue(0);
  if (object) {
    OutputSANSMemo->clear();
    OutputSANSsigmaMemo->clear();
  }
  if (LogBox->isChecked())
    log->clear();
  setStatus("Fitting in progress", "red");

  const spectre *copy = fitData_.get();
  Outcome *outcome = outcome_.get();
  // The output names are read here on the GUI thread; the worker uses only these copies.
  outcome->fitName = MyFunctionSpectrum->text().toStdString();
  outcome->diffName = DiffSpectrum->text().toStdString();
  worker_ = std::thread([this, object, copy, dim, settings, outcome] {
    FitState &state = TheFitState();
    // Runs on the worker. It passes a STOP press on to the fit state's flag, then copies the
    // values so the queued call owns them after the fit moves on.
    const FitProgressFn progress = [this, &state](const FitProgress &p) {
      if (stopAsked_)
        state.StopRequested = true;
      std::vector<double> values(p.values.begin(), p.values.end());
      QMetaObject::invokeMethod(
          this,
          [this, position = p.position, maximum = p.maximum, cost = p.cost,
           values = std::move(values), interim = p.interim]() mutable {
            onProgress(position, maximum, cost, std::move(values), interim);
          },
          Qt::QueuedConnection);
    };
    try {
      outcome->result = object ? RunObjectFit(state, copy, dim, settings, progress)
                               : RunFormulaFit(state, copy, dim, settings, progress);
      // The result is shown at once; the output spectra follow.
      QMetaObject::invokeMethod(
          this,
          [this, r = outcome->result,
           params = std::vector<double>(state.ParamValue.begin(), state.ParamValue.end())] {
            showResult(r, params);
          },
          Qt::QueuedConnection);
      // Nobody will see the outputs of a fit stopped by closing the window.
      if (!object && !closing_ && RefusalOf(outcome->result).empty()) {
        try {
          // Outputs go into a fresh list owned by the outcome. onFinished copies the two named
          // spectra into the workspace on the GUI thread.
          auto made = std::make_unique<spectlist>();
          outcome->outputSum =
              WriteFormulaOutputs(state, *copy, dim, *made, outcome->fitName, outcome->diffName);
          outcome->outputs = std::move(made);
        } catch (const std::exception &e) {
          outcome->outputError = e.what();
        }
      }
    } catch (const std::exception &e) {
      outcome->error = e.what();
    }
    // Posted last, so onFinished runs after showResult and after every progress call.
    QMetaObject::invokeMethod(
        this, [this] { onFinished(); }, Qt::QueuedConnection);
  });
  return true;
}

// Ignored once running_ is false. Slot values map back through slotCodes_: a code below kWidthCode
// is a parameter index, and a larger code is a distribution width, which currentValues_ does not
// take. Codes {2, 0} with values {7, 1} set parameters 2 and 0 to 7 and 1.
void TFittingForm::onProgress(int position, int maximum, double cost, std::vector<double> values,
                              bool interim) {
  if (!running_)
    return;
  ProgressBar->setValue(maximum > 0 ? position * 100 / maximum : 0);
  currentSlots_ = values;
  for (std::size_t s = 0; s < values.size() && s < slotCodes_.size(); ++s)
    if (slotCodes_[s] < kWidthCode && slotCodes_[s] < currentValues_.size())
      currentValues_[slotCodes_[s]] = values[s];
  if (objectFit_)
    showObjectFit(values, cost);
  else
    EcartBox->setText(QString::number(cost, 'g', 12));
  // The iteration report has one line per round; reports from inside a
  // round only refresh the boxes.
  if (!interim && LogBox->isChecked()) {
    QStringList parts;
    for (double v : values)
      parts << QString::number(v, 'g', 8);
    // One tab-separated line with the round, the cost and the slot values, each to 8 significant
    // digits.
    log->appendPlainText(
        QString("%1\t%2\t%3").arg(position).arg(cost, 0, 'g', 8).arg(parts.join('\t')));
  }
}

// Logs the result first, even for a refused fit. A refusal shows as a failure and leaves the
// values and reports unchanged.
void TFittingForm::showResult(const FitResult &r, const std::vector<double> &params) {
  try {
    LogLine(FitLogLine(r));
  } catch (const std::exception &) {
    // A log file that cannot be written does not undo the fit.
  }
  if (const std::string refusal = RefusalOf(r); !refusal.empty()) {
    showFailure(FromStd(refusal));
    return;
  }
  // The copy buttons use these final values instead of the last progress report.
  currentValues_ = params;
  currentSlots_ = r.values;
  // As the command-line fit says it: a fit that found no minimum has no
  // reason text of its own.
  const QString reason =
      r.reasonText.empty() ? QString("(no minimum found)") : FromStd(r.reasonText);
  if (objectFit_) {
    showObjectFit(r.values, r.cost);
    StopReasonSANSbox->setText(reason);
  } else {
    QStringList report;
    for (const std::string &l : FitReportLines(r))
      report << FromStd(l);
    // launch does not clear Memo2, so the reports of successive fits follow one another.
    Memo2->appendPlainText(report.join('\n'));
    StopReasonBox->setText(reason);
    EcartBox->setText(QString::number(r.cost, 'g', 12));
  }
  // A stopped fit keeps the position it reached, and says so.
  if (r.stopped)
    ProgressBar->setFormat("stopped at %p%");
  else
    ProgressBar->setValue(100);
}

// Resets the bar, marks the reason box of the current fit kind "(no fit)" and shows the message in
// a warning box.
void TFittingForm::showFailure(const QString &message) {
  ProgressBar->setValue(0);
  (objectFit_ ? StopReasonSANSbox : StopReasonBox)->setText("(no fit)");
  error(message);
}

// Joins the worker, re-enables the commands and frees the outcome and the data copy. For a formula
// fit that produced outputs, it copies the two named spectra from the worker's list into the
// fitted dimension's workspace. An output error is shown separately, because the fit itself
// stands.
void TFittingForm::onFinished() {
  if (worker_.joinable())
    worker_.join();
  running_ = false;
  FitBouton->setEnabled(true);
  Button3->setEnabled(true);
  PlotButton->setEnabled(true);
  setStatus("Idle", "green");
  const Outcome outcome = std::move(*outcome_);
  outcome_.reset();
  fitData_.reset();
  if (!outcome.error.empty()) {
    showFailure(QString::fromUtf8(outcome.error));
  } else if (!objectFit_) {
    if (const spectlist *made = outcome.outputs.get()) {
      spectlist &ws = *Workspace(fitDimension_);
      // A name the worker did not make is skipped.
      for (const std::string &name : {outcome.fitName, outcome.diffName})
        if (const spectre *s = made->find(name))
          ws.CopySpectre(*s);
      // The residual sum of the spectra, as "PLOT" gives it.
      EcartBox->setText(QString::number(outcome.outputSum, 'g', 12));
      notifyMain();
    }
    if (!outcome.outputError.empty())
      error(QString::fromUtf8(outcome.outputError));
  }
  emit fitFinished();
}

// Spreads the slot values over two columns of kObjectParams lines. A code below kWidthCode fills
// that row of the value column; any other code fills row code minus kWidthCode of the width
// column. Rows that are not fitted stay blank, and values show with 4 significant digits.
void TFittingForm::showObjectFit(std::span<const double> slotValues, double cost) {
  QStringList values, widths;
  for (int i = 0; i < kObjectParams; ++i)
    values << QString(), widths << QString();
  for (std::size_t s = 0; s < slotValues.size() && s < slotCodes_.size(); ++s) {
    const int c = slotCodes_[s];
    QStringList &column = c < kWidthCode ? values : widths;
    const int row = c < kWidthCode ? c : c - kWidthCode;
    if (row >= 0 && row < kObjectParams)
      column[row] = QString::number(slotValues[s], 'g', 4);
  }
  SetLines(OutputSANSMemo, values);
  SetLines(OutputSANSsigmaMemo, widths);
  EcartBoxSANS->setText(CostText(cost));
}

// Blocks until the worker ends, then processes events so that the queued finish runs and clears
// running_. The loop repeats while running_ is still set.
void TFittingForm::waitForFit() {
  while (running_) {
    if (worker_.joinable())
      worker_.join();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QCoreApplication::processEvents();
}

// Only asks the worker to stop. It stops at its next check, and the finish handlers do the
// cleanup.
void TFittingForm::stopFit() {
  stopAsked_ = true;
  TheFitState().StopRequested = true;
}

// Writes at most paramnumberbox values into Memo1, with 4 decimals. Does nothing while
// currentValues_ is empty.
void TFittingForm::copyFitValues() {
  if (currentValues_.empty())
    return;
  QStringList lines;
  const int n = paramnumberbox->value();
  for (int k = 0; k < n && k < static_cast<int>(currentValues_.size()); ++k)
    lines << QString::number(currentValues_[k], 'f', 4);
  SetLines(Memo1, lines);
}

// Writes each fitted slot back to its row, values into MemoParams and widths into SigmaParams,
// with 4 significant digits. Rows that were not fitted keep their text, and short memos are padded
// with "0" first.
void TFittingForm::copySansValues() {
  QStringList values = Lines(MemoParams), widths = Lines(SigmaParams);
  while (values.size() < kObjectParams)
    values << "0";
  while (widths.size() < kObjectParams)
    widths << "0";
  for (std::size_t s = 0; s < currentSlots_.size() && s < slotCodes_.size(); ++s) {
    const QString v = QString::number(currentSlots_[s], 'g', 4);
    const int c = slotCodes_[s];
    if (c < kWidthCode)
      values[c] = v;
    else
      widths[c - kWidthCode] = v;
  }
  SetLines(MemoParams, values);
  SetLines(SigmaParams, widths);
}

// Starts from the opened model so that fields without a control survive a save. The tab shown
// decides the kind, but both models and the simulation settings are always written.
FitModelFile TFittingForm::currentModel() const {
  FitModelFile m = opened_;
  m.kind = tabs_->currentIndex() == 1 ? FitModelFile::Kind::Object : FitModelFile::Kind::Formula;
  m.formula = readFormulaControls();
  m.object = readObjectControls();
  if (m.kind == FitModelFile::Kind::Formula) {
    m.dataSpectrum = dataBox()->currentText().toStdString();
    m.dimension = dimension();
  } else {
    m.dataSpectrum = MyDataBox->text().toStdString();
    m.dimension = DimRadioGroup->checkedId() + 1;
  }
  m.settings = readSettings();
  m.fitName = MyFunctionSpectrum->text().toStdString();
  m.diffName = DiffSpectrum->text().toStdString();
  m.simulation = readSimulationSettings();
  return m;
}

// Stores the model as opened_ before filling the controls. readFormulaControls() keeps its fixed
// flags and limits only while the parameter count still matches.
void TFittingForm::applyModel(const FitModelFile &m) {
  opened_ = m;
  const FormulaModel &f = m.formula;
  MyFunction->setText(FromStd(f.formula));
  // Setting the count runs setParameterCount, whose padding the SetLines below then overwrites.
  paramnumberbox->setValue(static_cast<int>(f.values.size()));
  QStringList values;
  for (double v : f.values)
    values << ValueText(v);
  SetLines(Memo1, values);
  QStringList sigma, points, mult;
  for (int k = 0; k < kFormulaDistRows; ++k) {
    SetChecked(DistrCheckListBox, k, f.dist[k].on);
    sigma << ValueText(f.dist[k].fwhm);
    points << QString::number(f.dist[k].points);
    mult << QString::number(f.dist[k].mult);
  }
  SetLines(MemoSigma, sigma);
  SetLines(MemoNbPts, points);
  SetLines(MemoMult, mult);

  const ObjectModel &o = m.object;
  const auto kinds = ObjectKinds();
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == o.kind)
      ObjectType->setCurrentIndex(static_cast<int>(i));
  QStringList ov, os, op, om;
  for (int i = 0; i < kObjectParams; ++i) {
    const ObjectParameter &p = o.params[i];
    ov << ValueText(p.value);
    os << ValueText(p.dist.fwhm);
    op << QString::number(p.dist.points);
    om << QString::number(p.dist.mult);
    SetChecked(DistrParamsCheckList, i, p.dist.on);
    SetChecked(FitSANSparamCheckListBox, i, p.fitValue);
    SetChecked(FitSANSparamDistBox, i, p.fitWidth);
  }
  SetLines(MemoParams, ov);
  SetLines(SigmaParams, os);
  SetLines(NbPtsParams, op);
  SetLines(MultParams, om);
  nSbox->setText(ValueText(o.substrate));
  nLbox->setText(ValueText(o.layer));
  nObox->setText(ValueText(o.objects));

  const int dim = std::clamp(m.dimension, 1, 3);
  if (m.kind == FitModelFile::Kind::Formula) {
    // The dimension is set and the lists refilled before the data name is written, so the name
    // goes into the box of the new dimension.
    ChoixDim->button(dim - 1)->setChecked(true);
    refillSpectrumBoxes();
    dataBox()->setCurrentText(FromStd(m.dataSpectrum));
    tabs_->setCurrentIndex(0);
  } else {
    DimRadioGroup->button(std::min(dim, 2) - 1)->setChecked(true);
    MyDataBox->setText(FromStd(m.dataSpectrum));
    tabs_->setCurrentIndex(1);
  }
  // The stored method becomes the button id directly.
  RadioGroup1->button(static_cast<int>(m.settings.method))->setChecked(true);
  toleranceBox->setText(ValueText(m.settings.tolerance));
  IterMaxBox->setValue(m.settings.iterMax);
  MyFunctionSpectrum->setText(FromStd(m.fitName));
  DiffSpectrum->setText(FromStd(m.diffName));
  applySimulationSettings(m.simulation);
}

// An empty file name, from a cancelled dialog, saves nothing. Control text that is not a number
// stops the save with a message.
void TFittingForm::saveModel() {
  const QString file = chooseModelFile(true);
  if (file.isEmpty())
    return;
  try {
    WriteFitModel(currentModel(), file.toStdString());
  } catch (const std::exception &e) {
    error(QString::fromUtf8(e.what()));
  }
}

// Refused while a fit runs. A file that ReadFitModel rejects leaves the controls untouched.
void TFittingForm::openModel() {
  if (running_) {
    error("A fit is running: wait for its end or press STOP");
    return;
  }
  const QString file = chooseModelFile(false);
  if (file.isEmpty())
    return;
  try {
    applyModel(ReadFitModel(file.toStdString()));
  } catch (const std::exception &e) {
    error(QString::fromUtf8(e.what()));
  }
}

// Returns a window with no parent; the caller owns it.
QWidget *CreateFittingWindow() { return new TFittingForm; }

} // namespace dravone::gui
