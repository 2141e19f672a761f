// Sign-in with a provider end to end: the tests' own provider (authorization,
// token and introspection endpoints), a stand-in browser that follows the
// redirect, Dovecot checking each bearer token with that provider, over TLS
// with a test CA. The terminal checker signs in and checks; the engine
// checks in this process with the same token store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslSocket>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "LoopbackListener.h"
#include "ProviderSimulator.h"
#include "SignInAccounts.h"
#include "TlsPeers.h"
#include "app/check/CheckPlatform.h"
#include "app/check/CheckRunner.h"
#include "core/AccountSecurity.h"
#include "core/MAccounts.h"
#include "core/MOAuthTokens.h"
#include "mailcheck/PushConnection.h"
#include "platform/core/OAuthClient.h"
#include "platform/core/QtSocketControl.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::DovecotServer;
using TestSupport::ProviderSimulator;
using TestSupport::TempDir;
using TestSupport::TestCertificates;

namespace {

constexpr const char* kClient = "ombrel-test-client";
constexpr const char* kUser = "sam";

ProviderSimulator* g_provider = nullptr;
TestSupport::TlsPeers* g_peers = nullptr;

// A second Dovecot on the same test CA that offers XOAUTH2 alone (the shared
// one offers both, and OAUTHBEARER is then chosen).
struct XOAuth2Only {
    TempDir dir;
    DovecotServer dovecot{dir.Path()};
    bool started = false;
    std::string why;
};
XOAuth2Only* XOAuth2Dovecot() {
    static std::unique_ptr<XOAuth2Only> server;
    if (server) return server.get();
    server = std::make_unique<XOAuth2Only>();
    server->dovecot.AddUser(kUser, "no password works", 0);
    server->dovecot.AddFolder(kUser, "INBOX", 1, 3);
    server->dovecot.EnableOAuth2(g_provider->Url("/introspect"), "xoauth2");
    server->dovecot.EnableTls(g_peers->certs.ServerCert(), g_peers->certs.ServerKey());
    server->started = server->dovecot.Start(&server->why);
    return server.get();
}

// How often the server's log names a login by this mechanism.
int LoginsBy(const DovecotServer& dovecot, const std::string& mechanism) {
    const std::string log = dovecot.Log();
    const std::string mark = "method=" + mechanism;
    int count = 0;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        ++count;
    return count;
}

// Processes events until `done` or about `ms` have passed.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

struct ProcessRun {
    int status = -1;
    std::string out, err;
};

class OAuth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (g_provider == nullptr) g_provider = new ProviderSimulator(kClient, kUser);
        g_peers = TestSupport::SharedTlsPeers([](DovecotServer& dovecot) {
            dovecot.AddUser(kUser, "no password works", 0);
            dovecot.AddFolder(kUser, "INBOX", 1, 3);
            dovecot.EnableOAuth2(g_provider->Url("/introspect"));
            // Without the penalty of failed logins: a refused token would
            // otherwise hold back every later login from 127.0.0.1 by 2 to 15 s.
            dovecot.AddConfiguration(
                "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n");
        });
    }
    void SetUp() override {
        g_provider->SetAccessTokenLength(0);
        if (DovecotServer::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed";
        if (TestCertificates::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "openssl is not installed";
        if (!QSslSocket::supportsSsl()) OMBREL_SKIP_MISSING_PEER() << "Qt has no TLS backend here";
        ASSERT_TRUE(g_peers->started) << g_peers->why;
        g_provider->SetAccessLifetime(3600);
        g_provider->SetRotate(false);
        // The accounts: IMAP and POP3 over TLS, both signing in; one in the clear.
        g_Accounts.clear();
        MAccounts::LoadAccounts(Folder());
        const auto add = [](const std::string& name, ServerKind type, int port,
                            SecurityMode security) {
            TestSupport::AddSignInAccount(*g_provider, kClient, name, kUser, type, port, security);
        };
        add("Imap", ServerKind::IMAP, g_peers->dovecot.ImapTlsPort(), SecurityMode::Tls);
        add("Pop", ServerKind::POP3, g_peers->dovecot.TlsPort(), SecurityMode::Tls);
        add("Clear", ServerKind::IMAP, g_peers->dovecot.ImapPort(), SecurityMode::None);
        ASSERT_TRUE(MAccounts::SaveAccounts());
    }
    void TearDown() override { g_Accounts.clear(); }

    std::string Folder() const { return data.Path().string(); }

    ProcessRun Check(const QStringList& arguments, bool httpsProvider = false) {
        QProcess process;  // inherits SSL_CERT_FILE, the test CA
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BROWSER", QString::fromUtf8(OMBREL_STAND_IN_BROWSER));
        if (httpsProvider) SuppressTlsExitLeak(env);
        process.setProcessEnvironment(env);
        process.start(QString::fromUtf8(OMBREL_CHECK_PATH),
                      arguments + QStringList{"--dir", QString::fromStdString(Folder())});
        ProcessRun run;
        if (!process.waitForFinished(60000)) return run;
        run.status = process.exitCode();
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }
    // Now and then, a process that made an HTTPS request ends while Qt's
    // network thread still holds a few OpenSSL objects (seen in about one run in
    // four, a few KB, all allocated inside libcrypto). For such a run the leak
    // check keeps its suppressions and leaves out what libcrypto allocated.
    void SuppressTlsExitLeak(QProcessEnvironment& env) {
        const std::string options = env.value("LSAN_OPTIONS").toStdString();
        const std::string key = "suppressions=";
        const std::size_t at = options.find(key);
        std::string rules;
        std::string rest = options;
        if (at != std::string::npos) {
            const std::size_t end = options.find(':', at);
            const std::string file = options.substr(at + key.size(), end == std::string::npos
                                                                         ? std::string::npos
                                                                         : end - at - key.size());
            rules = TestSupport::ReadFileBytes(file);
            rest = options.substr(0, at) +
                   (end == std::string::npos ? std::string() : options.substr(end + 1));
        }
        rules += "\nleak:libcrypto.so\n";
        TestSupport::WriteFileBytes(data.File("lsan-tls.supp"), rules);
        if (!rest.empty() && rest.back() != ':') rest += ':';
        env.insert("LSAN_OPTIONS",
                   QString::fromStdString(rest + key + data.File("lsan-tls.supp")));
    }
    void SignIn(const std::string& name, const ProviderSimulator* at = nullptr) {
        const ProcessRun run =
            Check({"--sign-in", QString::fromStdString(name)}, at != nullptr && at != g_provider);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, name + ": signed in\n");
        EXPECT_THAT(run.err, HasSubstr((at != nullptr ? at : g_provider)
                                           ->Url("/authorize?response_type=code")));
    }
    // This process's check of one account, with its own token source (as the
    // tray program's).
    CheckRunner::Outcome CheckHere(const std::string& name) {
        const auto account = MAccounts::FindAccount(name, false);
        return CheckRunner::CheckAccount(*account, socket, 30, [this](const CAccount& a) {
            return std::make_shared<OAuthClient::TokenSource>(a, Folder());
        });
    }
    // No token in any output or, in the clear, in any file.
    void ExpectNoTokenIn(const std::string& text) {
        TestSupport::ExpectNoIssuedToken(*g_provider, text);
    }
    void ExpectNoTokenInFiles() {
        for (const char* file : {"accounts.ini", "oauth-tokens.ini"})
            ExpectNoTokenIn(TestSupport::ReadFileBytes(data.File(file)));
    }

    TempDir data;
    CheckPlatform platform;
    PlatformGuard guard{platform};
    QtSocketControl socket;
};

