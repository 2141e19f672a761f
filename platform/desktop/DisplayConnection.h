#pragma once

// The connection to the X server carries every window's picture (see the
// note on shared-memory pictures in app/main.cpp). A frame of the about
// window's credits is about 124 KB: with the system's default socket send
// buffer the writer waits for the server to read part of it, one more wake-up
// per frame. Asks for a send buffer that holds a frame or more; the system caps
// it at its own limit. Does nothing when the display is not X11.
void WidenDisplayConnection();
