// The program at home on the desktop: never locked out of its own window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <string>

#include "DesktopSession.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"

using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;
using TestSupport::DesktopWindow;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

const QSize kMainWindow(239, 160);
// The "_" button, on the title strip at the bottom.
const QPoint kHideButton(8 + 192 + 8, 136 + 8);

class NeverLockedOut : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (const std::string missing = DesktopSession::MissingTools(); !missing.empty())
            GTEST_SKIP() << "display tools missing: " << missing;
    }

    // The map state xwininfo reports ("IsViewable", "IsUnMapped").
    static QString MapState(const DesktopSession& session, unsigned long window) {
        const QString info = session.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
        for (const QString& line : info.split(u'\n')) {
            if (line.trimmed().startsWith(QLatin1String("Map State:"))) return line.section(u':', 1).trimmed();
        }
        return {};
    }

    // A second start: it must end by itself, at once and without a window of its own.
    static int SecondStart(DesktopProgram& second) {
        EXPECT_TRUE(second.Start());
        if (!second.Process().waitForFinished(20000)) return -1;
        return second.Process().exitStatus() == QProcess::NormalExit ? second.Process().exitCode() : -1;
    }

    TempDir dir;
};

// With a tray host "_" hides the window into the tray; without one it stays
// reachable. Either way a second start brings it back and ends.
TEST_P(NeverLockedOut, HideThenASecondStartBringsTheWindowBack) {
    const bool trayHost = GetParam();
    DesktopSession session(dir.Path() / "session");
    std::string why;
    ASSERT_TRUE(session.Start(&why, trayHost)) << why;
    DesktopProgram first(session, dir.Path() / "first" / "bin");
    first.Install(OMBREL_EXECUTABLE);
    ASSERT_TRUE(first.Start());
    const auto window = first.WaitForWindow(kMainWindow, 20000);
    ASSERT_TRUE(window.has_value()) << TestSupport::ReadFileBytes(first.ErrorLog().string());

    session.Click(window->geometry.topLeft() + kHideButton);
    if (trayHost) {
        ASSERT_TRUE(DesktopSession::WaitFor([&] { return MapState(session, window->id) == "IsUnMapped"; }, 5000))
            << "hidden into the tray";
    } else {
        // Minimised, not hidden: nothing takes a window manager's place here,
        // so the window stays on the screen, and it is no utility window the
        // task bar would leave out.
        TestSupport::Pump(500);
        EXPECT_EQ(MapState(session, window->id), "IsViewable");
        const QString type = session.Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->id),
                                                                   QStringLiteral("_NET_WM_WINDOW_TYPE")});
        EXPECT_THAT(type.toStdString(), ::testing::Not(::testing::HasSubstr("UTILITY")));
    }

    DesktopProgram second(session, dir.Path() / "second" / "bin");
    second.Install(OMBREL_EXECUTABLE);
    EXPECT_EQ(SecondStart(second), 0);
    EXPECT_TRUE(DesktopSession::WaitFor([&] { return MapState(session, window->id) == "IsViewable"; }, 10000));
    EXPECT_EQ(first.Process().state(), QProcess::Running);
    // The second start read and wrote nothing.
    EXPECT_FALSE(fs::exists(dir.Path() / "second" / "bin" / "accounts.ini"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, NeverLockedOut, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithTrayHost") : std::string("WithoutTrayHost");
                         });

}  // namespace
