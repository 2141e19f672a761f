/*
 * Keeps settings as a list of name and value pairs searched from the front, with at most one entry
 * for a name.
 */
#include "ui/controls/PropertyBag.h"

#include <algorithm>

void PropertyBag::WriteProperty(const std::string& name, const QVariant& value,
                                const QVariant& defaultValue) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& entry) { return entry.first == name; });
    // A default also removes an earlier entry, so no stale value survives: writing 5 and then the
    // default 0 leaves no key.
    if (value == defaultValue) {
        if (it != m_entries.end()) m_entries.erase(it);
        return;
    }
    if (it != m_entries.end()) {
        it->second = value;
    } else {
        m_entries.emplace_back(name, value);
    }
}

// Callers must pass the default used for writing: a value left out as equal to 400 reads correctly
// only with 400.
QVariant PropertyBag::ReadProperty(const std::string& name, const QVariant& defaultValue) const {
    for (const auto& entry : m_entries) {
        if (entry.first == name) return entry.second;
    }
    return defaultValue;
}

bool PropertyBag::Contains(const std::string& name) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& entry) { return entry.first == name; });
}

std::vector<std::string> PropertyBag::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    for (const auto& entry : m_entries) keys.push_back(entry.first);
    return keys;
}
