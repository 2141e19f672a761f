#pragma once

#include "support/FakeSocket.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "core/CAccount.h"
#include "platform/desktop/TrayShell.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

class FMain;
class FNotify;

namespace MainWindowTests {

// A notification area that keeps the icons it was given.
class RecordingTrayShell final : public TrayShell {
public:
    bool NotifyIcon(std::uint32_t message, const NotifyIconData& data) override {
        messages.push_back(message);
        if (message == TrayMessage::Delete) present = false;
        if (message == TrayMessage::Add) present = true;
        last = data;
        return true;
    }
    bool HostAvailable() const override { return hostAvailable; }
    void SetMenu(std::uint32_t, std::uint32_t, QMenu* given) override { menu = given; }
    QMenu* menu = nullptr;  // as last given
    std::vector<std::uint32_t> messages;
    // A tray host runs. Not by default: the offscreen desktop has no notification area.
    bool hostAvailable = false;
    bool present = false;
    NotifyIconData last;
};

// A loaded main window on the fake platform: the clock moves only as the
// check loop waits (or the test advances it), and every wait lets the
// scripted socket perform one step, as a real server answers between polls.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest();
    ~MainWindowTest() override;

    // Moves the fake clock on, firing the timers that fall due. Waits nest (a
    // timer's cycle waits in its check loop); the clock never goes back when
    // an outer wait ends before the time an inner one reached.
    void Wait(std::int64_t ms);

    // Loads the window (the tray icon goes up, the timer starts).
    void Load();
    std::shared_ptr<CAccount> AddAccount(const std::string& name);
    // A POP3 dialogue ending in a count.
    void ScriptCount(int count);
    // A POP3 login that the server refuses with "-ERR " + text.
    void ScriptRefusal(const std::string& text);

    std::string Status(const std::string& name) const;
    int RowCount() const;
    void SelectRow(const std::string& name);
    std::string TrayTip() const;
    std::uint32_t TrayIconHandle() const;
    static std::uint32_t Resource(const char* name);
    void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void ClickToolbar(const std::string& key);

    // Every notification window that comes up is recorded and closed ("ok")
    // once the event loop runs; `onNotify` runs first while it is up.
    std::function<void(FNotify&)> onNotify;
    // The names that each notification window listed, one entry per window.
    std::vector<std::vector<std::string>> notified;
    static std::vector<std::string> Listed(FNotify& window);

    // Called on every wait of the check loop before the socket's step.
    std::function<void()> onPoll;

    TestSupport::TempDir dir;
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    TestSupport::FakeSocket* socket = nullptr;
    RecordingTrayShell trayShell;
    std::unique_ptr<FMain> main;

private:
    std::int64_t m_latestTick = 0;
    class NotifyWatcher;
    std::unique_ptr<NotifyWatcher> m_watcher;
};

}  // namespace MainWindowTests