TEST_F(OAuth, SignInThenImapAndPop3ChecksWithTheToken) {
    const ProcessRun before = Check({"--json"});
    EXPECT_THAT(before.out, HasSubstr("Not signed in: use \\\"sign in\\\" in the account editor or "
                                      "ombrel-check --sign-in Imap"));
    EXPECT_THAT(before.out, HasSubstr("Sign-in with the provider needs TLS or STARTTLS"));

    SignIn("Imap");
    SignIn("Pop");
    EXPECT_EQ(g_provider->Problems(), "");
    const ProcessRun run = Check({"--json"});
    EXPECT_EQ(run.status, 1) << run.out;  // "Clear" fails
    // (The POP3 session of the same mailbox may have the messages seen meanwhile.)
    EXPECT_THAT(run.out,
                HasSubstr("\"error\": null, \"status\": \"success\", \"security\": "
                          "\"tls\", \"authentication\": \"oauth2\"},\n  {\"name\": \"Pop\""));
    EXPECT_THAT(run.out, HasSubstr("{\"name\": \"Pop\", \"count\": 4, \"error\": null"));
    ExpectNoTokenIn(run.out + run.err);
    ExpectNoTokenInFiles();
    EXPECT_EQ(std::filesystem::status(data.File("oauth-tokens.ini")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(OAuth, AFailedSignInStoresNothingAndBadUsageIsTwo) {
    g_provider->DenyNextAuthorization();
    const ProcessRun denied = Check({"--sign-in", "Imap"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_THAT(denied.err, HasSubstr("The provider refused the sign-in: access_denied"));
    EXPECT_FALSE(MOAuthTokens::Load(Folder(), "Imap").has_value());

    EXPECT_EQ(Check({"--sign-in", "Nobody"}).status, 2);
    EXPECT_EQ(Check({"--sign-in", "Imap", "--json"}).status, 2);
    MAccounts::FindAccount("Imap", false)->Authentication = SignInMethod::Password;
    ASSERT_TRUE(MAccounts::SaveAccounts());
    EXPECT_EQ(Check({"--sign-in", "Imap"}).status, 2);
}

// A token about to expire is refreshed first (one request more); a token the
// server refuses is renewed once; a revoked sign-in says to sign in again.
TEST_F(OAuth, ExpiryRefusalAndRevocation) {
    g_provider->SetAccessLifetime(30);  // within the 60 s margin: every check refreshes
    SignIn("Imap");
    int refreshes = g_provider->Refreshes();
    auto outcome = CheckHere("Imap");
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Success) << outcome.error;
    EXPECT_EQ(g_provider->Refreshes(), refreshes + 1);

    g_provider->SetAccessLifetime(3600);
    outcome = CheckHere("Imap");  // refreshes once more, to a lasting token
    refreshes = g_provider->Refreshes();
    outcome = CheckHere("Imap");  // the cached token: no request
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Success) << outcome.error;
    EXPECT_EQ(g_provider->Refreshes(), refreshes);

    g_provider->ExpireAccessTokens();  // the server refuses the cached one
    outcome = CheckHere("Imap");
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Success) << outcome.error;
    EXPECT_EQ(g_provider->Refreshes(), refreshes + 1);

    g_provider->RevokeAll();
    outcome = CheckHere("Imap");
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Error);
    EXPECT_EQ(outcome.error, "The provider no longer accepts this sign-in: sign in again");
    ExpectNoTokenInFiles();
}

// A provider that rotates refresh tokens accepts each only once: the other
// program's refresh must not be lost or undone.
TEST_F(OAuth, ATokenRotatedByOneProgramIsUsedByTheOther) {
    g_provider->SetRotate(true);
    g_provider->SetAccessLifetime(30);
    SignIn("Pop");
    auto here =
        std::make_shared<OAuthClient::TokenSource>(*MAccounts::FindAccount("Pop", false), Folder());
    for (int round = 0; round < 2; ++round) {
        const auto outcome =
            CheckRunner::CheckAccount(*MAccounts::FindAccount("Pop", false), socket, 30,
                                      [&here](const CAccount&) { return here; });
        EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Success) << outcome.error;
        const ProcessRun other = Check({"--json"});
        EXPECT_THAT(other.out, HasSubstr("{\"name\": \"Pop\", \"count\": 4, \"error\": null"))
            << other.out;
    }
}

