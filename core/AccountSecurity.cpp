/*
 * Stateless helpers that test a security mode, derive one from a port, and turn fingerprint text
 * into 64 bare upper-case digits or such digits into colon-separated pairs.
 */
#include "core/AccountSecurity.h"

namespace AccountSecurity {

bool IsKnownSecurity(SecurityMode mode) {
    return mode == SecurityMode::None || mode == SecurityMode::Tls ||
           mode == SecurityMode::StartTls;
}

SecurityMode DefaultSecurityForPort(std::int32_t port) {
    return port == PortPop3s || port == PortImaps ? SecurityMode::Tls : SecurityMode::None;
}

std::optional<std::string> NormalizeFingerprint(const std::string& text) {
    std::string hex;
    hex.reserve(64);
    for (char c : text) {
        if (c == ':' || c == ' ' || c == '\t') continue;
        if (c >= '0' && c <= '9') {
            hex += c;
        } else if (c >= 'a' && c <= 'f') {
            hex += static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'F') {
            hex += c;
        } else {
            return std::nullopt;
        }
        // Gives up at the 65th digit, so the rest of an overlong text is not read.
        if (hex.size() > 64) return std::nullopt;
    }
    if (hex.size() != 64) return std::nullopt;
    return hex;
}

std::string ColonFingerprint(const std::string& hex) {
    if (hex.size() != 64) return hex;
    std::string out;
    // 64 digits plus the 31 colons between 32 pairs make 95 characters.
    out.reserve(95);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i > 0) out += ':';
        out.append(hex, i, 2);
    }
    return out;
}

}  // namespace AccountSecurity
