/*
 * Runs one TCP connection over a QTcpSocket and reports to its owner through events raised from
 * the event loop, not from inside the call that caused them. Socket signals land in the On...
 * slots, which fill m_received or append to m_queue; DeliverOne then raises one queued event per
 * turn, in order. State combines m_state with m_peerClosed, so a closed peer shows only once the
 * held bytes are read. Connect and Close both go through DropConnection, which empties the queue,
 * so events of an old connection are not raised for a new one.
 */
#include "platform/QtSocketControl.h"

#include <QHostAddress>
#include <QMetaObject>
#include <algorithm>

#include "core/CodePage.h"

namespace {

// Bytes held for the checker at most; beyond that the rest waits in the
// kernel, so a server that never stops sending cannot fill the memory.
constexpr std::size_t MaxHeldBytes = 1024 * 1024;

constexpr std::int16_t WsaAccess = 10013;
constexpr std::int16_t WsaFamilyNotSupported = 10047;
constexpr std::int16_t WsaAddressInUse = 10048;
constexpr std::int16_t WsaAddressNotAvailable = 10049;
constexpr std::int16_t WsaNetworkUnreachable = 10051;
constexpr std::int16_t WsaConnectionAborted = 10053;
constexpr std::int16_t WsaNoBufferSpace = 10055;
constexpr std::int16_t WsaNotConnected = 10057;
constexpr std::int16_t WsaTimedOut = 10060;
constexpr std::int16_t WsaConnectionRefused = 10061;
constexpr std::int16_t WsaHostNotFound = 11001;

}  // namespace

QtSocketControl::QtSocketControl(QObject* parent) : QObject(parent) {}

QtSocketControl::~QtSocketControl() { DropConnection(); }

void QtSocketControl::AddRedirect(const std::string& host, std::int32_t port,
                                  const std::string& toHost, std::int32_t toPort) {
    m_redirects[{host, port}] = {toHost, toPort};
}

void QtSocketControl::ClearRedirects() { m_redirects.clear(); }

// An unknown number gives an empty text, so an error without an entry here needs its own
// description in QueueError.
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

// While connected this is the port the system really assigned, which matters when m_localPort is
// 0; otherwise it is the requested one.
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

// Leaves m_state alone, so callers set it afterwards. m_deliveryScheduled also stays: a DeliverOne
// already posted is not recalled, and it will find the queue empty or deliver the next
// connection's first event.
void QtSocketControl::DropConnection() {
    m_queue.clear();
    m_dataQueued = false;
    m_received.clear();
    m_peerClosed = false;
    if (m_socket) {
        QTcpSocket* old = m_socket;
        m_socket = nullptr;
        // Nothing of the old connection may reach us any more.
        QObject::disconnect(old, nullptr, this, nullptr);
        old->abort();
        // Deleted from the event loop, in case a call into the socket is still on the stack. In
        // our destructor the socket is still a child, so ~QObject deletes it.
        old->deleteLater();
    }
}

void QtSocketControl::StartTls() {
    // Until the TLS layer is in, a secured connection is refused outright:
    // never a check in the clear.
    m_received.clear();
    m_state = SocketError;
    QueueError(SocketTlsUnavailable, "Secure connections are not available in this build");
}

