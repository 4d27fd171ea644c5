/*
 * Builds and checks the parts of an outgoing mail as plain strings: splitting and validating
 * addresses, the refusal text for a message, RFC 2047 encoded header words, folded header lines,
 * the CR LF body and its need for quoted-printable, RFC 2231 attachment names, and Message-ID and
 * Date values. The functions keep no shared state except the random generator that NewMessageId
 * keeps between calls. Header values pass through EncodeHeaderText and then FoldedHeader, whose
 * word-length limit matches the one NeedsEncodedWords tests.
 */
#include "mail/mail_message.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <random>

namespace dravone::mail {

namespace {

// Control means below 0x20 or DEL; bytes from 0x80 up, as in UTF-8, are not controls.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

// Trims spaces and tabs only; an all-blank input yields an empty view.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// A control character shown as '?', so that a refusal can quote the text.
std::string Printable(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }, '?');
  return out;
}

// Standard alphabet with '=' padding. Each group becomes 24 bits in v, zero-filled when short, and
// writes n+1 digits then '='. E.g. 'M' (0x4d): v = 0x4d0000, digits 19 and 16 give "TQ", then
// "==", so "TQ==".
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3f] : '=';
  }
  return out;
}

// The refusal quotes the label only, not the offending text.
std::optional<std::string> FieldProblem(std::string_view label, std::string_view text) {
  if (HasControl(text))
    return "Refused: the field \"" + std::string(label) +
           "\" holds a line break or another control character.";
  return std::nullopt;
}

std::optional<std::string> AddressProblem(std::string_view address) {
  // Controls are checked first so that the address can be quoted through Printable; by the second
  // check it holds none and is quoted as it stands.
  if (HasControl(address))
    return "Refused: the address \"" + Printable(address) +
           "\" holds a line break or another control character.";
  if (!IsPlainAddress(address))
    return "Refused: \"" + std::string(address) + "\" is not a mail address (name@host).";
  return std::nullopt;
}

} // namespace

// E.g. " a@x, ;b@y" gives ["a@x", "b@y"]: the blank piece between ',' and ';' is dropped.
std::vector<std::string> SplitAddresses(std::string_view field) {
  std::vector<std::string> out;
  while (!field.empty()) {
    const auto cut = field.find_first_of(",;");
    const std::string_view piece = Trim(field.substr(0, cut));
    if (!piece.empty())
      out.emplace_back(piece);
    if (cut == std::string_view::npos)
      break;
    field.remove_prefix(cut + 1);
  }
  return out;
}

bool IsPlainAddress(std::string_view address) {
  if (address.size() > 254) // the longest address a relay must take
    return false;
  const auto at = address.find('@');
  // Exactly one '@', neither first nor last.
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos)
    return false;
  constexpr std::string_view kForbidden = " \t<>()[]\",;:\\";
  return std::all_of(address.begin(), address.end(), [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only printable ASCII outside kForbidden passes, so any non-ASCII address is refused.
    return u > 0x20 && u < 0x7f && kForbidden.find(c) == std::string_view::npos;
  });
}

// Entries are trimmed but neither split nor validated here; order is To, CC, BCC, and duplicates
// are kept.
std::vector<std::string> EnvelopeRecipients(const MailMessage &m) {
  std::vector<std::string> out;
  for (const auto *list : {&m.to, &m.cc, &m.bcc})
    for (const std::string &a : *list)
      if (!Trim(a).empty())
        out.emplace_back(Trim(a));
  return out;
}

std::optional<std::string> MessageProblem(const MailMessage &m) {
  const std::array<std::pair<std::string_view, const std::string *>, 2> texts{
      {{"Your name: ", &m.fromName}, {"Subject: ", &m.subject}}};
  for (const auto &[label, text] : texts)
    if (auto p = FieldProblem(label, *text))
      return p;
  // To counts as missing when it is empty or holds only blank entries.
  const bool noTo =
      std::none_of(m.to.begin(), m.to.end(), [](const std::string &a) { return !Trim(a).empty(); });
  // Runs after the name and subject checks, so a control character there is reported before a
  // missing header.
  if (Trim(m.fromAddress).empty() || noTo)
    return kHeaderIncomplete;
  if (auto p = AddressProblem(Trim(m.fromAddress)))
    return p;
  // Each recipient in To, CC and BCC must be one plain address; the first failure is returned.
  for (const std::string &a : EnvelopeRecipients(m))
    if (auto p = AddressProblem(a))
      return p;
  for (const std::string &path : m.attachments)
    if (HasControl(path))
      return "Refused: the attachment \"" + Printable(path) + "\" holds a control character.";
  return std::nullopt;
}

