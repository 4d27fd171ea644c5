#include "edit/data_edit_form.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/notifications.h"
#include "app/window_factories.h"
#include "edit/spectrum_grid_model.h"
#include "interp/expression_parser.h"
#include "interp/formula.h"
#include "interp/script_files.h"
#include "io/native_files.h"
#include "model/log.h"
#include "model/spectlist.h"

namespace dravone::gui {

namespace {
QString FromStd(const std::string &s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Sets a box only when its text differs, so that a refresh while the user
// types keeps the caret where it is.
void Show(QLineEdit *box, const QString &text) {
  if (box->text() != text)
    box->setText(text);
}

// Names of the selector, sorted as the list shows them.
QStringList SortedNames(QStringList names) {
  std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return names;
}

// A free name for a spectrum opened from `path`: the file's base name, or
// that name followed by 1, 2... when the workspace already holds it.
std::string FreeName(const spectlist &ws, const QString &path) {
  const std::string base = QFileInfo(path).completeBaseName().toStdString();
  std::string name = base;
  for (int k = 1; ws.IndexOf(name) > 0; ++k)
    name = base + std::to_string(k);
  return name;
}

constexpr const char *kSaveAllName = "tout";
} // namespace

Tdataeditform::Tdataeditform(QWidget *parent) : QWidget(parent) {
  setObjectName("dataeditform");
  setWindowTitle("Editions des spectres");
  showError = [this](const QString &text) {
    QMessageBox::critical(this, "Dravone", text, QMessageBox::Ok);
  };
  chooseSpeFile = [this] {
    return QFileDialog::getOpenFileName(this, "Ouvrir", QString::fromStdString(WorkDir()),
                                        "tout (*.*);;raw (*.raw);;Spectre (*.spe)");
  };
  buildControls();
  // The window owns the evaluator's error display for every spectrum formula.
  FormulaParser().OnParserError = [this](const ParserError &e) {
    QString message = QString::fromUtf8(e.what());
    message.replace('\r', '\n');
    showError(message);
  };
  move(0, 0);
  resize(520, 270);
  setImageMode(false);
}

Tdataeditform::~Tdataeditform() { FormulaParser().OnParserError = nullptr; }

void Tdataeditform::buildControls() {
  auto box = [this](const char *name, const QString &text = {}) {
    auto *e = new QLineEdit(text, this);
    e->setObjectName(name);
    return e;
  };
  auto button = [this](const char *name, const QString &hint, QStyle::StandardPixmap icon) {
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(hint);
    b->setToolTip(hint);
    b->setIcon(style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
  };

  auto *mode = new QGroupBox(this);
  mode->setObjectName("CHoix1D2D");
  Choix1D = new QRadioButton("1D", mode);
  Choix2D = new QRadioButton("2D", mode);
  Choix1D->setChecked(true);
  auto *modeRow = new QHBoxLayout(mode);
  modeRow->setContentsMargins(4, 2, 4, 2);
  modeRow->addWidget(Choix1D);
  modeRow->addWidget(Choix2D);

  // Editable: "tout" is typed to save the whole workspace. The list holds the
  // names of both workspaces, refilled each time it drops down.
  ComboBox1 = new SpectrumNameBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setMinimumContentsLength(12);
  connect(ComboBox1, &SpectrumNameBox::droppingDown, this, [this] { refillSelector(true); });
  Edit1 = box("Edit1");
  Edit1->setPlaceholderText("nom=expression");
  Edit1->setToolTip("nom=expression");

  EditX = box("EditX");
  EditY = box("EditY");
  for (QLineEdit *e : {EditX, EditY}) {
    e->setReadOnly(true);
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance("00000") + 12);
  }
  EdittypX = box("EdittypX", "single");
  EdittypY = box("EdittypY", "single");
  Editnom = box("Editnom");
  Editcom = box("Editcom");

  SpeedButton2 = button("SpeedButton2", "Sauver", QStyle::SP_DialogSaveButton);
  SpeedButton3 = button("SpeedButton3", "sauver tout", QStyle::SP_DriveHDIcon);
  SpeedButton4 = button("SpeedButton4", "Ouvrir", QStyle::SP_DialogOpenButton);
  SpeedButton5 = button("SpeedButton5", "Supprimer", QStyle::SP_TrashIcon);

  model_ = new SpectrumGridModel(this);
  GridMesData = new QTableView(this);
  GridMesData->setObjectName("GridMesData");
  GridMesData->setModel(model_);
  GridMesData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridMesData->verticalHeader()->setDefaultSectionSize(20);
  GridMesData->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Columns are fitted to their values when a spectrum is shown; the user
  // may widen them further.
  GridMesData->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

  auto *top = new QHBoxLayout;
  top->addWidget(mode);
  top->addWidget(ComboBox1, 1);
  top->addWidget(new QLabel("commande :", this));
  top->addWidget(Edit1, 2);
  auto *fields = new QGridLayout;
  fields->addWidget(new QLabel("nx", this), 0, 0);
  fields->addWidget(EditX, 0, 1);
  fields->addWidget(new QLabel("ny", this), 0, 2);
  fields->addWidget(EditY, 0, 3);
  fields->addWidget(new QLabel("type X", this), 0, 4);
  fields->addWidget(EdittypX, 0, 5);
  fields->addWidget(new QLabel("Y", this), 0, 6);
  fields->addWidget(EdittypY, 0, 7);
  fields->addWidget(new QLabel("Nom", this), 1, 0);
  fields->addWidget(Editnom, 1, 1, 1, 3);
  fields->addWidget(new QLabel("com", this), 1, 4);
  fields->addWidget(Editcom, 1, 5, 1, 3);
  fields->setColumnStretch(5, 1);
  fields->setColumnStretch(7, 1);
  auto *buttons = new QHBoxLayout;
  for (QToolButton *b : {SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5})
    buttons->addWidget(b);
  buttons->addStretch();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  layout->addLayout(top);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addWidget(GridMesData, 1);

  connect(Choix1D, &QRadioButton::clicked, this, [this] { setImageMode(false); });
  connect(Choix2D, &QRadioButton::clicked, this, [this] { setImageMode(true); });
  connect(ComboBox1, &QComboBox::currentTextChanged, this, &Tdataeditform::selectorChanged);
  connect(Edit1, &QLineEdit::returnPressed, this, &Tdataeditform::runFormula);
  for (QLineEdit *e : {EdittypX, EdittypY, Editcom})
    connect(e, &QLineEdit::textEdited, this, [this, e] { fieldEdited(e); });
  connect(Editnom, &QLineEdit::textEdited, this, &Tdataeditform::nameEdited);
  connect(SpeedButton2, &QToolButton::clicked, this, &Tdataeditform::saveSelection);
  connect(SpeedButton3, &QToolButton::clicked, this, &Tdataeditform::saveWorkspace);
  connect(SpeedButton4, &QToolButton::clicked, this, &Tdataeditform::openFile);
  connect(SpeedButton5, &QToolButton::clicked, this, &Tdataeditform::deleteSelection);
}

spectlist &Tdataeditform::workspace() const { return image_ ? Workspace2D() : Workspace1D(); }

spectre *Tdataeditform::selection() const {
  spectre *s = workspace().slot(slot_);
  // The slot may have been emptied or reused since it was selected.
  return s && FromStd(s->nom) == ComboBox1->currentText() ? s : nullptr;
}

void Tdataeditform::setImageMode(bool image) {
  image_ = image;
  (image ? Choix2D : Choix1D)->setChecked(true);
  refillSelector(false);
  ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
  selectorChanged(ComboBox1->currentText());
}

void Tdataeditform::refillSelector(bool bothWorkspaces) {
  QStringList names;
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    const spectre *s2 = Workspace2D().slot(n);
    const spectre *s1 = Workspace1D().slot(n);
    if (s2 && (bothWorkspaces || image_))
      names << FromStd(s2->nom);
    if (s1 && (bothWorkspaces || !image_))
      names << FromStd(s1->nom);
  }
  const QString text = ComboBox1->currentText();
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->clear();
  ComboBox1->addItems(SortedNames(names));
  ComboBox1->setCurrentIndex(ComboBox1->findText(text, Qt::MatchExactly));
  ComboBox1->setEditText(text);
}

void Tdataeditform::selectName(const QString &name) {
  const int i = ComboBox1->findText(name, Qt::MatchExactly);
  if (i >= 0)
    ComboBox1->setCurrentIndex(i);
  else
    ComboBox1->setEditText(name);
  selectorChanged(name);
}

void Tdataeditform::selectorChanged(const QString &text) {
  const int slot = workspace().IndexOf(text.toStdString());
  if (slot < 1) {
    slot_ = -1; // edits now apply to nothing; the boxes and grid stay as they are
    return;
  }
  slot_ = slot;
  showSelection();
}

void Tdataeditform::showSelection() {
  const spectre *s = selection();
  if (!s)
    return;
  Show(EditX, QString::number(s->nx()));
  Show(EditY, QString::number(s->ny()));
  Show(EdittypX, FromStd(s->typX));
  Show(EdittypY, FromStd(s->typY));
  Show(Editnom, FromStd(s->nom));
  Show(Editcom, FromStd(s->com));
  model_->show(&workspace(), slot_, image_);
  fitColumns();
}

int Tdataeditform::cellTextRoom(int column) const {
  // The item delegate keeps a focus-frame margin and one pixel clear on each
  // side of a cell's text.
  const int margin =
      GridMesData->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, GridMesData) + 1;
  return GridMesData->columnWidth(column) - 2 * margin;
}

