#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

// A Dovecot POP3 and IMAP server of our own, run as a child process on free
// 127.0.0.1 ports with its own configuration, run folders, log and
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
    // Before Start: read and unread messages in one of the user's IMAP
    // folders, named as IMAP names it (modified UTF-7; "INBOX" the inbox).
    void AddFolder(const std::string& user, const std::string& imapName, int seen, int unseen);
    // Before Start: TLS with this certificate and key (PEM files), on a port of
    // its own from the first byte (TlsPort) and by STLS on the plain port.
    void EnableTls(const std::string& certFile, const std::string& keyFile);
    // Before Start: lines added to the server's configuration as they stand.
    void AddConfiguration(const std::string& lines) { m_extraConf += lines; }
    // Before Start: logins by bearer token (XOAUTH2, OAUTHBEARER) checked by
    // posting each token to `introspectionUrl` (an http address of the
    // tests' own provider), instead of passwords; `mechanisms` as Dovecot's
    // auth_mechanisms.
    void EnableOAuth2(const std::string& introspectionUrl,
                      const std::string& mechanisms = "xoauth2 oauthbearer");
    // Starts the server and waits for its greeting; false (with the reason) on failure.
    bool Start(std::string* why);
    void Stop();

    int Port() const { return m_port; }
    int ImapPort() const { return m_imapPort; }
    // The implicit-TLS POP3 port; 0 without EnableTls.
    int TlsPort() const { return m_tlsPort; }
    // The implicit-TLS IMAP port (STARTTLS is on ImapPort); 0 without EnableTls.
    int ImapTlsPort() const { return m_imapTlsPort; }
    // Messages now in the user's mailbox (new and cur).
    int MessageCount(const std::string& user) const;
    // The server's log so far (for failure messages).
    std::string Log() const;
    // Logins the server has logged so far: of `user`, or of anyone when empty.
    int Logins(const std::string& user = std::string()) const;

    // While it runs, as another program would change the mailbox. `folder`
    // as IMAP names it ("INBOX" the inbox). A new unread message, written
    // into tmp/ and renamed into new/ as a delivery agent does.
    void Deliver(const std::string& user, const std::string& folder);
    // Every message of the folder read (the S flag), as a mail program does.
    void MarkAllRead(const std::string& user, const std::string& folder);
    // Ends the user's sessions (doveadm kick); false when that failed.
    bool Kick(const std::string& user);
    // A stop and a new start on the same ports; false (with the reason) on failure.
    bool Restart(std::string* why);

private:
    std::filesystem::path m_folder;
    std::map<std::string, std::pair<std::string, int>> m_users;
    struct Folder {
        std::string user, name;
        int seen, unseen;
    };
    std::vector<Folder> m_folders;
    int m_port = 0;
    int m_imapPort = 0;
    int m_imapTlsPort = 0;
    int m_portTries = 0;  // starts again after a port was taken meanwhile
    std::string m_tlsCert;
    std::string m_tlsKey;
    std::string m_introspectionUrl;
    std::string m_mechanisms;
    int m_tlsPort = 0;
    pid_t m_pid = -1;
    int m_deliveries = 0;
    std::string m_extraConf;
    std::filesystem::path Box(const std::string& user, const std::string& folder) const;
};

// A free TCP port on 127.0.0.1 (free when asked; take it soon).
int FreeLoopbackPort();

}  // namespace TestSupport
