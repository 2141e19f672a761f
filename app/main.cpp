#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QSessionManager>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BuildConfig.h"
#include "app/MainWindows.h"
#include "app/QtPlatform.h"
#include "core/MMain.h"
#include "platform/desktop/DisplayConnection.h"
#include "platform/desktop/DesktopRegistry.h"
#include "platform/desktop/FontSubstitution.h"
#include "platform/desktop/TerminationSignals.h"
#include "ui/bugreport/FBug.h"

namespace {

// The display connection can break when a session ends (the X server goes
// away); Qt then ends the process through exit(), which still runs this.
void SaveAtUnexpectedExit() { MMain::SaveOnSessionEnd(false); }

// --help and --version answer before anything else: no display is opened and a
// running instance is not touched. Every other argument goes to Qt (-platform, ...).
// Returns the exit status, or -1 to start the program.
int AnswerInformationalArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(
                "Usage: ombrel [--help | --version]\n"
                "A small mail checker that lives in the system tray.\n"
                "\n"
                "Started without options it checks the accounts in\n"
                "$XDG_CONFIG_HOME/ombrel (or a portable copy's folder); a second start\n"
                "brings the running one's window to the front. ombrel-check checks\n"
                "from a terminal or a status bar.\n"
                "\n"
                "  --help      show this text\n"
                "  --version   show the version\n",
                stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ombrel %s\n", MMain::VersionString().c_str());
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = AnswerInformationalArguments(argc, argv); status >= 0) return status;

    // On X11 the windows' pictures go to the server over the connection
    // itself rather than as shared-memory pictures: the windows are small,
    // and every shared-memory picture ends with a completion event that wakes
    // the X reader thread and then the main thread, for every frame of the
    // about window's credits. Read once, as the display is opened: programs
    // started from here (a mail program) do not inherit it.
    const bool userSaidNoShm = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    if (!userSaidNoShm) qunsetenv("QT_XCB_NO_MITSHM");
    WidenDisplayConnection();
    // The application id is the windows' X11 class and Wayland app id, so the
    // desktop matches them to the installed menu entry and icon.
    QApplication::setApplicationName(QString::fromUtf8(BuildConfig::ApplicationId));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(BuildConfig::ApplicationId));
    QApplication::setApplicationVersion(QString::fromStdString(MMain::VersionString()));
    // The program ends only through its exit, which saves first; not when, say,
    // the last visible window closes while the main window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    if (QFile::exists(QStringLiteral(":/ICO-PROGRAM-32"))) {
        QIcon icon(QStringLiteral(":/ICO-PROGRAM-32"));
        icon.addFile(QStringLiteral(":/ICO-PROGRAM-16"));
        QApplication::setWindowIcon(icon);
    }

    // The desktop behind the core, with the windows and the registry of the other layers.
    QtPlatform platform;
    platform.SetRegistryBackend(std::make_unique<DesktopRegistry>());
    platform.SetMainWindowHost(MakeMainWindows());
    platform.SetBugReportWindow([](const std::string& report) { FBug::ReportBug(report); });
    PlatformGuard installed(platform);

    // Signals and the end of the session save as the exit does. A session
    // manager's save request may still be followed by a cancelled logout, so it
    // only saves; the end itself comes as a signal or a quit.
    TerminationSignals terminationSignals([](int) { MMain::ExitProgram(); });
    // A session manager that ends the session asks the application to quit:
    // that is the exit too, from wherever the program is (a modal window, a check).
    QuitRequests quitRequests([] { MMain::ExitProgram(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [](QSessionManager&) { MMain::SaveOnSessionEnd(); });

    // Before Main: the display can go while its message box about an unreadable
    // file is up. Nothing is saved before Main loaded the files.
    std::atexit(SaveAtUnexpectedExit);
    MMain::Main();  // a second instance ends here

    QApplication::exec();
    // Not reached while the quit requests are taken as the exit; should the loop
    // end some other way, exit in order all the same.
    MMain::ExitProgram();
    return 0;
}
