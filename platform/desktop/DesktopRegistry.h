#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/RegistryBackend.h"

// The registry places the program uses, each read from (and the Run value
// written to) the desktop's own files:
//  - "SOFTWARE\Clients\Mail\" has one subkey per installed mail program
//    (platform/desktop/MailPrograms.h), named by the entry's Name; its
//    "\shell\open\command" default value is the entry's Exec line with its
//    field codes carried out. The default mail program of mimeapps.list comes
//    first and is the key's default value, as the registry names the default
//    mail program; the others follow by name.
//  - the Run value "Ombrel" under "SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
//    is the autostart entry (platform/desktop/Autostart.h): reading gives the
//    program path of its Exec line (nothing when the entry is switched off),
//    writing makes the entry start that path and switches it on, keeping the
//    keys the user added; deleting removes it.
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
};
