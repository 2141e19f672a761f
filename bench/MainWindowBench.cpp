// The real program on a display of its own (Xvfb, trayer) with 10 POP3
// accounts on a Dovecot of our own: time to the tray icon, CPU time and
// wake-ups while idle and during one check cycle, resident memory after the
// start and after 100 cycles. Prints figures; asserts nothing.
//
//   bench_mainwindow [cycles]      (default 100)
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchRun.h"
#include "DesktopSession.h"
#include "ProcessUsage.h"
#include "DovecotServer.h"
#include "core/CSettings.h"
#include "core/MAccounts.h"

namespace fs = std::filesystem;
using TestSupport::DesktopSession;
using TestSupport::DovecotServer;
using BenchUsage::Measure;
using BenchUsage::Usage;

namespace {

constexpr int Accounts = 10;

// Waits until the server has seen `target` logins, then a moment for the
// last count to come back.
bool WaitForLogins(const DovecotServer& server, int target, int timeoutMs) {
    const bool reached =
        DesktopSession::WaitFor([&] { return server.Logins() >= target; }, timeoutMs);
    QThread::msleep(300);
    return reached;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    if (const std::string missing = BenchRun::MissingDesktopPeers(); !missing.empty()) {
        std::printf("skipped: %s\n", missing.c_str());
        return 0;
    }

    const fs::path root =
        fs::temp_directory_path() / ("ombrel-bench-mainwindow-" + std::to_string(::getpid()));
    fs::create_directories(root);
    int rc = 1;
    {
        DovecotServer dovecot(root / "dovecot");
        for (int i = 1; i <= Accounts; ++i)
            dovecot.AddUser("user" + std::to_string(i), "pw" + std::to_string(i), i);
        DesktopSession session(root / "desktop");
        std::string why;
        if (!dovecot.Start(&why) || !session.Start(&why)) {
            std::printf("could not start: %s\n", why.c_str());
            fs::remove_all(root);
            return 1;
        }

        const fs::path appDir = root / "app";
        fs::create_directories(appDir);
        fs::copy_file(OMBREL_EXECUTABLE, appDir / "ombrel");
        g_AccountStore.SetFilename((appDir / "accounts.ini").string());
        for (int i = 1; i <= Accounts; ++i) {
            auto account = MAccounts::FindAccount("account " + std::to_string(i), true);
            account->ServerType = ServerKind::POP3;
            account->ServerHost = "127.0.0.1";
            account->ServerPort = dovecot.Port();
            account->Username = "user" + std::to_string(i);
            account->Password = "pw" + std::to_string(i);
        }
        MAccounts::SaveAccounts();
        // No notification window: it is modal and would hold the cycles up.
        std::ofstream(appDir / "settings.ini", std::ios::binary) << "VisualNotify=0\r\n";

        QProcess program;
        QProcessEnvironment env = session.Environment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QString::fromStdString((root / "ombrel.err").string()));
        QElapsedTimer sinceStart;
        sinceStart.start();
        program.start(QString::fromStdString((appDir / "ombrel").string()), {});
        program.waitForStarted(10000);
        const qint64 pid = program.processId();

        // The tray icon is up once the program has a window inside the tray host.
        qint64 toTray = -1;
        DesktopSession::WaitFor(
            [&] {
                for (const auto& w : session.WindowsOf(pid)) {
                    if (DesktopSession::TrayArea().contains(w.geometry.center())) {
                        toTray = sinceStart.elapsed();
                        return true;
                    }
                }
                return false;
            },
            30000);
        const auto main = session.WindowNamed(pid, TestSupport::Windows::Main().name);

        // The first tick's cycle (unless the day is younger than the delay: then C).
        QThread::msleep(3500);
        const QTime now = QTime::currentTime();
        const bool youngDay =
            (now.hour() == 0 && now.minute() < 8) || (now.hour() == 23 && now.minute() == 59);
        if (youngDay && main) session.Key(main->id, QStringLiteral("c"));
        WaitForLogins(dovecot, Accounts, 60000);
        QThread::msleep(1000);
        const Usage afterStart = Measure(pid);

        const Usage idleStart = Measure(pid);
        QThread::sleep(60);
        const Usage idleEnd = Measure(pid);

        int logins = dovecot.Logins();
        const Usage cycleStart = Measure(pid);
        QElapsedTimer cycleTimer;
        cycleTimer.start();
        if (main) session.Key(main->id, QStringLiteral("c"));
        WaitForLogins(dovecot, logins + Accounts, 60000);
        const qint64 cycleMs = cycleTimer.elapsed();
        const Usage cycleEnd = Measure(pid);

        // The about window: its credits scroll at 25 frames a second.
        Usage aboutStart, aboutEnd, closedStart, closedEnd;
        bool aboutShown = false;
        if (main) {
            session.Key(main->id, QStringLiteral("i"));
            const auto about = DesktopSession::WaitFor(
                [&] { return session.WindowNamed(pid, TestSupport::Windows::About().name).has_value(); }, 10000);
            if (about) {
                aboutShown = true;
                QThread::msleep(2000);  // the credits start a second after the window
                aboutStart = Measure(pid);
                QThread::sleep(10);
                aboutEnd = Measure(pid);
                const auto window = session.WindowNamed(pid, TestSupport::Windows::About().name);
                if (window)
                    session.Click(window->geometry.topLeft() + QPoint(256, 8));  // its close button
                QThread::msleep(1000);
                closedStart = Measure(pid);
                QThread::sleep(10);
                closedEnd = Measure(pid);
            }
        }

        QElapsedTimer manyTimer;
        manyTimer.start();
        for (int i = 1; i < cycles && main; ++i) {
            logins = dovecot.Logins();
            session.Key(main->id, QStringLiteral("c"));
            if (!WaitForLogins(dovecot, logins + Accounts, 60000)) {
                std::printf("cycle %d did not finish\n", i + 1);
                break;
            }
        }
        const qint64 manyMs = manyTimer.elapsed();
        QThread::msleep(1000);
        const Usage afterMany = Measure(pid);

        std::printf("accounts: %d on one Dovecot (loopback)\n", Accounts);
        std::printf("start to tray icon: %lld ms\n", static_cast<long long>(toTray));
        std::printf("resident memory after start and the first cycle: %ld KiB\n",
                    afterStart.rssKiB);
        // Wake-ups (voluntary context switches of all the program's threads)
        // beside what the work needs.
        std::printf(
            "idle 60 s: CPU %.3f s, voluntary context switches %ld (goal: at most 20, one per "
            "3-second tick)\n",
            idleEnd.cpuSeconds - idleStart.cpuSeconds,
            idleEnd.voluntarySwitches - idleStart.voluntarySwitches);
        std::printf(
            "one cycle (%lld ms including the 300 ms settle wait): CPU %.3f s, voluntary context "
            "switches %ld, %.1f per account (goal: the socket's own events, no wake-up per "
            "event-loop turn)\n",
            static_cast<long long>(cycleMs), cycleEnd.cpuSeconds - cycleStart.cpuSeconds,
            cycleEnd.voluntarySwitches - cycleStart.voluntarySwitches,
            static_cast<double>(cycleEnd.voluntarySwitches - cycleStart.voluntarySwitches) /
                Accounts);
        if (aboutShown) {
            std::printf(
                "about window open, credits scrolling, 10 s (250 frames): CPU %.3f s, voluntary "
                "context switches %ld (goal: 250, one per frame)\n",
                aboutEnd.cpuSeconds - aboutStart.cpuSeconds,
                aboutEnd.voluntarySwitches - aboutStart.voluntarySwitches);
            std::printf(
                "about window closed, idle 10 s: CPU %.3f s, voluntary context switches %ld "
                "(goal: at most 4, the ticks alone)\n",
                closedEnd.cpuSeconds - closedStart.cpuSeconds,
                closedEnd.voluntarySwitches - closedStart.voluntarySwitches);
        }
        std::printf("%d cycles in %lld ms; resident memory after them: %ld KiB (growth %+ld KiB)\n",
                    cycles, static_cast<long long>(manyMs + cycleMs), afterMany.rssKiB,
                    afterMany.rssKiB - afterStart.rssKiB);

        if (main) session.Key(main->id, QStringLiteral("alt+F4"));
        if (!program.waitForFinished(20000)) TestSupport::StopProcess(program);
        rc = 0;
    }
    fs::remove_all(root);
    return rc;
}
