// The check cycle of the main window: the timer, CheckAll, one account's check
// and the end-of-cycle notification.
#include <string>

#include "core/MAccounts.h"
#include "core/MFileSystem.h"
#include "core/MMain.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "core/MTime.h"
#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"
#include "mailcheck/CheckRun.h"
#include "platform/desktop/DesktopSound.h"
#include "platform/core/OAuthClient.h"
#include "ui/main/FMain.h"
#include "ui/main/FMainPush.h"
#include "ui/main/FNotify.h"
#include "ui/main/ModalWindow.h"

#include <algorithm>
#include <string>

namespace {

// Test builds only: the end-to-end tests of the timer run on shorter minutes
// and ticks instead of waiting real ones. The program a user installs has no
// such read.
[[maybe_unused]] long TestLength(const char* variable, long least, long most, long otherwise) {
    const std::string value = GetPlatform().Environment(variable);
    if (!value.empty() && value.size() <= 5 &&
        value.find_first_not_of("0123456789") == std::string::npos) {
        const long ms = std::stol(value);
        if (ms >= least && ms <= most) return ms;
    }
    return otherwise;
}

}  // namespace

long FMain::CheckDelayMinuteMs() {
#ifdef OMBREL_TEST_CLOCKS
    return TestLength("OMBREL_TEST_MINUTE_MS", 1000, 60'000, 60'000);
#else
    return 60'000;
#endif
}

int FMain::CheckTickMs() {
#ifdef OMBREL_TEST_CLOCKS
    return static_cast<int>(TestLength("OMBREL_TEST_TICK_MS", 100, 3000, 3000));
#else
    return 3000;
#endif
}

bool FMain::TimerCycleDue() const {
    Platform& platform = GetPlatform();
    std::int64_t minutes = 0;
    if (m_lastCycleEndMs) {
        // On the boot-time clock: a suspend counts, and a change of the wall
        // clock or of the time zone neither hastens nor holds back a cycle.
        minutes = (platform.BootTimeMs() - *m_lastCycleEndMs) / m_minuteMs;
    } else {
        // Before the first timer cycle: whole minutes of the time of day since
        // the zero date, so the first tick checks unless the day is younger
        // than the delay.
        const auto seconds =
            MTime::ElapsedTime(m_LastCheck, platform.Now(), MTime::TimeUnit::Seconds);
        if (!seconds) return false;
        minutes = std::int64_t{*seconds} * 1000 / m_minuteMs;
    }
    return minutes > MSettings::GetOption(OptionId::CheckDelay);
}

void FMain::EndTimerCycle() {
    m_LastCheck = GetPlatform().Now();
    m_lastCycleEndMs = GetPlatform().BootTimeMs();
}

void FMain::OnTimerTick() {
    // The exit's save may wait for the keyring with events processed: no new cycle then.
    if (m_timerCycleQueued || MMain::Exiting()) return;
    if (!TimerCycleDue()) return;
    if (m_Busy) {
        // A check is running: a cycle now would refuse every account, and its
        // notification would open on top of that check, which could not end
        // until "ok". The running check's own cycle shows its mail; this
        // period counts as checked.
        EndTimerCycle();
        return;
    }
    // The cycle runs once this tick has returned, on a timer of its own: a
    // timer does not fire while its own callback waits, and a cycle waits in
    // its checks and under the notification it opens, for hours if nobody
    // presses "ok". The check timer has to keep ticking meanwhile.
    m_timerCycleQueued = true;
    auto starter = GetPlatform().CreateTimer();
    PlatformTimer* key = starter.get();
    m_cycleStarters.push_back(std::move(starter));
    key->Start(0, false, [this, key] {
        m_timerCycleQueued = false;
        CheckAll(true);
        // Released from its own callback, which the timers allow.
        std::erase_if(m_cycleStarters, [key](const auto& timer) { return timer.get() == key; });
    });
}

