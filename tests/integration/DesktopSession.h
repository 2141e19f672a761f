#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/XServer.h"

namespace TestSupport {

// A visible top-level window of a process, as the X server places it.
struct DesktopWindow {
    unsigned long id = 0;
    QRect geometry;
};

// A display of our own for programs under test: an XServer (1024 x 768 x 24)
// with the tray host trayer at the top right, no D-Bus session bus (so Qt's tray icon takes the XEmbed path), and private
// runtime, config and home folders under `folder`. Everything it starts is
// stopped by process id when it goes.
class DesktopSession final {
public:
    // The programs the session needs that are not installed (blank-separated).
    static std::string MissingTools();

    explicit DesktopSession(std::filesystem::path folder);
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession();

    // Starts the display and, unless told otherwise, the tray host.
    bool Start(std::string* why, bool withTrayHost = true);

    // The environment for a program on this display.
    QProcessEnvironment Environment() const;
    QString Display() const { return m_display; }
    // Where the tray host sits on the screen.
    static QRect TrayArea() { return QRect(1024 - 120, 0, 120, 24); }

    // Runs a tool on the display and returns what it printed (empty on failure).
    QString Run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;
    // The visible top-level windows of a process (the tray icon's embedded
    // window included).
    std::vector<DesktopWindow> WindowsOf(qint64 pid) const;
    // The first window of the process with that size, if any.
    std::optional<DesktopWindow> WindowOfSize(qint64 pid, QSize size) const;
    QImage Screenshot() const;
    // Key names as xdotool takes them ("c", "alt+F4"), sent to a window.
    void Key(unsigned long window, const QString& keys) const;
    void Click(QPoint at, int button = 1) const;
    // Two left clicks in quick succession, as a user's double-click.
    void DoubleClick(QPoint at) const;

    // Polls every 50 ms until the condition holds; false at the deadline.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

private:
    // Starts trayer and waits for its panel; false (and why) when it did not come.
    bool StartTrayHost(std::string* why);

    std::filesystem::path m_folder;
    QString m_display;
    XServer m_xserver;
    std::unique_ptr<QProcess> m_trayer;
};

// The real program on a session's display, run from a copy in a folder of its
// own (a portable copy: the program keeps its files next to itself when that
// folder, the user's own, already holds one; otherwise in the session's config
// folder). Its output goes to ombrel.log and ombrel.err beside that folder.
// Stopped by process id when it goes.
class DesktopProgram final {
public:
    DesktopProgram(const DesktopSession& session, std::filesystem::path folder);
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;
    ~DesktopProgram();

    // Copies the executable into the folder.
    void Install(const std::filesystem::path& executable);
    // Starts the copy with the session's environment (plus `extra`, NAME=VALUE);
    // false when it could not start.
    bool Start(const QStringList& extra = {});
    QProcess& Process() { return m_process; }
    std::filesystem::path ErrorLog() const { return m_folder.parent_path() / "ombrel.err"; }
    // Waits for a visible window of the program with that size.
    std::optional<DesktopWindow> WaitForWindow(QSize size, int timeoutMs) const;

private:
    const DesktopSession& m_session;
    std::filesystem::path m_folder;
    QProcess m_process;
};

}  // namespace TestSupport
