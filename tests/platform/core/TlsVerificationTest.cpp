// The one judge of TLS peers, with certificates made now by two test CAs: one
// trusted through SSL_CERT_FILE, one through a hashed SSL_CERT_DIR folder, and
// a third that nobody trusts. The trust store is made once per process, so
// both variables are set before the first verification.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/core/TlsVerification.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using TestSupport::TestCertificates;

namespace {

// Holds the CAs, their folders and the environment settings for the whole process, since the trust
// store built from them is not rebuilt. The folders are declared first because the certificate
// makers are initialised from their paths.
struct Authorities {
    TestSupport::TempDir fileDir, folderDir, strangerDir, hashed;
    TestCertificates file{fileDir.Path(), "Ombrel File CA"};
    TestCertificates folder{folderDir.Path(), "Ombrel Folder CA"};
    TestCertificates stranger{strangerDir.Path(), "Ombrel Stranger CA"};
    std::unique_ptr<TestSupport::EnvGuard> trustFile, trustFolder;
    // Text of the first failure: the steps in SetUpTestSuite are chained, so a later one does not
    // overwrite it.
    std::string why;
    bool made = false;
};

// Stays null when openssl is not installed. Tests may use it without a check because SetUp skips
// or fails them first.
Authorities* g_ca = nullptr;

// Reads the PEM certificates of a file in file order, which is the order in which Verify receives
// them. A file that cannot be read gives an empty list, not an error.
QList<QSslCertificate> Chain(const std::string& file) {
    return QSslCertificate::fromPath(QString::fromStdString(file), QSsl::Pem);
}

class TlsVerify : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This function runs once for TlsVerify and again for TlsNames, which inherits it. The
        // null test keeps the first set of CAs, the one the process-wide trust store was built
        // from.
        if (g_ca != nullptr || TestCertificates::Binary().empty()) return;
        g_ca = new Authorities;
        g_ca->made = g_ca->file.Create(&g_ca->why) && g_ca->folder.Create(&g_ca->why) &&
                     g_ca->stranger.Create(&g_ca->why);
        if (!g_ca->made) return;
        // The folder as OpenSSL looks it up: <subject hash>.0 links.
        const QString folderCa = QString::fromStdString(g_ca->folder.CaFile());
        const QString copy =
            QString::fromStdString((g_ca->hashed.Path() / "folder-ca.pem").string());
        // The rehash command works on the certificates it finds in a folder, so the CA is copied
        // there before it runs.
        QFile::copy(folderCa, copy);
        QProcess rehash;
        rehash.start(
            QString::fromStdString(TestCertificates::Binary()),
            {QStringLiteral("rehash"), QString::fromStdString(g_ca->hashed.Path().string())});
        // A command that does not start or does not end within ten seconds makes the first operand
        // false, so the exit code is read only from a finished process.
        g_ca->made = rehash.waitForFinished(10000) && rehash.exitCode() == 0;
        if (!g_ca->made)
            g_ca->why = "openssl rehash failed: " + rehash.readAllStandardError().toStdString();
        // Stored in g_ca and not in a local, so the guards outlive this function and still hold
        // for the suite that runs next.
        g_ca->trustFile =
            std::make_unique<TestSupport::EnvGuard>("SSL_CERT_FILE", g_ca->file.CaFile());
        // SSL_CERT_DIR is a list separated by colons. The first folder does not exist, so the test
        // with the folder CA also shows that such an entry does not stop the search.
        g_ca->trustFolder = std::make_unique<TestSupport::EnvGuard>(
            "SSL_CERT_DIR", "/nonexistent/ombrel:" + g_ca->hashed.Path().string());
    }
    void SetUp() override {
        // Must come before the next check: without openssl g_ca is null.
        if (TestCertificates::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "openssl is not installed";
        ASSERT_TRUE(g_ca->made) << g_ca->why;
    }

    // A certificate of the file CA for these names.
    static std::string Issued(const std::string& name, const std::string& cn,
                              const std::string& sans) {
        std::string why;
        const std::string file = g_ca->file.Issue(name, cn, sans, &why);
        // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and cannot be
        // used in a function that returns a string. On failure the caller gets an empty path and
        // goes on.
        EXPECT_FALSE(file.empty()) << why;
        return file;
    }
};

