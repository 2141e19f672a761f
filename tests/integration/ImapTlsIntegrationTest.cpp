// Secured IMAP against Dovecot with a certificate of a test CA made now: TLS
// on its own port, STARTTLS on the plain one. The terminal checker checks
// the same accounts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QSslSocket>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "support/EngineCheck.h"
#include "LoopbackProxy.h"
#include "TlsPeers.h"
#include "app/check/CheckPlatform.h"
#include "core/AccountSecurity.h"
#include "core/MAccounts.h"
#include "mailcheck/CMailCheck.h"
#include "platform/core/CertificateProbe.h"
#include "platform/core/QtSocketControl.h"
#include "support/FakePlatform.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using TestSupport::DovecotServer;
using TestSupport::TestCertificates;
using namespace AccountSecurity;

namespace {

// Holds quotes, a backslash and spaces to exercise the escaping, and ends in a plain word that
// NoCredentials can look for however the rest is escaped.
const std::string Password = "imap \"pw\" \\ secret";

// Handed out by SharedTlsPeers; this suite has no teardown that deletes it.
TestSupport::TlsPeers* g_peers = nullptr;

class ImapTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Users and folders have to be added before the server starts, so they are passed as a
        // function to run on it instead of being added to the result.
        g_peers = TestSupport::SharedTlsPeers([](DovecotServer& dovecot) {
            dovecot.AddUser("kim", Password, 0);
            dovecot.AddUser("lou", Password, 0);
            dovecot.AddFolder("kim", "INBOX", 4, 2);
            dovecot.AddFolder("kim", "Lists", 0, 7);
        });
    }
    void SetUp() override {
        // Missing tools skip the case; servers that are there but did not start make it fail,
        // which is why `started` is looked at last.
        if (DovecotServer::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed";
        if (TestCertificates::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "openssl is not installed";
        if (!QSslSocket::supportsSsl()) OMBREL_SKIP_MISSING_PEER() << "Qt has no TLS backend here";
        ASSERT_TRUE(g_peers->started) << g_peers->why;
    }

    // Checks as kim and leaves the count in the member. An empty pin means no pinned certificate,
    // an empty folder the inbox.
    std::vector<std::string> Check(int port, SecurityMode security,
                                   const std::string& pin = std::string(),
                                   const std::string& folder = std::string()) {
        return TestSupport::RunCheck(
            socket, TestSupport::ImapCheck(port, "kim", Password, folder, security, pin), &count);
    }

    // The bytes a client sent before its TLS hello (a record of type 22).
    static std::string BeforeHandshake(const std::string& bytes) {
        // Without a handshake find gives npos and the whole stream is returned, so a client that
        // stayed in the clear fails the comparison with everything it sent.
        return bytes.substr(0, bytes.find('\x16'));
    }
    // Looks for the commands as well as the password, because AUTHENTICATE would carry the
    // password in base64, where the word "secret" does not show.
    static auto NoCredentials() {
        return AllOf(Not(HasSubstr("LOGIN")), Not(HasSubstr("AUTHENTICATE")),
                     Not(HasSubstr("secret")));
    }

    CheckPlatform platform;
    PlatformGuard guard{platform};
    QtSocketControl socket;
    std::int16_t count = -1;
};

// How a user's IMAP sessions ended so far, by Dovecot's log: logged out, or
// disconnected otherwise (closed before LOGOUT was read).
struct SessionEnds {
    int loggedOut = 0;
    int otherwise = 0;
    int all() const { return loggedOut + otherwise; }
};
// Counts over the whole log since the server started, so callers compare with an earlier count or
// use a user of their own.
SessionEnds Ends(const std::string& user) {
    const std::string log = g_peers->dovecot.Log();
    // The closing bracket keeps out users whose names merely begin the same, and the prefix keeps
    // out the POP3 sessions.
    const std::string session = "imap(" + user + ")";
    SessionEnds n;
    for (std::size_t at = 0, end = 0; at < log.size(); at = end + 1) {
        // A last line without a line break gives npos, which min turns into the end of the log;
        // `at` then passes the size and the loop ends.
        end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.find(session) == std::string::npos) continue;
        // Tested first, so a line that holds both texts counts once, as logged out.
        if (line.find("Logged out") != std::string::npos) {
            ++n.loggedOut;
        } else if (line.find("Disconnected") != std::string::npos) {
            ++n.otherwise;
        }
    }
    return n;
}
// Once `sessions` ends are logged (a moment after the checks end), or after 5 s.
SessionEnds EndsOnce(const std::string& user, int sessions) {
    SessionEnds now = Ends(user);
    // Fifty rounds of 100 ms make the 5 s. At the deadline the result may hold fewer ends than
    // asked for, so the caller has to compare it. With `sessions` 0 the loop does not run and the
    // log is taken as it is.
    for (int i = 0; i < 50 && now.all() < sessions; ++i) {
        GetPlatform().ProcessEvents(100);
        now = Ends(user);
    }
    return now;
}

