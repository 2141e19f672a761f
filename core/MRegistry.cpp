/*
 * Gives the program a registry to read, write, list and delete in, whose storage is the backend
 * supplied by the desktop platform. The functions add what the backend leaves to them: turning
 * stored bytes into text, lists or numbers and back, expanding environment references, and walking
 * subkeys for a recursive delete. No state is kept here; each call reaches the backend anew.
 * Failures come back as empty results, false or numeric codes, and GetSystemErrorText puts such a
 * code into words.
 */
#include "MRegistry.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "core/AsciiCase.h"
#include "core/DesktopPlatform.h"

namespace MRegistry {

namespace {

RegistryBackend& Backend() { return GetDesktopPlatform().Registry(); }

// The platform's environment goes before the process's own. An unset variable read from the
// process comes back empty, which ExpandEnvironmentStrings takes as "no such variable".
std::string EnvironmentValue(const std::string& name) {
    if (HasPlatform()) return GetPlatform().Environment(name);
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : std::string(value);
}

// An empty keyPath stands for the root itself, so the result must not begin with a backslash. "A"
// and "A\" with "B" both give "A\B".
std::string SubKeyPath(const std::string& keyPath, const std::string& subKey) {
    if (keyPath.empty()) return subKey;
    if (keyPath.back() == '\\') return keyPath + subKey;
    return keyPath + "\\" + subKey;
}

// Text of a string value as stored: up to its first NUL, if any.
std::string StoredText(const RegValue& value) {
    const auto nul = value.data.find('\0');
    return nul == std::string::npos ? value.data : value.data.substr(0, nul);
}

// Items are separated by NULs and an empty one ends the list: "a\0b\0\0" gives "a" and "b", and
// whatever follows the empty item is ignored. Data without its closing NULs still yields its last
// item, which then runs to the end of the data.
std::vector<std::string> SplitMultiString(const std::string& data) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\0', start);
        if (end == std::string::npos) end = data.size();
        // An empty item is the list's terminator.
        if (end == start) break;
        items.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Lowest byte first: 02 01 00 00 gives 258. Missing bytes count as zero and those after the fourth
// are ignored. The cast through unsigned char keeps a byte such as FF from being sign-extended
// over the higher ones.
std::int32_t DwordOf(const std::string& data) {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i) {
        number |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(number);
}

}  // namespace

// Empty parts are dropped, so leading, doubled and trailing backslashes make no difference:
// "\A\\B\" gives "A" and "B".
std::vector<std::string> SplitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool SameName(const std::string& a, const std::string& b) {
    // The sizes must be compared first: std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// In "50% of %HOME%" the first "%" finds no variable named " of " and is kept; the second "%" then
// opens HOME, which is replaced.
std::string ExpandEnvironmentStrings(const std::string& text) {
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '%') {
            result += text[pos++];
            continue;
        }
        const std::size_t close = text.find('%', pos + 1);
        // "%%" encloses no name, so both signs stay in the text.
        if (close != std::string::npos && close > pos + 1) {
            const std::string value = EnvironmentValue(text.substr(pos + 1, close - pos - 1));
            if (!value.empty()) {
                result += value;
                // The scan resumes behind the reference, so a "%" inside the inserted value is
                // never expanded in turn.
                pos = close + 1;
                continue;
            }
        }
        // No closing "%" or no such variable: the "%" stays, and the scan goes on
        // after it, so the closing "%" may open the next reference.
        result += '%';
        ++pos;
    }
    return result;
}

std::vector<std::string> EnumRegistryKeys(RegRoot root, const std::string& keyPath) {
    return Backend().SubKeys(root, keyPath);
}

// A missing value, one that is not a string and an empty string all give an empty result; a caller
// cannot tell them apart.
std::string ReadRegistryValue(RegRoot root, const std::string& keyPath,
                              const std::string& valueName) {
    const std::optional<RegValue> value = Backend().GetValue(root, keyPath, valueName);
    if (!value) return {};
    switch (value->type) {
        case RegType::Sz:
            return StoredText(*value);
        case RegType::ExpandSz:
            return ExpandEnvironmentStrings(StoredText(*value));
        default:
            // The program reads only strings.
            return {};
    }
}

