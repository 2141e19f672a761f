// Passwords in a real desktop keyring: GNOME Keyring on a private session bus,
// the program's password keeping (keyring_probe), the terminal checker, and a
// Dovecot that only lets in the right passwords.
#include <gtest/gtest.h>
#include <signal.h>

#include <QStringList>
#include <QThread>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "DesktopSession.h"
#include "DovecotServer.h"
#include "KeyringSession.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using TestSupport::DovecotServer;
using TestSupport::KeyringSession;
using TestSupport::ReadFileBytes;

namespace {

constexpr const char* kUnavailable =
    "The password is in the desktop keyring, which is not available";

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Keyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (DovecotServer::Binary().empty() || !KeyringSession::MissingTools().empty()) return;
        s_server = std::make_unique<Server>();
        s_server->dovecot.AddUser("one", "Secret-One-1", 1);
        s_server->dovecot.AddUser("two", "Apple1", 2);  // scrambles to a CR in the file
        s_server->dovecot.AddUser("three", "Sesame-3", 3);
        s_server->dovecot.AddUser("four", "Secret-Four-4", 4);  // the tray program's
        s_started = s_server->dovecot.Start(&s_why);
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (DovecotServer::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed";
        const std::string missing = KeyringSession::MissingTools();
        if (!missing.empty()) OMBREL_SKIP_MISSING_PEER() << "keyring tools missing: " << missing;
        ASSERT_TRUE(s_started) << s_why;
    }

    static QString Port() { return QString::number(s_server->dovecot.Port()); }
    QString Dir() const { return QString::fromStdString(data.Path().string()); }
    std::string Accounts() const { return ReadFileBytes(data.File("accounts.ini")); }
    std::string Settings() const { return ReadFileBytes(data.File("settings.ini")); }

