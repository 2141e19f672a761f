/*
 * Plays one POP3 server whose mode decides when TLS begins: at once, after STLS, or not at all.
 * Signals on the event loop drive each accepted socket, while the connection count and the
 * received bytes are summed over all connections.
 */
#include "TlsPop3Server.h"

#include <QFile>
#include <QSslSocket>
#include <memory>

namespace TestSupport {

namespace {

// An unreadable file gives empty bytes, so the certificate or key built from them is null and
// nothing fails until a handshake.
QByteArray ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

// The key must be an EC key in PEM form; one of another type loads as null.
TlsPop3Server::TlsPop3Server(Mode mode, const std::string& certFile, const std::string& keyFile)
    : m_mode(mode),
      m_cert(ReadAll(certFile), QSsl::Pem),
      m_key(ReadAll(keyFile), QSsl::Ec, QSsl::Pem) {}

// Port 0 lets the system pick a free port, so Port() means something only after this.
bool TlsPop3Server::Start() { return listen(QHostAddress::LocalHost, 0); }

void TlsPop3Server::incomingConnection(qintptr descriptor) {
    ++m_connections;
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_cert);
    socket->setPrivateKey(m_key);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    const Mode mode = m_mode;

    if (mode == Mode::CloseInHandshake) {
        // Encryption is never started in this mode, so the client's hello arrives as plain bytes
        // and counts as clear.
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            m_clear += socket->readAll();
            socket->abort();
            socket->deleteLater();
        });
        return;
    }
    connect(socket, &QSslSocket::encrypted, socket,
            [socket, mode] {
                if (mode == Mode::ImplicitTls) socket->write("+OK test server ready\r\n");
            });
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer, mode] {
        const QByteArray data = socket->readAll();
        (socket->isEncrypted() ? m_encrypted : m_clear) += data;
        *buffer += data;
        // One read may hold several commands or part of one; an unfinished line stays in the
        // buffer for the next read.
        for (;;) {
            const int end = buffer->indexOf("\r\n");
            if (end < 0) break;
            const QByteArray line = buffer->left(end);
            buffer->remove(0, end + 2);
            const QByteArray command = line.split(' ').first().toUpper();
            if (command == "STLS" && !socket->isEncrypted()) {
                if (mode == Mode::Stls) {
                    socket->write("+OK Begin TLS negotiation\r\n");
                    // The reply has to leave in the clear before the handshake starts, and
                    // anything sent along with STLS is dropped instead of being answered under
                    // TLS.
                    socket->flush();
                    buffer->clear();
                    socket->startServerEncryption();
                } else {
                    socket->write("-ERR STLS is not offered here\r\n");
                }
            } else if (command == "USER" || command == "PASS") {
                socket->write("+OK\r\n");
            } else if (command == "STAT") {
                socket->write("+OK 3 3000\r\n");
            } else {
                socket->write("-ERR unknown command\r\n");
            }
        }
    });
    if (mode == Mode::ImplicitTls) {
        socket->startServerEncryption();
    } else {
        socket->write("+OK test server ready\r\n");
    }
}

}  // namespace TestSupport
