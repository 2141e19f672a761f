// The XDG base folders: a variable counts only with an absolute path, the
// defaults stand in for what is unset, a session without a home has no home folders.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/XdgFolders.h"
#include "support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;
using TestSupport::EnvGuard;
using Value = std::optional<std::string>;

// ConfigHome is also the first entry of ConfigFolders. Without a home it is the empty string, and
// the list then starts with the system's folders instead of an empty entry.
TEST(XdgFolders, FoldersFromTheEnvironment) {
    // {} leaves a variable unset and "" sets it to nothing; both lead to the defaults. In
    // "/etc/a::rel:/etc/b" the empty and the relative piece drop out, which leaves /etc/a and
    // /etc/b.
    const struct {
        const char* what;
        Value home, configHome, configDirs, dataHome, dataDirs;
        std::string wantConfigHome;
        Strings wantConfig, wantData;
    } table[] = {
        {"all unset but the home", "/home/u", {}, {}, {}, {},
         "/home/u/.config", {"/home/u/.config", "/etc/xdg"},
         {"/home/u/.local/share", "/usr/local/share/", "/usr/share/"}},
        {"absolute values", "/home/u", "/cfg", "/etc/a:/etc/b", "/data", "/opt/share",
         "/cfg", {"/cfg", "/etc/a", "/etc/b"}, {"/data", "/opt/share"}},
        {"relative values and empty list items are left out", "/home/u", "cfg",
         "/etc/a::rel:/etc/b", "data", "/a::rel:/b",
         "/home/u/.config", {"/home/u/.config", "/etc/a", "/etc/b"},
         {"/home/u/.local/share", "/a", "/b"}},
        {"empty values count as unset", "/home/u", "", "", "", "",
         "/home/u/.config", {"/home/u/.config", "/etc/xdg"},
         {"/home/u/.local/share", "/usr/local/share/", "/usr/share/"}},
        {"no home: only the absolute values and the system's", {}, {}, {}, {}, {},
         "", {"/etc/xdg"}, {"/usr/local/share/", "/usr/share/"}},
    };
    for (const auto& row : table) {
        // All five variables are set or unset for each row, so nothing from the machine's own
        // environment gets in, and the guards end with the row.
        EnvGuard home("HOME", row.home), configHome("XDG_CONFIG_HOME", row.configHome),
            configDirs("XDG_CONFIG_DIRS", row.configDirs), dataHome("XDG_DATA_HOME", row.dataHome),
            dataDirs("XDG_DATA_DIRS", row.dataDirs);
        EXPECT_EQ(XdgFolders::ConfigHome(), row.wantConfigHome) << row.what;
        EXPECT_EQ(XdgFolders::ConfigFolders(), row.wantConfig) << row.what;
        EXPECT_EQ(XdgFolders::DataFolders(), row.wantData) << row.what;
    }
}

// The value is split at the colons and empty pieces are dropped: "KDE::" gives just KDE, while an
// unset and an empty variable both give an empty list.
TEST(XdgFolders, TheSessionsDesktopsInTheirOrder) {
    const struct {
        Value variable;
        Strings want;
    } table[] = {
        {{}, {}},
        {"", {}},
        {"GNOME", {"GNOME"}},
        {"ubuntu:GNOME", {"ubuntu", "GNOME"}},
        {"KDE::", {"KDE"}},
    };
    for (const auto& row : table) {
        EnvGuard desktop("XDG_CURRENT_DESKTOP", row.variable);
        EXPECT_EQ(XdgFolders::CurrentDesktops(), row.want) << row.variable.value_or("(unset)");
    }
}

}  // namespace
