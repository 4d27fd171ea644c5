#pragma once
// "Bug report form": mails a bug report with attached files to the
// maintainers through an SMTP relay. The window holds the controls; building
// and sending the message is the SmtpClient's (mail/smtp_client.h).
//
// Tab "Connection": relay host and port, login name, password (never shown,
// logged or stored in the clear; kept in the desktop keyring on request),
// whether encryption is required, and the sender's name and address. Tab
// "Sending E-Mail": To, CC, attachments, subject and body, "Send". A status
// bar shows the progress.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "mail/smtp_client.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace dravone::gui {

class TSmtpForm : public QWidget {
  Q_OBJECT
public:
  // Takes its defaults from the stored settings.
  explicit TSmtpForm(QWidget *parent = nullptr);
  ~TSmtpForm() override;

  // Tab "Connection".
  QLineEdit *Edit1 = nullptr; // host
  QLineEdit *Edit2 = nullptr; // port
  QLineEdit *Edit4 = nullptr; // user ID
  QLineEdit *PasswordEdit = nullptr;
  QCheckBox *RememberPasswordBox = nullptr;
  QCheckBox *RequireTlsBox = nullptr;
  QLineEdit *Edit5 = nullptr;     // sender's name
  QLineEdit *Edit6 = nullptr;     // sender's address
  QPushButton *Button1 = nullptr; // "Connect"
  QPushButton *Button2 = nullptr; // "Disconnect"
  // Tab "Sending E-Mail".
  QLineEdit *Edit7 = nullptr;      // To
  QLineEdit *Edit8 = nullptr;      // CC
  QListWidget *ListBox1 = nullptr; // attachments
  QPushButton *Button4 = nullptr;  // "Add"
  QPushButton *Button5 = nullptr;  // "Remove"
  QLineEdit *Edit10 = nullptr;     // subject
  QPlainTextEdit *Memo1 = nullptr; // body
  QPushButton *Button6 = nullptr;  // "Send"
  QTabWidget *PageControl1 = nullptr;
  QStatusBar *StatusBar1 = nullptr;

  // "Connect": true when a session is open afterwards.
  bool ConnectToRelay();
  void DisconnectFromRelay();
  // "Send": true when the relay took the message.
  bool SendReport();

  bool connected() const { return client_.Connected(); }

  // Dialogs, replaceable so that tests can answer them.
  std::function<void(const QString &text)> showMessage;
  std::function<std::optional<QString>(const QString &host)> askHost;
  std::function<bool()> confirmConnect;
  std::function<std::optional<QString>(const QString &account)> askPassword;
  std::function<QString()> chooseAttachment;

protected:
  void closeEvent(QCloseEvent *e) override;

private:
  QWidget *buildConnectionTab();
  QWidget *buildSendingTab();
  void setStatus(const QString &text);
  mail::SmtpEvents clientEvents();
  mail::MailMessage messageFromFields() const;
  void storeFields() const;

  mail::SmtpClient client_;
};

} // namespace dravone::gui
