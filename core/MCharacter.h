#pragma once

#include <optional>
#include <string>
#include <string_view>

// Classes of typed character codes (single-byte codes 0-255).
namespace MCharacter {

bool IsDigit(int code);          // "0" to "9"
bool IsControl(int code);        // below 32
bool IsUpper(int code);          // "A" to "Z"
bool IsLower(int code);          // "a" to "z"
bool IsAlpha(int code);          // upper or lower
bool IsAlphaNumeric(int code);   // alpha or digit
bool IsHighCharacter(int code);  // 128 and above
bool IsLowCharacter(int code);   // below 128
// A digit, or "," / "." / "-" when the matching flag allows it.
bool IsNumberCharacter(int code, bool commaAllowed, bool periodAllowed, bool minusAllowed);

// Bytes as upper-case hexadecimal digits, two a byte, and back (either case);
// nothing when the text is not whole pairs of hexadecimal digits.
std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);

}  // namespace MCharacter
