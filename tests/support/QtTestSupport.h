#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace TestSupport {

// The widget as drawn, at one device pixel per logical pixel.
QImage Grab(QWidget& widget);

// Processes pending events for about `ms` milliseconds.
void Pump(int ms = 0);

}  // namespace TestSupport
