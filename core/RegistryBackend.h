#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Value types as the registry numbers them.
enum class RegType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
};

// Predefined root keys, numbered as the registry numbers them.
enum class RegRoot : std::uint32_t {
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
    Users = 0x80000003u,
};

struct RegValue {
    std::string name;
    RegType type = RegType::None;
    std::string data;  // text for string types (UTF-8, no terminating NUL); raw bytes otherwise
};

// Result codes are the registry's error numbers.
inline constexpr long kRegSuccess = 0;
inline constexpr long kRegFileNotFound = 2;
inline constexpr long kRegAccessDenied = 5;

// Storage behind the registry operations: a tree of keys, each with named
// values. Paths are below the root, parts separated by "\" (a trailing "\" is
// allowed). Implementations: an in-memory tree for tests, and the desktop
// mapping for Linux. Nothing here shows a message; failures come back as
// results.
class RegistryBackend {
public:
    RegistryBackend() = default;
    RegistryBackend(const RegistryBackend&) = delete;
    RegistryBackend& operator=(const RegistryBackend&) = delete;
    virtual ~RegistryBackend() = default;

    virtual bool KeyExists(RegRoot root, const std::string& path) = 0;
    // Subkey names in enumeration order; empty when the key does not exist.
    virtual std::vector<std::string> SubKeys(RegRoot root, const std::string& path) = 0;
    // A value (empty name: the default value); nothing when key or value is missing.
    virtual std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                             const std::string& name) = 0;
    // Every value of the key in enumeration order; empty when the key does not exist.
    virtual std::vector<RegValue> Values(RegRoot root, const std::string& path) = 0;
    // Writes a value under an existing key (a missing key is not created).
    virtual long SetValue(RegRoot root, const std::string& path, const RegValue& value) = 0;
    virtual long DeleteValue(RegRoot root, const std::string& path, const std::string& name) = 0;
    // Deletes a key that has no subkeys (its values go with it).
    virtual long DeleteKey(RegRoot root, const std::string& path) = 0;
};
