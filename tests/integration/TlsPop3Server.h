#pragma once

// clang-format off
#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
// clang-format on

#include <string>

namespace TestSupport {

// A small POP3 server of the tests' own on 127.0.0.1, for the secured cases
// Dovecot cannot play: any certificate (self-signed, other names, expired), a
// refused STLS, a close in the middle of the handshake. It answers USER and
// PASS with +OK and STAT with three messages. Runs on the test's event loop.
class TlsPop3Server final : public QTcpServer {
    Q_OBJECT

public:
    enum class Mode {
        ImplicitTls,       // TLS from the first byte, then the greeting
        Stls,              // greeting in the clear; STLS upgrades
        RefuseStls,        // greeting in the clear; STLS is answered -ERR
        CloseInHandshake,  // TLS expected: closes once the client's hello arrives
    };

    TlsPop3Server(Mode mode, const std::string& certFile, const std::string& keyFile);

    bool Start();
    int Port() const { return serverPort(); }
    int Connections() const { return m_connections; }
    // What the clients sent before any handshake began, and after it.
    const QByteArray& ClearBytes() const { return m_clear; }
    const QByteArray& EncryptedBytes() const { return m_encrypted; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Mode m_mode;
    QSslCertificate m_cert;
    QSslKey m_key;
    int m_connections = 0;
    QByteArray m_clear;
    QByteArray m_encrypted;
};

}  // namespace TestSupport