// For Dword the value is decimal text; for the other types its bytes are passed on unchanged, with
// no terminator added. The result is 87 for a bad number, otherwise the backend's code.
long WriteRegistryValue(RegRoot root, const std::string& keyPath, const std::string& valueName,
                        const std::string& value, RegType type) {
    RegValue stored{valueName, type, value};
    if (type == RegType::Dword) {
        std::uint32_t number = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        constexpr long kInvalidParameter = 87;
        // The whole text has to be one number of 32 bits: "12x", " 5", "-1" and "4294967296" are
        // refused before anything is written.
        if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
            return kInvalidParameter;
        }
        stored.data.clear();
        // The same byte order as DwordOf reads: 258 is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i) stored.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    }
    return Backend().SetValue(root, keyPath, stored);
}

bool DeleteRegistryValue(RegRoot root, const std::string& keyPath, const std::string& valueName) {
    return Backend().DeleteValue(root, keyPath, valueName) == kRegSuccess;
}

// Without `recursive` a key that holds subkeys or values is left untouched and the result is still
// kRegSuccess, so success does not prove the key is gone.
long DeleteRegistryKey(RegRoot root, const std::string& keyPath, bool recursive) {
    RegistryBackend& backend = Backend();
    if (!backend.KeyExists(root, keyPath)) return kRegFileNotFound;
    // Both lists are fetched before anything is deleted, so the loops below do not walk a list
    // that their own deletions change.
    const std::vector<std::string> subKeys = backend.SubKeys(root, keyPath);
    const std::vector<RegValue> values = backend.Values(root, keyPath);
    if (!recursive) {
        if (!subKeys.empty() || !values.empty()) return kRegSuccess;
        return backend.DeleteKey(root, keyPath);
    }
    // The key's own values go first, then each subkey with its contents, and the key last, once it
    // is empty. The first failure ends the walk with its code; what was deleted by then stays
    // deleted.
    for (const RegValue& value : values) {
        if (const long result = backend.DeleteValue(root, keyPath, value.name);
            result != kRegSuccess) {
            return result;
        }
    }
    for (const std::string& subKey : subKeys) {
        if (const long result = DeleteRegistryKey(root, SubKeyPath(keyPath, subKey), true);
            result != kRegSuccess) {
            return result;
        }
    }
    return backend.DeleteKey(root, keyPath);
}

// Each item's type says which form its value has. An ExpandSz value arrives already expanded, so
// writing it back would replace its references with their present values.
std::vector<RegistryValueItem> EnumRegistryValues(RegRoot root, const std::string& keyPath) {
    std::vector<RegistryValueItem> items;
    for (const RegValue& value : Backend().Values(root, keyPath)) {
        RegistryValueItem item;
        item.name = value.name;
        item.type = value.type;
        switch (value.type) {
            case RegType::Sz:
                item.value = StoredText(value);
                break;
            case RegType::ExpandSz:
                item.value = ExpandEnvironmentStrings(StoredText(value));
                break;
            case RegType::MultiSz:
                item.value = SplitMultiString(value.data);
                break;
            case RegType::Dword:
                // The number is signed here: four FF bytes read as -1.
                item.value = DwordOf(value.data);
                break;
            default:
                // Other types keep their raw bytes, NULs included.
                item.value = value.data;
                break;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string GetSystemErrorText(long errorCode) {
    struct Entry {
        long code;
        const char* text;
    };
    static constexpr Entry kTexts[] = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {87, "The parameter is incorrect."},
        {122, "The data area passed to a system call is too small."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {1009, "The configuration registry database is corrupt."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1021,
         "Cannot create a symbolic link in a registry key that already has subkeys or values."},
    };
    for (const Entry& entry : kTexts) {
        if (entry.code == errorCode) return entry.text;
    }
    // A code not in the table still gives a usable text: 4 becomes "Unknown error 4."
    std::string text = "Unknown error " + std::to_string(errorCode) + ".";
    return text.substr(0, 255);
}

}  // namespace MRegistry
