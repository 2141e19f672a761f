#include "ui/main/ModalWindow.h"

#include "ui/main/KeyReleases.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace {

// The window that a new modal window keeps the user from: the modal window
// on top, else the main window.
QWidget* ModalOwner(QWidget* window) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != window) return modal;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->objectName() == QLatin1String("FMain")) return top;
    }
    return nullptr;
}

// Gives the keyboard back to the window a modal window was modal to when it
// closes with the keyboard, as closing an owned window does on the desktop.
// Without a window manager nobody else would, and the next key (Esc in the
// accounts manager, say) would go nowhere.
constexpr const char* kKeyboardReturn = "ombrelKeyboardReturn";

class KeyboardReturn final : public QObject {
public:
    explicit KeyboardReturn(QWidget* window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window) return false;
        if (event->type() == QEvent::Close || event->type() == QEvent::Hide) {
            // Hiding the active window clears the program's active window at
            // once on some desktops, later on others: both count as this one's.
            const QWidget* active = QApplication::activeWindow();
            m_hadKeyboard = m_hadKeyboard || active == nullptr || active == m_window;
        }
        if (event->type() == QEvent::Show) m_hadKeyboard = false;
        if (event->type() == QEvent::Hide && m_hadKeyboard) {
            QWidget* owner = m_window->parentWidget();
            if (owner != nullptr && owner->isVisible()) owner->activateWindow();
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_hadKeyboard = false;
};

}  // namespace

void MakeModalToProgram(QWidget* window) {
    if (window == nullptr) return;
    GuardKeyReleases();
    // Modal to the program's windows, but not to the tray icon: a window that
    // is modal to the whole application would block the tray icon's window
    // too, and its menu must keep working.
    if (QWidget* owner = ModalOwner(window)) {
        const QPoint at = window->pos();
        window->setParent(owner, window->windowFlags());
        window->move(at);
        window->setWindowModality(Qt::WindowModal);
        if (!window->property(kKeyboardReturn).toBool()) {
            window->setProperty(kKeyboardReturn, true);
            new KeyboardReturn(window);
        }
    } else {
        window->setWindowModality(Qt::ApplicationModal);
    }
}

void ShowModalWindow(QWidget* window) {
    if (window == nullptr) return;
    window->setAttribute(Qt::WA_DeleteOnClose);
    MakeModalToProgram(window);
    QPointer<QWidget> guard(window);
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    window->raise();
    window->activateWindow();
    if (guard) loop.exec();
}

void CentreOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    window.move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2);
}
