#pragma once

#include <cstdint>
#include <string>

// One mail account. The name is its identity (file keys, status row, notification
// line) and is unique within g_Accounts; rename through MAccounts::RenameAccount.
class CAccount final {
public:
    std::string Name;
    std::int32_t ServerType = 0;  // 0 none, 1 POP3, 2 Hotmail
    std::string ServerHost;
    std::int32_t ServerPort = 0;  // 110 when made by FindAccount or loaded without a port
    std::string Username;
    std::string Password;       // plain text in memory; scrambled in the file
    std::string MailClient;     // display name of the chosen mail program
    std::string MailClientEXE;  // what the shell opens to start it (not split)
    // AccountSecurity::Security*: how the connection is secured. A file
    // without the key gives what the port stands for; a value not known is
    // kept (and refused by the check, never taken for the clear).
    std::int32_t Security = 0;
    // The one certificate trusted for this account whatever the trust store,
    // names and dates say: 64 upper-case hex digits, empty for none. A stored
    // text that is no fingerprint is kept as it stands (the check refuses it).
    std::string CertificateSHA256;
    // In memory only: -1 until the first successful check of this run.
    std::int16_t NewMessages = -1;
    // Set when a check found a changed count above 0; cleared once notified.
    bool flagNewMessage = false;

    // Starts the mail program through the shell; tells the user (message box)
    // when none is set or the start failed.
    void LaunchClient() const;
};
