#pragma once
// The SMTP client of the bug-report window, on libcurl (no Qt).
//
// "Connect" opens a session with the relay (greeting, EHLO, STARTTLS when the
// server offers it, login when a password is given) and checks it with NOOP;
// the connection then stays open in the client's handle, and each "Send"
// goes over it (libcurl reconnects by itself when the relay has dropped an
// idle connection). "Disconnect" says goodbye (QUIT); Abort() drops the
// connection without waiting for the server, for the window's closing.
//
// Safety: STARTTLS is used whenever the server offers it, and required when
// the settings say so. A password is only ever sent over an encrypted
// connection, except to a loopback address (127.0.0.0/8, ::1), where no
// network lies between the program and the relay. That is decided on the
// address the socket is about to connect to, never on the host name (a name
// such as "127.relay.example" may lead anywhere): with a password and
// encryption not required, a first attempt allows a login in the clear but
// refuses, before connecting, every address that is not loopback; when it
// refused one, the session is opened again with STARTTLS required. No proxy
// is used, so the connected address is the relay's. The password is handed
// to libcurl's handle for the session (which frees it with the handle) and
// wiped from this object once the session is open; it never reaches an event
// or an error text: the protocol trace is read only for the server's replies
// and for the addresses of "RCPT TO" commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_message.h"

namespace dravone::mail {

struct SmtpServer {
  std::string host;
  int port = 25;
  std::string user;     // used for the login only together with a password
  std::string password; // empty: no login
  bool requireTls = false;
  // "name:port:address" entries that lead a name to fixed addresses without
  // asking the DNS (libcurl's CURLOPT_RESOLVE), for a relay known only by
  // address inside a private network.
  std::vector<std::string> resolve;
};

// What the client reports while it works; any of them may be left empty.
struct SmtpEvents {
  std::function<void()> hostResolved;
  std::function<void(std::string_view reply)> status; // the server's replies, as they are
  std::function<void(std::uint64_t sent, std::uint64_t total)> packetSent;
  std::function<void(std::string_view recipient)> recipientNotFound;
  std::function<void(std::string_view file)> encodingStarted;
  std::function<void(std::string_view file)> encodingFinished;
};

enum class SmtpOutcome {
  Ok,
  InvalidHost,      // the host name is malformed or cannot be resolved
  ConnectionFailed, // no connection, no encryption where required, or the login was refused
  NotConnected,     // Send without an open session
  Refused,          // the message failed its checks (MessageProblem); nothing was sent
  Failure,          // the relay did not take the message
};

struct SmtpResult {
  SmtpOutcome outcome = SmtpOutcome::Ok;
  std::string detail; // why, in words; never holds the password
  bool ok() const { return outcome == SmtpOutcome::Ok; }
};

// The mailer-identification header the client adds to every message.
inline constexpr const char *kMailer = "Dravone 1.6 bug report";

class SmtpClient {
public:
  explicit SmtpClient(SmtpEvents events = {});
  ~SmtpClient(); // aborts an open session
  SmtpClient(const SmtpClient &) = delete;
  SmtpClient &operator=(const SmtpClient &) = delete;

  // Ends any open session, then opens one with `server`.
  SmtpResult Connect(const SmtpServer &server);
  // Ends the session politely (QUIT).
  void Disconnect();
  // Ends the session without waiting for the server's goodbye.
  void Abort();

  bool Connected() const { return connected_; }
  // Whether the relay advertised a login (AUTH) in its last EHLO reply.
  bool ServerOffersLogin() const { return offersLogin_; }

  // Sends `m` over the open session. Recipients that the relay refuses are
  // reported (recipientNotFound) and the others still get the message.
  SmtpResult Send(const MailMessage &m);

  SmtpEvents &events() { return events_; }

private:
  struct Handle;
  void prepareHandle(bool clearLoginOnlyToLoopback);
  SmtpResult openSession(bool clearLoginOnlyToLoopback);
  void dropHandle(bool polite);
  void endSession(bool polite);
  bool acceptsAddress(std::string_view address);
  SmtpResult connectionError(int code) const;
  void onTrace(int type, std::string_view data);
  void onReply(std::string_view line);

  void onProgress(std::uint64_t sent, std::uint64_t total);
  friend struct CurlCallbacks;

  SmtpEvents events_;
  std::unique_ptr<Handle> handle_;
  SmtpServer server_;
  bool connected_ = false;
  bool offersLogin_ = false;
  bool loginGiven_ = false;
  bool clearLoginOnlyToLoopback_ = false;
  std::string refusedAddress_; // the last address refused for a login in the clear
  int socket_ = -1;
  std::string pendingRecipient_;
  std::vector<std::string> refused_;
  std::uint64_t lastSent_ = 0;
  bool sending_ = false; // byte counts are reported for a message only
  std::string partialLine_;
};

// True for a numeric loopback address, as libcurl reports the address it
// connected to: 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6
// (::ffff:127.x.y.z). Host names are never loopback here, whatever they read.
bool IsLoopbackAddress(std::string_view numericAddress);

// True for a host name or address that can stand in an smtp:// address
// (no spaces, slashes, '@', control characters or other URL syntax).
bool IsWellFormedHost(std::string_view host);

} // namespace dravone::mail
