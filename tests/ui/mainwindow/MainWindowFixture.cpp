/*
 * Runs a real main window against a fake platform, clock and POP3 socket, so tests decide when
 * time passes and what the server answers. The constructor resets the global accounts and options
 * and hooks the platform's event processing: each poll runs the test's `onPoll`, lets the socket
 * take one step, then moves the clock. `Load` must come before the scripting, row, tray and key
 * helpers, because they use `main` or `socket`, which are null until then. Notification windows
 * are picked up by an application-wide event filter, which records their names and closes them.
 */
#include "MainWindowFixture.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include "core/MAccounts.h"
#include "core/MSettings.h"
#include "platform/desktop/IconHandle.h"
#include "ui/controls/Systray.h"
#include "ui/main/FMain.h"
#include "ui/main/FNotify.h"
#include "ui/main/ImageToolbar.h"

namespace MainWindowTests {

// Closes each notification window once it is up, after recording what it listed.
class MainWindowTest::NotifyWatcher final : public QObject {
public:
    explicit NotifyWatcher(MainWindowTest& test) : m_test(test) { qApp->installEventFilter(this); }
    ~NotifyWatcher() override { qApp->removeEventFilter(this); }

    // Installed on `qApp`, the filter sees events before their target objects do, so a
    // notification window needs no registration. It returns false throughout, which lets the Show
    // event carry on to the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<FNotify*>(watched)) {
                QPointer<FNotify> guard(window);
                // The zero timer puts the work off until the event loop runs, after the Show event
                // is done. The guard is tested twice because `onNotify` may itself destroy the
                // window.
                QTimer::singleShot(0, window, [this, guard] {
                    if (!guard) return;
                    if (m_test.onNotify) m_test.onNotify(*guard);
                    if (!guard) return;
                    m_test.notified.push_back(Listed(*guard));
                    guard->close();
                });
            }
        }
        return false;
    }

private:
    MainWindowTest& m_test;
};

MainWindowTest::MainWindowTest() : m_watcher(std::make_unique<NotifyWatcher>(*this)) {
    g_Accounts.clear();
    g_OptionStore = CSettings();
    g_OptionStore.SetFilename(dir.File("settings.ini"));
    platform.executableFolder = dir.Path().string();
    platform.executablePath = dir.File("ombrel");
    // A quiet time of day: the first tick's cycle only where a test asks for it.
    platform.SetTimeOfDay(0, 1, 0);
    platform.onProcessEvents = [this](int maxWaitMs) {
        if (onPoll) onPoll();
        if (socket) socket->Step();
        // At least 1 ms passes per poll: a wait of 0 would leave the clock still, and a loop
        // counting towards a timeout could spin for good.
        Wait(std::max(maxWaitMs, 1));
    };
}

void MainWindowTest::Wait(std::int64_t ms) {
    platform.AdvanceMs(ms);
    m_latestTick = std::max(m_latestTick, platform.tick);
    // A nested wait may have gone further than this one. If it reached tick 155 and the outer wait
    // ends at 110, the missing 45 ms are added to `now`, which counts in days (hence 86'400'000
    // ms), and the tick returns to 155.
    if (platform.tick < m_latestTick) {
        platform.now += static_cast<double>(m_latestTick - platform.tick) / 86'400'000.0;
        platform.tick = m_latestTick;
    }
}

MainWindowTest::~MainWindowTest() {
    // The window goes first, while the platform, the tray shell and the accounts it uses still
    // exist. It owns the socket, so the raw pointer is dropped straight after.
    main.reset();
    socket = nullptr;
    g_Accounts.clear();
}

void MainWindowTest::Load() {
    auto owned = std::make_unique<TestSupport::FakeSocket>();
    // The pointer is taken before the move because `FMain` receives the ownership; it stays valid
    // only as long as `main`.
    socket = owned.get();
    main = std::make_unique<FMain>(std::move(owned), &trayShell);
}

std::shared_ptr<CAccount> MainWindowTest::AddAccount(const std::string& name) {
    auto account = MAccounts::FindAccount(name, true);
    account->ServerType = ServerKind::POP3;
    account->ServerHost = "pop." + name + ".test";
    account->ServerPort = 110;
    account->Username = name + "-user";
    account->Password = name + "-secret";
    return account;
}

// The replies answer connection, user name, password and STAT in turn, and each `AwaitSend` holds
// the next reply back until the client has sent its command. A count of 2 ends in "+OK 2 4096",
// the message count followed by the mailbox size.
void MainWindowTest::ScriptCount(int count) {
    socket->Accept()
        .Deliver("+OK ready\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK " + std::to_string(count) + " 4096\r\n");
}

// The user name is accepted and the error answers the second command, the password.
void MainWindowTest::ScriptRefusal(const std::string& text) {
    socket->Accept().Deliver("+OK ready\r\n").AwaitSend().Deliver("+OK\r\n").AwaitSend().Deliver(
        "-ERR " + text + "\r\n");
}

std::string MainWindowTest::Status(const std::string& name) const {
    auto* list = main->findChild<QTreeWidget*>("lvw_Status");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0).toStdString() == name) {
            return list->topLevelItem(i)->text(1).toStdString();
        }
    }
    // This marks the test as failed but does not stop it, so the caller goes on with an empty
    // status.
    ADD_FAILURE() << "no row " << name;
    return {};
}

int MainWindowTest::RowCount() const {
    return main->findChild<QTreeWidget*>("lvw_Status")->topLevelItemCount();
}

void MainWindowTest::SelectRow(const std::string& name) {
    auto* list = main->findChild<QTreeWidget*>("lvw_Status");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0).toStdString() == name) {
            list->setCurrentItem(list->topLevelItem(i));
            return;
        }
    }
    ADD_FAILURE() << "no row " << name;
}

std::string MainWindowTest::TrayTip() const { return main->TrayIcon().Tip(); }

std::uint32_t MainWindowTest::TrayIconHandle() const { return main->TrayIcon().hIcon(); }

std::uint32_t MainWindowTest::Resource(const char* name) {
    return IconHandles::FromResource(QString::fromUtf8(name));
}

// `windowHandle()` is null until the native window has been created, so show the main window
// first.
void MainWindowTest::PressKey(int key, Qt::KeyboardModifiers modifiers) {
    // Through the native window, as a real key arrives.
    QTest::keyPress(main->windowHandle(), static_cast<Qt::Key>(key), modifiers);
    QTest::keyRelease(main->windowHandle(), static_cast<Qt::Key>(key), modifiers);
}

void MainWindowTest::ClickToolbar(const std::string& key) {
    auto* button = main->findChild<ImageToolbar*>("tlb_Main")->Button(key);
    // A fatal assertion only returns from this helper; the calling test carries on unless it
    // checks for failures.
    ASSERT_NE(button, nullptr) << key;
    button->click();
}

std::vector<std::string> MainWindowTest::Listed(FNotify& window) {
    std::vector<std::string> names;
    auto* list = window.findChild<QListWidget*>("lst_Accounts");
    for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
    return names;
}

}  // namespace MainWindowTests