TEST_F(OAuth, ATokenAddressInTheClearIsRefusedBeforeAnyRequest) {
    SignIn("Imap");
    auto account = MAccounts::FindAccount("Imap", false);
    account->OAuthTokenUrl = "http://oauth.example.org/token";
    MOAuthTokens::Tokens tokens = *MOAuthTokens::Load(Folder(), "Imap");
    tokens.accessTokenExpiry = 0;
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "Imap", tokens));
    const int refreshes = g_provider->Refreshes();
    const auto outcome = CheckHere("Imap");
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Error);
    EXPECT_THAT(outcome.error, HasSubstr("must begin with https://"));
    EXPECT_EQ(g_provider->Refreshes(), refreshes);
}

struct MechanismCase {
    const char* name;
    const char* account;    // "Imap" or "Pop"
    const char* mechanism;  // what the server's log must name
    std::size_t tokenLength;
};

class OAuthMechanism : public OAuth, public ::testing::WithParamInterface<MechanismCase> {};

// Each protocol with each mechanism, against a server that offers both
// (OAUTHBEARER is chosen) and one that offers XOAUTH2 alone; a token of 2 KB
// as some providers issue (POP3 then sends it after the server's "+").
TEST_P(OAuthMechanism, ChecksWithTheMechanismTheServerOffers) {
    const MechanismCase& c = GetParam();
    const bool xoauth2 = std::string(c.mechanism) == "XOAUTH2";
    DovecotServer* dovecot = &g_peers->dovecot;
    if (xoauth2) {
        XOAuth2Only* only = XOAuth2Dovecot();
        ASSERT_TRUE(only->started) << only->why;
        dovecot = &only->dovecot;
        auto account = MAccounts::FindAccount(c.account, false);
        account->ServerPort = std::string(c.account) == "Imap" ? dovecot->ImapTlsPort()
                                                                 : dovecot->TlsPort();
        ASSERT_TRUE(MAccounts::SaveAccounts());
    }
    g_provider->SetAccessTokenLength(c.tokenLength);
    SignIn(c.account);
    const int before = LoginsBy(*dovecot, c.mechanism);
    const auto outcome = CheckHere(c.account);
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Success) << outcome.error << dovecot->Log();
    // The server's log process writes the login line on its own time.
    EXPECT_TRUE(WaitFor([&] { return LoginsBy(*dovecot, c.mechanism) > before; }))
        << dovecot->Log();
    EXPECT_EQ(LoginsBy(*dovecot, c.mechanism), before + 1) << dovecot->Log();
    if (c.tokenLength > 0) {
        const auto tokens = MOAuthTokens::Load(Folder(), c.account);
        ASSERT_TRUE(tokens.has_value());
        EXPECT_GE(tokens->accessToken.size(), c.tokenLength);
    }
    ExpectNoTokenInFiles();
}

