#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace TestSupport {

// A Dovecot POP3 server of our own, run as a child process on a free
// 127.0.0.1 port with its own configuration, run folders, log and
// passwd-file (plaintext passwords) under `folder`; mailboxes are Maildirs
// filled by writing message files directly. Stopped by its process id.
class DovecotServer final {
public:
    // Path of the dovecot binary; empty when it is not installed.
    static std::string Binary();

    explicit DovecotServer(std::filesystem::path folder);
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;
    ~DovecotServer();

    // Before Start: a user with a mailbox of `messages` messages.
    void AddUser(const std::string& name, const std::string& password, int messages);
    // Before Start: TLS with this certificate and key (PEM files), on a port of
    // its own from the first byte (TlsPort) and by STLS on the plain port.
    void EnableTls(const std::string& certFile, const std::string& keyFile);
    // Starts the server and waits for its greeting; false (with the reason) on failure.
    bool Start(std::string* why);
    void Stop();

    int Port() const { return m_port; }
    // The implicit-TLS POP3 port; 0 without EnableTls.
    int TlsPort() const { return m_tlsPort; }
    // Messages now in the user's mailbox (new and cur).
    int MessageCount(const std::string& user) const;
    // The server's log so far (for failure messages).
    std::string Log() const;

private:
    std::filesystem::path m_folder;
    std::map<std::string, std::pair<std::string, int>> m_users;
    int m_port = 0;
    std::string m_tlsCert;
    std::string m_tlsKey;
    int m_tlsPort = 0;
    pid_t m_pid = -1;
};

// A free TCP port on 127.0.0.1 (free when asked; take it soon).
int FreeLoopbackPort();

}  // namespace TestSupport
