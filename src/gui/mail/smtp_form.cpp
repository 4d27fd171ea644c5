/*
 * Builds the bug-report window: a connection tab and a sending tab whose fields start from the
 * stored settings, and a status bar fed by the SMTP client's events. ConnectToRelay takes the
 * password from the field, the keyring or a prompt, asks for a new host while the host is invalid,
 * and keeps a password that worked when the box asks for it. SendReport builds a message from the
 * fields, connects on demand, sends it and stores the fields after a success. Dialogs go through
 * replaceable function members set in the constructor, and each copy of a password is wiped once
 * used.
 */
#include "mail/smtp_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/window_factories.h"
#include "mail/mail_settings.h"
#include "model/log.h"

namespace dravone::gui {

namespace {

QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// QString::toStdString yields UTF-8.
std::string ToUtf8(const QString &s) { return s.toStdString(); }

// Overwrites a secret held in a QString before it is released.
void Wipe(QString &secret) {
  // The characters are overwritten with zeros before the string is released.
  secret.fill(QChar(0));
  secret.clear();
}

void Wipe(std::string &secret) {
  volatile char *p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i)
    p[i] = 0;
  secret.clear();
}

QLineEdit *NamedEdit(const char *name, const QString &text) {
  auto *e = new QLineEdit(text);
  e->setObjectName(name);
  return e;
}

QPushButton *NamedButton(const char *name, const QString &caption) {
  auto *b = new QPushButton(caption);
  b->setObjectName(name);
  return b;
}

} // namespace

