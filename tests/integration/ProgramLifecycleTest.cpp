#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Peers.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"
#include "support/XServer.h"

using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// The real program, copied into a folder of its own (a portable copy keeps its
// files next to itself), with its own runtime and config folders.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.Path() / "bin");
        fs::create_directories(dir.Path() / "run");
        fs::permissions(dir.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(OMBREL_BINARY, Binary());
    }

    std::string Binary() const { return (dir.Path() / "bin" / "ombrel").string(); }
    // A portable copy's file, next to the program.
    std::string Data(const char* name) const { return (dir.Path() / "bin" / name).string(); }
    // A file in the user's config folder, where a copy without files of its own keeps them.
    std::string Config(const char* name) const {
        return (dir.Path() / "config" / "ombrel" / name).string();
    }
    std::string Lock() const { return (dir.Path() / "run" / "ombrel.lock").string(); }

    std::unique_ptr<QProcess> Start(const QString& display = QString()) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", display);
            env.remove("DBUS_SESSION_BUS_ADDRESS");
            // Qt ends the process from inside the display code: not a leak worth reporting.
            env.insert("ASAN_OPTIONS", "detect_leaks=0");
        }
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir.Path() / "run").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.Path() / "config").string()));
        env.insert("HOME", QString::fromStdString(dir.Path().string()));
        process->setProcessEnvironment(env);
        process->setProgram(QString::fromStdString(Binary()));
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // The program holds the instance lock once its start-up began, and has
    // reached its event loop once its main thread waits in poll.
    bool WaitUntilRunning(QProcess& process) {
        const std::string pid = std::to_string(process.processId()) + "\n";
        QElapsedTimer clock;
        clock.start();
        qint64 lockedAt = -1;
        while (clock.elapsed() < 20000) {
            if (lockedAt < 0 && ReadFileBytes(Lock()) == pid) lockedAt = clock.elapsed();
            if (lockedAt >= 0) {
                const std::string waits = WaitChannel(process.processId());
                if (waits.find("poll") != std::string::npos || waits.find("select") != std::string::npos)
                    return true;
                if (clock.elapsed() - lockedAt > 3000) {
                    // A kernel that does not tell where a thread sleeps: it got there by now.
                    return true;
                }
            }
            if (process.state() == QProcess::NotRunning) return false;
            TestSupport::Pump(10);
        }
        return false;
    }

    // Where the process's main thread sleeps in the kernel ("do_sys_poll");
    // "0" while it runs (or always, where the kernel does not say).
    static std::string WaitChannel(qint64 pid) {
        return ReadFileBytes("/proc/" + std::to_string(pid) + "/wchan");
    }

    // True once the process shows a window on the display.
    static bool WaitForWindowOn(const QString& display, qint64 pid) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QProcess search;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            search.setProcessEnvironment(env);
            search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
            if (search.waitForFinished(5000) && search.exitStatus() == QProcess::NormalExit &&
                search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty())
                return true;
            TestSupport::Pump(20);
        }
        return false;
    }

    static int Finish(QProcess& process, int signalNumber) {
        if (signalNumber != 0) ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        EXPECT_TRUE(process.waitForFinished(20000));
        if (process.exitStatus() != QProcess::NormalExit) return -1;
        return process.exitCode();
    }

    TempDir dir;
};

TEST_F(Program, SecondInstanceEndsAndSignalsSave) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        // No files next to the program: they are made in the config folder, never beside it.
        fs::remove(Config("accounts.ini"));
        fs::remove(Config("settings.ini"));
        auto first = Start();
        ASSERT_TRUE(WaitUntilRunning(*first));

        auto second = Start();
        EXPECT_EQ(Finish(*second, 0), 0);
        EXPECT_FALSE(fs::exists(Config("accounts.ini")));  // the second read and wrote nothing
        EXPECT_EQ(first->state(), QProcess::Running);

        EXPECT_EQ(Finish(*first, signalNumber), 0) << signalNumber;
        EXPECT_EQ(ReadFileBytes(Config("accounts.ini")), "Accounts=0\r\n");
        ASSERT_TRUE(fs::exists(Config("settings.ini")));
        EXPECT_EQ(fs::file_size(Config("settings.ini")), 0u);
        EXPECT_EQ(fs::status(Config("accounts.ini")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(Data("accounts.ini")));
        EXPECT_FALSE(fs::exists(Data("settings.ini")));
    }
}

