#pragma once
// The stored defaults of the bug-report window (per-user settings of the
// organisation "QRT_programs", group "BugReport") and the password keyring.
//
// The settings hold the relay, the login name and the addresses, never a
// password. A password is kept only in the desktop keyring (through
// QtKeychain, when the program is built with it and a keyring runs); without
// one it is asked for at each connection.

#include <QString>
#include <optional>

namespace dravone::gui {

struct BugReportSettings {
  QString host;
  int port = 25;
  QString userId;
  QString name;
  QString address;
  QString to;
  QString cc;
  bool requireTls = false;       // refuse relays that do not offer STARTTLS
  bool rememberPassword = false; // keep a password that worked in the keyring
};

// The stored settings; absent ones take the defaults (example addresses only).
BugReportSettings LoadBugReportSettings();
void SaveBugReportSettings(const BugReportSettings &s);

// Whether the program was built with keyring support.
bool KeyringBuiltIn();

// The password kept for `user` on `host`, or nothing (none kept, or no keyring).
std::optional<QString> ReadKeptPassword(const QString &host, const QString &user);

// Keeps `password` for `user` on `host`; false when no keyring took it.
bool KeepPassword(const QString &host, const QString &user, const QString &password);

} // namespace dravone::gui
