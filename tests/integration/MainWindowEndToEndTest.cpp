// The real program on a real display: Xvfb with the tray host trayer, the
// test Dovecot, and the ombrel executable in a data folder of its own, driven
// with xdotool. Asserts what a user sees: windows, pixels, files at exit.
#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DesktopSession.h"
#include "DovecotServer.h"
#include "core/CSettings.h"
#include "core/MAccounts.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;
using TestSupport::DesktopWindow;
using TestSupport::DovecotServer;

namespace {

constexpr QSize MainSize(239, 160);
constexpr QSize NotifySize(312, 129);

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
    void SetUp() override {
        if (const std::string missing = DesktopSession::MissingTools(); !missing.empty()) {
            GTEST_SKIP() << "display tools missing: " << missing;
        }
        if (DovecotServer::Binary().empty()) GTEST_SKIP() << "Dovecot is not installed (dovecot-pop3d)";
        dovecot.AddUser("alice", "wonder land", 3);
        dovecot.AddFolder("alice", "Lists", 1, 2);  // for the IMAP account
        std::string why;
        ASSERT_TRUE(dovecot.Start(&why)) << why;
        ASSERT_TRUE(session.Start(&why)) << why;

        // A portable copy: the program keeps its files next to itself once one is there.
        ombrel.Install(OMBREL_EXECUTABLE);
        g_Accounts.clear();
        g_AccountStore = CSettings();
        g_AccountStore.SetFilename((app / "accounts.ini").string());
        auto alice = MAccounts::FindAccount("alice", true);
        alice->ServerType = 1;
        alice->ServerHost = "127.0.0.1";
        alice->ServerPort = dovecot.Port();
        alice->Username = "alice";
        alice->Password = "wonder land";
        ASSERT_TRUE(MAccounts::SaveAccounts());
        g_Accounts.clear();
    }

    void StartProgram() { ASSERT_TRUE(ombrel.Start()); }

    std::optional<DesktopWindow> WaitForWindow(QSize size, int timeoutMs) {
        return ombrel.WaitForWindow(size, timeoutMs);
    }

    bool WaitForTray(QColor colour, int timeoutMs) {
        return DesktopSession::WaitFor(
            [&] { return CountColour(session.Screenshot(), DesktopSession::TrayArea(), colour) >= 4; }, timeoutMs);
    }

    void CloseNotification(const DesktopWindow& notify) {
        // The "ok" link, centred on the bottom line. A window just mapped may
        // not take input yet: click again while it stays (as a user would).
        const QPoint ok = notify.geometry.topLeft() + QPoint(32 + 136, 104 + 8);
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
            session.Click(ok);
            closed = DesktopSession::WaitFor(
                [&] { return !session.WindowOfSize(program.processId(), NotifySize).has_value(); }, 2000);
            if (attempt > 0) std::printf("ok clicked %d times\n", attempt + 1);
        }
        EXPECT_TRUE(closed) << "the ok link did not close the notification";
    }

    TestSupport::TempDir dir;
    fs::path app = dir.Path() / "app";
    DovecotServer dovecot{dir.Path() / "dovecot"};
    DesktopSession session{dir.Path() / "desktop"};
    DesktopProgram ombrel{session, app};
    QProcess& program = ombrel.Process();
};