    static Result Probe(const KeyringSession& session, const QStringList& arguments) {
        Result r;
        r.exitCode = session.Run(QString::fromUtf8(KEYRING_PROBE), arguments, &r.out, &r.err);
        return r;
    }
    Result Check(const KeyringSession& session, const QStringList& arguments = {},
                 const QStringList& environment = {}) const {
        Result r;
        r.exitCode = session.Run(QString::fromUtf8(OMBREL_CHECK_PATH),
                                 QStringList{"--dir", Dir()} + arguments, &r.out, &r.err, {},
                                 environment);
        return r;
    }
    // Three accounts whose passwords are in accounts.ini.
    void AddThree(const KeyringSession& session) {
        const Result r = Probe(session, {Dir(), "add", "A", "one", "Secret-One-1", Port(), "add",
                                         "B", "two", "Apple1", Port(), "add", "C", "three",
                                         "Sesame-3", Port()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.out, "A: ok\nB: ok\nC: ok\n");
    }
    // The secrets by account; every item carries the account's name, login
    // and host (the probe's accounts are on 127.0.0.1).
    static std::map<std::string, std::string> ItemSecrets(const KeyringSession& session) {
        std::map<std::string, std::string> secrets;
        for (const auto& [name, item] : session.Items()) {
            const std::string account = item.attributes.count("account") != 0
                                            ? item.attributes.at("account")
                                            : std::string();
            EXPECT_EQ(item.label, "Ombrel: " + account);
            EXPECT_EQ(item.attributes.size(), 3u) << name;
            EXPECT_EQ(item.attributes.count("user"), 1u) << name;
            EXPECT_EQ(item.attributes.count("server") != 0 ? item.attributes.at("server") : "",
                      "127.0.0.1")
                << name;
            secrets[account] = item.secret;
        }
        return secrets;
    }

    struct Server {
        TestSupport::TempDir dir;
        DovecotServer dovecot{dir.Path()};
    };
    static inline std::unique_ptr<Server> s_server;
    static inline bool s_started = false;
    static inline std::string s_why;

    TestSupport::TempDir data;
};

using Secrets = std::map<std::string, std::string>;

TEST_F(Keyring, MoveIntoTheKeyringAndBackLosesNothing) {
    KeyringSession session;
    std::string why;
    ASSERT_TRUE(session.Start(true, &why)) << why;
    AddThree(session);
    const std::string inFile = Accounts();
    ASSERT_NE(inFile.find("B->PasswordHex="), std::string::npos);
    EXPECT_TRUE(session.Items().empty());

    const Result in = Probe(session, {Dir(), "storage", "1"});
    EXPECT_EQ(in.exitCode, 0);
    EXPECT_EQ(in.out, "A: ok\nB: ok\nC: ok\n");
    EXPECT_EQ(in.err, "");
    EXPECT_EQ(ItemSecrets(session), (Secrets{{"A", "Secret-One-1"},
                                         {"B", "Apple1"},
                                         {"C", "Sesame-3"}}));
    const std::string inKeyring = Accounts();
    for (const char* name : {"A", "B", "C"}) {
        const std::string n = name;
        EXPECT_NE(inKeyring.find(n + "->Password=\r\n" + n + "->PasswordInKeyring=1\r\n"),
                  std::string::npos) << name;
    }
    EXPECT_EQ(inKeyring.find("PasswordHex"), std::string::npos);
    EXPECT_NE(Settings().find("PasswordStorage=1\r\n"), std::string::npos);

    // The terminal checker logs in with the keyring's passwords and writes nothing;
    // also where Qt runs its own event loop instead of GLib's.
    const Result check = Check(session);
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "A: 1 message\nB: 2 messages\nC: 3 messages\n");
    const Result json = Check(session, {"--json"}, {"QT_NO_GLIB=1"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("{\"name\": \"C\", \"count\": 3, \"error\": null"), std::string::npos)
        << json.out;
    EXPECT_EQ(Accounts(), inKeyring);
    EXPECT_EQ(session.Items().size(), 3u);

    const Result back = Probe(session, {Dir(), "storage", "0"});
    EXPECT_EQ(back.exitCode, 0);
    EXPECT_EQ(back.out, "A: ok\nB: ok\nC: ok\n");
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(Accounts(), inFile) << "the very bytes of before";
    EXPECT_TRUE(session.Items().empty());
    EXPECT_NE(Settings().find("PasswordStorage=0\r\n"), std::string::npos);
}

TEST_F(Keyring, RenameMovesTheItemAndDeleteRemovesIt) {
    KeyringSession session;
    std::string why;
    ASSERT_TRUE(session.Start(true, &why)) << why;
    AddThree(session);
    ASSERT_EQ(Probe(session, {Dir(), "storage", "1"}).out, "A: ok\nB: ok\nC: ok\n");

    const Result r = Probe(session, {Dir(), "rename", "A", "Z", "delete", "B"});
    EXPECT_EQ(r.out, "Z: ok\nC: ok\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ItemSecrets(session), (Secrets{{"C", "Sesame-3"}, {"Z", "Secret-One-1"}}));
    const std::string file = Accounts();
    EXPECT_NE(file.find("Account1=Z\r\nZ->Username=one\r\nZ->Password=\r\nZ->PasswordInKeyring=1\r\n"),
              std::string::npos);
    EXPECT_EQ(file.find("A->"), std::string::npos);
    EXPECT_EQ(file.find("B->"), std::string::npos);
    const Result check = Check(session);
    EXPECT_EQ(check.out, "Z: 1 message\nC: 3 messages\n") << check.err;
}

TEST_F(Keyring, WithoutAServiceNothingMovesAndTheCheckSaysWhy) {
    TestSupport::TempDir filesFromAnotherMachine;
    {
        KeyringSession session;
        std::string why;
        ASSERT_TRUE(session.Start(true, &why)) << why;
        AddThree(session);
        ASSERT_EQ(Probe(session, {Dir(), "storage", "1", "password", "C", ""}).out,
                  "A: ok\nB: ok\nC: ok\n");
    }
    const std::string inKeyring = Accounts();
    ASSERT_NE(inKeyring.find("C->Password=\r\nC->ServerType"), std::string::npos) << "empty: file";

    KeyringSession bare;  // a session bus where no keyring runs
    std::string why;
    ASSERT_TRUE(bare.Start(false, &why)) << why;
    const Result check = Check(bare);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, std::string("A: ERR: ") + kUnavailable + "\nB: ERR: " + kUnavailable +
                             "\nC: ERR: No Password\n");
    const Result json = Check(bare, {"--json"});
    EXPECT_NE(json.out.find(std::string("{\"name\": \"A\", \"count\": null, \"error\": \"") +
                            kUnavailable + "\""),
              std::string::npos)
        << json.out;

    // Moving them back cannot read them: they stay where they are, with one message.
    const Result back = Probe(bare, {Dir(), "storage", "0"});
    EXPECT_EQ(back.out, std::string("A: ") + kUnavailable + "\nB: " + kUnavailable + "\nC: ok\n");
    EXPECT_EQ(Count(back.err, "not available"), 2u) << back.err;  // the start's, the save's
    EXPECT_EQ(Count(back.err, "\"A\", \"B\""), 2u) << back.err;
    EXPECT_EQ(Accounts(), inKeyring);

    // A password typed again goes where it is asked to: no keyring, so the file.
    const Result typed = Probe(bare, {Dir(), "storage", "1", "password", "C", "Sesame-3"});
    EXPECT_EQ(Count(typed.err, "Passwords could not be moved to the keyring"), 1u) << typed.err;
    EXPECT_NE(Accounts().find("C->Password=") , std::string::npos);
    EXPECT_EQ(Accounts().find("C->PasswordInKeyring"), std::string::npos);
    EXPECT_EQ(Check(bare).out, std::string("A: ERR: ") + kUnavailable + "\nB: ERR: " +
                                   kUnavailable + "\nC: 3 messages\n");
}

TEST_F(Keyring, AMoveIntoAKeyringThatIsNotThereChangesNothing) {
    KeyringSession bare;
    std::string why;
    ASSERT_TRUE(bare.Start(false, &why)) << why;
    AddThree(bare);
    const std::string inFile = Accounts();
    const Result in = Probe(bare, {Dir(), "storage", "1"});
    EXPECT_EQ(in.out, "A: ok\nB: ok\nC: ok\n");
    EXPECT_EQ(Count(in.err, "Passwords could not be moved to the keyring: no keyring service is "
                            "running"), 1u) << in.err;
    EXPECT_EQ(Accounts(), inFile);
    EXPECT_NE(Settings().find("PasswordStorage=0\r\n"), std::string::npos) << "what happened";
    EXPECT_EQ(Check(bare).out, "A: 1 message\nB: 2 messages\nC: 3 messages\n");
}

TEST_F(Keyring, ALockedKeyringKeepsEveryPasswordWhereItWas) {
    KeyringSession session;
    std::string why;
    ASSERT_TRUE(session.Start(true, &why)) << why;
    AddThree(session);
    ASSERT_EQ(Probe(session, {Dir(), "storage", "1"}).out, "A: ok\nB: ok\nC: ok\n");
    const std::string inKeyring = Accounts();
    ASSERT_TRUE(session.Lock());
    EXPECT_EQ(session.Items().at("A one@127.0.0.1").secret, "") << "locked";

    // No prompt can be shown here, so the unlock is dismissed.
    const Result check = Check(session);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, std::string("A: ERR: ") + kUnavailable + "\nB: ERR: " + kUnavailable +
                             "\nC: ERR: " + kUnavailable + "\n");

