/*
 * Sends mail through an SMTP relay with libcurl's easy interface. Connect checks the host and
 * port, builds a fresh handle in prepareHandle and proves the session with a NOOP in openSession;
 * when the socket callback refused a non-loopback address for a login in the clear, the session is
 * opened again with STARTTLS required. Send then builds a MIME tree and header lists, performs the
 * transfer on the same handle and clears them again. Static CurlCallbacks route libcurl's trace,
 * progress and socket events back into the client, which splits the server's replies into lines to
 * spot refused recipients and an advertised login. The password stays in server_ only until the
 * session opens, and is wiped then and at each end of a session.
 */
#include "mail/smtp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>

namespace dravone::mail {

namespace {

// Frees a whole command, header or recipient list when its owner goes out of scope.
struct SlistDeleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Frees the MIME tree with all its parts, including header lists handed to a part with ownership.
struct MimeDeleter {
  void operator()(curl_mime *m) const { curl_mime_free(m); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// curl_slist_append returns the list's head (the new node when the list was empty) or null,
// leaving the old list untouched on failure.
void Append(Slist &list, const std::string &line) {
  curl_slist *grown = curl_slist_append(list.get(), line.c_str());
  if (!grown)
    throw std::bad_alloc();
  (void)list.release();
  // The release comes first because the head is usually the same pointer: reset() on an owned
  // pointer equal to the new one would free the list just grown.
  list.reset(grown);
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string &secret) {
  // The writes go through a volatile pointer so the zeroing is not dropped as dead stores before
  // clear().
  volatile char *p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i)
    p[i] = 0;
  secret.clear();
}

// Characters are compared through unsigned char because std::tolower is undefined for negative
// values; "rcpt to:<" matches the prefix "RCPT TO:<".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// A display name as a header phrase: encoded when not ASCII, quoted when it
// holds characters that would otherwise end the phrase.
std::string NamePhrase(std::string_view name) {
  if (NeedsEncodedWords(name))
    return EncodeHeaderText(name);
  // Without any of these characters the name stands bare: "Jane Doe" stays as it is, while "Doe,
  // J." becomes "Doe, J." in quotes, and a quote or backslash gets a backslash before it.
  if (name.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos)
    return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// Empty entries are skipped: {"a@x", "", "b@y"} gives "a@x, b@y", and an all-empty list gives "",
// which Send takes as "no Cc header".
std::string JoinAddresses(const std::vector<std::string> &list) {
  std::string out;
  for (const std::string &a : list) {
    if (a.empty())
      continue;
    out += (out.empty() ? "" : ", ") + a;
  }
  return out;
}

// A socket address in numeric form ("192.0.2.7", "::1"); empty for another family.
std::string NumericAddress(const sockaddr *address) {
  // The zeroed buffer makes an unknown family give "", which acceptsAddress records as "?".
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text,
              sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text,
              sizeof text);
  return text;
}

} // namespace

// Holds the easy handle together with the buffers libcurl keeps pointers to; the error buffer is
// given by address, so the Handle must not move, hence no copies and a unique_ptr owner.
struct SmtpClient::Handle {
  CURL *curl = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  Slist resolve; // read by libcurl at each transfer: lives as long as the handle
  Handle() : curl(curl_easy_init()) {
    if (!curl)
      throw std::runtime_error("libcurl could not start");
  }
  ~Handle() { curl_easy_cleanup(curl); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
};

// libcurl's callbacks, with libcurl's own signatures.
struct CurlCallbacks {
  // `self` is the SmtpClient given as DEBUGDATA; each piece of the protocol trace goes to onTrace.
  static int Trace(CURL *, curl_infotype type, char *data, size_t size, void *self) {
    static_cast<SmtpClient *>(self)->onTrace(type, std::string_view(data, size));
    return 0;
  }
  // Returning 0 lets the transfer go on; negative counts are clamped to 0 before the unsigned
  // conversion.
  static int Progress(void *self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    static_cast<SmtpClient *>(self)->onProgress(
        static_cast<std::uint64_t>(std::max<curl_off_t>(0, ulnow)),
        static_cast<std::uint64_t>(std::max<curl_off_t>(0, ultotal)));
    return 0;
  }
  // Called before each connection attempt, once per candidate address, so the loopback rule is
  // applied to the exact address about to be used.
  static curl_socket_t OpenSocket(void *self, curlsocktype, curl_sockaddr *address) {
    auto *client = static_cast<SmtpClient *>(self);
    if (!client->acceptsAddress(NumericAddress(&address->addr)))
      return CURL_SOCKET_BAD; // libcurl goes on with the next address, if any
    if (client->events_.hostResolved)
      client->events_.hostResolved();
    const int fd = ::socket(address->family, address->socktype, address->protocol);
    // The descriptor is remembered so dropHandle can shut down reading on it.
    client->socket_ = fd;
    return fd < 0 ? CURL_SOCKET_BAD : fd;
  }
  // socket_ is cleared only when the socket closed is the one tracked, so closing an earlier one
  // does not lose the current.
  static int CloseSocket(void *self, curl_socket_t fd) {
    auto *client = static_cast<SmtpClient *>(self);
    if (client->socket_ == fd)
      client->socket_ = -1;
    return ::close(fd);
  }
  // Claims every byte, so replies to custom commands such as NOOP are consumed without error.
  static size_t Discard(char *, size_t size, size_t count, void *) { return size * count; }
};

bool IsLoopbackAddress(std::string_view numericAddress) {
  const std::string text(numericAddress);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
    return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6))
    return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// 253 characters is the longest DNS name in text form; ':' and brackets allow IPv6 literals.
// "relay example" fails on its space, "a/b" on its slash.
bool IsWellFormedHost(std::string_view host) {
  if (host.empty() || host.size() > 253)
    return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
           c == '[' || c == ']' || c == '_';
  });
}

