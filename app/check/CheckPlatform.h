#pragma once

#include <memory>
#include <string>

#include "core/MemoryRegistry.h"
#include "core/Platform.h"

// The few desktop services a terminal command needs, on Qt's core event loop:
// clock, timers, waiting for events, folders and environment. It shows no
// window and takes no single-instance lock (it never runs beside the tray
// program's state); messages go to standard error.
class CheckPlatform final : public Platform {
public:
    CheckPlatform();
    ~CheckPlatform() override;

    // Where the data folder rule looks first (the executable's folder by default).
    void SetExecutableFolder(const std::string& folder) { m_executableFolder = folder; }

    double Now() override;
    std::int64_t TickCount() override;
    std::unique_ptr<PlatformTimer> CreateTimer() override;
    void ProcessEvents(int maxWaitMs) override;
    std::string ExecutableFolder() override;
    std::string ExecutablePath() override;
    std::string Environment(const std::string& name) override;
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
