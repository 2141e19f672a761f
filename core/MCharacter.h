#pragma once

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

}  // namespace MCharacter
