#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/MainWindowHost.h"
#include "core/DesktopPlatform.h"
#include "core/RegistryBackend.h"
#include "platform/desktop/DesktopShell.h"
#include "platform/desktop/InstanceActivation.h"
#include "platform/core/QtCorePlatform.h"
#include "platform/desktop/SingleInstance.h"

// The tray program's platform on Qt: the core services (QtCorePlatform) and
// the desktop's. app/main.cpp makes one after the QApplication and installs it
// with a PlatformGuard.
class QtPlatform final : public QtCorePlatform, public DesktopPlatform {
public:
    QtPlatform();
    ~QtPlatform() override;

    // --- seams for the other layers --------------------------------------------
    // The windows behind LoadMainWindow/ShowMainWindow/CloseAllWindows; without
    // one (tests of the other services) there is no main window to load or show.
    void SetMainWindowHost(std::unique_ptr<MainWindowHost> host) { m_host = std::move(host); }
    // The bug report window (shown modally, returns when closed); a plain message
    // box with the report until one is set.
    void SetBugReportWindow(std::function<void(const std::string& report)> reportBug);
    // The registry behind MRegistry; until one is set, a registry in which no key exists.
    void SetRegistryBackend(std::unique_ptr<RegistryBackend> backend);
    // Where the single-instance lock lives (tests); the user's runtime folder by
    // default. A later start rings at the socket beside it (ActivationSocketPath).
    void SetInstanceLockPath(const QString& path) { m_lockPath = path; }
    // How the shell opens things (tests use their own opener program).
    void SetShell(DesktopShell shell) { m_shell = std::move(shell); }
    // What EndProcess does after flushing output; ends the process by default.
    void SetEndProcess(std::function<void()> endProcess) { m_endProcess = std::move(endProcess); }

    // --- DesktopPlatform (the core services come from QtCorePlatform) ----------
    bool AcquireSingleInstance() override;
    long ShellOpen(const std::string& target, const std::string& verb) override;
    MessageBoxResult MessageBox(const MessageBoxRequest& request) override;
    RegistryBackend& Registry() override;
    void ReportBug(const std::string& report) override;
    void LoadMainWindow() override;
    void ShowMainWindow() override;
    void CloseAllWindows() override;
    // Ends the process at once (exit code 0), however deep in nested event loops:
    // the files were saved by the exit before this is called.
    void EndProcess() override;

private:
    std::unique_ptr<MainWindowHost> m_host;
    std::function<void(const std::string&)> m_reportBug;
    std::unique_ptr<RegistryBackend> m_registry;
    SingleInstanceLock m_lock;
    QString m_lockPath;
    InstanceActivationServer m_activation;  // a later start's ring, while the lock is held
    DesktopShell m_shell;
    std::function<void()> m_endProcess;
};

// A registry in which no key exists: reads find nothing, writes are refused as
// for a missing key. Stands in until the desktop registry backend is set.
class NullRegistryBackend final : public RegistryBackend {
public:
    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeys(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    std::vector<RegValue> Values(RegRoot root, const std::string& path) override;
    long SetValue(RegRoot root, const std::string& path, const RegValue& value) override;
    long DeleteValue(RegRoot root, const std::string& path, const std::string& name) override;
    long DeleteKey(RegRoot root, const std::string& path) override;
};
