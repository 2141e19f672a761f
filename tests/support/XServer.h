#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <memory>
#include <string>

namespace TestSupport {

// An X display of a test's own. Its number is one with neither a lock file
// nor a socket, spread by the process id so that tests started at the same
// moment do not try the same one; a number another server took meanwhile
// ends that Xvfb, and the next free number is tried. Xvfb tells once it
// accepts connections (-displayfd), so nothing polls for the socket. No TCP.
// Stopped by process id when it goes.
//
//     XServer x;
//     std::string why;
//     if (!XServer::Installed()) OMBREL_SKIP_MISSING_PEER() << "Xvfb is not installed";
//     ASSERT_TRUE(x.Start(&why)) << why;
//     env.insert("DISPLAY", x.Display());
class XServer final {
public:
    static bool Installed();

    explicit XServer(QSize screen = QSize(1024, 768));
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // Starts the server and waits until it accepts connections; false (and
    // why) when it did not. Its error output goes to `logFile` when given.
    bool Start(std::string* why, const QString& logFile = QString());
    // ":N" once started.
    const QString& Display() const { return m_display; }
    bool Running() const;
    // Ends the server (as a display going away ends a session) and waits for it.
    void Stop();

private:
    QSize m_screen;
    QString m_display;
    std::unique_ptr<QProcess> m_process;
};

// Stops a process by its id: politely first, then for good.
void StopProcess(QProcess& process);

// True when the program is on the PATH.
bool Installed(const char* program);

}  // namespace TestSupport
