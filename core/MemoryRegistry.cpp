/*
 * Keeps a tree of keys under four fixed roots and answers registry calls from it with the
 * registry's result codes. A path is split into parts and walked from its root by Find, which the
 * reading, writing and deleting methods share; CreateKey does the same walk but adds what is
 * missing. SetValue does not create a key, so the key must first come from CreateKey, Put or
 * DenyWrites. The denyWrites mark sits on a single key and is checked before its values change.
 */
#include "MemoryRegistry.h"

#include <algorithm>

#include "core/MRegistry.h"

using MRegistry::SameName;
using MRegistry::SplitKeyPath;

MemoryRegistry::MemoryRegistry() {
    // A root outside this list has no entry, so Find returns null for it and CreateKey returns
    // false.
    for (RegRoot root :
         {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine, RegRoot::Users}) {
        m_roots[root] = std::make_unique<Key>();
    }
}
MemoryRegistry::~MemoryRegistry() = default;

// Follows the path one part at a time; an empty path gives the root key itself. parent receives
// the key above the result, null for a root, and is meaningful only when the result is not null.
MemoryRegistry::Key* MemoryRegistry::Find(RegRoot root, const std::string& path, Key** parent) {
    if (parent != nullptr) *parent = nullptr;
    auto rootIt = m_roots.find(root);
    if (rootIt == m_roots.end()) return nullptr;
    Key* key = rootIt->second.get();
    for (const std::string& part : SplitKeyPath(path)) {
        auto it = std::find_if(key->subKeys.begin(), key->subKeys.end(),
                               [&](const auto& sub) { return SameName(sub->name, part); });
        if (it == key->subKeys.end()) return nullptr;
        if (parent != nullptr) *parent = key;
        key = it->get();
    }
    return key;
}

bool MemoryRegistry::CreateKey(RegRoot root, const std::string& path) {
    auto rootIt = m_roots.find(root);
    if (rootIt == m_roots.end()) return false;
    Key* key = rootIt->second.get();
    for (const std::string& part : SplitKeyPath(path)) {
        auto it = std::find_if(key->subKeys.begin(), key->subKeys.end(),
                               [&](const auto& sub) { return SameName(sub->name, part); });
        if (it == key->subKeys.end()) {
            auto created = std::make_unique<Key>();
            created->name = part;
            key->subKeys.push_back(std::move(created));
            // The Key lives on the heap behind its unique_ptr, so this pointer stays valid when
            // the vector grows.
            key = key->subKeys.back().get();
        } else {
            key = it->get();
        }
    }
    return true;
}

void MemoryRegistry::Put(RegRoot root, const std::string& path, const RegValue& value) {
    if (!CreateKey(root, path)) return;
    Key* key = Find(root, path);
    const bool deny = key->denyWrites;
    // SetValue would refuse a key marked by DenyWrites, so the mark is lifted for this one write
    // and put back after.
    key->denyWrites = false;
    SetValue(root, path, value);
    key->denyWrites = deny;
}

void MemoryRegistry::DenyWrites(RegRoot root, const std::string& path) {
    if (CreateKey(root, path)) Find(root, path)->denyWrites = true;
}

bool MemoryRegistry::KeyExists(RegRoot root, const std::string& path) {
    return Find(root, path) != nullptr;
}

std::vector<std::string> MemoryRegistry::SubKeys(RegRoot root, const std::string& path) {
    std::vector<std::string> names;
    if (Key* key = Find(root, path)) {
        for (const auto& sub : key->subKeys) names.push_back(sub->name);
    }
    return names;
}

std::optional<RegValue> MemoryRegistry::GetValue(RegRoot root, const std::string& path,
                                                 const std::string& name) {
    Key* key = Find(root, path);
    if (key == nullptr) return std::nullopt;
    for (const RegValue& value : key->values) {
        if (SameName(value.name, name)) return value;
    }
    return std::nullopt;
}

std::vector<RegValue> MemoryRegistry::Values(RegRoot root, const std::string& path) {
    Key* key = Find(root, path);
    return key == nullptr ? std::vector<RegValue>() : key->values;
}

long MemoryRegistry::SetValue(RegRoot root, const std::string& path, const RegValue& value) {
    Key* key = Find(root, path);
    if (key == nullptr) return kRegFileNotFound;
    if (key->denyWrites) return kRegAccessDenied;
    for (RegValue& existing : key->values) {
        if (SameName(existing.name, value.name)) {
            // The stored name keeps its first spelling, as the registry does.
            existing.type = value.type;
            existing.data = value.data;
            return kRegSuccess;
        }
    }
    key->values.push_back(value);
    return kRegSuccess;
}

long MemoryRegistry::DeleteValue(RegRoot root, const std::string& path, const std::string& name) {
    Key* key = Find(root, path);
    if (key == nullptr) return kRegFileNotFound;
    // A denied key answers access denied even when the value does not exist.
    if (key->denyWrites) return kRegAccessDenied;
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const RegValue& value) { return SameName(value.name, name); });
    if (it == key->values.end()) return kRegFileNotFound;
    key->values.erase(it);
    return kRegSuccess;
}

// Removes one key with its values but not a subtree: a caller must delete the subkeys first,
// starting from the deepest. A mark on the parent also blocks this, since the parent's list
// changes.
long MemoryRegistry::DeleteKey(RegRoot root, const std::string& path) {
    Key* parent = nullptr;
    Key* key = Find(root, path, &parent);
    if (key == nullptr) return kRegFileNotFound;
    // The root keys themselves cannot be deleted.
    if (parent == nullptr || key->denyWrites || parent->denyWrites) return kRegAccessDenied;
    if (!key->subKeys.empty()) return kRegAccessDenied;
    // Compares addresses, as the key was already found under this parent. The erase then frees it,
    // so key must not be used afterwards.
    auto it = std::find_if(parent->subKeys.begin(), parent->subKeys.end(),
                           [&](const auto& sub) { return sub.get() == key; });
    parent->subKeys.erase(it);
    return kRegSuccess;
}
