#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/check/CheckRunner.h"
#include "core/CAccount.h"

namespace CheckWatch {

// Accounts checked by the clock are checked this often by default.
inline constexpr int DefaultIntervalSeconds = 300;
inline constexpr int MinIntervalSeconds = 10;
inline constexpr int MaxIntervalSeconds = 86400;

enum class Format { Text, Json, Waybar };

struct Options {
    Format format = Format::Text;
    int intervalSeconds = DefaultIntervalSeconds;
    CheckRunner::Limits limits;
    // The tokens of the accounts that sign in with their provider.
    CheckRunner::TokenSourceFactory tokens;
};

// One print of the watch: the lines of a one-shot run and one empty line; the
// JSON array on one line; the status-bar object on one line.
std::string FormatPrint(Format format, const std::vector<CheckRunner::Outcome>& outcomes);

// An --interval value: a whole number of seconds from Min to Max.
bool ParseInterval(const std::string& text, int& seconds);

// Watches the accounts until `stopRequested` says so (asked at every wake-up):
// IMAP accounts whose server offers IDLE are pushed, the others checked every
// interval. Prints (through `print`) once every account has its first
// outcome, and again whenever one differs from what was printed last;
// failed checks never end the watch. At the end every push connection logs
// out. `makeSocket` gives each check and each push connection its socket.
void Watch(const std::vector<std::shared_ptr<CAccount>>& accounts,
           const CheckRunner::SocketFactory& makeSocket, const Options& options,
           const std::function<bool()>& stopRequested,
           const std::function<void(const std::string&)>& print);

}  // namespace CheckWatch