TEST_F(Program, KilledRunLosesNothingAndDoesNotBlockTheNext) {
    const std::string accounts = "Accounts=1\r\nAccount1=Home\r\nHome->ServerHost=pop.example\r\n";
    WriteFileBytes(Data("accounts.ini"), accounts);
    WriteFileBytes(Data("settings.ini"), "AutoHide=1\r\n");
    auto crashed = Start();
    ASSERT_TRUE(WaitUntilRunning(*crashed));
    EXPECT_EQ(Finish(*crashed, SIGKILL), -1);
    EXPECT_EQ(ReadFileBytes(Data("accounts.ini")), accounts);
    EXPECT_TRUE(fs::exists(Lock()));  // left behind, as a crash leaves it

    auto next = Start();
    ASSERT_TRUE(WaitUntilRunning(*next));
    EXPECT_EQ(Finish(*next, SIGTERM), 0);
    const std::string saved = ReadFileBytes(Data("accounts.ini"));
    EXPECT_NE(saved.find("Account1=Home\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Home->ServerHost=pop.example\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Home->ServerPort=110\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(Data("settings.ini")), "AutoHide=1\r\n");
}

// Files written by hand with LF line ends keep every account through the exit's
// save; an accounts file that gives none is copied aside before it is replaced.
TEST_F(Program, HandWrittenFilesLoseNothingAtTheExit) {
    fs::create_directories(Config(""));
    WriteFileBytes(Config("accounts.ini"),
                   "Accounts=2\nAccount1=Home\nHome->ServerHost=pop.example\n"
                   "Account2=Work\nWork->ServerHost=imap.example\nWork->ServerType=3\n");
    WriteFileBytes(Config("settings.ini"), "CheckDelay=7\nAutoHide=1\n");
    auto program = Start();
    ASSERT_TRUE(WaitUntilRunning(*program));
    EXPECT_EQ(Finish(*program, SIGTERM), 0);
    const std::string saved = ReadFileBytes(Config("accounts.ini"));
    EXPECT_EQ(saved.rfind("Accounts=2\r\nAccount1=Home\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("Home->ServerHost=pop.example\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Account2=Work\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Work->ServerType=3\r\nWork->ServerHost=imap.example\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(Config("settings.ini")), "CheckDelay=7\r\nAutoHide=1\r\n");

    const std::string junk = "[Accounts]\nHome = pop.example\n";
    WriteFileBytes(Config("accounts.ini"), junk);
    auto again = Start();
    ASSERT_TRUE(WaitUntilRunning(*again));
    EXPECT_EQ(Finish(*again, SIGTERM), 0);
    EXPECT_EQ(ReadFileBytes(Config("accounts.ini")), "Accounts=0\r\n");
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(Config(""))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("accounts.ini.", 0) == 0) kept.push_back(entry.path().string());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFileBytes(kept[0]), junk);
    EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A file that cannot be read is reported in a message box; an exit from inside
// that box (here: a signal) ends the program and leaves the file as it was.
TEST_F(Program, UnreadableFileIsLeftAloneEvenWhenEndedFromTheMessageBox) {
    fs::create_directory(Data("accounts.ini"));  // unreadable as a file, whatever our rights
    WriteFileBytes(Data("settings.ini"), "CheckDelay=7\r\n");
    auto program = Start();
    ASSERT_TRUE(WaitUntilRunning(*program));
    EXPECT_EQ(Finish(*program, SIGTERM), 0);
    EXPECT_TRUE(fs::is_directory(Data("accounts.ini")));
    EXPECT_TRUE(fs::is_empty(Data("accounts.ini")));
    EXPECT_EQ(ReadFileBytes(Data("settings.ini")), "CheckDelay=7\r\n");
}

// When the session ends by its display going away, Qt ends the process on its
// own; the files are still saved, also while the start-up's message box about
// an unreadable file is up.
TEST_F(Program, LostDisplayStillSaves) {
    if (!TestSupport::XServer::Installed()) OMBREL_SKIP_MISSING_PEER() << "Xvfb is not installed";
    if (!TestSupport::Installed("xdotool")) OMBREL_SKIP_MISSING_PEER() << "xdotool is not installed";
    for (const bool boxAtStart : {false, true}) {
        SCOPED_TRACE(boxAtStart ? "message box up at start-up" : "running");
        fs::remove_all(Data("accounts.ini"));
        fs::remove(Data("settings.ini"));
        TestSupport::XServer server(QSize(640, 480));
        std::string why;
        ASSERT_TRUE(server.Start(&why)) << why;
        const QString display = server.Display();

        if (boxAtStart) {
            fs::create_directory(Data("accounts.ini"));  // unreadable: the box comes up
        } else {
            WriteFileBytes(Data("settings.ini"), "AutoHide=0\r\n");
        }
        auto program = Start(display);
        ASSERT_TRUE(WaitUntilRunning(*program));
        ASSERT_TRUE(WaitForWindowOn(display, program->processId())) << "neither the window nor the box came up";
        server.Stop();
        EXPECT_TRUE(program->waitForFinished(20000));
        if (boxAtStart) {
            EXPECT_TRUE(fs::is_directory(Data("accounts.ini")));
            ASSERT_TRUE(fs::exists(Data("settings.ini"))) << "nothing was saved";
            EXPECT_EQ(fs::file_size(Data("settings.ini")), 0u);
        } else {
            EXPECT_EQ(ReadFileBytes(Data("accounts.ini")), "Accounts=0\r\n");
            EXPECT_EQ(ReadFileBytes(Data("settings.ini")), "AutoHide=0\r\n");
        }
    }
}

}  // namespace
