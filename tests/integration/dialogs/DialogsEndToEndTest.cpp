// The accounts manager, the input box and the account editor in the real
// program on a real display (Xvfb, xdotool): opened from the main window with
// A, driven as a user would, and the accounts file read back at the exit.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>

#include "DesktopSession.h"
#include "DovecotServer.h"
#include "core/CSettings.h"
#include "core/MAccounts.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace fs = std::filesystem;
using TestSupport::DesktopProgram;
using TestSupport::DesktopSession;
using TestSupport::DesktopWindow;

namespace {

// The windows, by the names the program gives them.
const TestSupport::ProgramWindow MainWindow = TestSupport::Windows::Main();
const TestSupport::ProgramWindow ManagerWindow = TestSupport::Windows::Accounts();
const TestSupport::ProgramWindow InputWindow = TestSupport::Windows::Input();
const TestSupport::ProgramWindow CertificateWindow = TestSupport::Windows::Certificate();

// Centres of the manager's toolbar buttons and its first row, from its top left.
const QPoint NewButton(19, 20);
const QPoint EditButton(67, 20);
const QPoint RenameButton(91, 20);
const QPoint FirstRow(48, 46);
// The editor's "save" and "cert", from its top left.
const QPoint SaveButton(48 + 28, 360 + 8);
const QPoint CertificateButton(160 + 20, 184 + 8);
// The certificate window's "trust" and "close".
const QPoint TrustButton(48 + 28, 244 + 8);
const QPoint CloseButton(224 + 28, 244 + 8);

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DialogsEndToEnd : public ::testing::Test {
protected:
    // One display with its tray host for all the cases.
    static void SetUpTestSuite() { s_desktop.Start(); }
    static void TearDownTestSuite() { s_desktop.Stop(); }

    void SetUp() override {
        if (!s_desktop.Missing().empty()) OMBREL_SKIP_MISSING_PEER() << "display tools missing: " << s_desktop.Missing();
        ASSERT_TRUE(s_desktop.Ready()) << s_desktop.Failure();
        session.ResetInput();
        // A portable copy: the program keeps its files next to itself once one is there.
        ombrel.Install(OMBREL_EXECUTABLE);
        g_Accounts.clear();
        g_AccountStore = CSettings();
        g_AccountStore.SetFilename((app / "accounts.ini").string());
        auto home = MAccounts::FindAccount("home", true);
        home->ServerType = ServerKind::POP3;
        home->ServerHost = "127.0.0.1";
        home->Username = "alice";
        ASSERT_TRUE(MAccounts::SaveAccounts());
        g_Accounts.clear();
    }

    void StartProgram() { ASSERT_TRUE(ombrel.Start()); }

    std::optional<DesktopWindow> WaitForWindow(const TestSupport::ProgramWindow& window, int timeoutMs = 10000) {
        return ombrel.WaitForWindow(window, timeoutMs);
    }
    bool WaitForNoWindow(const TestSupport::ProgramWindow& window, int timeoutMs = 5000) {
        return ombrel.WaitForNoWindow(window, timeoutMs);
    }
    // A click that opens a window: a window just mapped may not take input
    // yet, so click again while the window has not come (as a user would).
    std::optional<DesktopWindow> ClickFor(QPoint at, const TestSupport::ProgramWindow& opens) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            session.Click(at);
            if (auto window = WaitForWindow(opens, 2000)) return window;
        }
        return std::nullopt;
    }
    // Keys and text through the keyboard itself (XTEST), to the window that has
    // the focus, as a user types: a release then goes wherever the focus has
    // moved meanwhile, which is what the manager must cope with.
    void Keys(const QString& keys) {
        session.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    }
    void Type(const QString& text) {
        session.Run(QStringLiteral("xdotool"), {QStringLiteral("type"), text});
    }

    TestSupport::TempDir dir;
    fs::path app = dir.Path() / "app";
    static inline TestSupport::SharedDesktop s_desktop;
    DesktopSession& session = s_desktop.Session();
    DesktopProgram ombrel{session, app};
    QProcess& program = ombrel.Process();
};

TEST_F(DialogsEndToEnd, ManagerAndEditorFromTheMainWindow) {
    StartProgram();
    const auto main = WaitForWindow(MainWindow, 20000);
    ASSERT_TRUE(main) << "no main window";

    session.Key(main->id, QStringLiteral("a"));
    const auto manager = WaitForWindow(ManagerWindow);
    ASSERT_TRUE(manager) << "A opened no accounts manager";
    const QPoint origin = manager->geometry.topLeft();

    // Esc in an input box over the manager cancels the box and leaves the manager.
    session.Click(origin + FirstRow);
    const auto rename = ClickFor(origin + RenameButton, InputWindow);
    ASSERT_TRUE(rename) << "rename opened no input box";
    Keys(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitForNoWindow(InputWindow));
    // Once the program has handled the key's release, a close it caused has
    // reached the display.
    ASSERT_TRUE(session.Settle(main->id)) << "the program did not answer";
    EXPECT_FALSE(WaitForNoWindow(ManagerWindow, 200))
        << "the Esc of the input box closed the manager too";

    // "new": a name, then the editor on the new account.
    const auto ask = ClickFor(origin + NewButton, InputWindow);
    ASSERT_TRUE(ask) << "new opened no input box";
    Type(QStringLiteral("work"));
    Keys(QStringLiteral("Return"));
    const auto editor = WaitForWindow(TestSupport::Windows::Editor(QStringLiteral("work")));
    ASSERT_TRUE(editor) << "no account editor after the name";
    Type(QStringLiteral("bob"));
    session.Click(editor->geometry.topLeft() + SaveButton);
    ASSERT_TRUE(WaitForNoWindow(TestSupport::Windows::Editor(QStringLiteral("work")))) << "save did not close the editor";

    Keys(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitForNoWindow(ManagerWindow)) << "Esc did not close the manager";

    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));
    const std::string accounts = ReadText(app / "accounts.ini");
    EXPECT_NE(accounts.find("Account1=home"), std::string::npos) << accounts;
    EXPECT_NE(accounts.find("Account2=work"), std::string::npos) << accounts;
    EXPECT_NE(accounts.find("work->Username=bob"), std::string::npos) << accounts;
    // A new account starts as TLS on 995: the port alone says so, no key is added.
    EXPECT_NE(accounts.find("work->ServerPort=995"), std::string::npos) << accounts;
    EXPECT_EQ(accounts.find("work->Security"), std::string::npos) << accounts;
}