INSTANTIATE_TEST_SUITE_P(
    ProtocolTimesMechanism, OAuthMechanism,
    ::testing::Values(MechanismCase{"ImapOAuthBearer", "Imap", "OAUTHBEARER", 0},
                      MechanismCase{"ImapXOAuth2", "Imap", "XOAUTH2", 0},
                      MechanismCase{"Pop3OAuthBearer", "Pop", "OAUTHBEARER", 0},
                      MechanismCase{"Pop3XOAuth2", "Pop", "XOAUTH2", 0},
                      MechanismCase{"Pop3OAuthBearerLongToken", "Pop", "OAUTHBEARER", 2048},
                      MechanismCase{"Pop3XOAuth2LongToken", "Pop", "XOAUTH2", 2048},
                      MechanismCase{"ImapXOAuth2LongToken", "Imap", "XOAUTH2", 2048}),
    [](const auto& info) { return std::string(info.param.name); });

// Never signed in: both ways of checking say so without connecting, even to
// a server that would never greet (which used to end as "Timeout").
TEST_F(OAuth, NotSignedInIsSaidWithoutConnecting) {
    int port = 0;
    const int listener = TestSupport::ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    auto account = MAccounts::FindAccount("Imap", false);
    account->ServerPort = port;
    ASSERT_TRUE(MAccounts::SaveAccounts());

    const ProcessRun run = Check({});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("Not signed in: use \"sign in\" in the account editor or "
                                   "ombrel-check --sign-in Imap"));
    const auto outcome = CheckHere("Imap");
    EXPECT_EQ(outcome.kind, CheckRunner::Outcome::Error);
    EXPECT_EQ(outcome.error,
              "Not signed in: use \"sign in\" in the account editor or ombrel-check --sign-in Imap");
    // Nothing waits in the listener's queue: nobody connected.
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    const int queued = ::accept(listener, nullptr, nullptr);
    EXPECT_LT(queued, 0) << "a connection was made";
    if (queued >= 0) ::close(queued);
    ::close(listener);
}

