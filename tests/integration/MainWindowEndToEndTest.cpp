// The real program on a real display: Xvfb with the tray host trayer, the
// test Dovecot, and the ombrel executable in a data folder of its own, driven
// with xdotool. Asserts what a user sees: windows, pixels, files at exit.
#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "DesktopSession.h"
#include "DovecotServer.h"
#include "core/CSettings.h"
#include "core/MAccounts.h"
#include "support/Peers.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;
using TestSupport::DesktopWindow;
using TestSupport::DovecotServer;
namespace Windows = TestSupport::Windows;

namespace {


bool Near(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of the area have (about) that colour.
int CountColour(const QImage& image, QRect area, QColor colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.valid(x, y) && Near(image.pixelColor(x, y), colour, 4)) ++count;
        }
    }
    return count;
}

// The pale yellow letter of "ICO-FULL" and the cyan glass of "ICO-CHECK".
const QColor Letter(0xFF, 0xFF, 0xC0);
const QColor Glass(0xB0, 0xFF, 0xFF);
const QColor TrayGrey(0xC0, 0xC0, 0xC0);

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class EndToEnd : public ::testing::Test {
protected:
    // One display with its tray host for all the cases; a Dovecot of its own per case.
    static void SetUpTestSuite() { s_desktop.Start(); }
    static void TearDownTestSuite() { s_desktop.Stop(); }

    void SetUp() override {
        if (!s_desktop.Missing().empty()) OMBREL_SKIP_MISSING_PEER() << "display tools missing: " << s_desktop.Missing();
        if (DovecotServer::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed (dovecot-pop3d)";
        ASSERT_TRUE(s_desktop.Ready()) << s_desktop.Failure();
        session.ResetInput();
        dovecot.AddUser("alice", "wonder land", 3);
        dovecot.AddFolder("alice", "Lists", 1, 2);  // for the IMAP account
        dovecot.AddUser("carol", "builder", 2);     // added from the keyboard
        std::string why;
        ASSERT_TRUE(dovecot.Start(&why)) << why;

        // A portable copy: the program keeps its files next to itself once one is there.
        ombrel.Install(OMBREL_EXECUTABLE);
        WriteAccounts();
    }

    // The accounts file the program finds next to itself: alice, then what `more` adds.
    void WriteAccounts(const std::function<void()>& more = {}) {
        g_Accounts.clear();
        g_AccountStore = CSettings();
        g_AccountStore.SetFilename((app / "accounts.ini").string());
        auto alice = MAccounts::FindAccount("alice", true);
        alice->ServerType = ServerKind::POP3;
        alice->ServerHost = "127.0.0.1";
        alice->ServerPort = dovecot.Port();
        alice->Username = "alice";
        alice->Password = "wonder land";
        if (more) more();
        ASSERT_TRUE(MAccounts::SaveAccounts());
        g_Accounts.clear();
    }

    // The accounts file with one IMAP account instead: alice's folder Lists.
    void WriteListsAccount() {
        g_Accounts.clear();
        g_AccountStore = CSettings();
        g_AccountStore.SetFilename((app / "accounts.ini").string());
        auto lists = MAccounts::FindAccount("lists", true);
        lists->ServerType = ServerKind::IMAP;
        lists->ServerHost = "127.0.0.1";
        lists->ServerPort = dovecot.ImapPort();
        lists->Username = "alice";
        lists->Password = "wonder land";
        lists->Folder = "Lists";
        ASSERT_TRUE(MAccounts::SaveAccounts());
        g_Accounts.clear();
    }

    // Starts the program, with `extra` (NAME=VALUE) in its environment. Its
    // check timer ticks every 100 ms instead of 3 s: the first cycle need not
    // wait for the first of the real ticks.
    void StartProgram(const QStringList& extra = {}) {
        ASSERT_TRUE(ombrel.Start(QStringList{QStringLiteral("OMBREL_TEST_TICK_MS=100")} + extra));
    }

    // The options file the program finds next to itself.
    void WriteOptions(const std::string& lines) {
        std::ofstream(app / "settings.ini", std::ios::binary) << lines;
    }
    // How often the user logged in, as the server's log tells.
    int Logins(const std::string& user) const {
        const std::string log = dovecot.Log();
        const std::string mark = "Login: user=<" + user + ">";
        int count = 0;
        for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++count;
        return count;
    }
    // How many of the user's mail sessions the server has seen end.
    int SessionsEnded(const std::string& user) const {
        const std::string log = dovecot.Log();
        int count = 0;
        std::size_t start = 0;
        while (start < log.size()) {
            const std::size_t end = std::min(log.find('\n', start), log.size());
            const std::string line = log.substr(start, end - start);
            if ((line.find("pop3(" + user + ")") != std::string::npos ||
                 line.find("imap(" + user + ")") != std::string::npos) &&
                line.find("Disconnected") != std::string::npos)
                ++count;
            start = end + 1;
        }
        return count;
    }
    // The first check: on the first tick, or on C just after midnight (the
    // first tick finds nothing due then: the delay counts from the zero date's
    // midnight), also when midnight may pass before the first tick.
    void CheckFirstTime(const DesktopWindow& main) {
        const QTime now = QTime::currentTime();
        if ((now.hour() == 0 && now.minute() < 8) || (now.hour() == 23 && now.minute() == 59)) {
            session.Key(main.id, QStringLiteral("c"));
        }
    }
    std::optional<QPoint> TrayIcon() const {
        for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
            if (DesktopSession::TrayArea().contains(w.geometry.center())) return w.geometry.center();
        }
        return std::nullopt;
    }
    // Windows of the program other than the main window, the notification and the tray icon.
    int OtherWindows(const DesktopWindow& main) const {
        int count = 0;
        for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
            if (w.id == main.id || w.name == Windows::NewMail().name) continue;
            if (DesktopSession::TrayArea().contains(w.geometry.center())) continue;
            ++count;
        }
        return count;
    }

    std::optional<DesktopWindow> WaitForWindow(const TestSupport::ProgramWindow& window, int timeoutMs) {
        return ombrel.WaitForWindow(window, timeoutMs);
    }

    bool WaitForTray(QColor colour, int timeoutMs) {
        return DesktopSession::WaitFor(
            [&] { return CountColour(session.Screenshot(), DesktopSession::TrayArea(), colour) >= 4; }, timeoutMs);
    }

    void CloseNotification(const DesktopWindow& notify) {
        // The "ok" link along the bottom line. A window just mapped may not
        // take input yet: it does once it has the keyboard; should a click
        // still go amiss, click again while it stays (as a user would). Two
        // clicks on one spot within the double-click time make a double-click,
        // which is not "ok": each click goes to a spot of the link of its own.
        ombrel.WaitForFocusedWindow(Windows::NewMail(), 5000);
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
            const int along = (m_okClicks++ % 2 == 0) ? -40 : 40;
            session.Click(notify.geometry.topLeft() + QPoint(32 + 136 + along, 104 + 8));
            closed = DesktopSession::WaitFor(
                [&] { return !ombrel.Showing(Windows::NewMail()).has_value(); }, 2000);
            if (attempt > 0) std::printf("ok clicked %d times\n", attempt + 1);
        }
        EXPECT_TRUE(closed) << "the ok link did not close the notification";
    }

    TestSupport::TempDir dir;
    fs::path app = dir.Path() / "app";
    static inline TestSupport::SharedDesktop s_desktop;
    DovecotServer dovecot{dir.Path() / "dovecot"};
    DesktopSession& session = s_desktop.Session();
    DesktopProgram ombrel{session, app};
    QProcess& program = ombrel.Process();
    int m_okClicks = 0;
};

