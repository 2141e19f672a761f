#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Event.h"

// Connection states, as State reports them.
enum SocketState : std::int32_t {
    SocketClosed = 0,
    SocketOpen = 1,
    SocketListening = 2,
    SocketConnectionPending = 3,
    SocketResolvingHost = 4,
    SocketHostResolved = 5,
    SocketConnecting = 6,
    SocketConnected = 7,
    SocketClosing = 8,
    SocketError = 9,
};

// Error numbers of a failed connection, as Winsock numbers them: a row shows
// the same number on every system.
enum SocketWsaError : std::int16_t {
    WsaAccess = 10013,
    WsaFamilyNotSupported = 10047,
    WsaAddressInUse = 10048,
    WsaAddressNotAvailable = 10049,
    WsaNetworkUnreachable = 10051,
    WsaConnectionAborted = 10053,
    WsaNoBufferSpace = 10055,
    WsaNotConnected = 10057,
    WsaTimedOut = 10060,
    WsaConnectionRefused = 10061,
    WsaHostNotFound = 11001,
};

// Error numbers of a secured connection, beside the Winsock ones. The
// description says in words what is wrong and, where the peer presented a
// certificate, gives its SHA-256 fingerprint.
enum SocketTlsError : std::int16_t {
    SocketTlsUnavailable = 12001,     // this system has no TLS support
    SocketTlsNotSpoken = 12002,       // the peer does not answer in TLS
    SocketTlsHandshakeFailed = 12003, // the handshake failed (the reason follows)
    SocketTlsCertificateRefused = 12004,  // not trusted, other names, expired, not the pinned one
};

// A TCP client socket that reports by events. The mail checkers drive it; the
// owner (the main window) lends it to one check at a time.
//
// Contract of every implementation:
// - Connect and Close return at once; outcomes arrive later as events, raised
//   on the user-interface thread while pending events are processed, one at a
//   time, never from inside a call made on the socket.
// - Close (harmless when closed) followed by Connect starts a new connection:
//   nothing still queued for the old one is raised afterwards.
// - Data that arrived before the peer closed its side is delivered while State
//   is still SocketConnected; State leaves SocketConnected only once it has
//   been taken. A close by the peer (a reset that the system reports as one
//   included) is not an ErrorEvent: CloseEvent follows once that data was
//   raised, and what the checker left in the socket can still be taken then.
// - Text crosses the wire as Windows-1252 bytes, one byte per character; the
//   program's side is UTF-8. Byte counts (DataArrival, GetData's limit) count
//   wire bytes, which equal the characters of the text handed out.
// - Security: with TlsOnConnect, Connect speaks TLS from the first byte and
//   ConnectEvent comes only once the connection is encrypted and its
//   certificate accepted; StartTls secures an open connection in place
//   (STLS, STARTTLS) and ends in SecureEvent. Either way SecuringEvent comes
//   first, when the handshake begins, and any failure is an ErrorEvent with a
//   SocketTlsError number. Nothing is ever sent in the clear once TLS was
//   asked for on a connection.
class SocketControl {
public:
    SocketControl() = default;
    SocketControl(const SocketControl&) = delete;
    SocketControl& operator=(const SocketControl&) = delete;
    virtual ~SocketControl() = default;

    // Host name or address of the next Connect.
    virtual std::string RemoteHost() const = 0;
    virtual void SetRemoteHost(const std::string& host) = 0;
    // Port of the next Connect. A value outside 0..65535 makes Connect raise ErrorEvent.
    virtual std::int32_t RemotePort() const = 0;
    virtual void SetRemotePort(std::int32_t port) = 0;
    // Local port to bind for the next Connect; 0 takes any free port. While
    // connected it reads as the port in use.
    virtual std::int32_t LocalPort() const = 0;
    virtual void SetLocalPort(std::int32_t port) = 0;
    // One of SocketState.
    virtual std::int32_t State() const = 0;

    // Opens a connection to RemoteHost:RemotePort; ConnectEvent or ErrorEvent follows.
    virtual void Connect() = 0;
    // Closes the connection and drops unread data; what was sent before
    // still leaves (the peer's answer is not awaited).
    virtual void Close() = 0;
    // Sends the text as Windows-1252 bytes.
    virtual void SendData(const std::string& text) = 0;
    // Takes all received data out of the socket.
    virtual std::string GetData() = 0;
    // Takes at most maxBytes bytes of received data; the rest stays.
    virtual std::string GetData(std::size_t maxBytes) = 0;
    // A copy of all received data, which stays in the socket.
    virtual std::string PeekData() const = 0;

    // Whether the next Connect speaks TLS from the first byte.
    virtual bool TlsOnConnect() const = 0;
    virtual void SetTlsOnConnect(bool on) = 0;
    // For the next connection: the SHA-256 fingerprint (64 hex digits) the
    // peer's certificate must have, whatever the trust store, names and dates
    // say; empty lets the trust store, the host name and the dates decide.
    virtual std::string PinnedCertificate() const = 0;
    virtual void SetPinnedCertificate(const std::string& sha256Hex) = 0;
    // Secures the open connection now; SecuringEvent, then SecureEvent or
    // ErrorEvent follows. Received data not yet taken is dropped (a reply
    // sent in the clear must not pass for one sent encrypted).
    virtual void StartTls() = 0;
    // The connection is open, encrypted, and its certificate was accepted.
    virtual bool IsEncrypted() const = 0;
    // The fingerprint (64 upper-case hex digits) of the certificate the peer
    // presented on the latest connection, accepted or not; empty when none.
    virtual std::string PeerCertificateSha256() const = 0;

    // The connection is open.
    Event<> ConnectEvent;
    // New data is waiting; the argument is the number of bytes waiting.
    Event<std::int32_t> DataArrival;
    // A socket failure: Winsock error number and description.
    Event<std::int16_t, const std::string&> ErrorEvent;
    // The TLS handshake has begun (after the TCP connection, or after StartTls).
    Event<> SecuringEvent;
    // StartTls succeeded: the connection is encrypted and its certificate accepted.
    Event<> SecureEvent;
    // The peer closed the connection; raised once per connection, after every
    // DataArrival of what it sent.
    Event<> CloseEvent;
};
