#pragma once
// The text input dialog: caption "Text input", one label and one edit box of
// at most 30 characters, buttons "OK" and "Annuler".

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dravone::gui {

class TenterDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kMaxLength = 30;

  explicit TenterDlg(const QString &label, const QString &initial = {}, QWidget *parent = nullptr);

  QString text() const;
  QLineEdit *edit() const { return edit_; }
  QPushButton *okButton() const { return ok_; }
  QPushButton *cancelButton() const { return cancel_; }

  // Shows the dialog modally; the entered text when confirmed with "OK".
  static std::optional<QString> Ask(QWidget *parent, const QString &label,
                                    const QString &initial = {});

private:
  QLabel *label_ = nullptr;
  QLineEdit *edit_ = nullptr;
  QPushButton *ok_ = nullptr;
  QPushButton *cancel_ = nullptr;
};

} // namespace dravone::gui
