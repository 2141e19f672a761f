#include "platform/desktop/MailPrograms.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/AsciiCase.h"
#include "core/MRegistry.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/XdgFolders.h"

namespace fs = std::filesystem;
using DesktopEntry::Get;
using DesktopEntry::SplitList;
using DesktopEntry::Trim;
using DesktopEntry::Unescape;
using MRegistry::SameName;

namespace MailPrograms {

namespace {

bool HandlesMailto(const std::string& mimeTypes) {
    std::string item;
    for (std::size_t i = 0; i <= mimeTypes.size(); ++i) {
        if (i == mimeTypes.size() || mimeTypes[i] == ';') {
            if (AsciiLower(Trim(item)) == "x-scheme-handler/mailto") return true;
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
    const char* path = std::getenv("PATH");
    std::stringstream stream(path == nullptr ? "" : path);
    std::string dir;
    while (std::getline(stream, dir, ':')) {
        if (!dir.empty() && IsExecutableFile(dir + "/" + program)) return true;
    }
    return false;
}

// The desktop file ids that mimeapps.list names as the default mailto: handler,
// in the order the lists are read: the user's config, the system's config, then
// the data folders' applications folders, each with the desktop's own list
// ("<desktop>-mimeapps.list") before the shared one.
std::vector<std::string> DefaultMailtoIds() {
    std::vector<fs::path> lists;
    auto add = [&](const fs::path& folder) {
        for (const std::string& desktop : XdgFolders::CurrentDesktops())
            lists.push_back(folder / (AsciiLower(desktop) + "-mimeapps.list"));
        lists.push_back(folder / "mimeapps.list");
    };
    for (const std::string& folder : XdgFolders::ConfigFolders()) add(folder);
    for (const std::string& folder : XdgFolders::DataFolders()) {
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
            if (AsciiLower(Trim(trimmed.substr(0, eq))) != "x-scheme-handler/mailto") continue;
            for (const std::string& id : SplitList(trimmed.substr(eq + 1), ';')) ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace

// The installed mail programs: the default one first, then the others sorted
// by name (then by desktop file id) so that the list does not depend on the
// order of folder listings. An id found in an earlier data folder hides the
// same id in later ones, as the desktop does; the first entry of a name wins.
std::vector<MailProgram> Installed() {
    std::map<std::string, fs::path> byId;
    for (const std::string& folder : XdgFolders::DataFolders()) {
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
    const std::vector<std::string> desktops = XdgFolders::CurrentDesktops();
    std::vector<std::pair<std::string, MailProgram>> programs;  // sort key, program
    for (const auto& [id, path] : byId) {
        const auto keys = DesktopEntry::Read(path);
        if (Get(keys, "Type") != "Application" || !DesktopEntry::ShownIn(keys, desktops))
            continue;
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
        programs.push_back(
            {AsciiLower(name) + '\0' + name + '\0' + id, {name, command, id, handles}});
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

std::string DefaultName() {
    const std::vector<std::string> defaults = DefaultMailtoIds();
    const std::vector<MailProgram> programs = Installed();
    if (programs.empty()) return {};
    const bool isDefault =
        std::find(defaults.begin(), defaults.end(), programs.front().id) != defaults.end();
    return isDefault ? programs.front().name : std::string();
}

std::optional<MailProgram> Find(const std::string& name) {
    for (MailProgram& program : Installed()) {
        if (SameName(program.name, name)) return std::move(program);
    }
    return std::nullopt;
}

}  // namespace MailPrograms