// One row of the name table: what the certificate says, which host is asked for, and the expected
// verdict.
struct NameCase {
    // Serves twice, as the name given to Issue and as the suffix of the test's name, so it has to
    // be unique and made of letters and digits.
    const char* name;
    const char* commonName;
    const char* altNames;  // empty: none
    const char* host;
    const char* refusal;  // nullptr: accepted; else a piece of the reason
};

// Inherits the CA setup and adds the table row as parameter.
class TlsNames : public TlsVerify, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TlsNames, FollowRfc6125) {
    const NameCase& c = GetParam();
    // The issuer is the trusted file CA, so issuer trust gives no cause for refusal and the
    // verdict turns on the names.
    const std::string cert = Issued(c.name, c.commonName, c.altNames);
    const auto verdict = TlsVerification::Verify(Chain(cert), c.host);
    if (c.refusal == nullptr) {
        EXPECT_TRUE(verdict.accepted) << verdict.reasons;
        EXPECT_THAT(verdict.reasons, IsEmpty());
    } else {
        EXPECT_FALSE(verdict.accepted);
        EXPECT_THAT(verdict.reasons, HasSubstr(c.refusal));
    }
    // The fingerprint is expected for refused certificates as well as accepted ones. No pin is
    // passed, so pinned must stay false in both cases.
    EXPECT_EQ(verdict.sha256, TestCertificates::Sha256(cert));
    EXPECT_FALSE(verdict.pinned);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TlsNames,
    ::testing::Values(
        // The common name counts only without DNS names.
        NameCase{"CommonNameOnly", "mail.example.test", "", "mail.example.test", nullptr},
        NameCase{"CommonNameAnyCase", "mail.example.test", "", "MAIL.Example.test", nullptr},
        NameCase{"CommonNameBesideOtherDnsNames", "mail.example.test", "DNS:other.example.test",
                 "mail.example.test",
                 "it is issued for other.example.test, not for mail.example.test"},
        NameCase{"DnsNameBesideAnotherCommonName", "other.example.test", "DNS:mail.example.test",
                 "mail.example.test", nullptr},
        NameCase{"CommonNameBesideOnlyAnAddress", "mail.example.test", "IP:10.1.2.3",
                 "mail.example.test", nullptr},
        // A wildcard stands for the whole leftmost label, one label only.
        NameCase{"WildcardLeftmostLabel", "w", "DNS:*.example.test", "mail.example.test", nullptr},
        NameCase{"WildcardIsOneLabel", "w", "DNS:*.example.test", "a.mail.example.test",
                 "it is issued for *.example.test, not for a.mail.example.test"},
        NameCase{"WildcardNeedsALabel", "w", "DNS:*.example.test", "example.test",
                 "not for example.test"},
        NameCase{"WildcardInsideALabel", "w", "DNS:m*.example.test", "mail.example.test",
                 "not for mail.example.test"},
        NameCase{"WildcardBelowTheTop", "w", "DNS:mail.*.test", "mail.example.test",
                 "not for mail.example.test"},
        NameCase{"WildcardForATopLevelDomain", "w", "DNS:*.test", "example.test",
                 "not for example.test"},
        // An address only against an address entry.
        NameCase{"AddressEntry", "x", "IP:127.0.0.1", "127.0.0.1", nullptr},
        NameCase{"AddressWrittenAsADnsName", "x", "DNS:127.0.0.1", "127.0.0.1",
                 "it names 127.0.0.1 only as a name, not as an IP address"},
        NameCase{"AddressAsTheCommonName", "127.0.0.1", "", "127.0.0.1",
                 "it names 127.0.0.1 only as a name, not as an IP address"},
        NameCase{"OtherAddress", "x", "IP:10.0.0.1,DNS:localhost", "127.0.0.1",
                 "it is issued for 10.0.0.1, not for 127.0.0.1"},
        NameCase{"Ipv6AddressEntry", "x", "IP:::1", "::1", nullptr},
        NameCase{"NameHostAgainstAnAddressEntry", "x", "IP:127.0.0.1", "localhost",
                 "it is issued for x, not for localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsVerify, TheEnvironmentsFileAndHashedFolderAreTrustedAndNothingElse) {
    std::string why;
    const std::string viaFolder = g_ca->folder.Issue("folder", "localhost", "DNS:localhost", &why);
    ASSERT_FALSE(viaFolder.empty()) << why;
    // Issued for the very host that is verified, so the unknown issuer is the one reason left and
    // the text can be compared in full.
    const std::string stranger =
        g_ca->stranger.Issue("stranger", "localhost", "DNS:localhost", &why);
    ASSERT_FALSE(stranger.empty()) << why;

    EXPECT_TRUE(TlsVerification::Verify(Chain(g_ca->file.ServerCert()), "localhost").accepted);
    const auto folder = TlsVerification::Verify(Chain(viaFolder), "localhost");
    EXPECT_TRUE(folder.accepted) << folder.reasons;
    const auto refused = TlsVerification::Verify(Chain(stranger), "localhost");
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.reasons,
              "it is not trusted (its issuer \"Ombrel Stranger CA\" is not in the trust store)");
}

TEST_F(TlsVerify, EveryReasonIsGivenAtOnce) {
    // The host is chosen to differ from the certificate's localhost, so that date and name both
    // fail. The reasons are joined with a semicolon, the date first.
    const auto expired = TlsVerification::Verify(Chain(g_ca->file.ExpiredCert()), "mail.test");
    EXPECT_FALSE(expired.accepted);
    EXPECT_EQ(expired.reasons,
              "it expired on 2020-02-01; it is issued for localhost, not for "
              "mail.test");
    const auto self = TlsVerification::Verify(Chain(g_ca->file.SelfSignedCert()), "localhost");
    EXPECT_FALSE(self.accepted);
    EXPECT_EQ(self.reasons, "it is self-signed and not trusted");
    // A peer without a certificate is refused, and with nothing to hash the fingerprint stays
    // empty.
    const auto none = TlsVerification::Verify({}, "localhost");
    EXPECT_FALSE(none.accepted);
    EXPECT_THAT(none.sha256, IsEmpty());
}

TEST_F(TlsVerify, APinDecidesAloneWhateverTheNamesIssuerAndDates) {
    // Without a pin these would fail for different causes: the name, the date, and an issuer
    // outside the trust store.
    for (const std::string& cert :
         {g_ca->file.WrongNameCert(), g_ca->file.ExpiredCert(), g_ca->stranger.SelfSignedCert()}) {
        const std::string pin = TestCertificates::Sha256(cert);
        const auto verdict = TlsVerification::Verify(Chain(cert), "127.0.0.1", pin);
        EXPECT_TRUE(verdict.accepted) << cert;
        EXPECT_TRUE(verdict.pinned) << cert;
        // In the colon form the account editor shows, lower case too.
        std::string colons;
        // Takes two hex digits at a time and puts a colon before each pair but the first, so AB12
        // becomes ab:12. Verify has to match this form to the same certificate as the plain one.
        for (std::size_t i = 0; i < pin.size(); i += 2)
            colons +=
                (i ? ":" : "") + QString::fromStdString(pin.substr(i, 2)).toLower().toStdString();
        EXPECT_TRUE(TlsVerification::Verify(Chain(cert), "127.0.0.1", colons).accepted) << colons;
    }
    // A certificate the store and names accept is still refused when another one is pinned.
    const auto other =
        TlsVerification::Verify(Chain(g_ca->file.ServerCert()), "localhost",
                                TestCertificates::Sha256(g_ca->file.SelfSignedCert()));
    // The reasons stay empty because the ordinary checks found nothing wrong; the mismatch with
    // the pin alone refuses. The fingerprint is that of the certificate presented, not of the pin.
    EXPECT_FALSE(other.accepted);
    EXPECT_FALSE(other.pinned);
    EXPECT_THAT(other.reasons, IsEmpty());
    EXPECT_EQ(other.sha256, TestCertificates::Sha256(g_ca->file.ServerCert()));
}

// An HTTPS server on loopback that answers every request with "ok" and
// keeps what it received once encrypted.
class HttpsServer final : public QTcpServer {
public:
    HttpsServer(const std::string& cert, const std::string& key) {
        // Takes the first certificate of the file; value(0) gives a null certificate when the list
        // is empty.
        m_cert = Chain(cert).value(0);
        QFile file(QString::fromStdString(key));
        file.open(QIODevice::ReadOnly);
        // The key is parsed as an elliptic curve key; a key of another kind would load as a null
        // key.
        m_key = QSslKey(file.readAll(), QSsl::Ec);
        listen(QHostAddress::LocalHost);
    }
    QByteArray received;
    // Counts accepted connections, and closed those that have ended; Request compares the two to
    // know when the server has seen the end of the exchange.
    int connections = 0;
    int closed = 0;

protected:
    // Replaces the default handling, which would wrap the descriptor in a plain QTcpSocket and
    // queue it as pending. Here it goes to a QSslSocket owned by the server.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        ++connections;
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_cert);
        socket->setPrivateKey(m_key);
        connect(socket, &QSslSocket::disconnected, this, [this] { ++closed; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket] {
            // Once encryption has started, readAll returns decrypted data, so handshake bytes do
            // not count and an aborted handshake leaves received empty.
            received += socket->readAll();
            // A request may come in pieces, so the answer waits for the blank line that ends the
            // headers, looked for in all that has been collected so far. The reply asks for the
            // connection to be closed, which lets the closed counter catch up.
            if (received.contains("\r\n\r\n"))
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        });
        // Comes last: the handshake needs the certificate and key set above.
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_cert;
    QSslKey m_key;
};

