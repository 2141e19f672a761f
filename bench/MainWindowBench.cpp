// The real program on a display of its own (Xvfb, trayer) with 10 POP3
// accounts on a Dovecot of our own: time to the tray icon, CPU time and
// wake-ups while idle and during one check cycle, with the about window's
// credits scrolling (with the send buffer the program asks for on its X
// connection, and again with the one a stock system grants), resident memory
// after the start and after 100 cycles. Prints figures; asserts nothing.
//
//   bench_mainwindow [cycles]      (default 100)
//   bench_mainwindow about         (the about window's figures alone)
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
#include <optional>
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

// What a stock system grants a program that asks for a wider send buffer:
// Debian's net.core.wmem_max (the kernel doubles it for its own records).
constexpr int StockSendBufferLimit = 212992;

// Waits until the server has seen `target` logins, then a moment for the
// last count to come back.
bool WaitForLogins(const DovecotServer& server, int target, int timeoutMs) {
    const bool reached =
        DesktopSession::WaitFor([&] { return server.Logins() >= target; }, timeoutMs);
    QThread::msleep(300);
    return reached;
}

struct AboutFigures {
    bool shown = false;
    Usage scrollStart, scrollEnd, closedStart, closedEnd;
};

// Opens the about window from the main window, measures 10 s of its credits
// scrolling, closes it and measures 10 s after that.
AboutFigures MeasureAbout(const DesktopSession& session, qint64 pid, unsigned long mainWindow) {
    AboutFigures figures;
    session.Key(mainWindow, QStringLiteral("i"));
    const auto about = DesktopSession::WaitFor(
        [&] { return session.WindowNamed(pid, TestSupport::Windows::About().name).has_value(); },
        10000);
    if (!about) return figures;
    figures.shown = true;
    QThread::msleep(2000);  // the credits start a second after the window
    figures.scrollStart = Measure(pid);
    QThread::sleep(10);
    figures.scrollEnd = Measure(pid);
    const auto window = session.WindowNamed(pid, TestSupport::Windows::About().name);
    if (window) session.Click(window->geometry.topLeft() + QPoint(256, 8));  // its close button
    QThread::msleep(1000);
    figures.closedStart = Measure(pid);
    QThread::sleep(10);
    figures.closedEnd = Measure(pid);
    return figures;
}

void PrintScrolling(const char* sendBuffer, const AboutFigures& figures) {
    if (!figures.shown) {
        std::printf("about window (%s): did not open (or the main window did not show)\n",
                    sendBuffer);
        return;
    }
    std::printf(
        "about window open, credits scrolling, 10 s (250 frames), %s: CPU %.3f s, voluntary "
        "context switches %ld (goal: 250, one per frame)\n",
        sendBuffer, figures.scrollEnd.cpuSeconds - figures.scrollStart.cpuSeconds,
        figures.scrollEnd.voluntarySwitches - figures.scrollStart.voluntarySwitches);
}

void PrintClosed(const AboutFigures& figures) {
    if (!figures.shown) return;
    std::printf(
        "about window closed, idle 10 s: CPU %.3f s, voluntary context switches %ld "
        "(goal: at most 4, the ticks alone)\n",
        figures.closedEnd.cpuSeconds - figures.closedStart.cpuSeconds,
        figures.closedEnd.voluntarySwitches - figures.closedStart.voluntarySwitches);
}

// The program started from its folder on the session's display, its tray icon
// up and its first cycle done.
struct Started {
    qint64 pid = 0;
    qint64 toTrayMs = -1;
    std::optional<TestSupport::DesktopWindow> main;
};