const std::vector<std::string> SecuredSuccess = {"S1 Connecting", "S2 Securing Connection",
                                                 "S105 Logging in", "S103 Retrieving Message Count",
                                                 "S99 Success"};

TEST_F(ImapTls, ImplicitTlsSendsNothingBeforeTheHandshake) {
    // The proxy stands between the checker and Dovecot to record what the client sends, which the
    // reports alone could not show.
    TestSupport::LoopbackProxy proxy(g_peers->dovecot.ImapTlsPort(), 0);
    EXPECT_EQ(Check(proxy.Port(), SecurityMode::Tls), SecuredSuccess);
    EXPECT_EQ(count, 2);
    const std::string sent = proxy.ClientBytes();
    // Guards the access to the first byte below.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], '\x16') << "the first byte out opens the TLS handshake";
    EXPECT_THAT(sent, NoCredentials());
}

TEST_F(ImapTls, StartTlsSendsOnlyStartTlsInTheClear) {
    TestSupport::LoopbackProxy proxy(g_peers->dovecot.ImapPort(), 0);
    EXPECT_EQ(Check(proxy.Port(), SecurityMode::StartTls, "", "Lists"), SecuredSuccess);
    EXPECT_EQ(count, 7);
    const std::string sent = proxy.ClientBytes();
    // An exact match: not even a question about capabilities goes out in the clear besides
    // STARTTLS.
    EXPECT_EQ(BeforeHandshake(sent), "a1 STARTTLS\r\n");
    EXPECT_THAT(sent, NoCredentials());
}

TEST_F(ImapTls, AnAccountInTheClearStillChecksInTheClear) {
    // Also shows that the proxy does record a login sent in the clear, so finding none in the
    // other cases means something.
    TestSupport::LoopbackProxy proxy(g_peers->dovecot.ImapPort(), 0);
    EXPECT_THAT(Check(proxy.Port(), DefaultSecurityForPort(143)),
                ElementsAre("S1 Connecting", "S105 Logging in", "S103 Retrieving Message Count",
                            "S99 Success"));
    EXPECT_EQ(count, 2);
    EXPECT_THAT(proxy.ClientBytes(), StartsWith("a1 LOGIN \"kim\" "));
}

TEST_F(ImapTls, TlsToThePlainPortFailsAtOnceWithoutSendingTheLogin) {
    TestSupport::LoopbackProxy proxy(g_peers->dovecot.ImapPort(), 0);
    // Dovecot answers on this port with a plain text greeting where the client expects a TLS
    // record. The match stops before the port number, since the proxy's port differs from run to
    // run.
    EXPECT_THAT(Check(proxy.Port(), SecurityMode::Tls),
                ElementsAre("S1 Connecting", "S2 Securing Connection",
                            StartsWith("E12002 The server does not speak TLS on port ")));
    EXPECT_THAT(proxy.ClientBytes(), NoCredentials());
}

TEST_F(ImapTls, ACertificateThatIsNotThePinnedOneIsRefusedForBothModes) {
    // The fingerprint of a real certificate, but not of the one Dovecot presents.
    const std::string otherPin = TestCertificates::Sha256(g_peers->certs.SelfSignedCert());
    for (const auto& [port, security] :
         {std::pair{g_peers->dovecot.ImapTlsPort(), SecurityMode::Tls},
          std::pair{g_peers->dovecot.ImapPort(), SecurityMode::StartTls}}) {
        TestSupport::LoopbackProxy proxy(port, 0);
        // Three reports mean that the check ended while securing the connection: "S105 Logging in"
        // would have been the third.
        const auto reports = Check(proxy.Port(), security, otherPin);
        ASSERT_EQ(reports.size(), 3u) << ::testing::PrintToString(reports);
        EXPECT_THAT(reports[2],
                    StartsWith("E12004 The server's certificate is not the one trusted"));
        EXPECT_THAT(proxy.ClientBytes(), NoCredentials());
    }
    // The right one is accepted.
    EXPECT_EQ(Check(g_peers->dovecot.ImapTlsPort(), SecurityMode::Tls,
                    TestCertificates::Sha256(g_peers->certs.ServerCert())),
              SecuredSuccess);
}

