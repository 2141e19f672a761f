#pragma once

#include <QProcess>
#include <QString>
#include <filesystem>
#include <string>

namespace TestSupport {

// A D-Bus session bus of a test's own: dbus-daemon on a socket in `folder`,
// for programs given Address() as DBUS_SESSION_BUS_ADDRESS. Stopped by
// process id when it goes.
//
//     if (SessionBus::Daemon().isEmpty()) OMBREL_SKIP_MISSING_PEER() << "dbus-daemon is not installed";
//     ASSERT_TRUE(bus.Start(&why)) << why;
class SessionBus final {
public:
    // The dbus-daemon on the PATH; empty when it is not installed.
    static QString Daemon();

    explicit SessionBus(std::filesystem::path folder);
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus();

    // Starts the bus and waits for its socket; false (and why) when it did not come.
    bool Start(std::string* why);
    void Stop();
    // "unix:path=..." once started.
    const QString& Address() const { return m_address; }

private:
    std::filesystem::path m_folder;
    QString m_address;
    QProcess m_daemon;
};

}  // namespace TestSupport