void Tdataeditform::fitColumns() {
  QHeaderView *header = GridMesData->horizontalHeader();
  const int columns = model_->columnCount();
  if (columns == 0)
    return;
  const int margin =
      2 *
      (GridMesData->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, GridMesData) + 1);
  auto widthFor = [&](int column) {
    const int text = GridMesData->fontMetrics().horizontalAdvance(model_->widestText(column));
    // A few pixels beyond the text, so that the digits do not touch the grid lines.
    return std::max({text + margin + 4, header->sectionSizeHint(column), 40});
  };
  if (image_) {
    // One width for every column: the index headers grow to the right.
    header->setDefaultSectionSize(std::max(widthFor(0), widthFor(columns - 1)));
    return;
  }
  for (int c = 0; c < columns; ++c)
    header->resizeSection(c, widthFor(c));
}

void Tdataeditform::showEvent(QShowEvent *e) {
  // The workspace may have changed while the window was hidden or minimised
  // (the cursor cuts of the plot windows are written without telling this
  // window), so what it shows is read again by name.
  rereadSelection();
  QWidget::showEvent(e);
}

void Tdataeditform::rereadSelection() {
  const QString name = ComboBox1->currentText();
  if (workspace().IndexOf(name.toStdString()) >= 1)
    selectorChanged(name);
}

