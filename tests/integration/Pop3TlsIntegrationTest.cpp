// Secured POP3 against real peers on loopback: Dovecot with a certificate of a
// test CA made now (TLS on its own port, STLS on the plain one), and small
// servers of our own for the certificates and servers Dovecot cannot play.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "support/EngineCheck.h"
#include "LoopbackProxy.h"
#include "TlsPeers.h"
#include "TlsPop3Server.h"
#include "app/check/CheckPlatform.h"
#include "core/AccountSecurity.h"
#include "core/MAccounts.h"
#include "support/FakePlatform.h"
#include "mailcheck/CMailCheck.h"
#include "platform/core/CertificateProbe.h"
#include "platform/core/QtSocketControl.h"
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
using TestSupport::TlsPop3Server;
using namespace AccountSecurity;

namespace {

// Set by the suite setup below, which the derived suites Pop3TlsRefused and TlsSocket inherit. The
// fixture has no teardown that deletes it.
TestSupport::TlsPeers* g_peers = nullptr;

class Pop3Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The callback fills the mailbox that the default login of Check uses; the counts of 5
        // further down rest on it.
        g_peers = TestSupport::SharedTlsPeers([](DovecotServer& dovecot) {
            dovecot.AddUser("five", "pw-five-secret", 5);
        });
    }
    void SetUp() override {
        // The three skips come before the assertion, so a machine that lacks a tool reports a
        // skipped test and not a failed start.
        if (DovecotServer::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed";
        if (TestCertificates::Binary().empty()) OMBREL_SKIP_MISSING_PEER() << "openssl is not installed";
        if (!QSslSocket::supportsSsl()) OMBREL_SKIP_MISSING_PEER() << "Qt has no TLS backend here";
        ASSERT_TRUE(g_peers->started) << g_peers->why;
    }

    // One check to its end on the real socket; every report, in order.
    std::vector<std::string> Check(const std::string& host, int port, SecurityMode security,
                                   const std::string& pin = std::string(),
                                   const std::string& user = "five",
                                   const std::string& password = "pw-five-secret") {
        // The defaults log in as "five" with no pin, so most tests vary just host, port and mode.
        // The result goes into the member count, which holds the last check's value until the next
        // one or the end of the test.
        TestSupport::EngineCheck check;
        check.serverType = ServerKind::POP3;
        check.host = host;
        check.port = port;
        check.user = user;
        check.password = password;
        check.security = security;
        check.pin = pin;
        return TestSupport::RunCheck(socket, check, &count);
    }

    // Turns the digest of a certificate file into the colon form in which the reports print a
    // fingerprint, so that the two can be compared as text.
    static std::string Colon(const std::string& certFile) {
        return ColonFingerprint(TestCertificates::Sha256(certFile));
    }

    // The bytes a client sent before its TLS hello (a record of type 22).
    static std::string BeforeHandshake(const std::string& bytes) {
        // "STLS\r\n" followed by a hello gives "STLS\r\n". With no hello at all find returns npos
        // and the whole text comes back, so a dialogue that stayed in the clear fails the
        // comparison with "STLS\r\n" as soon as it holds anything more.
        return bytes.substr(0, bytes.find('\x16'));
    }

    CheckPlatform platform;
    // Needs platform built before it and has to be in place before the socket, hence the order of
    // these members.
    PlatformGuard guard{platform};
    QtSocketControl socket;
    std::int16_t count = -1;
};

// The same list serves TLS from the first byte and STLS: in both, "S2 Securing Connection" must
// come before the user name is sent. Compared whole, so a repeated or missing step fails too.
const std::vector<std::string> SecuredSuccess = {
    "S1 Connecting",         "S2 Securing Connection",         "S101 Sending Username",
    "S102 Sending Password", "S103 Retrieving Message Count", "S99 Success"};

