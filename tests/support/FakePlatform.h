#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/DesktopPlatform.h"
#include "support/FakeKeyring.h"

namespace TestSupport {

// The core services for tests: a clock the test sets or advances (timers fire
// as it passes their due time), events, files and environment, a keyring, and
// the addresses opened. Alone it stands for a program without a desktop (the
// terminal checker's platform).
class FakeCorePlatform : public Platform {
public:
    FakeCorePlatform();
    ~FakeCorePlatform() override;

    // --- clock -------------------------------------------------------------
    double now = 45000.5;          // a date-time value (days); 12:00:00 of some day
    std::int64_t tick = 1'000'000; // steady milliseconds
    // How long the machine was suspended: the boot-time clock is tick plus this.
    std::int64_t suspendedMs = 0;
    // Moves both clocks forward and fires the timers that fall due, in due order.
    void AdvanceMs(std::int64_t ms);
    // Sets the date-time clock to a time of day (keeps the date part).
    void SetTimeOfDay(int hours, int minutes, int seconds);

    // --- ProcessEvents -------------------------------------------------------
    // Called on every ProcessEvents; by default it advances the clocks by the
    // wait (so loops that wait for time make progress).
    std::function<void(int maxWaitMs)> onProcessEvents;
    int processEventsCalls = 0;

    // --- files and environment -----------------------------------------------
    std::string executableFolder = "/nonexistent";
    std::string executablePath = "/nonexistent/ombrel";
    std::map<std::string, std::string> environment;

    // --- keyring -------------------------------------------------------------------
    // Its waiting requests are answered, one per call, by ProcessEvents.
    FakeKeyring keyring;

    // --- addresses -------------------------------------------------------------------
    std::vector<std::string> openedAddresses;
    bool openAddressResult = true;
    // When set, opens the address (a browser of the test's own) and gives the result.
    std::function<bool(const std::string& address)> onOpenAddress;

    // Platform
    double Now() override;
    std::int64_t TickCount() override;
    std::int64_t BootTimeMs() override;
    std::unique_ptr<PlatformTimer> CreateTimer() override;
    void ProcessEvents(int maxWaitMs) override;
    std::string ExecutableFolder() override;
    std::string ExecutablePath() override;
    std::string Environment(const std::string& name) override;
    Keyring& PasswordKeyring() override;
    bool OpenAddress(const std::string& address) override;

    class FakeTimer;

private:
    friend class FakeTimer;
    std::vector<FakeTimer*> m_timers;
};

// A platform for tests with the desktop services too: a recording shell,
// scripted message-box answers and counters for the window services.
class FakePlatform final : public FakeCorePlatform, public DesktopPlatform {
public:
    // --- single instance -----------------------------------------------------
    bool instanceAvailable = true;
    int acquireCalls = 0;

    // --- shell -----------------------------------------------------------------
    std::vector<std::pair<std::string, std::string>> shellCalls;  // target, verb
    long shellResult = 42;

    // --- message boxes ---------------------------------------------------------
    std::vector<MessageBoxRequest> messageBoxes;
    // Answers given in turn; when empty the box answers its default button.
    std::deque<MessageBoxResult> answers;
    std::function<void(const MessageBoxRequest&)> onMessageBox;

    // --- registry ----------------------------------------------------------------
    RegistryBackend* registry = nullptr;  // set by tests that need one

    // --- windows -------------------------------------------------------------------
    std::vector<std::string> bugReports;
    int loadMainWindowCalls = 0;
    int showMainWindowCalls = 0;
    int closeAllWindowsCalls = 0;
    int endProcessCalls = 0;
    std::function<void()> onLoadMainWindow;
    std::function<void()> onCloseAllWindows;
    std::function<void()> onEndProcess;

    // DesktopPlatform
    bool AcquireSingleInstance() override;
    long ShellOpen(const std::string& target, const std::string& verb) override;
    MessageBoxResult MessageBox(const MessageBoxRequest& request) override;
    RegistryBackend& Registry() override;
    void ReportBug(const std::string& report) override;
    void LoadMainWindow() override;
    void ShowMainWindow() override;
    void CloseAllWindows() override;
    void EndProcess() override;
};

}  // namespace TestSupport
