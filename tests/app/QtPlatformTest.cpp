#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTest>

#include "app/QtPlatform.h"
#include "platform/desktop/InstanceActivation.h"
#include "core/MTime.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using TestSupport::TempDir;

namespace {

bool WaitFor(Platform& platform, const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return false;
        platform.ProcessEvents(50);
    }
    return true;
}

TEST(QtPlatform, ClockIsLocalTimeToTheSecond) {
    QtPlatform platform;
    const QDateTime before = QDateTime::currentDateTime();
    const MTime::DateTimeParts now = MTime::FromDateTime(platform.Now());
    const QDateTime seen(QDate(now.year, now.month, now.day),
                         QTime(now.hour, now.minute, now.second));
    EXPECT_LE(std::llabs(seen.secsTo(before)), 2) << seen.toString().toStdString();
    const double seconds = platform.Now() * 86400.0;
    EXPECT_NEAR(seconds, std::round(seconds), 1e-3);  // whole seconds
    const auto t0 = platform.TickCount();
    QTimer::singleShot(30, [] {});
    platform.ProcessEvents(100);
    EXPECT_GE(platform.TickCount(), t0);
}

TEST(QtPlatform, TimersFireRepeatStopAndMayDestroyThemselves) {
    QtPlatform platform;
    int once = 0;
    int repeated = 0;
    auto single = platform.CreateTimer();
    single->Start(10, false, [&] { ++once; });
    auto repeating = platform.CreateTimer();
    repeating->Start(10, true, [&] {
        if (++repeated == 3) repeating->Stop();
    });
    EXPECT_TRUE(single->Active());
    ASSERT_TRUE(WaitFor(platform, [&] { return once == 1 && repeated == 3; }));
    EXPECT_FALSE(single->Active());
    EXPECT_FALSE(repeating->Active());
    platform.ProcessEvents(50);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);

    // A timer whose callback destroys it.
    auto doomed = platform.CreateTimer();
    bool fired = false;
    doomed->Start(5, true, [&] {
        fired = true;
        doomed.reset();
    });
    ASSERT_TRUE(WaitFor(platform, [&] { return fired; }));
    EXPECT_EQ(doomed, nullptr);
    platform.ProcessEvents(30);  // the deferred deletion runs without harm

    // Destroyed before it fires: never fires.
    bool late = false;
    auto gone = platform.CreateTimer();
    gone->Start(5, false, [&] { late = true; });
    gone.reset();
    platform.ProcessEvents(50);
    EXPECT_FALSE(late);
}

TEST(QtPlatform, ProcessEventsDeliversWhatIsPendingAndReturns) {
    QtPlatform platform;
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    platform.ProcessEvents(5000);  // something is pending: no waiting for the bound
    EXPECT_TRUE(posted);
    // Nothing pending: returns once the bound has passed (a bounded wait, not a hang).
    platform.ProcessEvents(20);
    platform.ProcessEvents(0);
}

TEST(QtPlatform, FoldersAndEnvironment) {
    QtPlatform platform;
    EXPECT_EQ(platform.ExecutableFolder(), QCoreApplication::applicationDirPath().toStdString());
    EXPECT_EQ(platform.ExecutablePath(), QCoreApplication::applicationFilePath().toStdString());
    TestSupport::EnvGuard env("OMBREL_TEST_VALUE", std::string("x=y"));
    EXPECT_EQ(platform.Environment("OMBREL_TEST_VALUE"), "x=y");
    TestSupport::EnvGuard unset("OMBREL_TEST_UNSET", std::nullopt);
    EXPECT_EQ(platform.Environment("OMBREL_TEST_UNSET"), "");
}

TEST(QtPlatform, SingleInstanceThroughTheLock) {
    TempDir dir;
    QtPlatform first;
    first.SetInstanceLockPath(QString::fromStdString(dir.File("ombrel.lock")));
    QtPlatform second;
    second.SetInstanceLockPath(QString::fromStdString(dir.File("ombrel.lock")));
    EXPECT_TRUE(first.AcquireSingleInstance());
    EXPECT_FALSE(second.AcquireSingleInstance());

    // A runtime folder where no lock can be made does not keep the program from starting.
    QtPlatform nowhere;
    nowhere.SetInstanceLockPath(QString::fromStdString(dir.File("missing/ombrel.lock")));
    EXPECT_TRUE(nowhere.AcquireSingleInstance());
}

TEST(QtPlatform, RegistryWithoutBackendHasNoKeys) {
    QtPlatform platform;
    RegistryBackend& registry = platform.Registry();
    EXPECT_FALSE(registry.KeyExists(RegRoot::LocalMachine, "SOFTWARE\\Clients\\Mail\\"));
    EXPECT_TRUE(registry.SubKeys(RegRoot::LocalMachine, "SOFTWARE\\Clients\\Mail\\").empty());
    EXPECT_FALSE(registry.GetValue(RegRoot::LocalMachine, "SOFTWARE", "x").has_value());
    EXPECT_TRUE(registry.Values(RegRoot::LocalMachine, "SOFTWARE").empty());
    EXPECT_EQ(registry.SetValue(RegRoot::LocalMachine,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                RegValue{"Ombrel", RegType::Sz, "/x"}),
              kRegFileNotFound);
    EXPECT_EQ(registry.DeleteValue(RegRoot::LocalMachine, "SOFTWARE", "x"), kRegFileNotFound);
    EXPECT_EQ(registry.DeleteKey(RegRoot::LocalMachine, "SOFTWARE"), kRegFileNotFound);
}

