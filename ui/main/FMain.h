#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/main/MenuCommands.h"

class AccessTokenProvider;
class CAccount;
class ControlFrame;
class FMenu;
class FNotify;
class ImageToolbar;
class PlatformTimer;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class PushConnection;
class SocketControl;
class Systray;
class Titlebar;
class TrayShell;

// The main window: the status list, the toolbar, the last-check label and the
// title strip, and everything a check needs — the check timer, the one socket
// that every check borrows and the tray icon. Loaded once at start-up (the
// constructor is the load) and kept for the whole run, shown or hidden.
class FMain final : public QWidget, public MenuCommands {
    Q_OBJECT

public:
    enum CheckResult : int {
        CheckRefused = 0,  // another check runs, or the accounts manager is open
        CheckCanceled = -1,
        CheckTimeout = 2,  // CheckStallSeconds without a new status or error text
        CheckError = 3,
        CheckSuccess = 4,
    };

    // What the accounts, options and about commands open; each returns once its
    // modal window has closed. An empty opener does nothing. The program's own
    // windows unless replaced (tests).
    struct Windows {
        std::function<void()> accountsManager;
        std::function<void()> options;
        std::function<void()> about;
    };

    // The window takes the socket that all checks share. The tray icon goes to
    // the given shell (the desktop's when null).
    explicit FMain(std::unique_ptr<SocketControl> socket, TrayShell* trayShell = nullptr);
    ~FMain() override;

    void SetWindows(Windows windows) { m_windows = std::move(windows); }

    // Where push connections get their sockets (one each). Without it (tests
    // that lend the one socket) no account is pushed.
    using SocketFactory = std::function<std::unique_ptr<SocketControl>()>;
    void SetPushSockets(SocketFactory makeSocket);
    // The push connection of an account, null when it has none.
    PushConnection* PushOf(const CAccount& account) const;

    // The commands of the popup menus.
    void Menu_TrayOpen() override;
    void Menu_TrayCheck() override;
    void Menu_TrayClearMessages() override;
    void Menu_TrayExit() override;
    void Menu_AccountCheck() override;
    void Menu_AccountClearMessages() override;
    // "Last check: " and the current local date and time.
    void UpdateLastCheck();

    // Unloads the window at exit: the tray icon goes, the timer stops.
    void Unload();

    // State, for the program's other windows and for tests.
    bool Busy() const { return m_Busy; }
    bool DialogOpen() const { return m_DialogOpen; }
    // When the last timer-started cycle ended (the zero date-time before the first).
    double LastCheck() const { return m_LastCheck; }
    Systray& TrayIcon() { return *m_trayIcon; }
    FMenu& Menus() { return *m_menu; }
    // The notification window while it is open, else null.
    FNotify* Notification() const;

    // How long the check loop waits for an event before it looks again.
    static constexpr int PollWaitMs = 250;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // logind: the system goes to sleep (true) or has resumed (false).
    void OnPrepareForSleep(bool sleeping);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void LoadTray();

    void DoAction(const std::string& command);
    void RefreshList();
    void UpdateStatus(const std::string& name, int count, const std::string& text);
    void SetStatusText(QTreeWidgetItem& row, const QString& status);
    void UpdateTray(bool checking);
    void OnTimerTick();
    // Whether more than CheckDelay minutes have passed since the last timer cycle ended.
    bool TimerCycleDue() const;
    // Records the end of a timer cycle (or of a period that counts as checked).
    void EndTimerCycle();
    // The length of a minute of the check delay: 60000 ms.
    static long CheckDelayMinuteMs();
    // The check timer's period: 3000 ms (test builds: OMBREL_TEST_TICK_MS, 100 to 3000).
    static int CheckTickMs();
    // Checks every account in list order; the timer's cycle records its end
    // before the notification step.
    void CheckAll(bool timerStarted);
    CheckResult CheckAccount(const std::shared_ptr<CAccount>& account);
    CheckResult CheckOverSocket(const std::shared_ptr<CAccount>& account);
    // The token source of an account that signs in with its provider (the
    // one kind both the cycle and push use); null for a password account.
    std::shared_ptr<AccessTokenProvider> TokenSourceFor(const CAccount& account) const;
    // A successful check's count: stored, the row updated, the news flag raised.
    void TakeCount(CAccount& account, std::int16_t n);