TEST_F(Pop3Tls, ImplicitTlsOnDovecotSendsNothingBeforeTheHandshake) {
    // The server's certificate has to hold for the address as well as for the name, so both ways
    // of writing the host are checked.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        // The proxy stands between client and server to record what the client puts on the wire,
        // which Dovecot itself would not tell.
        TestSupport::LoopbackProxy proxy(g_peers->dovecot.TlsPort(), 0);
        EXPECT_EQ(Check(host, proxy.Port(), SecurityMode::Tls), SecuredSuccess) << host;
        EXPECT_EQ(count, 5);
        const std::string sent = proxy.ClientBytes();
        ASSERT_FALSE(sent.empty());
        // 0x16 is 22, the record type of a TLS handshake. A plain POP3 client would open with a
        // letter such as the U of USER.
        EXPECT_EQ(sent[0], '\x16') << "the first byte out opens the TLS handshake";
        EXPECT_THAT(sent, AllOf(Not(HasSubstr("USER")), Not(HasSubstr("PASS")),
                                Not(HasSubstr("pw-five-secret"))));
        // The fingerprint can still be read from the socket after the check has ended and must be
        // that of the certificate served, although a proxy stood in between.
        EXPECT_TRUE(socket.PeerCertificateSha256() ==
                    TestCertificates::Sha256(g_peers->certs.ServerCert()));
    }
}

TEST_F(Pop3Tls, StlsOnDovecotSendsOnlyStlsInTheClear) {
    TestSupport::LoopbackProxy proxy(g_peers->dovecot.Port(), 0);
    EXPECT_EQ(Check("127.0.0.1", proxy.Port(), SecurityMode::StartTls), SecuredSuccess);
    EXPECT_EQ(count, 5);
    const std::string sent = proxy.ClientBytes();
    // Pins the exact clear text: one STLS command and then the hello. The search that follows
    // covers the whole stream, encrypted part included, so a login sent in the clear after the
    // handshake would be found as well.
    EXPECT_EQ(BeforeHandshake(sent), "STLS\r\n");
    EXPECT_THAT(sent, AllOf(Not(HasSubstr("USER")), Not(HasSubstr("PASS")),
                            Not(HasSubstr("pw-five-secret"))));
}

TEST_F(Pop3Tls, AnAccountInTheClearStillChecksInTheClear) {
    TestSupport::LoopbackProxy proxy(g_peers->dovecot.Port(), 0);
    // The connection goes to the proxy's port; 110 serves just to obtain the mode that an account
    // on the usual POP3 port gets. That mode must add no "S2 Securing Connection" to the reports.
    EXPECT_THAT(Check("127.0.0.1", proxy.Port(), DefaultSecurityForPort(110)),
                ElementsAre("S1 Connecting", "S101 Sending Username", "S102 Sending Password",
                            "S103 Retrieving Message Count", "S99 Success"));
    EXPECT_EQ(count, 5);
    // With USER as the first bytes, neither an STLS command nor a TLS hello went out before the
    // login.
    EXPECT_THAT(proxy.ClientBytes(), StartsWith("USER five\r\n"));
}

TEST_F(Pop3Tls, TlsToThePlainPortFailsAtOnceWithoutSendingTheLogin) {
    TestSupport::LoopbackProxy proxy(g_peers->dovecot.Port(), 0);
    // Dovecot greets in plain text here while the client expects a TLS answer. The check must end
    // with an error of its own for this case and not fall back to a login in the clear.
    const auto reports = Check("127.0.0.1", proxy.Port(), SecurityMode::Tls);
    // Matched by its beginning because the port at the end is the proxy's and differs from run to
    // run.
    EXPECT_THAT(reports, ElementsAre("S1 Connecting", "S2 Securing Connection",
                                     StartsWith("E12002 The server does not speak TLS on port ")));
    EXPECT_THAT(proxy.ClientBytes(), AllOf(Not(HasSubstr("USER")), Not(HasSubstr("pw-five"))));
}