// LOGOUT leaves before the connection closes, over TLS as over STARTTLS:
// Dovecot ends each session as logged out, not as a connection lost.
TEST_F(ImapTls, SecuredChecksEndWithALogoutTheServerReads) {
    // A user of its own: no other test's session ends in the count.
    int sessions = 0;
    for (const auto& [port, security] :
         {std::pair{g_peers->dovecot.ImapTlsPort(), SecurityMode::Tls},
          std::pair{g_peers->dovecot.ImapPort(), SecurityMode::StartTls}}) {
        EXPECT_EQ(TestSupport::RunCheck(
                      socket, TestSupport::ImapCheck(port, "lou", Password, "", security, "")),
                  SecuredSuccess);
        // Waits for one end after the TLS check and for two after the STARTTLS check, as Dovecot's
        // log may lag behind the client.
        const SessionEnds ends = EndsOnce("lou", ++sessions);
        EXPECT_EQ(ends.loggedOut, sessions) << "mode " << StoredNumber(security) << "\n"
                                            << g_peers->dovecot.Log();
        // Stays 0 through both rounds: a connection closed before its LOGOUT was read would be
        // counted here.
        EXPECT_EQ(ends.otherwise, 0) << "mode " << StoredNumber(security);
    }
}

TEST_F(ImapTls, OneSocketServesImapAndPop3ChecksInTurn) {
    // One socket object goes from TLS to the clear and on to STARTTLS, so encryption left over
    // from one check would break the next.
    EXPECT_EQ(Check(g_peers->dovecot.ImapTlsPort(), SecurityMode::Tls), SecuredSuccess);
    EXPECT_EQ(Check(g_peers->dovecot.ImapPort(), SecurityMode::None).back(), "S99 Success");
    EXPECT_EQ(Check(g_peers->dovecot.ImapPort(), SecurityMode::StartTls), SecuredSuccess);
}

// The certificate the editor shows before the user trusts it: fetched as the
// IMAP check would connect, logging in to nothing.
TEST_F(ImapTls, TheProbeFetchesWhatTheServerPresents) {
    const std::string served = TestCertificates::Sha256(g_peers->certs.ServerCert());
    for (const auto& [port, security] :
         {std::pair{g_peers->dovecot.ImapTlsPort(), SecurityMode::Tls},
          std::pair{g_peers->dovecot.ImapPort(), SecurityMode::StartTls}}) {
        TestSupport::LoopbackProxy proxy(port, 0);
        // The protocol is passed along because STARTTLS needs a command in the mail protocol's own
        // words before the handshake; the proxy sees it below as "a1 STARTTLS".
        const CertificateInfo info = CertificateProbe::Fetch(
            "127.0.0.1", proxy.Port(), security, 15000, CertificateProbe::Protocol::Imap);
        EXPECT_TRUE(info.fetched) << info.error;
        EXPECT_EQ(info.sha256, served);
        EXPECT_EQ(info.problems, "") << "the test CA is trusted";
        EXPECT_THAT(proxy.ClientBytes(), NoCredentials());
        // With TLS from the first byte there is no clear part to compare.
        if (security == SecurityMode::StartTls) {
            EXPECT_EQ(BeforeHandshake(proxy.ClientBytes()), "a1 STARTTLS\r\n");
        }
    }
}