TEST_F(EndToEnd, ChecksOnTheTimerAndOnCShowsNewMailAndSavesAtAltF4) {
    // Just after midnight the first tick finds nothing due (the delay counts
    // from the zero date's midnight): the C key starts the first check then,
    // also when midnight may pass before the first tick.
    const QTime now = QTime::currentTime();
    const bool youngDay = (now.hour() == 0 && now.minute() < 8) || (now.hour() == 23 && now.minute() == 59);
    StartProgram();

    const auto main = WaitForWindow(MainSize, 20000);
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

    if (youngDay) session.Key(main->id, QStringLiteral("c"));
    auto notify = WaitForWindow(NotifySize, 30000);
    ASSERT_TRUE(notify) << "no notification for the account with mail";
    EXPECT_NEAR(notify->geometry.x(), (1024 - 312) / 2, 1);

    const QImage shot = session.Screenshot();
    const QRect m = main->geometry;
    EXPECT_TRUE(Near(shot.pixelColor(m.x() + 2, m.y() + 2), QColor(0, 0, 0)));
    // The title strip's blue shows below the notification window.
    EXPECT_TRUE(Near(shot.pixelColor(m.x() + 60, m.y() + 136 + 14), QColor(0x00, 0x00, 0x80)))
        << shot.pixelColor(m.x() + 60, m.y() + 136 + 14).name().toStdString();
    EXPECT_GE(CountColour(shot, DesktopSession::TrayArea(), Letter), 4) << "the tray shows mail waiting";
    // The notification lists the account on its grey list.
    const QRect n = notify->geometry;
    EXPECT_TRUE(Near(shot.pixelColor(n.x() + 200, n.y() + 60), QColor(0x80, 0x80, 0x80)));
    CloseNotification(*notify);

    // New mail arrives; C checks again and the notification comes back.
    {
        const fs::path mail = dir.Path() / "dovecot" / "home" / "alice" / "Maildir" / "new" / "1800000000.M9P1.test";
        std::ofstream(mail, std::ios::binary) << "From: someone@example.org\r\nSubject: later\r\n\r\nHi.\r\n";
    }
    session.Key(main->id, QStringLiteral("c"));
    notify = WaitForWindow(NotifySize, 30000);
    ASSERT_TRUE(notify) << "C did not check again";
    CloseNotification(*notify);

    // H hides the window; a double-click on the tray icon brings it back.
    session.Key(main->id, QStringLiteral("h"));
    ASSERT_TRUE(DesktopSession::WaitFor(
        [&] { return !session.WindowOfSize(program.processId(), MainSize).has_value(); }, 10000))
        << "H did not hide the window";
    std::optional<QPoint> trayIcon;
    for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
        if (DesktopSession::TrayArea().contains(w.geometry.center())) trayIcon = w.geometry.center();
    }
    ASSERT_TRUE(trayIcon) << "no tray icon";
    session.DoubleClick(*trayIcon);
    ASSERT_TRUE(WaitForWindow(MainSize, 10000)) << "a double-click on the tray icon did not show the window";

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

TEST_F(EndToEnd, AnImapAccountsUnreadMessagesBringTheNotification) {
    // The same program with one IMAP account counting a folder's unread messages.
    g_Accounts.clear();
    g_AccountStore = CSettings();
    g_AccountStore.SetFilename((app / "accounts.ini").string());
    auto lists = MAccounts::FindAccount("lists", true);
    lists->ServerType = 3;
    lists->ServerHost = "127.0.0.1";
    lists->ServerPort = dovecot.ImapPort();
    lists->Username = "alice";
    lists->Password = "wonder land";
    lists->Folder = "Lists";
    ASSERT_TRUE(MAccounts::SaveAccounts());
    g_Accounts.clear();

    const QTime now = QTime::currentTime();
    const bool youngDay = (now.hour() == 0 && now.minute() < 8) || (now.hour() == 23 && now.minute() == 59);
    StartProgram();
    const auto main = WaitForWindow(MainSize, 20000);
    ASSERT_TRUE(main) << ReadText(ombrel.ErrorLog());
    if (youngDay) session.Key(main->id, QStringLiteral("c"));
    const auto notify = WaitForWindow(NotifySize, 30000);
    ASSERT_TRUE(notify) << "no notification for the IMAP account's unread messages";
    EXPECT_GE(CountColour(session.Screenshot(), DesktopSession::TrayArea(), Letter), 4)
        << "the tray shows mail waiting";
    CloseNotification(*notify);

    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
    const std::string accounts = ReadText(app / "accounts.ini");
    EXPECT_NE(accounts.find("lists->ServerType=3\r\n"), std::string::npos) << accounts;
    EXPECT_NE(accounts.find("lists->Folder=Lists\r\n"), std::string::npos) << accounts;
}

}  // namespace
