#pragma once

#include <string>

#include "platform/core/QtCorePlatform.h"

// The terminal command's platform: the core services on Qt's core event loop
// (QtCorePlatform), with a data folder rule that can start from another folder.
// It has no desktop services (core/DesktopPlatform.h): it shows no window,
// takes no single-instance lock (it never runs beside the tray program's
// state) and reads no registry; the few texts the core would show in a message
// box go to standard error.
class CheckPlatform final : public QtCorePlatform {
public:
    CheckPlatform();
    ~CheckPlatform() override;

    // Where the data folder rule looks first (the executable's folder by default).
    void SetExecutableFolder(const std::string& folder) { m_executableFolder = folder; }

    std::string ExecutableFolder() override;

private:
    std::string m_executableFolder;
};
