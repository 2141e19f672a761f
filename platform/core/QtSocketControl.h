#pragma once

// clang-format off
// First: core/Event.h names a member "slots", which Qt's keyword macro would eat.
#include "mailcheck/SocketControl.h"
// clang-format on

#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

// The socket control on QTcpSocket. Every event goes through a queue of our
// own and is raised from the Qt event loop, one per turn of the loop, never
// from inside a call made on the socket and never nested in another event's
// handler (a handler that processes events does not receive the next one).
// Close and Connect drop whatever was queued for the connection before.
// Errors carry the Winsock numbers and descriptions the rows show.
//
// Secured connections (QSslSocket, TLS 1.2 at least) are judged by
// TlsVerification once the handshake is done and before the checker hears of
// the connection: the certificate must chain to the trust store (the
// system's, or SSL_CERT_FILE and SSL_CERT_DIR), name the host as the account
// writes it (name or IP address, RFC 6125) and be within its dates; a pinned
// fingerprint decides alone instead. A failure is an ErrorEvent with a SocketTlsError number and a
// text that says what is wrong and gives the fingerprint; a handshake that
// gets no answer ends after HandshakeTimeoutMs.
class QtSocketControl final : public QObject, public SocketControl {
    Q_OBJECT

public:
    explicit QtSocketControl(QObject* parent = nullptr);
    ~QtSocketControl() override;

    // For tests: a Connect to host:port goes to toHost:toPort instead (the
    // Hotmail checker's fixed port 80 reaching a server on loopback).
    void AddRedirect(const std::string& host, std::int32_t port, const std::string& toHost,
                     std::int32_t toPort);
    void ClearRedirects();

    // How long a TLS handshake may go unanswered before the peer counts as
    // not speaking TLS.
    static constexpr int DefaultHandshakeTimeoutMs = 10000;
    void SetHandshakeTimeoutMs(int ms) { m_handshakeTimeoutMs = ms; }

    // The Winsock description of an error number (empty for one we never raise).
    static std::string ErrorDescription(std::int16_t number);

    std::string RemoteHost() const override { return m_remoteHost; }
    void SetRemoteHost(const std::string& host) override { m_remoteHost = host; }
    std::int32_t RemotePort() const override { return m_remotePort; }
    void SetRemotePort(std::int32_t port) override { m_remotePort = port; }
    std::int32_t LocalPort() const override;
    void SetLocalPort(std::int32_t port) override { m_localPort = port; }
    std::int32_t State() const override;
    void Connect() override;
    void Close() override;
    void SendData(const std::string& text) override;
    std::string GetData() override;
    std::string GetData(std::size_t maxBytes) override;
    std::string PeekData() const override;
    bool TlsOnConnect() const override { return m_tlsOnConnect; }
    void SetTlsOnConnect(bool on) override { m_tlsOnConnect = on; }
    std::string PinnedCertificate() const override { return m_pinned; }
    void SetPinnedCertificate(const std::string& sha256Hex) override { m_pinned = sha256Hex; }
    void StartTls() override;
    bool IsEncrypted() const override;
    std::string PeerCertificateSha256() const override { return m_peerSha256; }

private:
    enum class Kind { Connect, Data, Error, Securing, Secure, Close };
    struct Queued {
        Kind kind;
        std::int16_t number = 0;
        std::string description;
        // State taken when the event is raised (-1: unchanged), so that data
        // queued before a failure is still read while connected.
        std::int32_t stateOnDelivery = -1;
    };

    // Ends the connection: what was sent still leaves, unread data is dropped.
    void DropConnection();
    // How a connection is let go: at once (a failed or handed-over one), or
    // after what was written has left, without waiting for an answer.
    enum class Release { Abort, LetSentLeave };
    // How long a closed connection may take to hand its last bytes over.
    static constexpr int CloseLingerMs = 2000;
    // Lets the Qt socket go; nothing it still raises reaches us.
    void ReleaseSocket(Release how = Release::Abort);
    // Hooks a new connection's socket up to this control.
    void Attach(QTcpSocket* socket);
    // A TLS socket that takes over the plain socket's connection; null when
    // it cannot (the plain socket is left as it was).
    QSslSocket* TakeOverForTls();
    void Enqueue(Queued event);
    void QueueError(std::int16_t number, const std::string& description = std::string(),
                    std::int32_t stateOnDelivery = -1);
    void ScheduleDelivery();
    void DeliverOne();
    void PullReceived();

    void OnConnected();
    void OnReadyRead();
    void OnDisconnected();
    // The peer closed (or reset) the connection: what it sent first, then CloseEvent.
    void PeerClosed();
    void OnErrorOccurred(QAbstractSocket::SocketError error);
    void OnEncrypted();
    void ConfigureTls();
    void BeginHandshake();
    void HandshakeTimedOut();
    // Ends the connection with a TLS error (the peer is no longer listened to).
    void FailTls(std::int16_t number, const std::string& description);
    std::string FingerprintSentence() const;
    std::string m_remoteHost;
    std::int32_t m_remotePort = 0;
    std::int32_t m_localPort = 0;
    bool m_tlsOnConnect = false;
    std::string m_pinned;
    std::map<std::pair<std::string, std::int32_t>, std::pair<std::string, std::int32_t>>
        m_redirects;

    // A QSslSocket for TLS from the first byte, else a plain QTcpSocket until
    // TLS starts in place: a check in the clear never loads Qt's TLS backend
    // (its plugin and libssl, a large part of the terminal checker's memory)
    // nor reads the trust store.
    QPointer<QTcpSocket> m_socket;
    QSslSocket* Ssl() const { return qobject_cast<QSslSocket*>(m_socket.data()); }
    int m_handshakeTimeoutMs = DefaultHandshakeTimeoutMs;
    QTimer m_handshakeTimer;
    // TLS was asked for on this connection: nothing goes out unencrypted.
    bool m_tlsAsked = false;
    bool m_tlsInPlace = false;  // by StartTls, rather than from the first byte
    bool m_handshaking = false;
    bool m_encrypted = false;
    std::string m_pinForConnection;
    std::string m_peerSha256;
    std::int32_t m_state = SocketClosed;
    bool m_peerClosed = false;
    std::string m_received;  // wire bytes not yet taken

    std::deque<Queued> m_queue;
    bool m_dataQueued = false;
    bool m_deliveryScheduled = false;
    bool m_delivering = false;
};
