#include "app/MainWindows.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "platform/core/QtSocketControl.h"
#include "ui/main/FMain.h"

namespace {

class MainWindows final : public MainWindowHost {
public:
    void LoadMainWindow() override {
        if (m_main) return;
        m_main = new FMain(std::make_unique<QtSocketControl>());
        m_main->SetPushSockets([] { return std::make_unique<QtSocketControl>(); });
        // Qt's tray item takes its title from the application name, which
        // named the X11 window class (the application id) when the first
        // window was made and is kept from then on: from now on the name is
        // the one a user reads in a panel's list of hidden items.
        QCoreApplication::setApplicationName(QStringLiteral("Ombrel"));
    }

    void ShowMainWindow() override {
        LoadMainWindow();
        m_main->show();
        m_main->raise();
        m_main->activateWindow();
    }

    void ActivateMainWindow() override {
        if (m_main) m_main->Menu_TrayOpen();
    }

    void CloseAllWindows() override {
        // The other windows first (a notification, a dialog, a bug report),
        // each unloaded without a question; then the main window, whose unload
        // removes the tray icon.
        // Closing one window can delete others of the list (a drag's outline,
        // say), so hold each through a guard.
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets()) windows.append(window);
        for (const QPointer<QWidget>& window : windows) {
            if (window && window != m_main && window->isVisible()) window->close();
        }
        if (m_main) {
            m_main->Unload();
            // Deferred: the exit may come from one of the window's own handlers
            // or from inside its check loop.
            m_main->deleteLater();
            m_main = nullptr;
        }
    }

private:
    QPointer<FMain> m_main;
};

}  // namespace

std::unique_ptr<MainWindowHost> MakeMainWindows() { return std::make_unique<MainWindows>(); }
