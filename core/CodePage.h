#pragma once

#include <string>
#include <string_view>

// Text inside the program is UTF-8. Files, socket text and scrambled bytes are
// Windows-1252, one byte per character. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// number and back, so every byte value survives a round trip. NUL is an
// ordinary character throughout.
namespace CodePage {

// UTF-8 text to Windows-1252 bytes; a character the code page cannot hold, or a
// malformed UTF-8 sequence, becomes "?".
std::string ToAnsi(std::string_view utf8);

// Windows-1252 bytes to UTF-8 text; never fails.
std::string FromAnsi(std::string_view bytes);

// True when every character of the UTF-8 text has a Windows-1252 byte
// (malformed UTF-8 counts as not representable).
bool IsRepresentable(std::string_view utf8);

// Number of characters (code points) of a UTF-8 text; a malformed byte counts as one.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace CodePage
