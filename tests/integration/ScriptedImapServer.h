#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// An IMAP (or POP3) server of the tests' own on 127.0.0.1 for what Dovecot
// never does (a BYE greeting, literals in STATUS, counts it cannot hold,
// endless lines, pauses inside a line, a close or a reset mid-dialogue).
// It serves one connection by a script of steps, performed in order on its
// own thread, then holds the connection until the client closes it.
//
//   ScriptedImapServer server;
//   server.Send("* OK [CAPABILITY IMAP4rev1] hi\r\n").AwaitLines(3).Send("a1 OK ...");
//   server.Start();  ... check against server.Port() ...
class ScriptedImapServer final {
public:
    ScriptedImapServer();
    ScriptedImapServer(const ScriptedImapServer&) = delete;
    ScriptedImapServer& operator=(const ScriptedImapServer&) = delete;
    ~ScriptedImapServer();

    // --- the script, before Start ------------------------------------------------
    // Sends the bytes; with `piece` above 0 in pieces of that many bytes, each
    // written on its own after a short pause (so each arrives on its own).
    ScriptedImapServer& Send(std::string bytes, std::size_t piece = 0);
    // Waits until the client has sent `count` more lines (CR LF).
    ScriptedImapServer& AwaitLines(int count);
    // Sends `fill` for `bytes` bytes in all, never a line end (stops early
    // when the client closes).
    ScriptedImapServer& Flood(std::size_t bytes, char fill = 'x');
    // Stays silent for that long.
    ScriptedImapServer& Pause(int ms);
    // Closes the connection (FIN), or resets it (RST); the script ends there.
    ScriptedImapServer& Hangup();
    ScriptedImapServer& Reset();

    bool Start();
    int Port() const { return m_port; }
    // Everything the client sent so far.
    std::string Received() const;
    // Bytes the script could write before the client closed.
    std::size_t SentBytes() const { return m_sentBytes.load(); }

private:
    struct Step {
        enum Kind { Send, Await, Flood, Pause, Hangup, Reset } kind;
        std::string bytes;
        std::size_t piece = 0;
        int lines = 0;
    };
    void Serve();
    bool Write(int fd, const char* data, std::size_t size);
    bool AwaitLinesOn(int fd, int count);

    std::vector<Step> m_steps;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sentBytes{0};
    mutable std::mutex m_mutex;
    std::string m_received;
    std::size_t m_linesSeen = 0;
    std::thread m_thread;
};

}  // namespace TestSupport