Started StartProgram(QProcess& program, const DesktopSession& session, const DovecotServer& dovecot,
                     const fs::path& appDir, const fs::path& errors, const QStringList& extra) {
    QProcessEnvironment env = session.Environment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const QString& entry : extra) {
        const auto equals = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QString::fromStdString(errors.string()), QIODevice::Append);
    const int loginsBefore = dovecot.Logins();
    Started started;
    QElapsedTimer sinceStart;
    sinceStart.start();
    program.start(QString::fromStdString((appDir / "ombrel").string()), {});
    program.waitForStarted(10000);
    started.pid = program.processId();

    // The tray icon is up once the program has a window inside the tray host.
    DesktopSession::WaitFor(
        [&] {
            for (const auto& w : session.WindowsOf(started.pid)) {
                if (DesktopSession::TrayArea().contains(w.geometry.center())) {
                    started.toTrayMs = sinceStart.elapsed();
                    return true;
                }
            }
            return false;
        },
        30000);
    // The main window shows a moment after the tray icon.
    DesktopSession::WaitFor(
        [&] {
            started.main = session.WindowNamed(started.pid, TestSupport::Windows::Main().name);
            return started.main.has_value();
        },
        10000);

    // The first tick's cycle (unless the day is younger than the delay: then C).
    QThread::msleep(3500);
    const QTime now = QTime::currentTime();
    const bool youngDay =
        (now.hour() == 0 && now.minute() < 8) || (now.hour() == 23 && now.minute() == 59);
    if (youngDay && started.main) session.Key(started.main->id, QStringLiteral("c"));
    WaitForLogins(dovecot, loginsBefore + Accounts, 60000);
    QThread::msleep(1000);
    return started;
}

void StopProgram(QProcess& program, const DesktopSession& session, const Started& started) {
    if (started.main) session.Key(started.main->id, QStringLiteral("alt+F4"));
    if (!program.waitForFinished(20000)) TestSupport::StopProcess(program);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool aboutOnly = argc > 1 && std::string(argv[1]) == "about";
    const int cycles = argc > 1 && !aboutOnly ? std::max(1, std::atoi(argv[1])) : 100;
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
        const fs::path errors = root / "ombrel.err";

        // The credits once more with the send buffer that a stock system
        // grants, for a second program started after the first has ended.
        const auto scrollWithStockBuffer = [&] {
            QProcess program;
            const Started started = StartProgram(
                program, session, dovecot, appDir, errors,
                {QStringLiteral("OMBREL_TEST_DISPLAY_SEND_BUFFER=%1").arg(StockSendBufferLimit)});
            AboutFigures figures;
            if (started.main) figures = MeasureAbout(session, started.pid, started.main->id);
            StopProgram(program, session, started);
            return figures;
        };
        const char* const asked = "send buffer as asked for";
        const char* const stock = "send buffer as a stock system grants it";

        if (aboutOnly) {
            QProcess program;
            const Started started = StartProgram(program, session, dovecot, appDir, errors, {});
            AboutFigures figures;
            if (started.main) figures = MeasureAbout(session, started.pid, started.main->id);
            StopProgram(program, session, started);
            PrintScrolling(asked, figures);
            PrintScrolling(stock, scrollWithStockBuffer());
            PrintClosed(figures);
            fs::remove_all(root);
            return 0;
        }

        QProcess program;
        const Started started = StartProgram(program, session, dovecot, appDir, errors, {});
        const qint64 pid = started.pid;
        const auto& main = started.main;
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
        AboutFigures about;
        if (main) about = MeasureAbout(session, pid, main->id);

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
        StopProgram(program, session, started);
        const AboutFigures aboutStock = main ? scrollWithStockBuffer() : AboutFigures();

        std::printf("accounts: %d on one Dovecot (loopback)\n", Accounts);
        std::printf("start to tray icon: %lld ms\n", static_cast<long long>(started.toTrayMs));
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
        if (main) {
            PrintScrolling(asked, about);
            PrintScrolling(stock, aboutStock);
            PrintClosed(about);
        }
        std::printf("%d cycles in %lld ms; resident memory after them: %ld KiB (growth %+ld KiB)\n",
                    cycles, static_cast<long long>(manyMs + cycleMs), afterMany.rssKiB,
                    afterMany.rssKiB - afterStart.rssKiB);
        rc = 0;
    }
    fs::remove_all(root);
    return rc;
}
