#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CMailCheck;
class Platform;

// A check that reports no new status or error text for this long has stalled.
inline constexpr int CheckStallSeconds = 60;

// The length of a second between checks (the push back-off, the watch's
// interval, the terminal checker's second try of a mailbox in use): 1000 ms. Test builds take it from OMBREL_TEST_SECOND_MS (50 to
// 1000), so that their end-to-end tests need not wait real seconds; a build
// without the tests has no such read.
std::int64_t WaitSecondMs();

// The rule that runs one check to its end, for everyone who drives a check
// (the tray program's cycle, the terminal checker, push): the check ends when
// it completes, when it has stalled, or when its owner cancels it.
//
// Contract:
// - Poll looks once, between two batches of events, in this order: complete
//   or stalled (ended, nothing else is done); a new text (onProgress, and the
//   stall clock starts again: the limit counts from the last new text, so a
//   check that keeps reporting may run longer); cancel asked (the check is
//   cancelled, which closes its connection).
// - A stalled check is not cancelled here: its owner decides whether the
//   connection goes now or with the next check.
// - Time is the platform's steady clock (TickCount): a change of the wall
//   clock or of the time zone neither ends a check nor keeps one alive.
class CheckRun final {
public:
    enum class State { Running, Complete, Stalled, Canceled };

    // What a run looks at: whether the check has ended, its latest report
    // (true for an error's text), and how to cancel it.
    struct Watched {
        std::function<bool()> complete;
        std::function<std::pair<bool, std::string>()> latest;
        std::function<void()> cancel;
    };

    // Watches a check that was (or is about to be) started; the stall clock
    // starts now.
    explicit CheckRun(CMailCheck& check, int stallSeconds = CheckStallSeconds);
    // The same for a check that is not a front of its own (a count asked
    // over a connection that stays open).
    explicit CheckRun(Watched watched, int stallSeconds = CheckStallSeconds);
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    State Poll(bool cancel);
    // Polls, processing events between looks (waiting at most pollMs for
    // them), until the check has ended; cancelRequested is asked at every look.
    State RunToEnd(int pollMs, const std::function<bool()>& cancelRequested);

    // How long from now until the check counts as stalled, unless a new
    // text comes (for an owner that looks by a timer instead of polling).
    std::int64_t MsToStall() const;

    // Each new text as Poll finds it: true for an error report's text.
    std::function<void(bool error, const std::string& text)> onProgress;

private:
    Platform& m_platform;
    Watched m_watched;
    std::int64_t m_stallMs;
    std::int64_t m_lastProgress;
    std::string m_lastText;
};