    // Back into the file: nothing can be read, so nothing moves.
    const Result back = Probe(session, {Dir(), "storage", "0"});
    EXPECT_EQ(Count(back.err, "(the keyring stayed locked)"), 2u) << back.err;  // start, save
    EXPECT_EQ(Accounts(), inKeyring);

    // A new account's password stays in the file.
    const Result added = Probe(session, {Dir(), "storage", "1", "add", "D", "one", "Secret-One-1",
                                         Port()});
    EXPECT_EQ(Count(added.err, "Passwords could not be moved to the keyring: the keyring stayed "
                               "locked"),
              1u)
        << added.err;
    EXPECT_EQ(Count(added.err, "These stay in accounts.ini until a later save: \"D\""), 1u)
        << added.err;
    EXPECT_EQ(Accounts().find("D->PasswordInKeyring"), std::string::npos);
    EXPECT_NE(Accounts().find("A->Password=\r\nA->PasswordInKeyring=1\r\n"), std::string::npos);
    EXPECT_EQ(session.Items().size(), 3u);
    EXPECT_NE(Check(session).out.find("D: 1 message\n"), std::string::npos);
}

// PasswordStorage=1 written by hand: the next save moves every password still
// in the file. An item is found by the account's name, login and host: a file
// naming the account with another server gets nothing, and an item from an earlier version
// (the name alone) is read, and stored anew by the program's first use of it.
TEST_F(Keyring, ItemsCarryNameLoginAndHostAndOldItemsAreStoredAnew) {
    KeyringSession session;
    std::string why;
    ASSERT_TRUE(session.Start(true, &why)) << why;
    AddThree(session);
    TestSupport::WriteFileBytes(data.File("settings.ini"), "PasswordStorage=1\r\n");
    const Result moved = Probe(session, {Dir()});
    EXPECT_EQ(moved.out, "A: ok\nB: ok\nC: ok\n");
    EXPECT_EQ(moved.err, "");
    EXPECT_EQ(ItemSecrets(session), (Secrets{{"A", "Secret-One-1"},
                                         {"B", "Apple1"},
                                         {"C", "Sesame-3"}}));
    const std::string inKeyring = Accounts();
    EXPECT_EQ(Count(inKeyring, "->PasswordInKeyring=1\r\n"), 3u);

    // The same file pointing A at another server: no password goes there.
    std::string planted = inKeyring;
    const std::string host = "A->ServerHost=127.0.0.1";
    planted.replace(planted.find(host), host.size(), "A->ServerHost=localhost");
    TestSupport::TempDir other;
    TestSupport::WriteFileBytes(other.File("accounts.ini"), planted);
    Result check;
    check.exitCode = session.Run(QString::fromUtf8(OMBREL_CHECK_PATH),
                                 {"--dir", QString::fromStdString(other.Path().string())},
                                 &check.out, &check.err);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out.substr(0, check.out.find('\n')),
              "A: ERR: The desktop keyring holds no password for this account");
    EXPECT_EQ(session.Items().size(), 3u);

    // An item from an earlier version: read by the checker as it is, stored anew by the program.
    session.Run("secret-tool", {"clear", "xdg:schema", "org.ombrel.Password", "account", "A"});
    ASSERT_TRUE(session.StoreItem("A", "Secret-One-1"));
    ASSERT_EQ(session.Items().count("A"), 1u);
    const Result old = Check(session);
    EXPECT_EQ(old.out, "A: 1 message\nB: 2 messages\nC: 3 messages\n") << old.err;
    EXPECT_EQ(session.Items().count("A"), 1u) << "the checker writes nothing";
    const Result renewed = Probe(session, {Dir()});
    EXPECT_EQ(renewed.out, "A: ok\nB: ok\nC: ok\n");
    EXPECT_EQ(renewed.err, "");
    EXPECT_EQ(session.Items().count("A"), 0u);
    EXPECT_EQ(ItemSecrets(session), (Secrets{{"A", "Secret-One-1"},
                                         {"B", "Apple1"},
                                         {"C", "Sesame-3"}}));
    EXPECT_EQ(Accounts(), inKeyring);
}

