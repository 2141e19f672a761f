// Sign-in with a provider end to end: the tests' own provider (authorization,
// token and introspection endpoints), a stand-in browser that follows the
// redirect, Dovecot checking each bearer token with that provider, over TLS
// with a test CA. The terminal checker signs in and checks; the engine
// checks in this process with the same token store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSslSocket>
#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "ProviderSimulator.h"
#include "SignInAccounts.h"
#include "TlsPeers.h"
#include "app/check/CheckPlatform.h"
#include "app/check/CheckRunner.h"
#include "core/AccountSecurity.h"
#include "core/MAccounts.h"
#include "core/MOAuthTokens.h"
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
        });
    }
    void SetUp() override {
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

    ProcessRun Check(const QStringList& arguments) {
        QProcess process;  // inherits SSL_CERT_FILE, the test CA
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BROWSER", QString::fromUtf8(OMBREL_STAND_IN_BROWSER));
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
    void SignIn(const std::string& name) {
        const ProcessRun run = Check({"--sign-in", QString::fromStdString(name)});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, name + ": signed in\n");
        EXPECT_THAT(run.err, HasSubstr(g_provider->Url("/authorize?response_type=code")));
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
    MAccounts::FindAccount("Imap", false)->Authentication = 0;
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

}  // namespace
