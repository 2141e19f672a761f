/*
 * Turns Qt mouse events into the bit-coded arguments the controls raise; press and release events
 * differ from moves only in which buttons are summed.
 */
#include "ui/controls/MouseArgs.h"

#include <QMouseEvent>

short ButtonsOf(Qt::MouseButtons buttons) {
    short sum = 0;
    if (buttons & Qt::LeftButton) sum |= 1;
    if (buttons & Qt::RightButton) sum |= 2;
    if (buttons & Qt::MiddleButton) sum |= 4;
    return sum;
}

short ShiftOf(Qt::KeyboardModifiers modifiers) {
    short sum = 0;
    if (modifiers & Qt::ShiftModifier) sum |= 1;
    if (modifiers & Qt::ControlModifier) sum |= 2;
    if (modifiers & Qt::AltModifier) sum |= 4;
    return sum;
}

namespace {
MouseArgs ArgsWith(const QMouseEvent& event, short button) {
    MouseArgs args;
    args.Button = button;
    args.Shift = ShiftOf(event.modifiers());
    args.X = static_cast<float>(event.position().x());
    args.Y = static_cast<float>(event.position().y());
    return args;
}
}  // namespace

// Takes the single button that changed: a right press while the left is held gives 2, where
// MoveArgs gives 3.
MouseArgs PressArgs(const QMouseEvent& event) { return ArgsWith(event, ButtonsOf(event.button())); }

MouseArgs MoveArgs(const QMouseEvent& event) { return ArgsWith(event, ButtonsOf(event.buttons())); }
