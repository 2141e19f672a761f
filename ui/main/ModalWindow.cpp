#include "ui/main/ModalWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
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

}  // namespace

void MakeModalToProgram(QWidget* window) {
    if (window == nullptr) return;
    // Modal to the program's windows, but not to the tray icon: a window that
    // is modal to the whole application would block the tray icon's window
    // too, and its menu must keep working.
    if (QWidget* owner = ModalOwner(window)) {
        const QPoint at = window->pos();
        window->setParent(owner, window->windowFlags());
        window->move(at);
        window->setWindowModality(Qt::WindowModal);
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
