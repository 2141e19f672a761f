#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Desktop entry files, and the key files of the same syntax (mimeapps.list):
// their groups and keys, string escapes, lists, and where an entry is shown.
namespace DesktopEntry {

// The keys of one group, values as written in the file.
using Keys = std::map<std::string, std::string>;

// The keys of the [Desktop Entry] group (the first of a key wins); none when
// the file cannot be read.
Keys Read(const std::filesystem::path& file);

// A key's value as written; empty when the key is missing.
std::string Get(const Keys& keys, const std::string& key);
// Whether a boolean key is "true".
bool IsTrue(const Keys& keys, const std::string& key);

// Text without the blanks around it (and a trailing CR).
std::string Trim(const std::string& text);
// String escapes of a value carried out: \s \n \t \r \\ ; any other backslash stays.
std::string Unescape(const std::string& value);
// A value written with the escapes it needs (backslash, line feed, tab, CR).
std::string Escape(const std::string& value);
// The items of a list, trimmed, empty ones left out; with ";" as the separator
// a backslash takes the next character as it is.
std::vector<std::string> SplitList(const std::string& value, char separator);

// Whether a session whose desktops are `desktops` (as $XDG_CURRENT_DESKTOP
// names them) shows the entry: not NoDisplay or Hidden, named by OnlyShowIn
// when it has one, not named by NotShowIn.
bool ShownIn(const Keys& keys, const std::vector<std::string>& desktops);

}  // namespace DesktopEntry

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