// Push for an account that signs in: each connection takes its token from
// the one token source first (refreshed when it expires within a minute),
// waits for Dovecot's IDLE changes, renews a token the server refuses once,
// and stops when the sign-in is revoked.
TEST_F(OAuth, PushTakesItsTokenBeforeEachConnectionAndStopsWhenRevoked) {
    g_provider->SetAccessLifetime(30);  // within the margin: every connection refreshes
    SignIn("Imap");
    const CAccount account = *MAccounts::FindAccount("Imap", false);
    auto tokens = std::make_shared<OAuthClient::TokenSource>(account, Folder());
    PushConnection push(
        account, [] { return std::make_unique<QtSocketControl>(); }, tokens);
    std::vector<std::string> reports;
    std::vector<int> counts;
    auto countSub = push.CountEvent.Subscribe([&](std::int16_t n) {
        counts.push_back(n);
        reports.push_back("count " + std::to_string(n));
    });
    auto errorSub =
        push.ErrorEvent.Subscribe([&](const std::string& text) { reports.push_back(text); });
    const auto reported = [&](std::size_t n) {
        return WaitFor([&] { return reports.size() >= n; });
    };
    const auto joined = [&] {
        std::string all;
        for (const auto& r : reports) all += r + "\n";
        return all + g_peers->dovecot.Log();
    };

    int refreshes = g_provider->Refreshes();
    push.Start();
    ASSERT_TRUE(reported(1)) << joined();
    ASSERT_EQ(push.CurrentState(), PushConnection::State::Waiting) << joined();
    EXPECT_EQ(g_provider->Refreshes(), refreshes + 1);

    // A delivery is pushed over the open connection.
    const int logins = g_peers->dovecot.Logins(kUser);
    g_peers->dovecot.Deliver(kUser, "INBOX");
    ASSERT_TRUE(reported(2)) << joined();
    EXPECT_EQ(counts.at(1), counts.at(0) + 1);
    EXPECT_EQ(g_peers->dovecot.Logins(kUser), logins);

    // A reconnect (the network back, a resume) takes the token again.
    g_provider->SetAccessLifetime(3600);
    push.Reconnect();
    ASSERT_TRUE(reported(3)) << joined();
    EXPECT_EQ(g_provider->Refreshes(), refreshes + 2);
    push.Reconnect();  // the lasting token: no request
    ASSERT_TRUE(reported(4)) << joined();
    EXPECT_EQ(g_provider->Refreshes(), refreshes + 2);

    // The server refuses the cached token: renewed once, and pushed on.
    g_provider->ExpireAccessTokens();
    push.Reconnect();
    ASSERT_TRUE(reported(5)) << joined();
    EXPECT_EQ(reports.back().rfind("count ", 0), 0u) << joined();
    EXPECT_EQ(push.CurrentState(), PushConnection::State::Waiting);
    EXPECT_EQ(g_provider->Refreshes(), refreshes + 3);

    // Revoked: the renewal is refused, the connection stops and says why.
    g_provider->RevokeAll();
    push.Reconnect();
    ASSERT_TRUE(reported(6)) << joined();
    EXPECT_EQ(reports.back(), "The provider no longer accepts this sign-in: sign in again");
    EXPECT_EQ(push.CurrentState(), PushConnection::State::SignInFailed);
    EXPECT_EQ(g_provider->Refreshes(), refreshes + 4);
    for (const auto& r : reports) ExpectNoTokenIn(r);
    push.Stop();
}

// A token endpoint over TLS, its certificate checked as the mail servers'
// are (here by the test CA): the code and each refresh go there.
TEST_F(OAuth, ATokenEndpointOverTlsTakesTheCodeAndTheRefresh) {
    static ProviderSimulator* secure =
        new ProviderSimulator(kClient, kUser, g_peers->certs.ServerCert(), g_peers->certs.ServerKey());
    ASSERT_FALSE(secure->HttpsUrl("/token").empty());
    auto account = MAccounts::FindAccount("Imap", false);
    account->OAuthAuthorizationUrl = secure->Url("/authorize");
    account->OAuthTokenUrl = secure->HttpsUrl("/token");
    ASSERT_TRUE(MAccounts::SaveAccounts());
    const int before = secure->TokenRequests();
    SignIn("Imap", secure);
    EXPECT_EQ(secure->TokenRequests(), before + 1);
    EXPECT_EQ(secure->Problems(), "");

    MOAuthTokens::Tokens stored = *MOAuthTokens::Load(Folder(), "Imap");
    stored.accessTokenExpiry = 0;
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "Imap", stored));
    OAuthClient::TokenSource source(*account, Folder());
    std::string token, error;
    std::int32_t code = -1;
    source.RequestAccessToken(false, [&](const std::string& t, std::int32_t c,
                                         const std::string& e) {
        token = t;
        code = c;
        error = e;
    });
    ASSERT_TRUE(WaitFor([&] { return code != -1; }));
    EXPECT_EQ(code, 0) << error;
    EXPECT_FALSE(token.empty());
    EXPECT_NE(token, stored.accessToken);
    EXPECT_EQ(secure->TokenRequests(), before + 2);
}

