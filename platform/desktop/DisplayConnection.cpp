#include "platform/desktop/DisplayConnection.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

void WidenDisplayConnection() {
#if QT_CONFIG(xcb)
    auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return;
    // libxcb is already loaded by Qt's X11 platform plugin: its socket is
    // asked for there, without a link of our own.
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (xcb == nullptr) return;
    using FileDescriptorOf = int (*)(xcb_connection_t*);
    const auto fileDescriptorOf =
        reinterpret_cast<FileDescriptorOf>(::dlsym(xcb, "xcb_get_file_descriptor"));
    const int socket = fileDescriptorOf != nullptr ? fileDescriptorOf(x11->connection()) : -1;
    ::dlclose(xcb);
    if (socket < 0) return;
    int size = 0;
    socklen_t length = sizeof size;
    constexpr int Wanted = 1 << 20;  // eight frames
    if (::getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size >= Wanted) return;
    size = Wanted;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
#endif
}
