#pragma once

#include <memory>
#include <string>

#include "core/MemoryRegistry.h"
#include "core/Platform.h"
#include "platform/core/QtCorePlatform.h"

// The few desktop services a terminal command needs, on Qt's core event loop
// (clock, timers, waiting for events, folders and environment come from
// QtCorePlatform). It shows no window and takes no single-instance lock (it
// never runs beside the tray program's state); messages go to standard error.
class CheckPlatform final : public QtCorePlatform {
public:
    CheckPlatform();
    ~CheckPlatform() override;

    // Where the data folder rule looks first (the executable's folder by default).
    void SetExecutableFolder(const std::string& folder) { m_executableFolder = folder; }

    std::string ExecutableFolder() override;
    bool AcquireSingleInstance() override;
    long ShellOpen(const std::string& target, const std::string& verb) override;
    MsgResult MessageBox(const MessageBoxRequest& request) override;
    RegistryBackend& Registry() override;
    void ReportBug(const std::string& report) override;
    void LoadMainWindow() override;
    void ShowMainWindow() override;
    void CloseAllWindows() override;
    void EndProcess() override;

private:
    std::string m_executableFolder;
    MemoryRegistry m_registry;
};
