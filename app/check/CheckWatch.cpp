#include "app/check/CheckWatch.h"

#include <time.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/MPasswords.h"
#include "core/Platform.h"
#include "mailcheck/CheckRun.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/PushConnection.h"

namespace CheckWatch {

namespace {

// The longest sleep with nothing due: a resume is noticed at the next
// wake-up, which the server's own keep-alive lines bring sooner.
constexpr std::int64_t kQuietWaitMs = 30LL * 60 * 1000;
// A jump of the boot-time clock against the monotonic one beyond this is a
// suspend: connections from before it are likely dead.
constexpr std::int64_t kResumeJumpMs = 5000;
// How long the closing connections get to hand their LOGOUT over.
constexpr std::int64_t kLogoutLingerMs = 300;

std::int64_t ClockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Time spent suspended so far (the boot-time clock counts it, the monotonic one does not).
std::int64_t SuspendedMs() { return ClockMs(CLOCK_BOOTTIME) - ClockMs(CLOCK_MONOTONIC); }

std::string OneLine(const std::string& json) {
    // The array's layout is its only line breaks: strings hold none unescaped.
    std::string out;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\n') {
            out += json[i];
            continue;
        }
        while (i + 1 < json.size() && json[i + 1] == ' ') ++i;
    }
    return out + "\n";
}

}  // namespace

std::string FormatPrint(Format format, const std::vector<CheckRunner::Outcome>& outcomes) {
    switch (format) {
        case Format::Json:
            return OneLine(CheckRunner::FormatJson(outcomes));
        case Format::Waybar:
            return CheckRunner::FormatWaybar(outcomes);
        case Format::Text:
            break;
    }
    return CheckRunner::FormatText(outcomes) + "\n";
}

bool ParseInterval(const std::string& text, int& seconds) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(text);
    if (value < MinIntervalSeconds || value > MaxIntervalSeconds) return false;
    seconds = value;
    return true;
}

void Watch(const std::vector<std::shared_ptr<CAccount>>& accounts,
           const CheckRunner::SocketFactory& makeSocket, const Options& options,
           const std::function<bool()>& stopRequested,
           const std::function<void(const std::string&)>& print) {
    Platform& platform = GetPlatform();
    const std::size_t n = accounts.size();
    std::vector<std::optional<CheckRunner::Outcome>> outcomes(n);
    std::vector<std::unique_ptr<PushConnection>> push(n);
    std::vector<Event<std::int16_t>::Subscription> countSubs(n);
    std::vector<Event<const std::string&>::Subscription> errorSubs(n);
    std::vector<Event<>::Subscription> noPushSubs(n);
    // When each account checked by the clock is due (its tick); none for a pushed one.
    std::vector<std::optional<std::int64_t>> due(n);
    const std::int64_t intervalMs = std::int64_t{options.intervalSeconds} * WaitSecondMs();

    const auto outcomeOf = [&](std::size_t i) -> CheckRunner::Outcome& {
        if (!outcomes[i]) {
            outcomes[i].emplace();
            outcomes[i]->name = accounts[i]->Name;
            outcomes[i]->security = CheckRunner::SecurityName(*accounts[i]);
            outcomes[i]->authentication = CheckRunner::AuthenticationName(*accounts[i]);
        }
        return *outcomes[i];
    };
    for (std::size_t i = 0; i < n; ++i) {
        const CAccount& account = *accounts[i];
        // An account without its password is checked by the clock, which says why.
        if (!PushConnection::Wanted(account) || !MPasswords::UnavailableText(account).empty()) {
            due[i] = platform.TickCount();
            continue;
        }
        const bool signIn = account.Authentication == SignInMethod::OAuth2;
        push[i] = std::make_unique<PushConnection>(
            account, makeSocket, signIn && options.tokens ? options.tokens(account) : nullptr);
        PushConnection& connection = *push[i];
        countSubs[i] = connection.CountEvent.Subscribe([&, i](std::int16_t count) {
            CheckRunner::Outcome& outcome = outcomeOf(i);
            outcome.kind = CheckRunner::Outcome::Success;
            outcome.count = count;
            outcome.error.clear();
        });
        errorSubs[i] = connection.ErrorEvent.Subscribe([&, i](const std::string& text) {
            CheckRunner::Outcome& outcome = outcomeOf(i);
            outcome.kind =
                text == "Timeout" ? CheckRunner::Outcome::Timeout : CheckRunner::Outcome::Error;
            outcome.count = 0;
            outcome.error = text;
            // A refused sign-in stops the connection: the clock checks the
            // account (and says so) until it is signed in again.
            if (push[i]->CurrentState() == PushConnection::State::SignInFailed)
                due[i] = platform.TickCount() + intervalMs;
        });
        // No IDLE: checked by the clock from now on, its first count in hand.
        noPushSubs[i] = connection.NoPushEvent.Subscribe(
            [&, i] { due[i] = platform.TickCount() + intervalMs; });
    }
    for (auto& connection : push) {
        if (connection) connection->Start();
    }

    std::string printed;
    std::int64_t suspended = SuspendedMs();
    while (!stopRequested()) {
        if (const std::int64_t now = SuspendedMs(); now - suspended > kResumeJumpMs) {
            for (auto& connection : push) {
                if (connection) connection->Reconnect();
            }
            for (auto& when : due) {
                if (when) when = platform.TickCount();
            }
        }
        suspended = SuspendedMs();

        std::vector<std::size_t> checkNow;
        for (std::size_t i = 0; i < n; ++i) {
            if (due[i] && *due[i] <= platform.TickCount()) checkNow.push_back(i);
        }
        if (!checkNow.empty()) {
            std::vector<std::shared_ptr<CAccount>> batch;
            for (const std::size_t i : checkNow) batch.push_back(accounts[i]);
            const auto results =
                CheckRunner::CheckAccounts(batch, makeSocket, options.limits, stopRequested,
                                           options.tokens);
            if (stopRequested()) break;
            const std::int64_t next = platform.TickCount() + intervalMs;
            for (std::size_t k = 0; k < checkNow.size(); ++k) {
                const std::size_t i = checkNow[k];
                outcomeOf(i) = results[k];
                due[i] = next;
                // Signed in again: pushed again.
                if (push[i] && results[k].kind == CheckRunner::Outcome::Success &&
                    push[i]->CurrentState() == PushConnection::State::SignInFailed) {
                    due[i].reset();
                    push[i]->Start();
                }
            }
        }

        if (std::all_of(outcomes.begin(), outcomes.end(),
                        [](const auto& o) { return o.has_value(); })) {
            std::vector<CheckRunner::Outcome> all;
            for (const auto& o : outcomes) all.push_back(*o);
            std::string text = FormatPrint(options.format, all);
            if (text != printed) {
                print(text);
                printed = std::move(text);
            }
        }

        std::int64_t wait = kQuietWaitMs;
        for (const auto& when : due) {
            if (when)
                wait = std::min(wait, std::max<std::int64_t>(*when - platform.TickCount(), 0));
        }
        platform.ProcessEvents(static_cast<int>(std::max<std::int64_t>(wait, 1)));
    }
    for (auto& connection : push) {
        if (connection) connection->Stop();
    }
    // The LOGOUTs were handed over: a moment for them to leave, not for answers.
    const std::int64_t until = platform.TickCount() + kLogoutLingerMs;
    while (platform.TickCount() < until)
        platform.ProcessEvents(static_cast<int>(until - platform.TickCount()));
}

}  // namespace CheckWatch
