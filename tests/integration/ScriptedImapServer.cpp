/*
 * Plays a fixed script against one client. The builder calls append to m_steps; Start opens the
 * listener and runs Serve on a thread, which walks that list without a lock, so the script must be
 * complete before Start. Write and AwaitLinesOn return false once the connection is over or a wait
 * has run out, and that ends the script. The test reads the received bytes under m_mutex, while
 * the stop flag and the sent count are atomics.
 */
#include "ScriptedImapServer.h"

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

// Every wait of the script is bounded, so a test that goes wrong still ends.
constexpr int kLimitMs = 20000;
constexpr int kPiecePauseMs = 2;

}  // namespace

ScriptedImapServer::ScriptedImapServer() = default;

// The thread uses the members, so it is joined before the listener closes. The flag is checked
// between steps and between the 100 ms polls; a Pause, or a poll for the first client or for room
// to write, runs out first.
ScriptedImapServer::~ScriptedImapServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
}

ScriptedImapServer& ScriptedImapServer::Send(std::string bytes, std::size_t piece) {
    m_steps.push_back({Step::Send, std::move(bytes), piece, 0});
    return *this;
}

ScriptedImapServer& ScriptedImapServer::AwaitLines(int count) {
    m_steps.push_back({Step::Await, {}, 0, count});
    return *this;
}

ScriptedImapServer& ScriptedImapServer::Flood(std::size_t bytes, char fill) {
    // Here piece carries the total size and bytes only the fill character; Serve makes the data
    // block by block.
    m_steps.push_back({Step::Flood, std::string(1, fill), bytes, 0});
    return *this;
}

ScriptedImapServer& ScriptedImapServer::Pause(int ms) {
    // For a pause, lines carries the milliseconds.
    m_steps.push_back({Step::Pause, {}, 0, ms});
    return *this;
}

ScriptedImapServer& ScriptedImapServer::Hangup() {
    m_steps.push_back({Step::Hangup, {}, 0, 0});
    return *this;
}

ScriptedImapServer& ScriptedImapServer::Reset() {
    m_steps.push_back({Step::Reset, {}, 0, 0});
    return *this;
}

bool ScriptedImapServer::Start() {
    m_listener = ListenOnLoopback(m_port);
    if (m_listener < 0) return false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

std::string ScriptedImapServer::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool ScriptedImapServer::Write(int fd, const char* data, std::size_t size) {
    while (size > 0 && !m_stop) {
        pollfd p{fd, POLLOUT, 0};
        // The limit holds for each wait for room, not for the whole write: a client that stops
        // reading ends it after 20 s.
        if (::poll(&p, 1, kLimitMs) <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return false;
        // MSG_NOSIGNAL turns a closed peer into an error; without it SIGPIPE could end the test
        // process. A send may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        m_sentBytes += static_cast<std::size_t>(n);
    }
    return size == 0;
}

// Reads what the client sends until `count` more lines have come (false when
// it closed or went quiet first).
bool ScriptedImapServer::AwaitLinesOn(int fd, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    // m_linesSeen counts the lines earlier waits have claimed, not those that arrived. If three
    // lines come at once, AwaitLines(1) claims one and a following AwaitLines(2) has target 3 and
    // returns at once.
    const std::size_t target = m_linesSeen + static_cast<std::size_t>(count);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::size_t lines = 0;
            // Counting afresh over the whole buffer also finds a CR LF split between two reads.
            for (std::size_t at = m_received.find("\r\n"); at != std::string::npos;
                 at = m_received.find("\r\n", at + 2))
                ++lines;
            if (lines >= target) {
                m_linesSeen = target;
                return true;
            }
        }
        if (m_stop || std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{fd, POLLIN, 0};
        // Short polls let the loop notice the stop flag and the deadline while the client is
        // silent.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(buf, static_cast<std::size_t>(n));
    }
}

void ScriptedImapServer::Serve() {
    pollfd waiting{m_listener, POLLIN, 0};
    if (::poll(&waiting, 1, kLimitMs) <= 0) return;
    const int fd = ::accept(m_listener, nullptr, nullptr);
    if (fd < 0) return;
    // Without TCP_NODELAY the kernel could join small pieces into one segment.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool open = true;
    for (const Step& step : m_steps) {
        if (!open || m_stop) break;
        switch (step.kind) {
            case Step::Send:
                if (step.piece == 0) {
                    open = Write(fd, step.bytes.data(), step.bytes.size());
                    break;
                }
                // Ten bytes with a piece of 4 go out as 4, 4 and 2.
                for (std::size_t at = 0; open && at < step.bytes.size(); at += step.piece) {
                    open = Write(fd, step.bytes.data() + at,
                                 std::min(step.piece, step.bytes.size() - at));
                    std::this_thread::sleep_for(std::chrono::milliseconds(kPiecePauseMs));
                }
                break;
            case Step::Await:
                open = AwaitLinesOn(fd, step.lines);
                break;
            case Step::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.lines));
                break;
            case Step::Reset: {
                // Lingering for no time makes the close a reset (RST).
                const linger now{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                open = false;
                break;
            }
            case Step::Hangup:
                open = false;
                break;
            case Step::Flood: {
                // A flood of 150000 bytes goes out as 65536, 65536 and 18928.
                const std::string block(64 * 1024, step.bytes[0]);
                for (std::size_t left = step.piece; open && left > 0;) {
                    const std::size_t n = std::min(left, block.size());
                    open = Write(fd, block.data(), n);
                    left -= n;
                }
                break;
            }
        }
    }
    // Held until the client closes (or the limit), recording what it sends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    // Skipped after Hangup, Reset or a failed step, so the close follows directly.
    while (open && !m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace TestSupport
