#include "core/CSettings.h"

#include <algorithm>

#include "core/CodePage.h"
#include "core/FileIO.h"

CSetting::CSetting(std::string name, std::string value)
    : m_name(std::move(name)), m_value(std::move(value)) {}

void CSetting::SetSettingValue(std::int64_t value) { m_value = std::to_string(value); }

std::string CSetting::Data() const { return m_name + "=" + m_value; }

void CSetting::SetData(const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
        m_name = line;
        m_value.clear();
    } else {
        m_name = line.substr(0, eq);
        m_value = line.substr(eq + 1);
    }
}

void CSettings::SetFilename(std::string filename) {
    m_filename = std::move(filename);
    m_loadState = SettingsLoad::NotLoaded;
}

void CSettings::ClearSettings() {
    m_entries.clear();
    m_index.clear();
    m_lines.clear();
}

std::string CSettings::GetSetting(const std::string& settingName,
                                  const std::string& defaultValue) const {
    const CSetting* entry = FindSetting(settingName);
    return entry != nullptr ? entry->SettingValue() : defaultValue;
}

std::string CSettings::GetSetting(const std::string& settingName, std::int64_t defaultValue) const {
    const CSetting* entry = FindSetting(settingName);
    return entry != nullptr ? entry->SettingValue() : std::to_string(defaultValue);
}

void CSettings::AddSetting(const std::string& settingName, const std::string& settingValue) {
    FindSetting(settingName, true)->SetSettingValue(settingValue);
}

void CSettings::AddSetting(const std::string& settingName, const char* settingValue) {
    AddSetting(settingName, std::string(settingValue != nullptr ? settingValue : ""));
}

void CSettings::AddSetting(const std::string& settingName, std::int64_t settingValue) {
    AddSetting(settingName, std::to_string(settingValue));
}

CSetting* CSettings::FindSetting(const std::string& settingName, bool mayCreate) {
    if (const auto it = m_index.find(settingName); it != m_index.end()) {
        return &m_entries[it->second];
    }
    if (!mayCreate) return nullptr;
    m_index.emplace(settingName, m_entries.size());
    m_entries.emplace_back(settingName, std::string());
    return &m_entries.back();
}

const CSetting* CSettings::FindSetting(const std::string& settingName) const {
    const auto it = m_index.find(settingName);
    return it != m_index.end() ? &m_entries[it->second] : nullptr;
}

void CSettings::Parse(const std::string& fileBytes) {
    ClearSettings();
    // A line ends at CR LF or at a lone CR; a lone LF is part of the line (a
    // scrambled password may hold one). A file without a single CR was written
    // by hand with LF line ends (as most editors write them): its lines end at
    // LF. A line end at the very end of the file starts no further line.
    // As AddSetting does, a repeated key keeps its first place and takes the last
    // value.
    const std::size_t size = fileBytes.size();
    const bool crLines = fileBytes.find('\r') != std::string::npos;
    const char lineEnd = crLines ? '\r' : '\n';
    const auto lineCount =
        static_cast<std::size_t>(std::count(fileBytes.begin(), fileBytes.end(), lineEnd)) + 1;
    m_entries.reserve(lineCount);
    m_index.reserve(lineCount);
    m_lines.reserve(lineCount);
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t end = fileBytes.find(lineEnd, pos);
        if (end == std::string::npos) end = size;
        CSetting line;
        line.SetData(CodePage::FromAnsi(std::string_view(fileBytes).substr(pos, end - pos)));
        FindSetting(line.SettingName(), true)->SetSettingValue(line.SettingValue());
        m_lines.push_back(std::move(line));
        pos = end;
        if (pos < size) {
            ++pos;  // the line end
            if (crLines && pos < size && fileBytes[pos] == '\n') ++pos;
        }
    }
}

std::string CSettings::Serialize() const {
    std::string out;
    for (const auto& entry : m_entries) {
        out += CodePage::ToAnsi(entry.Data());
        out += "\r\n";
    }
    return out;
}

bool CSettings::LoadSettings() {
    ClearSettings();
    std::string bytes;
    switch (FileIO::ReadWholeFile(m_filename, bytes)) {
        case FileIO::ReadResult::Ok:
            Parse(bytes);
            m_loadState = SettingsLoad::Loaded;
            return true;
        case FileIO::ReadResult::Missing:
            m_loadState = SettingsLoad::Missing;
            return false;
        case FileIO::ReadResult::TooLarge:
            // Not read at all, and never replaced by the empty store.
            m_loadState = SettingsLoad::TooLarge;
            return false;
        case FileIO::ReadResult::Failed:
            break;
    }
    // Keep what could be read, but never let it replace the file at the next save.
    Parse(bytes);
    m_loadState = SettingsLoad::Unreadable;
    return false;
}

void CSettings::RefuseFile() {
    ClearSettings();
    m_loadState = SettingsLoad::Untrusted;
}

bool CSettings::SaveSettings() {
    if (m_loadState == SettingsLoad::Unreadable || m_loadState == SettingsLoad::TooLarge ||
        m_loadState == SettingsLoad::Untrusted)
        return false;
    return FileIO::ReplaceFile(m_filename, Serialize(), m_private);
}
