// What a screen reader reads of the real program: the accessibility tree over
// AT-SPI (at-spi2-core's bus on a private session bus, read with pyatspi), of
// the main window and of the accounts manager opened from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <unistd.h>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>

#include "DesktopSession.h"
#include "LoopbackListener.h"
#include "support/Peers.h"
#include "support/SessionBus.h"
#include "support/TempDir.h"
#include "support/XServer.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;

namespace {

// The probe in SetUp, the tree reader and the event listener all use this one interpreter, so an
// import that works in the probe can be relied on later.
constexpr const char* kPython = "/usr/bin/python3";

// Runs the installed program in a display session with a session bus of its own. SetUp stops short
// of starting the program, because a test may first have to write its accounts file or start a
// listener.
class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override {
        // All the checks for missing tools come before the first start, so a skipped test has
        // launched nothing but the short probe.
        if (const std::string missing = DesktopSession::MissingTools(); !missing.empty())
            OMBREL_SKIP_MISSING_PEER() << "display tools missing: " << missing;
        if (TestSupport::SessionBus::Daemon().isEmpty()) OMBREL_SKIP_MISSING_PEER() << "dbus-daemon is not installed";
        if (!fs::exists(kLauncher)) OMBREL_SKIP_MISSING_PEER() << "at-spi2-core is not installed";
        QProcess probe;
        // Python ends with a code other than 0 when the import fails, so the exit code tells
        // whether the module is there.
        probe.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            OMBREL_SKIP_MISSING_PEER() << "python3-pyatspi is not installed";

        std::string busWhy;
        // The bus comes first: its address goes into the environment of the launcher, the readers
        // and the program, and they must all meet on the same bus.
        ASSERT_TRUE(m_bus.Start(&busWhy)) << busWhy;
        m_address = m_bus.Address();
        std::string why;
        ASSERT_TRUE(m_session.Start(&why)) << why;

        QProcessEnvironment environment = Environment();
        m_launcher.setProcessEnvironment(environment);
        m_launcher.setStandardOutputFile(QProcess::nullDevice());
        m_launcher.start(QString::fromLatin1(kLauncher), {QStringLiteral("--launch-immediately")});
        ASSERT_TRUE(m_launcher.waitForStarted(5000));

        m_program.Install(OMBREL_EXECUTABLE);
    }

    // Starts the program on the bus, with `extra` (NAME=VALUE) in its environment.
    void StartProgram(const QStringList& extra = {}) {
        // The second variable makes Qt offer its accessibility tree without waiting for the
        // desktop to report that a screen reader is in use.
        ASSERT_TRUE(m_program.Start(QStringList{QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_address,
                                                QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")} +
                                    extra));
    }

    // Also runs when SetUp skipped or failed halfway, so each step has to cope with a process that
    // was never started. The bus goes last, after the processes connected to it.
    void TearDown() override {
        m_program.Process().kill();
        m_program.Process().waitForFinished(5000);
        TestSupport::StopProcess(m_launcher);
        m_bus.Stop();
    }

    // Valid only once SetUp has started the bus and the session, since m_address is empty until
    // then.
    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = m_session.Environment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return environment;
    }

    // The tree as the reader finds it, once it holds `expected`.
    std::string TreeHolding(const std::string& expected) {
        std::string tree;
        DesktopSession::WaitFor(
            [&] {
                // Each try runs a new reader process, which gets the program's process id.
                QProcess reader;
                reader.setProcessEnvironment(Environment());
                reader.start(QString::fromLatin1(kPython),
                             {QStringLiteral(OMBREL_ATSPI_TREE), QString::number(m_program.Process().processId())});
                // A reader that hangs is killed and waited for, so it does not outlive this try;
                // whatever it printed is still searched.
                if (!reader.waitForFinished(20000)) {
                    reader.kill();
                    reader.waitForFinished();
                }
                tree = reader.readAllStandardOutput().toStdString();
                return tree.find(expected) != std::string::npos;
            },
            20000);
        return tree;
    }

    static constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
    // Comes first because the session, the program and the bus take their paths from it; it is
    // also destroyed last, after they are done with the folder.
    TestSupport::TempDir dir;
    DesktopSession m_session{dir.Path() / "session"};
    DesktopProgram m_program{m_session, dir.Path() / "app"};
    TestSupport::SessionBus m_bus{dir.Path()};
    QString m_address;
    QProcess m_launcher;
};

