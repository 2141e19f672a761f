#pragma once

class QWidget;

// Shows a top-level window modally and returns once it has been closed. The
// window is deleted on close ("unloaded"), so every opening starts afresh.
// Timers, sockets and the tray icon keep working meanwhile: the wait is a
// local event loop, not a blocking call, and the window is modal to the
// program's windows (the modal window on top, else the main window) rather
// than to the whole application, which would block the tray icon as well.
void ShowModalWindow(QWidget* window);

// Makes a top-level window modal the way ShowModalWindow does (to the modal
// window on top, else the main window), for windows that run their own wait.
// When the window closes with the keyboard, its owner gets the keyboard back.
void MakeModalToProgram(QWidget* window);

// Places a top-level window in the middle of the screen it is on (or the primary).
void CentreOnScreen(QWidget& window);