// A running `ombrel-check --watch --json` and its prints, a line each.
class WatchRun final {
public:
    // `secondMs`: the length of its seconds (the interval's), 0 for real ones.
    WatchRun(const std::string& folder, const QStringList& more = {}, int secondMs = 0) {
        if (secondMs > 0) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("OMBREL_TEST_SECOND_MS", QString::number(secondMs));
            m_process.setProcessEnvironment(env);
        }
        m_process.start(QString::fromUtf8(OMBREL_CHECK_PATH),
                        QStringList{"--watch", "--json", "--dir", QString::fromStdString(folder)} +
                            more);
        m_process.waitForStarted(10000);
    }
    ~WatchRun() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The next print; empty when none came within `ms`.
    std::string NextLine(int ms = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < ms) m_process.waitForReadyRead(200);
        const std::string line =
            m_process.canReadLine() ? m_process.readLine().toStdString() : std::string();
        m_all += line;
        return line;
    }
    // Ends it with SIGTERM; its exit status, -1 when it did not end.
    int Stop() {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) return -1;
        m_all += m_process.readAllStandardError().toStdString();
        return m_process.exitCode();
    }
    // Everything it printed, for looking for tokens.
    const std::string& All() const { return m_all; }

private:
    QProcess m_process;
    std::string m_all;
};

// The terminal checker's watch pushes a sign-in account too: a delivery is
// printed without a new login.
TEST_F(OAuth, TheWatchPushesASignInAccount) {
    SignIn("Imap");
    g_Accounts.erase(std::remove_if(g_Accounts.begin(), g_Accounts.end(),
                                    [](const auto& a) { return a->Name != "Imap"; }),
                     g_Accounts.end());
    ASSERT_TRUE(MAccounts::SaveAccounts());
    WatchRun watch(Folder());
    const std::string first = watch.NextLine();
    EXPECT_THAT(first, HasSubstr("\"name\": \"Imap\", \"count\": "));
    EXPECT_THAT(first, HasSubstr("\"authentication\": \"oauth2\""));
    const int logins = g_peers->dovecot.Logins(kUser);
    g_peers->dovecot.Deliver(kUser, "INBOX");
    const std::string second = watch.NextLine();
    EXPECT_THAT(second, HasSubstr("\"name\": \"Imap\", \"count\": "));
    EXPECT_NE(second, first);
    EXPECT_EQ(g_peers->dovecot.Logins(kUser), logins);
    EXPECT_EQ(watch.Stop(), 0);
    ExpectNoTokenIn(watch.All());
}

// Not signed in when the watch starts: it says so, checks the account by the
// clock meanwhile, and pushes it once a check after the sign-in succeeds. A
// clock check logs in, a push does not: the delivery comes without a login,
// and no clock check follows (its seconds are 50 ms, the interval 0.5 s).
TEST_F(OAuth, TheWatchPushesAnAccountOnceItIsSignedIn) {
    g_Accounts.erase(std::remove_if(g_Accounts.begin(), g_Accounts.end(),
                                    [](const auto& a) { return a->Name != "Imap"; }),
                     g_Accounts.end());
    ASSERT_TRUE(MAccounts::SaveAccounts());
    constexpr int kSecondMs = 50;
    constexpr int kIntervalMs = 10 * kSecondMs;
    WatchRun watch(Folder(), {"--interval", "10"}, kSecondMs);
    EXPECT_THAT(watch.NextLine(), HasSubstr("Not signed in"));
    const int before = g_peers->dovecot.Logins(kUser);
    SignIn("Imap");
    const std::string counted = watch.NextLine();  // the next clock check
    EXPECT_THAT(counted, HasSubstr("\"name\": \"Imap\", \"count\": "));
    // That check's login, then the push connection's (its count the same: no print).
    ASSERT_TRUE(WaitFor([&] { return g_peers->dovecot.Logins(kUser) >= before + 2; }))
        << g_peers->dovecot.Log();
    const int logins = g_peers->dovecot.Logins(kUser);
    EXPECT_EQ(logins, before + 2) << g_peers->dovecot.Log();
    g_peers->dovecot.Deliver(kUser, "INBOX");
    const std::string pushed = watch.NextLine();
    EXPECT_THAT(pushed, HasSubstr("\"name\": \"Imap\", \"count\": "));
    EXPECT_NE(pushed, counted);
    EXPECT_EQ(g_peers->dovecot.Logins(kUser), logins) << g_peers->dovecot.Log();
    // Three intervals later still no login: the clock leaves the account alone.
    EXPECT_FALSE(WaitFor([&] { return g_peers->dovecot.Logins(kUser) != logins; },
                         3 * kIntervalMs))
        << g_peers->dovecot.Log();
    EXPECT_EQ(watch.Stop(), 0);
    ExpectNoTokenIn(watch.All());
}

}  // namespace
