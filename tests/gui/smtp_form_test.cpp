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
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "app/main_window.h"
#include "mail/mail_message.h"
#include "mail/smtp_client.h"
#include "mail/smtp_form.h"
#include "model/log.h"

using dravone::gui::TSmtpForm;
using dravone::mail::MailMessage;
using dravone::mail::MessageProblem;
using dravone::mail::SmtpClient;
using dravone::mail::SmtpServer;

namespace {

// A Python that has aiosmtpd, or an empty text.
QString PythonWithAiosmtpd() {
  // Tries the system path first, then whichever "python3" the search path finds; a candidate
  // counts only if "import aiosmtpd" exits normally with code 0 within 20 seconds.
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
  // Passes the script its output folder and options, then reads stdout until a "PORT n" line gives
  // a positive port. If no output comes for 15 seconds, or the process ends first, it prints the
  // server's stderr and returns false.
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
  // Closing the write channel is the first request to end. A server still running after 5 seconds
  // is killed and then given 2 more seconds to finish.
  ~Sink() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
      process_.kill();
    process_.waitForFinished(2000);
  }
  int port() const { return port_; }
  QString folder() const { return dir_.path(); }
  // Counts the msg-*.json files, so after n accepted messages the tests read message(1) to
  // message(n).
  int received() const { return QDir(dir_.path()).entryList({"msg-*.json"}, QDir::Files).size(); }
  // A missing or unreadable file gives an empty object, so a message that never arrived fails the
  // later comparisons instead of stopping the test.
  QJsonObject message(int k) const {
    QFile f(dir_.path() + QString("/msg-%1.json").arg(k));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                       : QJsonObject{};
  }
  QByteArray raw(int k) const { return file(QString("msg-%1.eml").arg(k)); }
  // "AUTH <mechanism> <user>" for each login attempt the server saw.
  QByteArray authLog() const { return file("auth.log"); }

private:
  QByteArray file(const QString &name) const {
    QFile f(dir_.path() + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray{};
  }
  QString script_;
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

// Used as a statement at the top of a test. Any failure of start, including a server that never
// printed its port, becomes a skip with this text.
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

// An IPv4 address of this machine outside 127.0.0.0/8, or an empty text.
QString OtherLocalAddress() {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return {};
  QString found;
  for (const ifaddrs *a = list; a && found.isEmpty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
      continue;
    const in_addr ip = reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr;
    char text[INET_ADDRSTRLEN] = {};
    if ((ntohl(ip.s_addr) >> 24) != 127 && inet_ntop(AF_INET, &ip, text, sizeof text))
      found = text;
  }
  freeifaddrs(list);
  return found;
}

// The lines of a received message as the relay got them (CR LF ends).
QList<QByteArray> WireLines(const QByteArray &raw) {
  // Splitting on LF and chopping a trailing CR also accepts bare LF endings. When the text ends
  // with a line break, the last element is empty.
  QList<QByteArray> lines = raw.split('\n');
  for (QByteArray &l : lines)
    if (l.endsWith('\r'))
      l.chop(1);
  return lines;
}

// A plain report with one recipient and a one-line body, used by the tests that drive SmtpClient
// directly after a successful connect.
MailMessage PlainReport() {
  return MailMessage{"me@example.org", "Me", "BUG REPORT on Dravone", {"to@example.org"}, {}, {},
                     {"body"},         {}};
}

// Each int is cast to char, so 128 to 255 keep their bit pattern: 255 becomes the byte 0xFF.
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
  // Clearing the BugReport group before and after each test keeps the defaults that one successful
  // send stores from showing up in the next test.
  void initTestCase() { QSettings("QRT_programs", "Dravone").remove("BugReport"); }
  void cleanup() { QSettings("QRT_programs", "Dravone").remove("BugReport"); }

  void showsTheTwoTabsWithTheirDefaults() {
    TSmtpForm form;
    QCOMPARE(form.windowTitle(), QString("Bug report form"));
    QCOMPARE(form.PageControl1->tabText(0), QString("Connection"));
    QCOMPARE(form.PageControl1->tabText(1), QString("Sending E-Mail"));
    // Without saved settings the port box holds 25, the standard SMTP port.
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

  // Values written and synced before the form is built are read when it is constructed.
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
    // The empty string stands for a cancelled file dialog, so only two of the three clicks add an
    // entry.
    QStringList offered{"/data/a.spe", "/data/b.seq", ""};
    form.chooseAttachment = [&] { return offered.takeFirst(); };
    for (int i = 0; i < 3; ++i)
      form.Button4->click(); // the third choice is cancelled
    QCOMPARE(form.ListBox1->count(), 2);
    // Removing row 0, a.spe, leaves b.seq as the only item.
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
    // A line that starts with a dot checks that dot-stuffing is undone at the far end.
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
    // The form is not connected yet, so this first send asks the connect question before sending.
    QVERIFY(h.form.SendReport());
    QCOMPARE(h.connectQuestions, 1); // not connected yet: "Connection Required. Connect?"
    QCOMPARE(h.messages, QStringList());
    QCOMPARE(h.statuses.last(), QString("Success"));
    // Only the presence of these statuses is checked, not their order; the last one alone is
    // pinned to "Success".
    for (const char *s : {"Host Resolved", "Connected", "Sending message", "Encoding scan.raw",
                          "Finished encoding run.seq"})
      QVERIFY2(h.statuses.contains(s), s);
    QVERIFY(std::any_of(h.statuses.begin(), h.statuses.end(),
                        [](const QString &s) { return s.contains(" bytes of "); }));

    QCOMPARE(sink.received(), 1);
    const QJsonObject m = sink.message(1);
    QCOMPARE(m["mail_from"].toString(), QString("zoe@example.org"));
    // The envelope lists To before Cc, and MAIL FROM carries the bare sender address, while the
    // From header adds the display name.
    QCOMPARE(m["rcpt_tos"].toArray(), QJsonArray({"maintainers@example.org", "copy@example.org"}));
    const QJsonObject headers = m["headers"].toObject();
    QCOMPARE(headers["To"].toString(), QString("maintainers@example.org"));
    QCOMPARE(headers["Cc"].toString(), QString("copy@example.org"));
    QCOMPARE(headers["Subject"].toString(), QString("BUG REPORT on Dravone"));
    QCOMPARE(headers["From"].toString(), QString::fromUtf8("Zoé Physicist <zoe@example.org>"));
    QVERIFY(headers.contains("Date"));
    QVERIFY(headers.contains("X-Mailer"));
    // Kept so the second send can be shown to get a fresh Message-ID.
    const QString messageId = headers["Message-ID"].toString();
    QVERIFY2(QRegularExpression("^<[0-9a-f.]+@example\\.org>$").match(messageId).hasMatch(),
             qPrintable(messageId));
    // Line ends are normalised before comparing; the trailing empty item comes from the break
    // after the last line.
    QCOMPARE(
        m["body"].toString().replace("\r\n", "\n").split("\n"),
        QStringList({"Bug a la ligne :", "", "",
                     QString::fromUtf8("Description de la procédure qui a générée le bug :"), ""}));
    const QJsonArray attachments = m["attachments"].toArray();
    QCOMPARE(attachments.size(), 2);
    QCOMPARE(attachments[0]["name"].toString(), QString("scan.raw"));
    // The sink stores attachment bytes as base64 in its JSON; decoding them gives the exact bytes
    // to compare with the file.
    QCOMPARE(QByteArray::fromBase64(attachments[0]["bytes"].toString().toLatin1()), binary);
    QCOMPARE(attachments[1]["name"].toString(), QString("run.seq"));
    QCOMPARE(QByteArray::fromBase64(attachments[1]["bytes"].toString().toLatin1()), text);

    // Still connected: the message can be sent again without the question.
    QVERIFY(h.form.SendReport());
    // The count is still 1, so no second question was asked.
    QCOMPARE(h.connectQuestions, 1);
    QCOMPARE(sink.received(), 2);
    QVERIFY(sink.message(2)["headers"].toObject()["Message-ID"].toString() != messageId);
    // The fields that worked become the next defaults.
    QCOMPARE(QSettings("QRT_programs", "Dravone").value("BugReport/To").toString(),
             QString("maintainers@example.org"));
  }

  void refusedRecipientsAreNamed() {
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    // The sink refuses these two recipients. A refused recipient is named in a message, and the
    // send still succeeds while any other recipient is accepted.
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
    // Edit7 still holds the refused address, so both refusals are reported. With no recipient left
    // the status is "Failure" and the sink count stays at 1.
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
    // A blank or missing required field gives "Header Incomplete." instead of a "Refused:" text.
    QTest::newRow("no To") << "to"
                           << "  "
                           << "Header Incomplete.";
    QTest::newRow("no sender") << "from"
                               << ""
                               << "Header Incomplete.";
  }

  // Starts from a valid message and overwrites only the field the row names; a name not listed
  // sets the attachments, which is how the "attachment" row is handled.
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
    // A value means the message was judged unacceptable; every row here must produce one.
    const std::optional<std::string> problem = MessageProblem(m);
    QVERIFY(problem);
    QVERIFY2(problem->starts_with(refusal.toStdString()), problem->c_str());
  }

