#include "platform/desktop/InstanceActivation.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char kRequest[] = "show\n";
// A ring is one short line; anything longer is not ours.
constexpr qint64 kMaxRequest = 64;

bool PeerIsThisUser(qintptr descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
}

// A socket file owned by this user, not a link to one elsewhere.
bool IsOwnSocket(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

InstanceActivationServer::InstanceActivationServer(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
}

InstanceActivationServer::~InstanceActivationServer() { Close(); }

bool InstanceActivationServer::Listen(const QString& path, std::function<void()> activate) {
    Close();
    m_activate = std::move(activate);
    // Only a leftover socket of ours is removed; whatever else is there stays.
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) == 0) {
        if (!IsOwnSocket(path)) return false;
        ::unlink(name.constData());
    }
    return m_server->listen(path);
}

void InstanceActivationServer::Close() {
    if (!m_server->isListening()) return;
    const QString path = m_server->fullServerName();
    m_server->close();
    QFile::remove(path);
}

bool InstanceActivationServer::Listening() const { return m_server->isListening(); }

void InstanceActivationServer::Accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        Read(socket);  // a ring that came whole before the connection was taken
    }
}

void InstanceActivationServer::Read(QLocalSocket* socket) {
    if (socket->bytesAvailable() > kMaxRequest) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine()) return;
    const QByteArray line = socket->readLine(kMaxRequest);
    socket->disconnectFromServer();
    if (line == kRequest && m_activate) m_activate();
}

bool RequestInstanceActivation(const QString& path, int timeoutMs) {
    if (!IsOwnSocket(path)) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The listener must be this user's too: a socket file can be replaced
    // between the look and the connection.
    if (!PeerIsThisUser(socket.socketDescriptor())) return false;
    socket.write(kRequest);
    const bool sent = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return sent;
}

QString ActivationSocketPath(const QString& lockPath) {
    QString path = lockPath;
    if (path.endsWith(QLatin1String(".lock"))) path.chop(5);
    return path + QStringLiteral(".socket");
}
