#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>

#include "TestWatchdog.h"
#include "platform/desktop/FontSubstitution.h"

// Widgets tests run on the offscreen platform unless a display was asked for.
int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();  // as the program does: the layouts' fonts map to Liberation Sans
    // A window test that hangs fails with its name instead of holding up the suite.
    using std::chrono::seconds;
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new TestWatchdog(TestWatchdog::LimitFromEnvironment(seconds(90)), seconds(15)));
    return RUN_ALL_TESTS();
}
