#pragma once

#include <functional>
#include <string>

// How a keyring request ended.
enum class KeyringStatus {
    Ok,
    NotFound,   // a read or removal found no item for the account
    NoService,  // no keyring service runs (or there is no session bus)
    Locked,     // the keyring is locked and was not unlocked (the prompt was dismissed)
    Refused,    // the service answered with an error of its own
};

// The desktop keyring, one item per account, found by the account's name.
// Every request answers exactly once through its callback, on the user-interface
// thread and never from inside the request call itself. A request may wait for
// the user (an unlock prompt) for as long as the user takes; nothing blocks
// meanwhile. Destroying the keyring drops the answers still outstanding.
// Passwords are UTF-8 text and may hold any byte, NUL included.
class Keyring {
public:
    using Done = std::function<void(KeyringStatus)>;
    using ReadDone = std::function<void(KeyringStatus, const std::string& password)>;

    Keyring() = default;
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;
    virtual ~Keyring() = default;

    // Creates or replaces the account's item.
    virtual void Store(const std::string& account, const std::string& password, Done done) = 0;
    // The account's password; with any status but Ok the text is empty.
    virtual void Read(const std::string& account, ReadDone done) = 0;
    // Removes the account's item; NotFound when there was none.
    virtual void Remove(const std::string& account, Done done) = 0;
};

// "no keyring service is running", "it stayed locked", ... for messages.
std::string KeyringStatusText(KeyringStatus status);
