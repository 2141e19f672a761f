#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/RegistryBackend.h"

// The registry places the program uses, carried over to desktop conventions:
//  - "SOFTWARE\Clients\Mail\" has one subkey per installed mail program, taken
//    from the desktop entries that handle mailto: links and that the current
//    desktop shows (not NoDisplay or Hidden, OnlyShowIn/NotShowIn against
//    $XDG_CURRENT_DESKTOP). The subkey is the entry's Name; its
//    "\shell\open\command" default value is the entry's Exec line with its
//    field codes carried out. The default mail program of mimeapps.list (as
//    xdg-mime reads it) comes first and is the key's default value, as the
//    registry names the default mail program; the others follow by name.
//  - the Run value "Ombrel" under "SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
//    is the autostart entry $XDG_CONFIG_HOME/autostart/ombrel.desktop: reading
//    gives the program path of its Exec line (nothing when the entry is switched
//    off: Hidden=true or X-GNOME-Autostart-enabled=false), writing makes the
//    entry start that path and switches it on, keeping the keys the user added;
//    deleting removes it.
// Every other key does not exist. Only HKEY_LOCAL_MACHINE is mapped. Nothing is
// cached: each call looks at the files afresh.
class DesktopRegistry final : public RegistryBackend {
public:
    DesktopRegistry();
    ~DesktopRegistry() override;

    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeys(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    std::vector<RegValue> Values(RegRoot root, const std::string& path) override;
    long SetValue(RegRoot root, const std::string& path, const RegValue& value) override;
    long DeleteValue(RegRoot root, const std::string& path, const std::string& name) override;
    long DeleteKey(RegRoot root, const std::string& path) override;

    // The autostart entry's file, from the environment at the time of the call.
    static std::string AutostartFile();
};

// The quoting and escaping rules of desktop entries' Exec keys.
namespace DesktopExec {

// The arguments of an Exec value as it stands in the file (string escapes such as
// "\\" and "\s" still in it); nothing when its quoting is broken. Field codes are
// left as they are.
std::optional<std::vector<std::string>> Split(const std::string& fileValue);

// The Exec value (as written in the file) that runs `program` without arguments:
// quoted when it holds a reserved character, "%" doubled, string escapes applied.
std::string ForProgram(const std::string& program);

// An argument quoted for a command line in Exec syntax (no field-code or string
// escaping): as it is when it holds no reserved character, else in double quotes.
std::string QuoteArgument(const std::string& argument);

// What the field codes of an entry's Exec value stand for.
struct EntryFields {
    std::string name;  // %c: the entry's Name
    std::string icon;  // %i: "--icon" and the Icon value, when there is one
    std::string path;  // %k: the entry file's location
};

// The command an Exec value starts, as a command line in the same syntax: the
// field codes carried out ("%c", "%k" and "%i" from `fields`; "%f %F %u %U"
// and the deprecated codes dropped, an argument that is only such a code with
// them; "%%", a literal "%", stays), each argument quoted with QuoteArgument.
// Empty when the value is broken.
std::string CommandLine(const std::string& fileValue, const EntryFields& fields = {});

}  // namespace DesktopExec
