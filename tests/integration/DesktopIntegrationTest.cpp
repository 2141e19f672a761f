// The program at home on the desktop: never locked out of its own window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <memory>
#include <string>

#include "DesktopSession.h"
#include "support/Peers.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"

using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;
using TestSupport::DesktopWindow;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

// The "_" button, on the title strip at the bottom.
const QPoint kHideButton(8 + 192 + 8, 136 + 8);

class NeverLockedOut : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (const std::string missing = DesktopSession::MissingTools(); !missing.empty())
            OMBREL_SKIP_MISSING_PEER() << "display tools missing: " << missing;
    }

    // The map state xwininfo reports ("IsViewable", "IsUnMapped").
    static QString MapState(const DesktopSession& session, unsigned long window) {
        const QString info = session.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
        for (const QString& line : info.split(u'\n')) {
            if (line.trimmed().startsWith(QLatin1String("Map State:"))) return line.section(u':', 1).trimmed();
        }
        return {};
    }

    // The ICCCM state a window manager gives the window ("Normal", "Iconic").
    static QString WindowState(const DesktopSession& session, unsigned long window) {
        const QString info = session.Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                                   QStringLiteral("WM_STATE")});
        for (const QString& line : info.split(u'\n')) {
            if (line.trimmed().startsWith(QLatin1String("window state:"))) return line.section(u':', 1).trimmed();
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
    // Without a tray a window manager takes the minimise, where one is installed.
    std::unique_ptr<QProcess> windowManager;
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (!trayHost && openbox.isEmpty() && TestSupport::PeersRequired())
        OMBREL_SKIP_MISSING_PEER() << "openbox is not installed";
    if (!trayHost && !openbox.isEmpty()) {
        windowManager = std::make_unique<QProcess>();
        windowManager->setProcessEnvironment(session.Environment());
        windowManager->setStandardOutputFile(QProcess::nullDevice());
        windowManager->setStandardErrorFile(QProcess::nullDevice());
        windowManager->start(openbox, {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager->waitForStarted(10000));
        // It has taken the screen once the root window names it.
        ASSERT_TRUE(DesktopSession::WaitFor(
            [&] {
                return session.Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id"));
            },
            10000));
    }
    DesktopProgram first(session, dir.Path() / "first" / "bin");
    first.Install(OMBREL_EXECUTABLE);
    ASSERT_TRUE(first.Start());
    const auto window = first.WaitForWindow(TestSupport::Windows::Main(), 20000);
    ASSERT_TRUE(window.has_value()) << TestSupport::ReadFileBytes(first.ErrorLog().string());

    session.Click(window->geometry.topLeft() + kHideButton);
    if (trayHost) {
        ASSERT_TRUE(DesktopSession::WaitFor([&] { return MapState(session, window->id) == "IsUnMapped"; }, 5000))
            << "hidden into the tray";
    } else if (windowManager) {
        // Minimised by the window manager, not hidden; and no utility window
        // that a task bar would leave out.
        EXPECT_TRUE(DesktopSession::WaitFor([&] { return WindowState(session, window->id) == "Iconic"; }, 5000));
        const QString type = session.Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->id),
                                                                   QStringLiteral("_NET_WM_WINDOW_TYPE")});
        EXPECT_THAT(type.toStdString(), ::testing::Not(::testing::HasSubstr("UTILITY")));
    } else {
        // Minimised, not hidden: with no window manager to take the request,
        // the window stays on the screen.
        TestSupport::Pump(500);
        EXPECT_EQ(MapState(session, window->id), "IsViewable");
    }

    DesktopProgram second(session, dir.Path() / "second" / "bin");
    second.Install(OMBREL_EXECUTABLE);
    EXPECT_EQ(SecondStart(second), 0);
    EXPECT_TRUE(DesktopSession::WaitFor([&] { return MapState(session, window->id) == "IsViewable"; }, 10000));
    if (windowManager) {
        EXPECT_TRUE(DesktopSession::WaitFor([&] { return WindowState(session, window->id) == "Normal"; }, 10000));
    }
    EXPECT_EQ(first.Process().state(), QProcess::Running);
    // The second start read and wrote nothing.
    EXPECT_FALSE(fs::exists(dir.Path() / "second" / "bin" / "accounts.ini"));
    if (windowManager) TestSupport::StopProcess(*windowManager);
}

INSTANTIATE_TEST_SUITE_P(Desktops, NeverLockedOut, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithTrayHost") : std::string("WithoutTrayHost");
                         });

}  // namespace
