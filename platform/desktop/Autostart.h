#pragma once

#include <optional>
#include <string>

// The program's autostart entry, $XDG_CONFIG_HOME/autostart/ombrel.desktop,
// from the environment at the time of the call.
namespace Autostart {

// The entry's file; empty without a config folder.
std::string File();
// The program path of its Exec line; nothing when there is no entry or the
// user switched it off (Hidden=true, X-GNOME-Autostart-enabled=false) or it
// has no Exec line; empty when that line is broken.
std::optional<std::string> Program();
// Makes the entry start `program` and switches it on, keeping the lines the
// user added; false when it cannot be written.
bool Write(const std::string& program);
// Removes the entry: nothing when there is none, else whether it went.
std::optional<bool> Remove();

}  // namespace Autostart
