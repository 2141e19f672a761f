#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// A TCP relay on 127.0.0.1 in front of a local server that imitates a real
// link: every piece is held for `delayMs` before it is passed on (in each
// direction), and what the server sends is cut into pieces of at most
// `serverChunk` bytes (0: as read), each passed on separately.
class LoopbackProxy final {
public:
    LoopbackProxy(int targetPort, int delayMs, std::size_t serverChunk = 0);
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;
    ~LoopbackProxy();

    int Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }
    // Pieces passed from the client to the server and back, over all connections.
    int ClientPieces() const { return m_clientPieces.load(); }
    int ServerPieces() const { return m_serverPieces.load(); }
    // Every byte the clients sent, over all connections, in order of arrival.
    std::string ClientBytes() const;

private:
    void AcceptLoop();
    void Relay(int client);

    int m_targetPort;
    int m_delayMs;
    std::size_t m_serverChunk;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_clientPieces{0};
    std::atomic<int> m_serverPieces{0};
    mutable std::mutex m_bytesMutex;
    std::string m_clientBytes;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};

}  // namespace TestSupport
