#include "platform/core/QtSocketControl.h"

#include <fcntl.h>
#include <unistd.h>

#include <QHostAddress>
#include <QMetaObject>
#include <QSslConfiguration>
#include <algorithm>
#include <string_view>

#include "core/AccountSecurity.h"
#include "core/CodePage.h"
#include "mailcheck/MMailCheck.h"
#include "platform/core/TlsVerification.h"

namespace {

// Bytes held for the checker at most; beyond that the rest waits in the
// kernel, so a server that never stops sending cannot fill the memory.
constexpr std::size_t MaxHeldBytes = 1024 * 1024;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// OpenSSL's words for a peer that answered something other than TLS.
bool SaysNotTls(const QString& reason) {
    for (const char* words : {"wrong version number", "unknown protocol", "packet length too long",
                              "http request", "record layer failure", "unexpected message"}) {
        if (reason.contains(QLatin1String(words), Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace

QtSocketControl::QtSocketControl(QObject* parent) : QObject(parent) {
    m_handshakeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, &QtSocketControl::HandshakeTimedOut);
}

QtSocketControl::~QtSocketControl() { DropConnection(); }

void QtSocketControl::AddRedirect(const std::string& host, std::int32_t port,
                                  const std::string& toHost, std::int32_t toPort) {
    m_redirects[{host, port}] = {toHost, toPort};
}

void QtSocketControl::ClearRedirects() { m_redirects.clear(); }

std::string QtSocketControl::ErrorDescription(std::int16_t number) {
    switch (number) {
        case WsaAccess:
            return "Permission denied";
        case WsaFamilyNotSupported:
            return "Address family is not supported";
        case WsaAddressInUse:
            return "Address in use";
        case WsaAddressNotAvailable:
            return "Address not available from the local machine";
        case WsaNetworkUnreachable:
            return "The network cannot be reached from this host at this time";
        case WsaConnectionAborted:
            return "Connection is aborted due to timeout or other failure";
        case WsaNoBufferSpace:
            return "No buffer space is available";
        case WsaNotConnected:
            return "Socket is not connected";
        case WsaTimedOut:
            return "Attempt to connect timed out";
        case WsaConnectionRefused:
            return "Connection is forcefully rejected";
        case WsaHostNotFound:
            return "Authoritative answer: Host not found";
        default:
            return std::string();
    }
}

std::int32_t QtSocketControl::LocalPort() const {
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return m_socket->localPort();
    return m_localPort;
}

std::int32_t QtSocketControl::State() const {
    // Data the peer sent before it closed is read while still connected.
    if (m_state == SocketConnected && m_peerClosed && m_received.empty()) return SocketClosing;
    return m_state;
}

void QtSocketControl::DropConnection() {
    // First, while the flags still tell an open encrypted connection from a handshake.
    ReleaseSocket(Release::LetSentLeave);
    m_queue.clear();
    m_dataQueued = false;
    m_received.clear();
    m_peerClosed = false;
    m_handshakeTimer.stop();
    m_tlsAsked = false;
    m_tlsInPlace = false;
    m_handshaking = false;
    m_encrypted = false;
}

void QtSocketControl::ReleaseSocket(Release how) {
    if (!m_socket) return;
    QTcpSocket* old = m_socket;
    m_socket = nullptr;
    // Nothing of the old connection may reach us any more.
    QObject::disconnect(old, nullptr, this, nullptr);
    const bool open = old->state() == QAbstractSocket::ConnectedState &&
                      (!m_tlsAsked || (m_encrypted && !m_handshaking));
    if (how == Release::Abort || !open) {
        old->abort();
        old->deleteLater();
        return;
    }
    // What the checker sent last (LOGOUT, QUIT) goes to the system now, so
    // that it leaves even when the program ends next; then the connection
    // closes in the background (TLS with its close alert). The peer's
    // answer is not awaited, and a peer that takes nothing more is dropped.
    old->flush();
    old->disconnectFromHost();
    if (old->state() == QAbstractSocket::UnconnectedState) {
        old->deleteLater();
        return;
    }
    connect(old, &QAbstractSocket::disconnected, old, &QObject::deleteLater);
    QTimer::singleShot(CloseLingerMs, old, [old] {
        old->abort();
        old->deleteLater();
    });
}

bool QtSocketControl::IsEncrypted() const {
    const QSslSocket* ssl = Ssl();
    return m_encrypted && m_state == SocketConnected && ssl != nullptr && ssl->isEncrypted();
}

namespace {
const char* const kTrustThisOne =
    ". To trust this certificate, open the account in the account editor and use \"cert\" "
    "beside Security";
const char* const kNoTlsBackend =
    "Secure connections are not available: Qt's TLS backend (OpenSSL) is not installed; "
    "nothing was sent";
}  // namespace

void QtSocketControl::StartTls() {
    // What came in the clear must not pass for an encrypted reply.
    m_received.clear();
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [](const Queued& q) { return q.kind == Kind::Data; }),
                  m_queue.end());
    m_dataQueued = false;
    if (!m_socket || m_state != SocketConnected || m_tlsAsked) {
        QueueError(WsaNotConnected, std::string(), SocketError);
        return;
    }
    m_socket->readAll();
    m_tlsAsked = true;
    m_tlsInPlace = true;
    m_pinForConnection = AccountSecurity::NormalizeFingerprint(m_pinned).value_or(m_pinned);
    m_peerSha256.clear();
    if (!QSslSocket::supportsSsl()) return FailTls(SocketTlsUnavailable, kNoTlsBackend);
    QSslSocket* ssl = Ssl();
    if (ssl == nullptr) ssl = TakeOverForTls();
    if (ssl == nullptr)
        return FailTls(SocketTlsHandshakeFailed,
                       "The connection could not be handed to TLS; nothing was sent");
    ConfigureTls();
    ssl->setPeerVerifyName(QString::fromStdString(m_remoteHost));
    BeginHandshake();
    ssl->startClientEncryption();
}

void QtSocketControl::ConfigureTls() {
    // Only for a connection that asks for TLS: a check in the clear does not
    // pay for reading the trust store.
    QSslSocket* ssl = Ssl();
    QSslConfiguration tls = ssl->sslConfiguration();
    TlsVerification::ApplyTlsRules(tls);
    ssl->setSslConfiguration(tls);
}

void QtSocketControl::BeginHandshake() {
    m_handshaking = true;
    m_handshakeTimer.start(m_handshakeTimeoutMs);
    Enqueue({Kind::Securing, 0, {}});
}

void QtSocketControl::FailTls(std::int16_t number, const std::string& description) {
    m_handshakeTimer.stop();
    m_handshaking = false;
    m_encrypted = false;
    ReleaseSocket();
    m_received.clear();
    m_state = SocketError;
    QueueError(number, description);
}

std::string QtSocketControl::FingerprintSentence() const {
    if (m_peerSha256.empty()) return {};
    return ". Its SHA-256 fingerprint is " + AccountSecurity::ColonFingerprint(m_peerSha256);
}

void QtSocketControl::HandshakeTimedOut() {
    if (!m_handshaking) return;
    FailTls(SocketTlsNotSpoken, "The server does not speak TLS on port " +
                                    std::to_string(m_remotePort) +
                                    ": it did not answer the TLS handshake within " +
                                    std::to_string(m_handshakeTimeoutMs / 1000) + " seconds");
}

void QtSocketControl::OnEncrypted() {
    QSslSocket* ssl = Ssl();
    if (ssl == nullptr) return;
    m_handshakeTimer.stop();
    m_handshaking = false;
    // Judged here, before the checker hears of the connection and so before
    // it can send a byte.
    const TlsVerification::Verdict verdict =
        TlsVerification::Verify(ssl->peerCertificateChain(), m_remoteHost, m_pinForConnection);
    m_peerSha256 = verdict.sha256;
    if (!verdict.accepted) {
        if (m_pinForConnection.empty()) {
            // The reasons name what the certificate says (its names may be
            // many and long): only they are cut in a row, the fingerprint and
            // the way out stand whole.
            return FailTls(SocketTlsCertificateRefused,
                           MMailCheck::WithOwnWords(
                               "The server's certificate was refused: " + verdict.reasons,
                               FingerprintSentence() + kTrustThisOne));
        }
        if (!verdict.reasons.empty()) {
            // With a pin, the one fact that counts is that this is another certificate.
            return FailTls(SocketTlsCertificateRefused,
                           MMailCheck::WithOwnWords(
                               "The server's certificate is not the one trusted for this "
                               "account (" +
                                   verdict.reasons + ")",
                               FingerprintSentence() + kTrustThisOne));
        }
        return FailTls(SocketTlsCertificateRefused,
                       MMailCheck::WithOwnWords(
                           "The server's certificate is not the one trusted for this account",
                           FingerprintSentence() +
                               ". To trust it instead, open the account in the account editor "
                               "and use \"cert\" beside Security"));
    }
    m_encrypted = true;
    m_state = SocketConnected;
    Enqueue({m_tlsInPlace ? Kind::Secure : Kind::Connect, 0, {}});
    PullReceived();  // anything that came with the end of the handshake
}

void QtSocketControl::Connect() {
    DropConnection();
    m_peerSha256.clear();
    m_pinForConnection = AccountSecurity::NormalizeFingerprint(m_pinned).value_or(m_pinned);
    if (m_tlsOnConnect && !QSslSocket::supportsSsl()) {
        m_state = SocketError;
        QueueError(SocketTlsUnavailable, kNoTlsBackend);
        return;
    }
    // A NUL would cut the name (the system would look up the part before it),
    // a line break has no place in one either.
    if (m_remoteHost.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        m_state = SocketError;
        QueueError(WsaHostNotFound, "The server name holds a line break or a NUL character");
        return;
    }
    std::string host = m_remoteHost;
    std::int32_t port = m_remotePort;
    if (auto it = m_redirects.find({host, port}); it != m_redirects.end()) {
        host = it->second.first;
        port = it->second.second;
    }
    // A port is 16 bits: cutting 70000 to 4464 would reach some other service.
    if (port < 0 || port > 65535) {
        m_state = SocketError;
        QueueError(WsaAddressNotAvailable,
                   "Port " + std::to_string(m_remotePort) + " is out of range (0 to 65535)");
        return;
    }
    if (m_localPort < 0 || m_localPort > 65535) {
        m_state = SocketError;
        QueueError(WsaAddressNotAvailable,
                   "Local port " + std::to_string(m_localPort) + " is out of range (0 to 65535)");
        return;
    }

    // In the clear a plain socket (see m_socket); STLS hands its connection
    // over to a TLS socket when it starts.
    QSslSocket* ssl = m_tlsOnConnect ? new QSslSocket(this) : nullptr;
    QTcpSocket* socket = ssl != nullptr ? ssl : new QTcpSocket(this);
    Attach(socket);
    if (m_localPort != 0) socket->bind(QHostAddress::Any, static_cast<quint16>(m_localPort));
    m_state = SocketConnecting;
    if (m_tlsOnConnect) {
        m_tlsAsked = true;
        ConfigureTls();
        // The names are checked against the host as the account writes it,
        // also when a test redirects the connection.
        ssl->connectToHostEncrypted(QString::fromStdString(host), static_cast<quint16>(port),
                                    QString::fromStdString(m_remoteHost));
    } else {
        socket->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    }
}

void QtSocketControl::Attach(QTcpSocket* socket) {
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &QtSocketControl::OnConnected);
    connect(socket, &QTcpSocket::readyRead, this, &QtSocketControl::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QtSocketControl::OnDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &QtSocketControl::OnErrorOccurred);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        connect(ssl, &QSslSocket::encrypted, this, &QtSocketControl::OnEncrypted);
    }
    socket->setReadBufferSize(64 * 1024);
}

