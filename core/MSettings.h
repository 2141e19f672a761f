#pragma once

#include <optional>
#include <string>

#include "core/CSettings.h"

// The program's options. The numbers are the ids shown in bug reports.
enum class OptionId : int {
    CheckDelay = 0,    // minutes between check cycles, any whole number; default 5
    VisualNotify = 1,  // 1: open the notification window after new mail; default 1
    AuralNotify = 2,   // kept and shown only; default 0
    AutoHide = 3,      // 1: do not show the main window at start-up; default 0
    ShowPassword = 4,  // 1: the account editor shows passwords in plain text; default 0
    PasswordStorage = 5,  // 1: passwords in the desktop keyring, 0 in accounts.ini; default 0
};

// The store behind settings.ini, loaded at start-up and written at exit.
extern CSettings g_OptionStore;

namespace MSettings {

// Makes g_OptionStore a new store bound to settings.ini in the data folder and loads it.
void LoadOptions();
// The same for settings.ini in a folder named by the user (whoever's it is).
void LoadOptions(const std::string& folder);
// Writes g_OptionStore to its file; false when the write failed (callers need not look).
bool SaveOptions();

// The validated value: CheckDelay a whole number (clamped to the int range),
// the flags 0 or 1. Never adds a key. An unknown id is offered as a bug report
// by each lookup and reads as 0.
int GetOption(OptionId id);

// Stores the value's text under the option's key, without validation.
void SetOption(OptionId id, const std::string& value);
void SetOption(OptionId id, int value);

// The option's key in settings.ini; empty (after a bug report offer) for an unknown id.
std::string GetSettingName(OptionId id);
// The option's default; nothing (after a bug report offer) for an unknown id.
std::optional<int> GetSettingDefault(OptionId id);
// The value when valid for the option, else its replacement, as decimal text;
// an unknown id gets a bug report offer and the value back unchanged.
std::string ValidateSetting(OptionId id, const std::string& value);

}  // namespace MSettings
