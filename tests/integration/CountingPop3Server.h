#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

// A small POP3 server on 127.0.0.1 that counts how many connections it holds
// at once. It greets each connection `greetDelayMs` after accepting it (so
// that checks overlap), takes any USER and PASS, and answers STAT for the user
// "u<n>" with n messages. One thread polls every connection; a client's close
// is seen before a connection that came after it is counted.
//
// With `lockMailboxes`, PASS takes the user's mailbox for the session, as
// real servers lock the maildrop: a second session of the same user is
// turned away with "-ERR [IN-USE] Mailbox in use" while the first one lasts,
// and so is each one while an outside session holds it (HoldMailbox).
class CountingPop3Server final {
public:
    explicit CountingPop3Server(int greetDelayMs, bool lockMailboxes = false);
    CountingPop3Server(const CountingPop3Server&) = delete;
    CountingPop3Server& operator=(const CountingPop3Server&) = delete;
    ~CountingPop3Server();

    int Port() const { return m_port; }
    int Accepted() const { return m_accepted.load(); }
    // The most connections open at the same time so far.
    int PeakOpen() const { return m_peak.load(); }
    // Another session holds the user's mailbox through its next `logins`
    // logins: they are turned away as in use, the ones after are let in.
    void HoldMailbox(const std::string& user, int logins);
    // Logins turned away because the mailbox was in use.
    int InUseRefusals() const { return m_inUse.load(); }

private:
    void Serve();

    int m_greetDelayMs;
    bool m_lockMailboxes;
    std::mutex m_heldMutex;
    std::map<std::string, int> m_heldFor;  // logins still to turn away
    std::atomic<int> m_inUse{0};
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_peak{0};
    std::thread m_thread;
};

}  // namespace TestSupport
