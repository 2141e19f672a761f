#include "XServer.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <signal.h>

namespace TestSupport {

bool Installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

void StopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!process.waitForFinished(3000)) {
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        process.waitForFinished(3000);
    }
}

bool XServer::Installed() { return TestSupport::Installed("Xvfb"); }

XServer::XServer(QSize screen) : m_screen(screen) {}

XServer::~XServer() { Stop(); }

bool XServer::Start(std::string* why, const QString& logFile) {
    Stop();
    m_process = std::make_unique<QProcess>();
    m_process->setStandardErrorFile(logFile.isEmpty() ? QProcess::nullDevice() : logFile);
    const QString screen = QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height());
    m_process->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_process->waitForStarted(10000)) {
        if (why) *why = "Xvfb did not start";
        m_process.reset();
        return false;
    }
    // The number comes, with a line end, once the server accepts connections.
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && m_process->state() == QProcess::Running && clock.elapsed() < 20000) {
        m_process->waitForReadyRead(200);
        number += m_process->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        if (why) *why = "Xvfb did not tell its display number";
        Stop();
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

bool XServer::Running() const { return m_process && m_process->state() == QProcess::Running; }

void XServer::Stop() {
    if (!m_process) return;
    StopProcess(*m_process);
    m_process.reset();
}

}  // namespace TestSupport
