/*
 * Brings termination signals and Qt quit requests to ordinary callbacks. The signal handler writes
 * the signal number into a pipe, a QSocketNotifier on the read end wakes the event loop, and
 * Dispatch empties the pipe and calls back outside the signal context. The handler can reach only
 * globals, so the pipe ends live there and a single TerminationSignals can be installed at a time.
 * QuitRequests works apart from this, as an event filter on the application object.
 */
#include "platform/desktop/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace {

// The write end of the self-pipe; written by the handler, the only thing it does.
int g_writeFd = -1;
int g_readFd = -1;

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};
std::array<struct sigaction, 3> g_previous{};

extern "C" void OnTerminationSignal(int signalNumber) {
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_writeFd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    if (g_writeFd >= 0) return;  // another instance is installed
    int fds[2];
    // Non-blocking at both ends: a full pipe must not stall the handler, and the read loop in
    // Dispatch must end once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Dispatch(); });

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    m_installed = true;
}

TerminationSignals::~TerminationSignals() {
    if (!m_installed) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    delete m_notifier;
    ::close(g_readFd);
    ::close(g_writeFd);
    g_readFd = g_writeFd = -1;
}

// Signals that wait together give one call, with the last of them: SIGHUP followed by SIGTERM
// reports only SIGTERM.
void TerminationSignals::Dispatch() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_readFd, &byte, 1) == 1) last = byte;
    if (last != 0 && m_onSignal) m_onSignal(last);
}

QuitRequests::QuitRequests(std::function<void()> onQuit, QObject* parent)
    : QObject(parent), m_onQuit(std::move(onQuit)) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QuitRequests::~QuitRequests() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// Returning true stops the event before the application object handles it, also when no callback
// is set.
bool QuitRequests::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
    if (m_onQuit) m_onQuit();
    return true;
}
