#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Ends a window test that hangs, with a message, instead of letting it wait
// for the suite's time limit. When a test runs longer than `limit`, the
// watchdog fails it from the user-interface thread (a posted call, which any
// running event loop delivers) and closes every open window, so that modal
// loops return and the test ends; should the thread not answer within
// `grace`, it names the test on standard error and ends the process.
class TestWatchdog final : public ::testing::EmptyTestEventListener {
public:
    TestWatchdog(std::chrono::seconds limit, std::chrono::seconds grace);
    ~TestWatchdog() override;
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

    // The limit from OMBREL_TEST_WATCHDOG_SECONDS, else `fallback`.
    static std::chrono::seconds LimitFromEnvironment(std::chrono::seconds fallback);

private:
    void Watch();

    const std::chrono::seconds m_limit;
    const std::chrono::seconds m_grace;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_test;           // the running test, empty between tests
    std::uint64_t m_started = 0;  // counts test starts
    std::chrono::steady_clock::time_point m_deadline;
    bool m_stop = false;
    std::thread m_thread;
};
