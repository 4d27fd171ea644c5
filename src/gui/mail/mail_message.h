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

// Mail lines: at most 998 octets before the CR LF (a relay may refuse any
// longer), and at most 78 where the text lets a line be cut.
inline constexpr std::size_t kMaxLineOctets = 998;
inline constexpr std::size_t kFoldWidth = 78;

// True when a header text cannot go on the wire as it stands and travels as
// RFC 2047 encoded words: it is not ASCII, holds "=?" (which a reader would
// take for the start of an encoded word), or has a word too long for a
// folded line.
bool NeedsEncodedWords(std::string_view text);

// A header value as it goes on the wire: unchanged when it can
// (NeedsEncodedWords false), else RFC 2047 encoded words in UTF-8
// ("=?UTF-8?B?...?="), each at most 75 characters, separated by spaces.
std::string EncodeHeaderText(std::string_view text);

// "Name: value" folded (RFC 5322): a line break is put before a space
// wherever the line would pass kFoldWidth, so that a reader who unfolds it
// gets the value back unchanged; never before the value's first word. The
// lines are joined by CR LF and a space and the whole has no final line break.
std::string FoldedHeader(std::string_view name, std::string_view value);

// The body: the lines joined by CR LF.
std::string BodyText(const MailMessage &m);

// True when the body needs more than 7-bit ASCII (its character set is then
// UTF-8).
bool NeedsEightBit(std::string_view text);

// True when the body cannot travel as it stands: it needs 8 bits or a line
// passes kMaxLineOctets. It then travels quoted-printable, whose lines are
// short whatever the text.
bool NeedsQuotedPrintable(std::string_view body);

// The Content-Disposition value of an attached file. A plain ASCII name
// stands quoted ("attachment; filename=\"run.seq\""); any other (8-bit,
// quotes, very long) is written by RFC 2231 as UTF-8 percent-encoded, cut
// into numbered continuation parameters on lines of their own when long.
std::string AttachmentDisposition(std::string_view fileName);

// A new, unique Message-ID ("<random.time@domain>"), the domain taken from
// the sender's address, so that nothing about this machine goes out.
std::string NewMessageId(std::string_view senderAddress);

// The file name part of a path (after the last '/' or '\\').
std::string FileNameOf(std::string_view path);

// The date header value for "now" in the form of RFC 5322, in UTC.
std::string MailDateNow();

} // namespace dravone::mail