TEST_F(ScreenReader, ReadsEveryWindowByItsNameAndEveryControlByNameAndRole) {
    StartProgram();
    const auto main = m_program.WaitForWindow(TestSupport::Windows::Main(), 20000);
    ASSERT_TRUE(main) << "no main window";
    // Waits just for the window's own line; the controls are then looked up in that same reading.
    const std::string tree = TreeHolding("frame|Ombrel");
    // The lines have the form role|name. "separator|" stops after the bar, so it matches a
    // separator whatever its name.
    for (const char* line : {"1 frame|Ombrel", "tool bar|Toolbar", "push button|Manage Accounts", "push button|Options",
                             "push button|Open Mail Program", "push button|Check Mail", "push button|Cancel",
                             "push button|About", "separator|", "tree|Status list", "table column header|Account",
                             "table column header|Status", "push button|Hide", "push button|Close"}) {
        EXPECT_THAT(tree, HasSubstr(line)) << tree;
    }
    // The window's name must not turn up on a mere filler as well.
    EXPECT_THAT(tree, ::testing::Not(HasSubstr("filler|Ombrel")));

    // The accounts manager is opened by the key alone, as someone without a mouse would do it.
    m_session.Key(main->id, QStringLiteral("a"));
    ASSERT_TRUE(m_program.WaitForWindow(TestSupport::Windows::Accounts(), 10000)) << "a did not open the accounts manager";
    // The tree is read again, since the first reading was taken before this window existed.
    const std::string manager = TreeHolding("dialog|Accounts");
    for (const char* line : {"1 dialog|Accounts", "push button|Add Item", "push button|Remove Item", "push button|Edit",
                             "push button|Rename", "tree|Account list", "push button|Close"}) {
        EXPECT_THAT(manager, HasSubstr(line)) << manager;
    }
}

// A row's new status is announced as the new name of its status cell: what a
// reader speaks for the row it is on. A port that refuses the connection gives
// the row its texts at the first tick's check.
TEST_F(ScreenReader, ARowsNewStatusIsAnnouncedAsItsNewName) {
    int port = 0;  // a port nobody listens on once its socket is closed
    // Opening a listening socket finds a free port, and closing it makes a connection to that port
    // be refused.
    const int socket = TestSupport::ListenOnLoopback(port);
    ASSERT_GE(socket, 0);
    ::close(socket);
    // Must be written before the program starts. The stream is a temporary and closes at the end
    // of the statement, so the file is complete by then.
    std::ofstream(dir.Path() / "app" / "accounts.ini", std::ios::binary)
        << "Accounts=1\r\nAccount1=home\r\nhome->ServerType=1\r\nhome->ServerHost=127.0.0.1\r\n"
        << "home->ServerPort=" << port << "\r\nhome->Username=u\r\nhome->Password=p\r\n";
    QProcess listener;
    listener.setProcessEnvironment(Environment());
    listener.start(QString::fromLatin1(kPython), {QStringLiteral(OMBREL_ATSPI_TREE), QStringLiteral("names"),
                                                  QStringLiteral("30")});
    // The listener's first output shows that it is running. The program starts only after that, or
    // the announcement could pass unheard.
    ASSERT_TRUE(listener.waitForReadyRead(20000)) << "the listener did not start";
    StartProgram({QStringLiteral("OMBREL_TEST_TICK_MS=300")});
    ASSERT_TRUE(m_program.WaitForWindow(TestSupport::Windows::Main(), 20000)) << "no main window";
    // The cell's name as the reader reads it on the event: the status it ended with.
    const std::string announced = "table cell|Connection is forcefully rejected";
    std::string names;
    DesktopSession::WaitFor(
        [&] {
            // Output arrives in pieces and a line may be split between two reads, so the pieces
            // are joined before searching.
            names += listener.readAllStandardOutput().toStdString();
            // Also stops once the listener has ended, as waiting out the limit would bring nothing
            // more.
            return names.find(announced) != std::string::npos ||
                   listener.state() == QProcess::NotRunning;
        },
        30000);
    TestSupport::StopProcess(listener);
    // Decides the test, whichever way the wait ended, and shows all the names heard if the right
    // one is not among them.
    EXPECT_THAT(names, HasSubstr(announced)) << names;
}

}  // namespace
