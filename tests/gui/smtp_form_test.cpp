// The bug-report window against a real SMTP server started by the test
// (smtp_sink.py beside this file, on Python's aiosmtpd; the tests that need
// it skip when aiosmtpd is not installed).

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "mail/mail_message.h"
#include "mail/smtp_form.h"
#include "model/log.h"

using dravone::gui::TSmtpForm;
using dravone::mail::MailMessage;
using dravone::mail::MessageProblem;

namespace {

// A Python that has aiosmtpd, or an empty text.
QString PythonWithAiosmtpd() {
  for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
    QProcess p;
    p.start(candidate, {"-c", "import aiosmtpd"});
    if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
      return candidate;
  }
  return {};
}

// The SMTP server of one test, writing what it receives into its own folder.
class Sink {
public:
  explicit Sink(QString script) : script_(std::move(script)) {}
  bool start(const QStringList &options = {}) {
    const QString python = PythonWithAiosmtpd();
    if (python.isEmpty())
      return false;
    process_.start(python, QStringList{script_, dir_.path()} + options);
    while (process_.waitForReadyRead(15000)) {
      const QByteArray line = process_.readLine().trimmed();
      if (line.startsWith("PORT "))
        port_ = line.mid(5).toInt();
      if (port_ > 0)
        return true;
    }
    qWarning() << process_.readAllStandardError();
    return false;
  }
  ~Sink() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
      process_.kill();
    process_.waitForFinished(2000);
  }
  int port() const { return port_; }
  QString folder() const { return dir_.path(); }
  int received() const { return QDir(dir_.path()).entryList({"msg-*.json"}, QDir::Files).size(); }
  QJsonObject message(int k) const {
    QFile f(dir_.path() + QString("/msg-%1.json").arg(k));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                       : QJsonObject{};
  }
  QByteArray raw(int k) const {
    QFile f(dir_.path() + QString("/msg-%1.eml").arg(k));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray{};
  }

private:
  QString script_;
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

#define START_SINK(sink, ...)                                                                      \
  if (!(sink).start(__VA_ARGS__))                                                                  \
  QSKIP("python3 with aiosmtpd (Debian package python3-aiosmtpd) is not installed")

// A window aimed at the local server whose dialogs are answered by the test
// and whose messages and status texts are recorded.
struct Harness {
  TSmtpForm form;
  QStringList messages, statuses;
  int connectQuestions = 0;
  bool answerConnect = true;
  explicit Harness(int port) {
    form.Edit1->setText("127.0.0.1");
    form.Edit2->setText(QString::number(port));
    form.showMessage = [this](const QString &m) { messages << m; };
    form.confirmConnect = [this] {
      ++connectQuestions;
      return answerConnect;
    };
    form.askHost = [](const QString &) { return std::nullopt; };
    form.askPassword = [](const QString &) { return std::nullopt; };
    QObject::connect(form.StatusBar1, &QStatusBar::messageChanged,
                     [this](const QString &s) { statuses << s; });
  }
};

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values)
    b.append(static_cast<char>(v));
  return b;
}

} // namespace

class SmtpFormTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { QSettings("QRT_programs", "Dravone").remove("BugReport"); }
  void cleanup() { QSettings("QRT_programs", "Dravone").remove("BugReport"); }

  void showsTheTwoTabsWithTheirDefaults() {
    TSmtpForm form;
    QCOMPARE(form.windowTitle(), QString("Bug report form"));
    QCOMPARE(form.PageControl1->tabText(0), QString("Connection"));
    QCOMPARE(form.PageControl1->tabText(1), QString("Sending E-Mail"));
    QCOMPARE(form.Edit2->text(), QString("25"));
    QCOMPARE(form.Edit10->text(), QString("BUG REPORT on Dravone"));
    QCOMPARE(
        form.Memo1->toPlainText().split('\n'),
        QStringList({"Bug a la ligne :", "", "",
                     QString::fromUtf8("Description de la procédure qui a générée le bug :")}));
    QCOMPARE(form.ListBox1->count(), 0);
    QCOMPARE(form.PasswordEdit->echoMode(), QLineEdit::Password);
    // Default addresses are examples, never a real person's.
    for (QLineEdit *e : {form.Edit6, form.Edit7, form.Edit8})
      QVERIFY2(e->text().endsWith("@example.org"), qPrintable(e->text()));
  }

  void defaultsComeFromTheSettings() {
    QSettings s("QRT_programs", "Dravone");
    s.setValue("BugReport/Host", "relay.example.net");
    s.setValue("BugReport/To", "team@example.net");
    s.setValue("BugReport/RequireTLS", true);
    s.sync();
    TSmtpForm form;
    QCOMPARE(form.Edit1->text(), QString("relay.example.net"));
    QCOMPARE(form.Edit7->text(), QString("team@example.net"));
    QVERIFY(form.RequireTlsBox->isChecked());
  }

  void addAndRemoveAttachments() {
    TSmtpForm form;
    QStringList offered{"/data/a.spe", "/data/b.seq", ""};
    form.chooseAttachment = [&] { return offered.takeFirst(); };
    for (int i = 0; i < 3; ++i)
      form.Button4->click(); // the third choice is cancelled
    QCOMPARE(form.ListBox1->count(), 2);
    form.ListBox1->setCurrentRow(0);
    form.Button5->click();
    QCOMPARE(form.ListBox1->count(), 1);
    QCOMPARE(form.ListBox1->item(0)->text(), QString("/data/b.seq"));
  }

  void sendsTheReportWithItsAttachments() {
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink);
    QTemporaryDir files;
    // Bytes that a careless transfer would damage: line ends, a lone dot line, NUL, 8-bit.
    const QByteArray binary =
        Bytes({0, 1, 13, 10, '.', 13, 10, 255, 128, 10, '.', '.', 10}) + QByteArray(5000, 'x');
    const QByteArray text = ".leading dot\nsecond line\n";
    const QString binPath = files.path() + "/scan.raw", textPath = files.path() + "/run.seq";
    for (const auto &[path, bytes] : {std::pair{binPath, binary}, std::pair{textPath, text}}) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }

    Harness h(sink.port());
    h.form.Edit7->setText("maintainers@example.org");
    h.form.Edit8->setText("copy@example.org");
    h.form.Edit5->setText(QString::fromUtf8("Zoé Physicist"));
    h.form.Edit6->setText("zoe@example.org");
    h.form.ListBox1->addItems({binPath, textPath});
    QVERIFY(h.form.SendReport());
    QCOMPARE(h.connectQuestions, 1); // not connected yet: "Connection Required. Connect?"
    QCOMPARE(h.messages, QStringList());
    QCOMPARE(h.statuses.last(), QString("Success"));
    for (const char *s : {"Host Resolved", "Connected", "Sending message", "Encoding scan.raw",
                          "Finished encoding run.seq"})
      QVERIFY2(h.statuses.contains(s), s);
    QVERIFY(std::any_of(h.statuses.begin(), h.statuses.end(),
                        [](const QString &s) { return s.contains(" bytes of "); }));

    QCOMPARE(sink.received(), 1);
    const QJsonObject m = sink.message(1);
    QCOMPARE(m["mail_from"].toString(), QString("zoe@example.org"));
    QCOMPARE(m["rcpt_tos"].toArray(), QJsonArray({"maintainers@example.org", "copy@example.org"}));
    const QJsonObject headers = m["headers"].toObject();
    QCOMPARE(headers["To"].toString(), QString("maintainers@example.org"));
    QCOMPARE(headers["Cc"].toString(), QString("copy@example.org"));
    QCOMPARE(headers["Subject"].toString(), QString("BUG REPORT on Dravone"));
    QCOMPARE(headers["From"].toString(), QString::fromUtf8("Zoé Physicist <zoe@example.org>"));
    QVERIFY(headers.contains("Date"));
    QVERIFY(headers.contains("X-Mailer"));
    QCOMPARE(
        m["body"].toString().replace("\r\n", "\n").split("\n"),
        QStringList({"Bug a la ligne :", "", "",
                     QString::fromUtf8("Description de la procédure qui a générée le bug :"), ""}));
    const QJsonArray attachments = m["attachments"].toArray();
    QCOMPARE(attachments.size(), 2);
    QCOMPARE(attachments[0]["name"].toString(), QString("scan.raw"));
    QCOMPARE(QByteArray::fromBase64(attachments[0]["bytes"].toString().toLatin1()), binary);
    QCOMPARE(attachments[1]["name"].toString(), QString("run.seq"));
    QCOMPARE(QByteArray::fromBase64(attachments[1]["bytes"].toString().toLatin1()), text);

    // Still connected: the message can be sent again without the question.
    QVERIFY(h.form.SendReport());
    QCOMPARE(h.connectQuestions, 1);
    QCOMPARE(sink.received(), 2);
    // The fields that worked become the next defaults.
    QCOMPARE(QSettings("QRT_programs", "Dravone").value("BugReport/To").toString(),
             QString("maintainers@example.org"));
  }

  void refusedRecipientsAreNamed() {
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink, {"--refuse", "nobody@example.org", "--refuse", "ghost@example.org"});
    Harness h(sink.port());
    h.form.Edit7->setText("nobody@example.org");
    h.form.Edit8->setText("copy@example.org");
    QVERIFY(h.form.SendReport()); // the copy still goes out
    QCOMPARE(h.messages, QStringList({"Recipient \"nobody@example.org\" not found"}));
    QCOMPARE(sink.message(1)["rcpt_tos"].toArray(), QJsonArray({"copy@example.org"}));

    // Nobody left to take it: a failure, and the window stays usable.
    h.messages.clear();
    h.form.Edit8->setText("ghost@example.org");
    QVERIFY(!h.form.SendReport());
    QCOMPARE(h.messages, QStringList({"Recipient \"nobody@example.org\" not found",
                                      "Recipient \"ghost@example.org\" not found"}));
    QCOMPARE(h.statuses.last(), QString("Failure"));
    QCOMPARE(sink.received(), 1);
  }

  void headerProblems_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("subject with CR LF") << "subject"
                                        << "Bug\r\nBcc: victim@example.net"
                                        << "Refused: the field \"Subject: \"";
    QTest::newRow("subject with bare LF") << "subject"
                                          << "Bug\nX-Evil: 1"
                                          << "Refused: the field \"Subject: \"";
    QTest::newRow("name with CR") << "name"
                                  << "Eve\rBcc: victim@example.net"
                                  << "Refused: the field \"Your name: \"";
    QTest::newRow("To with CR LF") << "to"
                                   << "a@example.org\r\nBcc: victim@example.net"
                                   << "Refused: the address \"a@example.org??Bcc";
    QTest::newRow("To with a display name") << "to"
                                            << "Bob <bob@example.org>"
                                            << "Refused: \"Bob <bob@example.org>\" is not";
    QTest::newRow("CC with LF") << "cc"
                                << "c@example.org\nd@example.org"
                                << "Refused: the address";
    QTest::newRow("sender with LF") << "from"
                                    << "e@example.org\nBcc: x@example.net"
                                    << "Refused: the address";
    QTest::newRow("sender without host") << "from"
                                         << "eve@"
                                         << "Refused: \"eve@\" is not";
    QTest::newRow("attachment name with LF") << "attachment"
                                             << "/tmp/a\nContent-Type: x"
                                             << "Refused: the attachment";
    QTest::newRow("no To") << "to"
                           << "  "
                           << "Header Incomplete.";
    QTest::newRow("no sender") << "from"
                               << ""
                               << "Header Incomplete.";
  }

  void headerProblems() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    MailMessage m{"me@example.org",
                  "Me",
                  "BUG REPORT on Dravone",
                  {"to@example.org"},
                  {"cc@example.org"},
                  {""},
                  {"body"},
                  {}};
    const std::string v = value.toStdString();
    if (field == "subject")
      m.subject = v;
    else if (field == "name")
      m.fromName = v;
    else if (field == "to")
      m.to = {v};
    else if (field == "cc")
      m.cc = {v};
    else if (field == "from")
      m.fromAddress = v;
    else
      m.attachments = {v};
    const std::optional<std::string> problem = MessageProblem(m);
    QVERIFY(problem);
    QVERIFY2(problem->starts_with(refusal.toStdString()), problem->c_str());
  }

  void aRefusedFieldStopsTheSendingBeforeAnyConnection() {
    Harness h(1); // nothing listens there: the refusal must come first
    h.form.Edit10->setText("Bug\r\nBcc: victim@example.net");
    QVERIFY(!h.form.SendReport());
    QCOMPARE(h.connectQuestions, 0);
    QVERIFY2(h.statuses.last().startsWith("Refused: the field \"Subject: \""),
             qPrintable(h.statuses.last()));
    h.form.Edit10->setText("BUG REPORT on Dravone");
    h.form.Edit7->clear();
    QVERIFY(!h.form.SendReport());
    QCOMPARE(h.messages, QStringList({"Header Incomplete."}));
    QCOMPARE(h.connectQuestions, 0);
  }

  void thePasswordNeverAppearsAnywhere() {
    const QString password = "S3cr3t-Pw!x";
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink, {"--login", "reporter:" + password, "--refuse", "nobody-here@example.org"});
    QTemporaryDir logDir;
    dravone::SetLogPath((logDir.path() + "/mail.log").toStdString());
    dravone::LogLine("log opened");

    Harness h(sink.port());
    h.form.Edit4->setText("reporter");
    h.form.RememberPasswordBox->setChecked(true); // no keyring runs here: nothing is kept
    QStringList asked;
    h.form.askPassword = [&](const QString &account) -> std::optional<QString> {
      asked << account;
      return asked.size() == 1 ? "wrong-one" : password;
    };
    // The relay asks for a login: the password is asked for, a wrong one refused.
    QVERIFY(!h.form.ConnectToRelay());
    QCOMPARE(asked, QStringList({"reporter@127.0.0.1"}));
    QCOMPARE(h.messages, QStringList({"Connection Failed"}));
    QVERIFY(h.form.ConnectToRelay());
    QVERIFY(h.form.SendReport());
    QCOMPARE(sink.message(1)["login"].toString(), QString("reporter"));

    // Typed in the field, it is taken from there and the field is emptied.
    h.form.DisconnectFromRelay();
    QCOMPARE(h.statuses.last(), QString("Disconnected"));
    h.form.PasswordEdit->setText(password);
    QVERIFY(h.form.ConnectToRelay());
    QCOMPARE(h.form.PasswordEdit->text(), QString());
    QCOMPARE(asked.size(), 2);
    // A failing sending writes its reason to the log.
    h.form.Edit7->setText("nobody-here@example.org");
    h.form.Edit8->clear();
    QVERIFY(!h.form.SendReport());

    QSettings settings("QRT_programs", "Dravone");
    settings.sync();
    QFile settingsFile(settings.fileName()), log(logDir.path() + "/mail.log");
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    QVERIFY(logText.contains("!! Bug report not sent"));
    const QByteArray pw = password.toUtf8();
    const QByteArray forms[] = {pw, pw.toBase64(), ("\0reporter\0" + pw).toBase64(),
                                QByteArray("reporter\0", 9).append(pw).toBase64()};
    const QByteArray everything = settingsFile.readAll() + logText +
                                  h.statuses.join('\n').toUtf8() + h.messages.join('\n').toUtf8();
    for (const QByteArray &f : forms)
      QVERIFY2(!everything.contains(f), f.constData());
    dravone::SetLogPath("");
  }

  void requiredEncryptionRefusesAPlainRelay() {
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink);
    Harness h(sink.port());
    h.form.RequireTlsBox->setChecked(true);
    QVERIFY(!h.form.ConnectToRelay());
    QCOMPARE(h.messages, QStringList({"Connection Failed"}));
    QVERIFY2(h.statuses.contains(
                 "The server offers no encryption (STARTTLS), which the settings require."),
             qPrintable(h.statuses.join(" | ")));
    QVERIFY(!h.form.connected());
    // Not connected, and the user declines to connect: nothing goes out.
    h.answerConnect = false;
    QVERIFY(!h.form.SendReport());
    QCOMPARE(h.connectQuestions, 1);
    QCOMPARE(sink.received(), 0);
  }

  void anInvalidHostIsAskedAgain() {
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink);
    Harness h(sink.port());
    h.form.Edit1->setText("no such host");
    QStringList offered;
    h.form.askHost = [&](const QString &host) -> std::optional<QString> {
      offered << host;
      return QString("127.0.0.1");
    };
    QVERIFY(h.form.ConnectToRelay());
    QCOMPARE(offered, QStringList({"no such host"}));
    QCOMPARE(h.form.Edit1->text(), QString("127.0.0.1"));
    QCOMPARE(h.statuses.last(), QString("Connected"));
  }

  void createdAtStartUpAndReachableFromTheMenu() {
    dravone::gui::Tprincipalform main;
    main.createStartupWindows();
    QMdiSubWindow *sub = main.singleWindow("Bug report");
    QVERIFY(sub);
    QVERIFY(qobject_cast<TSmtpForm *>(sub->widget()));
    QVERIFY(sub->windowState() & Qt::WindowMinimized);
    QAction *entry = main.action("Help/Bug report");
    QVERIFY(entry && entry->isEnabled());
    entry->trigger();
    QVERIFY(!(sub->windowState() & Qt::WindowMinimized));
  }
};

QTEST_MAIN(SmtpFormTest)
#include "smtp_form_test.moc"
