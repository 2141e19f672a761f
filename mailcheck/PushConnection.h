#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/CAccount.h"
#include "core/Event.h"
#include "mailcheck/MailChecker.h"
#include "mailcheck/SocketControl.h"

class CMailCheck;
class CheckRun;
class PlatformTimer;

// One IMAP account's push connection: logs in on a socket of its own, counts
// the folder, and keeps the connection waiting (IDLE) for the server to
// report a change, which is counted at once. Runs on the user-interface
// thread from socket events and one timer of its own.
//
// Contract:
// - Every count, the first included, is one CountEvent; a failed or lost
//   connection is one ErrorEvent with the text a row shows. A server without
//   IDLE gives its count, then NoPushEvent, and the connection ends: its
//   owner checks it by the cycle instead.
// - Logging in is one check under the stall rule (CheckRun); once waiting,
//   the wait is renewed every RenewMinutes, and a renewal the server does not
//   answer within RenewAnswerSeconds replaces the connection.
// - A connection that failed or was lost is opened again after a back-off:
//   FirstRetrySeconds, doubling, at most MaxRetrySeconds; a count resets it.
//   At most one login per back-off step.
// - The one timer is the only wake-up of its own: for the renewal, the
//   renewal's answer, the stall rule while logging in, and the back-off.
// - An account that signs in with its provider takes its token from the one
//   token source it was given, before each connection (a cached token that
//   does not expire within a minute, else a refresh). A token the server
//   refuses is renewed once and tried again; a sign-in that still fails (no
//   sign-in, revoked, the token refused again) is one ErrorEvent, and the
//   connection stops (SignInFailed) instead of trying again: only a new
//   sign-in mends it, and the owner's checks show the same text meanwhile.
// - Never destroyed from inside one of its own events.
class PushConnection final {
public:
    static constexpr int RenewMinutes = 25;
    static constexpr int RenewAnswerSeconds = 30;
    static constexpr int FirstRetrySeconds = 5;
    static constexpr int MaxRetrySeconds = 300;

    enum class State {
        Stopped,    // not started, or stopped
        LoggingIn,  // the check runs until its first count
        Waiting,    // the server reports changes
        Retrying,   // lost or failed; the back-off runs
        NoPush,     // the server offers no IDLE
        SignInFailed,  // the provider or the server refused the sign-in; stopped
    };

    using SocketFactory = std::function<std::unique_ptr<SocketControl>()>;

    // The account is copied: a change of the account needs a new connection.
    // `tokens`: the account's token source when it signs in with its provider.
    PushConnection(const CAccount& account, SocketFactory makeSocket,
                   std::shared_ptr<AccessTokenProvider> tokens = nullptr);
    PushConnection(const PushConnection&) = delete;
    PushConnection& operator=(const PushConnection&) = delete;
    // Logs out.
    ~PushConnection();

    // Whether an account is one to push: IMAP, and Push not turned off.
    static bool Wanted(const CAccount& account);
    // Whether a check's error is a refused sign-in, which another try with
    // the same tokens cannot mend.
    static bool SignInRefused(std::int32_t errorCode);

    const std::string& Name() const { return m_account.Name; }
    State CurrentState() const { return m_state; }
    // The account as this connection was opened for.
    const CAccount& Account() const { return m_account; }

    // Opens the connection; also after SignInFailed (once signed in again).
    void Start();
    // Logs out (LOGOUT, not waited for) and stops: nothing more is reported.
    void Stop();
    // The network came back or the system resumed: a connection that is
    // waiting or retrying is opened again now, with the back-off reset.
    void Reconnect();
    // A count now over the open connection (CountEvent follows); false when
    // the connection is not waiting.
    bool Refresh();

    Event<std::int16_t> CountEvent;
    Event<const std::string&> ErrorEvent;
    Event<> NoPushEvent;

private:
    void Open();
    void OnTimer();
    // Subscribes to the checker's push reports once it exists.
    void WatchChecker();
    void EndSubscriptions();
    void Lost(const std::string& text);
    void SignInFailedWith(const std::string& text);
    void ArmTimer(std::int64_t ms);
    // Ends the check's subscriptions and connection (politely when asked).
    void EndCheck(bool logOut);

    CAccount m_account;
    SocketFactory m_makeSocket;
    std::shared_ptr<AccessTokenProvider> m_tokens;
    std::unique_ptr<SocketControl> m_socket;
    std::unique_ptr<CMailCheck> m_check;
    std::unique_ptr<CheckRun> m_run;
    std::unique_ptr<PlatformTimer> m_timer;
    State m_state = State::Stopped;
    bool m_renewing = false;  // a renewal is out; its answer is awaited
    int m_retrySeconds = FirstRetrySeconds;
    // A report of the check is on the stack: the check lives until it has returned.
    Event<std::int16_t>::Subscription m_successSub;
    Event<std::int16_t>::Subscription m_pushCountSub;
    Event<std::int32_t, const std::string&>::Subscription m_errorSub;
    Event<>::Subscription m_waitingSub;
    Event<std::int32_t, const std::string&>::Subscription m_statusSub;
    bool m_watchingChecker = false;
};
