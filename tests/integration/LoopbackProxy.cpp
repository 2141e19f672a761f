/*
 * Passes bytes between clients and a local server, slowed and cut as asked, and records what went
 * through. One thread accepts connections and gives each a relay thread, which opens its own
 * connection to the server and serves both directions until a side closes or m_stop is set. The
 * threads share atomic counters, the client bytes under m_bytesMutex and the thread list under
 * m_mutex.
 */
#include "LoopbackProxy.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "LoopbackListener.h"

namespace TestSupport {

namespace {

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LoopbackProxy::LoopbackProxy(int targetPort, int delayMs, std::size_t serverChunk)
    : m_targetPort(targetPort), m_delayMs(delayMs), m_serverChunk(serverChunk) {
    // The socket and port are set before the thread that polls them starts.
    m_listener = ListenOnLoopback(m_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

// The accept thread is joined first, so no relay can be added after the swap; the listener it
// polls is closed last.
LoopbackProxy::~LoopbackProxy() {
    m_stop = true;
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::thread> relays;
    {
        std::lock_guard lock(m_mutex);
        relays.swap(m_relays);
    }
    for (auto& t : relays) t.join();
    if (m_listener >= 0) ::close(m_listener);
}

std::string LoopbackProxy::ClientBytes() const {
    std::lock_guard lock(m_bytesMutex);
    return m_clientBytes;
}

void LoopbackProxy::AcceptLoop() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        // The short time-out lets the loop notice m_stop while no client comes.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) continue;
        ++m_connections;
        std::lock_guard lock(m_mutex);
        m_relays.emplace_back([this, client] { Relay(client); });
    }
}

// Owns `client` and closes it on every path. One thread serves both directions, so a held piece
// delays the other direction too.
void LoopbackProxy::Relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_targetPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    // Small pieces must leave as they are, not merged by the kernel.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto hold = [this] {
        if (m_delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
    };
    char buf[16384];
    bool open = true;
    while (open && !m_stop) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) continue;
        // A hang-up or error also goes to recv, whose result then ends the loop.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            {
                // Recorded before the delay, so ClientBytes may run ahead of what the server has
                // received.
                std::lock_guard lock(m_bytesMutex);
                m_clientBytes.append(buf, static_cast<std::size_t>(n));
            }
            hold();
            ++m_clientPieces;
            if (!WriteAll(server, buf, static_cast<std::size_t>(n))) break;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(server, buf, sizeof buf, 0);
            if (n <= 0) break;
            // With 10 bytes read and a chunk of 4, the pieces are 4, 4 and 2, each held
            // separately; a chunk of 0 sends all 10 at once.
            const std::size_t step =
                m_serverChunk == 0 ? static_cast<std::size_t>(n) : m_serverChunk;
            for (std::size_t at = 0; open && at < static_cast<std::size_t>(n); at += step) {
                hold();
                ++m_serverPieces;
                open = WriteAll(client, buf + at, std::min(step, static_cast<std::size_t>(n) - at));
                // A pause between pieces makes each one its own arrival.
                if (m_serverChunk != 0 && m_delayMs == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    ::close(server);
    ::close(client);
}

}  // namespace TestSupport