void FMain::CheckAll(bool timerStarted) {
    // A keyring service that was missing may have started since (the session's
    // services start in no fixed order).
    MPasswords::RetryUnavailable();
    const std::size_t count = g_Accounts.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The accounts manager may have changed the list during an earlier
        // check: take the account now at this position, and stop at the end.
        if (i >= g_Accounts.size()) break;
        const std::shared_ptr<CAccount> account = g_Accounts[i];
        if (CheckAccount(account) == CheckCanceled) break;
    }
    // Counted from the end of the checks, not from the close of the
    // notification window, which may stay up for hours.
    if (timerStarted) EndTimerCycle();
    // The cycle has read the passwords: the push connections open (or stay).
    SyncPush();
    NotifyNewMail();
}

FMain::CheckResult FMain::CheckAccount(const std::shared_ptr<CAccount>& account) {
    // m_Busy stays set until the check below has left its loop, even after a
    // cancel: the socket must not be handed to a second checker while the
    // first one is still subscribed to it.
    if (m_Busy || m_DialogOpen || !account) return CheckRefused;
    m_Busy = true;
    m_Cancel = false;
    UpdateTray(true);

    // Our own reference: the account may leave g_Accounts while we wait.
    const std::shared_ptr<CAccount> keep = account;
    const std::string name = keep->Name;
    Platform& platform = GetPlatform();
    // A password still on its way from the keyring (an unlock prompt may be up)
    // is waited for like a server: the same time-out, the same cancel.
    const std::int64_t readSince = platform.TickCount();
    while (MPasswords::Reading(*keep) && !m_Cancel && !m_unloaded) {
        if (platform.TickCount() - readSince >= std::int64_t{CheckStallSeconds} * 1000) break;
        platform.ProcessEvents(PollWaitMs);
    }
    const std::string unavailable = MPasswords::UnavailableText(*keep);
    if (!unavailable.empty() || m_Cancel || m_unloaded) {
        const bool canceled = m_Cancel || m_unloaded;
        UpdateStatus(name, keep->NewMessages, canceled ? std::string("Canceled") : unavailable);
        m_Busy = false;
        m_Cancel = false;
        if (!m_unloaded) UpdateTray(false);
        return canceled ? CheckCanceled : CheckError;
    }

    CheckResult result;
    if (PushEntry* push = WaitingPushOf(keep)) {
        result = CheckOverPush(*push, keep);
    } else {
        result = CheckOverSocket(keep);
        if (result == CheckSuccess) ResumePushAfterSignIn(keep);
    }
    m_Busy = false;
    m_Cancel = false;
    if (!m_unloaded) UpdateTray(false);
    // Counts pushed while the check ran.
    ApplyPendingPush();
    // The accounts manager closed while this check was still ending.
    if (!m_changedAccounts.empty()) QueueChangedAccounts();
    return result;
}

FMain::CheckResult FMain::CheckOverSocket(const std::shared_ptr<CAccount>& keep) {
    const std::string name = keep->Name;
    auto check = std::make_unique<CMailCheck>();
    check->AttachSocket(*ws_Socket);
    check->SetLogin(keep->Username, keep->Password);
    check->SetServer(keep->ServerType, keep->ServerHost, keep->ServerPort);
    check->SetFolder(keep->Folder);
    check->SetSecurity(keep->Security, keep->CertificateSHA256);
    // Held here as well: the front may let go of it inside its own answer.
    const std::shared_ptr<AccessTokenProvider> tokens = TokenSourceFor(*keep);
    check->SetAuthentication(keep->Authentication, tokens);
    check->Execute();

    CheckRun run(*check);
    run.onProgress = [this, &name](bool error, const std::string& text) {
        UpdateStatus(name, -1, error ? "ERR:" + text : text);
    };
    run.RunToEnd(PollWaitMs, [this] {
        // After an unload (the program is ending) nobody waits for the result.
        if (m_unloaded) m_Cancel = true;
        return m_Cancel;
    });

    CheckResult result;
    if (m_Cancel) {
        UpdateStatus(name, keep->NewMessages, "Canceled");
        result = CheckCanceled;
    } else if (check->Complete() && check->LastEvent() != MMailCheck::LastEventError) {
        TakeCount(*keep, check->NewMessages());
        result = CheckSuccess;
    } else if (check->Complete()) {
        UpdateStatus(name, keep->NewMessages, check->ErrorDescription());
        result = CheckError;
    } else {
        UpdateStatus(name, keep->NewMessages, "Timeout");
        result = CheckTimeout;
    }

    // Released before the next check can start, which ends its subscription to the socket.
    check.reset();
    return result;
}

