#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

// How a second start reaches the running instance: a local socket next to the
// single-instance lock. The running instance listens; a later start that finds
// the lock held rings once ("show") and ends. Both sides check that the other
// belongs to the same user: the socket file's owner before connecting, the
// connecting peer's credentials on accepting (the socket file is the user's
// alone as well).
class InstanceActivationServer final : public QObject {
    Q_OBJECT

public:
    explicit InstanceActivationServer(QObject* parent = nullptr);
    ~InstanceActivationServer() override;

    // Listens at `path`, replacing a socket left by a run that ended without
    // removing it (the caller holds the lock, so no other instance uses it).
    // `activate` runs on the user-interface thread for every ring. False when
    // the socket cannot be made; the program then simply cannot be rung.
    bool Listen(const QString& path, std::function<void()> activate);
    void Close();
    bool Listening() const;

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QLocalServer* m_server;
    std::function<void()> m_activate;
};

// Rings the running instance at `path`: true when the request was handed to a
// socket of this user's. Waits at most `timeoutMs` for the connection.
bool RequestInstanceActivation(const QString& path, int timeoutMs = 2000);

// The socket of the lock at `lockPath`: the same folder and name, ".socket"
// in place of ".lock".
QString ActivationSocketPath(const QString& lockPath);
