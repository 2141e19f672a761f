// A system without a working TLS backend: a secured account gets a clear
// error and nothing is sent, in the clear or otherwise. Qt's certificate-only
// backend stands in for a missing OpenSSL (it handles certificates, no TLS).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/AccountSecurity.h"
#include "mailcheck/CMailCheck.h"
#include "app/check/CheckPlatform.h"
#include "platform/core/QtSocketControl.h"
#include "support/EngineCheck.h"
#include "support/Peers.h"

namespace {

class NoTlsBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QSslSocket::setActiveBackend(QStringLiteral("cert-only")); }

    void SetUp() override {
        if (QSslSocket::activeBackend() != QStringLiteral("cert-only") ||
            QSslSocket::supportsSsl()) {
            OMBREL_SKIP_MISSING_PEER() << "Qt's certificate-only backend is not available here";
        }
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                peer->write("+OK ready\r\n");
                // Every command is answered +OK (STAT with one message).
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] {
                    const QByteArray data = peer->readAll();
                    received += data;
                    for (const QByteArray& line : data.split('\n')) {
                        if (line.isEmpty()) continue;
                        peer->write(line.startsWith("STAT") ? "+OK 1 1\r\n" : "+OK\r\n");
                    }
                });
            }
        });
    }

    std::vector<std::string> Check(SecurityMode security) {
        TestSupport::EngineCheck check;
        check.serverType = ServerKind::POP3;
        check.port = server.serverPort();
        check.user = "bob";
        check.password = "secret";
        check.security = security;
        return TestSupport::RunCheck(socket, check);
    }

    CheckPlatform platform;
    PlatformGuard guard{platform};
    QTcpServer server;
    QByteArray received;
    QtSocketControl socket;
};

TEST_F(NoTlsBackend, ASecuredAccountGetsAClearErrorAndNothingIsSent) {
    using ::testing::ElementsAre;
    using ::testing::StartsWith;
    const std::string unavailable =
        "E12001 Secure connections are not available: Qt's TLS backend (OpenSSL) is not "
        "installed";
    EXPECT_THAT(Check(SecurityMode::Tls), ElementsAre("S1 Connecting", StartsWith(unavailable)));
    EXPECT_THAT(Check(SecurityMode::StartTls),
                ElementsAre("S1 Connecting", "S2 Securing Connection", StartsWith(unavailable)));
    EXPECT_EQ(received.toStdString(), "STLS\r\n");
    // A check in the clear needs no TLS backend: it succeeds.
    received.clear();
    EXPECT_EQ(Check(SecurityMode::None).back(), "S99 Success");
    EXPECT_EQ(received.toStdString(), "USER bob\r\nPASS secret\r\nSTAT\r\n");
}

}  // namespace
