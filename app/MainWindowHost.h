#pragma once

#include <string>

// The windows behind the platform's window services: the main window and the
// windows it opens (app/MainWindows.cpp), or a recording one in tests.
class MainWindowHost {
public:
    MainWindowHost() = default;
    MainWindowHost(const MainWindowHost&) = delete;
    MainWindowHost& operator=(const MainWindowHost&) = delete;
    virtual ~MainWindowHost() = default;

    // Loads the main window without showing it (its list, tray icon and timer start).
    virtual void LoadMainWindow() = 0;
    // Shows the loaded main window.
    virtual void ShowMainWindow() = 0;
    // Another start of the program asked for it: brings the program's window
    // forward, shown even when it was hidden in the tray or minimised. Nothing
    // before the main window is loaded (a start-up message box is in front).
    virtual void ActivateMainWindow() = 0;
    // Unloads every window the host loaded, the main window last or first as it
    // needs; none may ask or refuse. The tray icon goes with the main window.
    virtual void CloseAllWindows() = 0;
};
