/*
 * Maps each option id to its key, default and kind through one table, and moves values between
 * g_OptionStore, which holds them as text, and callers that want an int. Writing stores the text
 * as given; the checking happens on reading, when GetOption passes whatever it finds through
 * ValidateSetting and ParseNumber. LoadOptions replaces the whole store, so it belongs before the
 * first SetOption, whose value would otherwise be lost. SaveOptions writes that same store back.
 */
#include "core/MSettings.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/MBug.h"
#include "core/MFileSystem.h"

CSettings g_OptionStore;

namespace MSettings {

namespace {

struct OptionInfo {
    OptionId id;
    const char* key;
    int defaultValue;
    bool flag;  // valid values 0 and 1 only
};

// An id without a row here is unknown to the lookups below, so a new OptionId needs one. Find
// compares ids, so the order of rows does not matter.
constexpr OptionInfo kOptions[] = {
    {OptionId::CheckDelay, "CheckDelay", 5, false},
    {OptionId::VisualNotify, "VisualNotify", 1, true},
    {OptionId::AuralNotify, "AuralNotify", 0, true},
    {OptionId::AutoHide, "AutoHide", 0, true},
    {OptionId::ShowPassword, "ShowPassword", 0, true},
    {OptionId::PasswordStorage, "PasswordStorage", 0, true},
};

const OptionInfo* Find(OptionId id) {
    for (const auto& option : kOptions) {
        if (option.id == id) return &option;
    }
    return nullptr;
}

void ReportUnknown(const char* source, OptionId id) {
    MBug::OfferBugReport(source,
                         "Unknown setting requested: " + std::to_string(static_cast<int>(id)));
}

// A decimal number: blanks around it, an optional sign, digits with at most one
// ".", at least one digit. No exponent, no thousands separators.
std::optional<double> ParseNumber(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    std::size_t end = text.find_last_not_of(" \t") + 1;
    bool negative = false;
    // The sign is taken off here because from_chars accepts no leading plus. A blank after it, as
    // in "- 5", then fails in the loop.
    if (text[begin] == '+' || text[begin] == '-') {
        negative = text[begin] == '-';
        ++begin;
    }
    bool digits = false;
    bool point = false;
    // from_chars would accept "inf" and "nan" and would stop at a stray character, so the text is
    // checked first; a second point is refused here too.
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double value = 0.0;
    const auto result =
        std::from_chars(text.data() + begin, text.data() + end, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // Too many digits for a double: a huge number, or one too close to 0 to tell.
        const bool tiny = text.find_first_of("123456789", begin) > text.find('.', begin);
        // from_chars leaves value unchanged when the result is out of range, so it is set here.
        // FloorToInt later turns an infinity into the largest or smallest int.
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc() || result.ptr != text.data() + end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The integer part toward negative infinity, held within the int range.
int FloorToInt(double value) {
    // 2.7 gives 2 and -2.5 gives -3. The limits are tested before the cast, since casting a double
    // outside the int range is undefined.
    const double floored = std::floor(value);
    if (floored >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (floored <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(floored);
}

}  // namespace

void LoadOptions() {
    g_OptionStore = CSettings();
    const std::string folder = MFileSystem::DataFolder();
    g_OptionStore.SetFilename(MFileSystem::PathJoin(folder, "settings.ini"));
    // Only an empty answer lets settings.ini be read; the overload that takes a folder does not
    // ask.
    if (MFileSystem::FolderTrustProblem(folder).empty()) {
        g_OptionStore.LoadSettings();
    } else {
        g_OptionStore.RefuseFile();
    }
}

void LoadOptions(const std::string& folder) {
    g_OptionStore = CSettings();
    g_OptionStore.SetFilename(MFileSystem::PathJoin(folder, "settings.ini"));
    g_OptionStore.LoadSettings();
}

bool SaveOptions() { return g_OptionStore.SaveSettings(); }

std::string GetSettingName(OptionId id) {
    if (const OptionInfo* option = Find(id)) return option->key;
    ReportUnknown("GetSettingName", id);
    return std::string();
}

std::optional<int> GetSettingDefault(OptionId id) {
    if (const OptionInfo* option = Find(id)) return option->defaultValue;
    ReportUnknown("GetSettingDefault", id);
    return std::nullopt;
}

std::string ValidateSetting(OptionId id, const std::string& value) {
    const OptionInfo* option = Find(id);
    if (option == nullptr) {
        ReportUnknown("ValidateSetting", id);
        return value;
    }
    const std::optional<double> number = ParseNumber(value);
    if (!option->flag) {
        // CheckDelay has no limits besides those of int: "7.9" becomes "7", "-3" stays and "abc"
        // becomes "5".
        return std::to_string(number ? FloorToInt(*number) : option->defaultValue);
    }
    // The comparison is on the number, so "1.0" becomes "1" and "-0" becomes "0", while "0.5" or
    // "2" falls to the default.
    if (number && (*number == 0.0 || *number == 1.0)) return *number == 0.0 ? "0" : "1";
    return std::to_string(option->defaultValue);
}

int GetOption(OptionId id) {
    const std::string key = GetSettingName(id);
    const std::optional<int> defaultValue = GetSettingDefault(id);
    const std::string raw =
        g_OptionStore.GetSetting(key, defaultValue ? std::to_string(*defaultValue) : std::string());
    const std::optional<double> number = ParseNumber(ValidateSetting(id, raw));
    // For a known id the validated text parses; the 0 is for an unknown id, whose text comes back
    // unchecked.
    return number ? FloorToInt(*number) : 0;
}

void SetOption(OptionId id, const std::string& value) {
    const std::string key = GetSettingName(id);
    // An unknown id was just offered as a bug report; storing its value under an
    // empty key would only add a stray "=" line to the file.
    if (key.empty()) return;
    g_OptionStore.AddSetting(key, value);
}

void SetOption(OptionId id, int value) { SetOption(id, std::to_string(value)); }

}  // namespace MSettings
