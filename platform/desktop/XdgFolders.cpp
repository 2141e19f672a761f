/*
 * Builds ordered folder lists from environment variables, the user's own folder first and the
 * system folders after it. XdgHome settles the user's folder, and the list functions then split
 * the colon-separated variable and keep its absolute entries. No folder is checked for existence,
 * so callers may get paths that are not there.
 */
#include "platform/desktop/XdgFolders.h"

#include <cstdlib>
#include <sstream>

#include "platform/desktop/DesktopEntry.h"

namespace XdgFolders {

namespace {

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// A relative value is passed over like an unset one: XDG_CONFIG_HOME=conf with HOME=/home/me gives
// /home/me/.config.
std::string XdgHome(const char* variable, const char* fallbackBelowHome) {
    const std::string value = EnvironmentValue(variable);
    if (!value.empty() && value.front() == '/') return value;
    const std::string home = EnvironmentValue("HOME");
    if (home.empty()) return {};
    return home + "/" + fallbackBelowHome;
}

}  // namespace

std::string ConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }

std::vector<std::string> DataFolders() {
    std::vector<std::string> folders;
    const std::string dataHome = XdgHome("XDG_DATA_HOME", ".local/share");
    if (!dataHome.empty()) folders.push_back(dataHome);
    std::string dirs = EnvironmentValue("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
    std::stringstream stream(dirs);
    std::string dir;
    while (std::getline(stream, dir, ':')) {
        // Empty and relative entries are skipped: /a::b:/c adds /a and /c. The defaults above
        // stand in only for an unset or empty variable, not for a list with no usable entry.
        if (!dir.empty() && dir.front() == '/') folders.push_back(dir);
    }
    return folders;
}

std::vector<std::string> ConfigFolders() {
    std::vector<std::string> folders;
    const std::string configHome = ConfigHome();
    if (!configHome.empty()) folders.push_back(configHome);
    std::string dirs = EnvironmentValue("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    for (const std::string& dir : DesktopEntry::SplitList(dirs, ':')) {
        if (dir.front() == '/') folders.push_back(dir);
    }
    return folders;
}

std::vector<std::string> CurrentDesktops() {
    return DesktopEntry::SplitList(EnvironmentValue("XDG_CURRENT_DESKTOP"), ':');
}

}  // namespace XdgFolders