void Tdataeditform::fieldEdited(QLineEdit *box) {
  spectre *s = selection();
  if (!s)
    return;
  std::string &field = box == EdittypX ? s->typX : box == EdittypY ? s->typY : s->com;
  field = box->text().toStdString();
}

void Tdataeditform::nameEdited() {
  spectre *s = selection();
  if (!s)
    return;
  s->nom = Editnom->text().toStdString();
  // The selector follows the new name, so the next keystroke still finds it.
  {
    const QSignalBlocker quiet(ComboBox1);
    const int i = ComboBox1->currentIndex();
    if (i >= 0)
      ComboBox1->setItemText(i, Editnom->text());
    ComboBox1->setEditText(Editnom->text());
  }
  showSelection();
}

void Tdataeditform::runFormula() {
  EvalFormula(workspace(), Edit1->text().toStdString(), FormulaParser());
  refillSelector(false);
  showSelection();
}

void Tdataeditform::guarded(const std::function<void()> &action) {
  try {
    action();
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
}

void Tdataeditform::saveSelection() {
  if (ComboBox1->currentText() == kSaveAllName) {
    saveWorkspace();
    return;
  }
  const spectre *s = selection();
  if (!s)
    return;
  if (s->nom.empty()) {
    showError("A spectrum without a name cannot be saved: give it a name first.");
    return;
  }
  guarded([s] { SaveSpe(*s, ScriptPath(s->nom)); });
}

void Tdataeditform::saveWorkspace() {
  // Each spectrum is saved under its name in the working directory, as the
  // file commands of sequences do.
  const spectlist &ws = workspace();
  int unnamed = 0;
  guarded([&] {
    for (int n = 1; n <= spectlist::kSlots; ++n)
      if (const spectre *s = ws.slot(n)) {
        if (s->nom.empty())
          ++unnamed;
        else
          SaveSpe(*s, ScriptPath(s->nom));
      }
  });
  if (unnamed > 0)
    showError(QString("%1 spectrum(s) without a name were not saved.").arg(unnamed));
}

void Tdataeditform::openFile() {
  const QString path = chooseSpeFile();
  if (path.isEmpty())
    return;
  guarded([&] {
    spectre s;
    LoadSpe(s, path.toStdString());
    // The file does not keep the spectrum's name: the opened spectrum is named
    // after its file, never replacing a spectrum already there.
    spectlist &target = s.typY == "double" ? Workspace1D() : Workspace2D();
    s.nom = FreeName(target, path);
    target.CopySpectre(s);
    if (&target == &workspace()) {
      refillSelector(false);
      selectName(FromStd(s.nom));
    }
  });
}

void Tdataeditform::deleteSelection() {
  if (selection() == nullptr)
    return;
  workspace().FreeSlot(slot_);
  setImageMode(image_);
}

bool Tdataeditform::event(QEvent *e) {
  if (e->type() == eventType(kRefresh)) {
    rereadSelection();
    return true;
  }
  return QWidget::event(e);
}

QWidget *CreateDataEditWindow() { return new Tdataeditform; }

} // namespace dravone::gui
