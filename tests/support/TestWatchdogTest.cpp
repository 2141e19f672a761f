#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <chrono>

#include "support/TestWatchdog.h"

namespace {

// A modal window that nothing closes: the watchdog fails the test by name
// and closes the window, so the wait returns.
TEST(TestWatchdog, FailsAHangingWindowTestAndEndsItsWait) {
    TestWatchdog watchdog(std::chrono::seconds(1), std::chrono::seconds(30));
    const ::testing::TestInfo& self = *::testing::UnitTest::GetInstance()->current_test_info();
    QDialog forgotten;
    EXPECT_NONFATAL_FAILURE(
        {
            watchdog.OnTestStart(self);
            forgotten.exec();
            watchdog.OnTestEnd(self);
        },
        "TestWatchdog.FailsAHangingWindowTestAndEndsItsWait still ran after 1 s");
    EXPECT_FALSE(forgotten.isVisible());
}

}  // namespace
