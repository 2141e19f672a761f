#include "DesktopRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

using MRegistry::SameName;
using MRegistry::SplitKeyPath;

bool StartsWithPath(const std::vector<std::string>& parts,
                    std::initializer_list<const char*> head) {
    if (parts.size() < head.size()) return false;
    std::size_t i = 0;
    for (const char* name : head) {
        if (!SameName(parts[i++], name)) return false;
    }
    return true;
}

constexpr const char* kRunValue = "Ombrel";

// ---------------------------------------------------------------------------
// Environment and XDG folders.

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string Home() { return Env("HOME"); }

// An XDG folder variable counts only when it holds an absolute path.
std::string XdgHome(const char* variable, const char* fallbackBelowHome) {
    const std::string value = Env(variable);
    if (!value.empty() && value.front() == '/') return value;
    const std::string home = Home();
    if (home.empty()) return {};
    return home + "/" + fallbackBelowHome;
}

std::vector<std::string> DataFolders() {
    std::vector<std::string> folders;
    const std::string dataHome = XdgHome("XDG_DATA_HOME", ".local/share");
    if (!dataHome.empty()) folders.push_back(dataHome);
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
    std::stringstream stream(dirs);
    std::string dir;
    while (std::getline(stream, dir, ':')) {
        if (!dir.empty() && dir.front() == '/') folders.push_back(dir);
    }
    return folders;
}

// ---------------------------------------------------------------------------
// Desktop entry files.

// String escapes of a value: \s \n \t \r \\ ; any other backslash stays.
std::string Unescape(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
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
                out += '\\';
                out += next;
                break;
        }
    }
    return out;
}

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
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The keys of the [Desktop Entry] group, values as written in the file.
std::map<std::string, std::string> ReadDesktopEntry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file, std::ios::binary);
    if (!in) return keys;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            if (inGroup) break;  // the group is over
            inGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(trimmed.substr(0, eq));
        if (keys.count(key) == 0) keys[key] = Trim(trimmed.substr(eq + 1));
    }
    return keys;
}

bool IsTrue(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == "true";
}

std::string Get(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
}

bool HandlesMailto(const std::string& mimeTypes) {
    std::string item;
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
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// TryExec: an absolute path or a name looked up in PATH.
bool TryExecFound(const std::string& program) {
    if (program.find('/') != std::string::npos) return IsExecutableFile(program);
    std::stringstream stream(Env("PATH"));
    std::string dir;
    while (std::getline(stream, dir, ':')) {
        if (!dir.empty() && IsExecutableFile(dir + "/" + program)) return true;
    }
    return false;
}

struct MailProgram {
    std::string name;
    std::string command;
    std::string id;  // desktop file id
    bool handlesMailto = true;  // says so itself (else only named as the default)
};

std::vector<std::string> SplitList(const std::string& value, char separator) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == separator) {
            if (!Trim(item).empty()) items.push_back(Trim(item));
            item.clear();
        } else if (value[i] == '\\' && i + 1 < value.size() && separator == ';') {
            item += value[++i];
        } else {
            item += value[i];
        }
    }
    return items;
}

// The desktops the session names, as $XDG_CURRENT_DESKTOP lists them.
std::vector<std::string> CurrentDesktops() { return SplitList(Env("XDG_CURRENT_DESKTOP"), ':'); }

// Whether the current desktop shows the entry in its menus (and so to the user here).
bool ShownHere(const std::map<std::string, std::string>& keys) {
    if (IsTrue(keys, "NoDisplay") || IsTrue(keys, "Hidden")) return false;
    const std::vector<std::string> desktops = CurrentDesktops();
    auto names = [&](const char* key) {
        for (const std::string& listed : SplitList(Get(keys, key), ';')) {
            if (std::find(desktops.begin(), desktops.end(), listed) != desktops.end()) return true;
        }
        return false;
    };
    if (keys.count("OnlyShowIn") != 0 && !names("OnlyShowIn")) return false;
    if (keys.count("NotShowIn") != 0 && names("NotShowIn")) return false;
    return true;
}

std::vector<std::string> ConfigFolders() {
    std::vector<std::string> folders;
    const std::string configHome = XdgHome("XDG_CONFIG_HOME", ".config");
    if (!configHome.empty()) folders.push_back(configHome);
    std::string dirs = Env("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    for (const std::string& dir : SplitList(dirs, ':')) {
        if (dir.front() == '/') folders.push_back(dir);
    }
    return folders;
}

