/*
 * Loads and saves the bug-report mail settings in the "BugReport" group of QSettings, each value
 * with a default when absent, and keeps the mail password in the system keyring when built with
 * QtKeychain. Without it, the keyring functions report the keyring as absent and store nothing.
 * Keyring jobs run synchronously inside a local event loop.
 */
#include "mail/mail_settings.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#ifdef DRAVONE_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace dravone::gui {

namespace {

// The same organization and application names are used for loading and saving, so both reach one
// store.
QSettings Store() { return QSettings("QRT_programs", "Dravone"); }

#ifdef DRAVONE_HAVE_KEYCHAIN
constexpr const char *kKeyringService = "Dravone bug report";

// Runs a keyring job to its end; a keyring that does not answer within a few
// seconds counts as absent.
bool RunJob(QKeychain::Job &job, const QString &host, const QString &user) {
  // The job lives on the caller's stack, so it must not delete itself when finished.
  job.setAutoDelete(false);
  job.setInsecureFallback(false); // never a plain-text copy
  // One entry per user and server, keyed "user@host".
  job.setKey(user + "@" + host);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  // The 8000 ms timer ends the wait even if finished never comes.
  QTimer::singleShot(8000, &loop, &QEventLoop::quit);
  job.start();
  // User input is held back while waiting, so the window cannot be used in the meantime.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return job.error() == QKeychain::NoError;
}
#endif

} // namespace

BugReportSettings LoadBugReportSettings() {
  QSettings s = Store();
  s.beginGroup("BugReport");
  BugReportSettings r;
  r.host = s.value("Host", "localhost").toString();
  r.port = s.value("Port", 25).toInt();
  // When nothing is stored, the user ID defaults to the USER environment variable, or "dravone" if
  // that is unset.
  r.userId = s.value("UserID", qEnvironmentVariable("USER", "dravone")).toString();
  r.name = s.value("Name", "Dravone user").toString();
  r.address = s.value("Address", "dravone-user@example.org").toString();
  r.to = s.value("To", "dravone-bugs@example.org").toString();
  r.cc = s.value("CC", "dravone-copy@example.org").toString();
  r.requireTls = s.value("RequireTLS", false).toBool();
  r.rememberPassword = s.value("RememberPassword", false).toBool();
  return r;
}

void SaveBugReportSettings(const BugReportSettings &r) {
  QSettings s = Store();
  s.beginGroup("BugReport");
  s.setValue("Host", r.host);
  s.setValue("Port", r.port);
  s.setValue("UserID", r.userId);
  s.setValue("Name", r.name);
  s.setValue("Address", r.address);
  s.setValue("To", r.to);
  s.setValue("CC", r.cc);
  s.setValue("RequireTLS", r.requireTls);
  s.setValue("RememberPassword", r.rememberPassword);
}

#ifdef DRAVONE_HAVE_KEYCHAIN
bool KeyringBuiltIn() { return true; }

std::optional<QString> ReadKeptPassword(const QString &host, const QString &user) {
  QKeychain::ReadPasswordJob job(kKeyringService);
  // A stored empty password counts as none.
  if (!RunJob(job, host, user) || job.textData().isEmpty())
    return std::nullopt;
  return job.textData();
}

bool KeepPassword(const QString &host, const QString &user, const QString &password) {
  QKeychain::WritePasswordJob job(kKeyringService);
  job.setTextData(password);
  return RunJob(job, host, user);
}
#else
// Without keyring support, nothing is read or kept.
bool KeyringBuiltIn() { return false; }
std::optional<QString> ReadKeptPassword(const QString &, const QString &) { return std::nullopt; }
bool KeepPassword(const QString &, const QString &, const QString &) { return false; }
#endif

} // namespace dravone::gui
