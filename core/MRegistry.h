#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/RegistryBackend.h"

// The program's access to the registry, through the backend that the platform
// provides (GetDesktopPlatform().Registry()). Every operation does one job and keeps
// nothing; none shows a message: failures come back as an empty list, an empty
// value, a non-zero result code or false.
namespace MRegistry {

// The registry locations the program uses (below RegRoot::LocalMachine).
inline constexpr const char* kMailClientsKey = "SOFTWARE\\Clients\\Mail\\";
inline constexpr const char* kOpenCommandSuffix = "\\shell\\open\\command";
inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "Ombrel";

// One value as EnumRegistryValues lists it: text for string types (expandable
// strings expanded) and for raw data, a list for multi-strings, a 32-bit
// number for DWORD values.
struct RegistryValueItem {
    std::string name;
    RegType type = RegType::None;
    std::variant<std::string, std::vector<std::string>, std::int32_t> value;
};

// Subkey names in enumeration order; empty when the key is missing or has none.
std::vector<std::string> EnumRegistryKeys(RegRoot root, const std::string& keyPath);

// A string value (empty name: the key's default value); REG_EXPAND_SZ comes back
// with its %NAME% references expanded. Empty when the key or the value is
// missing, or the value is not a string.
std::string ReadRegistryValue(RegRoot root, const std::string& keyPath,
                              const std::string& valueName);

// Writes a value under an existing key and returns the registry's result code
// (0 is success; a missing key gives 2 and is not created). String types store
// the text; DWORD takes the text as a decimal number.
long WriteRegistryValue(RegRoot root, const std::string& keyPath, const std::string& valueName,
                        const std::string& value, RegType type = RegType::Sz);

// True when the value existed and was deleted.
bool DeleteRegistryValue(RegRoot root, const std::string& keyPath, const std::string& valueName);

// With `recursive`, deletes every value and subkey of the key, then the key.
// Without it, deletes the key only when it has neither values nor subkeys, and
// otherwise reports success without deleting. Returns the result code.
long DeleteRegistryKey(RegRoot root, const std::string& keyPath, bool recursive);

// Every value of the key in enumeration order; empty when the key is missing.
std::vector<RegistryValueItem> EnumRegistryValues(RegRoot root, const std::string& keyPath);

// The message text for a system error code, at most 255 characters.
std::string GetSystemErrorText(long errorCode);

// How registry paths and names read, for the backends: the parts of a key
// path such as "A\B\C\" (empty parts, from a trailing or doubled "\", are
// dropped), and names that compare without regard to ASCII letter case.
std::vector<std::string> SplitKeyPath(const std::string& path);
bool SameName(const std::string& a, const std::string& b);

// Replaces each %NAME% whose variable is set with its value, as the system's
// environment expansion does; other text, unknown names and a lone "%" stay.
std::string ExpandEnvironmentStrings(const std::string& text);

}  // namespace MRegistry
