#include "platform/desktop/DisplayConnection.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace {

constexpr int kWantedSendBuffer = 1 << 20;  // eight full frames of the credits

// The send buffer to ask for. A test build takes it from
// OMBREL_TEST_DISPLAY_SEND_BUFFER (0 asks for nothing), so that a benchmark
// can measure what a system with a lower limit grants; a build without the
// tests has no such read.
int WantedSendBuffer() {
#ifdef OMBREL_TEST_DISPLAY
    bool ok = false;
    const int bytes = qEnvironmentVariableIntValue("OMBREL_TEST_DISPLAY_SEND_BUFFER", &ok);
    if (ok && bytes >= 0 && bytes <= kWantedSendBuffer) return bytes;
#endif
    return kWantedSendBuffer;
}

}  // namespace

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
    const int wanted = WantedSendBuffer();
    if (socket < 0 || wanted == 0) return;
    // Linux grants twice what is asked for (room for its own bookkeeping),
    // capped at net.core.wmem_max; a buffer that is already as wide stays.
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size >= 2 * wanted)
        return;
    size = wanted;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
#endif
}
