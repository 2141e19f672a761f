#pragma once

#include <optional>
#include <string>
#include <string_view>

// Texts as IMAP carries them: mailbox names in modified UTF-7 (RFC 3501
// section 5.1.3), strings as quoted strings or literals, and base64.
namespace MIMAPText {

// The mailbox name (UTF-8, as the user typed it) as the server knows it:
// printable ASCII stands for itself ("&" as "&-"), every other run of
// characters is UTF-16 in base64 between "&" and "-". Malformed UTF-8 becomes
// U+FFFD.
std::string EncodeMailboxName(std::string_view utf8);
// The reverse; nothing when the text is not well-formed modified UTF-7.
std::optional<std::string> DecodeMailboxName(std::string_view mutf7);

// Whether the bytes fit in a quoted string: 7-bit, no NUL, CR or LF.
bool FitsQuoted(std::string_view bytes);
// The bytes as a quoted string, with "\" and '"' escaped. Only for bytes that FitsQuoted.
std::string Quote(std::string_view bytes);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

}  // namespace MIMAPText
