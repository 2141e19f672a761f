#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace TestSupport {

// The widget as drawn, at one device pixel per logical pixel.
QImage Grab(QWidget& widget);

// Processes pending events for about `ms` milliseconds.
void Pump(int ms = 0);

// What a message box does to the keyboard: takes it while it is up, and
// leaves it nowhere once it has gone (a fake platform's message box calls it).
void TakeTheKeyboardAsAMessageBox();

}  // namespace TestSupport
