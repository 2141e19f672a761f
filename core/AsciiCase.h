#pragma once

#include <string>

// Letter case as protocols, file formats and host names compare it: only the
// ASCII letters change ("A" to "Z" and "a" to "z"); every other byte, UTF-8
// sequences included, stays as it is.
char AsciiLower(char c);
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);