// The desktop file ids that mimeapps.list names as the default mailto: handler,
// in the order the lists are read: the user's config, the system's config, then
// the data folders' applications folders, each with the desktop's own list
// ("<desktop>-mimeapps.list") before the shared one.
std::vector<std::string> DefaultMailtoIds() {
    std::vector<fs::path> lists;
    auto add = [&](const fs::path& folder) {
        for (const std::string& desktop : CurrentDesktops())
            lists.push_back(folder / (Lower(desktop) + "-mimeapps.list"));
        lists.push_back(folder / "mimeapps.list");
    };
    for (const std::string& folder : ConfigFolders()) add(folder);
    for (const std::string& folder : DataFolders()) {
        add(fs::path(folder) / "applications");
        lists.push_back(fs::path(folder) / "applications" / "defaults.list");
    }

    std::vector<std::string> ids;
    for (const fs::path& list : lists) {
        std::ifstream in(list, std::ios::binary);
        if (!in) continue;
        std::string line;
        bool inDefaults = false;
        while (std::getline(in, line)) {
            const std::string trimmed = Trim(line);
            if (trimmed.empty() || trimmed.front() == '#') continue;
            if (trimmed.front() == '[') {
                inDefaults = trimmed == "[Default Applications]";
                continue;
            }
            const auto eq = trimmed.find('=');
            if (!inDefaults || eq == std::string::npos) continue;
            if (Lower(Trim(trimmed.substr(0, eq))) != "x-scheme-handler/mailto") continue;
            for (const std::string& id : SplitList(trimmed.substr(eq + 1), ';')) ids.push_back(id);
        }
    }
    return ids;
}

