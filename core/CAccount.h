#pragma once

#include <cstdint>
#include <string>

#include "core/AccountKinds.h"
#include "core/Keyring.h"

// One mail account. The name is its identity (file keys, status row, notification
// line) and is unique within its store (g_Accounts for the program); rename it
// through the store (MAccounts::RenameAccount).
class CAccount final {
public:
    std::string Name;
    ServerKind ServerType = ServerKind::None;
    std::string ServerHost;
    std::int32_t ServerPort = 0;  // 110 when made by FindAccount or loaded without a port
    std::string Username;
    std::string Password;       // plain text in memory; scrambled in the file
    std::string MailClient;     // display name of the chosen mail program
    std::string MailClientEXE;  // what the shell opens to start it (not split)
    // IMAP: the folder whose unread messages are counted; empty means INBOX.
    std::string Folder;
    // How the connection is secured. A file without the key gives what the
    // port stands for; a value not known is kept (and refused by the check,
    // never taken for the clear).
    SecurityMode Security = SecurityMode::None;
    // The one certificate trusted for this account whatever the trust store,
    // names and dates say: 64 upper-case hex digits, empty for none. A stored
    // text that is no fingerprint is kept as it stands (the check refuses it).
    std::string CertificateSHA256;
    // IMAP: keep a connection open and let the server report changes (IDLE)
    // where it offers that; false only where the file says Push=0.
    bool Push = true;
    // How the account logs in. A value not known is kept (and refused by the
    // check).
    SignInMethod Authentication = SignInMethod::Password;
    // The built-in provider ("google", "microsoft"), or empty; the OAuth…
    // fields below, when set, stand over its values (or describe a provider
    // of their own). The tokens are never kept here.
    std::string OAuthProvider;
    std::string OAuthAuthorizationUrl;
    std::string OAuthTokenUrl;
    std::string OAuthClientId;
    std::string OAuthClientSecret;  // a desktop client's secret is not confidential
    std::string OAuthScope;         // space-separated
    // In memory only: -1 until the first successful check of this run.
    std::int16_t NewMessages = -1;
    // Set when a check found a changed count above 0; cleared once notified.
    bool flagNewMessage = false;

    // Where the password is kept: false scrambled in the accounts file, true in
    // the desktop keyring (then Password is what the keyring gave, or empty while
    // it has not; MPasswords keeps these fields).
    bool PasswordInKeyring = false;
    // What this run knows of the account's keyring item.
    enum class KeyringState {
        None,        // no item known
        NotRead,     // the file says there is one; not asked yet
        Reading,     // asked, no answer yet
        Held,        // the item holds KeyringPassword
        Unreadable,  // asked, and KeyringFailure says why it gave nothing
    };
    KeyringState Keyring = KeyringState::None;
    KeyringAttributes KeyringItem;  // the attributes the item is stored under
    std::string KeyringPassword;  // with Held: what the item holds
    KeyringStatus KeyringFailure = KeyringStatus::Ok;

    // Starts the mail program through the shell; tells the user (message box)
    // when none is set or the start failed.
    void LaunchClient() const;
};