bool NeedsEightBit(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool NeedsEncodedWords(std::string_view text) {
  if (NeedsEightBit(text) || text.find("=?") != std::string_view::npos)
    return true;
  // A word that does not fit a folded line (a space and the word) on its own.
  std::size_t run = 0;
  for (char c : text) {
    // run counts characters since the last space; a 78-character word reaches 78 > 77 and needs
    // encoding.
    run = c == ' ' ? 0 : run + 1;
    if (run > kFoldWidth - 1)
      return true;
  }
  return false;
}

std::string EncodeHeaderText(std::string_view text) {
  if (!NeedsEncodedWords(text))
    return std::string(text);
  // Encoded words are at most 75 characters: cut the text into pieces of at
  // most 45 bytes, never inside a UTF-8 sequence, one word per piece.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // 45 bytes give 60 Base64 characters; with the 12 of "=?UTF-8?B?" and "?=" a word has at most
    // 72.
    std::size_t end = std::min(text.size(), i + 45);
    // Steps back over continuation bytes (10xxxxxx) so the cut falls before a lead byte; end > i +
    // 1 keeps at least one byte, so the loop always advances.
    while (end < text.size() && end > i + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
      --end;
    if (!out.empty())
      out += ' ';
    out += "=?UTF-8?B?" + Base64(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string FoldedHeader(std::string_view name, std::string_view value) {
  std::string out(name);
  out += ':';
  std::size_t lineLength = out.size();
  // The value's first word stays beside the name (a fold there would make
  // the value start with a space for some readers); a folded line may not be
  // blank.
  bool firstWord = true, lineHasText = true;
  // Each space of the value comes out once, either as ' ' or as CR LF and a space, so unfolding
  // restores the value exactly.
  while (true) {
    const auto cut = value.find(' ');
    const std::string_view word = value.substr(0, cut);
    // Folds only when the line already holds a word, so spaces after a fold never leave a blank
    // line; a word longer than the width stays whole on a long line.
    if (!firstWord && lineHasText && lineLength + 1 + word.size() > kFoldWidth) {
      out += "\r\n ";
      // The new line starts with the single space written above.
      lineLength = 1;
      lineHasText = false;
    } else {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    lineHasText = lineHasText || !word.empty();
    firstWord = false;
    if (cut == std::string_view::npos)
      break;
    value.remove_prefix(cut + 1);
  }
  return out;
}

std::string BodyText(const MailMessage &m) {
  std::string out;
  for (const std::string &line : m.bodyLines) {
    std::string clean = line;
    // Stray CRs are removed so that each line ends in exactly one CR LF; no lines give an empty
    // body.
    std::erase(clean, '\r');
    out += clean + "\r\n";
  }
  return out;
}

bool NeedsQuotedPrintable(std::string_view body) {
  if (NeedsEightBit(body))
    return true;
  std::size_t run = 0;
  for (char c : body) {
    // run counts octets since the last CR or LF, so a line of 999 octets triggers
    // quoted-printable.
    run = c == '\r' || c == '\n' ? 0 : run + 1;
    if (run > kMaxLineOctets)
      return true;
  }
  return false;
}

namespace {

// RFC 2231 attribute characters: printable ASCII but for the specials.
bool IsAttributeChar(unsigned char c) {
  constexpr std::string_view kSpecials = "*'%()<>@,;:\\\"/[]?=";
  return c > 0x20 && c < 0x7f && kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

std::string PercentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAttributeChar(c)) {
      out += ch;
    } else {
      out += '%';
      // One byte becomes '%' and two uppercase hex digits: 0xC3 gives "%C3", a space "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

} // namespace

std::string AttachmentDisposition(std::string_view fileName) {
  if (fileName.empty())
    return "attachment";
  constexpr std::size_t kPiece = 60; // characters of the name per line
  // Plain when at most 60 bytes, ASCII, free of controls and without '"' or '\\'.
  const bool plain = fileName.size() <= kPiece && !NeedsEightBit(fileName) &&
                     !HasControl(fileName) &&
                     fileName.find_first_of("\"\\") == std::string_view::npos;
  if (plain)
    return "attachment; filename=\"" + std::string(fileName) + '"';
  // Percent-encoded pieces, whole characters each, so that a reader that
  // decodes piece by piece still sees valid UTF-8.
  std::vector<std::string> pieces{""};
  for (std::size_t i = 0; i < fileName.size();) {
    // One UTF-8 character: its lead byte plus the continuation bytes after it.
    std::size_t length = 1;
    while (i + length < fileName.size() &&
           (static_cast<unsigned char>(fileName[i + length]) & 0xc0) == 0x80)
      ++length;
    const std::string character = PercentEncoded(fileName.substr(i, length));
    // Starts a new piece when this character would push the current one past 60; a piece never
    // starts empty after the first.
    if (!pieces.back().empty() && pieces.back().size() + character.size() > kPiece)
      pieces.emplace_back();
    pieces.back() += character;
    i += length;
  }
  if (pieces.size() == 1)
    return "attachment; filename*=UTF-8''" + pieces.front();
  std::string out = "attachment";
  for (std::size_t k = 0; k < pieces.size(); ++k)
    out += ";\r\n filename*" + std::to_string(k) + "*=" + (k == 0 ? "UTF-8''" : "") + pieces[k];
  return out;
}

std::string NewMessageId(std::string_view senderAddress) {
  // Seeded once from eight random_device values; every later call draws from the same generator.
  static std::mt19937_64 bits = [] {
    std::random_device seed;
    std::seed_seq seq{seed(), seed(), seed(), seed(), seed(), seed(), seed(), seed()};
    return std::mt19937_64(seq);
  }();
  const auto at = senderAddress.rfind('@');
  // rfind takes the host after the last '@'; without any '@' a fixed domain is used.
  const std::string_view domain = at == std::string_view::npos ? std::string_view("dravone.invalid")
                                                               : senderAddress.substr(at + 1);
  char id[64];
  // Two 64-bit random values as 16 hex digits each, then the current time in hex.
  std::snprintf(id, sizeof id, "%016llx%016llx.%llx", static_cast<unsigned long long>(bits()),
                static_cast<unsigned long long>(bits()),
                static_cast<unsigned long long>(std::time(nullptr)));
  return "<" + std::string(id) + "@" + std::string(domain) + ">";
}

std::string FileNameOf(std::string_view path) {
  // Either separator counts; a path ending in one gives an empty name.
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string MailDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the UTC fields; tm_wday counts from Sunday and tm_mon from January, matching
  // the two tables.
  gmtime_r(&now, &utc);
  static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return buf;
}

} // namespace dravone::mail
