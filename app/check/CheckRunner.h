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
};

// A check that reports no new text for this long has stalled.
inline constexpr int TimeoutSeconds = 60;

// Checks one account on the socket, processing events (GetPlatform()) until
// the check completes or stalls. Never changes the account.
Outcome CheckAccount(const CAccount& account, SocketControl& socket,
                     int timeoutSeconds = TimeoutSeconds);

// "No messages", "1 message", "<n> messages".
std::string CountText(int count);

// One line per account: "<name>: <count text>" or "<name>: ERR: <text>".
// Control characters (which could steer a terminal) become "?".
std::string FormatText(const std::vector<Outcome>& outcomes);
// One JSON array of {"name","count","error","status"}; count or error is null.
std::string FormatJson(const std::vector<Outcome>& outcomes);

}  // namespace CheckRunner
