/*
 * A small POP3 server for tests that counts accepted connections, the most open at once and the
 * logins refused because a mailbox was in use. One thread runs Serve, which polls the listener and
 * all connections together, so the connection list needs no lock. In each round it first reads and
 * closes, then accepts, then sends the greetings that are due. The test's thread reaches in
 * through HoldMailbox, whose table is guarded by a mutex, and through the stop flag set in the
 * destructor.
 */
#include "CountingPop3Server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "LoopbackListener.h"

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// An fd of -1 marks a connection closed in the current round and about to be removed. Its hold on
// a mailbox ends with it, as there is no separate unlock.
struct Connection {
    int fd = -1;
    Clock::time_point acceptedAt;
    bool greeted = false;
    std::string input;
    std::string user;
    bool holdsMailbox = false;
};

// MSG_NOSIGNAL keeps a client that has already gone from ending the test process with SIGPIPE. The
// result is ignored; the next recv notices the closed connection.
void Send(int fd, const std::string& text) {
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Answers the complete lines received so far; `mayOpen` says whether PASS
// may take the user's mailbox (and takes it).
void Answer(Connection& c, const std::function<bool(Connection&)>& mayOpen) {
    // An incomplete line stays in the buffer for the next read: from "USER u3\r\nPA" the first
    // line is answered and "PA" remains.
    for (auto end = c.input.find("\r\n"); end != std::string::npos; end = c.input.find("\r\n")) {
        const std::string line = c.input.substr(0, end);
        c.input.erase(0, end + 2);
        if (line.rfind("USER ", 0) == 0) {
            c.user = line.substr(5);
            Send(c.fd, "+OK\r\n");
        } else if (line.rfind("PASS ", 0) == 0) {
            Send(c.fd, mayOpen(c) ? "+OK\r\n" : "-ERR [IN-USE] Mailbox in use\r\n");
        } else if (line == "STAT") {
            // The user name carries the count: "u12" is told 12 messages, and a name without a
            // leading "u" or with nothing behind it gets 0.
            const std::string count =
                c.user.size() > 1 && c.user[0] == 'u' ? c.user.substr(1) : "0";
            Send(c.fd, "+OK " + count + " 0\r\n");
        } else {
            Send(c.fd, "-ERR unknown command\r\n");
        }
    }
}

}  // namespace

CountingPop3Server::CountingPop3Server(int greetDelayMs, bool lockMailboxes)
    : m_greetDelayMs(greetDelayMs), m_lockMailboxes(lockMailboxes) {
    // The listener has to exist before the thread starts, because Serve polls it from its first
    // round.
    m_listener = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { Serve(); });
}

CountingPop3Server::~CountingPop3Server() {
    // Serve sees the flag after its current round, whose poll waits 10 ms at most. The listener is
    // closed only after the join, since the thread uses it until then.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
}

void CountingPop3Server::HoldMailbox(const std::string& user, int logins) {
    // The lock is needed because Serve counts these entries down on its own thread. A second call
    // for the same user replaces the number.
    const std::lock_guard<std::mutex> lock(m_heldMutex);
    m_heldFor[user] = logins;
}

void CountingPop3Server::Serve() {
    std::vector<Connection> connections;
    const auto mayOpen = [&](Connection& c) {
        if (!m_lockMailboxes) return true;
        bool held = false;
        {
            const std::lock_guard<std::mutex> lock(m_heldMutex);
            const auto it = m_heldFor.find(c.user);
            held = it != m_heldFor.end() && it->second > 0;
            // Each refused login uses up one: with 1 the first PASS fails and the next one may
            // pass.
            if (held) --it->second;
        }
        const bool taken =
            held ||
            std::any_of(connections.begin(), connections.end(), [&](const Connection& other) {
                // The connection itself is left out, so a repeated PASS in one session does not
                // find its own lock. Entries already closed in this round do not count either.
                return &other != &c && other.fd >= 0 && other.holdsMailbox && other.user == c.user;
            });
        if (taken) {
            ++m_inUse;
            return false;
        }
        c.holdsMailbox = true;
        return true;
    };
    while (!m_stop) {
        std::vector<pollfd> fds;
        for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
        // The listener goes last so that fds[i] belongs to connections[i] in the loop below.
        fds.push_back({m_listener, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 10);

        // Closes first, so that a client that closes one connection and opens
        // the next is never counted with both.
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(connections[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(connections[i].fd);
                // The entry is only marked here; erasing it now would shift the later ones away
                // from their poll results.
                connections[i].fd = -1;
                continue;
            }
            connections[i].input.append(buf, static_cast<std::size_t>(n));
            // Commands sent before the greeting wait in the buffer and are answered right after
            // it.
            if (connections[i].greeted) Answer(connections[i], mayOpen);
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.fd < 0; }),
                          connections.end());

        if (fds.back().revents & POLLIN) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd >= 0) {
                ++m_accepted;
                Connection c;
                c.fd = fd;
                c.acceptedAt = Clock::now();
                connections.push_back(std::move(c));
                // Closed entries were removed above, so the size is the number of connections open
                // now.
                m_peak = std::max(m_peak.load(), static_cast<int>(connections.size()));
            }
        }
        // The delay is checked in each round instead of slept through, so several connections can
        // wait for their greeting at the same time.
        for (Connection& c : connections) {
            if (c.greeted ||
                Clock::now() - c.acceptedAt < std::chrono::milliseconds(m_greetDelayMs))
                continue;
            c.greeted = true;
            Send(c.fd, "+OK counting server ready\r\n");
            Answer(c, mayOpen);
        }
    }
    for (const Connection& c : connections) ::close(c.fd);
}

}  // namespace TestSupport
