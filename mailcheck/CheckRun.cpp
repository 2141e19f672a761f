/*
 * Drives one check through three callbacks, so the same Poll serves a CMailCheck and any other
 * source of reports. Poll compares the latest text with the one it kept, and a difference moves
 * the time from which the stall limit is measured. RunToEnd repeats Poll with event processing in
 * between, and MsToStall works from the same clock.
 */
#include "mailcheck/CheckRun.h"

#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"

std::int64_t WaitSecondMs() {
#ifdef OMBREL_TEST_SECOND_MS
    const std::string value = GetPlatform().Environment("OMBREL_TEST_SECOND_MS");
    // One to four digits keep stol from throwing; any other text, or a number outside 50 to 1000,
    // leaves the normal second.
    if (!value.empty() && value.size() <= 4 &&
        value.find_first_not_of("0123456789") == std::string::npos) {
        const long ms = std::stol(value);
        if (ms >= 50 && ms <= 1000) return ms;
    }
#endif
    return 1000;
}

// The callbacks hold a reference to the check, so it must outlive this run.
CheckRun::CheckRun(CMailCheck& check, int stallSeconds)
    : CheckRun(Watched{[&check] { return check.Complete(); },
                       [&check] {
                           const bool error = check.LastEvent() == MMailCheck::LastEventError;
                           return std::make_pair(error, error ? check.ErrorDescription()
                                                              : check.StatusDescription());
                       },
                       [&check] { check.Cancel(); }},
               stallSeconds) {}

CheckRun::CheckRun(Watched watched, int stallSeconds)
    : m_platform(GetPlatform()),
      m_watched(std::move(watched)),
      m_stallMs(static_cast<std::int64_t>(stallSeconds) * 1000),
      m_lastProgress(m_platform.TickCount()) {}

CheckRun::State CheckRun::Poll(bool cancel) {
    // Asked before the clock, so a completed check is never reported as stalled, however late the
    // look comes.
    if (m_watched.complete()) return State::Complete;
    if (m_platform.TickCount() - m_lastProgress >= m_stallMs) return State::Stalled;
    if (m_watched.latest) {
        auto [error, text] = m_watched.latest();
        if (text != m_lastText) {
            m_lastText = std::move(text);
            m_lastProgress = m_platform.TickCount();
            if (onProgress) onProgress(error, m_lastText);
        }
    }
    if (cancel) {
        if (m_watched.cancel) m_watched.cancel();
        return State::Canceled;
    }
    return State::Running;
}

CheckRun::State CheckRun::RunToEnd(int pollMs, const std::function<bool()>& cancelRequested) {
    for (;;) {
        const State state = Poll(cancelRequested && cancelRequested());
        if (state != State::Running) return state;
        // Waits for the next event instead of spinning; a quiet server still
        // reaches the limit since the wait is bounded.
        m_platform.ProcessEvents(pollMs);
    }
}

std::int64_t CheckRun::MsToStall() const {
    // With a limit of 60 s and the last new text 45 s ago this gives 15000.
    const std::int64_t left = m_stallMs - (m_platform.TickCount() - m_lastProgress);
    return left > 0 ? left : 0;
}
