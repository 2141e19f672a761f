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

}  // namespace MCharacter
