// Sign-in tokens in a real desktop keyring: GNOME Keyring on a private session
// bus, the tests' own provider and stand-in browser, and Dovecot checking each
// bearer token with that provider over TLS. The terminal checker signs in and
// checks in the session; this process checks with the same token source as
// the tray program, against the same keyring; keyring_probe saves as the
// tray program does (rename, delete, PasswordStorage).
// GLib's headers use names that Qt's keyword macros would replace: they come first.
#include <libsecret/secret.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <memory>
#include <string>
#include <tuple>

#include "DovecotServer.h"
#include "KeyringSession.h"
#include "ProviderSimulator.h"
#include "SignInAccounts.h"
#include "TlsPeers.h"
#include "app/check/CheckPlatform.h"
#include "app/check/CheckRunner.h"
#include "core/MAccounts.h"
#include "core/MOAuthTokens.h"
#include "core/MSettings.h"
#include "platform/core/OAuthClient.h"
#include "platform/core/QtSocketControl.h"
#include "support/FakeKeyring.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::HasSubstr;
using TestSupport::DovecotServer;
using TestSupport::KeyringSession;
using TestSupport::ProviderSimulator;
using TestSupport::TempDir;
using TestSupport::TestCertificates;

namespace {

constexpr const char* kClient = "ombrel-keyring-client";
constexpr const char* kUser = "kim";

ProviderSimulator* g_provider = nullptr;
TestSupport::TlsPeers* g_peers = nullptr;
KeyringSession* g_session = nullptr;  // with GNOME Keyring, for every case
std::string g_sessionProblem;

// The session lives as long as the process (GLib keeps its first connection
// to a session bus); at the end its bus goes before the process, which GLib
// must not take for a reason to end it.
class SessionEnd final : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_session == nullptr) return;
        secret_service_disconnect();
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        delete g_session;
        g_session = nullptr;
    }
};
::testing::Environment* const g_sessionEnd = ::testing::AddGlobalTestEnvironment(new SessionEnd);

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

class OAuthKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (g_provider == nullptr) g_provider = new ProviderSimulator(kClient, kUser);
        g_peers = TestSupport::SharedTlsPeers([](DovecotServer& dovecot) {
            dovecot.AddUser(kUser, "no password works", 0);
            dovecot.AddFolder(kUser, "INBOX", 2, 5);
            dovecot.EnableOAuth2(g_provider->Url("/introspect"));
        });
        if (g_session == nullptr && KeyringSession::MissingTools().empty()) {
            g_session = new KeyringSession;
            if (!g_session->Start(true, &g_sessionProblem)) return;
            // This process's keyring requests go to the session's keyring too.
            qputenv("DBUS_SESSION_BUS_ADDRESS",
                    g_session->Environment().value("DBUS_SESSION_BUS_ADDRESS").toUtf8());
        }
    }
    void SetUp() override {
        if (DovecotServer::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed";
        if (TestCertificates::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "openssl is not installed";
        if (!QSslSocket::supportsSsl()) OMBREL_SKIP_MISSING_PEER() << "Qt has no TLS backend here";
        const std::string missing = KeyringSession::MissingTools();
        if (!missing.empty()) OMBREL_SKIP_MISSING_PEER() << "keyring tools missing: " << missing;
        ASSERT_TRUE(g_peers->started) << g_peers->why;
        ASSERT_TRUE(g_sessionProblem.empty()) << g_sessionProblem;
        g_provider->SetAccessLifetime(3600);
        g_provider->SetRotate(false);
        g_Accounts.clear();
        MAccounts::LoadAccounts(Folder());
        for (const auto& [name, type, port] :
             {std::tuple{"Imap", ServerKind::IMAP, g_peers->dovecot.ImapTlsPort()},
              std::tuple{"Pop", ServerKind::POP3, g_peers->dovecot.TlsPort()}}) {
            TestSupport::AddSignInAccount(*g_provider, kClient, name, kUser, type, port,
                                          SecurityMode::Tls);
        }
        ASSERT_TRUE(MAccounts::SaveAccounts());
        // Passwords, and so tokens, in the desktop keyring.
        MSettings::LoadOptions(Folder());
        MSettings::SetOption(OptionId::PasswordStorage, 1);
        ASSERT_TRUE(MSettings::SaveOptions());
    }
    void TearDown() override {
        g_Accounts.clear();
        // The next case starts from an empty keyring.
        if (g_session != nullptr) {
            for (const auto& [name, item] : g_session->Items()) {
                QStringList arguments{"clear"};
                for (const auto& [attribute, value] : item.attributes)
                    arguments << QString::fromStdString(attribute) << QString::fromStdString(value);
                g_session->Run("secret-tool", arguments);
            }
        }
    }

    std::string Folder() const { return data.Path().string(); }

    // A program in the keyring's session, the stand-in browser as $BROWSER.
    static ProgramRun InSession(const QString& program, const QStringList& arguments,
                         const KeyringSession& session) {
        ProgramRun run;
        run.status = session.Run(program, arguments, &run.out, &run.err, {},
                                 {"BROWSER=" + QString::fromUtf8(OMBREL_STAND_IN_BROWSER)});
        return run;
    }
    ProgramRun Check(const QStringList& arguments, const KeyringSession& session = *g_session) const {
        return InSession(QString::fromUtf8(OMBREL_CHECK_PATH),
                         arguments + QStringList{"--dir", QString::fromStdString(Folder())},
                         session);
    }
    // keyring_probe: the tray program's save after the changes given.
    ProgramRun Probe(const QStringList& changes) const {
        return InSession(QString::fromUtf8(KEYRING_PROBE),
                         QStringList{QString::fromStdString(Folder())} + changes, *g_session);
    }
    void SignIn(const std::string& name) {
        const ProgramRun run = Check({"--sign-in", QString::fromStdString(name)});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, name + ": signed in\n");
    }
    // This process's check, with its own token source (as the tray program's).
    CheckRunner::Outcome CheckHere(const std::string& name) {
        const auto account = MAccounts::FindAccount(name, false);
        return CheckRunner::CheckAccount(*account, socket, 30, [this](const CAccount& a) {
            return std::make_shared<OAuthClient::TokenSource>(a, Folder());
        });
    }
    // The account's two items: kind -> secret; each carries exactly the
    // password's attributes and its kind. From `items` when given (one look
    // at the keyring for several accounts), else from the keyring now.
    static std::map<std::string, std::string> ItemsOf(
        const std::string& account,
        const std::map<std::string, KeyringSession::Item>& items = g_session->Items()) {
        std::map<std::string, std::string> secrets;
        for (const auto& [name, item] : items) {
            const auto& a = item.attributes;
            if (a.count("account") == 0 || a.at("account") != account) continue;
            EXPECT_EQ(a.size(), 4u) << name;
            EXPECT_EQ(a.count("user") ? a.at("user") : "", kUser) << name;
            EXPECT_EQ(a.count("server") ? a.at("server") : "", "127.0.0.1") << name;
            const std::string kind = a.count("kind") ? a.at("kind") : "";
            EXPECT_THAT(item.label, HasSubstr("Ombrel: " + account + " (")) << name;
            secrets[kind] = item.secret;
        }
        return secrets;
    }
    // No token in any output, nor in any file of the folder.
    void ExpectNoTokenIn(const std::string& text) {
        TestSupport::ExpectNoIssuedToken(*g_provider, text);
    }
    void ExpectNoTokenInFiles() {
        for (const char* file : {"accounts.ini", "settings.ini", "oauth-tokens.ini"})
            ExpectNoTokenIn(TestSupport::ReadFileBytes(data.File(file)));
        EXPECT_FALSE(MOAuthTokens::Load(Folder(), "Imap").has_value());
        EXPECT_FALSE(MOAuthTokens::Load(Folder(), "Pop").has_value());
    }

    TempDir data;
    CheckPlatform platform;
    PlatformGuard guard{platform};
    QtSocketControl socket;
};

