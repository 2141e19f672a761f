#include "XServer.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace TestSupport {

namespace {

constexpr int kFirstDisplay = 100;
constexpr int kDisplays = 900;

// A display number, from `from` on, that no server holds: neither its lock
// file nor its socket is there. (Xvfb left to pick one itself scans from 0:
// two servers starting at once may pick the same, and the one that fails
// removes the other's lock on its way out, so every later scan picks that
// number again and fails with "server already running".)
int FreeDisplayNumber(int from) {
    std::error_code ec;
    for (int i = 0; i < kDisplays; ++i) {
        const int number = kFirstDisplay + (from + i) % kDisplays;
        const std::string n = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X" + n + "-lock", ec) &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + n, ec))
            return number;
    }
    return -1;
}

}  // namespace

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
    const QString screen = QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height());
    int from = static_cast<int>(::getpid() % kDisplays);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int number = FreeDisplayNumber(from);
        if (number < 0) break;
        from = number - kFirstDisplay + 1 + attempt * 97;
        m_process = std::make_unique<QProcess>();
        m_process->setStandardErrorFile(logFile.isEmpty() ? QProcess::nullDevice() : logFile,
                                        QIODevice::Append);
        m_process->start(QStringLiteral("Xvfb"),
                         {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"),
                          QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), screen,
                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          // No reset when the last client leaves: a test's
                          // first look (a tool that connects and leaves) would
                          // otherwise have the next connection refused while
                          // the server starts over.
                          QStringLiteral("-noreset")});
        if (!m_process->waitForStarted(10000)) {
            if (why) *why = "Xvfb did not start";
            m_process.reset();
            return false;
        }
        // The number comes, with a line end, once the server accepts connections.
        QByteArray told;
        QElapsedTimer clock;
        clock.start();
        while (!told.contains('\n') && m_process->state() == QProcess::Running &&
               clock.elapsed() < 20000) {
            m_process->waitForReadyRead(200);
            told += m_process->readAllStandardOutput();
        }
        if (told.contains('\n')) {
            m_display = QStringLiteral(":") + QString::fromLatin1(told.trimmed());
            return true;
        }
        // Taken by another server meanwhile (it ends at once), or silent.
        const bool ended = m_process->state() != QProcess::Running;
        Stop();
        if (!ended) break;
    }
    if (why) *why = "Xvfb did not tell its display number";
    return false;
}

bool XServer::Running() const { return m_process && m_process->state() == QProcess::Running; }

void XServer::Stop() {
    if (!m_process) return;
    StopProcess(*m_process);
    m_process.reset();
}

}  // namespace TestSupport
