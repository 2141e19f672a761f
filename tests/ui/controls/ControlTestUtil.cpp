/*
 * Feeds made-up mouse events straight to a widget and measures grabbed pictures pixel by pixel.
 * Press, Move and Release go through SendMouse and differ in the button state they report. The
 * picture functions mask off the alpha byte, so only red, green and blue decide a match.
 */
#include "ControlTestUtil.h"

#include <QApplication>
#include <QMouseEvent>

namespace ControlTest {

void SendMouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(pos), QPointF(widget.mapToGlobal(pos)), button, buttons,
                      modifiers);
    // Delivery is synchronous: the handlers have run when this returns, so the event can live on
    // the stack.
    QApplication::sendEvent(&widget, &event);
}

void Press(QWidget& widget, QPoint pos, Qt::MouseButton button) {
    SendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
}

void Move(QWidget& widget, QPoint pos, Qt::MouseButtons held) {
    SendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, held);
}

void Release(QWidget& widget, QPoint pos, Qt::MouseButton button) {
    // The released button no longer counts as held, so the held set is empty, while Press passes
    // its button in both places.
    SendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

QRect InkBox(const QImage& image, QColor background) {
    const QRgb bg = background.rgb();
    // The box starts inside out, so the first differing pixel sets all four edges, and right still
    // at -1 means none was found. The corners are inclusive: a lone pixel at (3, 4) gives a 1 by 1
    // box.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (bg & 0xFFFFFF)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

int CountColour(const QImage& image, QColor colour) {
    const QRgb c = colour.rgb() & 0xFFFFFF;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == c) ++count;
        }
    }
    return count;
}

int VisibleOutlines() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ScreenOutline") && w->isVisible()) ++count;
    }
    return count;
}

}  // namespace ControlTest