TEST_F(EndToEnd, ChecksOnTheTimerAndOnCShowsNewMailAndSavesAtAltF4) {
    StartProgram();

    const auto main = WaitForWindow(Windows::Main(), 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    // Centred on the 1024 x 768 screen.
    EXPECT_NEAR(main->geometry.x(), (1024 - 239) / 2, 1);
    EXPECT_NEAR(main->geometry.y(), (768 - 160) / 2, 1);
    // The tray icon is embedded in the tray host (an XEmbed client of the program).
    EXPECT_TRUE(DesktopSession::WaitFor(
        [&] {
            for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
                if (DesktopSession::TrayArea().contains(w.geometry.center())) return true;
            }
            return false;
        },
        10000));
    EXPECT_TRUE(WaitForTray(TrayGrey, 10000));

    CheckFirstTime(*main);
    auto notify = WaitForWindow(Windows::NewMail(), 30000);
    ASSERT_TRUE(notify) << "no notification for the account with mail";
    EXPECT_NEAR(notify->geometry.x(), (1024 - 312) / 2, 1);

    // What the screen shows once the notification and the tray icon have been
    // drawn: the notification lists the account on its grey list.
    const QRect n = notify->geometry;
    QImage shot;
    DesktopSession::WaitFor(
        [&] {
            shot = session.Screenshot();
            return Near(shot.pixelColor(n.x() + 200, n.y() + 60), QColor(0x80, 0x80, 0x80)) &&
                   CountColour(shot, DesktopSession::TrayArea(), Letter) >= 4;
        },
        5000);
    EXPECT_TRUE(Near(shot.pixelColor(n.x() + 200, n.y() + 60), QColor(0x80, 0x80, 0x80)))
        << shot.pixelColor(n.x() + 200, n.y() + 60).name().toStdString();
    const QRect m = main->geometry;
    EXPECT_TRUE(Near(shot.pixelColor(m.x() + 2, m.y() + 2), QColor(0, 0, 0)));
    // The title strip's blue shows below the notification window.
    EXPECT_TRUE(Near(shot.pixelColor(m.x() + 60, m.y() + 136 + 14), QColor(0x00, 0x00, 0x80)))
        << shot.pixelColor(m.x() + 60, m.y() + 136 + 14).name().toStdString();
    EXPECT_GE(CountColour(shot, DesktopSession::TrayArea(), Letter), 4) << "the tray shows mail waiting";
    CloseNotification(*notify);

    // New mail arrives; C checks again and the notification comes back.
    {
        const fs::path mail = dir.Path() / "dovecot" / "home" / "alice" / "Maildir" / "new" / "1800000000.M9P1.test";
        std::ofstream(mail, std::ios::binary) << "From: someone@example.org\r\nSubject: later\r\n\r\nHi.\r\n";
    }
    session.Key(main->id, QStringLiteral("c"));
    notify = WaitForWindow(Windows::NewMail(), 30000);
    ASSERT_TRUE(notify) << "C did not check again";
    CloseNotification(*notify);

    // H hides the window; a double-click on the tray icon brings it back.
    session.Key(main->id, QStringLiteral("h"));
    ASSERT_TRUE(DesktopSession::WaitFor(
        [&] { return !ombrel.Showing(Windows::Main()).has_value(); }, 10000))
        << "H did not hide the window";
    std::optional<QPoint> trayIcon;
    for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
        if (DesktopSession::TrayArea().contains(w.geometry.center())) trayIcon = w.geometry.center();
    }
    ASSERT_TRUE(trayIcon) << "no tray icon";
    session.DoubleClick(*trayIcon);
    ASSERT_TRUE(WaitForWindow(Windows::Main(), 10000)) << "a double-click on the tray icon did not show the window";

    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const std::string accounts = ReadText(app / "accounts.ini");
    EXPECT_EQ(accounts.rfind("Accounts=1\r\nAccount1=alice\r\nalice->Username=alice\r\n", 0), 0u) << accounts;
    EXPECT_EQ(accounts.find("wonder land"), std::string::npos) << "the password is stored scrambled";
    EXPECT_NE(accounts.find("alice->ServerPort=" + std::to_string(dovecot.Port()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(app / "settings.ini"));
    // The tray icon went with the program.
    EXPECT_TRUE(DesktopSession::WaitFor(
        [&] { return CountColour(session.Screenshot(), DesktopSession::TrayArea(), Letter) == 0; }, 10000));
}

// The notification of a timer cycle may stay up for hours: the timer goes on
// checking under it, once per check delay (0: a whole minute, here shortened
// to 1.5 seconds of ticks of 100 ms), no more.
TEST_F(EndToEnd, TheTimerChecksOncePerDelayWhileTheNotificationIsOpen) {
    WriteOptions("CheckDelay=0\r\n");
    StartProgram({QStringLiteral("OMBREL_TEST_MINUTE_MS=1500")});
    const auto main = WaitForWindow(Windows::Main(), 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    CheckFirstTime(*main);
    const auto notify = WaitForWindow(Windows::NewMail(), 30000);
    ASSERT_TRUE(notify) << "no notification for the account with mail";
    EXPECT_EQ(Logins("alice"), 1);

    // A minute and a few ticks later the next cycle has logged in once more.
    const bool second = DesktopSession::WaitFor([&] { return Logins("alice") >= 2; }, 30000);
    EXPECT_TRUE(second) << "no check while the notification was open\n" << dovecot.Log();
    QThread::msleep(600);  // six more ticks: nothing is due
    EXPECT_EQ(Logins("alice"), 2) << dovecot.Log();
    EXPECT_TRUE(ombrel.Showing(Windows::NewMail()).has_value()) << "the window stayed open";
    CloseNotification(*notify);
    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
}

// A menu item picked by its underlined letter runs that item only: the key's
// release must not also run the main window's command of that letter.
TEST_F(EndToEnd, TrayMenuLettersRunOnlyTheirItem) {
    const fs::path started = dir.Path() / "mail-program-started";
    const fs::path mailProgram = dir.Path() / "mail-program.sh";
    std::ofstream(mailProgram) << "#!/bin/sh\ntouch '" << started.string() << "'\n";
    fs::permissions(mailProgram, fs::perms::owner_all);
    WriteAccounts([&] { MAccounts::FindAccount("alice", false)->MailClientEXE = mailProgram.string(); });
    WriteOptions("VisualNotify=0\r\n");
    StartProgram();
    const auto main = WaitForWindow(Windows::Main(), 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    std::optional<QPoint> tray;
    ASSERT_TRUE(DesktopSession::WaitFor([&] { return (tray = TrayIcon()).has_value(); }, 10000)) << "no tray icon";
    // The tray menu, while it is up: a window of the program that is neither
    // the main window nor the tray icon.
    const auto menuUp = [&] {
        for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
            if (w.name != Windows::Main().name &&
                !DesktopSession::TrayArea().contains(w.geometry.center()))
                return true;
        }
        return false;
    };
    const auto pickInTrayMenu = [&](const char* letter) {
        session.Click(*tray, 3);
        EXPECT_TRUE(DesktopSession::WaitFor(menuUp, 10000)) << "no tray menu";
        TestSupport::Pump(100);  // it takes the keyboard as it maps
        session.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(letter)});
        EXPECT_TRUE(DesktopSession::WaitFor([&] { return !menuUp(); }, 10000))
            << "the menu stayed up";
        // The key's release comes after the press that closed it: handled by now.
        EXPECT_TRUE(session.Settle(main->id)) << "the program did not answer";
    };

    // "o" with the main window hidden: Open, and no options window.
    session.Key(main->id, QStringLiteral("h"));
    ASSERT_TRUE(DesktopSession::WaitFor(
        [&] { return !ombrel.Showing(Windows::Main()).has_value(); }, 10000));
    pickInTrayMenu("o");
    const auto shown = WaitForWindow(Windows::Main(), 10000);
    ASSERT_TRUE(shown) << "Open did not show the main window";
    EXPECT_EQ(OtherWindows(*shown), 0) << "the release of o opened another window";

    // "m" with alice's row selected: the counts are cleared, and her mail
    // program does not start.
    const QPoint row = shown->geometry.topLeft() + QPoint(8 + 30, 40 + 24);  // alice's row
    session.Click(row);
    pickInTrayMenu("m");
    // The release has been handled: a mail program started by mistake would
    // write its file well within this (the started one below takes some 70 ms).
    EXPECT_FALSE(DesktopSession::WaitFor([&] { return fs::exists(started); }, 500))
        << "the release of m started the mail program";
    EXPECT_EQ(OtherWindows(*shown), 0);
    // The same letter typed in the main window does start it (the row is selected).
    session.Key(shown->id, QStringLiteral("m"));
    EXPECT_TRUE(DesktopSession::WaitFor([&] { return fs::exists(started); }, 10000))
        << "m in the main window did not start the mail program";

    session.Key(shown->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
}

// A failure does not fit its 96-pixel column: its row's tip shows it whole,
// and it stays after the accounts manager was opened and closed.
TEST_F(EndToEnd, AFailedRowKeepsItsWholeTextAsTipAfterTheAccountsManager) {
    WriteAccounts([&] {
        auto bob = MAccounts::FindAccount("bob", true);
        bob->ServerType = ServerKind::POP3;
        bob->ServerHost = "127.0.0.1";
        bob->ServerPort = dovecot.Port();
        bob->Username = "bob";
        bob->Password = "not bob's password";
    });
    WriteOptions("VisualNotify=0\r\n");
    StartProgram();
    const auto main = WaitForWindow(Windows::Main(), 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    CheckFirstTime(*main);
    // alice first, then bob, whose login the server refuses.
    ASSERT_TRUE(DesktopSession::WaitFor([&] { return Logins("alice") == 1; }, 30000)) << dovecot.Log();
    // Rows of 13 pixels under a header of about 18.
    const QPoint bobStatus = main->geometry.topLeft() + QPoint(8 + 96 + 40, 40 + 37);
    // The widest tip on the screen (0: none).
    const auto widestTip = [&] {
        int widest = 0;
        for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
            if (w.id != main->id && w.name.isEmpty() &&
                !DesktopSession::TrayArea().contains(w.geometry.center()) && w.geometry.height() < 40) {
                widest = std::max(widest, w.geometry.width());
            }
        }
        return widest;
    };
    // Hovering the cell shows a tip wider than the column: the whole text. The
    // pointer leaves first, until the tip that may be up has gone.
    const auto tipWidth = [&]() -> int {
        session.Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(bobStatus.x() - 30),
                                                QString::number(bobStatus.y() + 40)});
        EXPECT_TRUE(DesktopSession::WaitFor([&] { return widestTip() == 0; }, 5000)) << "the tip stayed";
        session.Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(bobStatus.x()),
                                                QString::number(bobStatus.y())});
        int widest = 0;
        DesktopSession::WaitFor([&] { return (widest = widestTip()) > 0; }, 5000);
        return widest;
    };
    // The row shows the failure once the program has read the refusal.
    EXPECT_TRUE(DesktopSession::WaitFor([&] { return tipWidth() > 96; }, 15000)) << "no tip with the whole failure";
    session.Key(main->id, QStringLiteral("a"));
    const auto manager = WaitForWindow(Windows::Accounts(), 10000);
    ASSERT_TRUE(manager) << "a did not open the accounts manager";
    session.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(DesktopSession::WaitFor(
        [&] { return !ombrel.Showing(Windows::Accounts()).has_value(); }, 10000))
        << "Esc did not close the manager";
    EXPECT_GT(tipWidth(), 96) << "the rebuild blanked the failed row";

    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
}

