#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/RegistryBackend.h"

// A registry kept in memory: keys with named values, for tests and for
// platforms without a registry. Key and value names compare without regard to
// ASCII letter case and keep the case they were created with, as the registry
// does. Enumeration follows creation order.
class MemoryRegistry final : public RegistryBackend {
public:
    MemoryRegistry();
    ~MemoryRegistry() override;

    // Creates the key and every missing key above it; true when it exists after.
    bool CreateKey(RegRoot root, const std::string& path);
    // Creates the key as needed and stores the value (a test's set-up).
    void Put(RegRoot root, const std::string& path, const RegValue& value);
    // Makes writes and deletions under this key (not below it) fail with access denied.
    void DenyWrites(RegRoot root, const std::string& path);

    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeys(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    std::vector<RegValue> Values(RegRoot root, const std::string& path) override;
    long SetValue(RegRoot root, const std::string& path, const RegValue& value) override;
    long DeleteValue(RegRoot root, const std::string& path, const std::string& name) override;
    long DeleteKey(RegRoot root, const std::string& path) override;

private:
    struct Key {
        std::string name;
        std::vector<std::unique_ptr<Key>> subKeys;
        std::vector<RegValue> values;
        bool denyWrites = false;
    };

    Key* Find(RegRoot root, const std::string& path, Key** parent = nullptr);

    std::map<RegRoot, std::unique_ptr<Key>> m_roots;
};
