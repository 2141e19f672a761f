#include "mailcheck/PushConnection.h"

#include <algorithm>

#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"
#include "mailcheck/CheckRun.h"
#include "mailcheck/MMailCheck.h"

PushConnection::PushConnection(const CAccount& account, SocketFactory makeSocket,
                               std::shared_ptr<AccessTokenProvider> tokens)
    : m_account(account), m_makeSocket(std::move(makeSocket)), m_tokens(std::move(tokens)) {}

PushConnection::~PushConnection() { Stop(); }

bool PushConnection::Wanted(const CAccount& account) {
    return account.ServerType == ServerKind::IMAP && account.Push;
}

bool PushConnection::SignInRefused(std::int32_t errorCode) {
    switch (errorCode) {
        case MMailCheck::ErrorNotSignedIn:
        case MMailCheck::ErrorSignInRevoked:
        case MMailCheck::ErrorSignInNeedsTls:
        case MMailCheck::ErrorUnknownSignInMethod:
        case MMailCheck::ErrorTokenRefused:
            return true;
        default:
            // The provider out of reach (ErrorSignInRefused) is tried again
            // like a server out of reach.
            return false;
    }
}

void PushConnection::Start() {
    if (m_state != State::Stopped && m_state != State::SignInFailed) return;
    m_retrySeconds = FirstRetrySeconds;
    Open();
}

void PushConnection::Stop() {
    if (m_timer) m_timer->Stop();
    EndCheck(true);
    m_state = State::Stopped;
}

void PushConnection::Reconnect() {
    if (m_state != State::Waiting && m_state != State::Retrying) return;
    // The connection may have died unnoticed (a suspended machine, another
    // network): a new one is cheaper than finding out.
    EndCheck(true);
    m_retrySeconds = FirstRetrySeconds;
    Open();
}

bool PushConnection::Refresh() {
    if (m_state != State::Waiting || !m_check || m_check->Checker() == nullptr) return false;
    m_check->Checker()->RefreshPush();
    return true;
}

void PushConnection::EndCheck(bool logOut) {
    EndSubscriptions();
    m_run.reset();
    if (!m_check) return;
    if (logOut && m_check->Checker() != nullptr) {
        // The socket stays open a little: the LOGOUT leaves when the socket
        // closes or goes (or the next connection's Execute closes it).
        m_check->Checker()->LogOut();
    } else {
        m_check->Cancel();
    }
    m_check.reset();
}

void PushConnection::ArmTimer(std::int64_t ms) {
    if (!m_timer) m_timer = GetPlatform().CreateTimer();
    m_timer->Stop();
    m_timer->Start(static_cast<int>(std::max<std::int64_t>(ms, 1)), false, [this] { OnTimer(); });
}

void PushConnection::Open() {
    // Called from outside the check's reports (Start, Reconnect, the timer).
    EndCheck(false);
    if (!m_socket) m_socket = m_makeSocket();
    m_renewing = false;
    m_state = State::LoggingIn;
    m_check = std::make_unique<CMailCheck>();
    CMailCheck& check = *m_check;
    check.AttachSocket(*m_socket);
    check.SetLogin(m_account.Username, m_account.Password);
    check.SetServer(m_account.ServerType, m_account.ServerHost, m_account.ServerPort);
    check.SetSecurity(m_account.Security, m_account.CertificateSHA256);
    check.SetFolder(m_account.Folder);
    check.SetAuthentication(m_account.Authentication, m_tokens);
    check.SetPush(true);
    m_errorSub = check.ErrorEvent.Subscribe([this](std::int32_t code, const std::string& text) {
        // Properties change after the event: the text is the event's.
        if (SignInRefused(code)) return SignInFailedWith(MMailCheck::ReportText(text));
        Lost(MMailCheck::ReportText(text));
    });
    m_successSub = check.SuccessEvent.Subscribe([this](std::int16_t count) {
        m_run.reset();
        m_retrySeconds = FirstRetrySeconds;
        const MailChecker* checker = m_check ? m_check->Checker() : nullptr;
        const bool pushing = checker != nullptr && checker->Pushing();
        m_state = pushing ? State::Waiting : State::NoPush;
        if (!pushing && m_timer) m_timer->Stop();
        CountEvent.Raise(count);
        if (!pushing) NoPushEvent.Raise();
    });
    // The checker exists from its first report on (a sign-in's token may come later).
    m_statusSub = check.StatusEvent.Subscribe(
        [this](std::int32_t, const std::string&) { WatchChecker(); });
    m_run = std::make_unique<CheckRun>(check);
    ArmTimer(std::int64_t{CheckStallSeconds} * 1000);
    check.Execute();
}

void PushConnection::WatchChecker() {
    if (m_watchingChecker || m_state != State::LoggingIn || !m_check ||
        m_check->Checker() == nullptr)
        return;
    m_watchingChecker = true;
    MailChecker& checker = *m_check->Checker();
    m_pushCountSub = checker.PushCountEvent.Subscribe([this](std::int16_t count) {
        m_retrySeconds = FirstRetrySeconds;
        CountEvent.Raise(count);
    });
    m_waitingSub = checker.PushWaitingEvent.Subscribe([this] {
        m_renewing = false;
        // The one wake-up of a quiet connection: the renewal.
        ArmTimer(std::int64_t{RenewMinutes} * 60 * 1000);
    });
}

void PushConnection::EndSubscriptions() {
    m_successSub.Reset();
    m_pushCountSub.Reset();
    m_errorSub.Reset();
    m_waitingSub.Reset();
    m_statusSub.Reset();
    m_watchingChecker = false;
}

void PushConnection::Lost(const std::string& text) {
    // Inside the check's report: the check itself goes at the next Open.
    EndSubscriptions();
    m_state = State::Retrying;
    ArmTimer(std::int64_t{m_retrySeconds} * WaitSecondMs());
    m_retrySeconds = std::min(m_retrySeconds * 2, MaxRetrySeconds);
    ErrorEvent.Raise(text.empty() ? std::string("The connection was lost") : text);
}

void PushConnection::SignInFailedWith(const std::string& text) {
    // Inside the check's report, as Lost.
    EndSubscriptions();
    if (m_timer) m_timer->Stop();
    m_state = State::SignInFailed;
    ErrorEvent.Raise(text);
}

void PushConnection::OnTimer() {
    switch (m_state) {
        case State::LoggingIn: {
            if (!m_run || !m_check) return;
            const CheckRun::State state = m_run->Poll(false);
            if (state == CheckRun::State::Stalled) {
                m_check->Cancel();
                Lost("Timeout");
            } else if (state == CheckRun::State::Running) {
                ArmTimer(m_run->MsToStall());
            }
            return;
        }
        case State::Waiting:
            if (m_renewing || !m_check || m_check->Checker() == nullptr) {
                // The renewal was not answered in time: the connection is dead.
                EndCheck(false);
                Open();
                return;
            }
            m_renewing = true;
            m_check->Checker()->RenewPush();
            ArmTimer(std::int64_t{RenewAnswerSeconds} * 1000);
            return;
        case State::Retrying:
            Open();
            return;
        case State::Stopped:
        case State::NoPush:
        case State::SignInFailed:
            return;
    }
}