void QtSocketControl::Connect() {
    DropConnection();
    if (m_tlsOnConnect) {
        m_state = SocketError;
        QueueError(SocketTlsUnavailable, "Secure connections are not available in this build");
        return;
    }
    std::string host = m_remoteHost;
    std::int32_t port = m_remotePort;
    // Looked up once: the target of a redirect is not looked up again, and m_remoteHost and
    // m_remotePort keep the requested values.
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
    // Checked before the cast to quint16 below; 0 passes and means the system picks the port,
    // since bind is then skipped.
    if (m_localPort < 0 || m_localPort > 65535) {
        m_state = SocketError;
        QueueError(WsaAddressNotAvailable,
                   "Local port " + std::to_string(m_localPort) + " is out of range (0 to 65535)");
        return;
    }

    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &QtSocketControl::OnConnected);
    connect(socket, &QTcpSocket::readyRead, this, &QtSocketControl::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QtSocketControl::OnDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &QtSocketControl::OnErrorOccurred);
    // By default QTcpSocket buffers without limit; with this cap it stops reading when 64 KiB
    // wait, so a full m_received really holds the sender back.
    socket->setReadBufferSize(64 * 1024);
    if (m_localPort != 0) socket->bind(QHostAddress::Any, static_cast<quint16>(m_localPort));
    m_state = SocketConnecting;
    socket->connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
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
    const std::string bytes = CodePage::ToAnsi(text);
    m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string QtSocketControl::GetData() { return GetData(m_received.size()); }

// maxBytes counts received bytes before FromAnsi converts them, not characters of the result. With
// 1000 bytes held, GetData(300) takes 300 and leaves 700 for the next call; asking for more than
// is held gives all of it.
std::string QtSocketControl::GetData(std::size_t maxBytes) {
    const std::size_t n = std::min(maxBytes, m_received.size());
    std::string bytes = m_received.substr(0, n);
    m_received.erase(0, n);
    PullReceived();  // room again for what waits in the kernel
    return CodePage::FromAnsi(bytes);
}

std::string QtSocketControl::PeekData() const { return CodePage::FromAnsi(m_received); }

// Moves bytes from the socket into m_received up to MaxHeldBytes and queues at most one Data event
// for all of them. Bytes a partial GetData leaves behind bring no new event by themselves; only
// newly read ones do.
void QtSocketControl::PullReceived() {
    if (!m_socket) return;
    const std::size_t before = m_received.size();
    while (m_received.size() < MaxHeldBytes && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk =
            m_socket->read(static_cast<qint64>(MaxHeldBytes - m_received.size()));
        // A failed read gives an empty chunk while bytesAvailable may stay above 0; without this
        // the loop might not end.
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
    // One DeliverOne is posted at a time. During a delivery nothing is posted, as DeliverOne calls
    // this again when its handler returns.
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
    // The new state takes hold just before the handler runs, so the handler sees the state that
    // belongs to its event; a negative value leaves m_state alone.
    if (event.stateOnDelivery >= 0) m_state = event.stateOnDelivery;
    switch (event.kind) {
        case Kind::Connect:
            ConnectEvent.Raise();
            break;
        case Kind::Data:
            // Cleared before the handler runs, so bytes that come in during it, or that its
            // GetData pulls from the socket, queue a fresh event.
            m_dataQueued = false;
            // The handler of an earlier event may have read everything already; then there is
            // nothing to announce. The count is of all bytes held, not of the last chunk.
            if (!m_received.empty())
                DataArrival.Raise(static_cast<std::int32_t>(m_received.size()));
            break;
        case Kind::Error:
            ErrorEvent.Raise(event.number, event.description);
            break;
    }
    m_delivering = false;
    ScheduleDelivery();
}

void QtSocketControl::OnConnected() {
    m_state = SocketConnected;
    Enqueue({Kind::Connect, 0, {}});
}

void QtSocketControl::OnReadyRead() { PullReceived(); }

void QtSocketControl::OnDisconnected() {
    // The peer closed its side: what it sent before stays readable. Not an error.
    PullReceived();
    m_peerClosed = true;
}

void QtSocketControl::OnErrorOccurred(QAbstractSocket::SocketError error) {
    std::int16_t number = WsaConnectionAborted;
    switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            // A close (or reset) by the peer is no error of ours; the caller's
            // time-out covers a server that said nothing.
            PullReceived();
            // Qt reports this error before it emits disconnected, so OnDisconnected repeats these
            // two steps; the second pass changes nothing.
            m_peerClosed = true;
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
