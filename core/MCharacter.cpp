/*
 * Sorts character codes by fixed numeric ranges, whatever the locale, and turns bytes into
 * hexadecimal text and back. FromHex undoes ToHex for any bytes, zero bytes included.
 */
#include "core/MCharacter.h"

namespace MCharacter {

bool IsDigit(int code) { return code >= 48 && code <= 57; }
bool IsControl(int code) { return code < 32; }
bool IsUpper(int code) { return code >= 65 && code <= 90; }
bool IsLower(int code) { return code >= 97 && code <= 122; }
bool IsAlpha(int code) { return IsUpper(code) || IsLower(code); }
bool IsAlphaNumeric(int code) { return IsAlpha(code) || IsDigit(code); }
bool IsHighCharacter(int code) { return code >= 128; }
bool IsLowCharacter(int code) { return code < 128; }

bool IsNumberCharacter(int code, bool commaAllowed, bool periodAllowed, bool minusAllowed) {
    return IsDigit(code) || (commaAllowed && code == 44) || (periodAllowed && code == 46) ||
           (minusAllowed && code == 45);
}

std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so a byte of 128 or more still gives indexes 0 to 15: 175 gives 10 and 15, "AF".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> FromHex(std::string_view hex) {
    // Refusing an odd length first keeps hex[i + 1] inside the text. Empty text passes and gives
    // an empty string, not nullopt.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "4F" gives 4 * 16 + 15 = 79.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace MCharacter