QSslSocket* QtSocketControl::TakeOverForTls() {
    // The TLS socket gets a descriptor of its own for the same connection:
    // the plain socket closes only its own when it goes, which ends nothing
    // (the server says nothing after its answer to STLS, so nothing unread
    // is left behind in the plain socket either).
    const int descriptor =
        ::fcntl(static_cast<int>(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return nullptr;
    auto* ssl = new QSslSocket(this);
    if (!ssl->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState)) {
        ::close(descriptor);
        delete ssl;
        return nullptr;
    }
    ReleaseSocket();
    Attach(ssl);
    return ssl;
}

void QtSocketControl::Close() {
    DropConnection();
    m_state = SocketClosed;
}

void QtSocketControl::SendData(const std::string& text) {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        QueueError(WsaNotConnected);
        return;
    }
    // Never a byte in the clear once TLS was asked for on the connection.
    if (m_tlsAsked && !IsEncrypted()) {
        QueueError(WsaNotConnected, "The connection is not secured yet; nothing was sent");
        return;
    }
    const std::string bytes = CodePage::ToAnsi(text);
    m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string QtSocketControl::GetData() { return GetData(m_received.size()); }

std::string QtSocketControl::GetData(std::size_t maxBytes) {
    const std::size_t n = std::min(maxBytes, m_received.size());
    std::string bytes = m_received.substr(0, n);
    m_received.erase(0, n);
    PullReceived();  // room again for what waits in the kernel
    return CodePage::FromAnsi(bytes);
}

std::string QtSocketControl::PeekData() const { return CodePage::FromAnsi(m_received); }

void QtSocketControl::PullReceived() {
    if (!m_socket) return;
    const std::size_t before = m_received.size();
    while (m_received.size() < MaxHeldBytes && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk =
            m_socket->read(static_cast<qint64>(MaxHeldBytes - m_received.size()));
        if (chunk.isEmpty()) break;
        m_received.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }
    if (m_received.size() > before && !m_dataQueued) {
        m_dataQueued = true;
        Enqueue({Kind::Data, 0, {}});
    }
}

void QtSocketControl::Enqueue(Queued event) {
    m_queue.push_back(std::move(event));
    ScheduleDelivery();
}

void QtSocketControl::QueueError(std::int16_t number, const std::string& description,
                                 std::int32_t stateOnDelivery) {
    Enqueue({Kind::Error, number, description.empty() ? ErrorDescription(number) : description,
             stateOnDelivery});
}

void QtSocketControl::ScheduleDelivery() {
    if (m_deliveryScheduled || m_delivering || m_queue.empty()) return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &QtSocketControl::DeliverOne, Qt::QueuedConnection);
}