TEST_F(OAuthKeyring, ASignInGoesToTheKeyringAndBothProgramsCheckWithIt) {
    SignIn("Imap");
    SignIn("Pop");
    EXPECT_EQ(g_provider->Problems(), "");
    const auto keyring = g_session->Items();
    const auto items = ItemsOf("Imap", keyring);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(g_provider->IssuedTokens().count(items.at("oauth-refresh")), 1u);
    // The access item: its expiry, a blank, the token.
    const std::string access = items.at("oauth-access");
    ASSERT_NE(access.find(' '), std::string::npos) << "no expiry";
    EXPECT_EQ(g_provider->IssuedTokens().count(access.substr(access.find(' ') + 1)), 1u);
    EXPECT_EQ(ItemsOf("Pop", keyring).size(), 2u);
    EXPECT_EQ(MOAuthTokens::Where(Folder(), "Imap").kind, MOAuthTokens::Place::Keyring);
    ExpectNoTokenInFiles();

    const ProgramRun run = Check({"--json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("{\"name\": \"Imap\", \"count\": 5, \"error\": null"));
    EXPECT_THAT(run.out, HasSubstr("{\"name\": \"Pop\", \"count\": 7, \"error\": null"));
    ExpectNoTokenIn(run.out + run.err);
    const int refreshes = g_provider->Refreshes();
    const auto here = CheckHere("Imap");
    EXPECT_EQ(here.kind, CheckRunner::Outcome::Success) << here.error;
    EXPECT_EQ(g_provider->Refreshes(), refreshes) << "the cached token from the keyring";
}

// A provider that rotates refresh tokens takes each only once: a refresh by
// either program replaces the keyring's items, and the other goes on with them.
TEST_F(OAuthKeyring, ARefreshRotatesTheItemsAndTheOtherProgramUsesThem) {
    g_provider->SetRotate(true);
    g_provider->SetAccessLifetime(30);  // within the 60 s margin: every check refreshes
    SignIn("Imap");
    auto source = std::make_shared<OAuthClient::TokenSource>(*MAccounts::FindAccount("Imap", false),
                                                             Folder());
    std::string refresh = ItemsOf("Imap").at("oauth-refresh");
    for (int round = 0; round < 2; ++round) {
        const auto here =
            CheckRunner::CheckAccount(*MAccounts::FindAccount("Imap", false), socket, 30,
                                      [&source](const CAccount&) { return source; });
        EXPECT_EQ(here.kind, CheckRunner::Outcome::Success) << here.error;
        const std::string afterHere = ItemsOf("Imap").at("oauth-refresh");
        EXPECT_NE(afterHere, refresh) << "rotated in the keyring";
        const ProgramRun other = Check({"--json"});
        EXPECT_THAT(other.out, HasSubstr("{\"name\": \"Imap\", \"count\": 5, \"error\": null"))
            << other.out << other.err;
        refresh = ItemsOf("Imap").at("oauth-refresh");
        EXPECT_NE(refresh, afterHere) << "rotated by the terminal checker";
    }
    ExpectNoTokenInFiles();
}

// The tray program's save: a rename stores the items under the new name, a
// delete removes them, PasswordStorage 0 brings the tokens into the file and
// 1 takes them back, each without a new sign-in.
TEST_F(OAuthKeyring, RenameDeleteAndPasswordStorageMoveTheItems) {
    SignIn("Imap");
    SignIn("Pop");
    ProgramRun probe = Probe({"rename", "Imap", "Mail", "delete", "Pop"});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    const auto keyring = g_session->Items();
    EXPECT_TRUE(ItemsOf("Imap", keyring).empty());
    EXPECT_TRUE(ItemsOf("Pop", keyring).empty());
    EXPECT_EQ(ItemsOf("Mail", keyring).size(), 2u);
    EXPECT_EQ(keyring.size(), 2u);
    const int signIns = g_provider->CodeExchanges();
    ProgramRun run = Check({"--json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("{\"name\": \"Mail\", \"count\": 5, \"error\": null"));

    probe = Probe({"storage", "0"});
    EXPECT_EQ(probe.err, "");
    EXPECT_TRUE(g_session->Items().empty());
    ASSERT_TRUE(MOAuthTokens::Load(Folder(), "Mail").has_value());
    run = Check({"--json"});
    EXPECT_THAT(run.out, HasSubstr("{\"name\": \"Mail\", \"count\": 5, \"error\": null"));

    probe = Probe({"storage", "1"});
    EXPECT_EQ(probe.err, "");
    EXPECT_EQ(ItemsOf("Mail").size(), 2u);
    EXPECT_FALSE(MOAuthTokens::Load(Folder(), "Mail").has_value());
    run = Check({"--json"});
    EXPECT_THAT(run.out, HasSubstr("{\"name\": \"Mail\", \"count\": 5, \"error\": null"));
    EXPECT_EQ(g_provider->CodeExchanges(), signIns) << "no new sign-in";
    ExpectNoTokenIn(run.out + run.err + probe.out + probe.err);
    ExpectNoTokenInFiles();
}

// Without a keyring service: a clear error, nothing stored anywhere else, and
// the sign-in kept where it is.
TEST_F(OAuthKeyring, WithoutAKeyringNothingGoesToTheFileAndTheCheckSaysWhy) {
    KeyringSession busOnly;
    std::string why;
    ASSERT_TRUE(busOnly.Start(false, &why)) << why;
    const ProgramRun signIn = Check({"--sign-in", "Imap"}, busOnly);
    EXPECT_EQ(signIn.status, 1) << signIn.out << signIn.err;
    EXPECT_THAT(signIn.err, HasSubstr("could not be stored in the desktop keyring (no keyring "
                                      "service is running); nothing was stored"));
    EXPECT_FALSE(MOAuthTokens::SignedIn(Folder(), "Imap"));

    SignIn("Imap");  // with the keyring
    const ProgramRun run = Check({"--json"}, busOnly);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("The sign-in is in the desktop keyring, which is not available "
                                   "(no keyring service is running)"));
    EXPECT_EQ(ItemsOf("Imap").size(), 2u);
    EXPECT_EQ(MOAuthTokens::Where(Folder(), "Imap").kind, MOAuthTokens::Place::Keyring);
    ExpectNoTokenIn(signIn.out + signIn.err + run.out + run.err);
    ExpectNoTokenInFiles();
}

// This process on Qt's event loop, with an in-memory keyring that answers
// each request from the loop and can be made to refuse writes.
class FakeKeyringPlatform final : public QtCorePlatform {
public:
    FakeKeyringPlatform() {
        keyring.onCall = [this](const std::string&) {
            QTimer::singleShot(0, [this] { keyring.AnswerOne(); });
        };
    }
    Keyring& PasswordKeyring() override { return keyring; }
    TestSupport::FakeKeyring keyring;
};

class OAuthKeyringWrites : public OAuthKeyring {
protected:
    // Signs in in this process (the stand-in browser follows the redirect).
    void SignInHere(const std::string& name) {
        qputenv("BROWSER", OMBREL_STAND_IN_BROWSER);
        OAuthClient::SignIn signIn(*MAccounts::FindAccount(name, false), Folder());
        OAuthClient::Result result{-1, "no answer"};
        QEventLoop loop;
        signIn.Start([](const std::string&) {},
                     [&](const OAuthClient::Result& r) {
                         result = r;
                         loop.quit();
                     },
                     30000);
        loop.exec();
        ASSERT_EQ(result.code, 0) << result.error;
    }

    FakeKeyringPlatform fake;
    PlatformGuard fakeGuard{fake};
};

// A provider that rotates refresh tokens takes the old one no more: a new one
// the keyring does not take stays at hand, and the next check stores it.
TEST_F(OAuthKeyringWrites, ARotatedTokenTheKeyringRefusesIsStoredAtTheNextCheck) {
    g_provider->SetRotate(true);
    g_provider->SetAccessLifetime(30);  // every check refreshes
    // A check of this program holds the token lock as the sign-in comes back:
    // the sign-in waits for it without holding up the thread it lets go on.
    // (It lets go a few turns of the loop after the provider gave the tokens.)
    MOAuthTokens::TokenLock check(Folder());
    ASSERT_TRUE(check.TryLock());
    const int exchanges = g_provider->CodeExchanges();
    int turnsAfter = 0;
    QTimer letGo;
    QObject::connect(&letGo, &QTimer::timeout, [&] {
        if (g_provider->CodeExchanges() > exchanges && ++turnsAfter == 4) check.Unlock();
    });
    letGo.start(50);
    SignInHere("Imap");
    EXPECT_FALSE(check.Held());
    const std::string item = "account=Imap,kind=oauth-refresh,server=127.0.0.1,user=kim";
    ASSERT_EQ(fake.keyring.items.count(item), 1u);
    const std::string first = fake.keyring.items[item];

    fake.keyring.storeStatus = KeyringStatus::Locked;
    auto outcome = CheckHere("Imap");
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Error);
    EXPECT_EQ(outcome.error, MOAuthTokens::KeyringWriteError(KeyringStatus::Locked));
    EXPECT_EQ(fake.keyring.items[item], first) << "the keyring kept the old one";

    fake.keyring.storeStatus = KeyringStatus::Ok;
    outcome = CheckHere("Imap");  // a new token source, as each cycle's check has
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Success) << outcome.error;
    EXPECT_NE(fake.keyring.items[item], first);
    EXPECT_EQ(CheckHere("Imap").kind, CheckRunner::Outcome::Success);
    ExpectNoTokenIn(outcome.error);
    ExpectNoTokenInFiles();
}

}  // namespace
