#include "mailcheck/CheckRun.h"

#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"

CheckRun::CheckRun(CMailCheck& check, int stallSeconds)
    : m_platform(GetPlatform()),
      m_check(check),
      m_stallMs(static_cast<std::int64_t>(stallSeconds) * 1000),
      m_lastProgress(m_platform.TickCount()) {}

CheckRun::State CheckRun::Poll(bool cancel) {
    if (m_check.Complete()) return State::Complete;
    if (m_platform.TickCount() - m_lastProgress >= m_stallMs) return State::Stalled;
    const bool error = m_check.LastEvent() == MMailCheck::LastEventError;
    const std::string& text = error ? m_check.ErrorDescription() : m_check.StatusDescription();
    if (text != m_lastText) {
        m_lastText = text;
        m_lastProgress = m_platform.TickCount();
        if (onProgress) onProgress(error, text);
    }
    if (cancel) {
        m_check.Cancel();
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
    const std::int64_t left = m_stallMs - (m_platform.TickCount() - m_lastProgress);
    return left > 0 ? left : 0;
}
