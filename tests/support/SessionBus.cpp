/*
 * Runs a private dbus-daemon for a test. Start launches it on a socket file in the given folder
 * and polls until that file appears; Stop, which the destructor also calls, ends it through
 * StopProcess.
 */
#include "support/SessionBus.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include "support/XServer.h"

namespace fs = std::filesystem;

namespace TestSupport {

QString SessionBus::Daemon() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

SessionBus::SessionBus(fs::path folder) : m_folder(std::move(folder)) {}

SessionBus::~SessionBus() { Stop(); }

bool SessionBus::Start(std::string* why) {
    const QString daemon = Daemon();
    if (daemon.isEmpty()) {
        if (why) *why = "dbus-daemon is not installed";
        return false;
    }
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const fs::path socket = m_folder / "bus";
    m_address = QStringLiteral("unix:path=") + QString::fromStdString(socket.string());
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    // With --nofork the daemon stays the direct child, so the state and process id of m_daemon are
    // those of the bus itself.
    m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--address=") + m_address});
    if (!m_daemon.waitForStarted(5000)) {
        if (why) *why = "dbus-daemon did not start";
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!fs::exists(socket)) {
        // A daemon that exits early ends the wait at once instead of using up the 5 seconds.
        if (clock.elapsed() > 5000 || m_daemon.state() != QProcess::Running) {
            if (why) *why = "no bus";
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

void SessionBus::Stop() {
    if (m_daemon.state() != QProcess::NotRunning) StopProcess(m_daemon);
}

}  // namespace TestSupport