  // Only literal addresses count. Names such as localhost or 127.evil.test are false whatever they
  // lead to, while anything in 127/8, ::1 and IPv4-mapped 127 addresses are true.
  void loopbackIsTheConnectedAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("anywhere in 127/8") << "127.255.3.4" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.2" << true;
    QTest::newRow("name that reads like 127") << "127.evil.test" << false;
    QTest::newRow("localhost is a name") << "localhost" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("other interface") << "192.0.2.2" << false;
    QTest::newRow("IPv4-mapped remote") << "::ffff:192.0.2.2" << false;
    QTest::newRow("unspecified") << "0.0.0.0" << false;
    QTest::newRow("IPv6 remote") << "fd00::2" << false;
    QTest::newRow("empty") << "" << false;
  }

  void loopbackIsTheConnectedAddress() {
    QFETCH(QString, address);
    QFETCH(bool, loopback);
    QCOMPARE(dravone::mail::IsLoopbackAddress(address.toStdString()), loopback);
  }

  // Whatever the host name reads, a password goes in the clear only when the
  // address connected to is loopback. Names are led to addresses with fixed
  // resolve entries, as a hostile DNS could.
  void aPasswordGoesInTheClearOnlyToALoopbackAddress_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback"); // the address the name leads to
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("127.* name, remote address") << "127.evil.test" << false << true << false;
    QTest::newRow("plain name, loopback address") << "relay.test" << true << true << true;
    QTest::newRow("remote address, no password") << "127.evil.test" << false << false << true;
  }

  void aPasswordGoesInTheClearOnlyToALoopbackAddress() {
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QFETCH(bool, login);
    QFETCH(bool, accepted);
    // The remote rows need a real interface outside 127/8, so that the connection really goes to a
    // non-loopback address; without one the row is skipped.
    const QString address = loopback ? QString("127.0.0.1") : OtherLocalAddress();
    if (address.isEmpty())
      QSKIP("this machine has no address outside 127.0.0.0/8");
    const QString password = "S3cr3t-Pw!x";
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    // The sink listens only on that address; with --login it is also given the account to accept.
    QStringList options{"--bind", address};
    if (login)
      options << "--login"
              << "reporter:" + password;
    START_SINK(sink, options);

    SmtpClient client;
    SmtpServer server;
    server.host = host.toStdString();
    server.port = sink.port();
    server.resolve = {QString("%1:%2:%3").arg(host).arg(sink.port()).arg(address).toStdString()};
    if (login) {
      server.user = "reporter";
      server.password = password.toStdString();
    }
    const dravone::mail::SmtpResult r = client.Connect(server);
    QCOMPARE(r.ok(), accepted);
    // Whatever the outcome, the detail text must not contain the password.
    QVERIFY(!QString::fromStdString(r.detail).contains(password));
    if (!accepted) {
      QCOMPARE(r.detail, "The server offers no encryption (STARTTLS): the password is not sent "
                         "in the clear to " +
                             address.toStdString() + ", an address outside this machine.");
      QCOMPARE(sink.authLog(), QByteArray()); // no AUTH ever reached the relay
      return;
    }
    const QByteArray auth = sink.authLog();
    // One AUTH line when a login was set up, none otherwise. The third row is accepted because no
    // password has to be sent.
    QCOMPARE(auth.count('\n'), login ? 1 : 0);
    QVERIFY(!login || auth.endsWith(" reporter\n"));
    QVERIFY(client.Send(PlainReport()).ok());
    QCOMPARE(sink.received(), 1);
  }

  // Lines and headers past the 998-octet limit of a mail line go out encoded
  // and folded, and come back whole from the receiving side's parser.
  void longLinesAndHeadersArriveWhole() {
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink);
    SmtpClient client;
    SmtpServer server;
    server.host = "127.0.0.1";
    server.port = sink.port();
    QVERIFY(client.Connect(server).ok());

    // These are the UTF-8 bytes of é and ü; 700 copies of é make a 1400-byte subject.
    const std::string eAcute = "\xc3\xa9", uUml = "\xc3\xbc";
    std::string accents;
    for (int i = 0; i < 700; ++i)
      accents += eAcute;
    std::string words;
    for (int i = 0; i < 300; ++i)
      words += "BUG ";
    const std::pair<std::string, std::string> cases[] = {
        {words + "end", std::string(1500, 'x')},           // ASCII: folded, quoted-printable
        {accents, uUml + std::string(1200, 'y') + eAcute}, // 8-bit, long
        {std::string(1000, 'z'), "=?UTF-8?B?SGk=?= stays as typed"}, // one word too long to fold
        {"=?UTF-8?B?SGk=?=", std::string(998, 'w')},                 // the longest line that fits
    };
    int k = 0;
    for (const auto &[subject, line] : cases) {
      MailMessage m = PlainReport();
      m.subject = subject;
      m.bodyLines = {"first", line, "last"};
      const dravone::mail::SmtpResult r = client.Send(m);
      QVERIFY2(r.ok(), r.detail.c_str());
      ++k;
      const QJsonObject got = sink.message(k);
      QCOMPARE(got["headers"].toObject()["Subject"].toString().toStdString(), subject);
      // The body arrives with CR LF line ends and the long middle line intact.
      QCOMPARE(got["body"].toString().toStdString(), "first\r\n" + line + "\r\nlast\r\n");
      // Every raw line on the wire is at most 998 octets and pure 7-bit, so long or 8-bit content
      // must have been encoded and folded on the way out.
      for (const QByteArray &wire : WireLines(sink.raw(k))) {
        QVERIFY2(wire.size() <= 998, wire.left(60).constData());
        QVERIFY(std::all_of(wire.begin(), wire.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
      }
    }
    QCOMPARE(sink.received(), 4);
  }

  // Attachment names outside plain ASCII go out by RFC 2231 and come back
  // as they were named.
  void attachmentNamesSurviveTheTrip() {
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink);
    QTemporaryDir files;
    // The names cover non-ASCII with a space, a quote and a semicolon that need escaping in a
    // header parameter, a long name with 90 é, and plain ASCII.
    const QStringList names{QString::fromUtf8("résumé ü.txt"), "quote\"d;name.txt",
                            QString::fromUtf8("données ") + QString(90, QChar(0xe9)) + ".dat",
                            "run.seq"};
    MailMessage m = PlainReport();
    for (const QString &name : names) {
      QFile f(files.path() + "/" + name);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // Each file holds its own name in UTF-8, so swapped attachments would show up as a content
      // mismatch.
      f.write(name.toUtf8());
      m.attachments.push_back(f.fileName().toStdString());
    }
    SmtpClient client;
    SmtpServer server;
    server.host = "127.0.0.1";
    server.port = sink.port();
    QVERIFY(client.Connect(server).ok());
    QVERIFY(client.Send(m).ok());

    const QJsonArray got = sink.message(1)["attachments"].toArray();
    QCOMPARE(got.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
      QCOMPARE(got[i]["name"].toString(), names[i]);
      QCOMPARE(QByteArray::fromBase64(got[i]["bytes"].toString().toLatin1()), names[i].toUtf8());
    }
    const QByteArray raw = sink.raw(1);
    // The first name is percent-encoded from UTF-8: é gives %C3%A9, the space %20 and ü %C3%BC.
    // The ASCII run.seq keeps the plain quoted filename form.
    QVERIFY(raw.contains("filename*=UTF-8''r%C3%A9sum%C3%A9%20%C3%BC.txt"));
    QVERIFY(raw.contains("filename=\"run.seq\""));
    QVERIFY(std::all_of(raw.begin(), raw.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  }

  void aRefusedFieldStopsTheSendingBeforeAnyConnection() {
    // Since nothing can connect on port 1, success here depends on the refusal being checked
    // before any connection is tried.
    Harness h(1); // nothing listens there: the refusal must come first
    h.form.Edit10->setText("Bug\r\nBcc: victim@example.net");
    QVERIFY(!h.form.SendReport());
    QCOMPARE(h.connectQuestions, 0);
    // The refusal shows in the status bar, and no connect question was asked.
    QVERIFY2(h.statuses.last().startsWith("Refused: the field \"Subject: \""),
             qPrintable(h.statuses.last()));
    h.form.Edit10->setText("BUG REPORT on Dravone");
    h.form.Edit7->clear();
    QVERIFY(!h.form.SendReport());
    // An emptied To field is reported through the message callback.
    QCOMPARE(h.messages, QStringList({"Header Incomplete."}));
    QCOMPARE(h.connectQuestions, 0);
  }

  void thePasswordNeverAppearsAnywhere() {
    const QString password = "S3cr3t-Pw!x";
    Sink sink(QFINDTESTDATA("smtp_sink.py"));
    START_SINK(sink, {"--login", "reporter:" + password, "--refuse", "nobody-here@example.org"});
    QTemporaryDir logDir;
    // Sends the program log to a temporary file so it can be searched for the password afterwards.
    dravone::SetLogPath((logDir.path() + "/mail.log").toStdString());
    dravone::LogLine("log opened");

    Harness h(sink.port());
    h.form.Edit4->setText("reporter");
    h.form.RememberPasswordBox->setChecked(true); // no keyring runs here: nothing is kept
    QStringList asked;
    // The first call returns a wrong password and later calls the right one; the account is shown
    // as user@host.
    h.form.askPassword = [&](const QString &account) -> std::optional<QString> {
      asked << account;
      return asked.size() == 1 ? "wrong-one" : password;
    };
    // The relay asks for a login: the password is asked for, a wrong one refused.
    QVERIFY(!h.form.ConnectToRelay());
    QCOMPARE(asked, QStringList({"reporter@127.0.0.1"}));
    QCOMPARE(h.messages, QStringList({"Connection Failed"}));
    // This second attempt asks again and gets the right password.
    QVERIFY(h.form.ConnectToRelay());
    QVERIFY(h.form.SendReport());
    QCOMPARE(sink.message(1)["login"].toString(), QString("reporter"));

    // Typed in the field, it is taken from there and the field is emptied.
    h.form.DisconnectFromRelay();
    QCOMPARE(h.statuses.last(), QString("Disconnected"));
    h.form.PasswordEdit->setText(password);
    QVERIFY(h.form.ConnectToRelay());
    QCOMPARE(h.form.PasswordEdit->text(), QString());
    // Still two: the typed password was used without asking.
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
    // The raw password, its base64, and base64 forms a login exchange could carry, including
    // "reporter", a NUL byte and the password together.
    const QByteArray forms[] = {pw, pw.toBase64(), ("\0reporter\0" + pw).toBase64(),
                                QByteArray("reporter\0", 9).append(pw).toBase64()};
    // The settings file, the log, the status texts and the messages are searched together, so the
    // password must be absent from all of them.
    const QByteArray everything = settingsFile.readAll() + logText +
                                  h.statuses.join('\n').toUtf8() + h.messages.join('\n').toUtf8();
    for (const QByteArray &f : forms)
      QVERIFY2(!everything.contains(f), f.constData());
    dravone::SetLogPath("");
  }

  // The sink offers no STARTTLS, so requiring encryption makes the connection fail, with the
  // reason shown in the status bar.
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
    // A host text with spaces is not used as given: askHost is called once with it, and its answer
    // replaces the text in Edit1.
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

  // The Bug report window is created minimized at start-up, and the Help menu entry brings it back
  // to normal.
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
