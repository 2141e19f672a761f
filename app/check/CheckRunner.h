#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CAccount.h"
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
};

// A check that reports no new text for this long has stalled.
inline constexpr int TimeoutSeconds = 60;

// Checks one account on the socket, processing events (GetPlatform()) until
// the check completes or stalls. Never changes the account.
Outcome CheckAccount(const CAccount& account, SocketControl& socket,
                     int timeoutSeconds = TimeoutSeconds);

// "none", "tls", "stls" for the account's security mode; empty for an unknown one.
std::string SecurityName(const CAccount& account);

// "No messages", "1 message", "<n> messages".
std::string CountText(int count);

// One line per account: "<name>: <count text>" or "<name>: ERR: <text>".
// Control characters (which could steer a terminal) become "?".
std::string FormatText(const std::vector<Outcome>& outcomes);
// One JSON array of {"name","count","error","status","security"}, with
// "certificate_sha256" where a certificate was refused; count or error is null.
std::string FormatJson(const std::vector<Outcome>& outcomes);

}  // namespace CheckRunner
