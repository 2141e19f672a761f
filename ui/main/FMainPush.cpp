// Push in the main window: one IMAP connection per account that can push,
// waiting for the server to report a change between cycles.
#include "ui/main/FMainPush.h"

#include <QDBusConnection>
#include <QNetworkInformation>
#include <algorithm>

#include "core/MAccounts.h"
#include "core/MPasswords.h"
#include "core/Platform.h"
#include "mailcheck/CheckRun.h"
#include "mailcheck/SocketControl.h"
#include "platform/desktop/DesktopSound.h"
#include "ui/main/FNotify.h"

namespace {

// The fields a connection was opened with: any change needs a new one.
bool SameConnection(const CAccount& a, const CAccount& b) {
    return a.Name == b.Name && a.ServerType == b.ServerType && a.ServerHost == b.ServerHost &&
           a.ServerPort == b.ServerPort && a.Username == b.Username && a.Password == b.Password &&
           a.Folder == b.Folder && a.Security == b.Security &&
           a.CertificateSHA256 == b.CertificateSHA256 && a.Authentication == b.Authentication &&
           a.OAuthProvider == b.OAuthProvider &&
           a.OAuthAuthorizationUrl == b.OAuthAuthorizationUrl &&
           a.OAuthTokenUrl == b.OAuthTokenUrl && a.OAuthClientId == b.OAuthClientId &&
           a.OAuthClientSecret == b.OAuthClientSecret && a.OAuthScope == b.OAuthScope &&
           a.Push == b.Push;
}

}  // namespace

void FMain::SetPushSockets(SocketFactory makeSocket) {
    m_pushSockets = std::move(makeSocket);
    WatchNetworkAndSleep();
}

PushConnection* FMain::PushOf(const CAccount& account) const {
    for (const auto& entry : m_push) {
        if (entry->account.lock().get() == &account) return entry->connection.get();
    }
    return nullptr;
}

void FMain::SyncPush() {
    if (!m_pushSockets || m_unloaded) return;
    // Never from inside a connection's own event: callers are the cycle and the
    // accounts manager's close.
    std::erase_if(m_push, [this](const std::unique_ptr<PushEntry>& entry) {
        const std::shared_ptr<CAccount> account = entry->account.lock();
        const bool listed =
            account && std::find(g_Accounts.begin(), g_Accounts.end(), account) != g_Accounts.end();
        if (listed && PushConnection::Wanted(*account) &&
            SameConnection(*account, entry->connection->Account()))
            return false;
        if (m_pushChecking == entry.get()) m_pushChecking = nullptr;
        entry->connection->Stop();
        return true;
    });
    for (const auto& account : g_Accounts) {
        if (!PushConnection::Wanted(*account) || PushOf(*account) != nullptr) continue;
        // The password comes first (the next cycle tries again).
        if (MPasswords::Reading(*account) || !MPasswords::UnavailableText(*account).empty())
            continue;
        auto entry = std::make_unique<PushEntry>();
        entry->account = account;
        // A sign-in's connection keeps one token source for every reconnect.
        entry->connection =
            std::make_unique<PushConnection>(*account, m_pushSockets, TokenSourceFor(*account));
        PushEntry* raw = entry.get();
        entry->countSub = entry->connection->CountEvent.Subscribe(
            [this, raw](std::int16_t count) { OnPushCount(*raw, count); });
        entry->errorSub = entry->connection->ErrorEvent.Subscribe(
            [this, raw](const std::string& text) { OnPushError(*raw, text); });
        m_push.push_back(std::move(entry));
        raw->connection->Start();
    }
}

void FMain::StopPush() {
    m_pushChecking = nullptr;
    for (const auto& entry : m_push) entry->connection->Stop();
    m_push.clear();
}

void FMain::ReconnectPush() {
    for (const auto& entry : m_push) entry->connection->Reconnect();
}

void FMain::WatchNetworkAndSleep() {
    if (m_watchingNetwork) return;
    m_watchingNetwork = true;
    // The network back: connections from before may be dead, or waiting out a back-off.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation* network = QNetworkInformation::instance();
        connect(network, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online) ReconnectPush();
                });
    }
    // A resume: logind says so on the system bus, where there is one.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        bus.connect(QStringLiteral("org.freedesktop.login1"),
                    QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    }
}

void FMain::OnPrepareForSleep(bool sleeping) {
    if (!sleeping) ReconnectPush();
}