// The keyring module is loaded from the file that was checked, opened without
// following links: a link planted in its place beside a copy of the programs
// is not followed, and the keyring then counts as not available.
TEST_F(Keyring, ALinkInPlaceOfTheModuleIsNotLoaded) {
    KeyringSession session;
    std::string why;
    ASSERT_TRUE(session.Start(true, &why)) << why;
    AddThree(session);
    ASSERT_EQ(Probe(session, {Dir(), "storage", "1"}).out, "A: ok\nB: ok\nC: ok\n");

    namespace fs = std::filesystem;
    TestSupport::TempDir copy;
    const fs::path checker = copy.Path() / "ombrel-check";
    const fs::path built = fs::path(OMBREL_CHECK_PATH).parent_path() / "libombrel-keyring.so";
    const fs::path module = copy.Path() / built.filename();
    fs::copy_file(OMBREL_CHECK_PATH, checker);
    fs::copy_file(built, module);
    const auto run = [&] {
        Result r;
        r.exitCode = session.Run(QString::fromStdString(checker.string()), {"--dir", Dir()}, &r.out,
                                 &r.err);
        return r;
    };
    const Result copied = run();
    EXPECT_EQ(copied.out, "A: 1 message\nB: 2 messages\nC: 3 messages\n") << copied.err;

    fs::remove(module);
    fs::create_symlink(built, module);  // to the very file that loaded above
    const Result linked = run();
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_EQ(linked.out, std::string("A: ERR: ") + kUnavailable + "\nB: ERR: " + kUnavailable +
                              "\nC: ERR: " + kUnavailable + "\n");
    EXPECT_NE(linked.err.find("ombrel: the keyring module " + module.string() +
                              " is not loaded: it is a link"),
              std::string::npos)
        << linked.err;
}

