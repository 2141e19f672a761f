#pragma once

// The connection to the X server carries every window's picture (see the
// note on shared-memory pictures in app/main.cpp). A whole window's picture
// is 120 to 190 KB: with the system's default socket send buffer the writer
// waits for the server to read part of it, one more wake-up. Asks for a send
// buffer that holds several; the system caps it at its own limit. (A frame of
// the about window's credits sends only its new lines, a few KB, and needs no
// wide buffer.) Does nothing when the display is not X11.
void WidenDisplayConnection();
