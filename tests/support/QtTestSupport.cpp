/*
 * Helpers that let a widget test draw, wait and lose the keyboard focus.
 */
#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QApplication>
#include <QWidget>

namespace TestSupport {

QImage Grab(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The events are processed before the time is checked, so Pump(0) still makes one pass over
    // what is pending.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

void TakeTheKeyboardAsAMessageBox() {
    QWidget box;
    box.show();
    box.activateWindow();
    QApplication::processEvents();
    box.hide();
    QApplication::processEvents();
    QApplication::setActiveWindow(nullptr);
}

}  // namespace TestSupport