    // Push (FMainPush.cpp): one connection per IMAP account that can push.
    struct PushEntry;
    // Opens connections for accounts that can push and have none, and closes
    // those of removed, renamed or changed accounts.
    void SyncPush();
    void StopPush();
    void ReconnectPush();
    void WatchNetworkAndSleep();
    PushEntry* WaitingPushOf(const std::shared_ptr<CAccount>& account);
    // A cycle's check over the open connection.
    CheckResult CheckOverPush(PushEntry& entry, const std::shared_ptr<CAccount>& account);
    void OnPushCount(PushEntry& entry, std::int16_t count);
    void OnPushError(PushEntry& entry, const std::string& text);
    // After a check of the account succeeded: a connection stopped by a
    // refused sign-in opens again (the user has signed in anew).
    void ResumePushAfterSignIn(const std::shared_ptr<CAccount>& account);
    // Counts and errors pushed while a check ran or the accounts manager was open.
    void ApplyPendingPush();
    void ApplyPushCount(CAccount& account, std::int16_t count);
    // Checks, once and in list order, the accounts that the accounts manager
    // saved with a new server or a newly trusted certificate; waits for a
    // running check to end first.
    void CheckChangedAccounts();
    void QueueChangedAccounts();
    // The end of a cycle, or a pushed change (`pushed`: its sound at most once in 10 s).
    void NotifyNewMail(bool pushed = false);
    void CancelCheck();
    std::shared_ptr<CAccount> SelectedAccount() const;
    void OpenMainWindow();
    void ClearCount(CAccount& account);
    void OnStatusMouseUp(Qt::MouseButton button);

    // Window state.
    bool m_Cancel = false;
    bool m_Busy = false;
    bool m_DialogOpen = false;
    double m_LastCheck = 0.0;
    long m_minuteMs = 60'000;
    // When the last timer cycle ended, on the platform's boot-time clock.
    std::optional<std::int64_t> m_lastCycleEndMs;
    bool m_shownOnce = false;
    bool m_unloaded = false;

    Windows m_windows;

    // Controls.
    ImageToolbar* tlb_Main = nullptr;
    QTreeWidget* lvw_Status = nullptr;
    QLabel* lbl_LastCheck = nullptr;
    Titlebar* tb = nullptr;
    ControlFrame* ctl_Hide = nullptr;
    ControlFrame* ctl_Close = nullptr;
    std::unique_ptr<PlatformTimer> tmr_Check;
    // One per timer-started cycle that has not returned yet; cycles nest when
    // one comes due under another's notification window.
    std::vector<std::unique_ptr<PlatformTimer>> m_cycleStarters;
    bool m_timerCycleQueued = false;
    std::unique_ptr<SocketControl> ws_Socket;
    TrayShell* m_trayShell;
    std::unique_ptr<Systray> m_trayIcon;
    FMenu* m_menu = nullptr;
    QPointer<FNotify> m_notify;
    SocketFactory m_pushSockets;
    std::vector<std::unique_ptr<PushEntry>> m_push;
    // The entry whose connection serves the running cycle check, and what it said.
    PushEntry* m_pushChecking = nullptr;
    std::unique_ptr<PlatformTimer> m_pushNotify;  // NotifyNewMail outside a socket event
    bool m_watchingNetwork = false;
    // The account behind each row, by row key, as the last rebuild found it.
    std::map<std::string, std::weak_ptr<CAccount>> m_rowAccounts;
    // Saved in the accounts manager with a new server or certificate, not checked yet.
    std::vector<std::weak_ptr<CAccount>> m_changedAccounts;
    bool m_changedQueued = false;
};
