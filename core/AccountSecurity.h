#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/AccountKinds.h"

// How an account's connection is secured, and the one certificate a user may
// trust for it. Shared by the accounts file, the mail engine and the editor.
namespace AccountSecurity {

// The well-known implicit-TLS ports of POP3 and IMAP.
inline constexpr std::int32_t PortPop3 = 110;
inline constexpr std::int32_t PortPop3s = 995;
inline constexpr std::int32_t PortImap = 143;
inline constexpr std::int32_t PortImaps = 993;

// Whether the mode is one of None, TLS and STARTTLS (a number read from a
// file may be none of them).
bool IsKnownSecurity(SecurityMode mode);

// The mode a port stands for when an account stores none: TLS on the
// implicit-TLS ports, the clear elsewhere (an account without a Security key
// connects the way its port implies).
SecurityMode DefaultSecurityForPort(std::int32_t port);

// A SHA-256 fingerprint as written by a person or another program: 64
// hexadecimal digits, either case, colons and blanks ignored. The 64
// upper-case digits; nothing when the text is not such a fingerprint.
std::optional<std::string> NormalizeFingerprint(const std::string& text);

// "AB:CD:..." (32 pairs) for showing; the text unchanged when it is not 64 digits.
std::string ColonFingerprint(const std::string& hex);

}  // namespace AccountSecurity
