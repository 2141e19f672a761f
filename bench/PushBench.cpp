// What waiting costs: the real tray program on a display of its own (Xvfb,
// trayer) with 10 IMAP accounts on a Dovecot of our own, waiting in IDLE
// (push) next to the same accounts polled once a minute (Push=0,
// CheckDelay=0); push once with Dovecot's keep-alive line every 2 minutes (its
// default) and once without it, so that the server's own wake-ups count
// apart; and ombrel-check --watch on the same accounts. CPU time and
// voluntary context switches (wake-ups) per minute. Prints figures; asserts
// nothing.
//
//   bench_push [seconds]      (default 60)
#include <unistd.h>

#include <QCoreApplication>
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

void WriteAccounts(const fs::path& folder, int port, bool push) {
    g_Accounts.clear();
    g_AccountStore = CSettings();
    g_AccountStore.SetFilename((folder / "accounts.ini").string());
    for (int i = 1; i <= Accounts; ++i) {
        auto account = MAccounts::FindAccount("account " + std::to_string(i), true);
        account->ServerType = ServerKind::IMAP;
        account->ServerHost = "127.0.0.1";
        account->ServerPort = port;
        account->Username = "user" + std::to_string(i);
        account->Password = "pw" + std::to_string(i);
        account->Push = push;
    }
    MAccounts::SaveAccounts();
    g_Accounts.clear();
}

struct Figures {
    double cpuPerMinute = -1;
    double wakeupsPerMinute = -1;
    int logins = 0;
};

// Runs a program until it has logged in `settleLogins` times, then measures `seconds`.
Figures MeasureProgram(QProcess& program, const DovecotServer& dovecot, int settleLogins,
                       int seconds) {
    Figures figures;
    const qint64 pid = program.processId();
    if (!DesktopSession::WaitFor([&] { return dovecot.Logins() >= settleLogins; }, 90000)) return figures;
    QThread::sleep(3);
    const int logins = dovecot.Logins();
    const Usage start = Measure(pid);
    QThread::sleep(static_cast<unsigned>(seconds));
    const Usage end = Measure(pid);
    figures.cpuPerMinute = (end.cpuSeconds - start.cpuSeconds) * 60.0 / seconds;
    figures.wakeupsPerMinute = static_cast<double>(end.voluntarySwitches - start.voluntarySwitches) * 60.0 / seconds;
    figures.logins = dovecot.Logins() - logins;
    return figures;
}

Figures RunTray(const fs::path& root, const std::string& name, DovecotServer& dovecot,
                DesktopSession& session, bool push, int seconds) {
    const fs::path appDir = root / name;
    fs::create_directories(appDir);
    fs::copy_file(OMBREL_EXECUTABLE, appDir / "ombrel");
    WriteAccounts(appDir, dovecot.ImapPort(), push);
    // Push: an hour between cycles; polled: a cycle every minute.
    std::ofstream(appDir / "settings.ini", std::ios::binary)
        << "VisualNotify=0\r\nCheckDelay=" << (push ? 60 : 0) << "\r\n";
    QProcess program;
    QProcessEnvironment env = session.Environment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QString::fromStdString((root / (name + ".err")).string()));
    const int before = dovecot.Logins();
    program.start(QString::fromStdString((appDir / "ombrel").string()), {});
    program.waitForStarted(10000);
    // The first tick's cycle (just after midnight the first tick finds nothing due: C).
    QThread::msleep(3500);
    const QTime now = QTime::currentTime();
    if (now.hour() == 0 || (now.hour() == 23 && now.minute() == 59)) {
        if (const auto main = session.WindowNamed(program.processId(), TestSupport::Windows::Main().name))
            session.Key(main->id, QStringLiteral("c"));
    }
    // The cycle's logins, and with push the connections' own.
    const Figures figures =
        MeasureProgram(program, dovecot, before + (push ? 2 * Accounts : Accounts), seconds);
    program.kill();
    program.waitForFinished(10000);
    return figures;
}

Figures RunWatch(const fs::path& root, DovecotServer& dovecot, int seconds) {
    const fs::path dir = root / "watch";
    fs::create_directories(dir);
    WriteAccounts(dir, dovecot.ImapPort(), true);
    QProcess program;
    program.setStandardOutputFile(QProcess::nullDevice());
    const int before = dovecot.Logins();
    program.start(QStringLiteral(OMBREL_CHECK_PATH),
                  {QStringLiteral("--watch"), QStringLiteral("--dir"), QString::fromStdString(dir.string())});
    program.waitForStarted(10000);
    const Figures figures = MeasureProgram(program, dovecot, before + Accounts, seconds);
    program.terminate();
    program.waitForFinished(10000);
    return figures;
}

void Print(const char* what, const Figures& f) {
    if (f.cpuPerMinute < 0) {
        std::printf("%-58s did not settle\n", what);
        return;
    }
    std::printf("%-58s CPU %.3f s/min, wake-ups %.0f/min, logins %d\n", what, f.cpuPerMinute,
                f.wakeupsPerMinute, f.logins);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    if (const std::string missing = BenchRun::MissingDesktopPeers(); !missing.empty()) {
        std::printf("skipped: %s\n", missing.c_str());
        return 0;
    }
    const fs::path root = fs::temp_directory_path() / ("ombrel-bench-push-" + std::to_string(::getpid()));
    fs::create_directories(root);
    {
        DesktopSession session(root / "desktop");
        DovecotServer dovecot(root / "dovecot");
        DovecotServer quiet(root / "quiet");
        for (DovecotServer* server : {&dovecot, &quiet}) {
            for (int i = 1; i <= Accounts; ++i)
                server->AddUser("user" + std::to_string(i), "pw" + std::to_string(i), 0);
        }
        // No keep-alive line while IDLE runs (the default is one every 2 minutes).
        quiet.AddConfiguration("imap_idle_notify_interval = 1 hours\n");
        std::string why;
        if (!dovecot.Start(&why) || !quiet.Start(&why) || !session.Start(&why)) {
            std::printf("could not start: %s\n", why.c_str());
            fs::remove_all(root);
            return 1;
        }
        std::printf("%d IMAP accounts on a Dovecot of our own (loopback), %d s each, %s build\n",
                    Accounts, seconds, OMBREL_BUILD_TYPE);
        Print("tray, push, waiting (Dovecot's keep-alive every 2 min)",
              RunTray(root, "push", dovecot, session, true, seconds));
        Print("tray, push, waiting (no server keep-alive)",
              RunTray(root, "push-quiet", quiet, session, true, seconds));
        Print("tray, polled once a minute (Push=0, CheckDelay=0)",
              RunTray(root, "polled", dovecot, session, false, seconds));
        Print("ombrel-check --watch, waiting (keep-alive every 2 min)", RunWatch(root, dovecot, seconds));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