// The installed mail programs: the default one first, then the others sorted
// by name (then by desktop file id) so that the list does not depend on the
// order of folder listings. An id found in an earlier data folder hides the
// same id in later ones, as the desktop does; the first entry of a name wins.
std::vector<MailProgram> MailPrograms() {
    std::map<std::string, fs::path> byId;
    for (const std::string& folder : DataFolders()) {
        const fs::path applications = fs::path(folder) / "applications";
        std::error_code error;
        if (!fs::is_directory(applications, error)) continue;
        std::map<std::string, fs::path> found;
        fs::recursive_directory_iterator it(applications,
                                            fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
            std::string id = fs::relative(path, applications, error).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            found.emplace(id, path);
        }
        for (auto& [id, path] : found) byId.emplace(id, path);
    }

    // Whatever mimeapps.list names as the default need not list the type itself,
    // as for xdg-mime; everything else must.
    const std::vector<std::string> defaults = DefaultMailtoIds();
    std::vector<std::pair<std::string, MailProgram>> programs;  // sort key, program
    for (const auto& [id, path] : byId) {
        const auto keys = ReadDesktopEntry(path);
        if (Get(keys, "Type") != "Application" || !ShownHere(keys)) continue;
        const bool handles = HandlesMailto(Get(keys, "MimeType"));
        if (!handles && std::find(defaults.begin(), defaults.end(), id) == defaults.end()) continue;
        const std::string tryExec = Unescape(Get(keys, "TryExec"));
        if (!tryExec.empty() && !TryExecFound(tryExec)) continue;
        std::string name = Unescape(Get(keys, "Name"));
        DesktopExec::EntryFields fields{name, Unescape(Get(keys, "Icon")), path.string()};
        // A key name cannot hold the path separator.
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::string command = DesktopExec::CommandLine(Get(keys, "Exec"), fields);
        if (name.empty() || command.empty()) continue;
        programs.push_back({Lower(name) + '\0' + name + '\0' + id, {name, command, id, handles}});
    }
    std::sort(programs.begin(), programs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // The first id of the lists that names a program offered here is the default.
    for (const std::string& id : defaults) {
        auto it = std::find_if(programs.begin(), programs.end(),
                               [&](const auto& entry) { return entry.second.id == id; });
        if (it == programs.end()) continue;
        std::rotate(programs.begin(), it, it + 1);
        programs.front().second.handlesMailto = true;
        break;
    }
    std::erase_if(programs, [](const auto& entry) { return !entry.second.handlesMailto; });

    std::vector<MailProgram> result;
    for (auto& [sortKey, program] : programs) {
        const bool taken = std::any_of(result.begin(), result.end(), [&](const MailProgram& p) {
            return SameName(p.name, program.name);
        });
        if (!taken) result.push_back(std::move(program));
    }
    return result;
}

// The name of the default mail program (first in MailPrograms) when mimeapps.list names one.
std::string DefaultMailProgramName() {
    const std::vector<std::string> defaults = DefaultMailtoIds();
    const std::vector<MailProgram> programs = MailPrograms();
    if (programs.empty()) return {};
    const bool isDefault =
        std::find(defaults.begin(), defaults.end(), programs.front().id) != defaults.end();
    return isDefault ? programs.front().name : std::string();
}

std::optional<MailProgram> FindMailProgram(const std::string& name) {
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
    // An entry the user switched off: removed by the desktop's own settings
    // (Hidden) or switched off in GNOME's list of start-up programs.
    if (IsTrue(keys, "Hidden") || Get(keys, "X-GNOME-Autostart-enabled") == "false" ||
        keys.count("Exec") == 0) {
        return std::nullopt;
    }
    const auto arguments = DesktopExec::Split(Get(keys, "Exec"));
    if (!arguments || arguments->empty()) return std::string();
    std::string program;
    const std::string& first = arguments->front();
    for (std::size_t i = 0; i < first.size(); ++i) {
        program += first[i];
        if (first[i] == '%' && i + 1 < first.size() && first[i + 1] == '%') ++i;
    }
    return program;
}

// The autostart entry that starts `program` and is switched on. An entry
// that is there keeps its lines (the user's keys, comments, translations and
// other groups); only Exec is set and what switched it off goes.
std::string AutostartText(const std::string& existing, const std::string& program) {
    const std::string exec = "Exec=" + DesktopExec::ForProgram(program);
    if (existing.empty()) {
        return "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Ombrel\n"
               "Comment=Mail checker in the system tray\n" +
               exec +
               "\n"
               "Terminal=false\n";
    }
    std::vector<std::string> lines;
    std::stringstream in(existing);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    auto keyOf = [](const std::string& text) {
        const auto eq = text.find('=');
        return eq == std::string::npos ? std::string() : Trim(text.substr(0, eq));
    };
    std::vector<std::string> out;
    bool inGroup = false, sawGroup = false, wroteExec = false, sawType = false;
    auto closeGroup = [&] {
        if (!inGroup) return;
        // The missing keys go at the end of the group, before any blank lines.
        std::size_t at = out.size();
        while (at > 0 && Trim(out[at - 1]).empty()) --at;
        std::vector<std::string> missing;
        if (!sawType) missing.push_back("Type=Application");
        if (!wroteExec) missing.push_back(exec);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), missing.begin(), missing.end());
    };
    for (const std::string& text : lines) {
        const std::string trimmed = Trim(text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            closeGroup();
            inGroup = trimmed == "[Desktop Entry]" && !sawGroup;
            sawGroup = sawGroup || inGroup;
            out.push_back(text);
            continue;
        }
        if (inGroup && !trimmed.empty() && trimmed.front() != '#') {
            const std::string key = keyOf(trimmed);
            if (key == "Hidden") continue;
            if (key == "X-GNOME-Autostart-enabled") {
                out.push_back("X-GNOME-Autostart-enabled=true");
                continue;
            }
            if (key == "Exec") {
                if (!wroteExec) out.push_back(exec);
                wroteExec = true;
                continue;
            }
            if (key == "Type") sawType = true;
        }
        out.push_back(text);
    }
    closeGroup();
    std::string text;
    if (!sawGroup) text = "[Desktop Entry]\nType=Application\nName=Ombrel\n" + exec + "\n";
    for (const std::string& kept : out) text += kept + "\n";
    return text;
}