// The tabs are built first because they create the field widgets that the handlers and events
// below use.
TSmtpForm::TSmtpForm(QWidget *parent) : QWidget(parent) {
  setObjectName("SmtpForm");
  setWindowTitle("Bug report form");
  setProperty(kWholeCaption, true);

  PageControl1 = new QTabWidget;
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(buildConnectionTab(), "Connection");
  PageControl1->addTab(buildSendingTab(), "Sending E-Mail");
  StatusBar1 = new QStatusBar;
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(PageControl1);
  layout->addWidget(StatusBar1);
  resize(480, 460);

  // The client's events capture this form; the client is a member, so it never outlives the form.
  client_.events() = clientEvents();

  showMessage = [this](const QString &text) {
    QMessageBox::information(this, windowTitle(), text);
  };
  // Cancel gives nullopt, which ends ConnectToRelay's host loop with false.
  askHost = [this](const QString &host) -> std::optional<QString> {
    bool ok = false;
    const QString h = QInputDialog::getText(this, "Invalid Host!",
                                            "Specify a new host:", QLineEdit::Normal, host, &ok);
    return ok ? std::optional<QString>(h) : std::nullopt;
  };
  confirmConnect = [this] {
    return QMessageBox::question(this, windowTitle(), "Connection Required. Connect?",
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  askPassword = [this](const QString &account) -> std::optional<QString> {
    bool ok = false;
    const QString p = QInputDialog::getText(this, windowTitle(), "Password for " + account + ":",
                                            QLineEdit::Password, QString(), &ok);
    return ok ? std::optional<QString>(p) : std::nullopt;
  };
  chooseAttachment = [this] {
    return QFileDialog::getOpenFileName(this, "Add", QString::fromStdString(WorkDir()));
  };
}

// Aborting means destruction never waits for the server's goodbye.
TSmtpForm::~TSmtpForm() { client_.Abort(); }

QWidget *TSmtpForm::buildConnectionTab() {
  // Each tab builder loads the settings for its own fields.
  const BugReportSettings s = LoadBugReportSettings();
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  Edit1 = NamedEdit("Edit1", s.host);
  Edit2 = NamedEdit("Edit2", QString::number(s.port));
  // The validator limits typing, yet an empty field can remain; toInt then gives 0, which
  // SmtpClient::Connect rejects with its port message.
  Edit2->setValidator(new QIntValidator(1, 65535, Edit2));
  Edit4 = NamedEdit("Edit4", s.userId);
  PasswordEdit = NamedEdit("PasswordEdit", QString());
  PasswordEdit->setEchoMode(QLineEdit::Password);
  PasswordEdit->setPlaceholderText(KeyringBuiltIn() ? "(from the keyring, or asked when needed)"
                                                    : "(asked when needed)");
  form->addRow("Host: ", Edit1);
  form->addRow("Port: ", Edit2);
  form->addRow("User ID: ", Edit4);
  form->addRow("Password: ", PasswordEdit);

  RememberPasswordBox = new QCheckBox("Keep the password in the desktop keyring");
  RememberPasswordBox->setObjectName("RememberPasswordBox");
  // Without keyring support the box stays unchecked and disabled, whatever the settings say.
  RememberPasswordBox->setChecked(s.rememberPassword && KeyringBuiltIn());
  RememberPasswordBox->setEnabled(KeyringBuiltIn());
  RequireTlsBox = new QCheckBox("Require an encrypted connection (STARTTLS)");
  RequireTlsBox->setObjectName("RequireTlsBox");
  RequireTlsBox->setChecked(s.requireTls);
  form->addRow(RememberPasswordBox);
  form->addRow(RequireTlsBox);
  // Toggling either box saves all fields at once, not only at a successful send.
  for (QCheckBox *box : {RememberPasswordBox, RequireTlsBox})
    connect(box, &QCheckBox::toggled, this, [this] { storeFields(); });

  auto *user = new QGroupBox("Unsatisfied User Information");
  auto *userForm = new QFormLayout(user);
  Edit5 = NamedEdit("Edit5", s.name);
  Edit6 = NamedEdit("Edit6", s.address);
  userForm->addRow("Your name: ", Edit5);
  auto *addressLabel = new QLabel("E-Mail Address: \n(for a reply)");
  userForm->addRow(addressLabel, Edit6);

  Button1 = NamedButton("Button1", "Connect");
  Button2 = NamedButton("Button2", "Disconnect");
  connect(Button1, &QPushButton::clicked, this, [this] { ConnectToRelay(); });
  connect(Button2, &QPushButton::clicked, this, [this] { DisconnectFromRelay(); });
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);

  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(user);
  layout->addStretch();
  layout->addLayout(buttons);
  return page;
}

QWidget *TSmtpForm::buildSendingTab() {
  const BugReportSettings s = LoadBugReportSettings();
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  Edit7 = NamedEdit("Edit7", s.to);
  Edit8 = NamedEdit("Edit8", s.cc);
  form->addRow("To: ", Edit7);
  form->addRow("CC: ", Edit8);

  auto *attachments = new QGroupBox("Attachments");
  ListBox1 = new QListWidget;
  ListBox1->setObjectName("ListBox1");
  ListBox1->setMaximumHeight(90);
  Button4 = NamedButton("Button4", "Add");
  Button5 = NamedButton("Button5", "Remove");
  connect(Button4, &QPushButton::clicked, this, [this] {
    if (const QString path = chooseAttachment(); !path.isEmpty())
      ListBox1->addItem(path);
  });
  // With nothing selected currentItem() is null and the delete does nothing.
  connect(Button5, &QPushButton::clicked, this, [this] { delete ListBox1->currentItem(); });
  auto *listButtons = new QVBoxLayout;
  listButtons->addWidget(Button4);
  listButtons->addWidget(Button5);
  listButtons->addStretch();
  auto *attachLayout = new QHBoxLayout(attachments);
  attachLayout->addWidget(ListBox1, 1);
  attachLayout->addLayout(listButtons);

  auto *subject = new QFormLayout;
  Edit10 = NamedEdit("Edit10", "BUG REPORT on Dravone");
  subject->addRow("Subject: ", Edit10);
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName("Memo1");
  Memo1->setPlainText(QString::fromUtf8(
      "Bug a la ligne :\n\n\nDescription de la procédure qui a générée le bug :"));

  Button6 = NamedButton("Button6", "Send");
  connect(Button6, &QPushButton::clicked, this, [this] { SendReport(); });
  auto *send = new QHBoxLayout;
  send->addStretch();
  send->addWidget(Button6);

  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(attachments);
  layout->addLayout(subject);
  layout->addWidget(Memo1, 1);
  layout->addLayout(send);
  return page;
}

void TSmtpForm::setStatus(const QString &text) {
  StatusBar1->showMessage(text);
  // The transfer blocks the event loop, so the bar is painted at once instead of after the call.
  StatusBar1->repaint(); // the transfer runs on this thread: show progress as it comes
}

mail::SmtpEvents TSmtpForm::clientEvents() {
  mail::SmtpEvents e;
  e.hostResolved = [this] { setStatus("Host Resolved"); };
  e.status = [this](std::string_view reply) { setStatus(FromUtf8(reply)); };
  e.packetSent = [this](std::uint64_t sent, std::uint64_t total) {
    setStatus(QString::number(sent) + " bytes of " + QString::number(total) + " sent");
  };
  e.recipientNotFound = [this](std::string_view who) {
    showMessage("Recipient \"" + FromUtf8(who) + "\" not found");
  };
  e.encodingStarted = [this](std::string_view file) { setStatus("Encoding " + FromUtf8(file)); };
  e.encodingFinished = [this](std::string_view file) {
    setStatus("Finished encoding " + FromUtf8(file));
  };
  return e;
}

bool TSmtpForm::ConnectToRelay() {
  mail::SmtpServer server;
  server.host = ToUtf8(Edit1->text().trimmed());
  server.port = Edit2->text().toInt();
  server.user = ToUtf8(Edit4->text().trimmed());
  server.requireTls = RequireTlsBox->isChecked();
  const QString host = Edit1->text().trimmed();
  const QString user = Edit4->text().trimmed();

  // The field is emptied at once so the typed password does not stay in the widget.
  QString password = PasswordEdit->text();
  PasswordEdit->clear();
  bool fromKeyring = false;
  // The keyring is asked only when no password was typed and a user ID is given.
  if (password.isEmpty() && !user.isEmpty())
    if (std::optional<QString> kept = ReadKeptPassword(host, user)) {
      password = *kept;
      fromKeyring = true;
    }

  // The std::string copy lives only for the Connect call; the client wipes its own copy.
  auto attempt = [&] {
    server.password = ToUtf8(password);
    mail::SmtpResult r = client_.Connect(server);
    Wipe(server.password);
    return r;
  };
  mail::SmtpResult r = attempt();
  while (r.outcome == mail::SmtpOutcome::InvalidHost) {
    setStatus(FromUtf8(r.detail));
    const std::optional<QString> newHost = askHost(Edit1->text());
    if (!newHost) {
      Wipe(password);
      return false;
    }
    // The new host goes back into the field, so the retry, the keyring and the stored settings use
    // it.
    Edit1->setText(newHost->trimmed());
    server.host = ToUtf8(Edit1->text());
    r = attempt();
  }
  // A relay that asks for a login gets one when a user ID is given.
  if (r.ok() && password.isEmpty() && !user.isEmpty() && client_.ServerOffersLogin()) {
    if (std::optional<QString> asked = askPassword(user + "@" + Edit1->text());
        asked && !asked->isEmpty()) {
      password = *asked;
      r = attempt();
    }
  }
  if (!r.ok()) {
    Wipe(password);
    setStatus(FromUtf8(r.detail));
    showMessage("Connection Failed");
    return false;
  }
  // Only a password that just worked is kept, not one read from the keyring, and only when the box
  // is checked; KeepPassword's result is not looked at.
  if (!password.isEmpty() && !fromKeyring && RememberPasswordBox->isChecked())
    KeepPassword(Edit1->text(), user, password);
  Wipe(password);
  setStatus("Connected");
  return true;
}

void TSmtpForm::DisconnectFromRelay() {
  client_.Disconnect();
  setStatus("Disconnected");
}

// The sender's address is trimmed, the name and subject are not; the body is split at each newline
// into bodyLines.
mail::MailMessage TSmtpForm::messageFromFields() const {
  mail::MailMessage m;
  m.fromAddress = ToUtf8(Edit6->text().trimmed());
  m.fromName = ToUtf8(Edit5->text());
  m.subject = ToUtf8(Edit10->text());
  m.to = mail::SplitAddresses(ToUtf8(Edit7->text()));
  m.bcc.emplace_back(); // the blind-copy list gets its one empty entry
  m.cc = mail::SplitAddresses(ToUtf8(Edit8->text()));
  for (int i = 0; i < ListBox1->count(); ++i)
    m.attachments.push_back(ToUtf8(ListBox1->item(i)->text()));
  for (const QString &line : Memo1->toPlainText().split('\n'))
    m.bodyLines.push_back(ToUtf8(line));
  return m;
}

// The checks run before any connection: an incomplete header gets a dialog, other problems only
// the status bar.
bool TSmtpForm::SendReport() {
  const mail::MailMessage m = messageFromFields();
  if (std::optional<std::string> problem = mail::MessageProblem(m)) {
    if (*problem == mail::kHeaderIncomplete)
      showMessage(mail::kHeaderIncomplete);
    else
      setStatus(FromUtf8(*problem));
    return false;
  }
  // When not connected, the user confirms and the connection is made first; refusing either stops
  // the sending.
  if (!client_.Connected() && (!confirmConnect() || !ConnectToRelay()))
    return false;
  setStatus("Sending message");
  const mail::SmtpResult r = client_.Send(m);
  if (!r.ok()) {
    setStatus("Failure");
    try {
      LogLine("!! Bug report not sent: " + r.detail);
    } catch (const std::exception &) {
      // The status bar has said it; a log that cannot be written changes nothing here.
    }
    return false;
  }
  // The fields are stored only after a successful send.
  storeFields();
  setStatus("Success");
  return true;
}

// Never stores the password; the port is stored as toInt gives it, 0 for an empty field.
void TSmtpForm::storeFields() const {
  BugReportSettings s;
  s.host = Edit1->text().trimmed();
  s.port = Edit2->text().toInt();
  s.userId = Edit4->text().trimmed();
  s.name = Edit5->text();
  s.address = Edit6->text().trimmed();
  s.to = Edit7->text();
  s.cc = Edit8->text();
  s.requireTls = RequireTlsBox->isChecked();
  s.rememberPassword = RememberPasswordBox->isChecked();
  SaveBugReportSettings(s);
}

void TSmtpForm::closeEvent(QCloseEvent *e) {
  // Closing is always allowed; the connection is dropped without the goodbye.
  client_.Abort();
  e->accept();
}

// The window is created without a parent, so the caller owns it.
QWidget *CreateBugReportWindow() { return new TSmtpForm; }

} // namespace dravone::gui
