#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Keyring;
class RegistryBackend;

// Buttons, icon and default button of a standard message box.
enum class MsgButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Warning, Question, Critical };
enum class MsgResult { OK, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string title;
    MsgButtons buttons = MsgButtons::OK;
    MsgIcon icon = MsgIcon::None;
    MsgResult defaultButton = MsgResult::OK;
};

// A one-shot or repeating timer that fires on the user-interface thread while
// events are processed. Destroying it stops it; Start restarts it. It does not
// fire again while its own callback runs, also when that callback waits in a
// nested event loop: work that may wait belongs outside the callback.
class PlatformTimer {
public:
    PlatformTimer() = default;
    PlatformTimer(const PlatformTimer&) = delete;
    PlatformTimer& operator=(const PlatformTimer&) = delete;
    virtual ~PlatformTimer() = default;

    // Fires `callback` after `ms` milliseconds (again every `ms` when repeating).
    virtual void Start(int ms, bool repeating, std::function<void()> callback) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// The services that the standard-C++ layers need from the desktop. app/
// installs the Qt implementation once; tests install a fake through
// PlatformGuard. Every method is called on the user-interface thread.
class Platform {
public:
    Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    virtual ~Platform() = default;

    // Current local date-time: days since the zero date, time of day as fraction.
    virtual double Now() = 0;
    // A steady millisecond counter (only differences mean anything).
    virtual std::int64_t TickCount() = 0;
    // A millisecond counter that goes on counting while the machine is
    // suspended, and that a change of the wall clock or the time zone does not
    // move (only differences mean anything).
    virtual std::int64_t BootTimeMs() = 0;
    // A new timer, owned by the caller.
    virtual std::unique_ptr<PlatformTimer> CreateTimer() = 0;
    // Processes pending events once, waiting at most `maxWaitMs` for one to come.
    virtual void ProcessEvents(int maxWaitMs) = 0;

    // Folder that holds the running executable, without a trailing separator.
    virtual std::string ExecutableFolder() = 0;
    // Full path of the running executable.
    virtual std::string ExecutablePath() = 0;
    // Value of an environment variable; empty when unset.
    virtual std::string Environment(const std::string& name) = 0;

    // Takes the per-user single-instance lock; false when another instance holds it.
    // A lock left by a crashed run does not count.
    virtual bool AcquireSingleInstance() = 0;

    // Opens a file, program or address with its handler; above 32 means success.
    virtual long ShellOpen(const std::string& target, const std::string& verb) = 0;

    // Shows a modal message box and returns the button pressed.
    virtual MsgResult MessageBox(const MessageBoxRequest& request) = 0;

    // The registry backend; owned by the platform, never null.
    virtual RegistryBackend& Registry() = 0;

    // The desktop keyring for account passwords; owned by the platform.
    virtual Keyring& PasswordKeyring() = 0;

    // Shows the bug report window modally with the report text; returns when it closes.
    virtual void ReportBug(const std::string& report) = 0;

    // Loads the main window without showing it (fills the list, puts up the tray icon,
    // starts the check timer).
    virtual void LoadMainWindow() = 0;
    // Shows the loaded main window.
    virtual void ShowMainWindow() = 0;
    // Unloads every loaded window, the main window included (removes the tray icon).
    virtual void CloseAllWindows() = 0;
    // Ends the process at once, from any depth of nested event loops.
    virtual void EndProcess() = 0;
};

// The installed platform. Installing is done once by app/, or by a PlatformGuard.
Platform& GetPlatform();
bool HasPlatform();

// Installs a platform for its lifetime and restores the previous one after.
class PlatformGuard final {
public:
    explicit PlatformGuard(Platform& platform);
    PlatformGuard(const PlatformGuard&) = delete;
    PlatformGuard& operator=(const PlatformGuard&) = delete;
    ~PlatformGuard();

private:
    Platform* m_previous;
};
