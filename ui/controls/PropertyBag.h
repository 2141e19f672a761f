#pragma once

#include <QVariant>
#include <string>
#include <utility>
#include <vector>

// The saved settings of one control in its window's layout: keys in the order
// they were written. Writers leave out values equal to their default; a
// missing key reads as the default.
class PropertyBag final {
public:
    using Entry = std::pair<std::string, QVariant>;

    // Stores `value` under `name` unless it equals `defaultValue` (an existing
    // entry of that name is replaced in place).
    void WriteProperty(const std::string& name, const QVariant& value,
                       const QVariant& defaultValue);
    // The stored value, or `defaultValue` when the key is missing.
    QVariant ReadProperty(const std::string& name, const QVariant& defaultValue) const;

    bool Contains(const std::string& name) const;
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Key names in stored order.
    std::vector<std::string> Keys() const;

private:
    std::vector<Entry> m_entries;
};
