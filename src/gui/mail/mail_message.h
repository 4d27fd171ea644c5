#pragma once
// A bug-report mail as the window hands it to the SMTP client: sender, the
// three recipient lists, subject, body lines and attached files. Plain C++
// (no Qt), so that building and checking a message is testable headless.
//
// Every text that ends up in a mail header is checked before anything is
// sent: a carriage return, a line feed or another control character in a
// field could otherwise start a header of its own (header injection), and an
// address must be one plain address (name@host) so that it can neither carry
// a second recipient nor break the envelope command it goes into.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravone::mail {

struct MailMessage {
  std::string fromAddress;
  std::string fromName;
  std::string subject;
  std::vector<std::string> to, cc, bcc; // empty entries are skipped
  std::vector<std::string> bodyLines;
  std::vector<std::string> attachments; // full paths
};

// The recipients of the envelope: To, CC and BCC without empty entries.
std::vector<std::string> EnvelopeRecipients(const MailMessage &m);

// Splits a field holding one or more addresses (separated by ',' or ';') into
// trimmed addresses; empty pieces are dropped.
std::vector<std::string> SplitAddresses(std::string_view field);

// True for one plain address: a local part and a host around a single '@',
// printable ASCII only, no spaces, brackets, quotes, commas or semicolons.
bool IsPlainAddress(std::string_view address);

// Why the message may not be sent, or nothing when it may. `kHeaderIncomplete`
// when the sender address or every To recipient is missing; otherwise a text
// naming the refused field.
inline constexpr const char *kHeaderIncomplete = "Header Incomplete.";
std::optional<std::string> MessageProblem(const MailMessage &m);

// A header value as it goes on the wire: unchanged when printable ASCII,
// else an RFC 2047 encoded word in UTF-8 ("=?UTF-8?B?...?=").
std::string EncodeHeaderText(std::string_view text);

// The body: the lines joined by CR LF.
std::string BodyText(const MailMessage &m);

// True when the body needs more than 7-bit ASCII (its character set is then
// UTF-8 and it travels quoted-printable).
bool NeedsEightBit(std::string_view text);

// The file name part of a path (after the last '/' or '\\').
std::string FileNameOf(std::string_view path);

// The date header value for "now" in the form of RFC 5322, in UTC.
std::string MailDateNow();

} // namespace dravone::mail