TEST_F(Pop3Tls, ATrustedCertificateThatIsNotThePinnedOneIsRefused) {
    // A well-formed fingerprint of another real certificate, so the refusal comes from the
    // mismatch and not from a malformed pin.
    const std::string otherPin = TestCertificates::Sha256(g_peers->certs.SelfSignedCert());
    const auto reports =
        Check("127.0.0.1", g_peers->dovecot.TlsPort(), SecurityMode::Tls, otherPin);
    ASSERT_EQ(reports.size(), 3u);
    // The server's certificate passes the CA check in the tests above, yet a pin overrides that.
    // The report has to show the fingerprint that was served, not the one that was expected.
    EXPECT_THAT(reports[2],
                AllOf(StartsWith("E12004 The server's certificate is not the one trusted"),
                      HasSubstr(Colon(g_peers->certs.ServerCert()))));
}

// Certificates Dovecot is not given: each refused with its reason and its
// fingerprint, before any command.
struct RefusedCase {
    const char* name;
    // A pointer to a member function and not a file name, because the cases are built when the
    // tests are registered, before the suite setup has set g_peers. The test body calls it once
    // the certificates exist.
    std::string (TestCertificates::*cert)() const;
    const char* reason;
    // Cases that give three values connect to the address; a fourth value replaces it where the
    // host's name is the point of the case.
    const char* host = "127.0.0.1";
};