long WriteAutostartProgram(const std::string& program) {
    const std::string file = DesktopRegistry::AutostartFile();
    if (file.empty()) return kRegAccessDenied;
    std::error_code error;
    const fs::path path(file);
    fs::create_directories(path.parent_path(), error);
    std::string existing;
    if (fs::is_regular_file(path, error)) {
        std::ifstream in(path, std::ios::binary);
        existing.assign(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << AutostartText(existing, program);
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
    if (parts.size() > 7) return located;
    for (std::size_t i = 4; i < parts.size(); ++i) {
        if (!SameName(parts[i], kNames[i - 3])) return located;
    }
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
        default:
            return {};
    }
}

std::optional<RegValue> DesktopRegistry::GetValue(RegRoot root, const std::string& path,
                                                  const std::string& name) {
    for (RegValue& value : Values(root, path)) {
        if (SameName(value.name, name)) return std::move(value);
    }
    return std::nullopt;
}

std::vector<RegValue> DesktopRegistry::Values(RegRoot root, const std::string& path) {
    const Located located = Locate(root, path);
    if (located.place == Place::OpenCommand) {
        return {RegValue{"", RegType::Sz, located.command}};
    } else if (located.place == Place::MailClients) {
        if (std::string name = DefaultMailProgramName(); !name.empty())
            return {RegValue{"", RegType::Sz, std::move(name)}};
    } else if (located.place == Place::Run) {
        if (auto program = ReadAutostartProgram())
            return {RegValue{kRunValue, RegType::Sz, *program}};
    }
    return {};
}

long DesktopRegistry::SetValue(RegRoot root, const std::string& path, const RegValue& value) {
    const Located located = Locate(root, path);
    if (located.place == Place::None) return kRegFileNotFound;
    // Only the Run value can be written; the rest mirrors files owned by others.
    if (located.place != Place::Run || !SameName(value.name, kRunValue) ||
        value.type != RegType::Sz) {
        return kRegAccessDenied;
    }
    return WriteAutostartProgram(value.data);
}

long DesktopRegistry::DeleteValue(RegRoot root, const std::string& path, const std::string& name) {
    const Located located = Locate(root, path);
    if (located.place == Place::None) return kRegFileNotFound;
    if (located.place == Place::Run && SameName(name, kRunValue)) {
        const std::string file = AutostartFile();
        std::error_code error;
        if (file.empty() || !fs::is_regular_file(file, error)) return kRegFileNotFound;
        return fs::remove(file, error) ? kRegSuccess : kRegAccessDenied;
    }
    return GetValue(root, path, name) ? kRegAccessDenied : kRegFileNotFound;
}

long DesktopRegistry::DeleteKey(RegRoot root, const std::string& path) {
    return KeyExists(root, path) ? kRegAccessDenied : kRegFileNotFound;
}

// ---------------------------------------------------------------------------

namespace DesktopExec {

namespace {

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
    const std::string text = Unescape(fileValue);
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            inArgument = true;
            for (++i;; ++i) {
                if (i >= text.size()) return std::nullopt;  // no closing quote
                if (text[i] == '"') break;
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
    const bool plain =
        !argument.empty() && std::none_of(argument.begin(), argument.end(), IsReserved);
    if (plain) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string ForProgram(const std::string& program) {
    std::string value;
    for (char c : QuoteArgument(program)) {
        value += c;
        if (c == '%') value += '%';
    }
    return EscapeString(value);
}

std::string CommandLine(const std::string& fileValue, const EntryFields& fields) {
    const auto arguments = Split(fileValue);
    if (!arguments) return {};
    // A literal "%" stays doubled: the shell's opener reads the line with the same rules.
    auto literal = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c;
            if (c == '%') out += '%';
        }
        return out;
    };
    std::vector<std::string> out;
    for (const std::string& argument : *arguments) {
        if (argument == "%i") {
            if (!fields.icon.empty()) {
                out.push_back("--icon");
                out.push_back(literal(fields.icon));
            }
            continue;
        }
        if (argument.size() == 2 && argument[0] == '%' && IsFieldCode(argument[1])) {
            if (argument[1] == 'c') out.push_back(literal(fields.name));
            if (argument[1] == 'k') out.push_back(literal(fields.path));
            continue;  // the file and address codes: the program starts without one
        }
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%' || i + 1 == argument.size()) {
                plain += argument[i];
                continue;
            }
            const char code = argument[++i];
            if (code == '%') {
                plain += "%%";
            } else if (code == 'c') {
                plain += literal(fields.name);
            } else if (code == 'k') {
                plain += literal(fields.path);
            }  // any other field code inside an argument goes
        }
        out.push_back(std::move(plain));
    }
    std::string command;
    for (const std::string& argument : out) {
        if (!command.empty()) command += ' ';
        command += QuoteArgument(argument);
    }
    return command;
}

}  // namespace DesktopExec
