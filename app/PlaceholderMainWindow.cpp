#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/QtPlatform.h"
#include "core/MMain.h"

namespace {

// A plain window in place of the main window: enough to start, show or hide,
// and exit through the orderly exit.
class PlaceholderWindow final : public QWidget {
public:
    PlaceholderWindow() {
        setWindowTitle(QStringLiteral("Ombrel"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(
            QStringLiteral("Ombrel %1").arg(QString::fromStdString(MMain::VersionString())), this));
        auto* exit = new QPushButton(QStringLiteral("exit"), this);
        layout->addWidget(exit);
        connect(exit, &QPushButton::clicked, this, [] { MMain::ExitProgram(); });
    }

    bool unloading = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (unloading) {
            event->accept();
            return;
        }
        // The main window's close button is the program's exit.
        event->ignore();
        MMain::ExitProgram();
    }
};

class PlaceholderHost final : public MainWindowHost {
public:
    void LoadMainWindow() override {
        if (!m_window) m_window = std::make_unique<PlaceholderWindow>();
    }
    void ShowMainWindow() override {
        LoadMainWindow();
        m_window->show();
        m_window->raise();
    }
    void CloseAllWindows() override {
        if (!m_window) return;
        m_window->unloading = true;
        m_window->close();
        // Deferred: the exit may have been called from one of the window's own handlers.
        m_window.release()->deleteLater();
    }

private:
    std::unique_ptr<PlaceholderWindow> m_window;
};

}  // namespace

std::unique_ptr<MainWindowHost> MakePlaceholderMainWindowHost() {
    return std::make_unique<PlaceholderHost>();
}