// One request to the server as `host`; the reply's refusal, error and body.
struct Outcome {
    // Empty when the certificate was not refused, which tells a refusal apart from other network
    // errors.
    std::string refusal;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Posts a form with a recognisable body and runs a local loop until the reply finishes or ten
// seconds pass. Preparing changes the request and so precedes the post; guarding needs the reply
// and so follows it, before the loop can deliver any of its signals.
Outcome Request(HttpsServer& server, const std::string& host) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("https://%1:%2/token")
                                     .arg(QString::fromStdString(host))
                                     .arg(server.serverPort())));
    TlsVerification::PrepareRequest(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = manager.post(request, QByteArray("code=secret-code"));
    TlsVerification::GuardReply(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Everything is copied out before the reply is deleted. An aborted reply is closed and cannot
    // be read, so its body is left empty.
    Outcome outcome{TlsVerification::RefusalOf(reply), reply->error(),
                    reply->isOpen() ? reply->readAll() : QByteArray()};
    delete reply;
    // Until the server has seen the connection close: whatever the client
    // would still have sent has arrived by then.
    QElapsedTimer waited;
    waited.start();
    // The manager is still alive here, so a connection it holds can go on and finish. The five
    // seconds keep a connection that stays open from hanging the test.
    while (server.closed < server.connections && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return outcome;
}

TEST_F(TlsVerify, AnHttpsRequestGoesOutOnlyToAVerifiedPeer) {
    HttpsServer good(g_ca->file.ServerCert(), g_ca->file.ServerKey());
    ASSERT_TRUE(good.isListening());
    const Outcome ok = Request(good, "localhost");
    EXPECT_THAT(ok.refusal, IsEmpty());
    EXPECT_EQ(ok.error, QNetworkReply::NoError);
    EXPECT_EQ(ok.body, "ok");
    EXPECT_THAT(good.received.toStdString(), HasSubstr("code=secret-code"));

    // Uses the same key and CA as the good server, so the name is the difference that leads to the
    // refusal.
    HttpsServer wrong(g_ca->file.WrongNameCert(), g_ca->file.ServerKey());
    const Outcome refused = Request(wrong, "localhost");
    EXPECT_EQ(
        refused.refusal,
        "The certificate of localhost was refused: it is issued for mail.other.example, not "
        "for localhost. Its SHA-256 fingerprint is " +
            [] {
                // Builds the fingerprint as the message shows it, in colon-separated pairs with
                // the letter case unchanged.
                const std::string hex = TestCertificates::Sha256(g_ca->file.WrongNameCert());
                std::string colons;
                for (std::size_t i = 0; i < hex.size(); i += 2)
                    colons += (i ? ":" : "") + hex.substr(i, 2);
                return colons;
            }());
    // This is the error Qt sets when a reply is aborted, so the request was stopped on the
    // client's side.
    EXPECT_EQ(refused.error, QNetworkReply::OperationCanceledError);
    // Shows that the client did connect, so the empty received below means that the request was
    // held back and not that the server was never reached. It also rules out a second attempt
    // after the refusal.
    EXPECT_EQ(wrong.connections, 1);
    EXPECT_THAT(wrong.received.toStdString(), IsEmpty()) << "no byte of the request left";
}

}  // namespace
