#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How an account's connection is secured, and the one certificate a user may
// trust for it. Shared by the accounts file, the mail engine and the editor.
namespace AccountSecurity {

// Security modes, as stored under <name>->Security.
inline constexpr std::int32_t SecurityNone = 0;  // in the clear
inline constexpr std::int32_t SecurityTls = 1;   // TLS from the first byte
inline constexpr std::int32_t SecuritySTLS = 2;  // upgraded in place (STLS, STARTTLS), required

// The well-known implicit-TLS ports of POP3 and IMAP.
inline constexpr std::int32_t PortPop3 = 110;
inline constexpr std::int32_t PortPop3s = 995;
inline constexpr std::int32_t PortImap = 143;
inline constexpr std::int32_t PortImaps = 993;

bool IsKnownSecurity(std::int32_t mode);

// The mode a port stands for when an account stores none: TLS on the
// implicit-TLS ports, the clear elsewhere (so every older account keeps
// working as it did).
std::int32_t DefaultSecurityForPort(std::int32_t port);

// A SHA-256 fingerprint as written by a person or another program: 64
// hexadecimal digits, either case, colons and blanks ignored. The 64
// upper-case digits; nothing when the text is not such a fingerprint.
std::optional<std::string> NormalizeFingerprint(const std::string& text);

// "AB:CD:..." (32 pairs) for showing; the text unchanged when it is not 64 digits.
std::string ColonFingerprint(const std::string& hex);

}  // namespace AccountSecurity
