#pragma once

#include <string>

#include "core/Platform.h"

class RegistryBackend;

// Buttons, icon and default button of a standard message box.
enum class MessageBoxButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class MessageBoxIcon { None, Information, Warning, Question, Critical };
enum class MessageBoxResult { OK, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string title;
    MessageBoxButtons buttons = MessageBoxButtons::OK;
    MessageBoxIcon icon = MessageBoxIcon::None;
    MessageBoxResult defaultButton = MessageBoxResult::OK;
};

// The services that only the tray program needs from the desktop, beside the
// core's (core/Platform.h): the single-instance lock, the shell, message boxes,
// the registry, the windows and the end of the process. The tray program's
// platform implements both; the terminal checker's only the core's, so none of
// these is installed there (HasDesktopPlatform). A PlatformGuard installs them
// with the core services of the same object. Every method is called on the
// user-interface thread.
class DesktopPlatform {
public:
    DesktopPlatform() = default;
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;
    virtual ~DesktopPlatform() = default;

    // Takes the per-user single-instance lock; false when another instance holds it.
    // A lock left by a crashed run does not count.
    virtual bool AcquireSingleInstance() = 0;

    // Opens a file, program or address with its handler; above 32 means success.
    virtual long ShellOpen(const std::string& target, const std::string& verb) = 0;

    // Shows a modal message box and returns the button pressed.
    virtual MessageBoxResult MessageBox(const MessageBoxRequest& request) = 0;

    // The registry backend; owned by the platform, never null.
    virtual RegistryBackend& Registry() = 0;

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

// For the standard-C++ code that both programs run: a message box on the
// desktop; in a program without one (the terminal checker), its text on
// standard error, answered with its default button.
MessageBoxResult ShowMessageBox(const MessageBoxRequest& request);