TEST_F(DialogsEndToEnd, SecurityRowAndTrustingTheServersCertificate) {
    using TestSupport::TestCertificates;
    if (TestCertificates::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "openssl is not installed";
    TestCertificates certs(dir.Path() / "certs");
    std::string why;
    ASSERT_TRUE(certs.Create(&why)) << why;
    // A TLS server with a self-signed certificate: the one to look at and trust.
    const int port = TestSupport::FreeLoopbackPort();
    QProcess server;
    server.start(QString::fromStdString(TestCertificates::Binary()),
                 {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-cert",
                  QString::fromStdString(certs.SelfSignedCert()), "-key",
                  QString::fromStdString(certs.ServerKey()), "-quiet"});
    ASSERT_TRUE(server.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() { TestSupport::StopProcess(p); }
    } stop{server};

    auto home = MAccounts::FindAccount("home", true);
    home->ServerType = ServerKind::POP3;
    home->ServerHost = "127.0.0.1";
    home->Username = "alice";
    home->ServerPort = port;
    home->Security = SecurityMode::Tls;
    ASSERT_TRUE(MAccounts::SaveAccounts());
    g_Accounts.clear();

    StartProgram();
    const auto main = WaitForWindow(MainWindow, 20000);
    ASSERT_TRUE(main) << "no main window";
    session.Key(main->id, QStringLiteral("a"));
    const auto manager = WaitForWindow(ManagerWindow);
    ASSERT_TRUE(manager) << "A opened no accounts manager";
    session.Click(manager->geometry.topLeft() + FirstRow);
    const auto editor = ClickFor(manager->geometry.topLeft() + EditButton, TestSupport::Windows::Editor(QStringLiteral("home")));
    ASSERT_TRUE(editor) << "edit opened no editor";

    const auto certificate =
        ClickFor(editor->geometry.topLeft() + CertificateButton, CertificateWindow);
    ASSERT_TRUE(certificate) << "cert opened no certificate window";
    // "trust" asks first (a message box takes the keyboard); Y answers the question.
    std::optional<DesktopWindow> question;
    const auto asking = [&] {
        for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
            if (w.name.isEmpty() && w.id == session.FocusedWindow()) question = w;
        }
        return question.has_value();
    };
    for (int attempt = 0; attempt < 5 && !question; ++attempt) {
        session.Click(certificate->geometry.topLeft() + TrustButton);
        DesktopSession::WaitFor(asking, 2000);
    }
    ASSERT_TRUE(question) << "trust asked nothing";
    Keys(QStringLiteral("y"));
    ASSERT_TRUE(DesktopSession::WaitFor(
        [&] {
            for (const DesktopWindow& w : session.WindowsOf(program.processId())) {
                if (w.id == question->id) return false;
            }
            return true;
        },
        5000))
        << "Y did not answer the question";
    ASSERT_TRUE(ombrel.WaitForFocusedWindow(CertificateWindow, 5000)) << "the certificate window lost the keyboard";
    session.Click(certificate->geometry.topLeft() + CloseButton);
    ASSERT_TRUE(WaitForNoWindow(CertificateWindow)) << "close did not close the certificate window";

    // The security list by the keyboard: Alt+E to it, Down drops the list,
    // Down again to the next mode (STARTTLS) and Return picks it.
    ASSERT_TRUE(ombrel.WaitForFocusedWindow(TestSupport::Windows::Editor(QStringLiteral("home")), 5000))
        << "the editor did not get the keyboard back";
    for (const char* key : {"alt+e", "Down", "Down", "Return"}) {
        Keys(QString::fromLatin1(key));
        ASSERT_TRUE(session.Settle(main->id)) << "the program did not answer after " << key;
    }
    session.Click(editor->geometry.topLeft() + SaveButton);
    ASSERT_TRUE(WaitForNoWindow(TestSupport::Windows::Editor(QStringLiteral("home")))) << "save did not close the editor";
    ASSERT_TRUE(ombrel.WaitForFocusedWindow(ManagerWindow, 5000)) << "the manager did not get the keyboard back";
    Keys(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitForNoWindow(ManagerWindow));
    session.Key(main->id, QStringLiteral("alt+F4"));
    ASSERT_TRUE(program.waitForFinished(20000));

    const std::string accounts = ReadText(app / "accounts.ini");
    EXPECT_NE(accounts.find("home->CertificateSHA256=" +
                            TestCertificates::Sha256(certs.SelfSignedCert()) + "\r\n"),
              std::string::npos)
        << accounts;
    EXPECT_NE(accounts.find("home->Security=2\r\n"), std::string::npos) << accounts;
    EXPECT_NE(accounts.find("home->ServerPort=" + std::to_string(port)), std::string::npos);
}

}  // namespace