std::shared_ptr<AccessTokenProvider> FMain::TokenSourceFor(const CAccount& account) const {
    if (account.Authentication != SignInMethod::OAuth2) return nullptr;
    return std::make_shared<OAuthClient::TokenSource>(
        account, MFileSystem::GetPath(g_AccountStore.Filename()));
}

void FMain::TakeCount(CAccount& account, std::int16_t n) {
    // A first count with mail, or a changed one above 0, is news.
    if (n != account.NewMessages && n > 0) account.flagNewMessage = true;
    account.NewMessages = n;
    UpdateStatus(account.Name, n, std::string());
    UpdateLastCheck();
}

void FMain::QueueChangedAccounts() {
    if (m_changedQueued || m_unloaded) return;
    // Once this check has returned to whoever ran it, from the event loop.
    m_changedQueued = true;
    auto starter = GetPlatform().CreateTimer();
    PlatformTimer* key = starter.get();
    m_cycleStarters.push_back(std::move(starter));
    key->Start(0, false, [this, key] {
        m_changedQueued = false;
        CheckChangedAccounts();
        std::erase_if(m_cycleStarters, [key](const auto& timer) { return timer.get() == key; });
    });
}

void FMain::CheckChangedAccounts() {
    if (m_changedAccounts.empty() || m_DialogOpen || m_unloaded) return;
    if (m_Busy) {
        // A check is still ending: its end queues this again.
        return;
    }
    const auto wanted = std::move(m_changedAccounts);
    m_changedAccounts.clear();
    // In list order, as the list stands now; each once.
    const auto accounts = g_Accounts;
    bool stopped = false;
    for (const auto& account : accounts) {
        const bool changed = std::any_of(wanted.begin(), wanted.end(),
                                         [&](const auto& entry) { return entry.lock() == account; });
        if (!changed) continue;
        if (stopped) {
            // The manager opened again: they wait for its close with its own.
            if (m_DialogOpen) m_changedAccounts.push_back(account);
            continue;
        }
        // The manager may have been opened again meanwhile and removed it.
        if (std::find(g_Accounts.begin(), g_Accounts.end(), account) == g_Accounts.end()) continue;
        const CheckResult result = CheckAccount(account);
        if (result == CheckCanceled || result == CheckRefused) {
            stopped = true;
            if (m_DialogOpen) m_changedAccounts.push_back(account);
        }
    }
}

void FMain::CancelCheck() {
    // The running check notices at its next poll; m_Busy is cleared when it has left.
    m_Cancel = true;
}

void FMain::NotifyNewMail(bool pushed) {
    bool flagged = false;
    for (const auto& account : g_Accounts) flagged = flagged || account->flagNewMessage;
    if (!flagged) return;
    // The sound first: the window below waits for "ok".
    if (pushed) {
        DesktopSound::PushFlaggedNewMail();
    } else {
        DesktopSound::CycleFlaggedNewMail();
    }
    if (MSettings::GetOption(OptionId::VisualNotify) == 1) {
        if (m_notify && m_notify->isVisible()) {
            // A cycle run while the window is up adds to it instead of stacking
            // another. One closed while this cycle ran may still wait for its
            // deletion: it would show nobody what it lists.
            m_notify->ListFlaggedAccounts();
        } else {
            auto* window = new FNotify();
            m_notify = window;
            ShowModalWindow(window);
        }
    }

}