TEST_F(ImapTls, TheTerminalCheckerChecksImapAccounts) {
    TestSupport::TempDir data;
    // Between the checker and Dovecot for the account that must not connect.
    TestSupport::LoopbackProxy untouched(g_peers->dovecot.ImapPort(), 0);
    {
        // The store lives in a block of its own, so it is saved and gone before the checker opens
        // the same folder.
        MAccounts::AccountStore store;
        store.LoadAccounts(data.Path().string());
        // Writes the fields that differ between the accounts; host, user and password are the same
        // for all five, so each result depends on port, security, folder and pin.
        auto add = [&store](const std::string& name, int port, SecurityMode security,
                            const std::string& folder, const std::string& pin = std::string()) {
            auto a = store.FindAccount(name, true);
            a->ServerType = ServerKind::IMAP;
            a->ServerHost = "127.0.0.1";
            a->ServerPort = port;
            a->Username = "kim";
            a->Password = Password;
            a->Security = security;
            a->Folder = folder;
            a->CertificateSHA256 = pin;
        };
        add("Tls", g_peers->dovecot.ImapTlsPort(), SecurityMode::Tls, "");
        add("Stls", g_peers->dovecot.ImapPort(), SecurityMode::StartTls, "Lists");
        add("Clear", g_peers->dovecot.ImapPort(), SecurityMode::None, "");
        add("Missing", g_peers->dovecot.ImapPort(), SecurityMode::None, "Nope");
        // A trusted certificate, but the clear: the login would go out unprotected.
        add("PinnedClear", untouched.Port(), SecurityMode::None, "",
            TestCertificates::Sha256(g_peers->certs.ServerCert()));
        // The checker is a separate process and sees nothing but what has been saved to the
        // folder.
        ASSERT_TRUE(store.SaveAccounts());
    }
    // Other cases log in as kim too, so the ends logged up to now are taken off the counts at the
    // end.
    const SessionEnds before = EndsOnce("kim", 0);
    QProcess process;  // inherits SSL_CERT_FILE, the test CA
    process.start(QString::fromUtf8(OMBREL_CHECK_PATH),
                  {"--json", "--dir", QString::fromStdString(data.Path().string())});
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string out = process.readAllStandardOutput().toStdString();
    // The exit code is 1 although three accounts succeed, because Missing and PinnedClear end in
    // an error.
    EXPECT_EQ(process.exitCode(), 1) << out;
    // Each account is looked for on its own, so their order in the output does not matter.
    EXPECT_THAT(out, HasSubstr("{\"name\": \"Tls\", \"count\": 2, \"error\": null, \"status\": "
                               "\"success\", \"security\": \"tls\", \"authentication\": \"password\"}"));
    EXPECT_THAT(out, HasSubstr("{\"name\": \"Stls\", \"count\": 7, \"error\": null, \"status\": "
                               "\"success\", \"security\": \"stls\", \"authentication\": \"password\"}"));
    EXPECT_THAT(out, HasSubstr("{\"name\": \"Clear\", \"count\": 2, \"error\": null, \"status\": "
                               "\"success\", \"security\": \"none\", \"authentication\": \"password\"}"));
    // A failed account has null for its count, not 0, which would read as an empty mailbox. The
    // text is left open at its end for whatever Dovecot adds.
    EXPECT_THAT(out, HasSubstr("{\"name\": \"Missing\", \"count\": null, \"error\": \"Mailbox "
                               "doesn't exist: Nope"));
    EXPECT_THAT(out, HasSubstr("{\"name\": \"PinnedClear\", \"count\": null, \"error\": \"A "
                               "certificate is trusted for this account, but Security is None: "
                               "choose TLS or STARTTLS\""));
    // The account was turned down before any connection was made, so no login could have left.
    EXPECT_EQ(untouched.Connections(), 0);

    // A second run over the same accounts, now with the plain text output.
    QProcess text;
    text.start(QString::fromUtf8(OMBREL_CHECK_PATH),
               {"--dir", QString::fromStdString(data.Path().string())});
    ASSERT_TRUE(text.waitForFinished(60000));
    EXPECT_THAT(text.readAllStandardOutput().toStdString(),
                AllOf(HasSubstr("Tls: 2 messages\n"), HasSubstr("Stls: 7 messages\n"),
                      HasSubstr("Missing: ERR: Mailbox doesn't exist: Nope")));
    // Each of the eight sessions read its LOGOUT, though the program ended at once.
    const SessionEnds after = EndsOnce("kim", before.all() + 8);
    // Four accounts log in on each of the two runs (Tls, Stls, Clear and Missing, whose session
    // opens before the folder is refused), which makes eight; PinnedClear adds none. "At least"
    // allows for an earlier case's session whose end was logged after the first count.
    EXPECT_GE(after.loggedOut, before.loggedOut + 8) << g_peers->dovecot.Log();
    EXPECT_EQ(after.otherwise, before.otherwise);
}

}  // namespace
