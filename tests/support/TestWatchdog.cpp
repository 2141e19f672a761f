/*
 * Times gtest tests from a second thread. OnTestStart and OnTestEnd update the test name, start
 * count and deadline under m_mutex and wake Watch, which sleeps until the deadline. An overdue
 * test is first failed through a call queued to the Qt thread; if it still runs after the grace
 * period, the process ends.
 */
#include "TestWatchdog.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

TestWatchdog::TestWatchdog(std::chrono::seconds limit, std::chrono::seconds grace)
    : m_limit(limit), m_grace(grace), m_thread([this] { Watch(); }) {}

TestWatchdog::~TestWatchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::chrono::seconds TestWatchdog::LimitFromEnvironment(std::chrono::seconds fallback) {
    const char* value = std::getenv("OMBREL_TEST_WATCHDOG_SECONDS");
    if (value == nullptr) return fallback;
    const long seconds = std::strtol(value, nullptr, 10);
    // Zero, negative or non-numeric text gives the fallback.
    return seconds > 0 ? std::chrono::seconds(seconds) : fallback;
}

void TestWatchdog::OnTestStart(const ::testing::TestInfo& test) {
    {
        std::lock_guard lock(m_mutex);
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        ++m_started;
        m_deadline = std::chrono::steady_clock::now() + m_limit;
    }
    m_changed.notify_all();
}

void TestWatchdog::OnTestEnd(const ::testing::TestInfo&) {
    {
        std::lock_guard lock(m_mutex);
        m_test.clear();
    }
    m_changed.notify_all();
}

void TestWatchdog::Watch() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_test.empty()) {
            m_changed.wait(lock);
            continue;
        }
        // Remembers which start is being timed: if the next test begins before this thread wakes,
        // the changed count still shows that the old one ended.
        const std::uint64_t started = m_started;
        const auto overdue = [&] { return m_stop || m_started != started || m_test.empty(); };
        if (m_changed.wait_until(lock, m_deadline, overdue)) continue;

        const std::string test = m_test;
        const long long limit = m_limit.count();
        // Queued because widgets may only be touched on the Qt thread; the values are copied, as
        // the call can run after this pass of the loop.
        QMetaObject::invokeMethod(
            qApp,
            [test, limit] {
                ADD_FAILURE() << test << " still ran after " << limit
                              << " s: a window or a wait that never ends; its windows are closed";
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (window->isVisible()) window->close();
                }
            },
            Qt::QueuedConnection);
        if (m_changed.wait_for(lock, m_grace, overdue)) continue;
        std::fprintf(stderr,
                     "watchdog: %s still ran %lld s after its limit of %lld s and did not answer; "
                     "ending the test program\n",
                     test.c_str(), static_cast<long long>(m_grace.count()), limit);
        std::fflush(stderr);
        // Skips destructors and exit handlers, which could wait on the hung thread.
        std::_Exit(1);
    }
}