SmtpClient::SmtpClient(SmtpEvents events) : events_(std::move(events)) {
  static std::once_flag once;
  // curl_global_init must run once per process before any handle, so it is guarded by call_once
  // across all clients.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

SmtpClient::~SmtpClient() { Abort(); }

// Resetting the handle runs curl_easy_cleanup, which ends the connection; when not polite, reading
// is shut down and the response timeout cut to one second so that ending does not wait on the
// server.
void SmtpClient::dropHandle(bool polite) {
  if (handle_ && !polite) {
    // Do not wait for the server's goodbye: reading ends at once.
    if (socket_ >= 0)
      ::shutdown(socket_, SHUT_RD);
    curl_easy_setopt(handle_->curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);
  }
  handle_.reset();
  socket_ = -1;
}

// The password copy is wiped on every end of a session, polite or not.
void SmtpClient::endSession(bool polite) {
  dropHandle(polite);
  connected_ = false;
  Wipe(server_.password);
}

void SmtpClient::Disconnect() { endSession(true); }
void SmtpClient::Abort() { endSession(false); }

// Without the loopback restriction (no password, or TLS required) every address passes; a refused
// one is kept in refusedAddress_, which makes Connect retry with TLS required and gives
// connectionError its wording.
bool SmtpClient::acceptsAddress(std::string_view address) {
  if (!clearLoginOnlyToLoopback_ || IsLoopbackAddress(address))
    return true;
  refusedAddress_ = address.empty() ? "?" : std::string(address);
  return false;
}

void SmtpClient::prepareHandle(bool clearLoginOnlyToLoopback) {
  handle_ = std::make_unique<Handle>();
  CURL *c = handle_->curl;
  std::string host = server_.host;
  if (host.find(':') != std::string::npos && !host.starts_with('['))
    host = "[" + host + "]";
  const std::string url = "smtp://" + host + ":" + std::to_string(server_.port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only smtp may be spoken, so the URL cannot lead the handle to another protocol.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  // No proxy from the environment: the address connected to is the relay's.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
  // libcurl then uses no signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Timeouts: 20 s to connect, abort when under 1 byte/s for 60 s, and 60 s for each server reply.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
  for (const std::string &entry : server_.resolve)
    Append(handle_->resolve, entry);
  curl_easy_setopt(c, CURLOPT_RESOLVE, handle_->resolve.get());
  const bool login = !server_.password.empty();
  loginGiven_ = login;
  // A password never travels in the clear beyond this machine: either the
  // socket only opens to loopback addresses, or encryption is required.
  clearLoginOnlyToLoopback_ = login && clearLoginOnlyToLoopback;
  // With requireTls, STARTTLS is required; with a password, the first attempt (loopback only)
  // merely tries it and the retry requires it; without a password it is only tried.
  const bool tlsRequired = server_.requireTls || (login && !clearLoginOnlyToLoopback);
  curl_easy_setopt(c, CURLOPT_USE_SSL, tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  if (login) {
    curl_easy_setopt(c, CURLOPT_USERNAME, server_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server_.password.c_str());
  }
  // Verbose mode is what makes libcurl call the debug function, the only way the replies and RCPT
  // commands are seen.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &CurlCallbacks::Trace);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
  // Progress callbacks are off by default and must be switched on for Progress to run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &CurlCallbacks::OpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &CurlCallbacks::CloseSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlCallbacks::Discard);
}

SmtpResult SmtpClient::connectionError(int code) const {
  const auto rc = static_cast<CURLcode>(code);
  std::string detail = handle_ && handle_->error[0] ? handle_->error : curl_easy_strerror(rc);
  switch (rc) {
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_URL_MALFORMAT: return {SmtpOutcome::InvalidHost, detail};
  case CURLE_USE_SSL_FAILED: {
    std::string why = "The server offers no encryption (STARTTLS)";
    if (!loginGiven_ || server_.requireTls)
      why += ", which the settings require.";
    else if (refusedAddress_.empty())
      why += ": the password is not sent in the clear.";
    else
      why += ": the password is not sent in the clear to " + refusedAddress_ +
             ", an address outside this machine.";
    return {SmtpOutcome::ConnectionFailed, why};
  }
  case CURLE_LOGIN_DENIED: return {SmtpOutcome::ConnectionFailed, "The server refused the login."};
  default: return {SmtpOutcome::ConnectionFailed, detail};
  }
}

SmtpResult SmtpClient::openSession(bool clearLoginOnlyToLoopback) {
  prepareHandle(clearLoginOnlyToLoopback);
  // NOOP as the custom request makes perform connect, greet, negotiate STARTTLS and log in without
  // sending mail; it is reset afterwards so later transfers send the message.
  curl_easy_setopt(handle_->curl, CURLOPT_CUSTOMREQUEST, "NOOP");
  const CURLcode rc = curl_easy_perform(handle_->curl);
  curl_easy_setopt(handle_->curl, CURLOPT_CUSTOMREQUEST, nullptr);
  if (rc == CURLE_OK)
    return {};
  SmtpResult r = connectionError(rc);
  // A failed session leaves no handle, so Send finds connected_ false.
  dropHandle(false);
  return r;
}

SmtpResult SmtpClient::Connect(const SmtpServer &server) {
  Disconnect();
  offersLogin_ = false;
  if (!IsWellFormedHost(server.host))
    return {SmtpOutcome::InvalidHost, "\"" + server.host + "\" is not a host name"};
  if (server.port < 1 || server.port > 65535)
    return {SmtpOutcome::ConnectionFailed, "The port must lie between 1 and 65535."};
  server_ = server;
  refusedAddress_.clear();
  // Without required encryption, a login may go in the clear to a loopback
  // address; when the relay's address is another, encryption is required.
  SmtpResult r = openSession(!server_.requireTls);
  if (!r.ok() && !refusedAddress_.empty())
    r = openSession(false);
  Wipe(server_.password); // libcurl holds its own copy from here on
  if (r.ok())
    connected_ = true;
  return r;
}

SmtpResult SmtpClient::Send(const MailMessage &m) {
  if (!connected_)
    return {SmtpOutcome::NotConnected, "Not connected"};
  if (auto problem = MessageProblem(m))
    return {SmtpOutcome::Refused, *problem};
  CURL *c = handle_->curl;
  // Cleared so text from the session's opening is not taken for an error of this message.
  handle_->error[0] = '\0';

  // The body is the first part; its charset follows NeedsEightBit on the built text.
  Mime mime(curl_mime_init(c));
  curl_mimepart *body = curl_mime_addpart(mime.get());
  const std::string text = BodyText(m);
  curl_mime_data(body, text.c_str(), text.size());
  curl_mime_type(body, NeedsEightBit(text) ? "text/plain; charset=utf-8"
                                           : "text/plain; charset=us-ascii");
  if (NeedsQuotedPrintable(text))
    curl_mime_encoder(body, "quoted-printable");
  for (const std::string &path : m.attachments) {
    const std::string name = FileNameOf(path);
    if (events_.encodingStarted)
      events_.encodingStarted(name);
    if (!std::ifstream(path, std::ios::binary))
      return {SmtpOutcome::Failure, "Cannot read the attachment " + path};
    curl_mimepart *part = curl_mime_addpart(mime.get());
    if (curl_mime_filedata(part, path.c_str()) != CURLE_OK)
      return {SmtpOutcome::Failure, "Cannot read the attachment " + path};
    // The name goes in a disposition of our own (libcurl would write an
    // 8-bit name raw), so libcurl's copy of it is dropped.
    curl_mime_filename(part, nullptr);
    Slist partHeaders;
    Append(partHeaders, "Content-Disposition: " + AttachmentDisposition(name));
    // With ownership handed over (last argument 1), the part frees the list, so the Slist gives it
    // up.
    curl_mime_headers(part, partHeaders.release(), 1);
    curl_mime_type(part, "application/octet-stream");
    curl_mime_encoder(part, "base64");
    if (events_.encodingFinished)
      events_.encodingFinished(name);
  }

  // For an SMTP MIME transfer libcurl writes these as the message's top-level headers.
  Slist headers;
  Append(headers, "Date: " + MailDateNow());
  const std::string from = m.fromAddress;
  Append(headers, "Message-ID: " + NewMessageId(from));
  Append(
      headers,
      FoldedHeader("From", m.fromName.empty() ? from : NamePhrase(m.fromName) + " <" + from + ">"));
  Append(headers, FoldedHeader("To", JoinAddresses(m.to)));
  if (const std::string cc = JoinAddresses(m.cc); !cc.empty())
    Append(headers, FoldedHeader("Cc", cc));
  Append(headers, FoldedHeader("Subject", EncodeHeaderText(m.subject)));
  Append(headers, std::string("X-Mailer: ") + kMailer);

  Slist recipients;
  for (const std::string &a : EnvelopeRecipients(m))
    Append(recipients, "<" + a + ">");
  const std::string envelopeFrom = "<" + from + ">";

  curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  // The message still goes when some RCPT commands fail, as long as one is accepted; onReply
  // collects the refused ones.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  // Per-message state is reset before perform, because the trace and progress callbacks fill it
  // during the transfer.
  refused_.clear();
  pendingRecipient_.clear();
  lastSent_ = 0;
  sending_ = true;
  const CURLcode rc = curl_easy_perform(c);
  sending_ = false;
  // The message parameters are cleared after each sending.
  curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, nullptr);

  // Refused recipients are reported even when the transfer failed afterwards.
  for (const std::string &r : refused_)
    if (events_.recipientNotFound)
      events_.recipientNotFound(r);
  if (rc != CURLE_OK)
    return {SmtpOutcome::Failure, handle_->error[0] ? handle_->error : curl_easy_strerror(rc)};
  return {};
}

void SmtpClient::onProgress(std::uint64_t sent, std::uint64_t total) {
  // libcurl calls this often with unchanged counts; only a new byte count is reported, and only
  // while a message is being sent.
  if (!sending_ || sent == lastSent_ || !events_.packetSent)
    return;
  lastSent_ = sent;
  // Total is raised to at least sent, so an unknown total of 0 with 512 bytes sent reports "512 of
  // 512".
  events_.packetSent(sent, std::max(sent, total));
}

void SmtpClient::onTrace(int type, std::string_view data) {
  // Outgoing commands (HEADER_OUT) are scanned for RCPT; incoming replies (HEADER_IN) may arrive
  // in pieces, so they are gathered in partialLine_ until a newline.
  if (type == CURLINFO_HEADER_OUT) {
    // Only the recipient of a RCPT command is kept; every other command (the
    // login among them) is ignored.
    if (StartsWithNoCase(data, "RCPT TO:<")) {
      const auto end = data.find('>');
      if (end != std::string_view::npos)
        pendingRecipient_ = std::string(data.substr(9, end - 9));
    }
    return;
  }
  if (type != CURLINFO_HEADER_IN)
    return;
  partialLine_.append(data);
  std::size_t eol;
  // An incomplete tail stays buffered: "250-SIZE\r\n250 O" hands "250-SIZE" to onReply and keeps
  // "250 O".
  while ((eol = partialLine_.find('\n')) != std::string::npos) {
    std::string line = partialLine_.substr(0, eol);
    partialLine_.erase(0, eol + 1);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    onReply(line);
  }
}

void SmtpClient::onReply(std::string_view line) {
  // A multiline reply puts '-' after its code and the final line ' '; "250-AUTH PLAIN" or "250
  // AUTH=LOGIN" sets offersLogin_, which only Connect clears.
  if (line.size() >= 8 &&
      (StartsWithNoCase(line.substr(4), "AUTH ") || StartsWithNoCase(line.substr(4), "AUTH=")))
    offersLogin_ = true;
  const bool last = line.size() < 4 || line[3] == ' ';
  // The final line of the reply to a RCPT decides it: a code starting with 4 or 5 marks the
  // pending recipient refused, and it is cleared so the next reply is not charged to it.
  if (!pendingRecipient_.empty() && last) {
    if (line.starts_with('4') || line.starts_with('5'))
      refused_.push_back(pendingRecipient_);
    pendingRecipient_.clear();
  }
  if (events_.status)
    events_.status(line);
}

} // namespace dravone::mail
