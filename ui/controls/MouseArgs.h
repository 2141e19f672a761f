#pragma once

#include <QPointF>
#include <Qt>

class QMouseEvent;

// The mouse arguments the controls raise: Button 1 left, 2 right, 4 middle;
// Shift 1 Shift, 2 Ctrl, 4 Alt, summed; X and Y in pixels of the control.
struct MouseArgs {
    short Button = 0;
    short Shift = 0;
    float X = 0;
    float Y = 0;
};

// The one button that changed (press and release events).
MouseArgs PressArgs(const QMouseEvent& event);
// The sum of the buttons held (move events).
MouseArgs MoveArgs(const QMouseEvent& event);
short ButtonsOf(Qt::MouseButtons buttons);
short ShiftOf(Qt::KeyboardModifiers modifiers);
