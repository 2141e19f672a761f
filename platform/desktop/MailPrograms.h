#pragma once

#include <optional>
#include <string>
#include <vector>

// A mail program installed here, from its desktop entry.
struct MailProgram {
    std::string name;     // the entry's Name
    std::string command;  // its Exec line with the field codes carried out
    std::string id;       // its desktop file id
    bool handlesMailto = true;  // says so itself (else only named as the default)
};

// The installed mail programs: the desktop entries that handle mailto: links
// and that the current desktop shows (DesktopEntry::ShownIn against
// $XDG_CURRENT_DESKTOP), whose TryExec program is there. The default mail
// program of mimeapps.list (as xdg-mime reads it) comes first; the others
// follow by name. Nothing is cached: each call looks at the files afresh.
namespace MailPrograms {

// Every one, the default first; one a name (the first of the order wins).
std::vector<MailProgram> Installed();
// The name of the default one when mimeapps.list names one that is installed.
std::string DefaultName();
// The one of that name, compared without regard to ASCII case.
std::optional<MailProgram> Find(const std::string& name);

}  // namespace MailPrograms
