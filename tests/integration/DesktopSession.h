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

#include "support/TempDir.h"
#include "support/XServer.h"

namespace TestSupport {

// A visible window of a process, as the X server places it.
struct DesktopWindow {
    unsigned long id = 0;
    QRect geometry;
    // The program's name of the window (its X window role: "Ombrel",
    // "Accounts", "New mail"...); empty for menus, tips and the tray icon.
    QString name;
};

// A window of the program as a test looks for it: the name the program gives
// it (its X window role, as a screen reader reads it) and its layout's size.
struct ProgramWindow {
    QString name;
    QSize size;
};

namespace Windows {
inline ProgramWindow Main() { return {QStringLiteral("Ombrel"), QSize(239, 160)}; }
inline ProgramWindow NewMail() { return {QStringLiteral("New mail"), QSize(312, 129)}; }
inline ProgramWindow Accounts() { return {QStringLiteral("Accounts"), QSize(170, 211)}; }
inline ProgramWindow Input() { return {QStringLiteral("Input"), QSize(262, 71)}; }
inline ProgramWindow Editor(const QString& account) {
    return {QStringLiteral("Account editor: ") + account, QSize(211, 388)};
}
inline ProgramWindow Options() { return {QStringLiteral("Options"), QSize(135, 208)}; }
inline ProgramWindow About() { return {QStringLiteral("About Ombrel"), QSize(267, 181)}; }
inline ProgramWindow Certificate() { return {QStringLiteral("Certificate"), QSize(331, 268)}; }
}  // namespace Windows

class XConnection;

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
    // The visible windows of a process that the X server knows by its id
    // (the tray icon's embedded window included), asked of the server itself.
    std::vector<DesktopWindow> WindowsOf(qint64 pid) const;
    // The process's window of that name ("Accounts"), if it is visible.
    std::optional<DesktopWindow> WindowNamed(qint64 pid, const QString& name) const;
    QImage Screenshot() const;
    // The window that has the keyboard focus (0: none).
    unsigned long FocusedWindow() const;
    // Waits until the program of the window has handled everything sent to it
    // so far (the keys and clicks of the tools that have ended, the requests it
    // made in answer have reached the server); false when it did not answer.
    bool Settle(unsigned long window, int timeoutMs = 10000) const;
    // Key names as xdotool takes them ("c", "alt+F4"), sent to a window.
    void Key(unsigned long window, const QString& keys) const;
    void Click(QPoint at, int button = 1) const;
    // Two left clicks in quick succession, as a user's double-click.
    void DoubleClick(QPoint at) const;

    // Polls every 20 ms until the condition holds; false at the deadline.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

    // The input as on a display just started, for the next program: the
    // pointer at the centre of the screen, the keyboard following it.
    void ResetInput() const;

private:
    // Starts trayer and waits for its panel; false (and why) when it did not come.
    bool StartTrayHost(std::string* why);

    std::filesystem::path m_folder;
    QString m_display;
    XServer m_xserver;
    std::unique_ptr<QProcess> m_trayer;
    std::unique_ptr<XConnection> m_x;  // the session's own connection to its display
};

// One session for all the cases of a test suite, so that each case does not
// start and stop a display and a tray host of its own. Each case's programs
// have ended, their windows gone, before the next case starts its own.
//
//     static void SetUpTestSuite() { s_desktop.Start(); }
//     static void TearDownTestSuite() { s_desktop.Stop(); }
//     void SetUp() override {
//         if (!s_desktop.Missing().empty()) OMBREL_SKIP_MISSING_PEER() << s_desktop.Missing();
//         ASSERT_TRUE(s_desktop.Ready()) << s_desktop.Failure();
//         s_desktop.Session().ResetInput();
//     }
class SharedDesktop final {
public:
    // Starts the session, unless a tool is missing; a failure is kept for the cases to report.
    void Start();
    void Stop();
    // The tools missing (blank-separated; empty: none).
    const std::string& Missing() const { return m_missing; }
    // Why the session did not start (empty: it did).
    const std::string& Failure() const { return m_failure; }
    // True when the session is up.
    bool Ready() const;
    // The session (started or not) between Start and Stop.
    DesktopSession& Session() const { return *m_session; }

private:
    std::unique_ptr<TempDir> m_folder;
    std::unique_ptr<DesktopSession> m_session;
    std::string m_missing;
    std::string m_failure;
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
    // The program's window, if it is visible (by its name, with its size).
    std::optional<DesktopWindow> Showing(const ProgramWindow& window) const;
    // Waits for the program's window to be visible (by its name, with its size).
    std::optional<DesktopWindow> WaitForWindow(const ProgramWindow& window, int timeoutMs) const;
    // Waits for the program's window to be visible and to have the keyboard.
    std::optional<DesktopWindow> WaitForFocusedWindow(const ProgramWindow& window, int timeoutMs) const;
    // Waits until the program's window is no longer visible; false when it stayed.
    bool WaitForNoWindow(const ProgramWindow& window, int timeoutMs) const;

private:
    const DesktopSession& m_session;
    std::filesystem::path m_folder;
    QProcess m_process;
    qint64 m_pid = 0;  // of the last start
};

}  // namespace TestSupport