void QtSocketControl::DeliverOne() {
    m_deliveryScheduled = false;
    if (m_delivering || m_queue.empty()) return;
    Queued event = std::move(m_queue.front());
    m_queue.pop_front();
    m_delivering = true;
    if (event.stateOnDelivery >= 0) m_state = event.stateOnDelivery;
    switch (event.kind) {
        case Kind::Connect:
            ConnectEvent.Raise();
            break;
        case Kind::Data:
            m_dataQueued = false;
            if (!m_received.empty())
                DataArrival.Raise(static_cast<std::int32_t>(m_received.size()));
            break;
        case Kind::Error:
            ErrorEvent.Raise(event.number, event.description);
            break;
        case Kind::Securing:
            SecuringEvent.Raise();
            break;
        case Kind::Secure:
            SecureEvent.Raise();
            break;
        case Kind::Close:
            CloseEvent.Raise();
            break;
    }
    m_delivering = false;
    ScheduleDelivery();
}

void QtSocketControl::OnConnected() {
    // A connection that waits for hours (push) learns of a dead peer or path
    // from the system's keep-alive probes instead of never.
    if (m_socket) m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (m_tlsAsked && !m_tlsInPlace) {
        // Connected, not yet open: ConnectEvent waits for the handshake.
        BeginHandshake();
        return;
    }
    m_state = SocketConnected;
    Enqueue({Kind::Connect, 0, {}});
}

