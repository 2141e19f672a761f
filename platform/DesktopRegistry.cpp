/*
 * Answers registry calls from XDG desktop files: a small fixed tree of LocalMachine paths is
 * mapped onto the installed mail programs and one autostart entry. Key and value calls first go
 * through Locate, which turns a path into a Place, and then read or write what that Place stands
 * for. Nothing is cached, so a call that needs the mail programs scans the application folders
 * again and sees the disk as it is now. The Run value is the only thing that can be changed. The
 * DesktopExec functions at the end translate between a program path or command line and the
 * quoting of an Exec line.
 */
#include "DesktopRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "core/MRegistry.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Paths inside the mapped keys (compared without regard to ASCII case, as the
// registry compares key and value names).

std::string Lower(std::string text) {
    // Only ASCII letters change, so the bytes of UTF-8 characters pass through whole and the
    // locale plays no part.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

using MRegistry::SameName;
using MRegistry::SplitKeyPath;

// A longer path matches too, so a caller that means one exact key must also check parts.size().
bool StartsWithPath(const std::vector<std::string>& parts,
                    std::initializer_list<const char*> head) {
    if (parts.size() < head.size()) return false;
    std::size_t i = 0;
    for (const char* name : head) {
        if (!SameName(parts[i++], name)) return false;
    }
    return true;
}

// The one value name under the Run key: SetValue and DeleteValue refuse or miss any other.
constexpr const char* kRunValue = "Ombrel";

// ---------------------------------------------------------------------------
// Environment and XDG folders.

std::string Env(const char* name) {
    // getenv gives null for an unset variable, which must not reach std::string; callers see unset
    // and empty as the same.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string Home() { return Env("HOME"); }

// An XDG folder variable counts only when it holds an absolute path.
std::string XdgHome(const char* variable, const char* fallbackBelowHome) {
    // A relative value is ignored, not joined to anything: XDG_CONFIG_HOME=conf with HOME=/home/u
    // gives /home/u/.config. The result is empty when HOME is needed but not set, and callers have
    // to test for that.
    const std::string value = Env(variable);
    if (!value.empty() && value.front() == '/') return value;
    const std::string home = Home();
    if (home.empty()) return {};
    return home + "/" + fallbackBelowHome;
}

// The order is the precedence: the user's own folder comes first, then the system folders as
// listed, and MailPrograms lets the earlier one win.
std::vector<std::string> DataFolders() {
    std::vector<std::string> folders;
    const std::string dataHome = XdgHome("XDG_DATA_HOME", ".local/share");
    if (!dataHome.empty()) folders.push_back(dataHome);
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
    std::stringstream stream(dirs);
    std::string dir;
    while (std::getline(stream, dir, ':')) {
        // Empty and relative items are dropped: "/a::b:/c" adds /a and /c.
        if (!dir.empty() && dir.front() == '/') folders.push_back(dir);
    }
    return folders;
}

// ---------------------------------------------------------------------------
// Desktop entry files.

// String escapes of a value: \s \n \t \r \\ ; any other backslash stays.
std::string Unescape(const std::string& value) {
    // One pass from left to right, so an escaped backslash is used up as a pair: two backslashes
    // and an n give a backslash and an n, not a line break.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Both characters stay, so an escape that belongs to the quoting of Exec still
                // reaches Split.
                out += '\\';
                out += next;
                break;
        }
    }
    return out;
}

// Unescape undoes this exactly. A raw line break must not get into the file, where it would end
// the value and start a new line.
std::string EscapeString(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Without this return, npos would be the start position for substr, which throws.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The keys of the [Desktop Entry] group, values as written in the file.
std::map<std::string, std::string> ReadDesktopEntry(const fs::path& file) {
    // A file that cannot be opened gives an empty map; MailPrograms then skips it because its Type
    // is missing.
    std::map<std::string, std::string> keys;
    std::ifstream in(file, std::ios::binary);
    if (!in) return keys;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        // getline leaves the \r of a CRLF line end in place.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            if (inGroup) break;  // the group is over
            // Lines before the group, and any group that comes earlier, are passed over until this
            // exact header is met.
            inGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(trimmed.substr(0, eq));
        // The first of two equal keys wins. The split is at the first '=', so "Exec=env A=b prog"
        // keeps "env A=b prog" as its value. A translated key such as Name[de] is stored under
        // that full name and does not replace Name.
        if (keys.count(key) == 0) keys[key] = Trim(trimmed.substr(eq + 1));
    }
    return keys;
}

