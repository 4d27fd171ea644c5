/*
 * Builds the modal text-input dialog, with its OK and Annuler buttons wired to accept and reject.
 * Ask runs the dialog and returns the text only when it is accepted.
 */
#include "app/tenter_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dravone::gui {

TenterDlg::TenterDlg(const QString &label, const QString &initial, QWidget *parent)
    : QDialog(parent) {
  setWindowTitle("Text input");
  label_ = new QLabel(label);
  edit_ = new QLineEdit;
  edit_->setObjectName("Edit1");
  edit_->setMaxLength(kMaxLength);
  edit_->setText(initial);
  // The initial text is preselected, so typing replaces it.
  edit_->selectAll();
  // A mnemonic in the label moves focus to the edit box.
  label_->setBuddy(edit_);
  ok_ = new QPushButton("OK");
  // As the default button, OK is triggered by Enter in the edit box.
  ok_->setDefault(true);
  cancel_ = new QPushButton("Annuler");
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(edit_);
  layout->addLayout(buttons);
}

QString TenterDlg::text() const { return edit_->text(); }

std::optional<QString> TenterDlg::Ask(QWidget *parent, const QString &label,
                                      const QString &initial) {
  TenterDlg dlg(label, initial, parent);
  // Annuler, Escape or closing the window gives nullopt.
  if (dlg.exec() != QDialog::Accepted)
    return std::nullopt;
  return dlg.text();
}

} // namespace dravone::gui
