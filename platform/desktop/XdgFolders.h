#pragma once

#include <string>
#include <vector>

// The XDG base folders and the session's desktops, from the environment at
// the time of the call. A folder variable counts only when it holds an
// absolute path.
namespace XdgFolders {

// $XDG_CONFIG_HOME, else ~/.config; empty without a home folder.
std::string ConfigHome();
// Where data files are looked for, in order: $XDG_DATA_HOME (else
// ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share/ and /usr/share/).
std::vector<std::string> DataFolders();
// Where config files are looked for, in order: the config home, then
// $XDG_CONFIG_DIRS (else /etc/xdg).
std::vector<std::string> ConfigFolders();
// The desktops the session names, as $XDG_CURRENT_DESKTOP lists them.
std::vector<std::string> CurrentDesktops();

}  // namespace XdgFolders