void QtSocketControl::OnReadyRead() {
    // During a handshake, nothing readable is the peer's reply to us.
    if (m_handshaking) return;
    PullReceived();
}

void QtSocketControl::OnDisconnected() {
    if (m_handshaking) {
        return FailTls(SocketTlsHandshakeFailed,
                       "The TLS handshake failed: the server closed the connection");
    }
    PeerClosed();
}

void QtSocketControl::PeerClosed() {
    // What it sent before stays readable and is raised first. Not an error:
    // the checker knows whether it still waited for an answer.
    PullReceived();
    if (m_peerClosed) return;
    m_peerClosed = true;
    Enqueue({Kind::Close, 0, {}});
}

void QtSocketControl::OnErrorOccurred(QAbstractSocket::SocketError error) {
    if (m_handshaking || (m_tlsAsked && !m_encrypted && m_socket &&
                          m_socket->state() == QAbstractSocket::ConnectedState)) {
        const QString reason = m_socket ? m_socket->errorString() : QString();
        if (error == QAbstractSocket::RemoteHostClosedError) {
            return FailTls(SocketTlsHandshakeFailed,
                           "The TLS handshake failed: the server closed the connection");
        }
        if (SaysNotTls(reason)) {
            return FailTls(SocketTlsNotSpoken, "The server does not speak TLS on port " +
                                                   std::to_string(m_remotePort) + " (" +
                                                   Utf8(reason) + ")");
        }
        if (error == QAbstractSocket::SslHandshakeFailedError ||
            error == QAbstractSocket::SslInternalError ||
            error == QAbstractSocket::SslInvalidUserDataError) {
            return FailTls(SocketTlsHandshakeFailed, "The TLS handshake failed: " + Utf8(reason));
        }
    }
    std::int16_t number = WsaConnectionAborted;
    switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            // The system reports a reset by the peer as a close, too.
            PeerClosed();
            return;
        case QAbstractSocket::ConnectionRefusedError:
            number = WsaConnectionRefused;
            break;
        case QAbstractSocket::HostNotFoundError:
            number = WsaHostNotFound;
            break;
        case QAbstractSocket::SocketAccessError:
            number = WsaAccess;
            break;
        case QAbstractSocket::SocketResourceError:
            number = WsaNoBufferSpace;
            break;
        case QAbstractSocket::SocketTimeoutError:
            number = WsaTimedOut;
            break;
        case QAbstractSocket::NetworkError:
            number = WsaNetworkUnreachable;
            break;
        case QAbstractSocket::AddressInUseError:
            number = WsaAddressInUse;
            break;
        case QAbstractSocket::SocketAddressNotAvailableError:
            number = WsaAddressNotAvailable;
            break;
        case QAbstractSocket::UnsupportedSocketOperationError:
            number = WsaFamilyNotSupported;
            break;
        default:
            number = WsaConnectionAborted;
            break;
    }
    // The state changes with the event, not before: data that came ahead of
    // the failure is raised first and must still read as connected (the
    // Hotmail checker refuses data on a socket that is not).
    PullReceived();
    QueueError(number, std::string(), SocketError);
}
