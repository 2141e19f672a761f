/*
 * Opens one connection, copies names, dates and digest out of the peer's certificate when the
 * handshake is done, and closes again. Fetch returns its result directly but runs a local event
 * loop meanwhile: the handlers of the socket and the timer fill the shared info and quit the loop.
 * With StartTls the readyRead handler first goes through the greeting and the upgrade command in
 * plain text, then starts the encryption.
 */
#include "platform/core/CertificateProbe.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include "core/AccountSecurity.h"
#include "platform/core/TlsVerification.h"

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Empty parts are left out, and several values of one kind are joined by a blank: the common name
// "mail" with the organization "Example" gives "mail, Example".
std::string NameOf(const QSslCertificate& cert, bool issuer) {
    const auto info = [&](QSslCertificate::SubjectInfo what) {
        const QStringList values = issuer ? cert.issuerInfo(what) : cert.subjectInfo(what);
        return values.isEmpty() ? QString() : values.join(QStringLiteral(" "));
    };
    QStringList parts;
    for (const auto what : {QSslCertificate::CommonName, QSslCertificate::Organization}) {
        const QString value = info(what);
        if (!value.isEmpty()) parts << value;
    }
    return parts.isEmpty() ? "(no name)" : Utf8(parts.join(QStringLiteral(", ")));
}

std::string When(const QDateTime& moment) {
    return Utf8(moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"))) + " UTC";
}

}  // namespace

namespace CertificateProbe {

CertificateInfo Fetch(const std::string& host, std::int32_t port, SecurityMode security,
                      int timeoutMs, Protocol protocol) {
    CertificateInfo info;
    if (!QSslSocket::supportsSsl()) {
        info.error = "Secure connections are not available: Qt's TLS backend (OpenSSL) is not "
                     "installed";
        return info;
    }
    if (security != SecurityMode::Tls && security != SecurityMode::StartTls) {
        info.error = "The account does not use a secure connection";
        return info;
    }
    // The port is cast to 16 bits when connecting, where 65536 would wrap to 0, so the range is
    // checked first.
    if (host.empty() || port <= 0 || port > 65535) {
        info.error = "The server or port is missing";
        return info;
    }

    QSslSocket socket;
    QSslConfiguration tls = socket.sslConfiguration();
    TlsVerification::ApplyTlsRules(tls);
    socket.setSslConfiguration(tls);

    // The loop is the context of the connections below and is destroyed before the socket, so no
    // handler that captured these locals runs while the socket is torn down.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        info.error = "The server did not complete a TLS handshake within " +
                     std::to_string(timeoutMs / 1000) + " seconds";
        loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        const QSslCertificate cert = socket.peerCertificate();
        info.fetched = !cert.isNull();
        info.subject = NameOf(cert, false);
        info.issuer = NameOf(cert, true);
        info.validFrom = When(cert.effectiveDate());
        info.validUntil = When(cert.expiryDate());
        info.sha256 = TlsVerification::Sha256Of(cert);
        // Only looking: the reasons are shown, nothing is sent.
        if (info.fetched) {
            const TlsVerification::Verdict verdict =
                TlsVerification::Verify(socket.peerCertificateChain(), host);
            if (!verdict.accepted) info.problems = "Refused by this system's checks: " + verdict.reasons;
        }
        if (!info.fetched) info.error = "The server presented no certificate";
        loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&] {
        // The first message names the cause, so a socket error that follows it does not replace
        // it.
        if (info.error.empty()) info.error = Utf8(socket.errorString());
        loop.quit();
    });
    // STLS: the greeting, then STLS and its +OK, in the clear; nothing else.
    QByteArray line;
    bool stlsSent = false;
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
        // Once encrypted, readyRead announces decrypted data, which this exchange has no use for.
        if (socket.isEncrypted()) return;
        // A reply may come in pieces, so the bytes are collected until a line end is there.
        line += socket.readAll();
        // IMAP: the greeting, then STARTTLS and its tagged OK; untagged lines
        // in between mean nothing here.
        while (protocol == Protocol::Imap && line.contains("\r\n")) {
            // With "* OK hi", "* x" and "a1 OK" as lines, the first sends STARTTLS, the second is
            // skipped and the third starts the handshake.
            const qsizetype end = line.indexOf("\r\n");
            const QByteArray one = line.left(end);
            line.remove(0, end + 2);
            if (!stlsSent) {
                if (!one.startsWith("* OK")) {
                    info.error = "The server refused the connection: " + one.trimmed().toStdString();
                    loop.quit();
                    return;
                }
                stlsSent = true;
                socket.write("a1 STARTTLS\r\n");
                continue;
            }
            if (one.startsWith("* ")) continue;
            if (!one.startsWith("a1 OK")) {
                info.error = "The server does not offer a secure connection (STARTTLS)";
                loop.quit();
                return;
            }
            line.clear();
            socket.startClientEncryption();
            return;
        }
        if (protocol == Protocol::Imap) return;
        if (!line.contains("\r\n")) return;
        // Both POP3 answers begin with "+", so stlsSent tells them apart: the first is the
        // greeting and sends STLS, the second accepts it and starts the encryption.
        const bool positive = line.startsWith('+');
        if (!positive) {
            info.error = stlsSent ? "The server does not offer a secure connection (STLS)"
                                  : "The server refused the connection: " +
                                        line.trimmed().toStdString();
            loop.quit();
            return;
        }
        line.clear();
        if (!stlsSent) {
            stlsSent = true;
            socket.write("STLS\r\n");
        } else {
            socket.startClientEncryption();
        }
    });

    // Started once, before connecting, so one limit covers the connection, the plain-text exchange
    // and the handshake together.
    limit.start(timeoutMs);
    if (security == SecurityMode::Tls) {
        socket.connectToHostEncrypted(QString::fromStdString(host), static_cast<quint16>(port));
    } else {
        // Here the handshake starts later, on an open connection; the name it is for is set
        // beforehand.
        socket.setPeerVerifyName(QString::fromStdString(host));
        socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    }
    loop.exec();
    socket.abort();
    // An error text can stand beside a certificate that was already taken; clearing it keeps the
    // two results exclusive.
    if (info.fetched) info.error.clear();
    return info;
}

}  // namespace CertificateProbe
