/*
 * Stands in for the platform with a clock that moves only when told to. Timers register themselves
 * with the platform, and AdvanceMs fires those that fall due; ProcessEvents answers a keyring
 * request and then, by default, advances the clock, so code that waits in a loop makes progress
 * without real waiting. The other calls are recorded for the test and answered from fields or
 * hooks it can set.
 */
#include "FakePlatform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>


namespace TestSupport {

class FakeCorePlatform::FakeTimer final : public PlatformTimer {
public:
    // The platform keeps a plain pointer and does not own the timer; the destructor takes the
    // pointer out again.
    explicit FakeTimer(FakeCorePlatform& owner) : m_owner(&owner) { owner.m_timers.push_back(this); }
    ~FakeTimer() override {
        *m_alive = false;
        if (m_owner != nullptr) std::erase(m_owner->m_timers, this);
    }
    void Start(int ms, bool repeating, std::function<void()> callback) override {
        m_interval = std::max(ms, 0);
        m_repeating = repeating;
        m_callback = std::move(callback);
        m_due = m_owner->tick + m_interval;
        m_active = true;
        // Restarted, even from its own callback, it may fire again (as a restarted Qt timer does).
        m_inCallback = false;
    }
    void Stop() override { m_active = false; }
    bool Active() const override { return m_active; }

    FakeCorePlatform* m_owner;
    std::int64_t m_due = 0;
    int m_interval = 0;
    bool m_repeating = false;
    bool m_active = false;
    // Like a Qt timer, a timer does not fire again while its own callback runs
    // (waits in a nested event loop included).
    bool m_inCallback = false;
    // Shared with AdvanceMs, which can still read it after the timer was destroyed by its own
    // callback.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<void()> m_callback;
};

FakeCorePlatform::FakeCorePlatform() {
    // A wait of 0 still advances 1 ms, so a loop that polls without waiting reaches its time
    // limit.
    onProcessEvents = [this](int maxWaitMs) { AdvanceMs(std::max(maxWaitMs, 1)); };
}

FakeCorePlatform::~FakeCorePlatform() {
    // A timer may outlive the platform; without an owner its destructor leaves the list alone.
    for (auto* timer : m_timers) timer->m_owner = nullptr;
}

void FakeCorePlatform::AdvanceMs(std::int64_t ms) {
    // Both clocks move together. A timer callback may itself wait (and so
    // advance the clocks further): time never runs backwards afterwards.
    const std::int64_t target = tick + ms;
    const auto moveTo = [this](std::int64_t t) {
        if (t <= tick) return;
        // `now` counts in days: 43,200,000 ms add 0.5.
        now += static_cast<double>(t - tick) / 86'400'000.0;
        tick = t;
    };
    for (;;) {
        FakeTimer* next = nullptr;
        for (auto* timer : m_timers) {
            // The earliest due time wins, and on a tie the timer created first, because a later
            // one must be strictly earlier to replace it.
            if (timer->m_active && !timer->m_inCallback && timer->m_due <= target && (next == nullptr || timer->m_due < next->m_due)) {
                next = timer;
            }
        }
        if (next == nullptr) break;
        moveTo(next->m_due);
        if (next->m_repeating) {
            // An interval of 0 counts as 1 ms, or this loop would never end. With an interval of
            // 100, a timer due at 100 is next due at 200; if the clock already stands at 350, it
            // is due at 350 and the missed rounds are dropped.
            next->m_due = std::max(next->m_due + std::max(next->m_interval, 1), tick);
        } else {
            next->m_active = false;
        }
        auto callback = next->m_callback;  // the timer may be destroyed by its callback
        const auto alive = next->m_alive;
        next->m_inCallback = true;
        if (callback) callback();
        if (*alive) next->m_inCallback = false;
    }
    // If a callback waited past the target, this does nothing: advancing 100 from 0 while a
    // callback advances to 250 leaves the clock at 250.
    moveTo(target);
}

// Keeps the day and replaces the time: 18:00:00 sets the fraction to 0.75. The tick count stays,
// so no timer falls due.
void FakeCorePlatform::SetTimeOfDay(int hours, int minutes, int seconds) {
    now = std::floor(now) + (hours * 3600 + minutes * 60 + seconds) / 86'400.0;
}

double FakeCorePlatform::Now() { return now; }
std::int64_t FakeCorePlatform::TickCount() { return tick; }
std::int64_t FakeCorePlatform::BootTimeMs() { return tick + suspendedMs; }
std::unique_ptr<PlatformTimer> FakeCorePlatform::CreateTimer() { return std::make_unique<FakeTimer>(*this); }

void FakeCorePlatform::ProcessEvents(int maxWaitMs) {
    ++processEventsCalls;
    // At most one request is answered for each call, before the clock moves, so several requests
    // need several rounds.
    if (keyring.answerOnEvents) keyring.AnswerOne();
    if (onProcessEvents) onProcessEvents(maxWaitMs);
}

Keyring& FakeCorePlatform::PasswordKeyring() { return keyring; }

bool FakeCorePlatform::OpenAddress(const std::string& address) {
    openedAddresses.push_back(address);
    return onOpenAddress ? onOpenAddress(address) : openAddressResult;
}

std::string FakeCorePlatform::ExecutableFolder() { return executableFolder; }
std::string FakeCorePlatform::ExecutablePath() { return executablePath; }

// Looks only at the test's own map; a name that is not there reads the same as an empty value.
std::string FakeCorePlatform::Environment(const std::string& name) {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
}

bool FakePlatform::AcquireSingleInstance() {
    ++acquireCalls;
    return instanceAvailable;
}

long FakePlatform::ShellOpen(const std::string& target, const std::string& verb) {
    shellCalls.emplace_back(target, verb);
    return shellResult;
}

MessageBoxResult FakePlatform::MessageBox(const MessageBoxRequest& request) {
    messageBoxes.push_back(request);
    // The hook runs before the answers are looked at, so it can still add the answer for this very
    // box. With none left, the default button is pressed.
    if (onMessageBox) onMessageBox(request);
    if (answers.empty()) return request.defaultButton;
    const MessageBoxResult answer = answers.front();
    answers.pop_front();
    return answer;
}

RegistryBackend& FakePlatform::Registry() {
    // The function returns a reference and so cannot report a missing registry; it stops the test
    // program with a message instead.
    if (registry == nullptr) {
        std::cerr << "FakePlatform: the test uses the registry but set none\n";
        std::abort();
    }
    return *registry;
}

void FakePlatform::ReportBug(const std::string& report) { bugReports.push_back(report); }

void FakePlatform::LoadMainWindow() {
    ++loadMainWindowCalls;
    if (onLoadMainWindow) onLoadMainWindow();
}

void FakePlatform::ShowMainWindow() { ++showMainWindowCalls; }

void FakePlatform::CloseAllWindows() {
    ++closeAllWindowsCalls;
    if (onCloseAllWindows) onCloseAllWindows();
}

void FakePlatform::EndProcess() {
    ++endProcessCalls;
    if (onEndProcess) onEndProcess();
}

}  // namespace TestSupport