class Pop3TlsRefused : public Pop3Tls, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Pop3TlsRefused, IsRefusedWithItsReasonAndFingerprint) {
    const RefusedCase& c = GetParam();
    const std::string certFile = (g_peers->certs.*c.cert)();
    // The certificate changes from case to case while the key stays the same. TLS needs the two to
    // match, so a certificate added for these tests must be made for this key.
    TlsPop3Server server(TlsPop3Server::Mode::ImplicitTls, certFile, g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    const auto reports = Check(c.host, server.Port(), SecurityMode::Tls);
    ASSERT_EQ(reports.size(), 3u) << ::testing::PrintToString(reports);
    // The reason must stand alone: the test for "; " rules out a second one joined to it. A case
    // whose certificate had two faults would therefore fail here, so each certificate should be
    // wrong in one respect.
    EXPECT_THAT(reports[2], AllOf(StartsWith("E12004 The server's certificate was refused: "),
                                  HasSubstr(c.reason), Not(HasSubstr("; ")),
                                  HasSubstr(Colon(certFile)),
                                  HasSubstr("account editor")));
    // A refusal must not clear the fingerprint on the socket, since it identifies the certificate
    // that was turned down.
    EXPECT_THAT(socket.PeerCertificateSha256(), TestCertificates::Sha256(certFile));
    // No command arrived through TLS, and what the server saw outside it is either nothing or
    // starts with the hello. The isEmpty test also protects at(0), which needs at least one byte.
    EXPECT_TRUE(server.EncryptedBytes().isEmpty());
    EXPECT_TRUE(server.ClearBytes().isEmpty() || server.ClearBytes().at(0) == '\x16');
}

INSTANTIATE_TEST_SUITE_P(
    OwnServer, Pop3TlsRefused,
    ::testing::Values(
        RefusedCase{"SelfSigned", &TestCertificates::SelfSignedCert, "self-signed"},
        RefusedCase{"WrongName", &TestCertificates::WrongNameCert,
                    "issued for mail.other.example, not for 127.0.0.1"},
        RefusedCase{"Expired", &TestCertificates::ExpiredCert, "expired on 2020-02-01"},
        // With DNS names present the common name does not count.
        RefusedCase{"CommonNameBesideOtherName", &TestCertificates::CommonNameBesideOtherNameCert,
                    "issued for mail.other.example, not for localhost", "localhost"},
        // An address only against an IP address entry.
        RefusedCase{"AddressAsName", &TestCertificates::AddressAsNameCert,
                    "it names 127.0.0.1 only as a name, not as an IP address"}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted counterpart of the refused names above: a common name serves when no other name is
// present, and an address matches through an IP address entry.
TEST_F(Pop3Tls, ACommonNameAloneNamesTheHostAndAnAddressEntryTheAddress) {
    // The server certificate names 127.0.0.1 as an IP address entry.
    for (const auto& [certFile, host] :
         {std::pair{g_peers->certs.CommonNameOnlyCert(), "localhost"},
          std::pair{g_peers->certs.ServerCert(), "127.0.0.1"}}) {
        TlsPop3Server server(TlsPop3Server::Mode::ImplicitTls, certFile,
                             g_peers->certs.ServerKey());
        ASSERT_TRUE(server.Start());
        EXPECT_EQ(Check(host, server.Port(), SecurityMode::Tls), SecuredSuccess) << certFile;
        // 3 is the size of the mailbox that TlsPop3Server reports, as in its STAT reply "+OK 3
        // 3000" further down; the 5 of other tests belongs to Dovecot.
        EXPECT_EQ(count, 3);
    }
}

TEST_F(Pop3Tls, ATrustedCertificateOnAnAccountInTheClearIsRefusedBeforeConnecting) {
    // The server listens although no connection is expected, so that the zero read below comes
    // from a server that could have been reached.
    TlsPop3Server server(TlsPop3Server::Mode::Stls, g_peers->certs.ServerCert(),
                         g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    // The pin matches this server's certificate, so the conflict with SecurityMode::None is the
    // sole ground for E28. No "S1 Connecting" comes before it.
    EXPECT_THAT(Check("127.0.0.1", server.Port(), SecurityMode::None,
                      TestCertificates::Sha256(g_peers->certs.ServerCert())),
                ElementsAre("E28 A certificate is trusted for this account, but Security is "
                            "None: choose TLS or STARTTLS"));
    // Whatever a connection would have brought has come by now.
    QElapsedTimer waited;
    // Events are processed during the wait instead of sleeping, so that Qt objects of this thread
    // can still act on a connection that is on its way.
    waited.start();
    while (waited.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(server.ClearBytes().isEmpty());
}

TEST_F(Pop3Tls, APinnedCertificateIsAcceptedWhateverElseIsSaidOfIt) {
    // Self-signed and for other names: only the fingerprint counts, written
    // in either case and with colons.
    for (const auto& certFile : {g_peers->certs.SelfSignedCert(), g_peers->certs.WrongNameCert(),
                                 g_peers->certs.AddressAsNameCert()}) {
        TlsPop3Server server(TlsPop3Server::Mode::ImplicitTls, certFile,
                             g_peers->certs.ServerKey());
        ASSERT_TRUE(server.Start());
        std::string pin = Colon(certFile);
        // Lower case with the colons kept, so "AB:CD" becomes "ab:cd". The cast to unsigned char
        // is needed because std::tolower is undefined for negative values other than EOF.
        for (char& ch : pin) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Check("127.0.0.1", server.Port(), SecurityMode::Tls, pin), SecuredSuccess)
            << certFile;
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(server.ClearBytes().isEmpty() || server.ClearBytes().at(0) == '\x16');
    }
}

// Two things are wrong at once here, the pin and the trust. The report leads with the pin, puts
// the trust problem in brackets and gives the fingerprint that was served.
TEST_F(Pop3Tls, AnUntrustedCertificateThatIsNotThePinnedOneIsRefusedAsSuch) {
    TlsPop3Server server(TlsPop3Server::Mode::ImplicitTls, g_peers->certs.SelfSignedCert(),
                         g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    const auto reports = Check("127.0.0.1", server.Port(), SecurityMode::Tls,
                               TestCertificates::Sha256(g_peers->certs.ServerCert()));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_THAT(reports[2],
                AllOf(StartsWith("E12004 The server's certificate is not the one trusted for "
                                 "this account (it is self-signed and not trusted)"),
                      HasSubstr(Colon(g_peers->certs.SelfSignedCert()))));
    // The handshake may have run, but no command followed it.
    EXPECT_TRUE(server.EncryptedBytes().isEmpty());
}

TEST_F(Pop3Tls, AServerThatRefusesStlsGetsNoLogin) {
    TlsPop3Server server(TlsPop3Server::Mode::RefuseStls, g_peers->certs.ServerCert(),
                         g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    EXPECT_THAT(Check("127.0.0.1", server.Port(), SecurityMode::StartTls),
                ElementsAre("S1 Connecting", "S2 Securing Connection",
                            "E22 The server does not offer a secure connection (STLS)"));
    // The refusal of STLS ends the dialogue: the server received that one command and no USER
    // after it, so there is no fallback to a login in the clear.
    EXPECT_EQ(server.ClearBytes().toStdString(), "STLS\r\n");
}

TEST_F(Pop3Tls, StlsWithARefusedCertificateSendsNoLogin) {
    TlsPop3Server server(TlsPop3Server::Mode::Stls, g_peers->certs.SelfSignedCert(),
                         g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    // By now the connection is open and the greeting read, unlike with TLS from the first byte.
    // The refusal must still come before the login, and the three reports end with its reason.
    const auto reports = Check("127.0.0.1", server.Port(), SecurityMode::StartTls);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_THAT(reports[2], HasSubstr("self-signed"));
    EXPECT_EQ(BeforeHandshake(server.ClearBytes().toStdString()), "STLS\r\n");
    EXPECT_TRUE(server.EncryptedBytes().isEmpty());
}

// Error 12003 stands apart from 12002: here the peer breaks off a handshake, there it answers with
// something that is not TLS.
TEST_F(Pop3Tls, AServerThatClosesDuringTheHandshakeEndsTheCheck) {
    TlsPop3Server server(TlsPop3Server::Mode::CloseInHandshake, g_peers->certs.ServerCert(),
                         g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    EXPECT_THAT(Check("127.0.0.1", server.Port(), SecurityMode::Tls),
                ElementsAre("S1 Connecting", "S2 Securing Connection",
                            StartsWith("E12003 The TLS handshake failed")));
}

TEST_F(Pop3Tls, OneSocketServesSecuredAndClearChecksInTurn) {
    // The socket is shared: one account's TLS must not stick to the next.
    EXPECT_EQ(Check("127.0.0.1", g_peers->dovecot.TlsPort(), SecurityMode::Tls), SecuredSuccess);
    // If TLS stuck from the check before, this one would end in E12002, as a TLS attempt on the
    // plain port does above. Just the last report is compared, since the outcome decides.
    EXPECT_EQ(Check("127.0.0.1", g_peers->dovecot.Port(), SecurityMode::None).back(),
              "S99 Success");
    EXPECT_EQ(Check("127.0.0.1", g_peers->dovecot.Port(), SecurityMode::StartTls), SecuredSuccess);
}

// Runs the command line program as a separate process on accounts saved by this test. Three
// accounts succeed and one is refused, so the output shows both forms of a result side by side.
TEST_F(Pop3Tls, TheTerminalCheckerNamesTheSecurityAndARefusedCertificate) {
    TestSupport::TempDir data;
    {
        // The inner block saves the accounts and destroys the store before the program starts to
        // read the same directory.
        MAccounts::AccountStore store;
        store.LoadAccounts(data.Path().string());
        auto add = [&store](const std::string& name, int port, SecurityMode security,
                            const std::string& pin) {
            auto a = store.FindAccount(name, true);
            a->ServerType = ServerKind::POP3;
            a->ServerHost = "127.0.0.1";
            a->ServerPort = port;
            a->Username = "five";
            a->Password = "pw-five-secret";
            a->Security = security;
            a->CertificateSHA256 = pin;
        };
        add("Tls", g_peers->dovecot.TlsPort(), SecurityMode::Tls, "");
        add("Stls", g_peers->dovecot.Port(), SecurityMode::StartTls, "");
        add("Clear", g_peers->dovecot.Port(), SecurityMode::None, "");
        // 64 hex digits are the length of a SHA-256 fingerprint, 32 bytes at two digits each, so
        // the pin is well formed but does not match the server. This account is meant to fail.
        add("Pinned", g_peers->dovecot.TlsPort(), SecurityMode::Tls, std::string(64, 'A'));
        ASSERT_TRUE(store.SaveAccounts());
    }
    QProcess process;  // inherits SSL_CERT_FILE, the test CA
    process.start(QString::fromUtf8(OMBREL_CHECK_PATH),
                  {"--json", "--dir", QString::fromStdString(data.Path().string())});
    // One limit of 60 seconds for the whole run of four accounts, not for each of them.
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string out = process.readAllStandardOutput().toStdString();
    // The refused "Pinned" account is enough to make it 1, although the other three succeed.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_THAT(out, HasSubstr("{\"name\": \"Tls\", \"count\": 5, \"error\": null, \"status\": "
                               "\"success\", \"security\": \"tls\", \"authentication\": \"password\"}"));
    EXPECT_THAT(out, HasSubstr("{\"name\": \"Stls\", \"count\": 5, \"error\": null, \"status\": "
                               "\"success\", \"security\": \"stls\", \"authentication\": \"password\"}"));
    EXPECT_THAT(out, HasSubstr("{\"name\": \"Clear\", \"count\": 5, \"error\": null, \"status\": "
                               "\"success\", \"security\": \"none\", \"authentication\": \"password\"}"));
    // An entry refused for its certificate carries one more field, the fingerprint served, here as
    // plain digits without the colons used in the reports.
    EXPECT_THAT(out, HasSubstr("\"status\": \"error\", \"security\": \"tls\", "
                               "\"authentication\": \"password\", \"certificate_sha256\": \"" +
                               TestCertificates::Sha256(g_peers->certs.ServerCert()) + "\"}"));
    // The password is saved with all four accounts and must not show up in the output for any of
    // them.
    EXPECT_THAT(out, Not(HasSubstr("pw-five-secret")));

    // Without the test CA named in the environment the system's store decides:
    // the test CA is not in it, so the certificate is refused (and named).
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    // OpenSSL takes its trusted certificates from either variable, so both have to go before the
    // system's store decides alone.
    bare.remove(QStringLiteral("SSL_CERT_FILE"));
    bare.remove(QStringLiteral("SSL_CERT_DIR"));
    QProcess system;
    // A second process is needed because a program receives its environment when it starts. It
    // reads the same accounts, so a different result comes from the change of trust.
    system.setProcessEnvironment(bare);
    system.start(QString::fromUtf8(OMBREL_CHECK_PATH),
                 {"--json", "--dir", QString::fromStdString(data.Path().string())});
    ASSERT_TRUE(system.waitForFinished(60000));
    const std::string refused = system.readAllStandardOutput().toStdString();
    EXPECT_THAT(refused, HasSubstr("{\"name\": \"Tls\", \"count\": null, \"error\": \"The "
                                   "server's certificate was refused: it is not trusted"));
    // An account in the clear looks at no certificate and still succeeds, so one refusal does not
    // stop the accounts after it.
    EXPECT_THAT(refused, HasSubstr("{\"name\": \"Clear\", \"count\": 5,"));
}

// The socket itself: the order of its events, and nothing in the clear once
// TLS was asked for.
class TlsSocket : public Pop3Tls {
protected:
    // Each handler appends one entry to events, so a test can compare the order of things with a
    // plain list. The entry is made before any further call on the socket, so an error that such a
    // call raises at once still lands after it.
    TlsSocket() {
        subs.push_back(socket.SecuringEvent.Subscribe([this] {
            events.push_back("securing");
            // Provokes error 10057 on purpose. Each test that starts TLS therefore finds this
            // error right after "securing" and has to count it.
            socket.SendData("USER early\r\n");  // must not leave the client
        }));
        subs.push_back(socket.ConnectEvent.Subscribe([this] {
            // IsEncrypted is asked inside the event, so the entry records the state at that moment
            // and not at the end of the test.
            events.push_back(std::string("connect ") + (socket.IsEncrypted() ? "encrypted" : "clear"));
        }));
        subs.push_back(socket.SecureEvent.Subscribe([this] {
            events.push_back(std::string("secure ") + (socket.IsEncrypted() ? "encrypted" : "clear"));
        }));
        dataSub = socket.DataArrival.Subscribe([this](std::int32_t) {
            // One entry for each arrival, not for each line; a reply that came in two pieces would
            // make two entries and shift the positions the tests use.
            events.push_back("data " + socket.GetData());
        });
        errorSub = socket.ErrorEvent.Subscribe([this](std::int16_t number, const std::string& text) {
            events.push_back("error " + std::to_string(number) + " " + text);
        });
    }
    // n is the total since the test began, not the number of new events, so successive waits use
    // growing numbers. Gives up after 10 seconds and then returns false; more than n events may
    // have come by the time it returns true.
    bool WaitFor(std::size_t n) {
        QElapsedTimer timer;
        timer.start();
        while (events.size() < n && timer.elapsed() < 10000) platform.ProcessEvents(50);
        return events.size() >= n;
    }
    // Declared before the subscriptions, so it is destroyed after them.
    std::vector<std::string> events;
    std::vector<Event<>::Subscription> subs;
    // Kept apart from subs because Subscription is a type nested in Event, and these two events
    // have other parameters.
    Event<std::int32_t>::Subscription dataSub;
    Event<std::int16_t, const std::string&>::Subscription errorSub;
};

TEST_F(TlsSocket, TlsFromTheFirstByteConnectsOnlyOnceEncrypted) {
    TlsPop3Server server(TlsPop3Server::Mode::ImplicitTls, g_peers->certs.ServerCert(),
                         g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    socket.SetRemoteHost("localhost");
    socket.SetRemotePort(server.Port());
    socket.SetTlsOnConnect(true);
    socket.Connect();
    // The four are securing, the provoked error, connect and the greeting. A connect event raised
    // before the handshake would show up as "connect clear".
    ASSERT_TRUE(WaitFor(4)) << ::testing::PrintToString(events);
    EXPECT_THAT(events, ElementsAre("securing",
                                    StartsWith("error 10057 The connection is not secured yet"),
                                    "connect encrypted", "data +OK test server ready\r\n"));
    EXPECT_THAT(server.ClearBytes().toStdString(), Not(HasSubstr("USER")));
    // The line refused during the handshake must not be held back and sent once TLS is up, so
    // nothing arrives encrypted either.
    EXPECT_TRUE(server.EncryptedBytes().isEmpty());
}

TEST_F(TlsSocket, StartTlsSecuresTheOpenConnectionInPlace) {
    TlsPop3Server server(TlsPop3Server::Mode::Stls, g_peers->certs.ServerCert(),
                         g_peers->certs.ServerKey());
    ASSERT_TRUE(server.Start());
    socket.SetRemoteHost("127.0.0.1");
    socket.SetRemotePort(server.Port());
    // Set explicitly, since this connection has to open in the clear and read the greeting before
    // it is secured.
    socket.SetTlsOnConnect(false);
    socket.Connect();
    ASSERT_TRUE(WaitFor(2));
    EXPECT_THAT(events, ElementsAre("connect clear", "data +OK test server ready\r\n"));
    socket.SendData("STLS\r\n");
    // The third event is the server's answer to STLS. The handshake may start only after it, as
    // the server still speaks plain text until then.
    ASSERT_TRUE(WaitFor(3));
    socket.StartTls();
    ASSERT_TRUE(WaitFor(5)) << ::testing::PrintToString(events);
    // Positions 0 to 2 hold connect, greeting and the STLS answer, so 3 and 4 are the two events
    // that StartTls brings at once.
    EXPECT_THAT(std::vector<std::string>(events.begin() + 3, events.begin() + 5),
                ElementsAre("securing", StartsWith("error 10057 ")));
    ASSERT_TRUE(WaitFor(6));
    // Securing an open connection raises SecureEvent and not a second ConnectEvent, which would
    // have read "connect encrypted".
    EXPECT_EQ(events[5], "secure encrypted");
    socket.SendData("STAT\r\n");
    ASSERT_TRUE(WaitFor(7));
    EXPECT_EQ(events[6], "data +OK 3 3000\r\n");
    // "STLS\r\n" is six characters long; what follows it on the wire may be the handshake and is
    // not compared.
    EXPECT_EQ(server.ClearBytes().toStdString().substr(0, 6), "STLS\r\n");
    EXPECT_THAT(server.ClearBytes().toStdString(), Not(HasSubstr("USER")));
    // STAT alone arrived through TLS, so the early USER line was dropped and not sent later.
    EXPECT_EQ(server.EncryptedBytes().toStdString(), "STAT\r\n");
}

TEST_F(TlsSocket, AServerThatNeverAnswersTheHandshakeIsNotWaitedForLong) {
    QTcpServer silent;  // accepts and says nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // 300 ms lets the socket give up long before the 10 seconds of WaitFor, so a missing timeout
    // fails the test instead of hanging it.
    socket.SetHandshakeTimeoutMs(300);
    socket.SetRemoteHost("127.0.0.1");
    socket.SetRemotePort(silent.serverPort());
    socket.SetTlsOnConnect(true);
    socket.Connect();
    // securing, the error of the early send, and the timeout. Silence is reported like a plain
    // text answer, as error 12002.
    ASSERT_TRUE(WaitFor(3)) << ::testing::PrintToString(events);
    EXPECT_THAT(events[2], StartsWith("error 12002 The server does not speak TLS on port "));
    EXPECT_EQ(socket.State(), SocketError);
}

// The certificate the editor shows before the user trusts it: fetched as the
// check would connect, logging in to nothing.
TEST_F(Pop3Tls, TheProbeFetchesWhatTheServerPresents) {
    const std::string served = TestCertificates::Sha256(g_peers->certs.ServerCert());
    // Both ways of reaching the certificate are tried, and both have to give the same one, as they
    // are two ports of one server.
    for (const auto& [port, security] :
         {std::pair{g_peers->dovecot.TlsPort(), SecurityMode::Tls},
          std::pair{g_peers->dovecot.Port(), SecurityMode::StartTls}}) {
        TestSupport::LoopbackProxy proxy(port, 0);
        // The probe is called with host, port and mode but no user or password; the recorded bytes
        // below confirm that no USER went out in the clear.
        const CertificateInfo info = CertificateProbe::Fetch("127.0.0.1", proxy.Port(), security);
        EXPECT_TRUE(info.fetched) << info.error;
        EXPECT_EQ(info.sha256, served);
        EXPECT_EQ(info.subject, "localhost");
        EXPECT_EQ(info.issuer, "Ombrel Test CA");
        EXPECT_EQ(info.problems, "") << "the test CA is trusted";
        EXPECT_THAT(info.validUntil, ::testing::EndsWith(" UTC"));
        EXPECT_THAT(proxy.ClientBytes(), Not(HasSubstr("USER")));
        if (security == SecurityMode::StartTls) {
            // For STLS the probe has to ask first as a check does, with this one command before
            // the hello.
            EXPECT_EQ(BeforeHandshake(proxy.ClientBytes()), "STLS\r\n");
        }
    }
    TlsPop3Server self(TlsPop3Server::Mode::ImplicitTls, g_peers->certs.SelfSignedCert(),
                       g_peers->certs.ServerKey());
    ASSERT_TRUE(self.Start());
    const CertificateInfo selfInfo =
        CertificateProbe::Fetch("127.0.0.1", self.Port(), SecurityMode::Tls);
    // A certificate that a check would refuse still counts as fetched. Its fault goes into
    // problems and not into error, which is what lets it be shown before anyone decides to trust
    // it.
    EXPECT_TRUE(selfInfo.fetched) << selfInfo.error;
    EXPECT_EQ(selfInfo.sha256, TestCertificates::Sha256(g_peers->certs.SelfSignedCert()));
    EXPECT_THAT(selfInfo.problems, HasSubstr("self-signed"));

    TlsPop3Server refusing(TlsPop3Server::Mode::RefuseStls, g_peers->certs.ServerCert(),
                           g_peers->certs.ServerKey());
    ASSERT_TRUE(refusing.Start());
    const CertificateInfo none =
        CertificateProbe::Fetch("127.0.0.1", refusing.Port(), SecurityMode::StartTls);
    // Without STLS there is no certificate to show, so fetched is false and error says why, in the
    // words that a check reports with E22.
    EXPECT_FALSE(none.fetched);
    EXPECT_EQ(none.error, "The server does not offer a secure connection (STLS)");
}

}  // namespace