// Keys alone, as a user without a mouse works: the notification closed by
// Return and by Escape; an account added in the manager (Insert, the prompt,
// the editor), checked once the manager closes, renamed (F2) and removed
// (Delete); the options changed and the about window closed.
TEST_F(EndToEnd, KeysAloneWorkEveryWindow) {
    StartProgram();
    const auto main = WaitForWindow(Windows::Main(), 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    // Keys go where the program put the keyboard (XTEST), as a user's do; the
    // program has handled them before the next step.
    const auto keys = [&](const QString& names) {
        session.Run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + names.split(u' '));
        EXPECT_TRUE(session.Settle(main->id)) << "the program did not answer after " << names.toStdString();
    };
    const auto type = [&](const QString& text) {
        session.Run(QStringLiteral("xdotool"), {QStringLiteral("type"), text});
        EXPECT_TRUE(session.Settle(main->id)) << "the program did not answer after typing";
    };
    const auto gone = [&](const TestSupport::ProgramWindow& window) {
        return ombrel.WaitForNoWindow(window, 10000);
    };
    // A window just mapped takes keys once it has the keyboard; so does the
    // window under a closed one.
    const auto focused = [&](const TestSupport::ProgramWindow& window) {
        EXPECT_TRUE(ombrel.WaitForFocusedWindow(window, 10000))
            << window.name.toStdString() << " did not get the keyboard";
    };

    CheckFirstTime(*main);
    auto notify = WaitForWindow(Windows::NewMail(), 30000);
    ASSERT_TRUE(notify) << "no notification for alice's mail";
    focused(Windows::NewMail());
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(gone(Windows::NewMail())) << "Return did not close the notification";

    // The manager: Insert asks for the name, the editor takes the account.
    session.Key(main->id, QStringLiteral("a"));
    ASSERT_TRUE(WaitForWindow(Windows::Accounts(), 10000)) << "a did not open the accounts manager";
    focused(Windows::Accounts());
    keys(QStringLiteral("Insert"));
    ASSERT_TRUE(WaitForWindow(Windows::Input(), 10000)) << "Insert asked for no name";
    focused(Windows::Input());
    type(QStringLiteral("carol"));
    keys(QStringLiteral("Return"));
    const auto editor = WaitForWindow(Windows::Editor(QStringLiteral("carol")), 10000);
    ASSERT_TRUE(editor) << "no editor for the new account";
    focused(Windows::Editor(QStringLiteral("carol")));
    type(QStringLiteral("carol"));  // the user name field has the keyboard first
    keys(QStringLiteral("alt+p"));
    type(QStringLiteral("builder"));
    // Server type: the list opens on Down and takes its pick with Return.
    keys(QStringLiteral("alt+t Down"));
    keys(QStringLiteral("Home Down Return"));
    // Security: None, the test server's plain port.
    keys(QStringLiteral("alt+e Down"));
    keys(QStringLiteral("Home Return"));
    keys(QStringLiteral("alt+s"));
    type(QStringLiteral("127.0.0.1"));
    keys(QStringLiteral("alt+o ctrl+a"));
    type(QString::number(dovecot.Port()));
    // From the mail program's list, Tab reaches its field, "...", then "save".
    keys(QStringLiteral("alt+m Tab Tab Tab Return"));
    ASSERT_TRUE(DesktopSession::WaitFor(
        [&] {
            return ombrel.Showing(Windows::Input()) || !ombrel.Showing(Windows::Editor(QStringLiteral("carol")));
        },
        10000))
        << "save neither asked for the password again nor closed the editor";
    if (ombrel.Showing(Windows::Input())) {
        // The password changed: the editor asks for it again.
        focused(Windows::Input());
        type(QStringLiteral("builder"));
        keys(QStringLiteral("Return"));
    }
    ASSERT_TRUE(gone(Windows::Editor(QStringLiteral("carol")))) << "save did not close the editor";
    focused(Windows::Accounts());
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(gone(Windows::Accounts())) << "Escape did not close the manager";
    // The new account is checked once the manager has closed, to its end.
    ASSERT_TRUE(DesktopSession::WaitFor([&] { return Logins("carol") == 1 && SessionsEnded("carol") == 1; }, 30000))
        << dovecot.Log();

    // A cycle now shows carol's flagged mail; Escape closes the window. A C
    // while that check still ends is refused (a check runs): press it again
    // then, as a user would.
    notify.reset();
    for (int attempt = 0; attempt < 3 && !notify; ++attempt) {
        session.Key(main->id, QStringLiteral("c"));
        notify = WaitForWindow(Windows::NewMail(), 10000);
        if (attempt > 0) std::printf("c pressed %d times\n", attempt + 1);
    }
    ASSERT_TRUE(notify) << "no notification for carol's mail";
    focused(Windows::NewMail());
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(gone(Windows::NewMail())) << "Escape did not close the notification";

    // Rename with F2 (the rows: alice, carol) and remove with Delete.
    session.Key(main->id, QStringLiteral("a"));
    ASSERT_TRUE(WaitForWindow(Windows::Accounts(), 10000));
    focused(Windows::Accounts());
    keys(QStringLiteral("Down F2"));
    ASSERT_TRUE(WaitForWindow(Windows::Input(), 10000)) << "F2 asked for no name";
    focused(Windows::Input());
    type(QStringLiteral("caroline"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(gone(Windows::Input()));
    focused(Windows::Accounts());
    keys(QStringLiteral("Delete"));
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(gone(Windows::Accounts()));

    // The options: Tab to "visual notification", Space, then Tab on to "ok", Return.
    session.Key(main->id, QStringLiteral("o"));
    ASSERT_TRUE(WaitForWindow(Windows::Options(), 10000)) << "o did not open the options";
    focused(Windows::Options());
    keys(QStringLiteral("Tab space Tab Tab Tab Tab Tab Tab Return"));
    ASSERT_TRUE(gone(Windows::Options())) << "Return on ok did not close the options";

    session.Key(main->id, QStringLiteral("i"));
    ASSERT_TRUE(WaitForWindow(Windows::About(), 10000)) << "i did not open the about window";
    focused(Windows::About());
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(gone(Windows::About())) << "Escape did not close the about window";

    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
    const std::string accounts = ReadText(app / "accounts.ini");
    EXPECT_NE(accounts.find("alice->ServerHost"), std::string::npos) << accounts;
    EXPECT_EQ(accounts.find("caroline->"), std::string::npos) << accounts;
    EXPECT_EQ(accounts.find("carol->"), std::string::npos) << accounts;
    EXPECT_NE(ReadText(app / "settings.ini").find("VisualNotify=0"), std::string::npos);
}

TEST_F(EndToEnd, AnImapAccountsUnreadMessagesBringTheNotification) {
    // The same program with one IMAP account counting a folder's unread messages.
    WriteListsAccount();

    StartProgram();
    const auto main = WaitForWindow(Windows::Main(), 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    CheckFirstTime(*main);
    const auto notify = WaitForWindow(Windows::NewMail(), 30000);
    ASSERT_TRUE(notify) << "no notification for the IMAP account's unread messages";
    EXPECT_TRUE(WaitForTray(Letter, 5000)) << "the tray shows mail waiting";
    CloseNotification(*notify);

    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
    const std::string accounts = ReadText(app / "accounts.ini");
    EXPECT_NE(accounts.find("lists->ServerType=3\r\n"), std::string::npos) << accounts;
    EXPECT_NE(accounts.find("lists->Folder=Lists\r\n"), std::string::npos) << accounts;
}

}  // namespace

TEST_F(EndToEnd, APushedDeliveryBringsTheNotificationLongBeforeTheNextCycle) {
    // An hour between cycles: only push can tell of the delivery.
    WriteOptions("CheckDelay=60\r\n");
    WriteListsAccount();

    StartProgram();
    const auto main = WaitForWindow(Windows::Main(), 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    CheckFirstTime(*main);
    const auto first = WaitForWindow(Windows::NewMail(), 30000);
    ASSERT_TRUE(first) << "no notification for the folder's unread messages";
    CloseNotification(*first);
    // The cycle's login, then the connection that waits.
    ASSERT_TRUE(DesktopSession::WaitFor([&] { return Logins("alice") == 2; }, 30000))
        << dovecot.Log();

    dovecot.Deliver("alice", "Lists");
    const auto second = WaitForWindow(Windows::NewMail(), 30000);
    ASSERT_TRUE(second) << "no notification for the pushed delivery\n" << dovecot.Log();
    EXPECT_EQ(Logins("alice"), 2) << "told over the open connection, no new login";
    CloseNotification(*second);

    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(ReadText(app / "accounts.ini").find("Push"), std::string::npos)
        << "Push is written only when turned off";
}
