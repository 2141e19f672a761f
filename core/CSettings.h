#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One key/value entry of a settings file, and the parser and printer of its line.
class CSetting final {
public:
    CSetting() = default;
    CSetting(std::string name, std::string value);

    const std::string& SettingName() const { return m_name; }
    void SetSettingName(std::string name) { m_name = std::move(name); }

    // The value is always held as text; numbers are stored as their decimal text.
    const std::string& SettingValue() const { return m_value; }
    void SetSettingValue(std::string value) { m_value = std::move(value); }
    void SetSettingValue(std::int64_t value);

    // The line form: key "=" value.
    std::string Data() const;
    // Parses one line: the key is the text before the first "=", the value the rest;
    // a line without "=" is all key with an empty value. Nothing is trimmed.
    void SetData(const std::string& line);

private:
    std::string m_name;
    std::string m_value;
};

// How the last LoadSettings went.
enum class SettingsLoad {
    NotLoaded,   // no load yet (or the file name changed since)
    Loaded,      // the whole file was read
    Missing,     // no such file: an ordinary empty store
    Unreadable,  // the file exists but could not be read completely
    TooLarge,    // the file holds more than FileIO::kMaxReadBytes and was not read
    Untrusted,   // its folder is not the user's own: neither read nor written
};

// An ordered key/value store bound to one text file (Windows-1252 on disk, UTF-8
// in memory). Keys are compared exactly. Lookups go through a hash index, so an
// accounts file of thousands of accounts still loads and saves in linear time.
class CSettings final {
public:
    // Full path of the file; used unchanged. Setting it forgets the last load's state.
    const std::string& Filename() const { return m_filename; }
    void SetFilename(std::string filename);

    void ClearSettings();

    // The stored text, or `defaultValue` when the key is absent. Never adds an entry.
    std::string GetSetting(const std::string& settingName, const std::string& defaultValue) const;
    std::string GetSetting(const std::string& settingName, std::int64_t defaultValue) const;

    // Replaces the value of an existing key in place, or appends a new entry.
    void AddSetting(const std::string& settingName, const std::string& settingValue);
    void AddSetting(const std::string& settingName, const char* settingValue);
    void AddSetting(const std::string& settingName, std::int64_t settingValue);

    // Replaces the content with the file's entries. True when the whole file was
    // read; false when it is missing or could not be read (what was read stays)
    // or is too large to be read (nothing of it is read).
    bool LoadSettings();
    SettingsLoad LoadState() const { return m_loadState; }
    // Instead of LoadSettings, for a file in a folder that others could have
    // put it in: the store stays empty and never writes the file (until its
    // file name is set again).
    void RefuseFile();

    // Writes every entry in order, each line ended by CR LF, into a temporary
    // file beside the target and renames it over the target only after the
    // whole write succeeded, so a failed save leaves the old file as it was.
    // A store whose file existed but could not be read, or was too large to be
    // read, or was refused, does not overwrite it (returns false) until its
    // file name is set again.
    bool SaveSettings();

    // When set, a newly written file is readable and writable by its owner only.
    void SetPrivate(bool privateFile) { m_private = privateFile; }
    bool Private() const { return m_private; }

    // The entry with that key; with `mayCreate` a missing key is appended with
    // an empty value. Null when absent and not created. The pointer is valid
    // until the store's entries change; only the value may be changed through it.
    CSetting* FindSetting(const std::string& settingName, bool mayCreate);
    const CSetting* FindSetting(const std::string& settingName) const;

    const std::vector<CSetting>& Entries() const { return m_entries; }
    std::size_t Count() const { return m_entries.size(); }

    // Every line of the text last parsed, in file order, a repeated key on each
    // of its lines (the entries keep one per key). For readers that need to know
    // which lines belong together, as the accounts file does for a name listed
    // twice. Emptied by ClearSettings.
    const std::vector<CSetting>& Lines() const { return m_lines; }

    // The file's text for the current entries (what SaveSettings writes).
    std::string Serialize() const;
    // Replaces the content with the entries of a file's text (what LoadSettings
    // reads): lines end at CR LF or a lone CR; in a text without any CR, at LF.
    void Parse(const std::string& fileBytes);

private:
    std::vector<CSetting> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;  // key -> position in m_entries
    std::vector<CSetting> m_lines;
    std::string m_filename;
    SettingsLoad m_loadState = SettingsLoad::NotLoaded;
    bool m_private = false;
};
