#pragma once

#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

// Simulated input and picture checks shared by the control tests.
namespace ControlTest {

// Sends one mouse event to `widget` at `pos` (widget pixels): `button` is the
// one that changed (NoButton for moves), `buttons` those held after the event.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void Press(QWidget& widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void Move(QWidget& widget, QPoint pos, Qt::MouseButtons held);
void Release(QWidget& widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);

// Bounding box of the pixels that differ from `background` (empty if none).
QRect InkBox(const QImage& image, QColor background);
// Number of pixels of exactly `colour`.
int CountColour(const QImage& image, QColor colour);

// Top-level outline windows of window drags that are visible now.
int VisibleOutlines();

}  // namespace ControlTest