// Only the exact lower-case word counts; a missing key is false.
bool IsTrue(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == "true";
}

// A missing key and an empty value look the same here; where the difference matters, the caller
// uses count.
std::string Get(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
}

bool HandlesMailto(const std::string& mimeTypes) {
    std::string item;
    // The loop runs one step past the end so that a last item without a closing ';' is tested too.
    // A backslash takes the next character literally: "a\;b;c" is the two items "a;b" and "c".
    for (std::size_t i = 0; i <= mimeTypes.size(); ++i) {
        if (i == mimeTypes.size() || mimeTypes[i] == ';') {
            if (Lower(Trim(item)) == "x-scheme-handler/mailto") return true;
            item.clear();
        } else if (mimeTypes[i] == '\\' && i + 1 < mimeTypes.size()) {
            item += mimeTypes[++i];
        } else {
            item += mimeTypes[i];
        }
    }
    return false;
}

bool IsExecutableFile(const std::string& path) {
    std::error_code error;
    // Folders usually carry the execute permission as well, so access alone would accept them.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// TryExec: an absolute path or a name looked up in PATH.
bool TryExecFound(const std::string& program) {
    if (program.find('/') != std::string::npos) return IsExecutableFile(program);
    std::stringstream stream(Env("PATH"));
    std::string dir;
    while (std::getline(stream, dir, ':')) {
        // An empty PATH item, which shells read as the current folder, is passed over.
        if (!dir.empty() && IsExecutableFile(dir + "/" + program)) return true;
    }
    return false;
}

struct MailProgram {
    std::string name;
    std::string command;
};

// The installed mail programs, sorted by name (then by desktop file id) so
// that the list does not depend on the order of folder listings. An id found
// in an earlier data folder hides the same id in later ones, as the desktop
// does; the first entry of a name wins.
std::vector<MailProgram> MailPrograms() {
    std::map<std::string, fs::path> byId;
    for (const std::string& folder : DataFolders()) {
        const fs::path applications = fs::path(folder) / "applications";
        std::error_code error;
        if (!fs::is_directory(applications, error)) continue;
        std::map<std::string, fs::path> found;
        fs::recursive_directory_iterator it(applications,
                                            fs::directory_options::skip_permission_denied, error);
        // The error_code forms keep an unreadable folder from throwing; a failed step ends the
        // walk of this folder and what was found so far is kept. Each increment sets the code
        // anew, so an error from testing one entry does not end the walk.
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
            // The id is the path below applications with dashes: kde/mail.desktop becomes
            // kde-mail.desktop.
            std::string id = fs::relative(path, applications, error).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            found.emplace(id, path);
        }
        // emplace leaves an id that is already there alone, which is what gives earlier folders
        // precedence.
        for (auto& [id, path] : found) byId.emplace(id, path);
    }

    std::vector<std::pair<std::string, MailProgram>> programs;  // sort key, program
    for (const auto& [id, path] : byId) {
        const auto keys = ReadDesktopEntry(path);
        // The tests run only after the ids are settled: a user's copy with Hidden=true therefore
        // removes the program, instead of letting the system's entry of the same id show through.
        if (Get(keys, "Type") != "Application" || IsTrue(keys, "Hidden")) continue;
        if (!HandlesMailto(Get(keys, "MimeType"))) continue;
        const std::string tryExec = Unescape(Get(keys, "TryExec"));
        if (!tryExec.empty() && !TryExecFound(tryExec)) continue;
        std::string name = Unescape(Get(keys, "Name"));
        // A key name cannot hold the path separator.
        std::replace(name.begin(), name.end(), '\\', '/');
        // Exec is handed over as written in the file, unlike Name and TryExec: Split unescapes it,
        // and doing so here as well would remove one layer of backslashes too many.
        const std::string command = DesktopExec::CommandLine(Get(keys, "Exec"));
        if (name.empty() || command.empty()) continue;
        // NUL sorts before every other character, so "Mail" comes before "Mail Plus"; equal names
        // are then ordered by their exact spelling and last by id.
        programs.push_back({Lower(name) + '\0' + name + '\0' + id, {name, command}});
    }
    std::sort(programs.begin(), programs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<MailProgram> result;
    for (auto& [sortKey, program] : programs) {
        // The name is all that a key path gives to find a program by, so a second entry of the
        // same name could never be reached.
        const bool taken = std::any_of(result.begin(), result.end(), [&](const MailProgram& p) {
            return SameName(p.name, program.name);
        });
        if (!taken) result.push_back(std::move(program));
    }
    return result;
}

std::optional<MailProgram> FindMailProgram(const std::string& name) {
    // Scans the disk on each lookup; moving out of the list is fine because it is a temporary that
    // ends with the loop.
    for (MailProgram& program : MailPrograms()) {
        if (SameName(program.name, name)) return std::move(program);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The autostart entry.

std::optional<std::string> ReadAutostartProgram() {
    const std::string file = DesktopRegistry::AutostartFile();
    std::error_code error;
    if (file.empty() || !fs::is_regular_file(file, error)) return std::nullopt;
    const auto keys = ReadDesktopEntry(file);
    // A hidden autostart entry is one the user switched off.
    if (IsTrue(keys, "Hidden") || keys.count("Exec") == 0) return std::nullopt;
    const auto arguments = DesktopExec::Split(Get(keys, "Exec"));
    // An entry whose Exec is empty or has an unclosed quote still counts as a value, with empty
    // data; nullopt is kept for "no autostart".
    if (!arguments || arguments->empty()) return std::string();
    std::string program;
    const std::string& first = arguments->front();
    // Undoes the doubling by ForProgram: "/opt/5%%/x" becomes "/opt/5%/x". Only the first argument
    // is used, and a single '%' stays.
    for (std::size_t i = 0; i < first.size(); ++i) {
        program += first[i];
        if (first[i] == '%' && i + 1 < first.size() && first[i + 1] == '%') ++i;
    }
    return program;
}

long WriteAutostartProgram(const std::string& program) {
    const std::string file = DesktopRegistry::AutostartFile();
    if (file.empty()) return kRegAccessDenied;
    std::error_code error;
    const fs::path path(file);
    // The error is not looked at here: if the folder is missing, the stream below fails to open
    // and the call ends in kRegAccessDenied.
    fs::create_directories(path.parent_path(), error);
    // The temporary file lies in the same folder, so the rename stays on one file system and
    // replaces the entry in one step; a failed write leaves the old entry as it was.
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Ombrel\n"
               "Comment=Mail checker in the system tray\n"
               "Exec="
            << DesktopExec::ForProgram(program)
            << "\n"
               "Terminal=false\n";
        // Closing comes before the test because buffered text may reach the disk only now, and a
        // full disk shows only then.
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return kRegAccessDenied;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return kRegAccessDenied;
    }
    return kRegSuccess;
}

// ---------------------------------------------------------------------------
// Which mapped key a path names.

enum class Place {
    // Also the answer for another root, an unknown path or a mail program that is not installed;
    // callers treat it as a missing key.
    None,
    Inner,        // a key on the way to the mapped ones, with fixed subkeys
    MailClients,  // SOFTWARE\Clients\Mail
    MailProgram,  // ...\Mail\<name>
    Shell,        // ...\<name>\shell
    ShellOpen,    // ...\<name>\shell\open
    OpenCommand,  // ...\<name>\shell\open\command
    Run,          // SOFTWARE\Microsoft\Windows\CurrentVersion\Run
};

struct Located {
    Place place = Place::None;
    std::vector<std::string> fixedSubKeys;  // for Inner
    std::string program;                    // for the mail program places
    std::string command;
};

Located Locate(RegRoot root, const std::string& path) {
    Located located;
    if (root != RegRoot::LocalMachine) return located;
    const std::vector<std::string> parts = SplitKeyPath(path);
    // Each row is a full path and the subkeys it lists. The first row, without parts, is the root
    // itself. A subkey added here also needs a row or a place below, or it would be listed but not
    // found.
    static const std::vector<std::pair<std::vector<const char*>, std::vector<std::string>>> kInner =
        {
            {{}, {"SOFTWARE"}},
            {{"SOFTWARE"}, {"Clients", "Microsoft"}},
            {{"SOFTWARE", "Clients"}, {"Mail"}},
            {{"SOFTWARE", "Microsoft"}, {"Windows"}},
            {{"SOFTWARE", "Microsoft", "Windows"}, {"CurrentVersion"}},
            {{"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"}, {"Run"}},
        };
    for (const auto& [head, subKeys] : kInner) {
        if (parts.size() != head.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < head.size() && same; ++i) same = SameName(parts[i], head[i]);
        if (same) {
            located.place = Place::Inner;
            located.fixedSubKeys = subKeys;
            return located;
        }
    }
    // The size test is needed because StartsWithPath also accepts keys below Run, and those do not
    // exist.
    if (parts.size() == 5 &&
        StartsWithPath(parts, {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"})) {
        located.place = Place::Run;
        return located;
    }
    if (!StartsWithPath(parts, {"SOFTWARE", "Clients", "Mail"})) return located;
    if (parts.size() == 3) {
        located.place = Place::MailClients;
        return located;
    }
    static const Place kBelow[] = {Place::MailProgram, Place::Shell, Place::ShellOpen,
                                   Place::OpenCommand};
    static const char* const kNames[] = {nullptr, "shell", "open", "command"};
    // Seven parts is the deepest key and keeps both tables in range: the largest indexes are
    // kNames[6 - 3] and kBelow[7 - 4].
    if (parts.size() > 7) return located;
    // For SOFTWARE\Clients\Mail\X\shell\open, six parts, parts 4 and 5 are compared with kNames[1]
    // and kNames[2], and kBelow[2] gives ShellOpen. The null name is never read, since i starts at
    // 4.
    for (std::size_t i = 4; i < parts.size(); ++i) {
        if (!SameName(parts[i], kNames[i - 3])) return located;
    }
    // Looked up last, so the folders are scanned only for a path whose form already fits.
    const auto program = FindMailProgram(parts[3]);
    if (!program) return located;
    located.place = kBelow[parts.size() - 4];
    located.program = program->name;
    located.command = program->command;
    return located;
}

}  // namespace

// ---------------------------------------------------------------------------

DesktopRegistry::DesktopRegistry() = default;
DesktopRegistry::~DesktopRegistry() = default;

std::string DesktopRegistry::AutostartFile() {
    // Empty when there is neither an absolute XDG_CONFIG_HOME nor a HOME; reading, writing and
    // deleting each test for this before they touch the disk.
    const std::string config = XdgHome("XDG_CONFIG_HOME", ".config");
    if (config.empty()) return {};
    return config + "/autostart/ombrel.desktop";
}

bool DesktopRegistry::KeyExists(RegRoot root, const std::string& path) {
    return Locate(root, path).place != Place::None;
}

std::vector<std::string> DesktopRegistry::SubKeys(RegRoot root, const std::string& path) {
    const Located located = Locate(root, path);
    switch (located.place) {
        case Place::Inner:
            return located.fixedSubKeys;
        case Place::MailClients: {
            std::vector<std::string> names;
            for (const MailProgram& program : MailPrograms()) names.push_back(program.name);
            return names;
        }
        case Place::MailProgram:
            return {"shell"};
        case Place::Shell:
            return {"open"};
        case Place::ShellOpen:
            return {"command"};
        // Keys without subkeys and keys that do not exist both give an empty list; KeyExists tells
        // them apart.
        default:
            return {};
    }
}

std::optional<RegValue> DesktopRegistry::GetValue(RegRoot root, const std::string& path,
                                                  const std::string& name) {
    // Goes through Values, so a single lookup and the full list cannot disagree.
    for (RegValue& value : Values(root, path)) {
        if (SameName(value.name, name)) return std::move(value);
    }
    return std::nullopt;
}

std::vector<RegValue> DesktopRegistry::Values(RegRoot root, const std::string& path) {
    const Located located = Locate(root, path);
    if (located.place == Place::OpenCommand) {
        return {RegValue{"", RegType::Sz, located.command}};
    } else if (located.place == Place::Run) {
        // No value is listed while autostart is off, though the Run key itself still exists.
        if (auto program = ReadAutostartProgram())
            return {RegValue{kRunValue, RegType::Sz, *program}};
    }
    return {};
}

long DesktopRegistry::SetValue(RegRoot root, const std::string& path, const RegValue& value) {
    const Located located = Locate(root, path);
    // A missing key is reported as such before the question of write access comes up.
    if (located.place == Place::None) return kRegFileNotFound;
    // Only the Run value can be written; the rest mirrors files owned by others.
    if (located.place != Place::Run || !SameName(value.name, kRunValue) ||
        value.type != RegType::Sz) {
        return kRegAccessDenied;
    }
    // The data is taken as one program path, not as a command line: ForProgram quotes it whole, so
    // "/opt/my app/x" stays one argument.
    return WriteAutostartProgram(value.data);
}

long DesktopRegistry::DeleteValue(RegRoot root, const std::string& path, const std::string& name) {
    const Located located = Locate(root, path);
    if (located.place == Place::None) return kRegFileNotFound;
    if (located.place == Place::Run && SameName(name, kRunValue)) {
        const std::string file = AutostartFile();
        std::error_code error;
        // The file decides here, not the value: an entry with Hidden=true, which GetValue does not
        // report, is removed too.
        if (file.empty() || !fs::is_regular_file(file, error)) return kRegFileNotFound;
        return fs::remove(file, error) ? kRegSuccess : kRegAccessDenied;
    }
    // A value that exists but mirrors someone else's file is refused; one that does not exist is
    // not found.
    return GetValue(root, path, name) ? kRegAccessDenied : kRegFileNotFound;
}

long DesktopRegistry::DeleteKey(RegRoot root, const std::string& path) {
    // No key is ever deleted; the result only tells whether it was there.
    return KeyExists(root, path) ? kRegAccessDenied : kRegFileNotFound;
}

// ---------------------------------------------------------------------------

namespace DesktopExec {

namespace {

// One of these characters makes QuoteArgument put the argument in quotes. '%' is not among them,
// as ForProgram doubles it in a step of its own.
bool IsReserved(char c) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    return kReserved.find(c) != std::string::npos;
}

bool IsFieldCode(char c) {
    static const std::string kCodes = "fFuUdDnNickvm";
    return kCodes.find(c) != std::string::npos;
}

}  // namespace

std::optional<std::vector<std::string>> Split(const std::string& fileValue) {
    // Two layers come off in this order: first the string escapes of the file, then the quoting.
    // In the file, "\\$x" with its quotes becomes "\$x" and then the argument $x.
    const std::string text = Unescape(fileValue);
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty quoted argument from no argument at all: a "" b gives three arguments, while
    // extra blanks give none.
    bool inArgument = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // The text so far is kept, so quotes may open in the middle of a word: ab"c d" is the
            // one argument abc d.
            inArgument = true;
            for (++i;; ++i) {
                if (i >= text.size()) return std::nullopt;  // no closing quote
                if (text[i] == '"') break;
                // Inside quotes a backslash escapes only these four characters and is literal
                // before others; outside quotes it is an ordinary character.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::string("\"`$\\").find(text[i + 1]) != std::string::npos) {
                    ++i;
                }
                current += text[i];
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::string QuoteArgument(const std::string& argument) {
    // none_of is true for an empty text, hence the extra test: without quotes an empty argument
    // would vanish from the line.
    const bool plain =
        !argument.empty() && std::none_of(argument.begin(), argument.end(), IsReserved);
    if (plain) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        // The same four characters that Split takes a backslash off within quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string ForProgram(const std::string& program) {
    std::string value;
    // The order mirrors the reading: quote, double '%', then escape for the file. The path
    // /opt/a$b 5% becomes "/opt/a\$b 5%", then "/opt/a\$b 5%%", and last "/opt/a\\$b 5%%".
    for (char c : QuoteArgument(program)) {
        value += c;
        if (c == '%') value += '%';
    }
    return EscapeString(value);
}

std::string CommandLine(const std::string& fileValue) {
    const auto arguments = Split(fileValue);
    // An unreadable line gives an empty command, and MailPrograms leaves such a program out.
    if (!arguments) return {};
    std::string command;
    for (const std::string& argument : *arguments) {
        // A field code standing alone is dropped as an argument; going on would leave an empty
        // pair of quotes in its place.
        if (argument.size() == 2 && argument[0] == '%' && IsFieldCode(argument[1])) continue;
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%' || i + 1 == argument.size()) {
                // A '%' at the very end has no letter after it and stays.
                plain += argument[i];
            } else if (argument[++i] == '%') {
                // Kept doubled: the shell's opener reads the line with the same rules.
                plain += "%%";
            }  // any other field code inside an argument goes
        }
        if (!command.empty()) command += ' ';
        // Split took the quotes off, so they are put back where needed: "/opt/my app/x" --to=%u %f
        // becomes "/opt/my app/x" --to=.
        command += QuoteArgument(plain);
    }
    return command;
}

}  // namespace DesktopExec