FMain::PushEntry* FMain::WaitingPushOf(const std::shared_ptr<CAccount>& account) {
    for (const auto& entry : m_push) {
        if (entry->account.lock() == account &&
            entry->connection->CurrentState() == PushConnection::State::Waiting &&
            SameConnection(*account, entry->connection->Account()))
            return entry.get();
    }
    return nullptr;
}

FMain::CheckResult FMain::CheckOverPush(PushEntry& entry, const std::shared_ptr<CAccount>& keep) {
    const std::string name = keep->Name;
    entry.checkCount.reset();
    entry.checkError.reset();
    m_pushChecking = &entry;
    PushEntry* const checking = &entry;
    UpdateStatus(name, -1, "Retrieving Message Count");
    entry.connection->Refresh();
    // The rule of every check: ended by its answer (or by the manager closing
    // the connection meanwhile), by the stall limit, or by a cancel, which
    // leaves the connection waiting.
    CheckRun run(CheckRun::Watched{
        [&] { return m_pushChecking != checking || entry.checkCount || entry.checkError; }, {}, {}});
    run.RunToEnd(PollWaitMs, [&] {
        if (m_unloaded) m_Cancel = true;
        return m_Cancel;
    });
    const bool present = m_pushChecking == checking;
    m_pushChecking = nullptr;
    if (m_Cancel) {
        UpdateStatus(name, keep->NewMessages, "Canceled");
        return CheckCanceled;
    }
    if (present && entry.checkCount) {
        TakeCount(*keep, *entry.checkCount);
        return CheckSuccess;
    }
    if (present && entry.checkError) {
        UpdateStatus(name, keep->NewMessages, *entry.checkError);
        return CheckError;
    }
    // No answer over a connection that looked open: it is replaced.
    if (present) entry.connection->Reconnect();
    UpdateStatus(name, keep->NewMessages, "Timeout");
    return CheckTimeout;
}

void FMain::OnPushCount(PushEntry& entry, std::int16_t count) {
    if (m_pushChecking == &entry) {
        entry.checkCount = count;
        return;
    }
    entry.pendingError.reset();
    if (m_Busy || m_DialogOpen || m_unloaded) {
        entry.pendingCount = count;
        return;
    }
    const std::shared_ptr<CAccount> account = entry.account.lock();
    if (account) ApplyPushCount(*account, count);
}

void FMain::OnPushError(PushEntry& entry, const std::string& text) {
    if (m_pushChecking == &entry) {
        entry.checkError = text;
        return;
    }
    entry.pendingCount.reset();
    if (m_Busy || m_DialogOpen || m_unloaded) {
        entry.pendingError = text;
        return;
    }
    // As a failed check shows it; the next good count clears it.
    if (const std::shared_ptr<CAccount> account = entry.account.lock())
        UpdateStatus(account->Name, account->NewMessages, text);
}

void FMain::ResumePushAfterSignIn(const std::shared_ptr<CAccount>& account) {
    for (const auto& entry : m_push) {
        if (entry->account.lock() != account ||
            entry->connection->CurrentState() != PushConnection::State::SignInFailed ||
            !SameConnection(*account, entry->connection->Account()))
            continue;
        entry->connection->Start();
    }
}

void FMain::ApplyPendingPush() {
    if (m_Busy || m_DialogOpen || m_unloaded) return;
    for (const auto& entry : m_push) {
        const std::shared_ptr<CAccount> account = entry->account.lock();
        if (!account) continue;
        if (entry->pendingCount) ApplyPushCount(*account, *entry->pendingCount);
        if (entry->pendingError)
            UpdateStatus(account->Name, account->NewMessages, *entry->pendingError);
        entry->pendingCount.reset();
        entry->pendingError.reset();
    }
}

void FMain::ApplyPushCount(CAccount& account, std::int16_t count) {
    const bool flaggedBefore = account.flagNewMessage;
    TakeCount(account, count);
    UpdateTray(false);
    if (!account.flagNewMessage || flaggedBefore) return;
    // An open notification lists the flag when it is next shown; the sound
    // plays all the same (at most once in 10 s: changes come in bursts).
    if (m_notify && m_notify->isVisible()) {
        DesktopSound::PushFlaggedNewMail();
        return;
    }
    // As at the end of a cycle, once this socket event has returned: the
    // notification waits in a modal loop of its own.
    if (!m_pushNotify) m_pushNotify = GetPlatform().CreateTimer();
    if (m_pushNotify->Active()) return;
    m_pushNotify->Start(0, false, [this] {
        if (!m_unloaded && !m_Busy && !m_DialogOpen) NotifyNewMail(true);
    });
}