// The tray program on a display while GNOME Keyring's own unlock prompt is up:
// it keeps answering the user, a dismissed prompt gets one message and an
// error row, and an unlocked one lets the waiting check log in.
TEST_F(Keyring, TheTrayProgramStaysResponsiveWhileTheUnlockPromptIsUp) {
    const char* prompter = "/usr/libexec/gcr-prompter";
    if (const std::string missing = TestSupport::DesktopSession::MissingTools(); !missing.empty())
        OMBREL_SKIP_MISSING_PEER() << "display tools missing: " << missing;
    if (!std::filesystem::exists(prompter)) OMBREL_SKIP_MISSING_PEER() << "no gcr-prompter (gnome-keyring)";
    TestSupport::TempDir root;
    TestSupport::DesktopSession desktop(root.Path() / "desktop");
    KeyringSession keyring;
    std::string why;
    ASSERT_TRUE(desktop.Start(&why)) << why;
    ASSERT_TRUE(keyring.Start(true, &why)) << why;
    const std::filesystem::path folder = root.Path() / "program";
    const QString dir = QString::fromStdString(folder.string());
    TestSupport::DesktopProgram tray(desktop, folder);
    tray.Install(OMBREL_EXECUTABLE);
    ASSERT_EQ(Probe(keyring, {dir, "storage", "1", "add", "Four", "four", "Secret-Four-4", Port()})
                  .out,
              "Four: ok\n");
    const std::string inKeyring = ReadFileBytes((folder / "accounts.ini").string());
    const auto logins = [] { return Count(s_server->dovecot.Log(), "Login: user=<four>"); };

    enum class Answer { Dismiss, Terminate, Unlock };
    for (const Answer answer : {Answer::Dismiss, Answer::Terminate, Answer::Unlock}) {
        SCOPED_TRACE(static_cast<int>(answer));
        ASSERT_TRUE(keyring.Lock());
        QProcess prompt;  // the desktop's prompt service, on this display
        QProcessEnvironment env = keyring.Environment();
        env.insert("DISPLAY", desktop.Display());
        prompt.setProcessEnvironment(env);
        prompt.setStandardErrorFile(QProcess::nullDevice());
        prompt.start(prompter, {});
        ASSERT_TRUE(prompt.waitForStarted(10000));
        ASSERT_TRUE(keyring.WaitForName("org.gnome.keyring.SystemPrompter", 10000));
        const std::size_t loginsBefore = logins();
        // Its check timer ticks every 100 ms: the first cycle comes soon.
        ASSERT_TRUE(tray.Start({"DBUS_SESSION_BUS_ADDRESS=" +
                                    keyring.Environment().value("DBUS_SESSION_BUS_ADDRESS"),
                                "OMBREL_TEST_TICK_MS=100"}));
        const qint64 pid = tray.Process().processId();
        ASSERT_TRUE(tray.WaitForWindow(TestSupport::Windows::Main(), 20000).has_value());
        std::vector<TestSupport::DesktopWindow> dialog;
        ASSERT_TRUE(TestSupport::DesktopSession::WaitFor(
            [&] { return !(dialog = desktop.WindowsOf(prompt.processId())).empty(); }, 20000))
            << "no unlock prompt";
        // Message boxes: the program's windows other than the main window and the
        // tray icon's small embedded one.
        const auto messages = [&] {
            std::size_t n = 0;
            for (const auto& w : desktop.WindowsOf(pid)) {
                if (w.name != TestSupport::Windows::Main().name && w.geometry.width() >= 100) ++n;
            }
            return n;
        };
        EXPECT_EQ(messages(), 0u);

        // The prompt holds the keyboard and the pointer; the program waits for
        // its answer in its event loop, never inside a call.
        // Typed through the keyboard itself (XTEST): the prompt takes no other keys.
        if (answer == Answer::Dismiss) {
            desktop.Run("xdotool", {"key", "Escape"});
            EXPECT_TRUE(TestSupport::DesktopSession::WaitFor(
                [&] { return messages() > 0; }, 10000))
                << "no message";
            QThread::msleep(500);  // five ticks: past the first check cycle
            EXPECT_EQ(messages(), 1u) << "one message";
            EXPECT_EQ(logins(), loginsBefore) << "no login without the password";
        } else if (answer == Answer::Unlock) {
            desktop.Run("xdotool", {"type", "session-password"});
            desktop.Run("xdotool", {"key", "Return"});
            // The first cycle's check waited for the password and logs in with it.
            EXPECT_TRUE(TestSupport::DesktopSession::WaitFor(
                [&] { return logins() > loginsBefore; }, 20000));
        }
        // A logout while the prompt is up ends the program at once, files intact.
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        EXPECT_TRUE(tray.Process().waitForFinished(10000));
        EXPECT_EQ(tray.Process().exitCode(), 0);
        EXPECT_EQ(ReadFileBytes((folder / "accounts.ini").string()), inKeyring);
        TestSupport::StopProcess(prompt);
        EXPECT_EQ(keyring.Items().size(), 1u);
    }
    EXPECT_EQ(ItemSecrets(keyring), (Secrets{{"Four", "Secret-Four-4"}})) << "unlocked";
}

}  // namespace
