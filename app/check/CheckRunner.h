#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/check/CheckScheduler.h"
#include "core/CAccount.h"
#include "mailcheck/CheckRun.h"
#include "mailcheck/MailChecker.h"
#include "mailcheck/SocketControl.h"

namespace CheckRunner {

// How one account check ended.
struct Outcome {
    enum Kind { Success, Error, Timeout };
    std::string name;
    Kind kind = Error;
    std::int16_t count = 0;  // with Success
    std::string error;       // with Error ("Timeout" with Timeout)
    // How the connection was secured: "none", "tls", "stls" (empty: a mode
    // the account file holds but the program does not know).
    std::string security = "none";
    // The fingerprint of a certificate the check refused (64 hex digits).
    std::string certificateSha256;
    // How the account logs in: "password", "oauth2" (empty: a method the
    // account file holds but the program does not know).
    std::string authentication = "password";
};

// Where the token of an account that signs in with its provider comes from;
// null (or no factory) checks it as not signed in.
using TokenSourceFactory = std::function<std::shared_ptr<AccessTokenProvider>(const CAccount&)>;

// Checks one account on the socket, processing events (GetPlatform()) until
// the check completes or stalls. Never changes the account.
Outcome CheckAccount(const CAccount& account, SocketControl& socket,
                     int timeoutSeconds = CheckStallSeconds, const TokenSourceFactory& tokens = {});

// "none", "tls", "stls" for the account's security mode; empty for an unknown one.
std::string SecurityName(const CAccount& account);
// "password", "oauth2" for the account's sign-in method; empty for an unknown one.
std::string AuthenticationName(const CAccount& account);

// Checks at once by default: enough to hide the round trips of a slow link
// without opening a flood of connections.
inline constexpr int DefaultJobs = 16;
// The most checks at once that --jobs accepts.
inline constexpr int MaxJobs = 64;
// Connections to one server at once: mail servers lock a mailbox during a
// session and slow down or refuse a burst of logins from one address.
inline constexpr int MaxPerServer = 2;

struct Limits {
    int jobs = DefaultJobs;
    int perServer = MaxPerServer;
    int timeoutSeconds = CheckStallSeconds;
};

// A new socket for a check slot; the runner owns it and reuses it for the
// slot's next account.
using SocketFactory = std::function<std::unique_ptr<SocketControl>()>;

// The server an account's check connects to, as the per-server limit counts
// it: the host name without case, and the port.
std::string ServerKey(const CAccount& account);
// What the scheduler counts for the account: its server, and for POP3 its
// login (never two checks of one POP3 mailbox at once).
CheckScheduler::Account SchedulerAccount(const CAccount& account);

// A POP3 check turned away because another session holds the mailbox
// ([IN-USE]) is tried once more after this many seconds (of WaitSecondMs)
// before it is reported.
inline constexpr int InUseRetrySeconds = 2;
bool IsInUse(const CAccount& account, const Outcome& outcome);

// Checks every account, at most `limits.jobs` at once, at most
// `limits.perServer` on one server and one at a time of one POP3 login, each
// on a socket of its own, processing events (GetPlatform()) until all have
// ended. Checks start in list order as the limits allow (CheckScheduler); a
// POP3 [IN-USE] answer is tried once more after InUseRetrySeconds; the outcomes
// come back in list order. Never changes an account; the caller keeps the
// accounts alive for the call. When `stop` says so (asked between events),
// the running checks are cancelled and the call returns; the accounts not
// checked then keep a default outcome.
std::vector<Outcome> CheckAccounts(const std::vector<std::shared_ptr<CAccount>>& accounts,
                                   const SocketFactory& makeSocket, const Limits& limits = {},
                                   const std::function<bool()>& stop = {},
                                   const TokenSourceFactory& tokens = {});

// "No messages", "1 message", "<n> messages".
std::string CountText(int count);

// One line per account: "<name>: <count text>" or "<name>: ERR: <text>".
// Control characters (which could steer a terminal) become "?".
std::string FormatText(const std::vector<Outcome>& outcomes);
// One JSON array of {"name","count","error","status","security","authentication"}, with
// "certificate_sha256" where a certificate was refused; count or error is null.
std::string FormatJson(const std::vector<Outcome>& outcomes);
// One line holding one JSON object for a status bar (waybar's custom module):
// "text" the total count, "tooltip" one line per account as FormatText writes
// it (as Pango markup, so "&", "<" and ">" are escaped), "class" and "alt"
// "error" when any check failed, else "mail" when messages wait, else "none".
std::string FormatWaybar(const std::vector<Outcome>& outcomes);

}  // namespace CheckRunner