TEST(QtPlatform, WindowSeams) {
    QtPlatform platform;
    struct Host final : MainWindowHost {
        std::vector<std::string>* log;
        explicit Host(std::vector<std::string>* l) : log(l) {}
        void LoadMainWindow() override { log->push_back("load"); }
        void ShowMainWindow() override { log->push_back("show"); }
        void ActivateMainWindow() override { log->push_back("activate"); }
        void CloseAllWindows() override { log->push_back("close"); }
    };
    std::vector<std::string> log;
    platform.SetMainWindowHost(std::make_unique<Host>(&log));
    platform.SetBugReportWindow([&](const std::string& report) { log.push_back("bug:" + report); });
    platform.LoadMainWindow();
    platform.ShowMainWindow();
    platform.ReportBug("Source: x\r\nDescription: y");
    platform.CloseAllWindows();
    EXPECT_EQ(log, (std::vector<std::string>{"load", "show", "bug:Source: x\r\nDescription: y",
                                             "close"}));
}

// A second start rings the running instance, which brings its window forward;
// the ring goes only to a socket of this user's, and the lock's leftovers of a
// crashed run never keep the next run from listening.
TEST(QtPlatform, ASecondStartRingsTheRunningInstanceAndEnds) {
    struct Host final : MainWindowHost {
        int* activations;
        explicit Host(int* a) : activations(a) {}
        void LoadMainWindow() override {}
        void ShowMainWindow() override {}
        void ActivateMainWindow() override { ++*activations; }
        void CloseAllWindows() override {}
    };
    TestSupport::TempDir dir;
    const QString lock = QString::fromStdString(dir.File("ombrel.lock"));
    const QString socket = QString::fromStdString(dir.File("ombrel.socket"));
    EXPECT_EQ(ActivationSocketPath(lock), socket);
    int activations = 0;
    {
        // The socket file of a run that was killed: bound, never removed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.File("ombrel.socket").c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_FALSE(RequestInstanceActivation(socket, 500));  // nobody listens there

    QtPlatform running;
    running.SetInstanceLockPath(lock);
    running.SetMainWindowHost(std::make_unique<Host>(&activations));
    ASSERT_TRUE(running.AcquireSingleInstance());

    for (int start = 1; start <= 2; ++start) {
        QtPlatform second;
        second.SetInstanceLockPath(lock);
        EXPECT_FALSE(second.AcquireSingleInstance());
        EXPECT_TRUE(QTest::qWaitFor([&] { return activations == start; }, 5000)) << start;
    }
    // Something that is not a socket of ours is never rung.
    EXPECT_FALSE(RequestInstanceActivation(QString::fromStdString(dir.File("ombrel.lock"))));
    EXPECT_FALSE(RequestInstanceActivation(QString::fromStdString(dir.File("missing.socket"))));
    TestSupport::Pump(50);
    EXPECT_EQ(activations, 2);
}

// Another user's program cannot ring: the socket is the user's alone, and a
// peer of another user is turned away.
TEST(QtPlatform, AnotherUsersRingIsNotHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    TestSupport::TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    const QString socket = QString::fromStdString(dir.File("ombrel.socket"));
    int activations = 0;
    InstanceActivationServer server;
    ASSERT_TRUE(server.Listen(socket, [&] { ++activations; }));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A plain connection and the ring, as any program of that user could send it.
        if (!TestSupport::DropRootInChild()) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.File("ombrel.socket").c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(0);
        const ssize_t sent = ::write(fd, "show\n", 5);
        ::_exit(sent == 5 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not become another user";
    TestSupport::Pump(200);
    EXPECT_EQ(activations, 0);
    // The user's own ring is heard.
    EXPECT_TRUE(RequestInstanceActivation(socket));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
}

// Without a main window host the window services do nothing, the exit still
// hides what is open, and a bug report without its window is a plain message box.
TEST(QtPlatform, NoWindowHostAndPlainBugReport) {
    QtPlatform platform;
    auto visibleTopLevels = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() ? 1 : 0;
        return n;
    };
    platform.LoadMainWindow();
    platform.ShowMainWindow();
    EXPECT_EQ(visibleTopLevels(), 0);

    QString shown;
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    platform.ReportBug("Source: s\r\nDescription: d");
    EXPECT_EQ(shown, QStringLiteral("Source: s\nDescription: d"));

    QWidget leftOpen;
    leftOpen.show();
    ASSERT_EQ(visibleTopLevels(), 1);
    platform.CloseAllWindows();
    EXPECT_EQ(visibleTopLevels(), 0);
}

// EndProcess ends the process from inside nested event loops, with exit code 0.
TEST(QtPlatformDeathTest, EndProcessLeavesNestedLoopsAtOnce) {
    EXPECT_EXIT(
        {
            QtPlatform platform;
            QEventLoop outer;
            QTimer::singleShot(0, [&] {
                QEventLoop inner;
                QTimer::singleShot(0, [&] { platform.EndProcess(); });
                inner.exec();
                std::_Exit(3);  // returned into the inner loop
            });
            outer.exec();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
